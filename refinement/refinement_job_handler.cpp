// The refinement job handler. Refinement jobs are not built in this module yet: the job events
// answer E_NOTIMPL.
#include "refinement/refinement_job_handler.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CPowderRefinementJobHandler> CPowderRefinementJobHandler::kInterfaceMap[4] =
    {
        {&IID_ISupportErrorInfo,
         [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
        {&IID_IHFManagedJobEvents, [](Self* c) -> IUnknown* { return c->MainFace(); }},
        {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->GetLogicFace(); }},
        {&IID_IHFContainerRootConsumer,
         [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobHandler>(out);
}

HRESULT CPowderRefinementJobHandler::DelegatedQueryInterface(REFIID iid, void** out) {
    return InterfaceMapQuery(this, kInterfaceMap, 0, iid, out);
}
HRESULT CPowderRefinementJobHandler::InterfaceSupportsErrorInfo(REFIID iid) {
    return InterfaceMapQuery(this, kInterfaceMap, 1, iid, nullptr);
}

HRESULT CPowderRefinementJobHandler::AttachJob(IHFManagedJob*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::DetachJob() {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnJobStarted() {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnResultsReady() {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnResultFile(BSTR) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnLiveMessage(BSTR) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnJobProgress() {
    return S_OK;
}
HRESULT CPowderRefinementJobHandler::StopFollowingJob() {
    return E_NOTIMPL;
}
HRESULT CPowderRefinementJobHandler::OnJobReattached() {
    return E_NOTIMPL;
}
