// A scoped batch update of a chart document, ended with EndUpdate(-1) on every way out; and the
// guard of an update whose end is called on the normal path.
#pragma once

#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

class CChartUpdateLock {
public:
    // The peak search's form: BeginUpdate(-1); a failure raises E_UNEXPECTED "Unable to begin
    // update of chart".
    explicit CChartUpdateLock(IPKChart2dDocument* document);
    // The event handler's form: a null document raises E_INVALIDARG "Chart document not valid.";
    // BeginUpdate(0), a failure raising the recorded error.
    struct ForLinkedValue {};
    CChartUpdateLock(IPKChart2dDocument* document, ForLinkedValue);
    ~CChartUpdateLock();
    CChartUpdateLock(const CChartUpdateLock&) = delete;
    CChartUpdateLock& operator=(const CChartUpdateLock&) = delete;

private:
    QorComPtr<IPKChart2dDocument> m_document;
};

// For an update begun by the caller: the caller calls EndUpdate(-1) itself on the normal path, its
// failure raised, after Ending(); on any other way out the guard ends the update, its own failure
// only recorded as the last error, so that the error that ended the steps is the one raised.
class CChartUpdateEndGuard {
public:
    explicit CChartUpdateEndGuard(IPKChart2dDocument* document) : m_document(document) {}
    ~CChartUpdateEndGuard();
    CChartUpdateEndGuard(const CChartUpdateEndGuard&) = delete;
    CChartUpdateEndGuard& operator=(const CChartUpdateEndGuard&) = delete;
    // The end to call on the normal path.
    HRESULT Ending();

private:
    QorComPtr<IPKChart2dDocument> m_document;
};
