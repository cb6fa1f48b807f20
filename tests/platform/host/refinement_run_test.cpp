// The simulated server running submitted refinement jobs: the rutile crystal refined against its
// own pattern from a cell 1 % too long, the events its handler hears (a handler of the test's own
// that records them and answers E_NOTIMPL, as the module's did before it was built), the files of
// the run and what they hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "host/model_document.h"
#include "interfaces/hf_managers.h"
#include "interfaces/jorvat.h"
#include "job_test_components.h"
#include "server/numerics/powder_pattern.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"
#include "server/trajectory_reader.h"

namespace {

using Host::CallLog;

constexpr const char* kHandlerMoniker =
    "ModuleManager!KTXQuarzel.Extension!PowderRefinementJobHandler";
// The cell lengths in angstrom that the refinement has to find again. The fixture stretches a and
// b by 1 % to 4.63994 and leaves c as it is.
constexpr double kRutileA = 4.594;
constexpr double kRutileC = 2.959;

// Writes down every event it hears, and what the job's result file was on the server then.
class RecordingHandler final
    : public job_test::TestLogicOf<IHFManagedJobEvents, IHFContainerRootConsumer> {
public:
    // Static because the handler is registered as a class and created from its moniker, so a test
    // has no instance to ask. Every test, and every case that checks events, must clear the list
    // first.
    static inline std::vector<std::string> s_events;
    static inline HRESULT s_answer = E_NOTIMPL;
    // Set by Submit once the job has its server folder; OnResultFile looks for the announced files
    // there.
    static inline std::string s_serverFolder;

    HRESULT OnConnect(IUnknown*) override { return S_OK; }
    HRESULT OnDisconnect(IUnknown*) override { return S_OK; }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }

    HRESULT AttachJob(IHFManagedJob* job) override {
        // An attach without a job gets an entry of its own, so it cannot pass for a proper one
        // when the lists are compared.
        s_events.push_back(job ? "AttachJob" : "AttachJob null");
        return s_answer;
    }
    HRESULT DetachJob() override { return Heard("DetachJob"); }
    HRESULT OnJobStarted() override { return Heard("OnJobStarted"); }
    HRESULT OnResultsReady() override { return Heard("OnResultsReady"); }
    HRESULT OnResultFile(BSTR name) override {
        const std::string text = WemuExports::BstrToUtf8(name);
        // Looks for the file at the moment of the event, as a later check could not tell whether
        // it was there in time. A file announced too early gets a suffix in the list and makes the
        // comparison with the expected events fail.
        const bool whole = std::filesystem::is_regular_file(s_serverFolder + "/" + text);
        return Heard("OnResultFile " + text + (whole ? "" : " (not on the server)"));
    }
    HRESULT OnLiveMessage(BSTR) override { return Heard("OnLiveMessage"); }
    HRESULT OnJobProgress() override { return Heard("OnJobProgress"); }
    HRESULT StopFollowingJob() override { return Heard("StopFollowingJob"); }
    HRESULT OnJobReattached() override { return Heard("OnJobReattached"); }

private:
    // Records the event before answering, so a failing answer does not hide that the event
    // arrived.
    static HRESULT Heard(const std::string& event) {
        s_events.push_back(event);
        return s_answer;
    }
};

// A logic of the project whose state the host made from the extension's definition.
class SettingsLogic final : public job_test::TestLogicOf<> {
public:
    explicit SettingsLogic(const char* name)
        : m_state(QorComPtr<IHFState>::Adopt(Host::NewState(name, Host::FindLogicState(name)))) {}
    HRESULT get_State(IHFState** state) override {
        *state = m_state.Get();
        // The caller gets a reference of its own and will release it; without this the state could
        // be freed while m_state still points to it.
        m_state->AddRef();
        return S_OK;
    }
    IHFState* State() const { return m_state.Get(); }

private:
    QorComPtr<IHFState> m_state;
};

