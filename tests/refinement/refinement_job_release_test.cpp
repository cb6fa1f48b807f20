// A refinement job played to its end on the simulated server lets go of everything it made: once
// the job is detached its handler is gone and no result document is locked or inside an update,
// and once the project is closed every stand-in object and every module object made for the job
// is released. Run alone in its process, so that the counts are of this job only (the sanitizer
// build also checks the heap at exit).
#include <gtest/gtest.h>

#include "host/doc_event_handlers.h"
#include "host/job_server.h"
#include "refinement_test_support.h"
#include "support/released_job.h"

namespace {

using namespace refinement_test;

// A Rietveld (2) or Pawley (1) job, its results linked and shown as the host does.
void PlayWholeJob(LONG refineType) {
    RefinementProject project;
    Host::InMemoryHost& host = project.HostApp();
    auto links = QorComPtr<Host::CDocEventHandlerManager>::Adopt(
        Host::NewDocEventHandlerManager(host.ContainerRoot()));
    host.SetDocEventHandlerManager(links.Get());
    project.Set(false, refineType);
    ASSERT_EQ(Result(project.Refinement()->Refine(project.Scope(), project.Pattern(), nullptr)),
              (Outcome{S_OK, ""}));
    Host::CManagedJob& job = *project.LastJob();
    job.SetShowResults(true);
    ASSERT_EQ(Host::RunSubmittedJob(job), S_OK) << QorResult::LastDescription();
    ASSERT_EQ(Host::CallLog::EntriesOf("IHFManagedJobEvents::OnResultsReady").size(), 1u);
    released_job::ExpectJobLetGo(host, job);
}

TEST(RefinementJobRelease, AWholeJobOnTheServerReleasesEveryHandlerDocumentAndJob) {
    // A first job of each type played, so that what the process keeps once for all jobs is made.
    PlayWholeJob(2);
    PlayWholeJob(1);
    Host::ResetObservations();
    const released_job::LiveObjects before;
    for (const LONG refineType : {2, 1}) {
        SCOPED_TRACE(refineType == 2 ? "Rietveld" : "Pawley");
        PlayWholeJob(refineType);
        Host::ResetObservations();
        released_job::ExpectSameLiveObjects(before, released_job::LiveObjects());
    }
}

}  // namespace
