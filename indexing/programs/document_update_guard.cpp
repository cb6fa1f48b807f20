// The bulk-update guard.
#include "indexing/programs/document_update_guard.h"

CDocumentUpdateGuard::CDocumentUpdateGuard(IUnknown* document, bool deferViews)
    : m_batchUpdate(document, IID_IHFBatchUpdate, false) {
    HRESULT status =
        Qor::CheckNullDereference(m_batchUpdate.Get())->BeginUpdate(deferViews ? VARIANT_TRUE : 0);
    RecordStatus(status);
    m_begun = SUCCEEDED(status);
}

CDocumentUpdateGuard::~CDocumentUpdateGuard() {
    if (!m_begun) return;
    // A destructor may run while an error is on its way out: ending the update must neither
    // throw nor replace that error, so whatever it raises is dropped here.
    try {
        RecordStatus(m_batchUpdate->EndUpdate());
    } catch (...) {
    }
}
