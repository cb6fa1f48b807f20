// The document set of an in-process run: its kinds and suffixes, the recording rule, a kind's file
// in the run folder, and the contents it hands out.
#include "solve/doc_io_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "frame/scope_objects.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/text_document.h"
#include "launch_test_support.h"

using namespace DocumentKinds;
using launch_test::Attempt;
using launch_test::Outcome;

namespace {

// The set's protected recording, for documents a test makes itself.
class TestSet : public CqzDocIOHelper {
public:
    using CqzDocIOHelper::CqzDocIOHelper;
    using CqzDocIOHelper::Record;
};

// The fixture works on a bare host: the project comes first, the host is a reference into it, and
// the set is bound to that host's container root. Chart() and Model() make documents and register
// them with the host but do not record them in the set; a test does that itself through Record,
// under the kind it wants to examine.
class DocIOHelperTest : public ::testing::Test {
protected:
    DocIOHelperTest() : m_host(m_project.Host()), m_set(m_host.ContainerRoot()) {
        Host::ResetObservations();
    }
    // The document is registered with the same manager the set uses, so that the set's saves and
    // imports deal with a document the host knows. The returned reference is counted, which lets
    // the makers below drop their own on return.
    QorComPtr<IHFDocumentRoot> Open(IHFDocumentRoot* document) {
        QorComPtr<IHFDocumentManager> documents;
        m_set.GetDocumentManager(documents);
        EXPECT_EQ(static_cast<Host::CDocumentManager*>(documents.Get())->AddDocument(document),
                  S_OK);
        return QorComPtr<IHFDocumentRoot>(document);
    }
    // A chart document of the given charts, each with the given number of graphs.
    QorComPtr<IHFDocumentRoot> Chart(std::vector<int> graphs) {
        // Charts are numbered from one, hence c + 1 below. Chart({1, 1}) makes two charts of one
        // graph each, while Chart({2}) makes one chart of two graphs; the tests use the two shapes
        // to tell the chart check from the graph check.
        auto made = QorComPtr<Host::CChartDocument>::Adopt(
            Host::NewChartDocument(static_cast<LONG>(graphs.size())));
        for (size_t c = 0; c < graphs.size(); ++c)
            for (int g = 0; g < graphs[c]; ++g)
                made->Chart(static_cast<LONG>(c + 1))->AddGraph()->SetPoints({1, 2}, {3, 4});
        return Open(made.Get());
    }
    QorComPtr<IHFDocumentRoot> Model(const std::string& name) {
        auto made = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        made->SetName(name);
        // One atom gives the model's scope exactly one object, which is what GetSingleScopeObject
        // needs to get as far as fetching the item.
        made->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 1});
        return Open(made.Get());
    }
    // The path is not created here; a test that writes files makes the folder itself.
    std::string Folder() const { return m_host.DocumentsFolder() + "/Run"; }

    TestProject m_project;
    Host::InMemoryHost& m_host;
    TestSet m_set;
};

// A kind can be absent, or present with a null document, and the accessors treat the two
// differently. GetDocument reports whether there is an entry, even a null one, while HasDocument
// also wants a document in it.
TEST_F(DocIOHelperTest, AKindWithoutAnEntryAndOneWithANullEntry) {
    QorComPtr<IHFDocumentRoot> document;
    // No entry at all.
    EXPECT_FALSE(m_set.GetDocument(kSolutionChart, document));
    // Exporting an absent kind does nothing at all: no exception, and no save in the host's log.
    EXPECT_NO_THROW(m_set.ExportDocument(Folder(), "Test", kSolutionChart));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs").empty());
    EXPECT_EQ(m_set.GetContentScope(kSolutionModel), nullptr);
    EXPECT_EQ(m_set.GetTextDocument(kStatusText), nullptr);
    EXPECT_EQ(m_set.GetSolutionChart(), nullptr);
    EXPECT_EQ(m_set.GetExperimentGraph(), nullptr);
    EXPECT_EQ(m_set.GetSolutionModelName(), "");
    EXPECT_EQ(m_set.GetTrajectoryFileName(), "");
    // An entry holding no document.
    m_set.Record(kSolutionModel, nullptr);
    m_set.Record(kExperimentChart, nullptr);
    EXPECT_TRUE(m_set.GetDocument(kSolutionModel, document));
    EXPECT_FALSE(document);
    EXPECT_FALSE(m_set.HasDocument(kSolutionModel, document));
    EXPECT_EQ(m_set.GetContentScope(kSolutionModel), nullptr);
    EXPECT_EQ(m_set.GetExperimentGraph(), nullptr);
    // The name shows the difference most sharply: without an entry it was the empty string above,
    // but with a null entry the request throws.
    Outcome named = Attempt([&] { m_set.GetSolutionModelName(); });
    EXPECT_EQ(named.status, E_UNEXPECTED);
    EXPECT_EQ(named.message, "Document pointer empty, document name cannot be deduced.");
    // The suffixes, with none for the working model or an unknown kind.
    EXPECT_EQ(m_set.GetSuffix(kSolutionModel), " Solution.xsd");
    EXPECT_EQ(m_set.GetSuffix(kReport), ".htm");
    EXPECT_EQ(m_set.GetSuffix(kWorkingModel), "");
    // Kinds run from 0 to 7, so 8 is the first number beyond them.
    EXPECT_EQ(m_set.GetSuffix(8), "");
}

