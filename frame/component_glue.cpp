// The dispatch glue, the connection glue and state subscription.
#include "frame/component_glue.h"

#include "frame/quarzel_ids.h"

namespace {
// A refusal of the call itself (unknown interface, no type information, a member, argument count
// or argument type the type information refuses): answered as its own status, as a dispatch
// client expects, not as an exception of the member.
struct DispatchRefusal {
    // Having a type of its own keeps a refusal apart from a QorResult, so the outer handlers of
    // DispatchInvoke can return it without writing to the caller's EXCEPINFO.
    HRESULT status;
};

// The member's own failure out of the exception information the type information filled. Its
// texts are freed here, since the caller's structure is filled afresh from the result.
QorResult MemberFailure(EXCEPINFO* excepInfo) {
    // DispatchInvoke sets the last error from the same exception information just before calling
    // this, so it already holds the description and serves as the result when the structure is
    // absent or its scode is no failure.
    QorResult failure = QorResult::LastError();
    if (!excepInfo) return failure;
    // Only the code is replaced and the message is kept: an scode of E_ABORT gives E_ABORT with
    // the member's description, while an scode of 0 leaves the last error as it was.
    if (FAILED(excepInfo->scode)) failure = QorResult(excepInfo->scode, failure.Message(), 0);
    WemuExports::SysFreeString(excepInfo->bstrSource);
    WemuExports::SysFreeString(excepInfo->bstrDescription);
    WemuExports::SysFreeString(excepInfo->bstrHelpFile);
    *excepInfo = EXCEPINFO{};
    return failure;
}

}  // namespace

HRESULT DispatchGetTypeInfo(_CTypeInfoHolder& holder, std::uint32_t index, ITypeInfo** info) {
    return CaughtToResult([&] {
        // GetTypeInfoCount reports 1, so 0 is the only valid index.
        if (index != 0) throw QorResult::Standard(DISP_E_BADINDEX);
        if (!info) throw QorResult::Standard(E_POINTER);
        *info = nullptr;
        holder.ObtainTypeInfo(info);
        // The output was cleared before the holder was asked, so a null here means that no type
        // information was obtained.
        if (!*info) throw QorResult::Standard(E_FAIL);
        return S_OK;
    });
}

HRESULT DispatchGetIDsOfNames(_CTypeInfoHolder& holder, REFIID iid, LPOLESTR* names,
                              std::uint32_t count, DISPID* ids) {
    return CaughtToResult([&] {
        // The interface identifier is a reserved argument of IDispatch and must be GUID_NULL;
        // other values are refused before type information is obtained.
        if (iid != GUID_NULL) throw QorResult::Standard(DISP_E_UNKNOWNINTERFACE);
        QorComPtr<ITypeInfo> typeInfo;
        holder.ObtainTypeInfo(typeInfo.Out());
        if (!typeInfo) throw QorResult::Standard(E_FAIL);
        CheckStatus(typeInfo->GetIDsOfNames(names, count, ids));
        return S_OK;
    });
}

// Uses two nested try blocks because an exception thrown from a handler is not caught by the
// handlers beside it. The inner block reduces whatever was thrown to a DispatchRefusal or a
// QorResult. The outer block then returns a refusal as a plain status and copies a QorResult into
// the exception information. A DISP_E_BADPARAMCOUNT from the type information takes the first way,
// a member's DISP_E_EXCEPTION the second.
HRESULT DispatchInvoke(_CTypeInfoHolder& holder, void* face, DISPID member, REFIID iid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                       std::uint32_t* argError) {
    try {
        try {
            if (iid != GUID_NULL) throw DispatchRefusal{DISP_E_UNKNOWNINTERFACE};
            QorComPtr<ITypeInfo> typeInfo;
            holder.ObtainTypeInfo(typeInfo.Out());
            if (!typeInfo) throw DispatchRefusal{E_FAIL};
            // The type information calls through the interface's method table, so face must point
            // to the main interface itself; IQorDispatchImpl casts to Main before passing it.
            HRESULT status =
                typeInfo->Invoke(face, member, flags, params, result, excepInfo, argError);
            // Only a failing member has filled the exception information.
            if (status == DISP_E_EXCEPTION) {
                // The description has to be stored first, since MemberFailure reads it back from
                // the last error and then frees the strings it came from.
                QorResult::SetLastError(status, QorResult::ExcepInfoDescription(status, excepInfo));
                throw MemberFailure(excepInfo);
            }
            if (!RecordLastResult(status)) throw DispatchRefusal{status};
            return S_OK;
        } catch (const DispatchRefusal&) {
            // Passed on unchanged; without this handler the catch-all below would turn a refusal
            // into an E_FAIL internal error.
            throw;
        } catch (const QorResult&) {
            throw;
        } catch (HRESULT status) {
            throw QorResult::Standard(status);
        } catch (const std::bad_alloc& error) {
            throw QorResult(E_OUTOFMEMORY, error.what(), 0);
        } catch (const std::exception& error) {
            throw QorResult(E_FAIL, error.what(), 0);
        } catch (...) {
            Qor::DiagnoseEntryToGenericCatch();
            throw QorResult(E_FAIL, "Internal Error", 0);
        }
    } catch (const DispatchRefusal& refusal) {
        return Qor::CaughtQorResult(QorResult::Standard(refusal.status), GUID_NULL, GUID_NULL);
    } catch (const QorResult& result) {
        return result.CopyToExcepInfo(excepInfo);
    }
}

