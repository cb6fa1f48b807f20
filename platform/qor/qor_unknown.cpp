// The framework's component bases, class factories and shutdown callbacks.
#include "qor/qor_unknown.h"

#include <algorithm>

#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "wemu/wemu_object.h"

namespace {
// Provides the reference counting, host connection and class creation that components build on.
// Each object has an inner unknown with its own count, while its other faces can forward to a
// controlling unknown, which lets an outer object own it. Enabled tables become class factories; a
// factory creates an object, finishes its construction, queries the wanted interface and then
// drops the creation reference. A logic must be connected to its extension before it can create
// its contained state, and disconnecting drops both. The two counters here decide whether the
// module may be unloaded.
long g_liveObjects = 0;
long g_serverLocks = 0;
}  // namespace

CQorUnknown::CQorUnknown(IUnknown* outer) : m_outer(outer) {
    // The inner unknown sends its calls back through this pointer, so it must be set before anyone
    // can be handed that face.
    m_inner.owner = this;
    ++g_liveObjects;
}

CQorUnknown::~CQorUnknown() {
    --g_liveObjects;
}

long CQorUnknown::LiveObjectCount() {
    return g_liveObjects;
}

// Resolves interfaces without asking the outer object. The result is nulled first, so a refused
// query leaves null behind.
HRESULT CQorUnknown::DelegatedQueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The holder of this face controls the object's own count. A face that forwards to the
    // controlling unknown would count on the outer object instead.
    if (iid == IID_IUnknown) return FinishQI(&m_inner, out);
    return E_NOINTERFACE;
}

ULONG CQorUnknown::DelegatedAddRef() {
    return ++m_references;
}

ULONG CQorUnknown::DelegatedRelease() {
    ULONG left = --m_references;
    if (left == 0) {
        // Runs while the object is still whole, before any destructor has started.
        FinalRelease();
        delete this;
    }
    // The count is returned from a local, because the members no longer exist after the delete.
    return left;
}

HRESULT CQorUnknown::FinishQI(IUnknown* face, void** out) {
    if (!out) return E_POINTER;
    *out = face;
    // The reference is added through the face being handed out, so it lands on the count that the
    // later Release through that face will reduce.
    face->AddRef();
    return S_OK;
}

// These three calls bypass the outer object and work on this object's own interfaces and count.
HRESULT CQorUnknown::InnerUnknown::QueryInterface(REFIID iid, void** out) {
    return owner->DelegatedQueryInterface(iid, out);
}
ULONG CQorUnknown::InnerUnknown::AddRef() {
    return owner->DelegatedAddRef();
}
ULONG CQorUnknown::InnerUnknown::Release() {
    return owner->DelegatedRelease();
}

HRESULT CHFContainerRootConsumerImpl::OnConnect(IUnknown* containerRoot) {
    return ConnectContainerRoot(containerRoot);
}
HRESULT CHFContainerRootConsumerImpl::OnDisconnect(IUnknown*) {
    return DisconnectContainerRoot();
}

// The query fills a local pointer, so a root that lacks the interface leaves the present
// connection unchanged. Connecting again replaces the earlier root.
HRESULT CHFContainerRootConsumerImpl::ConnectContainerRoot(IUnknown* containerRoot) {
    if (!containerRoot) return E_POINTER;
    QorComPtr<IHFContainerRoot> root;
    HRESULT status = containerRoot->QueryInterface(IID_IHFContainerRoot, root.OutVoid());
    if (FAILED(status)) return status;
    m_containerRoot = root;
    return S_OK;
}

HRESULT CHFContainerRootConsumerImpl::DisconnectContainerRoot() {
    m_containerRoot.Release();
    return S_OK;
}

// The flag is ignored. The result is null before a connection and after a disconnection, and
// otherwise holds a reference of its own.
QorComPtr<IHFContainerRoot> CHFContainerRootConsumerImpl::ContainerRoot(bool) const {
    return m_containerRoot;
}

namespace {
// Shared path of the getters below: calls the given member function of the root and takes over the
// manager it returns. Without a root the result is null and the last error is not touched; a
// failed getter gives null and records its status.
template <typename Manager, typename Getter>
QorComPtr<Manager> Obtain(const QorComPtr<IHFContainerRoot>& root, Getter getter) {
    QorComPtr<Manager> manager;
    if (!root) return manager;
    HRESULT status = (root.Get()->*getter)(manager.Out());
    // Runs for successes too, so a status such as S_FALSE is recorded although the manager is
    // still returned.
    RecordStatus(status);
    if (FAILED(status)) manager.Release();
    return manager;
}
}  // namespace