TEST_F(DocIOHelperTest, TheRecordingRuleKeepsTheFirstEntryUntilItIsRemoved) {
    QorComPtr<IHFDocumentRoot> first = Model("First"), second = Model("Second"), held;
    m_set.Record(kSolutionModel, first.Get());
    // Recording under a kind that is taken is ignored without an error, so replacing a document
    // takes a removal first.
    m_set.Record(kSolutionModel, second.Get());
    EXPECT_EQ(m_set.GetSolutionModelName(), "First");
    m_set.RemoveDocument(kSolutionModel);
    // Removing a kind that is no longer there has to be harmless, so callers need not check before
    // they remove.
    m_set.RemoveDocument(kSolutionModel);
    EXPECT_FALSE(m_set.GetDocument(kSolutionModel, held));
    m_set.Record(kSolutionModel, second.Get());
    EXPECT_EQ(m_set.GetSolutionModelName(), "Second");

    m_set.AddNewDocument("VORovodozar.TextDocument", kStatusText);
    EXPECT_NE(m_set.GetTextDocument(kStatusText), nullptr);
    // The trajectory's file name is derived from the name of the document recorded under that
    // kind, whatever sort of document it is: the model "First" gives "First.trj".
    m_set.Record(kTrajectory, first.Get());
    EXPECT_EQ(m_set.GetTrajectoryFileName(), "First.trj");
}

// The helper yields an object only when the scope holds exactly one. The same scope is asked with
// no atom, with one and with two, and gives null, the atom and null again, so an ambiguous scope
// looks the same to the caller as an empty one.
TEST_F(DocIOHelperTest, TheSingleObjectOfAScope) {
    auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    QorComPtr<IHFScope> scope;
    ASSERT_EQ(model->get_ContentAsScope(scope.Out()), S_OK);
    QorComPtr<IUnknown> object;
    EXPECT_EQ(GetSingleScopeObject(nullptr, object, scope.Get()).Get(), nullptr);
    model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 1});
    // The document's one content scope reads the atoms added since it was handed out.
    EXPECT_NE(GetSingleScopeObject(nullptr, object, scope.Get()).Get(), nullptr);
    model->AddAtom({"O", 0.3, 0.3, 0, 1, 0.007, 2});
    EXPECT_EQ(GetSingleScopeObject(nullptr, object, scope.Get()).Get(), nullptr);
    QorComPtr<IHFScope> again;
    ASSERT_EQ(model->get_ContentAsScope(again.Out()), S_OK);
    EXPECT_EQ(again.Get(), scope.Get());
}

TEST_F(DocIOHelperTest, AKindsFileInTheRunFolder) {
    std::filesystem::create_directories(Folder());
    m_set.Record(kSolutionChart, Chart({3}).Get());
    m_set.ExportDocument(Folder(), "Test", kSolutionChart);
    std::vector<std::string> saves = Host::CallLog::EntriesOf("IHFDocumentManager::SaveDocumentAs");
    ASSERT_EQ(saves.size(), 1u);
    // The set joins the folder and the file name with a backslash, and the log shows the path as
    // it was passed. The file is nevertheless found under a forward slash, so the host has
    // translated the separator.
    EXPECT_NE(saves[0].find(" 2 " + Folder() + "\\Test Solution.xcd"), std::string::npos)
        << saves[0];
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/Test Solution.xcd"));
    // Saved as: the document is named after its file's stem.
    QorComPtr<IHFDocumentRoot> saved;
    ASSERT_TRUE(m_set.HasDocument(kSolutionChart, saved));
    EXPECT_EQ(m_set.GetDocumentName(saved.Get()), "Test Solution");

    // The reference model, loaded; a kind that has an entry opens the file and keeps the entry.
    QorComPtr<IHFDocumentRoot> reference = Model("Reference");
    QorComPtr<IHFDocumentManager> documents;
    m_set.GetDocumentManager(documents);
    // The file is written through the host's manager and not by the set, under the name the set is
    // expected to look for: the reference model's suffix begins with an underscore where the
    // solution files have a blank.
    QorVariant empty, path = QorVariant::Text(Folder() + "/Test_Reference.xsd");
    ASSERT_EQ(documents->SaveDocumentAs(reference.Get(), 0, empty.Get(), empty.Get(), path.Get()),
              S_OK);
    QorComPtr<IHFDocumentRoot> kept = Model("Kept"), held;
    m_set.Record(kReferenceModel, kept.Get());
    // Clearing the log here leaves the one import of the next call as its whole content, which the
    // comparison relies on.
    Host::ResetObservations();
    m_set.LoadDocument(Folder(), "Test", kReferenceModel);
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::ImportDocument"),
              std::vector<std::string>{"IHFDocumentManager::ImportDocument 0 " + Folder() +
                                       "/Test_Reference.xsd"});
    ASSERT_TRUE(m_set.HasDocument(kReferenceModel, held));
    EXPECT_EQ(held.Get(), kept.Get());
    m_set.RemoveDocument(kReferenceModel);
    m_set.LoadDocument(Folder(), "Test", kReferenceModel);
    ASSERT_TRUE(m_set.HasDocument(kReferenceModel, held));
    // With the kind free, the load records what the import returned. That is the document already
    // open under this file, not a second copy of it, so the pointers are equal.
    EXPECT_EQ(held.Get(), reference.Get());
}

TEST_F(DocIOHelperTest, TheContentsOfTheCharts) {
    // Each chart has the one graph that would be right, so what is refused here is the number of
    // charts, which is checked before the graphs are counted.
    m_set.Record(kExperimentChart, Chart({1, 1}).Get());
    Outcome outcome = Attempt([&] { m_set.GetExperimentGraph(); });
    EXPECT_EQ(outcome.status, E_ABORT);
    EXPECT_EQ(outcome.message, "Chart document must contain one and only onechart");
    // The kind has to be emptied before the next chart is recorded, since a second Record would
    // leave the two-chart document in place and the test would repeat the first case.
    m_set.RemoveDocument(kExperimentChart);
    m_set.Record(kExperimentChart, Chart({2}).Get());
    outcome = Attempt([&] { m_set.GetExperimentGraph(); });
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Experiment chart contains 2 <> 1 graph.");
    m_set.RemoveDocument(kExperimentChart);
    m_set.Record(kExperimentChart, Chart({1}).Get());
    IPKChart2dGraph* graph = m_set.GetExperimentGraph();
    ASSERT_NE(graph, nullptr);
    // A model is no chart, nor a text.
    m_set.Record(kSolutionChart, Model("Model").Get());
    // Recording does not look at what sort of document it is given. The mismatch comes out when a
    // getter asks the document for an interface it does not have.
    m_set.Record(kStatusText, Model("Model").Get());
    EXPECT_EQ(Attempt([&] { m_set.GetSolutionChart(); }).status, E_NOINTERFACE);
    EXPECT_EQ(Attempt([&] { m_set.GetTextDocument(kStatusText); }).status, E_NOINTERFACE);
    // The content scope is the exception: any document that has one can supply it, so the model
    // recorded as a solution chart still answers here.
    IHFScope* scope = m_set.GetContentScope(kSolutionChart);
    ASSERT_NE(scope, nullptr);
    QorComPtr<IHFObjectCollection> contents;
    EXPECT_EQ(scope->GetContents(contents.Out()), S_OK);
}

