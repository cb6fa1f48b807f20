// The end of a structure-solution job: a job launched by the module's "Quellan", whose server
// products (the trajectory, dcOutFile.dat and the log) are written by the test with the server's
// own writers and played back by the simulated server, ends through FinishJob; and the chart
// steps called directly on templates of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/job_server.h"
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
const double kRwp[] = {40, 31.5, 25.25, 24, 12.5};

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

    Server::QuellanOutput Output(std::size_t atoms = 2) {
        Server::QuellanOutput output;
        output.bestRwp = 12.5;
        output.atoms = {{"Ti", kFrame.ToCartesian({0, 0, 0})},
                        {"O", kFrame.ToCartesian({0.3048, 0.3048, 0})}};
        while (output.atoms.size() < atoms) output.atoms.push_back({"O", {1, 1, 1}});
        output.twoTheta = {20, 20.5, 21};
        output.observed = {100, 350.25, 80};
        output.calculated = {95, 360, 1.0 / 3.0};
        return output;
    }

    void WriteProducts(const Server::QuellanOutput& output) {
        WriteTrajectory();
        ASSERT_EQ(Host::WriteWholeFile(Played("out"), Server::WriteQuellanOutput(output)), S_OK);
        ASSERT_EQ(Host::WriteWholeFile(Played("log"), "Quellan run\ncycle 1\ncycle 2\n"), S_OK);
    }

    // The server's life of the job once the products exist: they are reported, the results come
    // back and the job is detached.
    std::vector<Host::JobEvent> Script(bool withTrajectory = true) {
        std::vector<Host::JobEvent> script = {{Kind::Started, "", ""}};
        if (withTrajectory) script.push_back({Kind::ResultFile, "%JOB_PREFIX%.trj", Played("trj")});
        script.push_back({Kind::ResultFile, "dcOutFile.dat", Played("out")});
        script.push_back({Kind::ResultFile, "Quellan_Log.txt", Played("log")});
        script.push_back({Kind::ResultsReady, "", ""});
        return script;
    }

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
    Host::ResetObservations();
    ASSERT_EQ(Host::PlayJob(job, Script()), S_OK) << QorResult::LastDescription();
    EXPECT_TRUE(
        Host::CallLog::Contains("IHFManagedJobEvents::OnResultsReady "
                                "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x0"));
    const std::string prefix = job.Prefix();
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
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFJob::StopLiveUpdates").back(),
              "IHFJob::StopLiveUpdates 0");

    // The steps in their order.
    const std::vector<std::string>& log = Host::CallLog::Entries();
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
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // The Rwp chart: a graph per cycle with the frames' (step, Rwp).
    auto* rwp =
        dynamic_cast<Host::CChartDocument*>(Opened(job.ResultsPath(prefix + " RWP vs Step.xcd")));
    ASSERT_TRUE(rwp);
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
    EXPECT_EQ(solution->Chart(1)->Graph(3)->Y(),
              (std::vector<double>{5, 350.25 - 360, 80 - 1.0 / 3.0}));

    // The target model carries the best structure, its atoms' IDs kept, unlocked.
    auto* target =
        dynamic_cast<Host::CModelDocument*>(Opened(job.ResultsPath(prefix + " Solution.xsd")));
    ASSERT_TRUE(target);
    ASSERT_EQ(target->AtomCount(), 2);
    for (LONG atom = 1; atom <= 2; ++atom)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(target->CartesianPosition(atom)[axis],
                        output.atoms[std::size_t(atom - 1)].cartesian[axis], 1e-9);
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
}

TEST_F(FinishJobTest, AJobWithoutTrajectoryStillImportsItsStructureAndLog) {
    ASSERT_EQ(HostApp().StateValues("Quellan")->SetBool(u"WriteTrajectory", VARIANT_FALSE), S_OK);
    Host::CManagedJob& job = Launch();
    WriteProducts(Output());
    Host::ResetObservations();
    ASSERT_EQ(Host::PlayJob(job, Script(false)), S_OK) << QorResult::LastDescription();
    const std::vector<std::string> listed = Listing(job);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + " RWP vs Step.xcd"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + " Solution.xcd"), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), job.Prefix() + ".txt"), 1);
    EXPECT_FALSE(Host::CallLog::Contains("IHFDocEventHandlerManager::RegisterHandler"));
}

// One atom too many: the structure step fails after the update was ended; nothing of it is saved,
// the log and the deletion of the handlers do not run.
TEST_F(FinishJobTest, AnOutputThatDoesNotFitTheTargetEndsTheJobWithTheServersMessage) {
    Host::CManagedJob& job = Launch();
    WriteProducts(Output(3));
    Host::ResetObservations();
    Host::PlayJob(job, Script());
    const std::string answer =
        "IHFManagedJobEvents::OnResultsReady "
        "ModuleManager!KTXQuarzel.Extension!QuellanJob -> 0x8000FFFF";
    EXPECT_TRUE(Host::CallLog::Contains(answer));
    const std::vector<std::string> listed = Listing(job);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Quellan_Log.txt hidden"), 1);
    EXPECT_FALSE(Host::CallLog::Contains("IHFDiskManager::SetHidden"));
    EXPECT_FALSE(Host::CallLog::Contains("IHFDocumentManager::SaveDocumentAs " +
                                         job.ResultsPath(job.Prefix() + " Solution.xcd")));
    auto* solution = dynamic_cast<Host::CChartDocument*>(
        Opened(job.ResultsPath(job.Prefix() + " Solution.xcd")));
    ASSERT_TRUE(solution);
    EXPECT_EQ(solution->UpdateDepth(), 0);
    EXPECT_TRUE(solution->Chart(1)->Graph(1)->X().empty());
}

}  // namespace
