// The launch documents called directly: the experiment chart from the installed template, the
// trajectory document with its numbered atoms and trajectory object, the model-update operation
// and the server-side names of transfer items; and every failure with its status and message.
#include "solve/launch_documents.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame/file_transfers.h"
#include "host/document_manager.h"
#include "host/memory_stream.h"
#include "launch_test_support.h"

namespace {

using launch_test::Attempt;
using launch_test::LaunchProject;
using launch_test::Outcome;
using launch_test::TestFile;

// Every test here gets its own LaunchProject and runs the launch functions through Attempt, which
// hands back a failure as a status and a message. The host's own document classes and its call log
// then show what was done. The tests depend on that log, so those that check it for absent calls
// reset it again once their setup is finished.
class LaunchDocumentsTest : public ::testing::Test {
protected:
    // m_project is built before this body runs, so whatever its setup made the host record is
    // dropped here, and a test's log starts empty.
    LaunchDocumentsTest() { Host::ResetObservations(); }
    IHFContainerRoot* Root() { return m_project.HostApp().ContainerRoot(); }
    // A template of the test's own in the installation folder: charts of the given graph counts,
    // each graph holding three points that are not the pattern's.
    void InstallTemplate(const std::vector<int>& graphCounts) {
        // Each entry of graphCounts makes one chart, so {3} is one chart of three graphs, {0} one
        // chart without any, and {1, 1} a document of two charts.
        auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
        for (int graphs : graphCounts) {
            Host::CChart2d* added = chart->AddChart();
            added->SetTitle("Template chart");
            for (int g = 1; g <= graphs; ++g) {
                Host::CChartGraph* graph = added->AddGraph();
                graph->SetName("Template graph " + std::to_string(g));
                // The Y values depend on the graph's number, so graph 2 holds 20, 40, 60 and graph
                // 3 holds 30, 60, 90. That lets a test tell that a graph was left alone and also
                // that it kept its place.
                graph->SetPoints({1, 2, 3}, {g * 10.0, g * 20.0, g * 30.0});
            }
        }
        // The file takes the place of the template installed before it, so one test can call this
        // several times. A failed ASSERT_EQ leaves only this helper, and the calling test carries
        // on. The macro also requires the helper to return void.
        ASSERT_EQ(chart->Save(m_project.Installed("ExpData_Template.xcd")), S_OK);
    }
    // The cast gives null for a document of another kind. The tests use the result directly, so
    // pass only a document known to be a chart; the same holds for Model below and model
    // documents.
    Host::CChartDocument* Chart(IHFDocumentRoot* document) {
        return dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(document));
    }
    Host::CModelDocument* Model(IHFDocumentRoot* document) {
        return dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(document));
    }

    LaunchProject m_project;
};

TEST_F(LaunchDocumentsTest, TheExperimentChartHoldsThePatternInItsFirstGraph) {
    struct Case {
        const char* name;
        std::vector<int> graphs;
        // The expected count shows which path was taken. A chart without graphs gains one to hold
        // the pattern, 0 becoming 1, while a chart of three keeps its three and has the first one
        // refilled.
        LONG graphsAfter;
    };
    const Case kCases[] = {{"a chart without graphs", {0}, 1}, {"a chart of three graphs", {3}, 3}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        InstallTemplate(c.graphs);
        // The content is read after the template is installed and before the chart is made, so the
        // comparison at the end of the loop covers exactly what MakeExperimentChart did.
        const std::string installed = TestFile(m_project.Installed("ExpData_Template.xcd"));
        QorComPtr<IHFDocumentRoot> document;
        Outcome outcome = Attempt([&] {
            document = MakeExperimentChart(Root(), m_project.Pattern(), "My Run Experiment");
        });
        ASSERT_EQ(outcome.status, S_OK) << outcome.message;
        Host::CChartDocument* chart = Chart(document.Get());
        ASSERT_EQ(chart->ChartCount(), 1);
        // A depth of zero means that each BeginUpdate on the document has been matched by an
        // EndUpdate by the time the caller receives it.
        EXPECT_EQ(chart->UpdateDepth(), 0);
        EXPECT_EQ(chart->Chart(1)->Title(), "My Run Experiment");
        ASSERT_EQ(chart->Chart(1)->GraphCount(), c.graphsAfter);
        EXPECT_EQ(chart->Chart(1)->Graph(1)->X(), m_project.Pattern()->X());
        EXPECT_EQ(chart->Chart(1)->Graph(1)->Y(), m_project.Pattern()->Y());
        // Graph 1 now holds the pattern, so the check starts at 2. For the first case graphsAfter
        // is 1 and the loop does not run; for the second it expects 20, 40, 60 and then 30, 60,
        // 90, as InstallTemplate wrote them.
        for (LONG g = 2; g <= c.graphsAfter; ++g)
            EXPECT_EQ(chart->Chart(1)->Graph(g)->Y(),
                      (std::vector<double>{g * 10.0, g * 20.0, g * 30.0}));
        // The template is a detached copy: changed in memory, never written back.
        EXPECT_TRUE(chart->IsDetached());
        EXPECT_EQ(TestFile(m_project.Installed("ExpData_Template.xcd")), installed);
    }
}

