// The end of a structure-solution job: a job launched by the module's "Quellan", whose server
// products (the trajectory, dcOutFile.dat and the log) are written by the test with the server's
// own writers and played back by the simulated server, ends through FinishJob; and the chart
// steps called directly on templates of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/job_server.h"
#include "job_events_test_support.h"
#include "launch_test_support.h"
#include "server/quellan_input.h"
#include "server/server_library.h"
#include "server/trajectory_writer.h"
#include "solve/quellan_job.h"

HRESULT CreateQuellanJobInstance(CQorUnknown** out);

namespace {

using launch_test::LaunchProject;
using Kind = Host::JobEvent::Kind;

// Rutile's cell; the true positions of the start model's two atoms.
const Numerics::Orthogonalisation kFrame({4.594, 4.594, 2.959, 90, 90, 90});

// Two cycles of the search: steps 10 to 30, then 10 and 20 again.
const std::int32_t kSteps[] = {10, 20, 30, 10, 20};
// The values belong to kSteps by index. The step falls from 30 to 10 after the third frame, and
// that fall is what starts a new cycle: three points go to "Cycle 1" and two to "Cycle 2". The
// last value, 12.5, is also the best Rwp in Output().
const double kRwp[] = {40, 31.5, 25.25, 24, 12.5};

// The files the server would produce are first written to a folder "played" beside the job's own
// results folder. Playing the script brings them into the job, so a test can still change them in
// between. WriteProducts has to run before PlayJob, and Launch before both where the job comes
// from Solve.
class FinishJobTest : public ::testing::Test {
protected:
    FinishJobTest() : m_sources(m_project.HostApp().ProjectFolder() + "/played/") {
        std::filesystem::create_directories(m_sources);
        Host::ResetObservations();
    }

    Host::InMemoryHost& HostApp() { return m_project.HostApp(); }

    // Solve with the module's component: the job starts, its handler (the module's QuellanJob)
    // attached.
    Host::CManagedJob& Launch() {
        EXPECT_EQ(m_project.ModuleQuellan()->Solve(
                      m_project.Scope(), static_cast<IPKChart2dGraph*>(m_project.Pattern())),
                  S_OK)
            << TakeErrorDescription();
        return *m_project.LastJob();
    }

    std::string Played(const std::string& name) const { return m_sources + name; }

    // Five frames of two atoms, numbered by kSteps. The second atom's x and y of 1.4 are the
    // rounded place of the oxygen: 0.3048 of the cell edge 4.594 is about 1.400. The writer is
    // closed before the function returns, so the file is finished when a test reads or cuts it.
    void WriteTrajectory() {
        Server::TrajectoryWriter writer(Played("trj"), {"Quellan", 2, "", ""});
        for (std::size_t k = 0; k < std::size(kSteps); ++k) {
            Server::TrajectoryFrame frame;
            frame.stepNumber = kSteps[k];
            frame.temperature = 100.0 / (1 + k);
            frame.energy = -double(k);
            frame.rwp = kRwp[k];
            frame.x = {0, 1.4};
            frame.y = {0, 1.4};
            frame.z = {0, 0};
            writer.WriteFrame(frame);
        }
        writer.Close();
    }

    // Two atoms fit the start model. A larger number pads the list with oxygens at one place,
    // which gives a file that reads well but does not fit the target.
    Server::QuellanOutput Output(std::size_t atoms = 2) {
        Server::QuellanOutput output;
        output.bestRwp = 12.5;
        output.atoms = {{"Ti", kFrame.ToCartesian({0, 0, 0})},
                        {"O", kFrame.ToCartesian({0.3048, 0.3048, 0})}};
        while (output.atoms.size() < atoms) output.atoms.push_back({"O", {1, 1, 1}});
        output.twoTheta = {20, 20.5, 21};
        output.observed = {100, 350.25, 80};
        // The value 1/3 has no finite binary or decimal form. Comparing it exactly later shows
        // that the file keeps enough digits to give back the same double.
        output.calculated = {95, 360, 1.0 / 3.0};
        return output;
    }

    // An ASSERT that fails here leaves this function but not the test that called it, which then
    // runs on with the files missing.
    void WriteProducts(const Server::QuellanOutput& output) {
        WriteTrajectory();
        ASSERT_EQ(Host::WriteWholeFile(Played("out"), Server::WriteQuellanOutput(output)), S_OK);
        ASSERT_EQ(Host::WriteWholeFile(Played("log"), "Quellan run\ncycle 1\ncycle 2\n"), S_OK);
    }

    // The server's life of the job once the products exist: they are reported, the results come
    // back and the job is detached.
    std::vector<Host::JobEvent> Script(bool withTrajectory = true) {
        // The events are played in this order. ResultsReady has to stay last: it sets off
        // FinishJob once the files are there, and FinishStepsTest takes it off with pop_back to
        // call FinishJob itself. "%JOB_PREFIX%" becomes the job's prefix, as the listing of the
        // first test shows.
        std::vector<Host::JobEvent> script = {{Kind::Started, "", ""}};
        if (withTrajectory) script.push_back({Kind::ResultFile, "%JOB_PREFIX%.trj", Played("trj")});
        script.push_back({Kind::ResultFile, "dcOutFile.dat", Played("out")});
        script.push_back({Kind::ResultFile, "Quellan_Log.txt", Played("log")});
        script.push_back({Kind::ResultsReady, "", ""});
        return script;
    }

    // The result is null when the document is not found or has no content. FindDocument may also
    // succeed without giving anything, hence the second test on info. The plain pointer holds no
    // reference: it is good for as long as the host keeps the document open.
    Host::CDocumentBase* Opened(const std::string& path) {
        QorComPtr<IHFDocumentManager> documents;
        HostApp().ContainerRoot()->get_DocumentManager(documents.Out());
        QorComPtr<IHFDocumentInfo> info;
        if (FAILED(documents->FindDocument(QorBSTR(path).Get(), info.Out())) || !info)
            return nullptr;
        QorComPtr<IHFDocumentRoot> content;
        if (FAILED(info->get_Content(QorVariant().Get(), content.Out()))) return nullptr;
        return Host::DocumentOf(content.Get());
    }

