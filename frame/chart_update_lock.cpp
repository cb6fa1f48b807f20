// The scoped batch update of a chart document.
#include "frame/chart_update_lock.h"

// Brackets changes to a chart document between BeginUpdate and EndUpdate. The lock begins the
// update in its constructor and ends it in its destructor, while the end guard handles only the
// end of an update begun by its caller. In both classes a held document pointer means that an end
// is still owed.
CChartUpdateLock::CChartUpdateLock(IPKChart2dDocument* document) : m_document(document) {
    HRESULT status = Qor::CheckNullDereference(document)->BeginUpdate(-1);
    RecordStatus(status);
    if (FAILED(status)) {
        m_document.Release();
        throw QorResult(E_UNEXPECTED, "Unable to begin update of chart", 0);
    }
}

CChartUpdateLock::CChartUpdateLock(IPKChart2dDocument* document, ForLinkedValue)
    : m_document(document) {
    if (!document) throw QorResult(E_INVALIDARG, "Chart document not valid.", 0);
    HRESULT status = document->BeginUpdate(0);
    RecordStatus(status);
    if (FAILED(status)) {
        // A constructor that throws gets no destructor call, so no EndUpdate follows a BeginUpdate
        // that failed.
        m_document.Release();
        throw QorResult::LastError();
    }
}

CChartUpdateLock::~CChartUpdateLock() {
    if (m_document) m_document->EndUpdate(-1);
}

CChartUpdateEndGuard::~CChartUpdateEndGuard() {
    if (m_document) RecordStatus(m_document->EndUpdate(-1));
}

HRESULT CChartUpdateEndGuard::Ending() {
    // The pointer is moved out before the call, so the destructor finds nothing to end even when
    // this EndUpdate fails. The local reference holds the document until the call returns.
    QorComPtr<IPKChart2dDocument> document = std::move(m_document);
    return Qor::CheckNullDereference(document.Get())->EndUpdate(-1);
}
