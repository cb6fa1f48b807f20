// The refinement job launcher: the task type of each refinement type, the job it submits (item,
// module, forcefield, experiment file, script), every failure a host call can cause, and the
// names that cannot be written into the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/forcefield_chooser.h"
#include "host/whole_file.h"
#include "refinement_test_support.h"

namespace {

using namespace refinement_test;
using Host::CallLog;
namespace fs = std::filesystem;

// Launches refinement jobs on an in-memory host and checks the job that comes out, or the error
// answered and how far the launch had got. The fixture owns the project and its launcher; Launch
// pairs the returned status with the error text, and the other helpers work out values to compare.
// The launches seen here create a job, save the pattern as an experiment file, add that file and
// the script to the job, submit it and flag the file at the end. The log is reset before a launch
// whose calls are examined.
constexpr const char kPlaceholder[] = "%%EXPERIMENT_URL%%";

class LauncherTest : public ::testing::Test {
protected:
    // Type 1, Pawley, is what a test gets unless it calls Set itself. The log and any pending
    // error text are cleared after that, so the first Launch reports only its own calls and text.
    LauncherTest() {
        m_launcher = m_project.Launcher();
        m_project.Set(false, 1);
        Host::ResetObservations();
        TakeErrorDescription();
    }

    // Reads the description that the launcher leaves in its state. Before any successful launch it
    // is expected to read as empty text.
    std::string TaskType() {
        QorVariant value;
        m_project.HostApp()
            .StateValues("PowderRefinementJobLauncher")
            ->GetValue(u"TaskTypeDescription", value.Out());
        return value.Text();
    }
    // Read from the installation each time, so the expected scripts follow the installed template.
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string Template() {
        std::string text;
        EXPECT_EQ(Host::ReadWholeFile(m_project.HostApp().InstallationFolder() +
                                          "/Resources/Analytical/PowderRefinement/"
                                          "PowderRefinementScript.pl",
                                      &text),
                  S_OK);
        return text;
    }
    // The experiment file of a job: <item folder>/Experiment/<item name> Experiment.xcd.
    static std::string ExperimentPath(Host::CManagedJob& job) {
        // The results folder ends with a separator, which is cut off before the rest is joined on.
        // For the item "Rutile Pawley" the path ends in /Experiment/Rutile Pawley Experiment.xcd.
        std::string folder = job.ResultsFolder();
        folder.pop_back();
        return folder + "/Experiment/" + job.ItemName() + " Experiment.xcd";
    }
    // Without a scope the project's own is used. The pattern is the project's either way, so a
    // test that passes a scope varies only the structure.
    Outcome Launch(IUnknown* scope = nullptr) {
        return Result(m_launcher->Launch(scope ? scope : m_project.Scope(), m_project.Pattern()));
    }

