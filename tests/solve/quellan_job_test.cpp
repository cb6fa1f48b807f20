// The job-events component: a launched structure-solution job followed from its attachment to its
// detachment as the server plays a script of ours; the ready files; the subscription to document
// events however the job is attached and let go; and the events and operations one case each.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/grid_document.h"
#include "host/job_server.h"
#include "host/text_document.h"
#include "job_events_test_support.h"
#include "launch_test_support.h"
#include "server/numerics/powder_pattern.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"

namespace {

using job_events_test::DirectJob;
using job_events_test::DocumentManagerOf;
using job_events_test::ErrorInterface;
using launch_test::LaunchProject;
using launch_test::TestFile;
using Kind = Host::JobEvent::Kind;

constexpr ULONG kStatusText = Host::kReadyStatusText;
constexpr ULONG kSummaryGrid = Host::kReadySummaryGrid;

std::string Statistics(int step, double rwp) {
    return QorFormat(
        "Statistic_interm.txt Step %1 Rwp %2 Best Rwp %2 Temperature 1500 Av Step Width 0.2 "
        "Acceptance Ratio 0.45 Cycle 1 LowestnCC 0",
        step, rwp);
}
constexpr char kMoveO[] = "Structure_interm.txt!Translation 1 0.1 0 0!";

// Writes a file of the test's own and answers its path.
std::string WriteFile(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(Host::WriteWholeFile(path, bytes), S_OK) << path;
    return path;
}

int CountOf(const std::vector<std::string>& entries, const std::string& prefix) {
    int count = 0;
    for (const std::string& entry : entries) count += entry.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

class JobEventsTest : public ::testing::Test {
protected:
    JobEventsTest() : m_host(m_project.HostApp()) { Host::ResetObservations(); }

    // The launched job: the start model's O atom in a motion group of its own.
    Host::CManagedJob& Launch() {
        m_project.Model().AddMotionGroup({2});
        EXPECT_EQ(m_project.ModuleQuellan()->Solve(
                      m_project.Scope(), static_cast<IPKChart2dGraph*>(m_project.Pattern())),
                  S_OK)
            << TakeErrorDescription();
        return *m_project.LastJob();
    }
    // A job that is not started, for the component of the compiled-in sources.
    Host::CManagedJob& NewJob() {
        m_jobHeld = m_project.NewJob();
        return *m_project.LastJob();
    }
    // The document the host has loaded from the file; null when none.
    QorComPtr<IHFDocumentRoot> Loaded(const std::string& path) {
        QorComPtr<IHFDocumentInfo> info;
        QorComPtr<IHFDocumentRoot> document;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (DocumentManagerOf(m_host).FindDocument(QorBSTR(path).Get(), info.Out()) == S_OK &&
            info->get_IsLoaded(&loaded) == S_OK && loaded == VARIANT_TRUE)
            info->get_Content(QorVariant().Get(), document.Out());
        return document;
    }
    std::string Source(const std::string& name, const std::string& bytes) {
        return WriteFile(m_host.DocumentsFolder() + "/../" + name, bytes);
    }

    LaunchProject m_project;
    Host::InMemoryHost& m_host;
    QorComPtr<IHFManagedJob> m_jobHeld;
};

TEST_F(JobEventsTest, ALaunchedJobIsFollowedFromItsAttachmentToItsDetachment) {
    Host::CManagedJob& job = Launch();
    // The job's own job-events component among them.
    const long objectsLaunched = CQorUnknown::LiveObjectCount();
    ASSERT_EQ(job.Handlers().size(), 1u);
    EXPECT_TRUE(Host::CallLog::Contains("IHFJob::StartLiveUpdates 1"));
    EXPECT_EQ(DocumentManagerOf(m_host).SinkCount(), 1u);
    const std::string results = job.ResultsFolder();

    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    std::string gridText;
    ASSERT_EQ(Host::SaveGridDocument(grid.Get(), &gridText), S_OK);
    const std::vector<Host::JobEvent> script = {
        {Kind::Started, "", ""},
        {Kind::LiveMessage, Statistics(10, 40.5), ""},
        {Kind::LiveMessage, kMoveO, ""},
        {Kind::ResultFile, "Status.txt", Source("status-1.txt", "cycle 1 of 3\n"), kStatusText},
        {Kind::Attach, "", ""},
        {Kind::Reattached, "", ""},
        {Kind::LiveMessage, Statistics(20, 30.25), ""},
        {Kind::LiveMessage, kMoveO, ""},
        {Kind::ResultFile, "Status.txt", Source("status-2.txt", "cycle 2 of 3\n"), kStatusText},
        {Kind::ResultFile, "run-summary.xgd", Source("summary.xgd", gridText),
         kStatusText | kSummaryGrid},
        {Kind::ResultsReady, "", ""},
        {Kind::LiveMessage, Statistics(30, 20.0), ""},
        {Kind::StopFollowing, "", ""},
        {Kind::Detach, "", ""},
    };
    Host::ResetObservations();
    EXPECT_EQ(Host::PlayJob(job, script), S_OK) << QorResult::LastDescription();
    const std::vector<std::string> log = Host::CallLog::Entries();

    // Every event answered S_OK.
    for (const std::string& entry : Host::CallLog::EntriesOf("IHFManagedJobEvents::"))
        EXPECT_NE(entry.find(" -> 0x0"), std::string::npos) << entry;

    // The module state, saved when the job started.
    EXPECT_TRUE(Host::CallLog::Contains(
        "IHFStateManager::SaveModuleState ./Job1/ Job1 1 text:KTPQuellan.Presentation"));
    const std::string state = TestFile(results + "KTXQuarzel_Extension_Job1.xcv");
    EXPECT_NE(state.find("\npresentation text:KTPQuellan.Presentation\n"), std::string::npos);

    // The status text: downloaded, imported bound and shown once, then reloaded.
    const std::string status = results + "Status.txt";
    EXPECT_EQ(CountOf(log, "IHFJobFileTransfer::DownloadFile Status.txt " + status + " 1 0"), 2);
    EXPECT_EQ(CountOf(log, "IHFDocumentManager::ImportDocument 16 " + status), 2);
    EXPECT_EQ(CountOf(log, "IHFDocumentRoot::Reload"), 1);
    QorComPtr<IHFDocumentRoot> statusDocument = Loaded(status);
    ASSERT_TRUE(statusDocument);
    EXPECT_EQ(m_host.ViewCount(statusDocument.Get()), 1);
    auto* text = dynamic_cast<Host::CTextDocument*>(Host::DocumentOf(statusDocument.Get()));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text(), "cycle 2 of 3\n");

    // The summary grid, stored under the job's name.
    EXPECT_EQ(TestFile(results + "Job1.xgd"), gridText);
    EXPECT_TRUE(Host::CallLog::Contains("IHFJobFileTransfer::DownloadFile run-summary.xgd " +
                                        results + "Job1.xgd 1 0"));

    // The live charts and the target model, moved twice.
    QorComPtr<IHFDocumentRoot> rwp = Loaded(results + "Rwp.xcd");
    std::string rwpText = TestFile(results + "Rwp.xcd");
    EXPECT_NE(rwpText.find("40.5"), std::string::npos) << rwpText;
    EXPECT_NE(rwpText.find("30.25"), std::string::npos) << rwpText;
    EXPECT_EQ(rwpText.find("\n30 "), std::string::npos) << rwpText;
    std::string target = TestFile(results + "Job1 Solution.xsd");
    EXPECT_NE(target.find("\natom O 0.2417675"), std::string::npos) << target;  // 0.22 + 0.1 / a

    // After the results: the last message dropped by the server, live updates off, the second
    // attachment subscribed nothing more, and the detachment let everything go.
    EXPECT_EQ(job.ServerJob().DroppedLiveMessages(), 1);
    EXPECT_EQ(CountOf(log, "IHFManagedJobEvents::OnLiveMessage"), 4);
    EXPECT_FALSE(job.ServerJob().LiveUpdates());
    EXPECT_EQ(job.ServerJob().LiveSwitchText(), "0");
    EXPECT_EQ(CountOf(log, "IHFDocumentManagerAdvise::Advise"), 0);
    EXPECT_EQ(CountOf(log, "IHFDocumentManagerAdvise::Unadvise 1"), 1);
    EXPECT_EQ(DocumentManagerOf(m_host).SinkCount(), 0u);
    EXPECT_TRUE(job.Handlers().empty());
    EXPECT_EQ(job.AddRef(), 2u);  // the job manager's and this one
    job.Release();
    EXPECT_EQ(CQorUnknown::LiveObjectCount(), objectsLaunched - 1);
}

TEST_F(JobEventsTest, ReadyFilesAreDownloadedAndOpenedAsTheirBitsSay) {
    DirectJob component(m_host);
    Host::CManagedJob& job = NewJob();
    ASSERT_EQ(component.Events()->AttachJob(&job), S_OK);
    const std::string results = job.ResultsFolder();
    WriteFile(job.ServerPath("Status.txt"), "ready\n");
    WriteFile(job.ServerPath("Quellan_Log.txt"), "log\n");
    WriteFile(job.ServerPath("status.txt"), "other\n");
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ASSERT_EQ(Host::SaveGridDocumentFile(grid.Get(), job.ServerPath("run-summary.xgd")), S_OK);

    struct Case {
        const char* name;
        const char* file;
        ULONG ready;
        const char* stored;  // null: nothing downloaded
        bool reloaded;
    };
    const Case kCases[] = {
        {"status text, bit clear", "Status.txt", kSummaryGrid, nullptr, false},
        {"status text, bit set", "Status.txt", kStatusText, "Status.txt", false},
        {"status text again", "Status.txt", kStatusText, "Status.txt", true},
        {"another case", "status.txt", kStatusText | kSummaryGrid, nullptr, false},
        {"summary grid", "run-summary.xgd", kSummaryGrid, "Job1.xgd", false},
        {"log", "Quellan_Log.txt", kStatusText | kSummaryGrid, nullptr, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        m_host.ClearOpenedViews();
        job.SetReadyFiles(c.ready);
        EXPECT_EQ(component.Events()->OnResultFile(QorBSTR(c.file).Get()), S_OK)
            << TakeErrorDescription();
        EXPECT_EQ(Host::CallLog::EntriesOf("IHFJobFileTransfer::DownloadFile").size(),
                  c.stored ? 1u : 0u);
        if (!c.stored) continue;
        const std::string path = results + c.stored;
        EXPECT_EQ(TestFile(path), TestFile(job.ServerPath(c.file)));
        EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManager::ImportDocument 16 " + path));
        EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentRoot::Reload").size(), c.reloaded ? 1u : 0u);
        EXPECT_EQ(m_host.OpenedViews().size(), c.reloaded ? 0u : 1u);
    }

    // A download the server refuses.
    WriteFile(job.ServerPath("Status.txt"), "ready again\n");
    Host::PlanFault("IHFJobFileTransfer::DownloadFile", E_FAIL, "The line is down.");
    job.SetReadyFiles(kStatusText);
    EXPECT_EQ(component.Events()->OnResultFile(QorBSTR("Status.txt").Get()), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(),
              "Failed to download summary file from server.\nThe line is down.");
    EXPECT_EQ(TestFile(results + "Status.txt"), "ready\n");
}

// A second attachment keeps the one subscription; a detachment after a failed subscription still
// lets the job go; a component disconnected while it follows a job unsubscribes and goes.
TEST_F(JobEventsTest, TheSubscriptionIsMadeOnceAndAlwaysRemoved) {
    Host::CDocumentManager& documents = DocumentManagerOf(m_host);
    Host::CManagedJob& job = NewJob();
    {
        DirectJob component(m_host);
        ASSERT_EQ(component.Events()->AttachJob(&job), S_OK);
        ASSERT_EQ(component.Events()->AttachJob(&job), S_OK);
        EXPECT_EQ(documents.SinkCount(), 1u);
        EXPECT_EQ(component->DocumentEventCookie(), 1u);
        EXPECT_EQ(component.Events()->DetachJob(), S_OK);
        EXPECT_EQ(documents.SinkCount(), 0u);
    }
    {
        DirectJob component(m_host);
        Host::PlanFault("IHFDocumentManagerAdvise::Advise", E_FAIL, "No more sinks.");
        EXPECT_EQ(component.Events()->AttachJob(&job), E_FAIL);
        EXPECT_EQ(TakeErrorDescription(), "No more sinks.");
        Host::ClearFaults();
        EXPECT_TRUE(job.ServerJob().LiveUpdates());
        Host::ResetObservations();
        EXPECT_EQ(component.Events()->DetachJob(), S_OK) << TakeErrorDescription();
        EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManagerAdvise::Unadvise").empty());
        EXPECT_EQ(component->Job(), nullptr);
        EXPECT_FALSE(job.ServerJob().LiveUpdates());
    }
    {
        const long objectsBefore = CQorUnknown::LiveObjectCount();
        const long jobReferences = job.AddRef() - 1;
        job.Release();
        auto component = std::make_unique<DirectJob>(m_host);
        ASSERT_EQ(component->Events()->AttachJob(&job), S_OK);
        Host::ResetObservations();
        EXPECT_EQ(component->Disconnect(), S_OK);
        EXPECT_TRUE(Host::CallLog::Contains("IHFDocumentManagerAdvise::Unadvise 2"));
        EXPECT_EQ(documents.SinkCount(), 0u);
        EXPECT_FALSE(job.ServerJob().LiveUpdates());
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), objectsBefore);
        EXPECT_EQ(static_cast<long>(job.AddRef()) - 1, jobReferences);
        job.Release();
    }
}