    LaunchProject m_project;
    std::string m_sources;
};

// Each file becomes one line of text that can be compared: the path without the results folder,
// then " hidden" if it is not visible, then " flags n" if the flags are not 0. The output file,
// for example, ends as "dcOutFile.dat hidden flags 16".
std::vector<std::string> Listing(const Host::CManagedJob& job) {
    std::vector<std::string> listed;
    for (const Host::ResultFile& file : job.FolderFiles())
        listed.push_back(file.path.substr(job.ResultsFolder().size()) +
                         (file.visible ? "" : " hidden") +
                         (file.flags ? " flags " + std::to_string(file.flags) : ""));
    return listed;
}

TEST_F(FinishJobTest, AWholeJobEndsWithItsDocumentsSavedShownAndLinked) {
    Host::CManagedJob& job = Launch();
    WriteProducts(Output());
    // The log is emptied after the launch, so the order checked below is that of the job's life on
    // the server and its end, without the calls Solve made.
    Host::ResetObservations();
    ASSERT_EQ(Host::PlayJob(job, Script()), S_OK) << QorResult::LastDescription();
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFManagedJobEvents::OnResultsReady "
                                "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x0"));
    const std::string prefix = job.Prefix();
    // The full list is compared, so a file left behind fails the test too. The log no longer
    // appears as Quellan_Log.txt: it was un-hidden, imported and renamed to the prefix with
    // ".txt".
    EXPECT_EQ(Listing(job), (std::vector<std::string>{
                                prefix + " Experiment.xcd",
                                prefix + " RWP vs Step.xcd",
                                prefix + " Solution.xcd",
                                prefix + " Solution.xsd",
                                prefix + ".trj hidden",
                                prefix + ".txt",
                                prefix + ".xtd",
                                prefix + "_Reference.xsd flags 16",
                                "KTXQuarzel_Extension_" + prefix + ".xcv",
                                "dcInFile.dat",
                                "dcOutFile.dat hidden flags 16",
                            }));
    // The last call is the one looked at, whatever came before it.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFJob::StopLiveUpdates").back(),
              "IHFJob::StopLiveUpdates 0");

    // The steps in their order.
    const std::vector<std::string>& log = Host::CallLog::Entries();
    // Gives the place of the first log entry that begins with the text, so results at the end of a
    // line need not be spelled out. An entry that is missing fails the check and counts as
    // standing after all the others.
    auto at = [&](const std::string& entry) {
        auto found = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
            return line.compare(0, entry.size(), entry) == 0;
        });
        EXPECT_NE(found, log.end()) << entry;
        return found - log.begin();
    };
    const std::vector<long> order = {
        at("IHFDiskManager::CopyFile " + HostApp().InstallationFolder() +
           "/Resources\\Analytical\\Quellan\\FinalRwpVsStep_Template.xcd"),
        at("IHFDocEventHandlerManager::RegisterHandler"),
        at("IHFOperationManager::BeginOperation Model updated"),
        at("qlCorvaneUpdateFromFile " + job.ResultsPath("dcOutFile.dat")),
        at("IHFDiskManager::SetHidden " + job.ResultsPath("Quellan_Log.txt") + " 0"),
        at("IHFDocumentManager::RenameDocument " + prefix + ".txt 8"),
        at("IHFJob::StopLiveUpdates"),
        at("IHFDiskManager::SetFileFlags " + job.ResultsPath("dcOutFile.dat") + " 16"),
        at("IHFDiskManager::SetFileFlags " + job.ResultsPath(prefix + "_Reference.xsd") + " 16"),
    };
    // The Rwp chart and its link come first, then the structure, then the log. Live updates are
    // stopped after those steps, and the two files get their flags last.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // The Rwp chart: a graph per cycle with the frames' (step, Rwp).
    auto* rwp =
        dynamic_cast<Host::CChartDocument*>(Opened(job.ResultsPath(prefix + " RWP vs Step.xcd")));
    ASSERT_TRUE(rwp);
    // The steps 10, 20, 30, 10, 20 fall once, so there are two graphs. The second takes its points
    // from frames 4 and 5, with Rwp 24 and 12.5.
    ASSERT_EQ(rwp->Chart(1)->GraphCount(), 2);
    EXPECT_EQ(rwp->Chart(1)->Graph(1)->Name(), "Cycle 1");
    EXPECT_EQ(rwp->Chart(1)->Graph(1)->X(), (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(rwp->Chart(1)->Graph(1)->Y(), (std::vector<double>{40, 31.5, 25.25}));
    EXPECT_EQ(rwp->Chart(1)->Graph(2)->Name(), "Cycle 2");
    EXPECT_EQ(rwp->Chart(1)->Graph(2)->Y(), (std::vector<double>{24, 12.5}));
    EXPECT_EQ(rwp->UpdateDepth(), 0);

    // The solution chart holds the file's curves exactly.
    Server::QuellanOutput output = Output();
    auto* solution =
        dynamic_cast<Host::CChartDocument*>(Opened(job.ResultsPath(prefix + " Solution.xcd")));
    ASSERT_TRUE(solution);
    EXPECT_EQ(solution->UpdateDepth(), 0);
    EXPECT_EQ(solution->Chart(1)->Graph(1)->X(), output.twoTheta);
    EXPECT_EQ(solution->Chart(1)->Graph(1)->Y(), output.observed);
    EXPECT_EQ(solution->Chart(1)->Graph(2)->Y(), output.calculated);
    // The third graph is the difference, observed less calculated: 100 - 95 gives 5 and 350.25 -
    // 360 gives -9.75. An exact comparison works because the test does the same arithmetic on the
    // same doubles.
    EXPECT_EQ(solution->Chart(1)->Graph(3)->Y(),
              (std::vector<double>{5, 350.25 - 360, 80 - 1.0 / 3.0}));

    // The target model carries the best structure, its atoms' IDs kept, unlocked.
    auto* target =
        dynamic_cast<Host::CModelDocument*>(Opened(job.ResultsPath(prefix + " Solution.xsd")));
    ASSERT_TRUE(target);
    ASSERT_EQ(target->AtomCount(), 2);
    // Atoms are counted from 1 in the document and from 0 in the output, hence the atom - 1. The
    // tolerance leaves room for the rounding in the conversion between cell and Cartesian
    // coordinates.
    for (LONG atom = 1; atom <= 2; ++atom)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(target->CartesianPosition(atom)[axis],
                        output.atoms[std::size_t(atom - 1)].cartesian[axis], 1e-9);
    // The IDs 40 and 7 are those of the start model and are not in rising order. They stay with
    // their atoms, so the new positions are put on the atoms in order and the atoms are not made
    // again.
    EXPECT_EQ(target->Atom(1).id, 40);
    EXPECT_EQ(target->Atom(2).id, 7);
    EXPECT_TRUE(target->LockOwners().empty());
    EXPECT_TRUE(rwp->LockOwners().empty());

    // The trajectory document has the search's frames.
    auto* trajectory =
        dynamic_cast<Host::CModelDocument*>(Opened(job.ResultsPath(prefix + ".xtd")));
    ASSERT_TRUE(trajectory && trajectory->Trajectory());
    EXPECT_EQ(trajectory->Trajectory()->FrameCount(), 5);
    EXPECT_EQ(HostApp().ViewCount(trajectory->Unknown()), 1);

    // The link, both ways: a value put on the Rwp chart makes that frame current, and a frame
    // made current puts its number on the chart.
    Host::CChartLinkedValue& linked = rwp->Chart(1)->LinkedValue();
    // Frames are counted from 1 to 5. The values jump forwards and backwards, so a link that
    // merely steps to the next frame would fail.
    for (const std::int32_t frame : {4, 2, 5}) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(linked.put_Value(QorVariant::Int(frame).Get()), S_OK);
        EXPECT_EQ(trajectory->Trajectory()->CurrentFrame(), frame);
    }
    for (const LONG frame : {1, 3}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(trajectory->Trajectory()->SetCurrentFrame(frame));
        // The type is checked before the number, because the chart's value has to be a 32-bit
        // integer and not a double of the same size.
        ASSERT_EQ(linked.Value().Type(), VT_I4);
        EXPECT_EQ(linked.Value().GetInteger(), frame);
    }
    // Each move of the linked value may open an update on the chart. After all of them none may be
    // left open.
    EXPECT_EQ(rwp->UpdateDepth(), 0);
}