// Like its siblings below, this can return null, and the pointer's arrow operator then raises
// E_POINTER. Callers that can do without a manager should test the result first.
QorComPtr<IHFModuleManager> CHFContainerRootConsumerBase::ObtainModuleManager() const {
    return Obtain<IHFModuleManager>(m_root, &IHFContainerRoot::get_ModuleManager);
}
QorComPtr<IHFDocumentManager> CHFContainerRootConsumerBase::ObtainDocumentManager() const {
    return Obtain<IHFDocumentManager>(m_root, &IHFContainerRoot::get_DocumentManager);
}
QorComPtr<IHFScopeManager> CHFContainerRootConsumerBase::ObtainScopeManager() const {
    return Obtain<IHFScopeManager>(m_root, &IHFContainerRoot::get_ScopeManager);
}
QorComPtr<IHFStateManager> CHFContainerRootConsumerBase::ObtainStateManager() const {
    return Obtain<IHFStateManager>(m_root, &IHFContainerRoot::get_StateManager);
}
QorComPtr<IHFJobManager> CHFContainerRootConsumerBase::ObtainJobManager() const {
    return Obtain<IHFJobManager>(m_root, &IHFContainerRoot::get_JobManager);
}
QorComPtr<IHFDisconnectedServerManager>
CHFContainerRootConsumerBase::ObtainDisconnectedServerManager() const {
    return Obtain<IHFDisconnectedServerManager>(m_root,
                                                &IHFContainerRoot::get_DisconnectedServerManager);
}
QorComPtr<IHFOperationManager> CHFContainerRootConsumerBase::ObtainOperationManager() const {
    return Obtain<IHFOperationManager>(m_root, &IHFContainerRoot::get_OperationManager);
}
QorComPtr<IHFDiskManager> CHFContainerRootConsumerBase::ObtainDiskManager() const {
    return Obtain<IHFDiskManager>(m_root, &IHFContainerRoot::get_DiskManager);
}
QorComPtr<IHFFolderManager> CHFContainerRootConsumerBase::ObtainFolderManager() const {
    return Obtain<IHFFolderManager>(m_root, &IHFContainerRoot::get_FolderManager);
}
QorComPtr<IHFProject> CHFContainerRootConsumerBase::ObtainProject() const {
    return Obtain<IHFProject>(m_root, &IHFContainerRoot::get_Project);
}

CQorLogicImpl::CQorLogicImpl() {
    // The logic face forwards its calls through this pointer and has no other link to the object.
    m_logicFace.owner = this;
}
CQorLogicImpl::~CQorLogicImpl() = default;

// The caller receives a reference it must release. Before CreateContainedState has succeeded, or
// after OnDisconnect, the result is null with E_FAIL.
HRESULT CQorLogicImpl::get_State(IHFState** state) {
    if (!state) return E_POINTER;
    *state = m_state.Get();
    if (*state) (*state)->AddRef();
    return *state ? S_OK : E_FAIL;
}

HRESULT CQorLogicImpl::get_Extension(IHFExtension** extension) {
    if (!extension) return E_POINTER;
    *extension = m_extension.Get();
    if (*extension) (*extension)->AddRef();
    return *extension ? S_OK : E_FAIL;
}

HRESULT CQorLogicImpl::OnConnect(IHFExtension* extension, const VARIANT& context) {
    if (!extension) return E_POINTER;
    m_extension = QorComPtr<IHFExtension>(extension);
    // The context carries the logic's name only as a VT_BSTR; any other type gives an empty name.
    // CreateContainedState later passes this name to the extension, so this connection has to come
    // first.
    m_logicName = context.vt == VT_BSTR ? WemuExports::BstrToUtf8(context.bstrVal) : std::string();
    return S_OK;
}

HRESULT CQorLogicImpl::OnConnect(IUnknown* containerRoot) {
    return ConnectContainerRoot(containerRoot);
}

// Everything obtained from the extension goes before the extension itself, and the container root
// goes last. Both getters then answer E_FAIL until the logic is connected again.
HRESULT CQorLogicImpl::OnDisconnect(IUnknown*) {
    m_stateValues.Release();
    m_state.Release();
    m_extension.Release();
    m_activated = false;
    return DisconnectContainerRoot();
}

