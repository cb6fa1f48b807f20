// The structure-solution component: Solve through the loaded module and through dispatch, the job
// it describes file by file, the input file, the submission; the launch's steps called one by one;
// and every failure with its status and message.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "host/host_state.h"
#include "launch_test_support.h"
#include "server/quellan_input.h"
#include "server/server_library.h"
#include "wemu/wemu_object.h"

namespace {

using launch_test::Attempt;
using launch_test::DirectQuellan;
using launch_test::LaunchProject;
using launch_test::Outcome;
using launch_test::TestFile;
using Entries = std::vector<std::string>;

// The description that planned faults carry. A case that expects this text shows the launch
// passing a host failure through. A case that expects other words shows the launch putting its own
// message in its place.
constexpr const char* kHostText = "The host says no.";

// Each test gets a fresh project, so its first job has the prefix "Job1", which several tests rely
// on when they name files. The tests drive the module's own component through Solve. Those that
// need a single step build a DirectQuellan beside it, which has settings of its own.
class QuellanLaunchTest : public ::testing::Test {
protected:
    // The component is fetched before the observations are reset, so the calls made while setting
    // up don't count. Tests that expect an empty call log or an exact number of calls depend on
    // this order.
    QuellanLaunchTest() {
        m_quellan = m_project.ModuleQuellan();
        Host::ResetObservations();
    }
    // Changes the host's "Quellan" state, which the module's component reads during Solve. A
    // DirectQuellan doesn't see this setting and needs it set through its own Settings(). The
    // ASSERT leaves only this helper on failure, not the calling test.
    void WriteTrajectory(bool write) {
        ASSERT_EQ(m_project.HostApp().StateValues("Quellan")->SetBool(
                      u"WriteTrajectory", write ? VARIANT_TRUE : VARIANT_FALSE),
                  S_OK);
    }
    HRESULT Solve() {
        return m_quellan->Solve(m_project.Scope(),
                                static_cast<IPKChart2dGraph*>(m_project.Pattern()));
    }
    // The entries come back in call order and are compared as a whole vector, so a transfer item
    // added too early or too late fails a test just as a wrong one does.
    Entries AddedItems() { return Host::CallLog::EntriesOf("IHFManagedJob::AddFileTransfer"); }

    // Declared before m_quellan so that it is destroyed after it: the component is released while
    // the host it came from still exists.
    LaunchProject m_project;
    QorComPtr<IKTQuellan> m_quellan;
};

// The log entries of the transfer items in the order the launch adds them. Positions 3 and 4 are
// the two trajectory items and are left out when WriteTrajectory is false. %1 is filled in with
// the job's prefix by the test, giving "Job1 Experiment.xcd" for the first job, while
// %JOB_SCRATCH_FOLDER% and %JOB_PREFIX% stay as they are, because the launch hands them to the job
// unexpanded.
const char* const kItems[] = {
    "IHFManagedJob::AddFileTransfer %JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%_Reference.xsd 0xE2 0x0 "
    "\"ReferenceModel\" \"VORovodozar.Atomistic3dDocument\" "
    "\"PKModel3dImportExport.XSDImportExport\" empty",
    "IHFManagedJob::AddFileTransfer %JOB_SCRATCH_FOLDER%\\%JOB_PREFIX% Solution.xsd 0xA2 0x0 "
    "\"TargetModel\" \"VORovodozar.Atomistic3dDocument\" "
    "\"PKModel3dImportExport.XSDImportExport\" \"GXViewer3D.Viewer3DControl\"",
    "IHFManagedJob::AddFileTransfer %JOB_SCRATCH_FOLDER%\\%1 Experiment.xcd 0xA0 0x0 "
    "\"Experiment\" empty empty empty",
    "IHFManagedJob::AddFileTransfer %JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xtd 0xA0 0x0 "
    "\"TrajectoryFileXTD\" \"VORovodozar.Atomistic3dDocument\" "
    "\"PKModel3dImportExport.XTDImportExport\" empty",
    "IHFManagedJob::AddFileTransfer %JOB_PREFIX%.trj 0x0 0x3 \"TrajectoryFileTRJ\" empty empty "
    "empty",
    "IHFManagedJob::AddFileTransfer %JOB_SCRATCH_FOLDER%\\dcInFile.dat 0x81 0x0 \"BinInputFile\" "
    "empty empty empty",
    "IHFManagedJob::AddFileTransfer dcOutFile.dat 0x0 0x3 \"BinOutputFile\" empty empty empty",
    "IHFManagedJob::AddFileTransfer Quellan_Log.txt 0x0 0x3 \"Log file\" "
    "\"VORovodozar.TextDocument\" empty empty",
};

TEST_F(QuellanLaunchTest, TheItemsOfAJobWithAndWithoutTrajectory) {
    // Both rounds run in one project, so the second launch makes a second job. The expected names
    // are therefore built from job.Prefix() and not from a fixed "Job1".
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "WriteTrajectory true" : "WriteTrajectory false");
        WriteTrajectory(write);
        // Drops the entries of the round before; without it the second round would see the six
        // items of the first as well as its own eight.
        Host::ResetObservations();
        ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
        Host::CManagedJob& job = *m_project.LastJob();
        Entries expected;
        // With the trajectory all eight entries are expected; without it 3 and 4 drop out and six
        // remain, the others keeping their order.
        for (int i = 0; i < 8; ++i)
            if (write || (i != 3 && i != 4)) expected.push_back(QorFormat(kItems[i], job.Prefix()));
        EXPECT_EQ(AddedItems(), expected);