    // Declared before the launcher, so the launcher is released while the project still exists.
    RefinementProject m_project;
    QorComPtr<IKTPowderRefinementJobLauncher> m_launcher;
};

TEST_F(LauncherTest, EachRefinementTypeHasItsTaskTypeOrNoJobAtAll) {
    // Types 2 and 8 share one description. The loop runs from 0 to 10 to meet the unknown numbers
    // before, between and after these.
    const std::map<LONG, std::string> kTaskTypes = {
        {1, "Pawley"}, {2, "Rietveld"}, {8, "Rietveld"}, {9, "Pareto"}};
    // The description expected in the launcher's state. A refused type must leave it alone: type 0
    // finds it empty, 3 to 7 find "Rietveld" from type 2, and 10 finds "Pareto" from type 9.
    std::string last;
    for (LONG type = 0; type <= 10; ++type) {
        SCOPED_TRACE(type);
        m_project.Set(false, type);
        // Counted anew for each type, since the jobs of earlier types stay in the same project.
        const std::size_t jobs = m_project.Jobs().Jobs().size();
        Host::ResetObservations();
        const Outcome outcome = Launch();
        auto known = kTaskTypes.find(type);
        if (known == kTaskTypes.end()) {
            EXPECT_EQ(outcome, (Outcome{E_UNEXPECTED, "Unknown Powder Refinement Task Type"}));
            EXPECT_EQ(m_project.Jobs().Jobs().size(), jobs);
            // The refusal has to come before the private chart is made or the disk manager is
            // used.
            EXPECT_TRUE(CallLog::EntriesOf("Ruvex::Container::NewPrivateDocument").empty());
            EXPECT_TRUE(CallLog::EntriesOf("IHFDiskManager::").empty());
            EXPECT_EQ(TaskType(), last);
            continue;
        }
        EXPECT_EQ(outcome, (Outcome{S_OK, ""}));
        last = known->second;
        EXPECT_EQ(TaskType(), last);
        // Stops the test here if no job was added, as LastJob would then give the job of an
        // earlier type.
        ASSERT_EQ(m_project.Jobs().Jobs().size(), jobs + 1);
        Host::CManagedJob& job = *m_project.LastJob();
        EXPECT_EQ(job.ItemName(), "Rutile " + last);
        EXPECT_TRUE(job.Submitted());
        EXPECT_TRUE(fs::is_regular_file(ExperimentPath(job)));
    }
}

TEST_F(LauncherTest, TheSubmittedJobCarriesTheExperimentFileAndItsPathInTheScript) {
    ASSERT_EQ(Launch(), (Outcome{S_OK, ""}));
    Host::CManagedJob& job = *m_project.LastJob();
    const std::string path = ExperimentPath(job);
    EXPECT_EQ(job.TemplateObject(), m_project.HostApp().State("PowderRefinementJobLauncher").Get());
    EXPECT_EQ(
        job.HandlerMonikers(),
        std::vector<std::string>{"ModuleManager!KTXQuarzel.Extension!PowderRefinementJobHandler"});
    EXPECT_EQ(job.Scope(), m_project.Scope());

    // The script is the template with the path between the markers where the placeholder was.
    std::string expected = Template();
    // Equal first and last positions rule out a second placeholder, which the single replacement
    // below would leave in the expected text.
    ASSERT_EQ(expected.find(kPlaceholder), expected.rfind(kPlaceholder));
    expected.replace(expected.find(kPlaceholder), std::string(kPlaceholder).size(),
                     "<<" + path + ">>");
    EXPECT_EQ(job.Script(), expected);
    // The script that reaches the server differs from the job's own: the marked full path has
    // become the bare file name, because the input file lies beside it there.
    std::string served = Template();
    served.replace(served.find(kPlaceholder), std::string(kPlaceholder).size(),
                   "Rutile Pawley Experiment.xcd");
    EXPECT_EQ(job.SubmittedScript(), served);

    // The input file: the file-name part, and the disk manager's object for the full path.
    ASSERT_EQ(job.InputFiles().size(), 1u);
    EXPECT_EQ(job.InputFiles()[0].path, path);
    EXPECT_EQ(job.InputFiles()[0].name, "Rutile Pawley Experiment.xcd");
    EXPECT_TRUE(CallLog::Contains("IHFDiskManager::GetFile " + Host::Quote(path)));
    EXPECT_TRUE(fs::is_regular_file(job.ServerPath("Rutile Pawley Experiment.xcd")));

    // The private chart: one graph with the experimental points, never listed under a name.
    auto exported = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
    ASSERT_EQ(exported->Load(path), S_OK);
    // Charts and graphs are numbered from 1. The counts are asserted first because the lines after
    // them fetch number 1.
    ASSERT_EQ(exported->ChartCount(), 1);
    ASSERT_EQ(exported->Chart(1)->GraphCount(), 1);
    // The points must come back exactly equal, so saving may not round them.
    EXPECT_EQ(exported->Chart(1)->Graph(1)->X(), m_project.PatternGraph()->X());
    EXPECT_EQ(exported->Chart(1)->Graph(1)->Y(), m_project.PatternGraph()->Y());
    EXPECT_NE(exported->Name(), "Rutile Pawley Experiment");
    EXPECT_TRUE(CallLog::EntriesOf("IHFDocumentManager::NewDocument").empty());
    EXPECT_TRUE(CallLog::EntriesOf("IHFDocumentManager::CreateDocument").empty());

    // Module and forcefield: without a chooser, none; the clean-up flags the file.
    ASSERT_EQ(job.Modules().size(), 1u);
    EXPECT_EQ(job.Modules()[0].extension, "KTXQuarzel.Extension");
    EXPECT_TRUE(CallLog::Contains("Jorvat::SetForcefield none"));
    EXPECT_EQ(job.Forcefield(), "");
    EXPECT_TRUE(CallLog::Contains("IHFDiskManager::SetFileFlags " + path + " 16"));
}

TEST_F(LauncherTest, AChoosersForcefieldGoesOnTheTask) {
    m_project.HostApp().SetLogic(
        "ForcefieldChooser",
        QorComPtr<IHFLogic>::Adopt(Host::NewForcefieldChooser("COMPASS")).Get());
    ASSERT_EQ(Launch(), (Outcome{S_OK, ""}));
    EXPECT_EQ(m_project.LastJob()->Forcefield(), "COMPASS");
    EXPECT_TRUE(CallLog::Contains("Jorvat::SetForcefield chooser"));
}

TEST_F(LauncherTest, EveryFailureOfTheLaunch) {
    Host::InMemoryHost& host = m_project.HostApp();
    const Outcome nullReference{E_POINTER, "Attempt to use a null reference."};
    // Returns a function that plans the fault later, when the loop calls arrange. The inner lambda
    // copies its values because it outlives this call. The number selects which call fails: for
    // CombinePath, 1 is the experiment folder's path and 2 the file's.
    const auto fault = [](const char* call, int nth = 0) {
        return [=] { Host::PlanFault(call, E_ACCESSDENIED, std::string("Refused: ") + call, nth); };
    };
    // The answer expected where the launcher passes the host's error on unchanged. Rows with
    // another outcome are those where the launcher answers with a status or text of its own, or
    // where the replaced logic does.
    const auto refused = [](const char* call) {
        return Outcome{E_ACCESSDENIED, std::string("Refused: ") + call};
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Outcome expected;
        // True only for the refused clean-up, which comes after the submission and must not turn a
        // launched job into a failure.
        bool submitted = false;
    };
    const std::vector<Case> cases = {
        {"no refinement logic",
         fault("Jorvat::GetNamedLogicItem", 1),
         {E_UNEXPECTED, "Unable to locate Powder Refinement logic component."}},
        {"refinement state unreadable",
         [&] {
             host.SetLogic("PowderRefinement", QorComPtr<IHFLogic>::Adopt(new TestLogicOf<>).Get());
         },
         {E_ACCESSDENIED, "The test's logic keeps its state to itself."}},
        {"no job", fault("Jorvat::CreateCorServerJob"), nullReference},
        {"job without its task",
         fault("IHFCorServerTask::QueryInterface"),
         {E_ACCESSDENIED,
          "The object does not support the interface "
          "{C7D140B4-1B64-4947-8E0B-983FED7D5ACC}."}},
        {"chooser without its interface",
         [&] {
             host.SetLogic("ForcefieldChooser",
                           QorComPtr<IHFLogic>::Adopt(new TestLogicOf<>).Get());
         },
         {E_NOINTERFACE,
          "The object does not support the interface "
          "{159C5122-29F3-11D6-9552-00D0B707257C}."}},
        {"no private chart",
         fault("Ruvex::Container::NewPrivateDocument"),
         {E_UNEXPECTED, "Could not create new chart document"}},
        {"no chart collection",
         fault("IPKChart2dDocument::get_Charts"),
         {E_ABORT, "Failed to get chart collection"}},
        {"no chart 1", fault("IPKChart2dCollection::Item"), {E_ABORT, "Failed to get chart "}},
        {"no graph added", fault("IPKChart2d::AddGraphs"), refused("IPKChart2d::AddGraphs")},
        {"no graph 1", fault("IPKChart2d::get_Graph"), refused("IPKChart2d::get_Graph")},
        {"no job item", fault("IHFCorServerJob::get_JobItem", 1),
         refused("IHFCorServerJob::get_JobItem")},
        {"no item name", fault("IHFJobItem::get_Name"), refused("IHFJobItem::get_Name")},
        {"no item folder", fault("IHFJobItem::get_Folder"), refused("IHFJobItem::get_Folder")},
        {"no disk manager", fault("IHFContainerRoot::get_DiskManager", 1),
         refused("IHFContainerRoot::get_DiskManager")},
        {"no experiment folder path", fault("IHFDiskManager::CombinePath", 1),
         refused("IHFDiskManager::CombinePath")},
        {"no file extension", fault("IHFDocumentRoot::get_FileExtension"),
         refused("IHFDocumentRoot::get_FileExtension")},
        {"no experiment file path", fault("IHFDiskManager::CombinePath", 2),
         refused("IHFDiskManager::CombinePath")},
        {"no document manager", fault("IHFContainerRoot::get_DocumentManager"),
         refused("IHFContainerRoot::get_DocumentManager")},
        {"no experiment folder", fault("IHFDiskManager::CreateFolder"),
         refused("IHFDiskManager::CreateFolder")},
        {"no file object", fault("IHFDiskManager::GetFile"), refused("IHFDiskManager::GetFile")},
        {"input file refused", fault("IHFCorServerJob::AddInputFile"),
         refused("IHFCorServerJob::AddInputFile")},
        {"script refused", fault("IHFCorServerJob::put_Script"),
         refused("IHFCorServerJob::put_Script")},
        {"submission refused", fault("IHFCorServerJob::Submit"),
         refused("IHFCorServerJob::Submit")},
        {"clean-up refused", fault("IHFDiskManager::SetFileFlags"), {S_OK, ""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one project, so logic components put in by an earlier case are taken out
        // before the settings are renewed.
        host.SetLogic("PowderRefinement", nullptr);
        host.SetLogic("ForcefieldChooser", nullptr);
        m_project.RefreshSettings();
        m_project.Set(false, 1);
        Host::ResetObservations();
        // Comes last in the preparation, so that the calls made by Set and RefreshSettings cannot
        // run into the planned fault.
        c.arrange();
        EXPECT_EQ(Launch(), c.expected);
        // A case that fails before making its job finds an earlier case's job here, or null if
        // there is none yet. The check therefore also wants a Submit entry in the log, which was
        // cleared for this case.
        Host::CManagedJob* job = m_project.LastJob();
        EXPECT_EQ(job && job->Submitted() && CallLog::Contains("IHFCorServerJob::Submit"),
                  c.submitted);
        // Once the file is saved the clean-up flags it, whatever came after.
        if (CallLog::EntriesOf("IHFDiskManager::CreateFolder").size() == 1 &&
            std::string(c.name) != "no experiment folder") {
            // The guard recognises one case by its name, so renaming that case means changing the
            // text there too. The job can be dereferenced because the folder is created only after
            // the job exists.
            EXPECT_TRUE(
                CallLog::Contains("IHFDiskManager::SetFileFlags " + ExperimentPath(*job) + " 16"));
        }
    }
}

TEST_F(LauncherTest, AFailedExportStopsTheLaunchAndTheCleanUpMeetsAnEmptyPath) {
    Host::PlanFault("IHFDocumentManager::SaveDocumentAs", E_FAIL, "The disk is full.");
    // The launcher answers with its own status and text; the host's E_FAIL and "The disk is full."
    // do not come through.
    EXPECT_EQ(Launch(), (Outcome{E_UNEXPECTED, "Could not save the experiment file."}));
    EXPECT_TRUE(CallLog::EntriesOf("IHFCorServerJob::AddInputFile").empty());
    EXPECT_TRUE(CallLog::EntriesOf("IHFCorServerJob::put_Script").empty());
    // The two spaces enclose an empty path: the clean-up still runs after the failed save, but has
    // no file name to give.
    EXPECT_TRUE(CallLog::Contains("IHFDiskManager::SetFileFlags  16"));
    EXPECT_FALSE(m_project.LastJob()->Submitted());
}

TEST_F(LauncherTest, NamesThatCannotBeWrittenIntoTheScript) {
    struct Case {
        const char* document;
        const char* message;
    };
    // Expected for names that would upset the script's text. The path stands there between << and
    // >>, so a document called a<<b would put a second opening marker inside the first; line
    // breaks and tabs are refused as well.
    const char* kPath = "The experiment file path cannot be written into the refinement script.";
    // Expected for names holding a slash or a backslash, which would split the file name into
    // folders.
    const char* kName = "The job name cannot be used as a file name.";
    const Case cases[] = {
        {"Rutile>>x", kPath}, {"a<<b", kPath}, {"two\nlines", kPath},
        {"tab\there", kPath}, {"a/b", kName},  {"..\\x", kName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // The document's name becomes part of the job's item name, and through it of the
        // experiment file's path, so naming the structure is enough to reach both checks.
        QorComPtr<Host::CModelDocument> model = RefinementProject::NewRutile(c.document);
        QorComPtr<IHFScope> scope;
        model->get_ContentAsScope(scope.Out());
        Host::ResetObservations();
        EXPECT_EQ(Launch(scope.Get()), (Outcome{E_INVALIDARG, c.message}));
        // A job exists even though the launch is refused, as the name under test is the job
        // item's. What must not exist is the experiment folder, a saved document or a submission.
        Host::CManagedJob& job = *m_project.LastJob();
        EXPECT_FALSE(fs::exists(job.ResultsFolder() + "Experiment"));
        EXPECT_TRUE(CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs").empty());
        EXPECT_FALSE(job.Submitted());
    }
}

}  // namespace
