// The job-events component: its lifecycle. Following the events of a job is not built in this
// module yet; the job events keep the sink's answers.
#include "solve/quellan_job.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CQuellanJob> CQuellanJob::kInterfaceMap[6] = {
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFManagedJobEvents, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->GetLogicFace(); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
    {&IID_IHFDocumentManagerEventsEx,
     [](Self* c) -> IUnknown* { return static_cast<IHFDocumentManagerEventsEx*>(c); }},
    {&IID_IHFDocumentManagerEventsEx2,
     [](Self* c) -> IUnknown* { return static_cast<IHFDocumentManagerEventsEx2*>(c); }},
};

HRESULT CreateQuellanJobInstance(CQorUnknown** out) {
    return CreateGuarded<CQuellanJob>(CLSID_QuellanJob, IID_IHFLogic,
                                      "Coulld not create an instance of QuellanJob", out);
}

CQuellanJob::~CQuellanJob() = default;

HRESULT CQuellanJob::FinalConstruct() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [] { return S_OK; });
}
HRESULT CQuellanJob::FinalActivation() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [] { return S_OK; });
}
HRESULT CQuellanJob::FinalDeactivation() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [this] {
        ReleaseAll();
        return S_OK;
    });
}

void CQuellanJob::ReleaseAll() {
    m_job.Release();
}

HRESULT CQuellanJob::OnDocumentOpened(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentClosing(IHFDocumentRoot*) {
    return E_NOTIMPL;
}
HRESULT CQuellanJob::OnDocumentClosed(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnActiveDocumentChanged(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentSaved(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentRenamed(IHFDocumentRoot*) {
    return S_OK;
}