TEST_F(JobEventsTest, EachEventAndOperationOnItsOwn) {
    DirectJob component(m_host);
    CQuellanJob& quellan = *component;
    IHFManagedJobEvents* events = component.Events();
    Host::CManagedJob& job = NewJob();

    // AttachJob(null) follows nothing, switches nothing and still subscribes.
    EXPECT_EQ(events->AttachJob(nullptr), S_OK);
    EXPECT_EQ(quellan.Job(), nullptr);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFJob::").empty());
    EXPECT_NE(quellan.DocumentEventCookie(), 0u);
    // With no job: stop following, re-attached and a live message answer S_OK and change
    // nothing; a ready file fails the null check.
    EXPECT_EQ(events->StopFollowingJob(), S_OK);
    EXPECT_EQ(events->OnJobReattached(), S_OK);
    EXPECT_EQ(events->OnLiveMessage(QorBSTR(Statistics(10, 40)).Get()), S_OK);
    EXPECT_EQ(quellan.GraphHandler(), nullptr);
    EXPECT_EQ(quellan.ModelHandler(), nullptr);
    EXPECT_EQ(events->OnResultFile(QorBSTR("Status.txt").Get()), E_POINTER);
    EXPECT_EQ(ErrorInterface(), IID_IHFManagedJobEvents);
    TakeErrorDescription();

    // A detachment whose unsubscription fails leaves everything as it was.
    ASSERT_EQ(events->AttachJob(&job), S_OK);
    ASSERT_EQ(events->OnJobReattached(), S_OK);  // makes both handlers
    ASSERT_NE(quellan.GraphHandler(), nullptr);
    Host::PlanFault("IHFDocumentManagerAdvise::Unadvise", E_FAIL, "Still busy.");
    EXPECT_EQ(events->DetachJob(), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), "Still busy.");
    Host::ClearFaults();
    EXPECT_EQ(quellan.Job(), &job);
    EXPECT_NE(quellan.GraphHandler(), nullptr);
    EXPECT_NE(quellan.ModelHandler(), nullptr);
    EXPECT_TRUE(job.ServerJob().LiveUpdates());

    // The release that keeps the job.
    quellan.ReleaseAll(true);
    EXPECT_FALSE(job.ServerJob().LiveUpdates());
    EXPECT_EQ(quellan.GraphHandler(), nullptr);
    EXPECT_EQ(quellan.ModelHandler(), nullptr);
    EXPECT_EQ(quellan.Job(), &job);

    // The output files by key.
    std::string path = "left over";
    EXPECT_FALSE(quellan.GetOutputFile(QorVariant::Text("TargetModel"), path));
    EXPECT_EQ(path, "");
    QorComPtr<IUnknown> item;
    ASSERT_EQ(job.AddFileTransfer(QorBSTR("Quellan_Log.txt").Get(), 0, 3,
                                  QorVariant::Text("Log file").Get(), QorVariant().Get(),
                                  QorVariant().Get(), QorVariant().Get(), item.Out()),
              S_OK);
    EXPECT_FALSE(quellan.GetOutputFile(QorVariant::Text("Log file"), path));
    EXPECT_EQ(path, job.ResultsFolder() + "Quellan_Log.txt");
    WriteFile(path, "log\n");
    EXPECT_TRUE(quellan.GetOutputFile(QorVariant::Text("Log file"), path));

    // After the results: live messages reach neither handler, and a closing document finds no
    // job, through either interface.
    ASSERT_EQ(events->OnResultsReady(), S_OK);
    EXPECT_TRUE(quellan.Finished());
    EXPECT_EQ(quellan.Job(), nullptr);
    QorComPtr<IHFDocumentManagerEventsEx> closing(events, IID_IHFDocumentManagerEventsEx, true);
    QorComPtr<IHFDocumentManagerEventsEx2> closing2(events, IID_IHFDocumentManagerEventsEx2, true);
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    QorComPtr<IHFDocumentRoot> chart(grid.Get(), IID_IHFDocumentRoot, true);
    EXPECT_EQ(closing->OnDocumentClosing(chart.Get()), E_POINTER);
    EXPECT_EQ(ErrorInterface(), IID_IHFDocumentManagerEventsEx);
    EXPECT_EQ(TakeErrorDescription(), "Zero ManagedJob pointer.");
    EXPECT_EQ(closing2->OnDocumentClosing(chart.Get()), E_POINTER);
    EXPECT_EQ(ErrorInterface(), IID_IHFDocumentManagerEventsEx2);
    EXPECT_EQ(TakeErrorDescription(), "Zero ManagedJob pointer.");
    ASSERT_EQ(events->AttachJob(&job), S_OK);
    EXPECT_EQ(events->OnLiveMessage(QorBSTR(Statistics(10, 40)).Get()), S_OK);
    EXPECT_EQ(quellan.GraphHandler(), nullptr);
    EXPECT_EQ(quellan.ModelHandler(), nullptr);

    // The six interfaces that give error information.
    QorComPtr<ISupportErrorInfo> support(events, IID_ISupportErrorInfo, true);
    for (const IID* iid : {&IID_ISupportErrorInfo, &IID_IHFManagedJobEvents, &IID_IHFLogic,
                           &IID_IHFContainerRootConsumer, &IID_IHFDocumentManagerEventsEx,
                           &IID_IHFDocumentManagerEventsEx2})
        EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// A message with both markers whose chart step fails (at its first host call) still moves the