TEST_F(FinishJobTest, AJobWithoutTrajectoryStillImportsItsStructureAndLog) {
    // The setting is changed before the launch, because the job takes its input from the module
    // state when Solve runs.
    ASSERT_EQ(HostApp().StateValues("Quellan")->SetBool(u"WriteTrajectory", VARIANT_FALSE), S_OK);
    Host::CManagedJob& job = Launch();
    WriteProducts(Output());
    Host::ResetObservations();
    // The trajectory file is still written by WriteProducts, but this script does not report it,
    // so it never reaches the job.
    ASSERT_EQ(Host::PlayJob(job, Script(false)), S_OK) << QorResult::LastDescription();
    const std::vector<std::string> listed = Listing(job);
    // The Rwp chart needs the trajectory and is missing; the solution chart and the log do not and
    // are there.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + " RWP vs Step.xcd"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + " Solution.xcd"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + ".txt"), 1);
    // No handler was registered: with no trajectory there is nothing to link a chart to.
    EXPECT_FALSE(!Host::CallLog::EntriesOf("IHFDocEventHandlerManager::RegisterHandler").empty());
}

// One atom too many: the structure step fails after the update was ended; nothing of it is saved,
// the log and the deletion of the handlers do not run.
TEST_F(FinishJobTest, AnOutputThatDoesNotFitTheTargetEndsTheJobWithTheServersMessage) {
    Host::CManagedJob& job = Launch();
    // The target has two atoms, and the output file now lists three.
    WriteProducts(Output(3));
    Host::ResetObservations();
    // The result of playing is not checked, because the end is meant to fail. What the handler
    // answered is read from the log instead, where 0x8000FFFF is E_UNEXPECTED.
    Host::PlayJob(job, Script());
    const std::string answer =
        "IHFManagedJobEvents::OnResultsReady "
        "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x8000FFFF";
    EXPECT_TRUE(Host::CallLog::Contains(answer));
    const std::vector<std::string> listed = Listing(job);
    // The log still has its own name and is hidden, which shows that the end broke off before the
    // log step.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Quellan_Log.txt hidden"), 1);
    EXPECT_FALSE(!Host::CallLog::EntriesOf("IHFDiskManager::SetHidden").empty());
    // The Rwp chart was saved before the failure, so there may be saves in the log. None of them
    // may be of a solution document.
    for (const std::string& save : Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs"))
        EXPECT_EQ(save.find("Solution"), std::string::npos) << save;
    auto* solution = dynamic_cast<Host::CChartDocument*>(
        Opened(job.ResultsPath(job.Prefix() + " Solution.xcd")));
    // The solution chart was already copied from its template, so it exists. Its update has been
    // ended, but it has taken none of the curves from the output file.
    ASSERT_TRUE(solution);
    EXPECT_EQ(solution->UpdateDepth(), 0);
    EXPECT_TRUE(solution->Chart(1)->Graph(1)->X().empty());
}

std::string Cut(const std::string& bytes, std::size_t length) {
    return bytes.substr(0, length);
}

// What the trajectory step makes of the files the job leaves: the rest of FinishJob runs whatever
// becomes of the Rwp chart.
TEST_F(FinishJobTest, TheTrajectoryStepSkipsWhatItsFilesCannotGive) {
    // "linked" says whether a handler is registered between chart and trajectory, and "views" how
    // many views the end opens. firstCycle is the x of the first graph and is not looked at in a
    // row without a chart.
    struct Case {
        const char* name;
        std::function<void(Host::CManagedJob&)> arrange;
        bool rwpChart;
        bool linked;
        std::vector<double> firstCycle;
        std::size_t views;
    };
    // The change is made to the file in the "played" folder, so it has to come after WriteProducts
    // and before PlayJob, which hands the file to the job.
    auto rewriteTrajectory = [this](std::function<std::string(const std::string&)> change) {
        std::string bytes;
        ASSERT_EQ(Host::ReadWholeFile(Played("trj"), &bytes), S_OK);
        ASSERT_EQ(Host::WriteWholeFile(Played("trj"), change(bytes)), S_OK);
    };
    // The header of the test's trajectory: seven records after the first, then 5 frames of 684.
    const std::size_t frameSize = 508 + 104 + 3 * 24;
    // The views show how far the trajectory step came: 4 for a normal end, 3 when the trajectory
    // document is gone, 2 when there is no Rwp chart at all, and none when the user asked for no
    // results. The chart does not depend on the ".xtd", but the link does.
    const Case kCases[] = {
        {"the whole trajectory", [](Host::CManagedJob&) {}, true, true, {10, 20, 30}, 4},
        {"the .xtd deleted before the results",
         [](Host::CManagedJob& job) {
             std::filesystem::remove(job.ResultsPath(job.Prefix() + ".xtd"));
         },
         true,
         false,
         {10, 20, 30},
         3},
        {"the user sees no results",
         [](Host::CManagedJob& job) { job.SetShowResults(false); },
         true,
         true,
         {10, 20, 30},
         0},
        {"a .trj cut inside its header",
         [&](Host::CManagedJob&) {
             // Too little is left even for the header, so there is no frame to draw and no chart
             // is made.
             rewriteTrajectory([](const std::string& b) { return Cut(b, 20); });
         },
         false,
         false,
         {},
         2},
        {"a .trj of a refused version",
         [&](Host::CManagedJob&) {
             // The length 4 must be given. The bytes begin with zeros, and without a length the
             // text would end at the first of them and the four bytes would be removed instead of
             // replaced.
             rewriteTrajectory([](std::string b) { return b.replace(8, 4, "\0\0\0\x01", 4); });
         },
         false,
         false,
         {},
         2},
        {"a .trj whose frame 2 has a wrong leading length",
         [&](Host::CManagedJob&) {
             rewriteTrajectory([&](std::string b) {
                 // Counting from the end avoids having to know the size of the header: frames 2 to
                 // 5 are the last 4 * 684 = 2736 bytes, so this is the first byte of frame 2.
                 // Damage of this kind costs the whole chart, although frame 1 is still good.
                 return b.replace(b.size() - 4 * frameSize, 4, "\0\0\x01\xf0", 4);
             });
         },
         false,
         false,
         {},
         2},
        {"a .trj cut inside frame 3",
         [&](Host::CManagedJob&) {
             rewriteTrajectory([&](const std::string& b) {
                 // Frames 4 and 5 and half of frame 3 are cut off, 1368 + 342 = 1710 bytes. A file
                 // that simply ends too early still gives a chart of its whole frames, here the
                 // steps 10 and 20.
                 return Cut(b, b.size() - 2 * frameSize - frameSize / 2);
             });
         },
         true,
         true,
         {10, 20},
         4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each row launches a job of its own, so the files and documents of the row before do not
        // count for it.
        Host::CManagedJob& job = Launch();
        WriteProducts(Output());
        // This runs between writing and playing: the job's folder already exists, and the files of
        // the server have not reached it yet.
        c.arrange(job);
        Host::ResetObservations();
        // Views opened by earlier rows or by the launch are forgotten, so that the number checked
        // below is that of this end alone.
        HostApp().ClearOpenedViews();
        ASSERT_EQ(Host::PlayJob(job, Script()), S_OK) << QorResult::LastDescription();
        EXPECT_TRUE(
            Host::CallLog::Contains("IHFManagedJobEvents::OnResultsReady "
                                    "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x0"));
        const std::string rwpPath = job.ResultsPath(job.Prefix() + " RWP vs Step.xcd");
        EXPECT_EQ(std::filesystem::exists(rwpPath), c.rwpChart);
        EXPECT_EQ(!Host::CallLog::EntriesOf("IHFDocEventHandlerManager::RegisterHandler").empty(),
                  c.linked);
        EXPECT_EQ(HostApp().OpenedViews().size(), c.views);
        // These two hold in all the rows: the structure and the log are brought in even where the
        // trajectory gave nothing.
        EXPECT_TRUE(std::filesystem::exists(job.ResultsPath(job.Prefix() + " Solution.xcd")));
        EXPECT_TRUE(std::filesystem::exists(job.ResultsPath(job.Prefix() + ".txt")));
        // Without a chart there is no document to open, and the checks on its graph would fail for
        // the wrong reason.
        if (!c.rwpChart) continue;
        auto* rwp = dynamic_cast<Host::CChartDocument*>(Opened(rwpPath));
        ASSERT_TRUE(rwp);
        EXPECT_EQ(rwp->Chart(1)->Graph(1)->X(), c.firstCycle);
    }
}

// Without the analysis logic, or with one that is no analysis, FinishJob fails at once, unlike an
// analysis that fails on its file.
TEST_F(FinishJobTest, AMissingAnalysisFailsTheJobsEnd) {
    // The state holder's logic answers under the analysis's name: it is no IHFTRJAnalysis.
    QorComPtr<IHFLogic> notAnAnalysis = HostApp().Logic("QuarzelState");
    // The logic is exchanged before the launch, so it is already in place when the job's end asks
    // for the analysis.
    HostApp().SetLogic("TRJAnalysis", notAnAnalysis.Get());
    Host::CManagedJob& job = Launch();
    WriteProducts(Output());
    Host::ResetObservations();
    // Playing is not checked for success. The failure is the handler's answer, and it is read from
    // the log below.
    Host::PlayJob(job, Script());
    const std::vector<std::string> answers =
        Host::CallLog::EntriesOf("IHFManagedJobEvents::OnResultsReady");
    // The ASSERT makes sure there is an entry before answers[0] is used. A failing HRESULT has its
    // highest bit set, so "0x8" at the start stands for a failure without naming which one.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0].find("-> 0x8"), std::string::npos) << answers[0];
    // The end stops at the missing analysis, before the solution chart would have been copied from
    // its template.
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath(job.Prefix() + " Solution.xcd")));
    HostApp().SetLogic("TRJAnalysis", nullptr);
}

