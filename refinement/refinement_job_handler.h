// The job handler of refinement jobs.
#pragma once

#include "frame/component_glue.h"

class CPowderRefinementJobHandler : public ISupportErrorInfo, public IQorJobEventsLogicImpl {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    HRESULT AttachJob(IHFManagedJob* job) override;
    HRESULT DetachJob() override;
    HRESULT OnJobStarted() override;
    HRESULT OnResultsReady() override;
    HRESULT OnResultFile(BSTR serverFileName) override;
    HRESULT OnLiveMessage(BSTR message) override;
    HRESULT OnJobProgress() override;
    HRESULT StopFollowingJob() override;
    HRESULT OnJobReattached() override;

protected:
    ~CPowderRefinementJobHandler() override = default;

private:
    using Self = CPowderRefinementJobHandler;
    static const InterfaceMapEntry<Self> kInterfaceMap[4];
};