// Each row makes one call fail and checks the status, the text and the action number of the
// QorResult thrown. Most rows expect the set's own text in place of the host's; the rows run
// through the scope helper expect the host's E_FAIL and its text passed on unchanged.
TEST_F(DocIOHelperTest, EveryFailureHasItsStatusAndMessage) {
    constexpr const char* kHostText = "The host refuses.";
    std::filesystem::create_directories(Folder());
    QorComPtr<IHFDocumentRoot> model = Model("Model");
    m_set.Record(kSolutionModel, model.Get());
    m_set.Record(kExperimentChart, Chart({1}).Get());
    // A null fault means nothing is planned in the host, because the call fails by its argument or
    // by the documents recorded.
    struct Case {
        const char* fault;
        std::function<void()> run;
        HRESULT status;
        std::string message;
        int action;
    };
    QorComPtr<IHFDocumentManager> documents;
    QorComPtr<IHFDiskManager> disk;
    QorComPtr<IHFScopeManager> scopes;
    // A set holding one chart document of the given charts as kinds 2 and 3.
    std::vector<std::unique_ptr<TestSet>> sets;
    auto chartSet = [&](std::vector<int> graphs) -> TestSet& {
        sets.push_back(std::make_unique<TestSet>(m_host.ContainerRoot()));
        // The same document goes in under both chart kinds, so one helper serves the experiment
        // and the solution getter.
        QorComPtr<IHFDocumentRoot> chart = Chart(graphs);
        sets.back()->Record(kExperimentChart, chart.Get());
        sets.back()->Record(kSolutionChart, chart.Get());
        return *sets.back();
    };
    // The scope is fetched first and then searched. The faults planned for this helper sit in the
    // second part, on the contents, their count and the item.
    auto single = [&] {
        QorComPtr<IUnknown> object;
        GetSingleScopeObject(nullptr, object, m_set.GetContentScope(kSolutionModel));
    };
    const std::vector<Case> kCases = {
        {"IHFContainerRoot::get_DocumentManager", [&] { m_set.GetDocumentManager(documents); },
         E_UNEXPECTED, "Unable to get document manager interface", 1},
        {"IHFContainerRoot::get_DiskManager", [&] { m_set.GetDiskManager(disk); }, E_UNEXPECTED,
         "Unable to get Disk manager interface", 1},
        {"IHFDocumentManager::get_ScopeManager", [&] { m_set.GetScopeManager(scopes); },
         E_UNEXPECTED, "Unable to get Scope manager interface", 1},
        {"IHFDocumentManager::NewDocument",
         [&] { m_set.AddNewDocument("VORovodozar.TextDocument", kStatusText); }, E_UNEXPECTED,
         "Unable to create new document.", 0},
        {nullptr, [&] { m_set.GetDocumentName(nullptr); }, E_UNEXPECTED,
         "Document pointer empty, document name cannot be deduced.", 0},
        {"IHFDocumentRoot::get_Name", [&] { m_set.GetSolutionModelName(); }, E_UNEXPECTED,
         "Unable to get document name. ", 1},
        {"IHFDocumentManager::SaveDocumentAs",
         [&] { m_set.ExportDocument(Folder(), "Test", kSolutionModel); }, E_UNEXPECTED,
         "Unable to export Test Solution.xsd\n", 1},
        {"IHFDocumentManager::ImportDocument",
         [&] { m_set.LoadDocument(Folder(), "Test", kReferenceModel); }, E_UNEXPECTED,
         "Unable to reference document" + Folder() + "/Test_Reference.xsd", 0},
        {"IHFDocumentRoot::get_ContentAsScope", [&] { m_set.GetContentScope(kSolutionModel); },
         E_UNEXPECTED, "Unable to get document content as scope.", 0},
        {"IPKChart2dDocument::get_Charts", [&] { m_set.GetExperimentGraph(); }, E_ABORT,
         "Failed to get chart collection", 0},
        {"IHFScope::GetContents", single, E_FAIL, kHostText, 0},
        {"IHFObjectCollection::get_Count", single, E_FAIL, kHostText, 0},
        {"IHFObjectCollection::Item", single, E_FAIL, kHostText, 0},
        {nullptr,
         [&] {
             chartSet({1, 1}).GetExperimentGraph();
         },
         E_ABORT, "Chart document must contain one and only onechart", 0},
        {nullptr,
         [&] {
             chartSet({1, 1}).GetSolutionChart();
         },
         E_ABORT, "Chart document must contain one and only onechart", 0},
        {nullptr, [&] { chartSet({2}).GetExperimentGraph(); }, E_UNEXPECTED,
         "Experiment chart contains 2 <> 1 graph.", 0},
        {nullptr,
         [&] {
             TestSet set(m_host.ContainerRoot());
             set.Record(kSolutionChart, model.Get());
             set.GetSolutionChart();
         },
         E_NOINTERFACE, "", 0},
        {nullptr,
         [&] {
             TestSet set(m_host.ContainerRoot());
             set.Record(kStatusText, model.Get());
             set.GetTextDocument(kStatusText);
         },
         E_NOINTERFACE, "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, E_FAIL, kHostText);
        // The exception is caught here and not through Attempt, because the action number is
        // compared as well as the status and the text.
        QorResult raised;
        try {
            c.run();
        } catch (const QorResult& result) {
            raised = result;
        }
        EXPECT_EQ(raised.Status(), c.status);
        // The text that goes with E_NOINTERFACE is not compared; the empty message in those rows
        // is there to fill the column.
        if (c.status != E_NOINTERFACE) {
            EXPECT_EQ(raised.Message(), c.message);
        }
        EXPECT_EQ(raised.Action(), c.action);
    }
    // An import that succeeds without a document.
    Host::ResetObservations();
    // S_FALSE counts as success, so the status check of the import passes and the missing document
    // has to be noticed separately. The text differs accordingly: "Unable to load document" here,
    // "Unable to reference document" when the import itself fails.
    Host::PlanFault("IHFDocumentManager::ImportDocument", S_FALSE);
    Outcome outcome = Attempt([&] { m_set.LoadDocument(Folder(), "Test", kReferenceModel); });
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Unable to load document " + Folder() + "/Test_Reference.xsd");
    QorComPtr<IHFDocumentRoot> held;
    EXPECT_FALSE(m_set.GetDocument(kReferenceModel, held));
    // A root object that is no container root leaves the set without managers.
    TestSet rootless(model.Get());
    EXPECT_EQ(Attempt([&] { rootless.GetDocumentManager(documents); }).status, E_POINTER);
}

}  // namespace

