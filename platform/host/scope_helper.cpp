// The host's scope helper.
#include "interfaces/scope_helper.h"

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "interfaces/hf_core.h"

namespace Nbu {

LONG CScopeHelper::GetSystemPeriodicity(IUnknown* scope) {
    if (FAILED(Host::Enter("CScopeHelper::GetSystemPeriodicity"))) return 0;
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(scope));
    return model ? model->Periodicity() : 0;
}

QorComPtr<IHFScope> CScopeHelper::UseNamedScopeProcessor(IUnknown* scope, const char* processor) {
    if (FAILED(Host::Enter("CScopeHelper::UseNamedScopeProcessor", processor ? processor : "")))
        return nullptr;
    QorComPtr<IHFContainerRoot> root(m_containerRoot.Get(), IID_IHFContainerRoot, false);
    if (!root) return nullptr;
    QorComPtr<IHFScopeManager> manager;
    if (FAILED(root->get_ScopeManager(manager.Out())) || !manager) return nullptr;
    QorComPtr<IHFScope> result;
    if (FAILED(manager->ProcessScope(scope, QorBSTR(processor).Get(), result.Out())))
        return nullptr;
    return result;
}

HRESULT CScopeHelper::LockDocument(IUnknown* document, const std::string& owner) {
    HOST_ENTER("CScopeHelper::LockDocument", owner);
    Host::CDocumentBase* target = Host::DocumentOf(document);
    if (!target) return E_INVALIDARG;
    target->Lock(owner);
    return S_OK;
}

HRESULT CScopeHelper::UnlockDocument(IUnknown* document, const std::string& owner) {
    HOST_ENTER("CScopeHelper::UnlockDocument", owner);
    Host::CDocumentBase* target = Host::DocumentOf(document);
    if (!target) return E_INVALIDARG;
    return target->Unlock(owner) ? S_OK : S_FALSE;
}

}  // namespace Nbu
