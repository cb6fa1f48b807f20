// The framework's component bases: the delegating unknown with its live-object count, the logic
// base with container root, extension and contained state, the container-root consumer, the class
// factories of a component table and the shutdown callbacks.
#pragma once

#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"
#include "wemu/wemu.h"

// The framework's non-IUnknown identity of a component; every face forwards to it.
class CQorUnknown {
public:
    CQorUnknown(const CQorUnknown&) = delete;
    CQorUnknown& operator=(const CQorUnknown&) = delete;

    // Slot order as the framework lays it out.
    virtual HRESULT DelegatedQueryInterface(REFIID iid, void** out);
    virtual ULONG DelegatedAddRef();
    virtual ULONG DelegatedRelease();
    virtual HRESULT FinalConstruct() { return S_OK; }
    virtual void FinalRelease() {}

    // The unknown every face forwards to: the outer one when aggregated, else the inner one.
    IUnknown* ControllingUnknown() const {
        return m_outer ? m_outer : const_cast<InnerUnknown*>(&m_inner);
    }
    IUnknown* GetInnerUnknown() { return &m_inner; }
    // Completes a query: stores the face and adds a reference through it.
    HRESULT FinishQI(IUnknown* face, void** out);

    // Components alive in this process (a module may unload when it reaches 0).
    static long LiveObjectCount();

protected:
    // A new object holds the creation reference.
    explicit CQorUnknown(IUnknown* outer = nullptr);
    virtual ~CQorUnknown();

private:
    struct InnerUnknown final : IUnknown {
        CQorUnknown* owner;
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;
    };
    InnerUnknown m_inner;
    IUnknown* m_outer;
    ULONG m_references = 1;
};

// Answers the three IUnknown operations of every face of a component through its controlling
// unknown. The most-derived class of each component is CQorObject<Component>.
template <typename Component>
class CQorObject final : public Component {
public:
    template <typename... Args>
    explicit CQorObject(Args&&... args) : Component(std::forward<Args>(args)...) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return this->ControllingUnknown()->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return this->ControllingUnknown()->AddRef(); }
    ULONG Release() override { return this->ControllingUnknown()->Release(); }

protected:
    ~CQorObject() override = default;
};

// The container-root consumer: keeps the host's container root once connected.
class CHFContainerRootConsumerImpl : public IHFContainerRootConsumer {
public:
    HRESULT OnConnect(IUnknown* containerRoot) override;
    HRESULT OnDisconnect(IUnknown* containerRoot) override;
    // The kept container root, with a reference added when asked; null before connection.
    QorComPtr<IHFContainerRoot> ContainerRoot(bool addReference = true) const;

protected:
    ~CHFContainerRootConsumerImpl() = default;
    HRESULT ConnectContainerRoot(IUnknown* containerRoot);
    HRESULT DisconnectContainerRoot();

private:
    QorComPtr<IHFContainerRoot> m_containerRoot;
};
using CContainerRootConsumerImpl = CHFContainerRootConsumerImpl;

// The managers of the container root, fetched at the point of use; null when the root has none
// (the failing status is recorded as the last error).
class CHFContainerRootConsumerBase {
public:
    explicit CHFContainerRootConsumerBase(QorComPtr<IHFContainerRoot> root)
        : m_root(std::move(root)) {}
    QorComPtr<IHFModuleManager> ObtainModuleManager() const;
    QorComPtr<IHFDocumentManager> ObtainDocumentManager() const;
    QorComPtr<IHFScopeManager> ObtainScopeManager() const;
    QorComPtr<IHFStateManager> ObtainStateManager() const;
    QorComPtr<IHFJobManager> ObtainJobManager() const;
    QorComPtr<IHFDisconnectedServerManager> ObtainDisconnectedServerManager() const;
    QorComPtr<IHFOperationManager> ObtainOperationManager() const;
    QorComPtr<IHFDiskManager> ObtainDiskManager() const;
    QorComPtr<IHFFolderManager> ObtainFolderManager() const;
    QorComPtr<IHFProject> ObtainProject() const;

private:
    QorComPtr<IHFContainerRoot> m_root;
};

// A logic component: container root, extension, contained state and the activation hooks.
class CQorLogicImpl : public CQorUnknown, public CHFContainerRootConsumerImpl {
public:
    virtual HRESULT FinalActivation() { return S_OK; }
    virtual HRESULT FinalDeactivation() { return S_OK; }

