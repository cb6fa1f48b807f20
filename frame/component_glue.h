// The glue every component shares: interface maps, type information and dispatch, the connection
// to the container root and the extension, state subscription, and the create functions.
#pragma once

#include <cstddef>
#include <new>

#include "frame/module_interfaces.h"
#include "frame/type_info_holder.h"
#include "frame/type_library.h"
#include "qor/qor_result.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"

// Dispatch operations of a main interface, through the type information of the holder.
HRESULT DispatchGetTypeInfo(_CTypeInfoHolder& holder, std::uint32_t index, ITypeInfo** info);
HRESULT DispatchGetIDsOfNames(_CTypeInfoHolder& holder, REFIID iid, LPOLESTR* names,
                              std::uint32_t count, DISPID* ids);
HRESULT DispatchInvoke(_CTypeInfoHolder& holder, void* face, DISPID member, REFIID iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                       std::uint32_t* argError);

template <typename Main, const IID& MainIid>
class IQorDispatchImpl : public Main {
public:
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** info) override {
        return DispatchGetTypeInfo(TypeInfoHolderOf(MainIid), index, info);
    }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count, LCID,
                          DISPID* ids) override {
        return DispatchGetIDsOfNames(TypeInfoHolderOf(MainIid), iid, names, count, ids);
    }
    HRESULT Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, std::uint32_t* argError) override {
        return DispatchInvoke(TypeInfoHolderOf(MainIid), static_cast<Main*>(this), member, iid,
                              flags, params, result, excepInfo, argError);
    }

protected:
    ~IQorDispatchImpl() = default;
};

// The connection glue of a logic component: container root in either direction, and the
// extension's OnConnect, which makes the contained state and runs FinalActivation.
class CLogicGlue : public CQorLogicImpl {
public:
    HRESULT OnConnect(IUnknown* containerRoot) override;
    HRESULT OnDisconnect(IUnknown* containerRoot) override;
    HRESULT LogicFaceOnConnect(IHFExtension* extension, VARIANT context) override;

protected:
    CLogicGlue() = default;
    ~CLogicGlue() override = default;
    HRESULT ConnectExtension(IHFExtension* extension, const VARIANT& context);
};

// A logic whose main interface is one of the module's own (an IHFLogic).
template <typename Main, const IID& MainIid>
class IQorLogicImpl : public CLogicGlue, public IQorDispatchImpl<Main, MainIid> {
public:
    using CLogicGlue::OnConnect;
    HRESULT get_State(IHFState** state) override { return CQorLogicImpl::get_State(state); }
    HRESULT get_Extension(IHFExtension** extension) override {
        return CQorLogicImpl::get_Extension(extension);
    }
    HRESULT OnConnect(IHFExtension* extension, VARIANT context) override {
        return ConnectExtension(extension, context);
    }

protected:
    ~IQorLogicImpl() override = default;
    Main* MainFace() { return static_cast<Main*>(this); }
};

// A logic whose main interface is the host's IHFManagedJobEvents; the framework's own IHFLogic
// face answers dispatch with the same glue and type information.
class IQorJobEventsLogicImpl
    : public CLogicGlue,
      public IQorDispatchImpl<IHFManagedJobEvents, IID_IHFManagedJobEvents> {
public:
    HRESULT LogicFaceGetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT LogicFaceGetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count, LCID locale,
                                   DISPID* ids) override;
    HRESULT LogicFaceInvoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excepInfo,
                            std::uint32_t* argError) override;

protected:
    ~IQorJobEventsLogicImpl() override = default;
    IHFManagedJobEvents* MainFace() { return this; }
};

// One row of an interface map: the identifier and the face that answers it.
template <typename Component>
struct InterfaceMapEntry {
    const IID* iid;
    IUnknown* (*face)(Component* component);
};

// The shared map routine: flag 0 is the query, flag 1 the InterfaceSupportsErrorInfo answer.
template <typename Component, std::size_t N>
HRESULT InterfaceMapQuery(Component* component, const InterfaceMapEntry<Component> (&map)[N],
                          int flag, REFIID iid, void** out) {
    return CaughtToResult([&]() -> HRESULT {
        for (const InterfaceMapEntry<Component>& entry : map) {
            if (*entry.iid == iid)
                return flag == 0 ? component->FinishQI(entry.face(component), out) : S_OK;
        }
        return flag == 0 ? component->CQorUnknown::DelegatedQueryInterface(iid, out) : S_FALSE;
    });
}