// An indexing job's items hold no trajectory, output or experiment: only the log step acts.
TEST_F(FinishJobTest, OnlyTheLogStepActsForAJobWithoutTheSearchsFiles) {
    launch_test::LaunchProject& project = m_project;
    QorComPtr<IHFManagedJob> made = project.NewJob();
    Host::CManagedJob& job = *project.LastJob();
    // The job does not come from Solve, so the handler has to be registered by hand, and before
    // the start.
    ASSERT_EQ(job.RegisterNotificationHandler(
                  QorBSTR("ModuleManager!KTXQuarzel.Extension!QuellanJob").Get()),
              S_OK);
    QorVariant key = QorVariant::Text("Log file"), empty;
    QorComPtr<IUnknown> item;
    // The log goes by another name here than Quellan_Log.txt. The log step still finds it, so it
    // must go by the job's items and not by a fixed file name.
    ASSERT_EQ(job.AddFileTransfer(QorBSTR("Vormix_Logfile.txt").Get(), 0, 3, key.Get(), empty.Get(),
                                  empty.Get(), empty.Get(), item.Out()),
              S_OK);
    ASSERT_EQ(job.Start(), S_OK) << QorResult::LastDescription();
    ASSERT_EQ(Host::WriteWholeFile(Played("log"), "Vormix run\n"), S_OK);
    Host::ResetObservations();
    ASSERT_EQ(Host::PlayJob(job, {{Kind::Started, "", ""},
                                  {Kind::ResultFile, "Vormix_Logfile.txt", Played("log")},
                                  {Kind::ResultsReady, "", ""}}),
              S_OK)
        << QorResult::LastDescription();
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFManagedJobEvents::OnResultsReady "
                                "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x0"));
    const std::vector<std::string> listed = Listing(job);
    EXPECT_NE(std::find(listed.begin(), listed.end(), job.Prefix() + ".txt"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "Vormix_Logfile.txt hidden"), listed.end());
    const std::vector<std::string>& log = Host::CallLog::Entries();
    // The log has to be shown before it is imported. If the call that shows it is missing, "shown"
    // is the end of the log, which is never less than "imported", so the comparison fails then as
    // well.
    auto shown =
        std::find(log.begin(), log.end(),
                  "IHFDiskManager::SetHidden " + job.ResultsPath("Vormix_Logfile.txt") + " 0");
    auto imported = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("IHFDocumentManager::ImportDocument", 0) == 0;
    });
    EXPECT_LT(shown, imported);
    // No template was copied and no file flags were set, so the chart and structure steps passed
    // over this job without an error.
    EXPECT_FALSE(!Host::CallLog::EntriesOf("IHFDiskManager::CopyFile").empty());
    EXPECT_FALSE(!Host::CallLog::EntriesOf("IHFDiskManager::SetFileFlags").empty());
}