// target model.
TEST_F(JobEventsTest, AFailedChartStepDoesNotKeepTheMessageFromTheModel) {
    Host::CManagedJob& job = Launch();
    const std::string target = job.ResultsFolder() + "Job1 Solution.xsd";
    // The first move makes the target; the first statistics are held back.
    ASSERT_EQ(Host::PlayJob(job, {{Kind::LiveMessage, kMoveO, ""},
                                  {Kind::LiveMessage, Statistics(5, 50.0), ""}}),
              S_OK);
    QorComPtr<IHFDocumentRoot> model = Loaded(target);
    ASSERT_TRUE(model);
    const std::string movedOnce = Host::DocumentOf(model.Get())->ToText();
    Host::ResetObservations();
    Host::PlanFault("IHFContainerRoot::get_FolderManager", E_FAIL, "No installation.", 1);
    const std::string message =
        Statistics(10, 40.5) + " Structure_interm.txt!Translation 1 0.2 0 0!";
    EXPECT_EQ(Host::PlayJob(job, {{Kind::LiveMessage, message, ""}}), S_OK);
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFManagedJobEvents::OnLiveMessage "
                                "ModuleManager!KTXQuarzel.Extension!QuellanJob " +
                                message + " -> 0x0"));
    EXPECT_FALSE(std::filesystem::exists(job.ResultsFolder() + "Rwp.xcd"));
    // Each move starts from the reference: O at x + 0.2 / a.
    std::string moved = Host::DocumentOf(model.Get())->ToText();
    EXPECT_NE(moved, movedOnce);
    EXPECT_NE(moved.find("atom O 0.26353"), std::string::npos) << moved;
    Host::ClearFaults();
    EXPECT_EQ(Host::PlayJob(job, {{Kind::Detach, "", ""}}), S_OK);
}

}  // namespace