// The forwarding pair of a component: its query and its InterfaceSupportsErrorInfo answer, both
// read from the component's own map `kInterfaceMap`. The bases must hold CQorUnknown and
// ISupportErrorInfo; a component with a private map declares `friend Mapped;`.
template <typename Component, typename... Bases>
class CInterfaceMapped : public Bases... {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override {
        return InterfaceMapQuery(Self(), Component::kInterfaceMap, 0, iid, out);
    }
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
        return InterfaceMapQuery(Self(), Component::kInterfaceMap, 1, iid, nullptr);
    }

protected:
    using Mapped = CInterfaceMapped;
    ~CInterfaceMapped() = default;

private:
    Component* Self() { return static_cast<Component*>(this); }
};

// The component's container root as IHFContainerRoot: null before it is connected; a root that
// refuses the interface raises Qor::QueryInterfaceFailure.
QorComPtr<IHFContainerRoot> ObtainContainerRoot(const CHFContainerRootConsumerImpl& component);

// The subscription of a state-following component to its own contained state.
HRESULT SubscribeToOwnState(CQorLogicImpl& logic, IHFStateChangeEvents* sink, DWORD* cookie);
HRESULT UnsubscribeFromOwnState(CQorLogicImpl& logic, DWORD cookie);

// The state-following logic shape: error info, the state-change sink, the logic and dispatch glue,
// the standard map, and subscription on activation.
template <typename Main, const CLSID& Clsid, const IID& MainIid>
class CStateFollowingLogic
    : public CInterfaceMapped<CStateFollowingLogic<Main, Clsid, MainIid>, ISupportErrorInfo,
                              IHFStateChangeEvents, IQorLogicImpl<Main, MainIid>> {
    using Self = CStateFollowingLogic;
    friend typename Self::Mapped;

public:
    HRESULT FinalConstruct() override {
        return CaughtToResult(Clsid, MainIid, [] { return S_OK; });
    }
    HRESULT FinalActivation() override {
        return CaughtToResult(Clsid, MainIid,
                              [this] { return SubscribeToOwnState(*this, this, &m_cookie); });
    }
    HRESULT FinalDeactivation() override {
        return CaughtToResult(Clsid, MainIid,
                              [this] { return UnsubscribeFromOwnState(*this, m_cookie); });
    }
    HRESULT OnStatePropertyChanged(IHFState*, IHFStateProperty*) override {
        return CaughtToResult(Clsid, MainIid, [] { return S_OK; });
    }
    HRESULT OnStateRefresh(IHFState*) override { return S_OK; }
    HRESULT OnStateReplaced(IHFState*, IHFState*) override { return S_OK; }

protected:
    ~CStateFollowingLogic() override = default;
    DWORD m_cookie = 0;

private:
    static constexpr InterfaceMapEntry<Self> kInterfaceMap[] = {
        {&MainIid, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_ISupportErrorInfo,
         [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
        {&IID_IHFStateChangeEvents,
         [](Self* c) -> IUnknown* { return static_cast<IHFStateChangeEvents*>(c); }},
        {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IHFContainerRootConsumer,
         [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
    };
};

// The plain logic shape: error info, the logic and dispatch glue and the plain logic's map. A
// class that lists its faces in another order derives from CInterfaceMapped<Class, CPlainLogic>
// with a map of its own.
template <typename Main, const IID& MainIid>
class CPlainLogic : public CInterfaceMapped<CPlainLogic<Main, MainIid>, ISupportErrorInfo,
                                            IQorLogicImpl<Main, MainIid>> {
    using Self = CPlainLogic;
    friend typename Self::Mapped;

protected:
    ~CPlainLogic() override = default;

private:
    static constexpr InterfaceMapEntry<Self> kInterfaceMap[] = {
        {&MainIid, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_ISupportErrorInfo,
         [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
        {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IDispatch, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IHFContainerRootConsumer,
         [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
    };
};

// The create functions of a component-table row.
template <typename Component>
HRESULT CreateGuarded(REFCLSID clsid, REFIID iid, const char* message, CQorUnknown** out) {
    return CaughtToResult(clsid, iid, [&] {
        if (!out) throw QorResult(E_POINTER, QorResult::StandardDescription(E_POINTER), 0);
        *out = nullptr;
        CQorUnknown* made = new CQorObject<Component>();
        if (!made) throw QorResult(E_OUTOFMEMORY, message, 0);
        *out = made;
        return S_OK;
    });
}

template <typename Component>
HRESULT CreatePlain(CQorUnknown** out) {
    if (!out) return E_POINTER;
    *out = new CQorObject<Component>();
    return S_OK;
}