std::string FileText(const std::string& path) {
    // A file that cannot be opened gives an empty text and no error. Two missing files would
    // therefore compare equal, which is why the tests also check that a text is not empty.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The number right after the first occurrence of the key in the text; -1 without the key.
double NumberAfter(const std::string& text, const std::string& key) {
    std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    // strtod skips blanks and stops at the first character that is no part of a number, so "Rwp
    // after: 1.5 %" gives 1.5. A key with no number behind it gives 0, not -1.
    return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// Each test gets a host with its own job manager, two logics with live settings, the rutile model
// with its cell made wrong, and the pattern of the right cell as the experiment. Submit turns
// these into a job, and Host::RunSubmittedJob then runs it.
class RefinementRunTest : public ::testing::Test {
protected:
    RefinementRunTest() {
        // The registration belongs to the process and not to a fixture, so the static makes it
        // happen once however many tests run.
        static const bool registered = [] {
            job_test::Register<RecordingHandler>("{6C1D3F72-04B5-4E1F-9D2E-3B8F57E2C411}",
                                                 "KTXQuarzel.PowderRefinementJobHandler",
                                                 "KTXQuarzel.PowderRefinementJobHandler.1");
            return true;
        }();
        (void)registered;
        static std::atomic<int> counter{0};
        m_folder = (std::filesystem::temp_directory_path() /
                    ("quarzel-refinement-run-" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++)))
                       .string();
        std::filesystem::remove_all(m_folder);
        m_host = std::make_unique<Host::InMemoryHost>(m_folder);
        m_jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(*m_host));
        m_host->SetJobManager(m_jobs.Get());
        // Goes over the addresses of the two members, so one body fills both, and the address
        // tells which name belongs to which.
        for (auto* logic : {&m_diffraction, &m_refinement}) {
            const char* name = logic == &m_diffraction ? "QuarzelState" : "PowderRefinement";
            *logic = QorComPtr<SettingsLogic>::Adopt(new SettingsLogic(name));
            m_host->SetLogic(name, logic->Get());
        }
        // The range has to be stored before the pattern is simulated below, because
        // PatternSettingsOf reads it from this state.
        Host::StoreStateValue(m_diffraction->State(), "TwoThetaMin", QorVariant::Real(15.0));
        Host::StoreStateValue(m_diffraction->State(), "TwoThetaMax", QorVariant::Real(70.0));

        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        // ASSERT cannot be used in a constructor, so a failed load is reported here and the setup
        // goes on.
        EXPECT_EQ(m_model->Load(std::string(QUARZEL_TEST_DATA) + "/host/rutile_crystal.xsd"), S_OK);
        m_model->SetName("Rutile");
        // Read while the model still has its true cell. Moved below SetCell, the experiment would
        // fit the wrong cell and there would be nothing left to refine.
        const Server::ModelCrystal crystal = Server::ReadModelCrystal(m_model->Unknown());
        const Numerics::PowderPattern pattern =
            Numerics::SimulatePowderPattern(crystal.cell, crystal.atoms, crystal.operators,
                                            Server::PatternSettingsOf(m_diffraction->State()));
        m_twoTheta = pattern.twoTheta;
        m_counts = pattern.intensity;
        const double strongest = *std::max_element(m_counts.begin(), m_counts.end());
        // Scales the strongest point to 10000 and the others with it, so the experiment differs
        // from the simulated pattern by a scale factor as well as by the cell.
        for (double& y : m_counts) y *= 10000.0 / strongest;
        // Changes the model and not the pattern already taken from it. From here on the structure
        // is about 0.046 angstrom too long in a and b.
        m_model->SetCell({kRutileA * 1.01, kRutileA * 1.01, kRutileC, 90, 90, 90});
        RecordingHandler::s_events.clear();
        RecordingHandler::s_answer = E_NOTIMPL;
        Host::ResetObservations();
    }
    ~RefinementRunTest() override {
        // The handlers are let go while the job manager and the host are still there; the host
        // goes last, before its folder is removed.
        m_jobs->ReleaseAllHandlers();
        m_jobs.Release();
        m_host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // A refinement job of the method, submitted as the launcher submits one: the structure as
    // the task's module, the experiment as an input file that the script names by its path.
    Host::CManagedJob& Submit(const std::string& method) {
        // A new state for each submission, so the method of one job does not carry over to the
        // next. The text in "TaskTypeDescription" is what chooses the refinement.
        auto state = QorComPtr<IHFState>::Adopt(Host::NewState(
            "PowderRefinementJobLauncher", Host::FindLogicState("PowderRefinementJobLauncher")));
        EXPECT_EQ(
            Host::StoreStateValue(state.Get(), "TaskTypeDescription", QorVariant::Text(method)),
            S_OK);
        QorComPtr<IHFScope> scope;
        EXPECT_EQ(m_model->get_ContentAsScope(scope.Out()), S_OK);
        QorVariant scopeValue = QorVariant::Unknown(scope.Get());
        QorComPtr<IHFCorServerJob> job = Jorvat::CreateCorServerJob(
            scopeValue.Get(), state.Get(), kHandlerMoniker, m_host->ContainerRoot(), false);
        EXPECT_TRUE(job);
        // CreateCorServerJob returns the interface, while the tests need the host's own object.
        // The new job is the last in the manager's list, and the list keeps it alive after the
        // local pointer is gone, so the reference can be returned.
        Host::CManagedJob& made = *m_jobs->Jobs().back().Get();
        EXPECT_EQ(made.AddModule(QorBSTR("KTXQuarzel.Extension").Get(), m_model->Unknown()), S_OK);

        const std::string experimentName = "Rutile " + method + " Experiment.xcd";
        const std::string folder = made.ResultsFolder() + "Experiment";
        // The folder has to exist before the chart is saved into it.
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + experimentName;
        auto experiment = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        experiment->Chart(1)->AddGraph()->SetPoints(m_twoTheta, m_counts);
        EXPECT_EQ(experiment->Save(path), S_OK);
        QorComPtr<IHFDiskManager> disk;
        EXPECT_EQ(m_host->ContainerRoot()->get_DiskManager(disk.Out()), S_OK);
        QorComPtr<IUnknown> file;
        EXPECT_EQ(disk->GetFile(QorBSTR(path).Get(), file.Out()), S_OK);
        EXPECT_EQ(made.AddInputFile(file.Get(), QorBSTR(experimentName).Get()), S_OK);
        // The script names the experiment by the same path that was given to GetFile. If the two
        // differed, the script would not point to the input file added above.
        EXPECT_EQ(made.put_Script(
                      QorBSTR("my $experiment = \"<<" + path + ">>\";\n$task->Refine();\n").Get()),
                  S_OK);
        EXPECT_EQ(made.Submit(), S_OK);
        // Stored before the job runs, because the handler needs it as soon as the first file is
        // announced.
        RecordingHandler::s_serverFolder = made.ServerFolder();
        // Removes the entries made by creating and submitting the job, so the log holds the run
        // alone.
        Host::ResetObservations();
        return made;
    }

    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
    QorComPtr<Host::CJobManager> m_jobs;
    QorComPtr<SettingsLogic> m_diffraction;
    QorComPtr<SettingsLogic> m_refinement;
    QorComPtr<Host::CModelDocument> m_model;
    std::vector<double> m_twoTheta;
    std::vector<double> m_counts;
};

TEST_F(RefinementRunTest, PawleyAndRietveldJobsWriteTheirFilesAndTellTheHandler) {
    struct Case {
        const char* method;
        double tolerance;  // angstrom; a Pawley fit has one intensity per position to spare
        double finalRwp;   // percent
    };
    // The Pawley fit is allowed ten times the error in the cell, 0.001 against 0.0001 angstrom,
    // and a final Rwp of 2 % against 0.1 %.
    const Case kCases[] = {{"Pawley", 1e-3, 2.0}, {"Rietveld", 1e-4, 0.1}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.method);
        RecordingHandler::s_events.clear();
        Host::CManagedJob& job = Submit(c.method);
        const std::string prefix = job.Prefix();
        // The whole run happens inside this call, so the events and the files can be checked right
        // after it without waiting.
        ASSERT_EQ(Host::RunSubmittedJob(job), S_OK) << QorResult::LastDescription();

        // The names stand in the order in which they are announced, since they are compared with
        // the events one by one. The ".trj" file is not among them, although it is delivered, and
        // joins the list further down.
        const std::vector<std::string> announced = {
            prefix + " Status.txt",   prefix + ".xsd", prefix + ".xcd",
            prefix + " E vs Rwp.xcd", prefix + ".xtd", prefix + ".htm"};
        std::vector<std::string> expected = {"AttachJob", "OnJobStarted"};
        for (const std::string& name : announced) expected.push_back("OnResultFile " + name);
        expected.insert(expected.end(), {"OnResultsReady", "DetachJob"});
        // The handler answers E_NOTIMPL to every event, from AttachJob on, and still hears the
        // complete sequence to the end.
        EXPECT_EQ(RecordingHandler::s_events, expected);
        // Each answer is logged, and none stops the run.
        for (const std::string& name : announced)
            EXPECT_TRUE(CallLog::Contains("IHFManagedJobEvents::OnResultFile " +
                                          std::string(kHandlerMoniker) + " " + name +
                                          " -> 0x80004001"));
        EXPECT_TRUE(CallLog::Contains("IHFManagedJobEvents::DetachJob " +
                                      std::string(kHandlerMoniker) + " -> 0x80004001"));
        EXPECT_TRUE(job.Handlers().empty());
        EXPECT_EQ(job.ReadyFiles() & Host::kReadyStatusText, Host::kReadyStatusText);

        // Every file of the run is in the results folder, listed as the project's.
        std::vector<std::string> everyFile = announced;
        everyFile.push_back(prefix + ".trj");
        for (const std::string& name : everyFile) {
            SCOPED_TRACE(name);
            // Compares the copy in the results folder with the file on the server. The check for a
            // text that is not empty has to go with it, as two missing files would be equal.
            EXPECT_EQ(FileText(job.ResultsPath(name)), FileText(job.ServerPath(name)));
            EXPECT_FALSE(FileText(job.ResultsPath(name)).empty());
        }
        std::vector<std::string> listed;
        for (const Host::ResultFile& file : job.ResultFiles()) {
            EXPECT_TRUE(file.visible) << file.path;
            listed.push_back(std::filesystem::path(file.path).filename().string());
        }
        // Both lists are sorted because the order of the listing is not part of what is checked; a
        // missing, extra or doubled file still shows.
        std::sort(listed.begin(), listed.end());
        std::sort(everyFile.begin(), everyFile.end());
        EXPECT_EQ(listed, everyFile);

        // The status text: Rwp in percent, lower after; the refined cell.
        const std::string status = FileText(job.ResultsPath(prefix + " Status.txt"));
        EXPECT_NE(status.find("Powder refinement " + prefix + ": " + c.method + "\n"),
                  std::string::npos)
            << status;
        const double before = NumberAfter(status, "Rwp before: ");
        const double after = NumberAfter(status, "Rwp after: ");
        // Shows that the wrong cell really spoils the fit at the start; without it, a run that
        // changed nothing could pass the check on the final value.
        EXPECT_GT(before, 10.0) << status;
        EXPECT_LT(after, c.finalRwp) << status;
        EXPECT_NEAR(NumberAfter(status, "Refined cell: a = "), kRutileA, c.tolerance);
        EXPECT_NEAR(NumberAfter(status, ", c = "), kRutileC, c.tolerance);
        // The number of cycles in the status text is the measure for the chart, the trajectory
        // document and the trajectory file below: each must have one entry per cycle.
        const int cycles = static_cast<int>(NumberAfter(status, "Cycles: "));
        EXPECT_GE(cycles, 1);

        // The refined structure; the client's model is left as it was.
        auto refined = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        ASSERT_EQ(refined->Load(job.ResultsPath(prefix + ".xsd")), S_OK);
        EXPECT_NEAR(refined->Cell().a, kRutileA, c.tolerance);
        EXPECT_NEAR(refined->Cell().b, kRutileA, c.tolerance);
        EXPECT_NEAR(refined->Cell().c, kRutileC, c.tolerance);
        EXPECT_EQ(refined->AtomCount(), m_model->AtomCount());
        // The run worked on a copy: the model in the client still has the stretched a of 4.63994
        // angstrom.
        EXPECT_DOUBLE_EQ(m_model->Cell().a, kRutileA * 1.01);

        // Observed and calculated patterns.
        auto pattern = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
        ASSERT_EQ(pattern->Load(job.ResultsPath(prefix + ".xcd")), S_OK);
        ASSERT_EQ(pattern->Chart(1)->GraphCount(), 2);
        EXPECT_EQ(pattern->Chart(1)->Graph(1)->Name(), "Observed");
        // Compared exactly, so the counts must pass through the saved experiment and the result
        // file without losing a digit.
        EXPECT_EQ(pattern->Chart(1)->Graph(1)->Y(), m_counts);
        EXPECT_EQ(pattern->Chart(1)->Graph(2)->Name(), "Calculated");
        EXPECT_EQ(pattern->Chart(1)->Graph(2)->X(), m_twoTheta);
        EXPECT_EQ(pattern->Chart(1)->Graph(2)->Y().size(), m_counts.size());

        // Rwp by cycle, in percent; no energy.
        auto rwp = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
        ASSERT_EQ(rwp->Load(job.ResultsPath(prefix + " E vs Rwp.xcd")), S_OK);
        EXPECT_NE(rwp->Chart(1)->Title().find("this server has no energy model"),
                  std::string::npos);
        ASSERT_EQ(rwp->Chart(1)->GraphCount(), 1);
        const Host::CChartGraph& byCycle = *rwp->Chart(1)->Graph(1);
        ASSERT_EQ(byCycle.PointCount(), std::size_t(cycles));
        EXPECT_EQ(byCycle.X().front(), 1.0);
        EXPECT_EQ(byCycle.X().back(), double(cycles));
        // The status text and the chart report the same final Rwp, but one is read from printed
        // text, so a small difference is allowed.
        EXPECT_NEAR(byCycle.Y().back(), after, 1e-4);
        // After a single cycle the first and the last point are the same, and a strict comparison
        // would fail without the small margin.
        EXPECT_LT(byCycle.Y().back(), byCycle.Y().front() + 1e-9);

        // The trajectory document: its own frames and values.
        auto trajectory = QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(0));
        ASSERT_EQ(trajectory->Load(job.ResultsPath(prefix + ".xtd")), S_OK);
        const Host::CTrajectoryObject& frames = *trajectory->Trajectory();
        ASSERT_EQ(frames.FrameCount(), cycles);
        // Frames are counted from 1 and the points of the chart from 0: frame 3 belongs to
        // byCycle.Y()[2].
        for (LONG frame = 1; frame <= cycles; ++frame) {
            EXPECT_EQ(frames.FrameValue(frame, "Step Number"), double(frame));
            EXPECT_EQ(frames.FrameValue(frame, "Rwp"), byCycle.Y()[frame - 1]);
            // A value that was not recorded is absent, which tests as false; it is not a
            // temperature of 0.
            EXPECT_FALSE(frames.FrameValue(frame, "Temperature"));
        }

        // The same cycles in the server's trajectory file.
        const std::vector<Server::TrajectoryFrameValues> recorded =
            Server::ReadTrajectoryValues(job.ResultsPath(prefix + ".trj"));
        ASSERT_EQ(recorded.size(), std::size_t(cycles));
        // The values are compared exactly, so the chart and the binary or text form of the
        // trajectory must keep the same precision for Rwp.
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            EXPECT_EQ(recorded[i].stepNumber, std::int32_t(i + 1));
            EXPECT_EQ(recorded[i].rwp, byCycle.Y()[i]);
        }

        // The report links the server's own graphics, which are there.
        const std::string graphics = m_host->ServerFolder() + "/Graphics";
        const std::string report = FileText(job.ResultsPath(prefix + ".htm"));
        EXPECT_NE(report.find("HREF=\"" + graphics + "/corlog.css\""), std::string::npos) << report;
        EXPECT_NE(report.find("src=\"" + graphics + "/reportbanner.gif\""), std::string::npos);
        // The style sheet is linked before the first image.
        EXPECT_LT(report.find("HREF="), report.find("src="));
        EXPECT_TRUE(std::filesystem::is_regular_file(graphics + "/corlog.css"));
        EXPECT_TRUE(std::filesystem::is_regular_file(graphics + "/reportbanner.gif"));
    }
}

