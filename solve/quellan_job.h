// The job-events component that follows indexing and structure-solution jobs.
#pragma once

#include "frame/job_events_sink.h"

class CQuellanJob : public CInterfaceMapped<CQuellanJob, CJobEventsSink, IHFDocumentManagerEventsEx,
                                            IHFDocumentManagerEventsEx2> {
public:
    HRESULT FinalConstruct() override;
    HRESULT FinalActivation() override;
    HRESULT FinalDeactivation() override;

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
    friend Mapped;
    using Self = CQuellanJob;
    static const InterfaceMapEntry<Self> kInterfaceMap[6];
    QorComPtr<IHFManagedJob> m_job;
};