namespace {

// Entries of the event that carry the text (the handler's moniker stands between them).
int CountWith(const std::vector<std::string>& entries, const std::string& event,
              const std::string& text) {
    int count = 0;
    for (const std::string& entry : entries)
        count += entry.rfind("IHFManagedJobEvents::" + event + " ", 0) == 0 &&
                         entry.find(" " + text) != std::string::npos
                     ? 1
                     : 0;
    return count;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A job launched by Solve plays to its end on the simulated server: the search runs on the job's
// server folder, its messages reach the job's events, each status text and the grid are reported
// with their ready bits, and the folder holds its products.
TEST_F(JobEventsTest, ALaunchedJobRunsTheSearchOnTheServerToItsEnd) {
    launch_test::PrepareProgramRun(m_project);
    Host::CManagedJob& job = Launch();
    const std::string server = job.ServerPath("");
    const std::vector<std::string> before = FilesIn(server);
    Host::ResetObservations();
    EXPECT_EQ(Host::PlayJob(job, Host::ProgramRunScript()), S_OK) << QorResult::LastDescription();
    const std::vector<std::string> log = Host::CallLog::Entries();
    EXPECT_TRUE(Host::CallLog::Contains("Host::RunProgram Job1 Quellan finished"));

    std::vector<std::string> expected = before;
    for (const char* made :
         {"Job1.trj", "dcOutFile.dat", "Quellan_Log.txt", "Status.txt", "Job1.xgd"})
        expected.push_back(made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(server), expected);

    // Four reports of a statistics and a structure message each, delivered while live updates
    // were on; three status texts (two cycles and the end) with bit 4, the grid with bit 8.
    EXPECT_EQ(CountWith(log, "OnLiveMessage", "Statistic_interm.txt Step "), 4);
    EXPECT_EQ(CountWith(log, "OnLiveMessage", "Structure_interm.txt!"), 4);
    EXPECT_EQ(CountWith(log, "OnResultFile", "Status.txt -> 0x0"), 3);
    EXPECT_EQ(CountWith(log, "OnResultFile", "Job1.xgd -> 0x0"), 1);
    EXPECT_EQ(job.ReadyFiles(), kStatusText | kSummaryGrid);
    EXPECT_EQ(CountOf(log, "IHFManagedJobEvents::OnResultsReady"), 1);
    const std::string status = TestFile(server + "Status.txt");
    EXPECT_NE(status.find("\nfinished\n"), std::string::npos) << status;
    // What the end of the job brought back and read: the output and the log in the results.
    EXPECT_TRUE(std::filesystem::exists(job.ResultsFolder() + "dcOutFile.dat"));
    EXPECT_TRUE(std::filesystem::exists(job.ResultsFolder() + "Job1.txt") ||
                std::filesystem::exists(job.ResultsFolder() + "Quellan_Log.txt"));
}

// An input the program cannot read: the reason in its log and status text, no output, and the
// script goes on to its end.
TEST_F(JobEventsTest, AJobWhoseInputCannotBeReadEndsWithItsReasonAndNoOutput) {
    launch_test::PrepareProgramRun(m_project);
    Host::CManagedJob& job = Launch();
    const std::string server = job.ServerPath("");
    const std::string input = TestFile(server + "dcInFile.dat");
    std::string beyond = input;
    const std::size_t pattern = beyond.find("\npattern ");
    beyond.replace(pattern, beyond.find('\n', pattern + 1) - pattern, "\npattern 999999999");
    for (const std::string& text : {input.substr(0, input.size() / 3), beyond}) {
        WriteFile(server + "dcInFile.dat", text);
        std::filesystem::remove(server + "Status.txt");
        Host::ResetObservations();
        Host::PlayJob(job, {{Kind::RunProgram, "", ""}});
        EXPECT_TRUE(Host::CallLog::Contains("Host::RunProgram Job1 Quellan failed"));
        EXPECT_FALSE(std::filesystem::exists(server + "dcOutFile.dat"));
        const std::string status = TestFile(server + "Status.txt");
        EXPECT_NE(status.find("failed: dcInFile.dat: "), std::string::npos) << status;
        EXPECT_NE(TestFile(server + "Quellan_Log.txt").find("Failed: dcInFile.dat: "),
                  std::string::npos);
    }
    EXPECT_EQ(Host::PlayJob(job, {{Kind::ResultsReady, "", ""}, {Kind::Detach, "", ""}}), S_OK)
        << QorResult::LastDescription();
}
