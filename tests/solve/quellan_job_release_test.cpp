// A structure-solution job played to its end on the simulated server lets go of everything it
// made: once the job is detached its handlers are gone and no document is locked or inside an
// update, and once the project is closed every stand-in object and every module object made for
// the job is released, so that the module could be unloaded. Run alone in its process, so that
// the counts are of this job only (the sanitizer build also checks the heap at exit).
#include <gtest/gtest.h>

#include "host/host_log.h"
#include "host/job_server.h"
#include "launch_test_support.h"
#include "support/released_job.h"

namespace {

void PlayWholeJob() {
    launch_test::LaunchProject project;
    launch_test::PrepareProgramRun(project);
    project.Model().AddMotionGroup({2});
    ASSERT_EQ(project.ModuleQuellan()->Solve(project.Scope(),
                                             static_cast<IPKChart2dGraph*>(project.Pattern())),
              S_OK)
        << TakeErrorDescription();
    Host::CManagedJob& job = *project.LastJob();
    ASSERT_EQ(Host::PlayJob(job, Host::ProgramRunScript()), S_OK) << QorResult::LastDescription();
    ASSERT_TRUE(Host::CallLog::Contains("Host::RunProgram Job1 Quellan finished"));
    released_job::ExpectJobLetGo(project.HostApp(), job);
}

TEST(QuellanJobRelease, AWholeJobOnTheServerReleasesEveryHandlerDocumentAndJob) {
    // The module loaded and registered, and a first job played, so that what the process keeps
    // once for all jobs (the module's class objects, the host's registrations) is made already.
    PlayWholeJob();
    Host::ResetObservations();
    const released_job::LiveObjects before;
    PlayWholeJob();
    Host::ResetObservations();
    released_job::ExpectSameLiveObjects(before, released_job::LiveObjects());
}

}  // namespace