// The refusal comes after the update has begun, so the failure has to pass through EndUpdate on
// its way out. The call hands back no document to ask for its depth, so the log is the evidence:
// one begin that reaches depth 1 and one end that returns to 0.
TEST_F(LaunchDocumentsTest, ATemplateOfTwoChartsIsRefusedAndItsUpdateEnded) {
    InstallTemplate({1, 1});
    Outcome outcome =
        Attempt([&] { MakeExperimentChart(Root(), m_project.Pattern(), "Job1 Experiment"); });
    EXPECT_EQ(outcome.status, E_ABORT);
    EXPECT_EQ(outcome.message, "Chart document must contain one and only onechart");
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::BeginUpdate"),
              std::vector<std::string>{"IPKChart2dDocument::BeginUpdate flags=-1 depth=1"});
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::EndUpdate"),
              std::vector<std::string>{"IPKChart2dDocument::EndUpdate flags=-1 depth=0"});
}

TEST_F(LaunchDocumentsTest, TheExperimentItemIsNamedAfterTheJobPrefix) {
    // The prefix applies to the next job made, so it has to be set before NewJob.
    ASSERT_EQ(m_project.Jobs().SetNextPrefix("My Run"), S_OK);
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    Outcome outcome =
        Attempt([&] { AddExperimentTransferItem(Root(), m_project.Pattern(), job.Get()); });
    ASSERT_EQ(outcome.status, S_OK) << outcome.message;
    Host::CFileTransferItem* item = m_project.LastJob()->ItemByKey("Experiment");
    ASSERT_NE(item, nullptr);
    // The prefix is already filled in here, while the scratch folder is still a placeholder in the
    // item's name.
    EXPECT_EQ(item->Fields().name, "%JOB_SCRATCH_FOLDER%\\My Run Experiment.xcd");
    EXPECT_EQ(item->Fields().flags1, 0xA0);
    // The file is loaded from the item's local path into a fresh document, so the title and points
    // checked are those that were exported, not those of the chart in memory.
    auto saved = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
    ASSERT_EQ(saved->Load(item->LocalPath()), S_OK) << QorResult::LastDescription();
    EXPECT_EQ(saved->Chart(1)->Title(), "My Run Experiment");
    EXPECT_EQ(saved->Chart(1)->Graph(1)->X(), m_project.Pattern()->X());
}