namespace {

// The run phases on the "Rutile start" model and its pattern.
class RunDocumentsTest : public ::testing::Test {
protected:
    // The run folder has to exist before a test saves into it. The log is cleared last, so that
    // the counts of new documents and saves in the tests leave out what the project's setup did.
    RunDocumentsTest() : m_host(m_project.HostApp()), m_set(m_host.ContainerRoot()) {
        std::filesystem::create_directories(Folder());
        Host::ResetObservations();
    }
    std::string Folder() const { return m_host.DocumentsFolder() + "/Run"; }
    Host::CChartGraph* Pattern() { return m_project.Pattern(); }
    // Every file below the project's folder, as paths.
    std::set<std::string> ProjectFiles() const {
        // A set of paths lets a test subtract the files it found before a run from those present
        // afterwards, and so catch a stray file anywhere in the project and not just in the run
        // folder.
        std::set<std::string> files;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(m_host.ProjectFolder()))
            if (entry.is_regular_file()) files.insert(entry.path().string());
        return files;
    }
    // An installed template of one chart a count, each graph holding points.
    void InstallTemplate(const std::string& name, const std::vector<int>& graphCounts) {
        // The document starts without charts and gets one for each count given: {5} is one chart
        // of five graphs, {3, 3} two charts of three. Graph 2, for example, holds the heights 20,
        // 40 and 60. The points matter, because emptying a graph could not be seen on an empty
        // template.
        auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
        for (int graphs : graphCounts) {
            Host::CChart2d* added = chart->AddChart();
            for (int g = 1; g <= graphs; ++g)
                added->AddGraph()->SetPoints({1, 2, 3}, {g * 10.0, g * 20.0, g * 30.0});
        }
        ASSERT_EQ(chart->Save(m_project.Installed(name)), S_OK);
    }
    // Takes over the caller's reference to a freshly made model, registers it with the host and
    // returns a counted reference, so the caller must not release the raw pointer as well.
    QorComPtr<IHFDocumentRoot> Open(Host::CModelDocument* made) {
        auto model = QorComPtr<Host::CModelDocument>::Adopt(made);
        QorComPtr<IHFDocumentManager> documents;
        m_set.GetDocumentManager(documents);
        EXPECT_EQ(static_cast<Host::CDocumentManager*>(documents.Get())
                      ->AddDocument(static_cast<IHFDocumentRoot*>(model.Get())),
                  S_OK);
        return QorComPtr<IHFDocumentRoot>(static_cast<IHFDocumentRoot*>(model.Get()));
    }
    // Stands for the preparing half of a run: from the user's scope and pattern it fills the
    // solution model, the reference model and the experiment chart, kinds 0 to 2.
    void Prepare() { m_set.SetReferenceModel(m_project.Scope(), Pattern()); }
    std::set<DocumentKind> Kinds() const {
        std::set<DocumentKind> kinds;
        QorComPtr<IHFDocumentRoot> held;
        // Kinds recorded with a null document are left out, because HasDocument refuses them.
        for (DocumentKind kind = 0; kind < 8; ++kind)
            if (m_set.HasDocument(kind, held)) kinds.insert(kind);
        return kinds;
    }

    launch_test::LaunchProject m_project;
    Host::InMemoryHost& m_host;
    TestSet m_set;
};

TEST_F(RunDocumentsTest, TheOutputsEachFlagMakes) {
    struct Case {
        uint32_t flags;
        std::set<DocumentKind> made;
    };
    // Kinds 0, 3 and 5 come with any flags, and the value 1 adds nothing to them. The value 2 adds
    // kind 6, and 4 adds kind 4 and kind 6 with it, so 7 gives the same set as 4 alone.
    const Case kCases[] = {{0, {0, 3, 5}},
                           {1, {0, 3, 5}},
                           {2, {0, 3, 5, 6}},
                           {4, {0, 3, 4, 5, 6}},
                           {7, {0, 3, 4, 5, 6}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flags);
        // A new set for each row: an entry left from the row before would be kept by the recording
        // rule and counted as made by this one.
        TestSet set(m_host.ContainerRoot());
        // The makers copy from the reference model and fail without one, so it is recorded by hand
        // here in place of the preparing step.
        set.Record(
            kReferenceModel,
            QorComPtr<IHFDocumentRoot>(static_cast<IHFDocumentRoot*>(&m_project.Model())).Get());
        Outcome outcome = Attempt([&] { set.CreateOutputDocuments(c.flags, Folder(), "Test"); });
        ASSERT_EQ(outcome.status, S_OK) << outcome.message;
        std::set<DocumentKind> kinds;
        QorComPtr<IHFDocumentRoot> held;
        // The reference model is skipped because the test put it there itself.
        for (DocumentKind kind = 0; kind < 8; ++kind)
            if (kind != kReferenceModel && set.HasDocument(kind, held)) kinds.insert(kind);
        EXPECT_EQ(kinds, c.made);
    }
    // The rows share one folder and one base name, so this checks what they have written between
    // them, not which flag wrote which file.
    for (const char* file : {"Test Solution.xsd", "Test Solution.xcd", "Test.xtd", "Test.txt",
                             "KTXQuarzel_Extension_Test.xcv"})
        EXPECT_TRUE(std::filesystem::exists(Folder() + "/" + file)) << file;
}