        const std::string input = job.ResultsPath("dcInFile.dat");
        // The input path is the copy in the job's results folder, and the trajectory name is the
        // bare file name without a folder. Without a trajectory the name is empty, so the entry
        // ends right after "trajectory=".
        EXPECT_EQ(Host::CallLog::EntriesOf("qlExeMain"),
                  Entries{"qlExeMain " + input +
                          " trajectory=" + (write ? job.Prefix() + ".trj" : std::string())});
        // What qlExeMain was handed: the three states in order, the job's scope, the graph.
        Server::QuellanInput written = Server::ReadQuellanInput(TestFile(input));
        EXPECT_EQ(written.trajectoryFile, write ? job.Prefix() + ".trj" : "");
        EXPECT_EQ(written.diffractionState.size(), Host::FindLogicState("QuarzelState")->size());
        // An ASSERT, because the first property is read by index just below. That property is the
        // one that must follow the WriteTrajectory setting of this round.
        ASSERT_EQ(written.solutionState.size(), Host::FindLogicState("Quellan")->size());
        EXPECT_EQ(written.solutionState[0].second.Bool(), write);
        EXPECT_EQ(written.refinementState.size(), Host::FindLogicState("PowderRefinement")->size());
        EXPECT_EQ(job.Scope(), m_project.Scope());
        ASSERT_EQ(written.atoms.size(), 2u);
        // Compared exactly, not within a tolerance: the coordinate has to come through the binary
        // file unchanged.
        EXPECT_EQ(written.atoms[1].x, 0.22);
        // Rutile's space group has 16 symmetry operations, so the model's two atoms are written
        // once each together with the operators, not expanded into the cell's contents.
        EXPECT_EQ(written.symmetryOperators.size(), 16u);
        EXPECT_EQ(written.twoTheta, m_project.Pattern()->X());
        // The pattern's intensities hold a third, for instance 100 + 1000 + 1/3 at point 25, which
        // no short decimal can express. A round trip through rounded text would therefore show up
        // here.
        EXPECT_EQ(written.intensity, m_project.Pattern()->Y());
    }
}