TEST_F(LaunchDocumentsTest, TheTrajectoryDocumentNumbersTheAtomsOfACopyOfTheModel) {
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    // The whole model is kept as text, so a change to any part that the text shows would be
    // noticed, not only a change to the atoms' numbers.
    const std::string modelBefore = m_project.Model().ToText();
    QorComPtr<IHFStateValues> settings = m_project.HostApp().StateValues("Quellan");
    ASSERT_EQ(settings->SetBool(u"WriteTrajectory", VARIANT_TRUE), S_OK);
    Outcome outcome =
        Attempt([&] { AddTrajectoryTransferItems(Root(), settings.Get(), job.Get()); });
    ASSERT_EQ(outcome.status, S_OK) << outcome.message;
    EXPECT_EQ(m_project.Model().ToText(), modelBefore);
    // One operation for the numbering, then one for the trajectory object.
    std::vector<std::string> operations;
    // Finding the prefix at position 0 is a starts-with test. "IHFOperation" begins both the
    // manager's BeginOperation entries and the "IHFOperation ended" entries, so begins and ends
    // land in one list in the order they happened. That order proves that the first operation
    // ended before the second began.
    for (const std::string& entry : Host::CallLog::Entries())
        if (entry.rfind("IHFOperation", 0) == 0) operations.push_back(entry);
    const std::string begun =
        "IHFOperationManager::BeginOperation Model updated \"Model updated\" 3";
    EXPECT_EQ(operations, (std::vector<std::string>{begun, "IHFOperation ended Model updated",
                                                    begun, "IHFOperation ended Model updated"}));
    EXPECT_EQ(m_project.HostApp().OpenOperationCount(), 0);

    Host::CFileTransferItem* item = m_project.LastJob()->ItemByKey("TrajectoryFileXTD");
    ASSERT_NE(item, nullptr);
    QorComPtr<IHFDocumentManager> documents;
    ASSERT_EQ(Root()->get_DocumentManager(documents.Out()), S_OK);
    QorComPtr<IHFDocumentRoot> reread;
    // The exported file is imported again as a document of its own, so the checks below cover what
    // survives saving and loading.
    ASSERT_EQ(documents->ImportDocument(1, QorBSTR(item->LocalPath()).Get(), QorVariant().Get(),
                                        QorVariant().Get(), QorVariant().Get(), reread.Out()),
              S_OK)
        << QorResult::LastDescription();
    Host::CModelDocument* copy = Model(reread.Get());
    // This stops the test on a wrong count, because the lines below read atoms 1 and 2 by number.
    ASSERT_EQ(copy->AtomCount(), 2);
    EXPECT_EQ(copy->Atom(1).id, 1);
    EXPECT_EQ(copy->Atom(2).id, 2);
    EXPECT_EQ(copy->Atom(2).x, 0.22);
    ASSERT_NE(copy->Trajectory(), nullptr);
    EXPECT_TRUE(copy->Trajectory()->HasRootParent());
    EXPECT_EQ(copy->Trajectory()->TrajectoryType(), "trj");
    LONG status = 0;
    QorVariant parent;
    ASSERT_EQ(copy->Trajectory()->GetProperty(QorBSTR("Parent").Get(), &status, parent.Out()),
              S_OK);
    // An object may have a different address for each interface it implements. The cast picks the
    // tree root's IPKModelObject pointer, and the parent read from the property has to be that
    // same pointer.
    EXPECT_EQ(parent.Get().punkVal, static_cast<IPKModelObject*>(copy->TreeRoot()));

    std::string serverName;
    Outcome found =
        Attempt([&] { GetTrajectoryServerFileName(job.Get(), "TrajectoryFileTRJ", serverName); });
    ASSERT_EQ(found.status, S_OK);
    EXPECT_EQ(serverName, "Job1.trj");
    // This job was given trajectory items only, so the key "Experiment" finds nothing. serverName
    // still holds "Job1.trj" from the call before, so the empty string expected below shows that a
    // failed lookup clears the output instead of leaving the old name.
    Outcome missing =
        Attempt([&] { GetTrajectoryServerFileName(job.Get(), "Experiment", serverName); });
    EXPECT_EQ(missing.status, E_INVALIDARG);
    EXPECT_EQ(missing.message, "Unable to get trajectory file transfer item");
    EXPECT_EQ(serverName, "");
}

