// A scoped batch update of a chart document, ended with EndUpdate(-1) on every way out.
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