TEST_F(RunDocumentsTest, TheReferenceModelAndTheExperimentChart) {
    // The templates' contents and the list of files are taken before the first step, as the state
    // to compare with at the end.
    const std::string installed =
        launch_test::TestFile(m_project.Installed("ExpData_Template.xcd"));
    const std::string final = launch_test::TestFile(m_project.Installed("FinalData_Template.xcd"));
    const std::set<std::string> before = ProjectFiles();
    Prepare();
    EXPECT_EQ(Kinds(), (std::set<DocumentKind>{0, 1, 2}));
    QorComPtr<IHFDocumentRoot> model, reference;
    m_set.GetDocument(kSolutionModel, model);
    m_set.GetDocument(kReferenceModel, reference);
    // The solution model is the user's own document, found through the scope, whereas the
    // reference must be a separate copy: the first is refilled later, and the second has to
    // survive that as the starting structure.
    EXPECT_EQ(model.Get(), static_cast<IHFDocumentRoot*>(&m_project.Model()));
    EXPECT_NE(reference.Get(), model.Get());
    // The chart titled with the model's name, holding the pattern whole.
    IPKChart2dGraph* graph = m_set.GetExperimentGraph();
    ASSERT_NE(graph, nullptr);
    // The interface is cast to the host's own graph class so that the points can be compared
    // directly with those of the source pattern.
    auto* filled = dynamic_cast<Host::CChartGraph*>(graph);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->X(), Pattern()->X());
    EXPECT_EQ(filled->Y(), Pattern()->Y());
    QorComPtr<IPKChart2d> chart;
    m_set.GetChartOfKind(kExperimentChart, chart);
    QorComPtr<IPKChart2dProperties> properties;
    QorComPtr<IPKChartTitle> title;
    chart->get_Properties(properties.Out());
    properties->get_Title(title.Out());
    QorBSTR text;
    title->get_Text(text.Out());
    EXPECT_EQ(text.ToString(), "Rutile start");

    Outcome outcome = Attempt([&] {
        m_set.SaveInputs(Folder(), "Test");
        m_set.CreateOutputDocuments(7, Folder(), "Test");
    });
    ASSERT_EQ(outcome.status, S_OK) << outcome.message;
    // Solution model refilled in place; a second working model stays unrecorded.
    QorComPtr<IHFDocumentRoot> solution, again, working, working2;
    m_set.GetDocument(kSolutionModel, solution);
    // Calling the maker a second time must neither fail nor swap the document, since others may
    // already hold the one recorded.
    m_set.CreateSolutionModel();
    m_set.GetDocument(kSolutionModel, again);
    EXPECT_EQ(solution.Get(), again.Get());
    m_set.GetDocument(kWorkingModel, working);
    m_set.CreateWorkingModel();
    m_set.GetDocument(kWorkingModel, working2);
    EXPECT_EQ(working.Get(), working2.Get());
    // New models: the reference, the trajectory and the two working copies; the solution model
    // of this one set is the user's, refilled in place.
    EXPECT_EQ(
        Host::CallLog::EntriesOf("IHFDocumentManager::NewDocument VORovodozar.Atomistic3dDocument")
            .size(),
        4u);
    // The copies are made in memory; the installed templates stay as they are.
    EXPECT_EQ(launch_test::TestFile(m_project.Installed("ExpData_Template.xcd")), installed);
    EXPECT_EQ(launch_test::TestFile(m_project.Installed("FinalData_Template.xcd")), final);
    // Nothing but the run's own files is written anywhere in the project.
    std::set<std::string> written;
    // Subtracting the earlier files leaves what this run wrote, and the equality below works both
    // ways: a missing file fails it as much as an additional one.
    for (const std::string& file : ProjectFiles())
        if (!before.count(file)) written.insert(file);
    std::set<std::string> expected;
    for (const char* file :
         {"Test_Reference.xsd", "Test Experiment.xcd", "Test Solution.xsd", "Test Solution.xcd",
          "Test.xtd", "Test.txt", "KTXQuarzel_Extension_Test.xcv"})
        expected.insert(Folder() + "/" + file);
    EXPECT_EQ(written, expected);

    // The run's list, usable once the set is gone.
    RunDocumentList list;
    {
        // The inner block ends the set's life before the list is used, so the checks below show
        // that the list itself keeps the documents' contents alive.
        TestSet run(m_host.ContainerRoot());
        // Kinds 4 and 7 are left out, so their places in the list must come out null without
        // disturbing the others.
        for (DocumentKind kind : {0, 1, 2, 3, 5, 6}) {
            QorComPtr<IHFDocumentRoot> document;
            m_set.GetDocument(kind, document);
            run.Record(kind, document.Get());
        }
        run.CollectRunDocuments(list);
        QorComPtr<IHFDocumentRoot> held;
        // Collecting the list also drops the reference model from the set, which is why its place
        // is null below although it was recorded.
        EXPECT_FALSE(run.GetDocument(kReferenceModel, held));
    }
    // The list is indexed by kind and has a place for all eight, used or not.
    ASSERT_EQ(list.size(), 8u);
    for (DocumentKind kind : {1, 4, 7}) EXPECT_EQ(list[kind], nullptr);
    QorComPtr<IHFObjectCollection> contents;
    // What a place holds depends on its kind: a scope for the models and the trajectory, a chart
    // for the solution chart and a graph for the experiment. The casts are unchecked, so a reader
    // has to ask for the interface that belongs to the index.
    EXPECT_EQ(static_cast<IHFScope*>(list[0])->GetContents(contents.Out()), S_OK);
    EXPECT_EQ(static_cast<IHFScope*>(list[6])->GetContents(contents.Out()), S_OK);
    LONG graphs = 0;
    EXPECT_EQ(static_cast<IPKChart2d*>(list[3])->get_GraphCount(&graphs), S_OK);
    EXPECT_EQ(graphs, 3);
    QorVariant x;
    EXPECT_EQ(static_cast<IPKChart2dGraph*>(list[2])->get_XValues(x.Out()), S_OK);
    EXPECT_NE(list[5], nullptr);
}