    HRESULT get_State(IHFState** state);
    HRESULT get_Extension(IHFExtension** extension);
    // Keeps the extension and the logic's name (the variant's text).
    HRESULT OnConnect(IHFExtension* extension, const VARIANT& context);
    // Keeps the consumed container root.
    HRESULT OnConnect(IUnknown* containerRoot) override;
    // Lets go of the state, the extension and the container root.
    HRESULT OnDisconnect(IUnknown* containerRoot) override;
    // Has the extension make the logic's contained state; the logic counts as activated after.
    HRESULT CreateContainedState(REFGUID kind);
    bool IsActivated() const { return m_activated; }

    const QorComPtr<IHFState>& State() const { return m_state; }
    const QorComPtr<IHFStateValues>& StateValues() const { return m_stateValues; }
    const QorComPtr<IHFExtension>& Extension() const { return m_extension; }
    CHFContainerRootConsumerBase Managers() const {
        return CHFContainerRootConsumerBase(ContainerRoot(true));
    }
    // The framework's own IHFLogic face, for components whose main interface is not a logic.
    IHFLogic* GetLogicFace() { return &m_logicFace; }

protected:
    CQorLogicImpl();
    ~CQorLogicImpl() override;

private:
    struct LogicFace final : IHFLogic {
        CQorLogicImpl* owner;
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetTypeInfoCount(std::uint32_t* count) override;
        HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) override;
        HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count, LCID locale,
                              DISPID* ids) override;
        HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argError) override;
        HRESULT get_State(IHFState** state) override;
        HRESULT OnConnect(IHFExtension* extension, VARIANT context) override;
        HRESULT get_Extension(IHFExtension** extension) override;
    };

public:
    // Dispatch of the framework's own IHFLogic face; a component that has type information for it
    // overrides these.
    virtual HRESULT LogicFaceGetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info);
    virtual HRESULT LogicFaceGetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count,
                                           LCID locale, DISPID* ids);
    virtual HRESULT LogicFaceInvoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                    std::uint32_t* argError);
    // The extension's OnConnect as received on the framework's own face.
    virtual HRESULT LogicFaceOnConnect(IHFExtension* extension, VARIANT context);

private:
    LogicFace m_logicFace;
    QorComPtr<IHFExtension> m_extension;
    QorComPtr<IHFState> m_state;
    QorComPtr<IHFStateValues> m_stateValues;
    std::string m_logicName;
    bool m_activated = false;
};

// One row of a component table.
using QorCreateFunction = HRESULT (*)(CQorUnknown** out);
struct CQorFactoryData {
    const CLSID* clsid;
    QorCreateFunction create;
    const char* description;
    const char* versionedProgId;
    const char* progId;
    const GUID* libid;
    DWORD reserved1;
    DWORD reserved2;

    // Hands a module's table to the factory registry (the module handle may be null).
    static HRESULT EnableFactoryComponents(HMODULE module, const CQorFactoryData* table, int count);
    static HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
    static HRESULT CanUnloadNow();
    // Registers every row's class object, ProgIDs and type library with the COM layer.
    static HRESULT RegisterAll();
    static HRESULT UnregisterAll();
    // How many tables have been handed over (a table is handed over at most once).
    static int EnabledTableCount();
    static void ResetForTesting();
};

namespace Qor {

// Creates an object of a registered class (WemuExports::CoCreateInstance, the context passed on);
// a failure is recorded as the last error and, when throwOnFailure is non-zero, raised as that
// error.
HRESULT QorCreateImpl(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out,
                      int throwOnFailure);

}  // namespace Qor

struct QorOnShutdownCallback {
    virtual void OnShutdown() = 0;

protected:
    ~QorOnShutdownCallback() = default;
};

class QorShutdownCaller {
public:
    static QorShutdownCaller& GetSingleton();
    void RegisterCallback(QorOnShutdownCallback* callback);
    void UnregisterCallback(QorOnShutdownCallback* callback);
    // Tells every registered callback once, then forgets them.
    void Shutdown();
    std::size_t CallbackCount() const { return m_callbacks.size(); }

private:
    std::vector<QorOnShutdownCallback*> m_callbacks;
};
