// The host's scope helper.
#include "interfaces/scope_helper.h"

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/variant_data_dimension.h"
#include "interfaces/hf_core.h"

namespace Nbu {

// Answers questions about a scope by resolving it, mostly through Host::DocumentOf, to the host
// document behind it and then to the kind of document needed. A refused host entry ends a call
// before its scope is looked at. Named processing goes to the scope manager of the container root
// instead. The pointer-returning methods give null on failure, and those that resolve the document
// themselves record the reason with QorResult::SetLastError first.
LONG CScopeHelper::GetSystemPeriodicity(IUnknown* scope) {
    if (FAILED(Host::Enter("CScopeHelper::GetSystemPeriodicity"))) return 0;
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(scope));
    return model ? model->Periodicity() : 0;
}

QorComPtr<IHFScope> CScopeHelper::UseNamedScopeProcessor(IUnknown* scope, const char* processor) {
    if (Host::Enter("CScopeHelper::UseNamedScopeProcessor", processor ? processor : "") != S_OK)
        return nullptr;
    QorComPtr<IHFContainerRoot> root(m_containerRoot.Get(), IID_IHFContainerRoot, false);
    if (!root) return nullptr;
    QorComPtr<IHFScopeManager> manager;
    if (FAILED(root->get_ScopeManager(manager.Out())) || !manager) return nullptr;
    QorComPtr<IHFScope> result;
    // S_FALSE passes this test with no scope set, as when a document holds no trajectory, so a
    // null return need not mean an error.
    if (FAILED(manager->ProcessScope(scope, QorBSTR(processor).Get(), result.Out())))
        return nullptr;
    return result;
}

QorComPtr<IHFDocumentRoot> CScopeHelper::GetDocumentRoot(IUnknown* scope) {
    if (Host::Enter("CScopeHelper::GetDocumentRoot") != S_OK) return nullptr;
    Host::CDocumentBase* document = Host::DocumentOf(scope);
    if (!document) {
        QorResult::SetLastError(E_INVALIDARG, "The scope belongs to no document of this host.");
        return nullptr;
    }
    return QorComPtr<IHFDocumentRoot>(document->Unknown(), IID_IHFDocumentRoot, false);
}

// The copies a model's symmetry displays are no objects of its scopes: a scope holds only the
// model's own objects.
QorComPtr<IHFScope> CScopeHelper::GetSymmetrySafeModel3dScope(IUnknown* scope) {
    if (Host::Enter("CScopeHelper::GetSymmetrySafeModel3dScope") != S_OK) return nullptr;
    // The cast gives null both for no document and for a document of another kind, so one test
    // covers both.
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(scope));
    if (!model) {
        QorResult::SetLastError(E_INVALIDARG, "The scope belongs to no 3D model.");
        return nullptr;
    }
    // NewScope hands over its creation reference; Adopt takes it without adding a second one.
    return QorComPtr<IHFScope>::Adopt(Host::NewScope(model->Unknown(), Host::ScopeObjects(scope)));
}

QorComPtr<IPKVariantDataDimension> CScopeHelper::PackScopeIntoVariantDataDimension(
    IUnknown* scope) {
    if (Host::Enter("CScopeHelper::PackScopeIntoVariantDataDimension") != S_OK) return nullptr;
    if (!Host::DocumentOf(scope)) {
        QorResult::SetLastError(E_INVALIDARG, "The scope belongs to no document of this host.");
        return nullptr;
    }
    auto packed =
        QorComPtr<Host::CVariantDataDimension>::Adopt(WemuNew<Host::CVariantDataDimension>());
    // One entry per object, in scope order; a scope without objects gives an empty dimension.
    for (IUnknown* object : Host::ScopeObjects(scope)) packed->Append(QorVariant::Unknown(object));
    return QorComPtr<IPKVariantDataDimension>(packed.Get());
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
    // S_FALSE counts as success, so a caller that must know whether the lock was released has to
    // compare with S_OK.
    return target->Unlock(owner) ? S_OK : S_FALSE;
}

}  // namespace Nbu