// Asks the extension for a state under the name given at connection; the identifier is not used.
// E_UNEXPECTED means that no extension is connected.
HRESULT CQorLogicImpl::CreateContainedState(REFGUID) {
    if (!m_extension) return E_UNEXPECTED;
    QorBSTR name(m_logicName);
    QorComPtr<IHFState> state;
    HRESULT status = m_extension->CreateState(name.Get(), state.Out());
    // The new state is still in a local here, so a failure keeps any earlier state and its values.
    if (FAILED(status)) return status;
    m_state = state;
    // The query does not raise: a state without this interface leaves the values pointer null, and
    // the call still succeeds.
    m_stateValues = QorComPtr<IHFStateValues>(m_state.Get(), IID_IHFStateValues, false);
    m_activated = true;
    return S_OK;
}

HRESULT CQorLogicImpl::LogicFaceGetTypeInfo(std::uint32_t, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}
HRESULT CQorLogicImpl::LogicFaceGetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) {
    return E_NOTIMPL;
}
HRESULT CQorLogicImpl::LogicFaceInvoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                       EXCEPINFO*, std::uint32_t*) {
    return E_NOTIMPL;
}
HRESULT CQorLogicImpl::LogicFaceOnConnect(IHFExtension* extension, VARIANT context) {
    // The variant arrives by value but is only read; OnConnect converts its text into a string of
    // its own, so nothing of the caller's is kept.
    return OnConnect(extension, static_cast<const VARIANT&>(context));
}

// All three identity calls go to the controlling unknown, so the face shares the lifetime and the
// interface set of the whole object, or of the outer object when there is one. A count of its own
// could outlive the object it points to.
HRESULT CQorLogicImpl::LogicFace::QueryInterface(REFIID iid, void** out) {
    return owner->ControllingUnknown()->QueryInterface(iid, out);
}
ULONG CQorLogicImpl::LogicFace::AddRef() {
    return owner->ControllingUnknown()->AddRef();
}
ULONG CQorLogicImpl::LogicFace::Release() {
    return owner->ControllingUnknown()->Release();
}
HRESULT CQorLogicImpl::LogicFace::GetTypeInfoCount(std::uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}
HRESULT CQorLogicImpl::LogicFace::GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) {
    return owner->LogicFaceGetTypeInfo(index, locale, info);
}
HRESULT CQorLogicImpl::LogicFace::GetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count,
                                                LCID locale, DISPID* ids) {
    return owner->LogicFaceGetIDsOfNames(iid, names, count, locale, ids);
}
HRESULT CQorLogicImpl::LogicFace::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                         std::uint32_t* argError) {
    return owner->LogicFaceInvoke(member, iid, locale, flags, params, result, excepInfo, argError);
}
HRESULT CQorLogicImpl::LogicFace::get_State(IHFState** state) {
    return owner->get_State(state);
}
HRESULT CQorLogicImpl::LogicFace::OnConnect(IHFExtension* extension, VARIANT context) {
    return owner->LogicFaceOnConnect(extension, context);
}
HRESULT CQorLogicImpl::LogicFace::get_Extension(IHFExtension** extension) {
    return owner->get_Extension(extension);
}

namespace {
struct ClassFactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

// Creates objects from one table row. The row is borrowed, not copied, so the table must outlive
// the factory.
class ClassFactory final : public WemuObject<ClassFactoryFace> {
public:
    explicit ClassFactory(const CQorFactoryData* row) : m_row(row) {}
    const CQorFactoryData* Row() const { return m_row; }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused before anything is created, so there is nothing to undo.
        if (outer) return CLASS_E_NOAGGREGATION;
        CQorUnknown* object = nullptr;
        HRESULT status = m_row->create(&object);
        if (FAILED(status)) return status;
        if (!object) return E_OUTOFMEMORY;
        status = object->FinalConstruct();
        // Construction must be complete before an interface leaves the factory; if it fails, the
        // query is skipped.
        if (SUCCEEDED(status)) status = object->DelegatedQueryInterface(iid, out);
        // Gives back the creation reference. After a successful query the caller's reference keeps
        // the object alive; after a failure this is the last one, and the object is destroyed with
        // no separate cleanup.
        object->DelegatedRelease();
        return FAILED(status) ? status : S_OK;
    }
    HRESULT LockServer(BOOL lock) override {
        // Locks and unlocks must be paired: one lock without its unlock makes CanUnloadNow answer
        // S_FALSE.
        g_serverLocks += lock ? 1 : -1;
        return S_OK;
    }

private:
    const CQorFactoryData* m_row;
};