// The chart steps called directly, on templates of the test's own installed beside the host's.
class ChartStepTest : public FinishJobTest {
protected:
    // The handler is attached to a new job that is never started. That is enough for the chart
    // steps, which take the results folder and the prefix from the job.
    ChartStepTest() : m_direct(HostApp()) {
        m_job = m_project.NewJob();
        EXPECT_EQ(m_direct.Events()->AttachJob(m_job.Get()), S_OK);
    }
    // A template of charts with the graphs, each of two points, titled and styled.
    void Install(const std::string& name, std::vector<int> graphsPerChart) {
        // The vector has one entry per chart, giving its number of graphs: {5} is one chart of
        // five, {3, 3} two charts of three. Each graph gets two points, so that a copy whose
        // graphs were not emptied can be told from one whose graphs were.
        auto chart = QorComPtr<Host::CChartDocument>::Adopt(
            Host::NewChartDocument(static_cast<LONG>(graphsPerChart.size())));
        for (std::size_t c = 0; c < graphsPerChart.size(); ++c)
            for (int g = 0; g < graphsPerChart[c]; ++g) {
                Host::CChartGraph* graph = chart->Chart(LONG(c + 1))->AddGraph();
                graph->SetPoints({1.0 + g, 2.0 + g}, {10.0 * g, 5});
            }
        ASSERT_EQ(chart->Save(m_project.Installed(name)), S_OK);
    }
    // The suffix brings its own blank: " Five.xcd" becomes the prefix followed by " Five.xcd", the
    // way the job names its charts.
    std::string ResultsPath(const std::string& suffix) {
        return m_project.LastJob()->ResultsPath(m_project.LastJob()->Prefix() + suffix);
    }

    job_events_test::DirectJob m_direct;
    QorComPtr<IHFManagedJob> m_job;
};