TEST_F(QuellanLaunchTest, ASuccessfulLaunchSendsTheSeedNameAndStartsTheJobOnce) {
    WriteTrajectory(true);
    // Read before the launch so that the installed template can be compared byte for byte
    // afterwards.
    const std::string installed = TestFile(m_project.Installed("ExpData_Template.xcd"));
    ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
    // The template was changed as a detached copy only.
    EXPECT_EQ(TestFile(m_project.Installed("ExpData_Template.xcd")), installed);
    Host::CManagedJob& job = *m_project.LastJob();
    EXPECT_EQ(job.JobType(), "Quellan");
    // Compares identity, not content: the job must refer to the host's own "Quellan" state object
    // and not to a copy of it.
    EXPECT_EQ(job.TemplateObject(),
              static_cast<IUnknown*>(m_project.HostApp().State("Quellan").Get()));
    EXPECT_EQ(job.HandlerMonikers(), Entries{"ModuleManager!KTXQuarzel.Extension!QuellanJob"});
    EXPECT_EQ(job.ServerCommands(),
              (std::vector<std::pair<std::string, std::string>>{{"SeedName", "Job1"}}));
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFManagedJob::Start").size(), 1u);
    EXPECT_TRUE(job.Started());
    // These five files must be on the server side once the job has started, the solution model
    // among them.
    for (const char* name : {"Job1_Reference.xsd", "Job1 Solution.xsd", "Job1 Experiment.xcd",
                             "Job1.xtd", "dcInFile.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::filesystem::exists(job.ServerPath(name)));
    }
    // The same list without the solution model: for these four the results folder keeps a copy
    // with the same bytes as the server's.
    for (const char* name :
         {"Job1_Reference.xsd", "Job1 Experiment.xcd", "Job1.xtd", "dcInFile.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TestFile(job.ResultsPath(name)), TestFile(job.ServerPath(name)));
    }
    // The solution model is the one file of the five that goes to the server without leaving a
    // copy in the results folder.
    EXPECT_FALSE(std::filesystem::exists(job.ResultsPath("Job1 Solution.xsd")));
    EXPECT_EQ(TestFile(job.ServerPath("Job1_Reference.xsd")), m_project.Model().ToText());
}

TEST_F(QuellanLaunchTest, EachSolveLaunchesAJobOfItsOwnAndKeepsNoReferenceToIt) {
    WriteTrajectory(false);
    // The calls give "Job1" and then "Job2", each with a results folder of its own under the
    // documents folder.
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
        Host::CManagedJob& job = *m_project.LastJob();
        EXPECT_EQ(job.Prefix(), "Job" + std::to_string(call));
        EXPECT_EQ(job.ResultsFolder(),
                  m_project.HostApp().DocumentsFolder() + "/Job" + std::to_string(call) + "/");
        // The job manager holds the job, and the job-events component that follows it; the
        // launch keeps nothing.
        ASSERT_EQ(job.Handlers().size(), 1u);
        // AddRef returns the count after adding, so 3 means that two references were held before:
        // the job manager's and the job-events component's. A reference leaked by the launch would
        // make it 4. The Release that follows gives back the one taken here.
        EXPECT_EQ(job.AddRef(), 3u);
        EXPECT_EQ(job.Release(), 2u);
    }
    EXPECT_EQ(m_project.Jobs().Jobs().size(), 2u);
}

TEST_F(QuellanLaunchTest, SolveIsReachedByNameThroughDispatch) {
    WriteTrajectory(false);
    // A writable array, since GetIDsOfNames takes its names as pointers to non-const characters.
    OLECHAR name[] = u"Solve";
    LPOLESTR names[] = {name};
    DISPID member = 0;
    ASSERT_EQ(m_quellan->GetIDsOfNames(GUID_NULL, names, 1, 0, &member), S_OK);
    // Arguments in reverse order, as dispatch passes them.
    VARIANT arguments[2];
    // Index 0 is the last parameter of Solve, the pattern, and index 1 the first, the scope. The
    // variants only borrow the pointers: no reference is added, and they must not be cleared
    // afterwards.
    arguments[0].vt = VT_UNKNOWN;
    arguments[0].punkVal = static_cast<IPKChart2dGraph*>(m_project.Pattern());
    arguments[1].vt = VT_UNKNOWN;
    arguments[1].punkVal = m_project.Scope();
    DISPPARAMS params{arguments, nullptr, 2, 0};
    ASSERT_EQ(m_quellan->Invoke(member, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr),
              S_OK)
        << TakeErrorDescription();
    ASSERT_NE(m_project.LastJob(), nullptr);
    EXPECT_TRUE(m_project.LastJob()->Started());
}

TEST_F(QuellanLaunchTest, WithoutAPatternOrAScopeNoJobIsMade) {
    EXPECT_EQ(m_quellan->Solve(m_project.Scope(), nullptr), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(),
              "Please select an experimental powder\npattern using the Exp. Data tab.");
    // The missing pattern is refused before any logged host call is made. This also means that the
    // GetExtension entry looked for below can only come from the second call.
    EXPECT_TRUE(Host::CallLog::Entries().empty());

    EXPECT_EQ(m_quellan->Solve(nullptr, static_cast<IPKChart2dGraph*>(m_project.Pattern())),
              E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "Zero scope pointer.");
    // The missing scope is noticed later than the missing pattern: the launch has already asked
    // for the extension by then, but has not yet created a job.
    EXPECT_TRUE(Host::CallLog::Contains("IHFModuleManager::GetExtension KTXQuarzel.Extension"));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFJobManager::CreateJob").empty());
    EXPECT_TRUE(m_project.Jobs().Jobs().empty());
}

TEST_F(QuellanLaunchTest, AFailingInputFileLeavesTheJobUnsubmitted) {
    WriteTrajectory(true);
    // The planned E_FAIL comes back as E_UNEXPECTED, while its description is kept as the second
    // line of the launch's own message.
    Host::PlanFault("qlExeMain", E_FAIL, "The search's input cannot be made.");
    EXPECT_EQ(Solve(), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(),
              "Quellan input file generation failed.\nThe search's input cannot be made.");
    Host::CManagedJob& job = *m_project.LastJob();
    EXPECT_FALSE(job.Started());
    // Eight items less the output file and the log, which are added only after the input file has
    // been written: reference, solution, experiment, the two trajectory items and the input item.
    EXPECT_EQ(job.Items().size(), 6u);
    EXPECT_EQ(job.ItemByKey("BinOutputFile"), nullptr);
    EXPECT_EQ(job.ItemByKey("Log file"), nullptr);
    EXPECT_TRUE(job.ServerCommands().empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFManagedJob::Start").empty());
    // What was made before the failure stays.
    EXPECT_TRUE(std::filesystem::exists(job.ResultsPath("Job1 Experiment.xcd")));
}

// Every row of the launch's failure table, with its status and message, each reached through the
// fault plan, a host-side setting or the step called directly.
TEST_F(QuellanLaunchTest, EveryFailureOfTheLaunchHasItsStatusAndMessage) {
    // Fixes the numbering that the fault plan below counts on. Without the trajectory items the
    // AddFileTransfer calls are 1 reference, 2 solution, 3 experiment, 4 input, 5 output and 6
    // log.
    WriteTrajectory(false);
    Host::InMemoryHost& host = m_project.HostApp();
    auto solve = [&] { return Solve(); };
    struct Case {
        const char* name;
        std::function<void()> prepare;  // a host-side setting, or a fault planned
        std::function<HRESULT()> run;
        HRESULT status;
        std::string message;
        std::function<void()> restore = [] {};
    };
    // The number picks which call of that name fails, counting from 1. A late number lets the
    // earlier calls succeed, so that the launch gets as far as the step under test. S_FALSE stands
    // for a call that succeeds but yields no item, which the launch must refuse as well.
    auto fault = [](const char* call, int nth = 0, HRESULT status = E_ACCESSDENIED) {
        return [=] { Host::PlanFault(call, status, kHostText, nth); };
    };
    // The returned function runs long after this one has ended, so the parameters are captured by
    // value; only the host, which outlives the table, is held by reference.
    auto logic = [&](const char* name, HRESULT status, bool withState) {
        return [&host, name, status, withState] {
            launch_test::SetStandInLogic(host, name, status, withState);
        };
    };
    auto original = [&](const char* name) {
        return [&host, name] { host.SetLogic(name, nullptr); };
    };
    DirectQuellan direct(host);
    // The direct component has its own state, which the fixture's WriteTrajectory above did not
    // touch.
    ASSERT_EQ(direct.Settings()->SetBool(u"WriteTrajectory", VARIANT_FALSE), S_OK);
    // Wraps a single step as a case: the job is made when the case runs, after its preparation,
    // and whatever the step raises is turned into a status and an error description, as Solve
    // would return them.
    auto step = [&](std::function<void(CQuellanExe&, IHFManagedJob*)> call, bool withScope = true) {
        return [&, call, withScope] {
            QorComPtr<IHFManagedJob> job = m_project.NewJob(withScope);
            return CaughtToResult([&] {
                call(*direct, job.Get());
                return S_OK;
            });
        };
    };
    IPKChart2dGraph* pattern = m_project.Pattern();
    // Held for the whole test, because the input-writing cases keep only a raw pointer to this
    // state.
    QorComPtr<IHFState> diffraction = host.State("QuarzelState");
    auto writeInput = [&](IHFState* state) {
        return step([&, state](CQuellanExe& quellan, IHFManagedJob* job) {
            quellan.WriteBinaryInputFile(job, pattern, state);
        });
    };
    // Two kinds of outcome alternate here. Where the host's status and text are expected, as for a
    // refused transfer item, the launch lets the failure through. Where the planned E_ACCESSDENIED
    // turns into E_UNEXPECTED with another message, as for a refused scope, the launch replaces
    // it.
    const std::vector<Case> kCases = {
        {"no pattern graph", [] {}, [&] { return m_quellan->Solve(m_project.Scope(), nullptr); },
         E_INVALIDARG, "Please select an experimental powder\npattern using the Exp. Data tab."},
        {"diffraction state unreadable", logic("QuarzelState", E_FAIL, true), solve, E_FAIL,
         "Couldn't get the quarzel state", original("QuarzelState")},
        {"no scope", [] {}, [&] { return m_quellan->Solve(nullptr, pattern); }, E_INVALIDARG,
         "Zero scope pointer."},
        {"no diffraction state", [] {},
         [&] {
             // Calls the launch itself, because Solve fetches the diffraction state on its own and
             // a caller has no way to hand it a null one.
             return CaughtToResult([&] {
                 direct->LaunchQuellanJob(m_project.Scope(), pattern, nullptr);
                 return S_OK;
             });
         },
         E_INVALIDARG, "Zero Quarzel state pointer."},
        {"job not created", fault("IHFJobManager::CreateJob"), solve, E_ACCESSDENIED, kHostText},
        {"scope refused", fault("IHFManagedJob::put_Scope"), solve, E_UNEXPECTED,
         "Unable to pass scope to Quellan job"},
        {"job events not registered", fault("IHFManagedJob::RegisterNotificationHandler"), solve,
         E_UNEXPECTED, "Unable to register QuellanJob."},
        {"no server-side job", fault("IHFManagedJob::get_Job"), solve, E_UNEXPECTED,
         "Unable to obtain JXM job interface."},
        {"no server", fault("IHFJob::get_Server"), solve, E_UNEXPECTED,
         "Unable to get server interface."},
        {"no major version", fault("IHFServer::get_MajorVersion"), solve, E_UNEXPECTED,
         "Unable to get server major version."},
        {"no minor version", fault("IHFServer::get_MinorVersion"), solve, E_UNEXPECTED,
         "Unable to get server minor version."},
        {"an item refused", fault("IHFManagedJob::AddFileTransfer", 1), solve, E_ACCESSDENIED,
         kHostText},
        {"the input item missing", fault("IHFManagedJob::AddFileTransfer", 4, S_FALSE), solve,
         E_UNEXPECTED, "Invalid file transfer item returned."},
        {"the output item missing", fault("IHFManagedJob::AddFileTransfer", 5, S_FALSE), solve,
         E_UNEXPECTED, "Invalid file transfer item returned."},
        {"the log item missing", fault("IHFManagedJob::AddFileTransfer", 6, S_FALSE), solve,
         E_UNEXPECTED, "Invalid file transfer item returned."},
        {"no input location", fault("IHFFileTransferItem::get_LocalLocation", 2), solve,
         E_UNEXPECTED, "Unable to get input file location."},
        {"WriteTrajectory unreadable", fault("IHFStateValues::GetBool", 2), solve, E_UNEXPECTED,
         "Unable to get WriteTrajectory property."},
        {"no diffraction state for the input", [] {}, writeInput(nullptr), E_POINTER,
         "Invalid quarzel state component."},
        {"refinement state unreadable", logic("PowderRefinement", E_FAIL, true), solve, E_FAIL,
         "Couldn't get the refinement state", original("PowderRefinement")},
        {"no refinement state", logic("PowderRefinement", S_OK, false), solve, E_POINTER,
         "Invalid powder refinement component.", original("PowderRefinement")},
        {"no document manager", [&] { host.SetDocumentManager(nullptr); },
         writeInput(diffraction.Get()), E_POINTER, "Invalid document manager component."},
        {"no scope manager", [&] { host.SetScopeManager(nullptr); }, writeInput(diffraction.Get()),
         E_POINTER, "Invalid scope manager component."},
        {"job scope unreadable", fault("IHFManagedJob::get_Scope"), solve, E_UNEXPECTED,
         "Unable to get scope from job object"},
        {"no job scope", [] {},
         step(
             [&](CQuellanExe& quellan, IHFManagedJob* job) {
                 // The step is called directly on a job made without a scope: Solve refuses a null
                 // scope before it makes a job, so this check can't be reached through it.
                 quellan.WriteBinaryInputFile(job, pattern, diffraction.Get());
             },
             false),
         E_POINTER, "Invalid scope component."},
        {"input not written", fault("qlExeMain"), solve, E_UNEXPECTED,
         std::string("Quellan input file generation failed.\n") + kHostText},
        {"no job prefix", fault("IHFManagedJob::get_JobPrefix", 2), solve, E_ACCESSDENIED,
         kHostText},
        {"no SeedName", fault("IHFManagedJob::AddServerCommand"), solve, E_ACCESSDENIED, kHostText},
        {"not started", fault("IHFManagedJob::Start"), solve, E_ACCESSDENIED, kHostText},
    };
    // The managers a case takes away come back for the next one.
    QorComPtr<IHFDocumentManager> documents;
    QorComPtr<IHFScopeManager> scopes;
    // Fetched before the first case runs, while both managers are still in place.
    host.ContainerRoot()->get_DocumentManager(documents.Out());
    host.ContainerRoot()->get_ScopeManager(scopes.Out());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        c.prepare();
        HRESULT status = c.run();
        Host::ClearFaults();
        c.restore();
        host.SetDocumentManager(documents.Get());
        host.SetScopeManager(scopes.Get());
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
        // No job exists until a case gets as far as creating one, hence the null check. A case
        // that fails before creating its own looks at the job of an earlier case again, which must
        // not have been started either.
        if (m_project.LastJob() && c.status != S_OK) {
            EXPECT_FALSE(m_project.LastJob()->Started());
        }
    }
}

// The steps handed no job (or no pattern) raise a bare E_INVALIDARG; reading the server's version
// does nothing, and the server command fails the framework's null check.
TEST_F(QuellanLaunchTest, TheStepsHandedNoJob) {
    DirectQuellan quellan(m_project.HostApp());
    IPKChart2dGraph* pattern = m_project.Pattern();
    QorComPtr<IHFState> diffraction = m_project.HostApp().State("QuarzelState");
    // Needed for the case without a pattern, so that the pattern is the only thing missing there.
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    struct Case {
        const char* name;
        std::function<void()> call;
        HRESULT status;
        const char* message;
    };
    const Case kCases[] = {
        {"ConfigureQuellanJob",
         [&] { quellan->ConfigureQuellanJob(pattern, diffraction.Get(), nullptr); }, E_INVALIDARG,
         ""},
        {"AddModelTransferItems", [&] { quellan->AddModelTransferItems(nullptr); }, E_INVALIDARG,
         ""},
        {"AddExperimentTransferItem", [&] { quellan->AddExperimentTransferItem(pattern, nullptr); },
         E_INVALIDARG, ""},
        {"AddExperimentTransferItem without a pattern",
         [&] { quellan->AddExperimentTransferItem(nullptr, job.Get()); }, E_INVALIDARG, ""},
        {"AddTrajectoryTransferItems", [&] { quellan->AddTrajectoryTransferItems(nullptr); },
         E_INVALIDARG, ""},
        {"WriteBinaryInputFile",
         [&] { quellan->WriteBinaryInputFile(nullptr, pattern, diffraction.Get()); }, E_INVALIDARG,
         ""},
        {"AddOutputTransferItems", [&] { quellan->AddOutputTransferItems(nullptr); }, E_INVALIDARG,
         ""},
        {"ReadServerVersion", [&] { quellan->ReadServerVersion(nullptr); }, S_OK, ""},
        {"SetSeedName", [&] { quellan->SetSeedName(nullptr); }, E_POINTER,
         "Attempt to use a null reference."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Clears the entries left by making the job above, and by the case before.
        Host::ResetObservations();
        Outcome outcome = Attempt(c.call);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, c.message);
        // The null arguments must be noticed before the step makes any logged host call.
        EXPECT_TRUE(Host::CallLog::Entries().empty());
    }
}

TEST_F(QuellanLaunchTest, ConfigureQuellanJobDescribesAJobTheCallerMade) {
    DirectQuellan quellan(m_project.HostApp());
    ASSERT_EQ(quellan.Settings()->SetBool(u"WriteTrajectory", VARIANT_TRUE), S_OK);
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    // Comes after NewJob, whose own CreateJob call would otherwise be found by the check below
    // that no job was created.
    Host::ResetObservations();
    QorComPtr<IHFState> diffraction = m_project.HostApp().State("QuarzelState");
    Outcome outcome = Attempt(
        [&] { quellan->ConfigureQuellanJob(m_project.Pattern(), diffraction.Get(), job.Get()); });
    ASSERT_EQ(outcome.status, S_OK) << outcome.message;
    EXPECT_EQ(AddedItems().size(), 8u);
    // The single command is the seed name: describing a job includes this command but stops short
    // of starting it.
    EXPECT_EQ(m_project.LastJob()->ServerCommands().size(), 1u);
    EXPECT_FALSE(m_project.LastJob()->Started());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFJobManager::CreateJob").empty());
    // Asking for the server-side job, which the launch does to read the server's version, is not
    // part of describing the job.
    EXPECT_FALSE(Host::CallLog::Contains("IHFManagedJob::get_Job"));
}

TEST_F(QuellanLaunchTest, ReadDaemonNameReadsTheOwnState) {
    DirectQuellan quellan(m_project.HostApp());
    // Set on the direct component's own state, so the value read back can't have come from the
    // host's shared "Quellan" state.
    ASSERT_EQ(quellan.Settings()->SetString(u"DaemonName", "solver-7"), S_OK);
    std::string name;
    ASSERT_EQ(Attempt([&] { quellan->ReadDaemonName(name); }).status, S_OK);
    EXPECT_EQ(name, "solver-7");
    // The host's status and text are both replaced here: E_ACCESSDENIED becomes E_UNEXPECTED, and
    // the message names the property that could not be read.
    Host::PlanFault("IHFStateValues::GetString", E_ACCESSDENIED, kHostText);
    Outcome outcome = Attempt([&] { quellan->ReadDaemonName(name); });
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Failed to get DaemonName from State");
}

}  // namespace