// The class objects of the enabled tables live as long as the process; the list gives their
// creation references back when it goes, so that none is left unreleased at exit.
struct FactoryList {
    std::vector<ClassFactory*> factories;
    ~FactoryList() {
        for (ClassFactory* factory : factories) factory->Release();
    }
};

std::vector<ClassFactory*>& Factories() {
    // A local static is built on first use, so tables enabled during static initialization find
    // the list ready whatever the order of the source files.
    static FactoryList list;
    return list.factories;
}
int g_enabledTables = 0;
}  // namespace

HRESULT Qor::QorCreateImpl(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out,
                           int throwOnFailure) {
    HRESULT status = WemuExports::CoCreateInstance(clsid, outer, context, iid, out);
    if (FAILED(status)) {
        // A description already recorded under this status is kept, so the raised error can carry
        // more detail than the standard text. When raising is off, the caller must check the
        // returned status.
        QorResult::SetLastError(status);
        if (throwOnFailure) throw QorResult::LastErrorCheckHRESULT(status);
    }
    return status;
}

HRESULT CQorFactoryData::EnableFactoryComponents(HMODULE, const CQorFactoryData* table, int count) {
    // A count of zero is accepted: the table is counted but adds no factories.
    if (!table || count < 0) return E_INVALIDARG;
    ++g_enabledTables;
    for (int i = 0; i < count; ++i) Factories().push_back(new ClassFactory(&table[i]));
    return S_OK;
}

int CQorFactoryData::EnabledTableCount() {
    return g_enabledTables;
}

HRESULT CQorFactoryData::GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The first matching row in order of enabling wins. The query adds the reference that the
    // caller releases.
    for (ClassFactory* factory : Factories())
        if (*factory->Row()->clsid == clsid) return factory->QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CQorFactoryData::CanUnloadNow() {
    // Needs both counters at zero: a live object or a server lock is enough to keep the module
    // loaded.
    return (CQorUnknown::LiveObjectCount() == 0 && g_serverLocks == 0) ? S_OK : S_FALSE;
}

HRESULT CQorFactoryData::RegisterAll() {
    HRESULT result = S_OK;
    for (ClassFactory* factory : Factories()) {
        const CQorFactoryData* row = factory->Row();
        HRESULT status = WemuExports::RegisterClassObject(*row->clsid, row->progId,
                                                          row->versionedProgId, factory);
        // A failure does not stop the loop or undo earlier rows. The last failure is returned, so
        // if rows 1 and 3 fail, the caller sees the status of row 3.
        if (FAILED(status)) result = status;
        // The type library is registered even if the class itself failed; rows without a library
        // identifier skip it.
        if (row->libid) {
            status = WemuExports::RegisterTypeLib(*row->libid);
            if (FAILED(status)) result = status;
        }
    }
    return result;
}

// Withdraws each row whatever the single calls return. The factories stay in the list, so
// RegisterAll can be called again.
HRESULT CQorFactoryData::UnregisterAll() {
    for (ClassFactory* factory : Factories()) {
        const CQorFactoryData* row = factory->Row();
        WemuExports::RevokeClassObject(*row->clsid);
        if (row->libid) WemuExports::UnRegisterTypeLib(*row->libid);
    }
    return S_OK;
}

void CQorFactoryData::ResetForTesting() {
    for (ClassFactory* factory : Factories()) factory->Release();
    // The list must be emptied after the releases, or its destructor would release the same
    // factories again at exit. The live object and lock counters are not reset.
    Factories().clear();
    g_enabledTables = 0;
}

QorShutdownCaller& QorShutdownCaller::GetSingleton() {
    static QorShutdownCaller caller;
    return caller;
}

void QorShutdownCaller::RegisterCallback(QorOnShutdownCallback* callback) {
    // Null and repeated registrations are ignored, so a callback runs at most once in a shutdown.
    if (callback &&
        std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
        m_callbacks.push_back(callback);
}

void QorShutdownCaller::UnregisterCallback(QorOnShutdownCallback* callback) {
    // The list holds plain pointers, so a callback destroyed before shutdown must be removed
    // first. Removing one that is not listed changes nothing.
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback),
                      m_callbacks.end());
}

void QorShutdownCaller::Shutdown() {
    std::vector<QorOnShutdownCallback*> callbacks;
    // The list is emptied before the calls, so callbacks can register or unregister without
    // disturbing the loop, and a second Shutdown does not repeat them. They run in order of
    // registration; one added during the loop waits for the next Shutdown.
    callbacks.swap(m_callbacks);
    for (QorOnShutdownCallback* callback : callbacks) callback->OnShutdown();
}
