// The job-event sink's map and its answers to the events it does not follow: E_NOTIMPL, except
// progress, which every job sends and which asks for nothing.
#include "frame/job_events_sink.h"

const InterfaceMapEntry<CJobEventsSink> CJobEventsSink::kInterfaceMap[4] = {
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFManagedJobEvents, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->GetLogicFace(); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CJobEventsSink::AttachJob(IHFManagedJob*) {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::DetachJob() {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnJobStarted() {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnResultsReady() {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnResultFile(BSTR) {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnLiveMessage(BSTR) {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnJobProgress() {
    return S_OK;
}
HRESULT CJobEventsSink::StopFollowingJob() {
    return E_NOTIMPL;
}
HRESULT CJobEventsSink::OnJobReattached() {
    return E_NOTIMPL;
}