TEST_F(ChartStepTest, ATemplateIsCopiedAndItsGraphsEmptiedOrItIsRefused) {
    Install("Five.xcd", {5});
    Install("Two.xcd", {2});
    Install("TwoCharts.xcd", {3, 3});
    struct Case {
        const char* name;
        const char* file;
        const char* suffix;
        HRESULT status;
        std::string message;
        LONG graphs;
    };
    // The last row uses the file and suffix of the first again, so it depends on the copy made
    // there and must stay after it. The two refused templates still leave their copies in the
    // folder, where their graphs can be counted. The -1 says that there is no new copy to look at.
    const Case kCases[] = {
        {"5 graphs where 3 are needed", "Five.xcd", " Five.xcd", S_OK, "", 5},
        {"2 graphs where 3 are needed", "Two.xcd", " Two.xcd", E_UNEXPECTED,
         "Template contains 2 < 3 graphs.", 2},
        {"2 charts", "TwoCharts.xcd", " TwoCharts.xcd", E_ABORT,
         "Chart document must contain one and only onechart", 3},
        {"a copy that exists already", "Five.xcd", " Five.xcd", E_UNEXPECTED,
         "Unable to copy graph template file.\n", -1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKChart2dDocument> made;
        // Attempt runs the step and gives back status and message, so that rows that succeed and
        // rows that throw can be checked alike.
        launch_test::Outcome outcome = launch_test::Attempt(
            [&] { m_direct->CreateChartFromTemplate(made, c.file, c.suffix, 3); });
        EXPECT_EQ(outcome.status, c.status);
        // Only the beginning is compared, because the host's own description follows some of the
        // messages. For the row that succeeds the expected text is empty and this check says
        // nothing; its status does.
        EXPECT_EQ(outcome.message.substr(0, c.message.size()), c.message);
        if (c.graphs < 0) continue;
        auto* copy = dynamic_cast<Host::CChartDocument*>(Opened(ResultsPath(c.suffix)));
        ASSERT_TRUE(copy);
        // This holds for the refused templates too: a copy must not be left inside an update when
        // the step throws.
        EXPECT_EQ(copy->UpdateDepth(), 0);
        EXPECT_EQ(copy->Chart(1)->GraphCount(), c.graphs);
        if (c.status == S_OK) {
            // All five graphs are emptied and not just the three asked for, or points of the
            // template would show in the finished chart.
            for (LONG g = 1; g <= c.graphs; ++g) {
                EXPECT_EQ(copy->Chart(1)->Graph(g)->PointCount(), 0u);
            }
        }
    }
}

TEST_F(ChartStepTest, CopyGraphsCopiesEveryGraphOfTheSourceAndAddsWhatTheTargetLacks) {
    auto source = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // The values differ from graph to graph, so a mix-up would show. Graph 2, for example, has x 2
    // and 4, y 6 and 4, the point numbers 2 and 12, symbol 2 and size 4.
    for (int g = 1; g <= 4; ++g) {
        Host::CChartGraph* graph = source->Chart(1)->AddGraph();
        graph->SetPoints({1.0 * g, 2.0 * g}, {3.0 * g, 4.0});
        graph->SetPointNumbers({g, g + 10});
        graph->SetName("Cycle " + std::to_string(g));
        graph->Style().symbol = g;
        graph->Style().symbolSize = 2 * g;
    }
    // The two targets stand on either side of the source's four graphs: one has too few and must
    // get three more, the other has two more than are needed.
    auto oneGraph = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    oneGraph->Chart(1)->AddGraph()->SetPoints({9}, {9});
    auto sixGraphs = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    for (int g = 1; g <= 6; ++g) sixGraphs->Chart(1)->AddGraph()->SetPoints({7.0 * g}, {7});
    for (Host::CChartDocument* target : {oneGraph.Get(), sixGraphs.Get()}) {
        launch_test::Outcome outcome = launch_test::Attempt([&] {
            m_direct->CopyGraphs(QorComPtr<IPKChart2dDocument>(source.Get()),
                                 QorComPtr<IPKChart2dDocument>(target));
        });
        ASSERT_EQ(outcome.status, S_OK) << outcome.message;
        EXPECT_EQ(target->UpdateDepth(), 0);
        // The points, point numbers, name and style of the source replace those the target's
        // graphs had before, such as the single point at 9.
        for (LONG g = 1; g <= 4; ++g) {
            SCOPED_TRACE(g);
            const Host::CChartGraph* from = source->Chart(1)->Graph(g);
            const Host::CChartGraph* to = target->Chart(1)->Graph(g);
            EXPECT_EQ(to->X(), from->X());
            EXPECT_EQ(to->Y(), from->Y());
            EXPECT_EQ(to->PointNumbers(), from->PointNumbers());
            EXPECT_EQ(to->Name(), from->Name());
            EXPECT_EQ(to->Style().symbol, g);
            EXPECT_EQ(to->Style().symbolSize, 2 * g);
        }
    }
    // The short target has grown to four. In the long one graphs 5 and 6 keep their own points, x
    // 35 and 42, since copying does not remove what is left over.
    EXPECT_EQ(oneGraph->Chart(1)->GraphCount(), 4);
    EXPECT_EQ(sixGraphs->Chart(1)->Graph(5)->X(), std::vector<double>{35});
    EXPECT_EQ(sixGraphs->Chart(1)->Graph(6)->X(), std::vector<double>{42});

    // A source without graphs is refused, and the target is not left inside an update. A null
    // source, below, is refused with E_INVALIDARG.
    auto empty = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    launch_test::Outcome outcome = launch_test::Attempt([&] {
        m_direct->CopyGraphs(QorComPtr<IPKChart2dDocument>(empty.Get()),
                             QorComPtr<IPKChart2dDocument>(oneGraph.Get()));
    });
    EXPECT_EQ(outcome.status, E_ABORT);
    EXPECT_EQ(outcome.message, "Chart must contain at least onegraph");
    EXPECT_EQ(oneGraph->UpdateDepth(), 0);
    outcome = launch_test::Attempt(
        [&] { m_direct->CopyGraphs(nullptr, QorComPtr<IPKChart2dDocument>(oneGraph.Get())); });
    EXPECT_EQ(outcome.status, E_INVALIDARG);
}

// FinishJob called directly on a job whose products are back in the results folder, the module
// state saved at its start.
class FinishStepsTest : public FinishJobTest {
protected:
    // The job has its files, but nobody has told it that the results are ready, so FinishJob has
    // not run yet. EXPECT is used since a function returning a reference cannot hold an ASSERT.
    Host::CManagedJob& Ready() {
        Host::CManagedJob& job = Launch();
        WriteProducts(Output());
        std::vector<Host::JobEvent> script = Script();
        script.pop_back();  // the results are ready: the test calls FinishJob itself
        EXPECT_EQ(Host::PlayJob(job, script), S_OK) << QorResult::LastDescription();
        return job;
    }
};

// Every message of the end of a job, each reached through the host's fault plan (a planned S_FALSE
// succeeds without its out object) on the n-th call FinishJob makes of the host; whatever fails,
// every chart document the job made is out of its batch update. "%R" and "%P" stand for the
// job's results folder and prefix.
TEST_F(FinishStepsTest, EveryFailureHasItsStatusAndMessage) {
    // The text given to each planned fault. Where it appears in an expected message, the step
    // passes the host's description on; where it does not, the step reports its own text alone.
    const std::string refusal = "The host refuses.";
    const std::string rwpTemplate = HostApp().InstallationFolder() +
                                    "/Resources\\Analytical\\Quellan\\FinalRwpVsStep_Template.xcd";
    // "nth" counts the calls of that name FinishJob makes, from 1. Adding, removing or moving a
    // call in FinishJob shifts these numbers, and a row may then meet another step's message;
    // adjust the number in that case, not the message.
    struct Case {
        const char* call;
        int nth;
        HRESULT planned;
        HRESULT status;
        std::string message;
    };
    const std::string getSymbol = "Unable to obtain SymbolProperties interface";
    // The same call leads to different messages by its count. The first ImportDocument is the
    // template's, the second the trajectory's and the sixth the log's; the first SaveDocumentAs
    // writes the Rwp chart, the second and third the final chart and the fourth the module state.
    const Case kCases[] = {
        {"IHFManagedJob::get_JobPrefix", 1, E_FAIL, E_UNEXPECTED, "Unable to get job prefix."},
        {"IHFManagedJob::get_ResultsFolder", 2, E_FAIL, E_UNEXPECTED,
         "Unable to get results folder."},
        {"IHFFolderManager::get_CoreFolder", 1, E_FAIL, E_FAIL, "Unable to obtain core folder"},
        {"IHFDiskManager::CopyFile", 1, E_FAIL, E_UNEXPECTED,
         "Unable to copy graph template file.\n" + refusal},
        {"IHFDocumentManager::ImportDocument", 1, E_FAIL, E_UNEXPECTED,
         "Unable to reference document" + rwpTemplate},
        {"IPKChart2dGraph::Clear", 1, E_FAIL, E_FAIL, "Unable to clean graph"},
        {"IPKChart2dGraph::get_XValues", 1, E_FAIL, E_UNEXPECTED, "Unable to retrieve X values."},
        {"IPKChart2dGraph::get_YValues", 1, E_FAIL, E_UNEXPECTED, "Unable to retrieve Y values."},
        {"IPKChart2dGraph::get_PointNumbers", 1, E_FAIL, E_UNEXPECTED,
         "Unable to retrieve point number."},
        {"IPKChart2dGraph::put_XValues", 1, E_FAIL, E_UNEXPECTED, "Unable to set X values."},
        {"IPKChart2dGraph::put_YValues", 1, E_FAIL, E_UNEXPECTED, "Unable to set Y values."},
        {"IPKChart2dGraph::put_PointNumbers", 1, E_FAIL, E_UNEXPECTED,
         "Unable to set point number."},
        {"IPKChart2dGraph::get_Properties", 3, E_FAIL, E_UNEXPECTED,
         "Unable to obtain GraphProperties interface"},
        {"IPKGraphProperties::get_Title", 1, E_FAIL, E_UNEXPECTED, "Unable to set graph title."},
        {"IPKGraphProperties::put_Title", 3, E_FAIL, E_UNEXPECTED, "Unable to set graph title."},
        {"IPKGraphProperties::get_SymbolProperties", 3, E_FAIL, E_UNEXPECTED, getSymbol},
        {"IPKSymbolProperties::get_Style", 1, E_FAIL, E_UNEXPECTED, getSymbol},
        {"IPKSymbolProperties::put_Style", 3, E_FAIL, E_UNEXPECTED,
         "Unable to change graph symbol properties"},
        {"IPKSymbolProperties::get_Size", 1, E_FAIL, E_UNEXPECTED, getSymbol},
        {"IPKSymbolProperties::put_Size", 3, E_FAIL, E_UNEXPECTED,
         "Unable to change graph symbol properties"},
        {"IHFDocumentManager::SaveDocumentAs", 1, E_FAIL, E_UNEXPECTED,
         "Unable to export RWP vs Step chart."},
        {"IHFDocumentManager::ImportDocument", 2, E_FAIL, E_UNEXPECTED,
         "Unable to open trajectory document %R%P.xtd"},
        {"IHFManagedJob::get_ShowResults", 1, E_FAIL, E_UNEXPECTED,
         "Unable to determine whether user wants to see graph."},
        {"IHFViewManager::OpenView", 1, E_FAIL, E_FAIL, "Unable to get a view. " + refusal},
        {"IHFDocumentManager::FindDocument", 2, S_FALSE, E_UNEXPECTED,
         "Unable to import saved module state."},
        {"IHFLogic::get_State", 1, S_FALSE, E_POINTER, "Invalid quarzel state component."},
        {"IHFContainerRoot::get_DocumentManager", 8, E_FAIL, E_POINTER,
         "Invalid document manager component."},
        {"IHFContainerRoot::get_ScopeManager", 1, E_FAIL, E_POINTER,
         "Invalid scope manager component."},
        {"IHFDocumentRoot::get_ContentAsScope", 1, E_FAIL, E_UNEXPECTED,
         "Unable to get document content as scope."},
        {"IPKChart2dCollection::Item", 6, S_FALSE, E_POINTER, "Invalid chart document."},
        {"qlCorvaneUpdateFromFile", 1, E_FAIL, E_UNEXPECTED,
         "Quellan job failed to start.\n" + refusal},
        {"IHFDocumentManager::SaveDocumentAs", 2, E_FAIL, E_UNEXPECTED,
         "Unable to export final chart."},
        {"IHFDocumentManager::SaveDocumentAs", 3, E_FAIL, E_UNEXPECTED,
         "Unable to export final chart."},
        {"IHFDocumentManager::SaveDocumentAs", 4, E_FAIL, E_UNEXPECTED,
         "Unable to export final module state."},
        {"IHFManagedJob::get_ShowResults", 2, E_FAIL, E_UNEXPECTED,
         "Unable to determine whether user wants to see graph."},
        {"IHFViewManager::OpenView", 4, E_FAIL, E_FAIL, "Unable to get a view. " + refusal},
        {"IHFDiskManager::SetHidden", 1, E_FAIL, E_UNEXPECTED,
         "Unable to un-hide document" + refusal},
        {"IHFDocumentManager::ImportDocument", 6, E_FAIL, E_UNEXPECTED,
         "Unable to reference document %P.txt" + refusal},
        {"IHFDocumentManager::RenameDocument", 1, E_FAIL, E_UNEXPECTED,
         "Unable to rename document"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        // Each row needs a new job, because a FinishJob that broke off halfway has already copied
        // templates, and a second run would fail on the copies that exist.
        Host::CManagedJob& job = Ready();
        std::string message = c.message;
        // Each placeholder is replaced once, where it first occurs. "%R%P.xtd" becomes the results
        // folder followed by the prefix and ".xtd".
        for (const auto& [placeholder, text] :
             {std::pair<std::string, std::string>{"%R", job.ResultsFolder()}, {"%P", job.Prefix()}})
            if (message.find(placeholder) != std::string::npos)
                message.replace(message.find(placeholder), placeholder.size(), text);
        job_events_test::DirectJob direct(HostApp());
        // The handler made here is attached to the job so that FinishJob can be called on it
        // directly and its exception seen, where the host would only record a status.
        ASSERT_EQ(direct.Events()->AttachJob(&job), S_OK);
        Host::ResetObservations();
        // The fault is planned last, just before FinishJob. Planned earlier, the calls of the
        // attachment would be counted as well and the numbers in the table would not fit.
        Host::PlanFault(c.call, c.planned, refusal, c.nth);
        launch_test::Outcome outcome = launch_test::Attempt([&] { direct->FinishJob(); });
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, message);
        // This must come before the charts are looked at: Opened() itself asks the host for the
        // document manager, the document and its content, and could meet a fault still planned.
        Host::ClearFaults();
        for (const Host::ResultFile& file : job.FolderFiles()) {
            // The length is checked first because size() - 4 would wrap round to a huge number for
            // a shorter path, and compare would throw.
            if (file.path.size() < 4 || file.path.compare(file.path.size() - 4, 4, ".xcd") != 0)
                continue;
            Host::CDocumentBase* chart = Opened(file.path);
            // A chart file that exists in the folder must also be open in the host, whichever step
            // failed.
            ASSERT_TRUE(chart) << file.path;
            EXPECT_EQ(chart->UpdateDepth(), 0) << file.path;
        }
        // A failed end leaves the handlers to the detachment.
        direct.Events()->DetachJob();
    }
}

// A whole job on the simulated server: the search runs on the job's input (a few hundred
// trials), its messages follow the live charts and model, and the job ends through FinishJob.
TEST_F(FinishJobTest, AWholeJobEndsOnTheServerWithTheSearchsBestStructure) {
    launch_test::PrepareProgramRun(m_project);
    // With a motion group the search has something to move. The group must be set before the
    // launch, since Solve takes the model as it stands; that it is still there in the target is
    // checked further down.
    m_project.Model().AddMotionGroup({2});  // the oxygen moves
    Host::CManagedJob& job = Launch();
    Host::ResetObservations();
    // This script has the simulated server run the search itself, where the other tests play files
    // written beforehand. WriteProducts is therefore not called.
    ASSERT_EQ(Host::PlayJob(job, Host::ProgramRunScript()), S_OK) << QorResult::LastDescription();
    EXPECT_TRUE(Host::CallLog::Contains("Host::RunProgram Job1 Quellan finished"));
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFManagedJobEvents::OnResultsReady "
                                "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x0"));
    const std::string prefix = job.Prefix();
    const std::vector<std::string> listed = Listing(job);
    // The names are picked out one by one instead of comparing the whole list, as the first test
    // does: here it is enough that the results of each step are there.
    for (const std::string& wanted :
         {prefix + " RWP vs Step.xcd", prefix + " Solution.xcd", prefix + ".txt",
          std::string("dcOutFile.dat hidden flags 16"), prefix + "_Reference.xsd flags 16"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), wanted), listed.end()) << wanted;
    // The log must not remain under its first name, hidden or not; it is now the prefix with
    // ".txt".
    for (const std::string& file : listed)
        EXPECT_EQ(file.find("Quellan_Log.txt"), std::string::npos) << file;
    // The end has switched the live updates off on the server's side of the job.
    EXPECT_EQ(job.ServerJob().LiveSwitchText(), "0");
    EXPECT_TRUE(job.Handlers().empty());  // let go of at the detachment
    for (const Host::ResultFile& file : job.FolderFiles()) {
        const std::string name = file.path.substr(job.ResultsFolder().size());
        // Only charts and structures are opened. The length goes first again, so that size() - 4
        // cannot wrap round for a short name. The live charts drew on documents during the run, so
        // all of them have to be out of their updates and unlocked now.
        if (name.size() < 4 || (name.compare(name.size() - 4, 4, ".xcd") != 0 &&
                                name.compare(name.size() - 4, 4, ".xsd") != 0))
            continue;
        Host::CDocumentBase* document = Opened(file.path);
        ASSERT_TRUE(document) << name;
        EXPECT_EQ(document->UpdateDepth(), 0) << name;
        EXPECT_TRUE(document->LockOwners().empty()) << name;
    }

    // What the search finds is not known beforehand, so the expected values are read from the
    // output file the run has left in the results folder.
    std::string text;
    ASSERT_EQ(Host::ReadWholeFile(job.ResultsPath("dcOutFile.dat"), &text), S_OK);
    const Server::QuellanOutput output = Server::ReadQuellanOutput(text);
    auto* target =
        dynamic_cast<Host::CModelDocument*>(Opened(job.ResultsPath(prefix + " Solution.xsd")));
    ASSERT_TRUE(target);
    // An ASSERT, because the loop below uses the number of target atoms to index the atoms of the
    // output.
    ASSERT_EQ(std::size_t(target->AtomCount()), output.atoms.size());
    for (LONG atom = 1; atom <= target->AtomCount(); ++atom)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(target->CartesianPosition(atom)[axis],
                        output.atoms[std::size_t(atom - 1)].cartesian[axis], 1e-9);
    // The ID and the motion group come from the start model. Taking over the best structure moves
    // the atoms and leaves the rest of the model in place.
    EXPECT_EQ(target->Atom(1).id, 40);
    EXPECT_EQ(target->MotionGroupCount(), 1);
    auto* solution =
        dynamic_cast<Host::CChartDocument*>(Opened(job.ResultsPath(prefix + " Solution.xcd")));
    ASSERT_TRUE(solution);
    EXPECT_EQ(solution->Chart(1)->Graph(1)->Y(), output.observed);
    EXPECT_EQ(solution->Chart(1)->Graph(2)->Y(), output.calculated);

    // The platform has one Rwp: the target scores under dcCalculateFOMs, on the experiment's
    // evenly spaced grid, what the search recorded as its best (percent against a fraction).
    QorComPtr<IHFScope> scope;
    ASSERT_EQ(target->get_ContentAsScope(scope.Out()), S_OK);
    double figures[3] = {};
    LONG count = 0;
    // The start value is no success, so a call that never sets the status fails the check below.
    LONG status = -1;
    dcCalculateFOMs(HostApp().State("QuarzelState").Get(), nullptr, nullptr, nullptr, scope.Get(),
                    static_cast<IPKChart2dGraph*>(m_project.Pattern()), figures, 3, &count,
                    &status);
    ASSERT_EQ(status, 0);
    // The figure is a fraction and bestRwp a percentage, hence the factor 100. The tolerance is
    // relative: for a best Rwp of 12.5 it would be 0.0000125.
    EXPECT_NEAR(100.0 * figures[0], output.bestRwp, 1e-6 * output.bestRwp);
}

}  // namespace
