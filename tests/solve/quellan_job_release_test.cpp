// A structure-solution job played to its end on the simulated server lets go of everything it
// made: once the job is detached its handlers are gone and no document is locked or inside an
// update, and once the project is closed every stand-in object and every module object made for
// the job is released, so that the module could be unloaded. Run alone in its process, so that
// the counts are of this job only (the sanitizer build also checks the heap at exit).
#include <gtest/gtest.h>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/job_server.h"
#include "launch_test_support.h"
#include "qor/qor_unknown.h"
#include "wemu/wemu_object.h"

namespace {

struct LiveObjects {
    long platform = WemuExports::PlatformObjectCount();
    long module = CQorUnknown::LiveObjectCount();
};

// Plays one whole job in a project of its own and checks what the job holds at its end.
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
    EXPECT_TRUE(job.Handlers().empty());

    QorComPtr<IHFDocumentManager> documents;
    project.HostApp().ContainerRoot()->get_DocumentManager(documents.Out());
    for (const Host::ResultFile& file : job.FolderFiles()) {
        QorComPtr<IHFDocumentInfo> info;
        if (FAILED(documents->FindDocument(QorBSTR(file.path).Get(), info.Out())) || !info)
            continue;
        QorComPtr<IHFDocumentRoot> content;
        ASSERT_EQ(info->get_Content(QorVariant().Get(), content.Out()), S_OK) << file.path;
        Host::CDocumentBase* document = Host::DocumentOf(content.Get());
        ASSERT_TRUE(document) << file.path;
        EXPECT_EQ(document->UpdateDepth(), 0) << file.path;
        EXPECT_TRUE(document->LockOwners().empty()) << file.path;
    }
}

TEST(QuellanJobRelease, AWholeJobOnTheServerReleasesEveryHandlerDocumentAndJob) {
    // The module loaded and registered, and a first job played, so that what the process keeps
    // once for all jobs (the module's class objects, the host's registrations) is made already.
    PlayWholeJob();
    Host::ResetObservations();
    const LiveObjects before;
    PlayWholeJob();
    Host::ResetObservations();
    const LiveObjects after;
    EXPECT_EQ(after.platform, before.platform);
    EXPECT_EQ(after.module, before.module);
}

}  // namespace