// Two quiet paths: numbering has nothing to do for a model without atoms and still succeeds, and a
// WriteTrajectory setting of false makes the transfer step succeed without adding an item or
// copying the model.
TEST_F(LaunchDocumentsTest, AModelWithoutAtomsIsNumberedAndNoTrajectoryIsAskedForWhenFalse) {
    m_project.Model().RemoveAllAtoms();
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    QorComPtr<IHFDocumentRoot> copy;
    EXPECT_EQ(Attempt([&] { copy = CloneJobModel(Root(), job.Get()); }).status, S_OK);
    EXPECT_EQ(Attempt([&] { SetAtomIDs(Root(), copy.Get()); }).status, S_OK);
    EXPECT_EQ(Model(copy.Get())->AtomCount(), 0);

    QorComPtr<IHFStateValues> settings = m_project.HostApp().StateValues("Quellan");
    ASSERT_EQ(settings->SetBool(u"WriteTrajectory", VARIANT_FALSE), S_OK);
    // CloneJobModel above created a document, so the log has to be emptied here, or the check for
    // no NewDocument entry would fail on that earlier call.
    Host::ResetObservations();
    EXPECT_EQ(
        Attempt([&] { AddTrajectoryTransferItems(Root(), settings.Get(), job.Get()); }).status,
        S_OK);
    EXPECT_TRUE(m_project.LastJob()->Items().empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::NewDocument").empty());
}

// Every row of the launch documents' failure table, with the chart helpers' own, and the bare
// E_INVALIDARG of an operation handed nothing to work on.
TEST_F(LaunchDocumentsTest, EveryFailureHasItsStatusAndMessage) {
    const char* const kHostText = "The host says no.";
    // The path is compared as text inside a message, so the mix of one forward slash and
    // backslashes has to match the one the code builds.
    const std::string templatePath = m_project.HostApp().InstallationFolder() +
                                     "/Resources\\Analytical\\Quellan\\ExpData_Template.xcd";
    QorComPtr<IHFStateValues> settings = m_project.HostApp().StateValues("Quellan");
    ASSERT_EQ(settings->SetBool(u"WriteTrajectory", VARIANT_TRUE), S_OK);
    // Both runs make a fresh job each time they are called, so items added by one row are not
    // there for the next, and LastJob names the job of the row just run.
    auto experiment = [&] {
        QorComPtr<IHFManagedJob> job = m_project.NewJob();
        AddExperimentTransferItem(Root(), m_project.Pattern(), job.Get());
    };
    auto trajectory = [&] {
        QorComPtr<IHFManagedJob> job = m_project.NewJob();
        AddTrajectoryTransferItems(Root(), settings.Get(), job.Get());
    };
    struct Case {
        const char* name;
        const char* fault;  // planned with E_ACCESSDENIED and the host's text, or S_FALSE
        // A number from 1 picks one call of several. The model has two atoms, so SetProperty calls
        // 1 and 2 number them, call 3 sets the trajectory's parent and call 4 its type.
        // AddFileTransfer call 1 adds the trajectory document and call 2 the trajectory file.
        int nth;
        std::function<void()> run;
        HRESULT status;
        std::string message;
        // This field is last so that a row may leave it out. Rows that give S_FALSE matter because
        // SUCCEEDED accepts that value: numbering an atom, creating the trajectory and setting its
        // type must still report a failure.
        HRESULT faultStatus = E_ACCESSDENIED;
    };
    // A fault surfaces in one of three ways, and each row fixes which. BeginOperation passes on
    // the host's status and text, get_CoreFolder keeps the host's status under a message of its
    // own, and get_Scope has both replaced.
    const std::vector<Case> kCases = {
        {"operation refused", "IHFOperationManager::BeginOperation", 0,
         [&] { BeginModelUpdateOperation(Root()); }, E_ACCESSDENIED, kHostText},
        {"no job scope", "IHFManagedJob::get_Scope", 0, trajectory, E_INVALIDARG,
         "Unable to get job scope."},
        {"no memory stream class", "IClassFactory::CreateInstance", 0, trajectory, E_UNEXPECTED,
         "Can't Create Memory Stream"},
        {"stream not opened", "IHFStream::Open", 0, trajectory, E_UNEXPECTED,
         "Can't Open file stream for writing. "},
        {"model not saved", "IHFPersistence::SaveTo", 0, trajectory, E_UNEXPECTED,
         "Unable to save to stream"},
        {"copy not created", "IHFDocumentManager::NewDocument", 0, trajectory, E_UNEXPECTED,
         "Unable to create new document."},
        {"copy not emptied", "IHFPersistence::InitNew", 0, trajectory, E_UNEXPECTED,
         "Can't Init-New on document to re-load:"},
        {"copy not loaded", "IHFPersistence::LoadFrom", 0, trajectory, E_UNEXPECTED,
         "Can't LoadFrom stream, while re-loading:"},
        {"stream not closed", "IHFStream::Close", 0, trajectory, E_UNEXPECTED,
         "Unable to close the stream"},
        {"model not a scope", "IHFDocumentRoot::get_ContentAsScope", 0, trajectory, E_UNEXPECTED,
         "Unable to get document as scope."},
        {"atom count unreadable", "IPKVariantDataDimension::get_Count", 0, trajectory,
         E_ACCESSDENIED, kHostText},
        {"atom unreadable", "IPKVariantDataDimension::Item", 0, trajectory, E_ACCESSDENIED,
         kHostText},
        {"ID call failed", "IPKModelObject::SetProperty", 1, trajectory, E_UNEXPECTED,
         "Unable set UserID. Trajectory file is invalid."},
        {"ID not done", "IPKModelObject::SetProperty", 1, trajectory, E_UNEXPECTED,
         "Unable to set UserID. Trajectory file is invalid.", S_FALSE},
        {"no tree root", "IPKAtomistic3dDocument::get_TreeRoot", 0, trajectory, E_UNEXPECTED,
         "Unable to get tree root."},
        {"trajectory not made", "IPKAtomistic3dDocument::CreateObject", 0, trajectory, E_UNEXPECTED,
         "Unable to create trajectory object."},
        {"trajectory made as none", "IPKAtomistic3dDocument::CreateObject", 0, trajectory,
         E_UNEXPECTED, "Unable to create trajectory object.", S_FALSE},
        {"parent refused", "IPKModelObject::SetProperty", 3, trajectory, E_UNEXPECTED,
         "Unable to set tree root as parent"},
        {"type refused", "IPKModelObject::SetProperty", 4, trajectory, E_UNEXPECTED,
         "Unable to set trajectory type", S_FALSE},
        {"core folder unknown", "IHFFolderManager::get_CoreFolder", 0, experiment, E_ACCESSDENIED,
         "Unable to obtain core folder"},
        {"template not opened", "IHFDocumentManager::ImportDocument", 0, experiment, E_UNEXPECTED,
         "Unable to reference document" + templatePath},
        {"no write access", "IPKChart2dDocument::RequestWriteAccess", 0, experiment, E_ACCESSDENIED,
         kHostText},
        {"update refused", "IPKChart2dDocument::BeginUpdate", 0, experiment, E_ACCESSDENIED,
         kHostText},
        {"update not ended", "IPKChart2dDocument::EndUpdate", 0, experiment, E_ACCESSDENIED,
         kHostText},
        {"charts unreadable", "IPKChart2dDocument::get_Charts", 0, experiment, E_ABORT,
         "Failed to get chart collection"},
        {"chart count unreadable", "IPKChart2dCollection::get_Count", 0, experiment, E_ABORT,
         "Failed to get chart count"},
        {"chart unreadable", "IPKChart2dCollection::Item", 0, experiment, E_ABORT,
         "Failed to get chart "},
        {"graph count unreadable", "IPKChart2d::get_GraphCount", 0, experiment, E_ABORT,
         "Failed to get graph count"},
        {"graph unreadable", "IPKChart2d::get_Graph", 0, experiment, E_ABORT,
         "Failed to get graph 1 from chart2d document"},
        {"graph not emptied", "IPKChart2dGraph::Clear", 0, experiment, E_ACCESSDENIED,
         "Unable to clean graph"},
        {"X unreadable", "IPKChart2dGraph::get_XValues", 0, experiment, E_UNEXPECTED,
         "Unable to retrieve X values."},
        {"Y unreadable", "IPKChart2dGraph::get_YValues", 0, experiment, E_UNEXPECTED,
         "Unable to retrieve Y values."},
        {"X refused", "IPKChart2dGraph::put_XValues", 0, experiment, E_UNEXPECTED,
         "Unable to set X values."},
        {"Y refused", "IPKChart2dGraph::put_YValues", 0, experiment, E_UNEXPECTED,
         "Unable to set Y values."},
        {"no chart properties", "IPKChart2d::get_Properties", 0, experiment, E_UNEXPECTED,
         "Unable to obtain Chart2dProperties interface"},
        {"no chart title", "IPKChart2dProperties::get_Title", 0, experiment, E_UNEXPECTED,
         "Unable to obtain IPKChartTitle interface"},
        {"title refused", "IPKChartTitle::put_Text", 0, experiment, E_UNEXPECTED,
         "Unable to set chart title"},
        {"no prefix", "IHFManagedJob::get_JobPrefix", 0, experiment, E_UNEXPECTED,
         "Unable to get job prefix."},
        {"experiment item refused", "IHFManagedJob::AddFileTransfer", 1, experiment, E_ACCESSDENIED,
         kHostText},
        {"no experiment location", "IHFFileTransferItem::get_LocalLocation", 0, experiment,
         E_UNEXPECTED, "Unable to get input file location."},
        {"experiment not exported", "IHFDocumentManager::SaveDocumentAs", 0, experiment,
         E_UNEXPECTED, "Unable to export %RESULTS%%PREFIX% Experiment.xcd"},
        {"property unreadable", "IHFStateValues::GetBool", 0, trajectory, E_UNEXPECTED,
         "Unable to get WriteTrajectory property."},
        {"trajectory document item refused", "IHFManagedJob::AddFileTransfer", 1, trajectory,
         E_ACCESSDENIED, kHostText},
        {"trajectory file item refused", "IHFManagedJob::AddFileTransfer", 2, trajectory,
         E_ACCESSDENIED, kHostText},
        {"no trajectory location", "IHFFileTransferItem::get_LocalLocation", 0, trajectory,
         E_UNEXPECTED, "Unable to get input file location."},
        {"trajectory not exported", "IHFDocumentManager::SaveDocumentAs", 0, trajectory,
         E_UNEXPECTED, "Unable to export %RESULTS%%PREFIX%.xtd"},
        {"items unavailable", "IHFManagedJob::get_FileTransfers", 0,
         [&] {
             std::string name;
             // The temporary pointer from NewJob lives until the end of the whole statement, so
             // the job is still held while the function uses it.
             GetTrajectoryServerFileName(m_project.NewJob().Get(), "TrajectoryFileTRJ", name);
         },
         E_INVALIDARG, "Unable to get file transfer items"},
        {"an undeclared key", nullptr, 0,
         [&] {
             // No fault is planned for this row. The new job has no items, so the lookup itself
             // fails, unlike the row above, where the item collection cannot be had.
             std::string name;
             GetTrajectoryServerFileName(m_project.NewJob().Get(), "TrajectoryFileTRJ", name);
         },
         E_INVALIDARG, "Unable to get trajectory file transfer item"},
        {"no server name", "IHFFileTransferItem::get_ServerFileName", 0,
         [&] {
             QorComPtr<IHFManagedJob> job = m_project.NewJob();
             // The item has to exist first, so that the lookup succeeds and the run gets as far as
             // reading the server-side name.
             AddFileTransferItem(job.Get(), {"%JOB_PREFIX%.trj", 0, 3, "TrajectoryFileTRJ"});
             std::string name;
             GetTrajectoryServerFileName(job.Get(), "TrajectoryFileTRJ", name);
         },
         E_INVALIDARG, "Unable to get server side file name."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, c.faultStatus, kHostText, c.nth);
        // Attempt turns a failure into an outcome, and the checks below are EXPECT, so one wrong
        // row does not keep the rest from running.
        Outcome outcome = Attempt(c.run);
        // Each case has a job of its own: a message naming its file names its folder.
        std::string message = c.message;
        // The placeholders are filled in only now because the job does not exist while the table
        // is built. 9 and 8 are the lengths of "%RESULTS%" and "%PREFIX%". A row that uses the
        // first must also hold the second, or replace would throw on a position that was not
        // found.
        if (message.find("%RESULTS%") != std::string::npos) {
            const Host::CManagedJob& job = *m_project.LastJob();
            message.replace(message.find("%RESULTS%"), 9, job.ResultsFolder());
            message.replace(message.find("%PREFIX%"), 8, job.Prefix());
        }
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.message, message);
    }

    // A host without the memory stream's class.
    Host::ResetObservations();
    // Here the class cannot be found at all, whereas the "no memory stream class" row finds it and
    // fails to make an instance; the messages differ. The class is registered again before
    // anything is checked, so that it is back for whatever runs next.
    WemuExports::RevokeClassObject(Host::CLSID_HFMemoryStream);
    Outcome outcome = Attempt(trajectory);
    Host::RegisterMemoryStreamClass();
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Can't find clsid for Memory Stream");

    // Templates of the wrong shape, and one whose missing graph cannot be added.
    InstallTemplate({1, 1});
    outcome = Attempt(experiment);
    EXPECT_EQ(outcome.status, E_ABORT);
    EXPECT_EQ(outcome.message, "Chart document must contain one and only onechart");
    InstallTemplate({0});
    // The template just installed has no graph, which forces the call to AddGraphs; with a graph
    // present the planned fault would not be reached. The outcome is E_ABORT with its own message,
    // not the planned status and text.
    Host::ResetObservations();
    Host::PlanFault("IPKChart2d::AddGraphs", E_ACCESSDENIED, kHostText);
    outcome = Attempt(experiment);
    EXPECT_EQ(outcome.status, E_ABORT);
    EXPECT_EQ(outcome.message, "Failed to create new graph");
}