TEST_F(RunDocumentsTest, NoModelOrNoPattern) {
    // A chart's scope yields no model, a scope over atoms of two models yields two: either way
    // kind 0 is recorded empty and its copy refused, and kinds 1 and 2 are not made.
    QorComPtr<IHFScope> chartScope;
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->get_ContentAsScope(chartScope.Out());
    auto other = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    other->AddAtom({"Si", 0, 0, 0, 1, 0.006, 1});
    auto atomOf = [](Host::CModelDocument& model) {
        return static_cast<IUnknown*>(static_cast<IPKModelObject*>(model.AtomObject(1)));
    };
    // The scope is built from one atom of each model and belongs to no document itself, so the
    // model has to be worked out from its objects, and they disagree.
    auto twoModels = QorComPtr<Host::CScope>::Adopt(
        Host::NewScope(nullptr, {atomOf(m_project.Model()), atomOf(*other.Get())}));
    for (IUnknown* scope : {static_cast<IUnknown*>(chartScope.Get()),
                            static_cast<IUnknown*>(static_cast<IHFScope*>(twoModels.Get()))}) {
        TestSet set(m_host.ContainerRoot());
        Outcome outcome = Attempt([&] { set.SetReferenceModel(scope, Pattern()); });
        EXPECT_EQ(outcome.status, E_UNEXPECTED);
        EXPECT_EQ(outcome.message,
                  "Zero document pointer: Need valid document for copy operation.");
        QorComPtr<IHFDocumentRoot> held;
        // The empty entry is left behind after the failure: GetDocument says the kind is there and
        // hands back null. A later Record for kind 0 would be ignored until that entry is removed.
        EXPECT_TRUE(set.GetDocument(kSolutionModel, held));
        EXPECT_FALSE(held);
        EXPECT_FALSE(set.GetDocument(kReferenceModel, held));
        EXPECT_FALSE(set.GetDocument(kExperimentChart, held));
    }
    // A null pattern: kinds 0 and 1, then the bare E_INVALIDARG.
    QorComPtr<IHFDocumentRoot> held;
    TestSet set(m_host.ContainerRoot());
    // The pattern is looked at after the models are done, so this failure leaves a half-filled
    // set: the reference copy exists and the experiment chart does not.
    Outcome outcome = Attempt([&] { set.SetReferenceModel(m_project.Scope(), nullptr); });
    EXPECT_EQ(outcome.status, E_INVALIDARG);
    EXPECT_TRUE(set.HasDocument(kReferenceModel, held));
    EXPECT_FALSE(set.GetDocument(kExperimentChart, held));
    // The same set is used again, already filled. The null scope is refused before anything
    // recorded comes into play.
    outcome = Attempt([&] { set.SetReferenceModel(nullptr, Pattern()); });
    EXPECT_EQ(outcome.status, E_POINTER);
    EXPECT_EQ(outcome.message, "IHFScope interface required.");
}

// The run phase starts from the run folder: the inputs opened again and the module state saved
// beside them put back into the extension's logics.
TEST_F(RunDocumentsTest, ReloadAllOpensTheInputsAndPutsTheStateBack) {
    QorComPtr<IHFStateValues> quellan = m_host.StateValues("Quellan");
    ASSERT_TRUE(quellan);
    // The value is set to 2, saved, and then changed to 0. Without that change the check after the
    // reload would pass even if nothing had been put back.
    ASSERT_EQ(quellan->SetLong(u"FigureOfMeritType", 2), S_OK);
    Prepare();
    m_set.SaveInputs(Folder(), "Test");
    ASSERT_EQ(quellan->SetLong(u"FigureOfMeritType", 0), S_OK);

    // A new set with no entries stands for the run phase, so what it holds afterwards can have
    // come only from the run folder.
    TestSet run(m_host.ContainerRoot());
    Host::ResetObservations();
    Outcome outcome = Attempt([&] { run.ReloadAll(Folder(), "Test"); });
    ASSERT_EQ(outcome.status, S_OK) << outcome.message;
    LONG figure = -1;
    ASSERT_EQ(quellan->GetLong(u"FigureOfMeritType", &figure), S_OK);
    EXPECT_EQ(figure, 2);
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::FindDocument"),
              std::vector<std::string>{"IHFDocumentManager::FindDocument " + Folder() +
                                       "/KTXQuarzel_Extension_Test.xcv"});
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFModuleState::RetrieveState").size(), 1u);
    QorComPtr<IHFDocumentRoot> reference, prepared;
    ASSERT_TRUE(run.HasDocument(kReferenceModel, reference));
    m_set.GetDocument(kReferenceModel, prepared);
    // The prepared documents are still open in the host, and importing their file hands back the
    // open one.
    EXPECT_EQ(reference.Get(), prepared.Get());  // the document bound to the file
    EXPECT_NE(run.GetExperimentGraph(), nullptr);

    // A reference file the host refuses stops the reload before the chart or the state.
    TestSet refused(m_host.ContainerRoot());
    Host::ResetObservations();
    Host::PlanFault("IHFDocumentManager::ImportDocument", E_ACCESSDENIED, "Locked.");
    outcome = Attempt([&] { refused.ReloadAll(Folder(), "Test"); });
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Unable to reference document" + Folder() + "/Test_Reference.xsd");
    // One import in the log means the reload gave up at the reference model and did not go on to
    // the experiment chart's file.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFDocumentManager::ImportDocument").size(), 1u);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::FindDocument").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFModuleState::RetrieveState").empty());
    QorComPtr<IHFDocumentRoot> held;
    EXPECT_FALSE(refused.GetDocument(kExperimentChart, held));
}