// A trajectory document with frames of its own reads none from the ".trj" beside it: the values
// the trajectory did not record stay absent, so a study table shows their cells empty, not 0.
TEST_F(RefinementRunTest, TheTrajectoryDocumentsOwnFramesComeBeforeTheTrajectoryFiles) {
    Host::CManagedJob& job = Submit("Rietveld");
    ASSERT_EQ(Host::RunSubmittedJob(job), S_OK) << QorResult::LastDescription();
    QorComPtr<IHFDocumentManager> documents;
    ASSERT_EQ(m_host->ContainerRoot()->get_DocumentManager(documents.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> opened;
    ASSERT_EQ(documents->ImportDocument(0, QorBSTR(job.ResultsPath(job.Prefix() + ".xtd")).Get(),
                                        QorVariant().Get(), QorVariant().Get(), QorVariant().Get(),
                                        opened.Out()),
              S_OK);
    // Opened again, it is told once more of the files beside it.
    ASSERT_EQ(documents->ImportDocument(0, QorBSTR(job.ResultsPath(job.Prefix() + ".xtd")).Get(),
                                        QorVariant().Get(), QorVariant().Get(), QorVariant().Get(),
                                        opened.Out()),
              S_OK);
    auto* trajectory = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(opened.Get()));
    ASSERT_TRUE(trajectory && trajectory->Trajectory());
    const Host::CTrajectoryObject& frames = *trajectory->Trajectory();
    const std::vector<Server::TrajectoryFrameValues> recorded =
        Server::ReadTrajectoryValues(job.ResultsPath(job.Prefix() + ".trj"));
    // Both files come from the same run and have one frame per cycle. The document's frames could
    // be taken from either, so the absent values and the list of names below are what tell them
    // apart.
    ASSERT_EQ(frames.FrameCount(), LONG(recorded.size()));
    for (LONG frame = 1; frame <= frames.FrameCount(); ++frame) {
        EXPECT_EQ(frames.FrameValue(frame, "Rwp"), recorded[frame - 1].rwp);
        EXPECT_FALSE(frames.FrameValue(frame, "Temperature"));
        EXPECT_FALSE(frames.FrameValue(frame, "Energy"));
    }
    // Lists every name the document has values for. Had the trajectory file been read into it,
    // names such as "Temperature" or "Energy" could appear here.
    std::vector<std::string> names;
    for (const auto& [name, values] : frames.FrameValues()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Rwp", "Step Number"}));
}

TEST_F(RefinementRunTest, AJobThatRefinesNothingEndsWithItsStatusTextAlone) {
    struct Case {
        const char* name;
        const char* method;
        bool withoutAtoms;
        const char* status;
    };
    // Each text is what follows "Powder refinement " and the job's prefix, so the first case reads
    // on with a colon and the other two with " failed". The whole file is compared, not a part of
    // it.
    const Case kCases[] = {
        {"Pareto", "Pareto", false,
         ": Pareto\nThis server offers no Pareto refinement.\n"
         "Nothing was refined and no structure was written.\n"},
        {"unknown method", "Simplex", false,
         " failed: the task type \"Simplex\" is no refinement this server runs (Pawley, "
         "Rietveld)\n"},
        {"structure without atoms", "Pawley", true, " failed: the structure holds no atoms\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        RecordingHandler::s_events.clear();
        // The model is shared by all cases and does not get its atoms back, so this case has to
        // stay the last one.
        if (c.withoutAtoms) m_model->RemoveAllAtoms();
        Host::CManagedJob& job = Submit(c.method);
        const std::string prefix = job.Prefix();
        // The run counts as done even when nothing could be refined: the call returns S_OK, and
        // the reason is found in the status text.
        ASSERT_EQ(Host::RunSubmittedJob(job), S_OK) << QorResult::LastDescription();
        // The handler hears the same frame of events as in a full run, with the status text as the
        // one file between start and end.
        EXPECT_EQ(RecordingHandler::s_events,
                  (std::vector<std::string>{"AttachJob", "OnJobStarted",
                                            "OnResultFile " + prefix + " Status.txt",
                                            "OnResultsReady", "DetachJob"}));
        EXPECT_EQ(FileText(job.ResultsPath(prefix + " Status.txt")),
                  "Powder refinement " + prefix + c.status);
        EXPECT_EQ(job.RunFiles(), std::vector<std::string>{prefix + " Status.txt"});
        EXPECT_FALSE(std::filesystem::exists(job.ServerPath(prefix + ".xsd")));
        EXPECT_FALSE(std::filesystem::exists(job.ResultsPath(prefix + ".xsd")));
        EXPECT_TRUE(
            CallLog::Contains("Host::RunProgram " + prefix + " PowderRefinement refined nothing"));
    }
}

TEST_F(RefinementRunTest, OnlyASubmittedJobIsTakenUpAndOnlyOnce) {
    Host::CManagedJob& job = Submit("Pawley");
    ASSERT_EQ(Host::RunSubmittedJob(job), S_OK);
    // Forgets the events of the first run, so the empty list below shows that the refused second
    // run did not reach the handler.
    RecordingHandler::s_events.clear();
    EXPECT_EQ(Host::RunSubmittedJob(job), E_UNEXPECTED);
    EXPECT_TRUE(RecordingHandler::s_events.empty());

    QorComPtr<IHFScope> scope;
    ASSERT_EQ(m_model->get_ContentAsScope(scope.Out()), S_OK);
    auto state = QorComPtr<IHFState>::Adopt(Host::NewState(
        "PowderRefinementJobLauncher", Host::FindLogicState("PowderRefinementJobLauncher")));
    QorVariant scopeValue = QorVariant::Unknown(scope.Get());
    // The job is created but never submitted. The returned pointer is dropped at once, and the job
    // is still found at the end of the manager's list.
    ASSERT_TRUE(Jorvat::CreateCorServerJob(scopeValue.Get(), state.Get(), kHandlerMoniker,
                                           m_host->ContainerRoot(), false));
    EXPECT_EQ(Host::RunSubmittedJob(*m_jobs->Jobs().back().Get()), E_UNEXPECTED);
    EXPECT_NE(QorResult::LastDescription().find("has not been submitted"), std::string::npos);
}

}  // namespace
