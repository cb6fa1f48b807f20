// The host's scope helper as the module uses it: the periodicity of a scope's system, a scope's
// document, named scope processors through the container's scope manager, the model's own objects
// of a scope, a scope packed into a list, and document locks under an owner name.
#pragma once

#include <string>

#include "interfaces/hf_documents.h"
#include "interfaces/pk_model.h"
#include "qor/qor_types.h"

namespace Nbu {

// Each operation is logged and breakable under "CScopeHelper::<operation>".
class CScopeHelper {
public:
    explicit CScopeHelper(IUnknown* containerRoot) : m_containerRoot(containerRoot) {}

    // 0 to 3 for a scope (or object) of a model document; 0 for anything else and on a planned
    // fault.
    LONG GetSystemPeriodicity(IUnknown* scope);
    // The scope manager's result, or null when there is none or a call on the way fails (the
    // failure stays recorded as the last error).
    QorComPtr<IHFScope> UseNamedScopeProcessor(IUnknown* scope, const char* processor);
    // The document root of the document the scope (or object) belongs to; null, with the last
    // error recorded, for none.
    QorComPtr<IHFDocumentRoot> GetDocumentRoot(IUnknown* scope);
    // The scope's objects of a 3D model without the copies its symmetry displays; null, with the
    // last error recorded, for a scope of no model.
    QorComPtr<IHFScope> GetSymmetrySafeModel3dScope(IUnknown* scope);
    // The scope's objects in order; null, with the last error recorded, when it cannot be read.
    QorComPtr<IPKVariantDataDimension> PackScopeIntoVariantDataDimension(IUnknown* scope);
    // E_INVALIDARG for an object that is no document of this host (nor of one).
    HRESULT LockDocument(IUnknown* document, const std::string& owner);
    // S_FALSE when the owner holds no lock on the document.
    HRESULT UnlockDocument(IUnknown* document, const std::string& owner);

private:
    QorComPtr<IUnknown> m_containerRoot;
};

}  // namespace Nbu