// The solution chart empties every graph of its template, which needs three at least.
TEST_F(RunDocumentsTest, TheSolutionChartEmptiesEveryGraphOfItsTemplate) {
    // Five graphs, two more than the minimum, show that the emptying follows the template's own
    // count and does not stop at the third.
    InstallTemplate("FinalData_Template.xcd", {5});
    const std::string installed =
        launch_test::TestFile(m_project.Installed("FinalData_Template.xcd"));
    ASSERT_EQ(Attempt([&] { m_set.AddSolutionChart(); }).status, S_OK);
    IPKChart2d* chart = m_set.GetSolutionChart();
    ASSERT_NE(chart, nullptr);
    auto* own = dynamic_cast<Host::CChart2d*>(chart);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->GraphCount(), 5);
    for (LONG g = 1; g <= 5; ++g) {
        SCOPED_TRACE(g);
        EXPECT_TRUE(own->Graph(g)->X().empty());
        EXPECT_TRUE(own->Graph(g)->Y().empty());
    }
    // The emptying was done on the copy in memory, so the installed file still has its points for
    // the next run.
    EXPECT_EQ(launch_test::TestFile(m_project.Installed("FinalData_Template.xcd")), installed);

    // Writes over the same installed file. A new set is needed too, because the first one already
    // has its solution chart.
    InstallTemplate("FinalData_Template.xcd", {2});
    TestSet twoGraphs(m_host.ContainerRoot());
    Host::ResetObservations();
    Outcome outcome = Attempt([&] { twoGraphs.AddSolutionChart(); });
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Template contains 2 < 3 graphs.");
    // The update begun on the copy is ended before the error goes out.
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKChart2dDocument::EndUpdate").size(), 1u);
    QorComPtr<IHFDocumentRoot> held;
    // The chart is recorded only once it is complete, so a failed attempt leaves the kind free.
    EXPECT_FALSE(twoGraphs.GetDocument(kSolutionChart, held));
}

