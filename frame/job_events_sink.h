// The shape of a job-events component: IHFManagedJobEvents as its main interface, the framework's
// own IHFLogic face, error info and the map of a job-event sink. The nine job events answer as an
// event the component does not follow; each component overrides those it handles.
#pragma once

#include "frame/component_glue.h"

class CJobEventsSink
    : public CInterfaceMapped<CJobEventsSink, ISupportErrorInfo, IQorJobEventsLogicImpl> {
public:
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
    ~CJobEventsSink() override = default;

private:
    friend Mapped;
    using Self = CJobEventsSink;
    static const InterfaceMapEntry<Self> kInterfaceMap[4];
};