TEST_F(LaunchDocumentsTest, AnOperationHandedNothingRaisesABareInvalidArgument) {
    QorComPtr<IHFManagedJob> job = m_project.NewJob();
    QorComPtr<IHFStateValues> settings = m_project.HostApp().StateValues("Quellan");
    std::string name;
    // Each row passes null for one argument and usable values for the others, so the refusal can
    // only come from that argument.
    const std::pair<const char*, std::function<void()>> kCases[] = {
        {"CloneJobModel without a job", [&] { CloneJobModel(Root(), nullptr); }},
        {"SetAtomIDs without a model", [&] { SetAtomIDs(Root(), nullptr); }},
        {"AddTrajectoryObject without a model", [&] { AddTrajectoryObject(Root(), nullptr); }},
        {"MakeExperimentChart without a pattern",
         [&] { MakeExperimentChart(Root(), nullptr, "x"); }},
        {"AddExperimentTransferItem without a job",
         [&] { AddExperimentTransferItem(Root(), m_project.Pattern(), nullptr); }},
        {"AddExperimentTransferItem without a pattern",
         [&] { AddExperimentTransferItem(Root(), nullptr, job.Get()); }},
        {"AddTrajectoryTransferItems without a job",
         [&] { AddTrajectoryTransferItems(Root(), settings.Get(), nullptr); }},
        {"GetTrajectoryServerFileName without a job",
         [&] { GetTrajectoryServerFileName(nullptr, "TrajectoryFileTRJ", name); }},
    };
    for (const auto& [caseName, run] : kCases) {
        SCOPED_TRACE(caseName);
        // The job and settings were made before the loop, and this clears what that recorded. The
        // empty log expected below then proves that the argument is checked before the first
        // logged call to the host.
        Host::ResetObservations();
        Outcome outcome = Attempt(run);
        EXPECT_EQ(outcome.status, E_INVALIDARG);
        EXPECT_EQ(outcome.message, "");
        EXPECT_TRUE(Host::CallLog::Entries().empty());
    }
}

}  // namespace
