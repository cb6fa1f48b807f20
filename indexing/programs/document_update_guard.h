// Scoped bulk update of a host document through its IHFBatchUpdate.
#pragma once

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

// Begins a bulk update on construction and ends it on destruction. A document that does not
// offer IHFBatchUpdate (or none at all) raises the framework's null-reference failure; failing
// statuses of BeginUpdate and EndUpdate are only recorded as the last error. An update that did
// not begin is not ended, so that a failed inner update cannot close an outer one.
class CDocumentUpdateGuard {
public:
    CDocumentUpdateGuard(IUnknown* document, bool deferViews);
    ~CDocumentUpdateGuard();
    CDocumentUpdateGuard(const CDocumentUpdateGuard&) = delete;
    CDocumentUpdateGuard& operator=(const CDocumentUpdateGuard&) = delete;

private:
    QorComPtr<IHFBatchUpdate> m_batchUpdate;
    bool m_begun = false;
};