// The order is fixed: FinalActivation may subscribe to the contained state, as SubscribeToOwnState
// does, and that raises E_POINTER if the state has not been made. A failing step keeps the later
// ones from running.
HRESULT CLogicGlue::ConnectExtension(IHFExtension* extension, const VARIANT& context) {
    return CaughtToResult([&] {
        QorVariant copy(context);
        CheckStatus(CQorLogicImpl::OnConnect(extension, copy.Get()));
        CheckStatus(CreateContainedState(GUID_NULL));
        CheckStatus(FinalActivation());
        return S_OK;
    });
}

HRESULT CLogicGlue::OnConnect(IUnknown* containerRoot) {
    return CaughtToResult([&] {
        CheckStatus(CQorLogicImpl::OnConnect(containerRoot));
        return S_OK;
    });
}

HRESULT CLogicGlue::OnDisconnect(IUnknown* containerRoot) {
    return CaughtToResult([&] {
        // A component that is not activated answers S_OK and runs neither step below.
        if (!IsActivated()) return S_OK;
        // Deactivation comes before the base disconnects, so a component can still end its state
        // subscription while it is connected.
        CheckStatus(FinalDeactivation());
        CheckStatus(CQorLogicImpl::OnDisconnect(containerRoot));
        return S_OK;
    });
}

HRESULT CLogicGlue::LogicFaceOnConnect(IHFExtension* extension, VARIANT context) {
    return ConnectExtension(extension, context);
}

HRESULT IQorJobEventsLogicImpl::LogicFaceGetTypeInfo(std::uint32_t index, LCID locale,
                                                     ITypeInfo** info) {
    return GetTypeInfo(index, locale, info);
}
HRESULT IQorJobEventsLogicImpl::LogicFaceGetIDsOfNames(REFIID iid, LPOLESTR* names,
                                                       std::uint32_t count, LCID locale,
                                                       DISPID* ids) {
    return GetIDsOfNames(iid, names, count, locale, ids);
}
HRESULT IQorJobEventsLogicImpl::LogicFaceInvoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                                DISPPARAMS* params, VARIANT* result,
                                                EXCEPINFO* excepInfo, std::uint32_t* argError) {
    return Invoke(member, iid, locale, flags, params, result, excepInfo, argError);
}

QorComPtr<IHFContainerRoot> ObtainContainerRoot(const CHFContainerRootConsumerImpl& component) {
    QorComPtr<IHFContainerRoot> root = component.ContainerRoot(true);
    if (!root) return root;
    return QorComPtr<IHFContainerRoot>(root.Get(), IID_IHFContainerRoot, true);
}

// Raises its failures instead of returning them, so callers run it inside CaughtToResult, as
// CStateFollowingLogic does. The cookie must be kept, because UnsubscribeFromOwnState needs it to
// end this subscription.
HRESULT SubscribeToOwnState(CQorLogicImpl& logic, IHFStateChangeEvents* sink, DWORD* cookie) {
    if (!logic.State()) throw QorResult(E_POINTER, "Invalid state component.", 0);
    HRESULT status = logic.State()->Advise(sink, 3, cookie);
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_UNEXPECTED, "Unable to activate state change events.", 0);
    return S_OK;
}

HRESULT UnsubscribeFromOwnState(CQorLogicImpl& logic, DWORD cookie) {
    // Subscribing is refused without a state, so there is nothing to end here and deactivation
    // still succeeds.
    if (!logic.State()) return S_OK;
    HRESULT status = logic.State()->Unadvise(cookie);
    RecordStatus(status);
    if (FAILED(status))
        throw QorResult(E_UNEXPECTED, "Unable to de-activate state change events.", 0);
    return S_OK;
}
