// The job handler of refinement jobs: it follows a job from its attachment to its detachment,
// switches its live updates, downloads and imports each result file the job announces (viewing
// the first of each kind), locks the result documents on re-attachment, and runs the end-of-job
// steps when the results are complete (refinement_job_finish.cpp). It reports every failure.
#pragma once

#include <deque>
#include <string>

#include "frame/job_events_sink.h"
#include "interfaces/hf_jobs.h"

// The kinds of result file that are viewed once each: the job's status text, structure documents
// and chart documents, in the order a file's name is tested against them.
inline constexpr const char* kResultKinds[] = {"Status.txt", ".xsd", ".xcd"};
inline constexpr std::size_t kResultKindCount = sizeof kResultKinds / sizeof kResultKinds[0];

class CPowderRefinementJobHandler : public CJobEventsSink {
public:
    CPowderRefinementJobHandler();

    HRESULT AttachJob(IHFManagedJob* job) override;
    HRESULT DetachJob() override;
    HRESULT OnJobStarted() override;
    HRESULT OnResultsReady() override;
    HRESULT OnResultFile(BSTR serverFileName) override;
    HRESULT OnLiveMessage(BSTR message) override;
    HRESULT OnJobProgress() override;
    HRESULT StopFollowingJob() override;
    HRESULT OnJobReattached() override;

    // The operations below raise; the events above turn what they raise into their status.

    // The flags become exactly one per result kind, each set to the value.
    void ResetViewFlags(bool value);
    // Downloads the server's file into the results folder and imports it, viewed when it is the
    // first of its kind since the flags were reset.
    void DownloadAndImportResult(const std::string& serverFileName);
    // Locks the open documents of each result kind in the results folder; without a job nothing
    // happens.
    void LockResultDocuments(bool lock);

    // The end-of-job steps, in the order OnResultsReady runs them (refinement_job_finish.cpp).
    void FixReportLinks();
    void LinkRwpChartToTrajectory();
    void BuildTrajectoryStudyTable();
    void ProcessRawTrajectories();
    void RefreshJobResults();

    // For tests.
    IHFManagedJob* Job() const { return m_job.Get(); }
    IHFJob* ServerJob() const { return m_serverJob.Get(); }
    const std::deque<bool>& ViewOnceFlags() const { return m_viewOnceFlags; }

protected:
    ~CPowderRefinementJobHandler() override;

private:
    QorComPtr<IHFManagedJob> m_job;
    QorComPtr<IHFJob> m_serverJob;
    // A result file that arrives before the job is reported started is viewed as the first of its
    // kind: the flags start true.
    std::deque<bool> m_viewOnceFlags;
};

// The module's extension, "KTXQuarzel.Extension", through the container's module manager.
QorComPtr<IHFExtension> GetQuarzelExtension(IHFContainerRoot* containerRoot);