// Every failure of the makers, the copies, the template copies, the charts and the module state,
// each reached through the host's fault plan, a template of the wrong shape or the member called
// with what it refuses.
TEST_F(RunDocumentsTest, EveryFailureOfTheMakersHasItsStatusAndMessage) {
    constexpr const char* kHostText = "The host refuses.";
    // faultStatus is what the host is told to return, and status is what the caller should see;
    // they differ wherever the set replaces the host's error by its own. finalTemplate gives the
    // graph count of each chart in the template installed for the row, by default one chart of
    // three.
    struct Case {
        const char* name;
        const char* fault;  // planned with E_FAIL and the host's text, or the fault status
        int nth;
        std::function<void()> run;
        HRESULT status;
        std::string message;
        HRESULT faultStatus = E_FAIL;
        std::vector<int> finalTemplate = {3};
    };
    const std::string core = m_host.InstallationFolder() + "/";
    // The path is written with the backslashes the set puts into its message, because the text is
    // compared exactly.
    const std::string finalPath =
        core + "Resources\\Analytical\\Quellan\\" + "FinalData_Template.xcd";
    // The reload rows need a saved state to find. The row "no saved state" asks for the base name
    // "Other" instead, for which none was written.
    m_set.SaveModuleState(Folder(), "Test");
    IHFDocumentRoot* model = &m_project.Model();
    // An empty target makes CopyDocument create the new document itself, so this lambda can reach
    // the failures of the creation as well as those of the stream.
    auto copy = [&] {
        QorComPtr<IHFDocumentRoot> target;
        m_set.CopyDocument(model, target, "VORovodozar.Atomistic3dDocument");
    };
    QorComPtr<IHFDocumentRoot> existing = Open(Host::NewModelDocument());
    // A target that is already there is emptied and loaded in place, without a new document. The
    // pointer is copied first, so the row works on "existing" without changing the variable.
    auto refill = [&] {
        QorComPtr<IHFDocumentRoot> into = existing;
        m_set.CopyDocument(model, into, "VORovodozar.Atomistic3dDocument");
    };
    // A temporary set for each call keeps kind 3 unrecorded, so one row cannot affect the next.
    auto solutionChart = [&] { TestSet(m_host.ContainerRoot()).AddSolutionChart(); };
    auto experimentChart = [&] {
        QorComPtr<IHFDocumentRoot> chart;
        m_set.MakeExperimentChart(chart, Pattern(), "Title");
    };
    auto save = [&] { m_set.SaveModuleState(Folder(), "Test"); };
    auto reload = [&] { m_set.ReloadModuleState(Folder(), "Test"); };
    const std::vector<Case> kCases = {
        {"null source", nullptr, 0,
         [&] {
             QorComPtr<IHFDocumentRoot> target;
             m_set.CopyDocument(nullptr, target, "VORovodozar.Atomistic3dDocument");
         },
         E_UNEXPECTED, "Zero document pointer: Need valid document for copy operation."},
        {"no stream", "IClassFactory::CreateInstance", 0, copy, E_UNEXPECTED,
         "Can't Create Memory Stream"},
        {"stream not opened", "IHFStream::Open", 0, copy, E_UNEXPECTED,
         "Can't Open file stream for writing. "},
        {"source not saved", "IHFPersistence::SaveTo", 0, copy, E_UNEXPECTED,
         "Unable to save to stream"},
        {"copy not created", "IHFDocumentManager::NewDocument", 0, copy, E_UNEXPECTED,
         "Unable to create new document."},
        {"copy not emptied", "IHFPersistence::InitNew", 0, copy, E_UNEXPECTED,
         "Can't Init-New on document to re-load:"},
        {"target not emptied", "IHFPersistence::InitNew", 0, refill, E_UNEXPECTED,
         "Can't Init-New on document to re-load:"},
        {"copy not loaded", "IHFPersistence::LoadFrom", 0, copy, E_UNEXPECTED,
         "Can't LoadFrom stream, while re-loading:"},
        {"stream not closed", "IHFStream::Close", 0, copy, E_UNEXPECTED,
         "Unable to close the stream"},
        {"no folder manager", "IHFContainerRoot::get_FolderManager", 0, solutionChart, E_UNEXPECTED,
         std::string("Unable to get Folder manager interface") + kHostText},
        {"no core folder", "IHFFolderManager::get_CoreFolder", 0, solutionChart, E_FAIL,
         "Unable to obtain core folder"},
        {"template not opened", "IHFDocumentManager::ImportDocument", 0, solutionChart,
         E_UNEXPECTED, "Unable to reference document" + finalPath},
        // A copy the host makes as nothing is refused by the copy itself, before the template's
        // own check for an empty copy could see it.
        {"template copy made as nothing", "IHFDocumentManager::NewDocument", 0, solutionChart,
         E_POINTER, "", S_FALSE},
        {"experiment chart without a pattern", nullptr, 0,
         [&] {
             QorComPtr<IHFDocumentRoot> chart;
             m_set.MakeExperimentChart(chart, nullptr, "Title");
         },
         E_INVALIDARG, ""},
        {"experiment chart not writable", "IPKChart2dDocument::RequestWriteAccess", 0,
         experimentChart, E_ACCESSDENIED, kHostText, E_ACCESSDENIED},
        {"pattern unreadable", "IPKChart2dGraph::get_XValues", 0, experimentChart, E_UNEXPECTED,
         "Unable to retrieve X values."},
        {"experiment title refused", "IPKChartTitle::put_Text", 0, experimentChart, E_UNEXPECTED,
         "Unable to set chart title"},
        {"solution chart not writable", "IPKChart2dDocument::RequestWriteAccess", 0, solutionChart,
         E_ACCESSDENIED, kHostText, E_ACCESSDENIED},
        {"solution chart update refused", "IPKChart2dDocument::BeginUpdate", 0, solutionChart,
         E_ACCESSDENIED, kHostText, E_ACCESSDENIED},
        {"solution chart update not ended", "IPKChart2dDocument::EndUpdate", 0, solutionChart,
         E_ACCESSDENIED, kHostText, E_ACCESSDENIED},
        {"template of two charts",
         nullptr,
         0,
         solutionChart,
         E_ABORT,
         "Chart document must contain one and only onechart",
         E_FAIL,
         {3, 3}},
        {"template of two graphs",
         nullptr,
         0,
         solutionChart,
         E_UNEXPECTED,
         "Template contains 2 < 3 graphs.",
         E_FAIL,
         {2}},
        {"graph not emptied", "IPKChart2dGraph::Clear", 0, solutionChart, E_FAIL,
         "Unable to clean graph"},
        {"no module manager", "IHFContainerRoot::get_ModuleManager", 0, save, E_FAIL,
         "Failed to get Module Manager"},
        {"no extension", "IHFModuleManager::GetExtension", 0, save, E_FAIL,
         "Failed to get Extension"},
        {"no state manager", "IHFContainerRoot::get_StateManager", 0, save, E_FAIL,
         "Failed to get State Manager"},
        {"state not saved", "IHFStateManager::SaveModuleState", 0, save, E_UNEXPECTED,
         "Unable to save module state."},
        {"state not found", "IHFDocumentManager::FindDocument", 0, reload, E_UNEXPECTED,
         "Unable to find document for re-load:" + Folder() + "/KTXQuarzel_Extension_Test.xcv"},
        {"no saved state", nullptr, 0, [&] { m_set.ReloadModuleState(Folder(), "Other"); },
         E_UNEXPECTED, "Unable to import saved module state."},
        {"state content unavailable", "IHFDocumentInfo::get_Content", 0, reload, E_UNEXPECTED,
         "Unable to get get module state content."},
        {"state not applied", "IHFModuleState::RetrieveState", 0, reload, E_UNEXPECTED,
         "Unable to retrieve state information."},
        {"no scope", nullptr, 0, [&] { m_set.SetReferenceModel(nullptr, Pattern()); }, E_POINTER,
         "IHFScope interface required."},
        {"trajectory without a reference", nullptr, 0, [&] { m_set.CreateTrajectoryDocument(); },
         E_UNEXPECTED, "No reference model found.\nUnable to create trajectory document."},
        {"working model without a reference", nullptr, 0, [&] { m_set.CreateWorkingModel(); },
         E_UNEXPECTED, "No reference model found.\nUnable to create target document for updates."},
        {"solution model without a reference", nullptr, 0, [&] { m_set.CreateSolutionModel(); },
         E_UNEXPECTED, "No reference model found.\nUnable to create target document for updates."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The template is installed anew for each row, so the two-chart and two-graph shapes do
        // not carry over into the rows after them. It comes before the fault is planned, so that
        // the fault meets the call under test and not the installing.
        InstallTemplate("FinalData_Template.xcd", c.finalTemplate);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, c.faultStatus, kHostText, c.nth);
        Outcome outcome = Attempt(c.run);
        EXPECT_EQ(outcome.status, c.status);
        // The text is skipped only for E_POINTER with an empty message, as in the template copy
        // made as nothing. An empty message with another status is compared and means that no text
        // may come with it, as for the chart without a pattern.
        if (c.status != E_POINTER || !c.message.empty()) {
            EXPECT_EQ(outcome.message, c.message);
        }
    }

    // A host without the memory stream's class.
    Host::ResetObservations();
    // With the class revoked the copy cannot even look up the stream's factory, which is an
    // earlier failure than the refused CreateInstance of the table.
    WemuExports::RevokeClassObject(Host::CLSID_HFMemoryStream);
    Outcome outcome = Attempt(copy);
    // The class is registered again before the checks, so that a failed check cannot leave later
    // tests without it. Attempt has caught the error, so this line is reached.
    Host::RegisterMemoryStreamClass();
    EXPECT_EQ(outcome.status, E_UNEXPECTED);
    EXPECT_EQ(outcome.message, "Can't find clsid for Memory Stream");
    EXPECT_EQ(CqzDocIOHelper::MakeModuleStateFileName("Test"), "KTXQuarzel_Extension_Test.xcv");
}

}  // namespace
