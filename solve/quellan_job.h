// The job-events component that follows indexing and structure-solution jobs.
#pragma once

#include "frame/component_glue.h"

class CQuellanJob : public ISupportErrorInfo,
                    public IQorJobEventsLogicImpl,
                    public IHFDocumentManagerEventsEx,
                    public IHFDocumentManagerEventsEx2 {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT FinalConstruct() override;
    HRESULT FinalActivation() override;
    HRESULT FinalDeactivation() override;

    HRESULT AttachJob(IHFManagedJob* job) override;
    HRESULT DetachJob() override;
    HRESULT OnJobStarted() override;
    HRESULT OnResultsReady() override;
    HRESULT OnResultFile(BSTR serverFileName) override;
    HRESULT OnLiveMessage(BSTR message) override;
    HRESULT OnJobProgress() override;
    HRESULT StopFollowingJob() override;
    HRESULT OnJobReattached() override;

    HRESULT OnDocumentOpened(IHFDocumentRoot* document) override;
    HRESULT OnDocumentClosing(IHFDocumentRoot* document) override;
    HRESULT OnDocumentClosed(IHFDocumentRoot* document) override;
    HRESULT OnActiveDocumentChanged(IHFDocumentRoot* document) override;
    HRESULT OnDocumentSaved(IHFDocumentRoot* document) override;
    HRESULT OnDocumentRenamed(IHFDocumentRoot* document) override;

    // Lets go of everything the component follows.
    void ReleaseAll();

protected:
    ~CQuellanJob() override;

private:
    using Self = CQuellanJob;
    static const InterfaceMapEntry<Self> kInterfaceMap[6];
    QorComPtr<IHFManagedJob> m_job;
};
