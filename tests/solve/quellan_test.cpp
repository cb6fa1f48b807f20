// The in-process structure solution: the component's shape and activation, Solve's steps in order,
// the outputs and the search's arguments the own state asks for, a whole run into the project's
// run folder and a second one into the same folder, a failed search, the views, the version
// pairs, and every failure with its status and message. The component has no registered path: the
// test makes it from the compiled-in sources and connects it as the host connects a logic.
#include "solve/quellan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "frame/component_table.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/model_document.h"
#include "host/text_document.h"
#include "host/whole_file.h"
#include "launch_test_support.h"
#include "platform/server/numerics/search_problems.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "support/loaded_module.h"
#include "support/model_atoms.h"
#include "trajectory/trj_handle.h"

namespace {

using namespace DocumentKinds;
using launch_test::Attempt;
using launch_test::Outcome;
using Entries = std::vector<std::string>;

// The text planted with host faults. An expected message that equals it shows the host's own
// description passed on; one that ends with it shows the component's words put in front.
constexpr const char* kHostText = "The host says no.";

// A CQuellan of the compiled-in sources, connected to the container root and, as "Quellan", to the
// extension; disconnected at the end.
class InProcessQuellan {
public:
    // Makes the component by hand: create, FinalConstruct, then ask the inner unknown for the main
    // face. The reference that came with creation is released only after m_face holds its own, so
    // m_face alone keeps the component alive from then on. With withState false the extension is
    // left unconnected, so a test can make that connection itself or do without its state.
    InProcessQuellan(Host::InMemoryHost& host, bool withState = true) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreateQuellan(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<CQuellan*>(made);
        m_face = QorComPtr<IKTQuellan>(made->GetInnerUnknown(), IID_IKTQuellan, true);
        made->GetInnerUnknown()->Release();
        EXPECT_EQ(Consumer()->OnConnect(m_host.ContainerRoot()), S_OK);
        if (withState) {
            EXPECT_EQ(ConnectExtension(), S_OK);
        }
    }
    // Runs before m_face lets go of the component. A test may already have disconnected it, so the
    // status of this second call is not looked at.
    ~InProcessQuellan() { Consumer()->OnDisconnect(m_host.ContainerRoot()); }
    // A copy would disconnect the same component a second time at its end.
    InProcessQuellan(const InProcessQuellan&) = delete;
    InProcessQuellan& operator=(const InProcessQuellan&) = delete;

    // Hands the status back rather than expecting S_OK, because one test plans a fault for this
    // very call. The context text is the name the component is connected under.
    HRESULT ConnectExtension() {
        QorVariant context = QorVariant::Text("Quellan");
        return m_face->OnConnect(m_host.Extension(), context.Get());
    }
    QorComPtr<IHFContainerRootConsumer> Consumer() const {
        return QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer,
                                                   true);
    }
    CQuellan* operator->() const { return m_component; }
    IKTQuellan* Face() const { return m_face.Get(); }
    IHFStateValues* Settings() const { return m_component->StateValues().Get(); }

private:
    Host::InMemoryHost& m_host;
    // A plain pointer without a reference of its own, good only as long as m_face lives. It
    // reaches the class's own methods, which the interface does not offer.
    CQuellan* m_component = nullptr;
    QorComPtr<IKTQuellan> m_face;
};

// The set's protected recording, for documents a test hands the run's steps itself.
class TestSet : public CqzDocIOHelper {
public:
    using CqzDocIOHelper::CqzDocIOHelper;
    using CqzDocIOHelper::Record;
};

// Each text found in the log after the one before it.
void ExpectInOrder(const std::vector<std::string>& texts) {
    // The position only moves forward, so entries between two texts are ignored, but a text listed
    // twice must be met twice. "Test Solution.xsd" stands twice in the list of steps: the first
    // finds the save when the outputs are made, the second the save after the search.
    const Entries& log = Host::CallLog::Entries();
    auto at = log.begin();
    for (const std::string& text : texts) {
        at = std::find_if(at, log.end(), [&](const std::string& entry) {
            return entry.find(text) != std::string::npos;
        });
        // The whole log goes into the message, since the missing text alone would not show which
        // step ran instead. FAIL leaves only this helper, so the calling test goes on.
        if (at == log.end()) {
            std::string all;
            for (const std::string& entry : log) all += entry + "\n";
            FAIL() << "missing in order: " << text << "\n" << all;
        }
        // Steps past the match; otherwise the next text could be found in the same entry and one
        // call would count for two steps.
        ++at;
    }
}

// Counts the log entries of one call, by its prefix, that also hold the text. Without a text,
// every entry of that call counts.
int Count(const std::string& prefix, const std::string& text = std::string()) {
    int found = 0;
    for (const std::string& entry : Host::CallLog::EntriesOf(prefix))
        if (entry.find(text) != std::string::npos) ++found;
    return found;
}

// A project with the recovery molecule turned and moved away ("Molecule start", one motion group
// and the carboxyl's twister), the true crystal's pattern from 5 to 30 degrees, and a search of
// one cycle of 200 trials reported every 100.
class InProcessRunTest : public ::testing::Test {
protected:
    InProcessRunTest() : m_host(m_project.Host()), m_quellan(m_host) {
        using namespace NumericsTest;
        m_model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        m_model->SetName("Molecule start");
        m_model->SetPeriodicity(3);
        m_model->SetCell(RecoveryCell());
        // The four general positions of space group P2₁/c.
        for (const char* triplet : {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"})
            m_model->AddSymmetryOperator(QorBSTR(triplet).Get());
        // Ids run from 1 in the order the displaced reference lists its atoms. The motion group
        // takes all of them, while the twister's numbers below are written out by hand for this
        // order, so reordering the reference atoms would make it turn others.
        LONG id = 1;
        std::vector<LONG> all;
        for (const Numerics::Atom& atom : DisplacedReference(70.0)) {
            m_model->AddAtom({atom.element, atom.x, atom.y, atom.z, atom.occupancy, atom.uIso, id});
            all.push_back(id++);
        }
        m_model->AddMotionGroup(all);
        m_model->AddTorsionTwister({2, 1, 7, 8, {8, 9}});
        m_model->get_ContentAsScope(m_scope.Out());
        // Kept so that a test can show, after a run, that the user's model did not move.
        m_startAtoms = AtomsOf(*m_model.Get());

        // Starts from the settings the host's diffraction state holds and changes only the range
        // and step, in a local copy. The made pattern therefore agrees with the state in
        // everything else. From 5 to 30 degrees in steps of 0.02 is 25 / 0.02 = 1250 steps.
        Numerics::PatternSettings settings =
            Server::PatternSettingsOf(m_host.State("QuarzelState").Get());
        settings.twoThetaMin = 5.0;
        settings.twoThetaMax = 30.0;
        settings.twoThetaStep = 0.02;
        const ObservedPattern truth = TruthPattern(settings);
        m_patternDocument = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        // The graph pointer is borrowed from the chart, and m_patternDocument keeps both alive for
        // the test.
        m_pattern = m_patternDocument->Chart(1)->AddGraph();
        m_pattern->SetPoints(truth.twoTheta, truth.intensity);

        Budget(200, 100);
        Flags(false, 0);
        // Last on purpose: the setup above goes through the host too, and the first run test
        // expects an entirely empty log after a refused Solve.
        Host::ResetObservations();
    }

    // One cycle always, so the trials given are the whole search, and trials divided by interval
    // is the number of reports: 200 and 100 give two.
    void Budget(LONG trials, LONG interval) {
        IHFState* state = m_quellan->State().Get();
        CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, state, QorVariant::Int(1));
        CQuarzelCommon::SetPropertyValue(Server::kTrialsPerCycle, state, QorVariant::Int(trials));
        CQuarzelCommon::SetPropertyValue(Server::kReportInterval, state, QorVariant::Int(interval));
    }
    // "WriteTrajectory" set as the host sets a boolean (VARIANT_TRUE, -1).
    void Flags(bool writeTrajectory, LONG figureOfMerit) {
        // A failed assertion here ends only Flags, not the test that called it.
        ASSERT_EQ(m_quellan.Settings()->SetBool(u"WriteTrajectory",
                                                writeTrajectory ? VARIANT_TRUE : VARIANT_FALSE),
                  S_OK);
        ASSERT_EQ(m_quellan.Settings()->SetLong(u"FigureOfMeritType", figureOfMerit), S_OK);
    }
    HRESULT Solve() {
        return m_quellan.Face()->Solve(m_scope.Get(), static_cast<IPKChart2dGraph*>(m_pattern));
    }
    // The run folder as the host expands it, and as it lies on disk.
    std::string RunFolder() const { return m_host.DocumentsFolder() + "\\LocalQuellanTest"; }
    std::string DiskFolder() const { return m_host.DocumentsFolder() + "/LocalQuellanTest"; }
    std::vector<std::string> FolderFiles() const {
        std::vector<std::string> names;
        // The iterator throws when the folder does not exist, so this is for use after a run has
        // made it.
        for (const auto& entry : std::filesystem::directory_iterator(DiskFolder()))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted to compare with a fixed list.
        // The order is by character code: a space comes before a dot and a dot before an
        // underscore, which puts "Test Solution.xsd" before "Test.trj" and "Test_Reference.xsd"
        // last.
        std::sort(names.begin(), names.end());
        return names;
    }
    QorComPtr<IHFState> DiffractionState() { return m_host.State("QuarzelState"); }

    // The order of these members matters. The host reference comes out of the project and the
    // component connects to that host, so they are built in this order; in reverse at the end, the
    // component disconnects while the host still exists.
    TestProject m_project;
    Host::InMemoryHost& m_host;
    InProcessQuellan m_quellan;
    QorComPtr<Host::CModelDocument> m_model;
    QorComPtr<IHFScope> m_scope;
    std::vector<Numerics::Atom> m_startAtoms;
    QorComPtr<Host::CChartDocument> m_patternDocument;
    Host::CChartGraph* m_pattern = nullptr;
};

TEST(QuellanComponent, TheShapeOfTheJobLaunchWithoutARowInTheComponentTable) {
    TestProject project;
    InProcessQuellan quellan(project.Host(), false);
    IKTQuellan* face = quellan.Face();
    // The interface map, in order, each answered by its face.
    const IID* const kMapped[] = {
        &IID_IKTQuellan, &IID_ISupportErrorInfo, &IID_IHFStateChangeEvents,
        &IID_IHFLogic,   &IID_IDispatch,         &IID_IHFContainerRootConsumer};
    QorComPtr<ISupportErrorInfo> errors(face, IID_ISupportErrorInfo, true);
    for (const IID* iid : kMapped) {
        QorComPtr<IUnknown> answered;
        EXPECT_EQ(face->QueryInterface(*iid, answered.OutVoid()), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(*iid), S_OK);
    }
    QorComPtr<IUnknown> logic, main;
    face->QueryInterface(IID_IHFLogic, logic.OutVoid());
    face->QueryInterface(IID_IKTQuellan, main.OutVoid());
    // Both requests must give the very same pointer: the logic face is the main face, not a
    // separate one beside it.
    EXPECT_EQ(logic.Get(), main.Get());
    // The counterpart to the loop above: an interface outside the map must be answered with
    // S_FALSE, so a component that says yes to everything would fail here.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IKTPowderRefinement), S_FALSE);
    // No row: the "KTXQuarzel.Quellan" row stays the job launch.
    for (const CQorFactoryData& row : ComponentTable) {
        EXPECT_NE(*row.clsid, CLSID_Quellan);
        // This check passes silently if the table has no such row at all; the registry lookup
        // after the loop covers that, since it must succeed and give the same class.
        if (std::string(row.progId) == "KTXQuarzel.Quellan") {
            EXPECT_EQ(*row.clsid, CLSID_QuellanExe);
        }
    }
    CLSID registered;
    ASSERT_EQ(WemuExports::CLSIDFromProgID(QorBSTR("KTXQuarzel.Quellan").Get(), &registered), S_OK);
    EXPECT_EQ(registered, CLSID_QuellanExe);
}

TEST(QuellanComponent, ActivationAndDeactivation) {
    TestProject project;
    Host::InMemoryHost& host = project.Host();
    {
        // Connected to the container root only: no contained state to follow.
        InProcessQuellan quellan(host, false);
        // Activation needs the contained state to subscribe to, and here the extension was never
        // connected. Deactivation right after must still succeed, with nothing to undo.
        EXPECT_EQ(quellan->FinalActivation(), E_POINTER);
        EXPECT_EQ(TakeErrorDescription(), "Invalid state component.");
        EXPECT_EQ(quellan->FinalDeactivation(), S_OK);
    }
    {
        // Clears the log before the component is made, because it is the constructor's
        // ConnectExtension that subscribes.
        Host::ResetObservations();
        InProcessQuellan quellan(host);
        EXPECT_TRUE(Host::CallLog::Contains("IHFState::Advise 3"));
        // A plain pointer, so the reference QueryInterface gives must be released by hand below.
        // The three notifications accept null arguments and do nothing that fails.
        IHFStateChangeEvents* sink = nullptr;
        ASSERT_EQ(quellan.Face()->QueryInterface(IID_IHFStateChangeEvents,
                                                 reinterpret_cast<void**>(&sink)),
                  S_OK);
        EXPECT_EQ(sink->OnStatePropertyChanged(nullptr, nullptr), S_OK);
        EXPECT_EQ(sink->OnStateRefresh(nullptr), S_OK);
        EXPECT_EQ(sink->OnStateReplaced(nullptr, nullptr), S_OK);
        sink->Release();
        // The host's E_FAIL must not come through as it is: the component answers E_UNEXPECTED
        // with its own message. The fault is cleared before the block ends, as the destructor
        // disconnects once more.
        Host::PlanFault("IHFState::Unadvise", E_FAIL);
        EXPECT_EQ(quellan.Consumer()->OnDisconnect(host.ContainerRoot()), E_UNEXPECTED);
        EXPECT_EQ(TakeErrorDescription(), "Unable to de-activate state change events.");
        Host::ClearFaults();
    }
    Host::ResetObservations();
    // Made without its state so that the fault can be planned first; the constructor would
    // otherwise connect the extension at once and expect S_OK.
    InProcessQuellan quellan(host, false);
    Host::PlanFault("IHFState::Advise", E_FAIL);
    EXPECT_EQ(quellan.ConnectExtension(), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Unable to activate state change events.");
    Host::ClearFaults();
}

TEST(QuellanComponent, IsCompatibleVersionReadsItsRowsOneWay) {
    struct Case {
        USHORT firstMajor, firstMinor, secondMajor, secondMinor;
        bool compatible;
    };
    // The order of the pairs matters: 0.0 against 2.0 is compatible, 2.0 against 0.0 is not. Nor
    // is a higher second version enough in itself, as 0.1 against 0.2 and 1.0 against 2.0 are both
    // refused.
    const Case kCases[] = {{1, 2, 1, 2, true},  {0, 1, 0, 1, true},  {0, 0, 2, 0, true},
                           {2, 0, 0, 0, false}, {0, 1, 0, 2, false}, {1, 0, 2, 0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.firstMajor << "." << c.firstMinor << " "
                                        << c.secondMajor << "." << c.secondMinor);
        EXPECT_EQ(
            CQuellan::IsCompatibleVersion(c.firstMajor, c.firstMinor, c.secondMajor, c.secondMinor),
            c.compatible);
    }
}

TEST_F(InProcessRunTest, WithoutAGraphNothingIsMadeAndWithoutAScopeNoFolderIsAskedFor) {
    // The graph is checked before anything else, even before the host is asked for a state, hence
    // the empty log after it.
    EXPECT_EQ(m_quellan.Face()->Solve(m_scope.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(),
              "Please select an experimental powder\npattern using the Exp. Data tab.");
    EXPECT_TRUE(Host::CallLog::Entries().empty());

    // The scope is checked later than the graph, after the diffraction state has been read but
    // before the run folder or a document is made, so a refused call leaves nothing behind on
    // disk.
    EXPECT_EQ(m_quellan.Face()->Solve(nullptr, static_cast<IPKChart2dGraph*>(m_pattern)),
              E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "Zero scope pointer.");
    // The diffraction state was read, then nothing more.
    EXPECT_TRUE(Host::CallLog::Contains("IHFLogicCollection::Item QuarzelState"))
        << ::testing::PrintToString(Host::CallLog::Entries());
    EXPECT_EQ(Count("IHFProjectFolders::CreateFolder"), 0);
    EXPECT_EQ(Count("IHFDocumentManager::NewDocument"), 0);
}

TEST_F(InProcessRunTest, TheStepsRunInTheirOrder) {
    ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
    const std::string folder = RunFolder();
    // Only the order is checked; other entries may lie between these. The bare file names stand
    // for the first later entry that mentions them, whatever the call.
    ExpectInOrder({
        "IHFProjectFolders::CreateFolder \".\\LocalQuellanTest\" 8",
        "IHFFolderManager::ExpandPath \"%PROJECT_DOCUMENTS_FOLDER%\\\\LocalQuellanTest\"",
        // The inputs, saved from a set of their own.
        "Test_Reference.xsd",
        "Test Experiment.xcd",
        "IHFStateManager::SaveModuleState",
        // Opened again by the run's set.
        "IHFDocumentManager::ImportDocument 0 " + folder + "/Test_Reference.xsd",
        "IHFDocumentManager::ImportDocument 0 " + folder + "/Test Experiment.xcd",
        "IHFDocumentManager::FindDocument " + folder + "/KTXQuarzel_Extension_Test.xcv",
        "IHFModuleState::RetrieveState",
        // The outputs made and saved, the solution chart's update begun.
        "IHFDocumentManager::NewDocument VORovodozar.TextDocument",
        "Test Solution.xsd",
        "IHFStateManager::SaveModuleState",
        "IPKChart2dDocument::BeginUpdate flags=-1",
        // The search inside "Model updated".
        "IHFOperationManager::BeginOperation Model updated",
        "qlMain documents=8",
        "IHFOperation ended Model updated",
        // The results shown, the chart's update ended before its view, the outputs saved again.
        "IHFViewManager::OpenView Test",
        "IHFViewManager::OpenView Test Solution",
        "IPKChart2dDocument::EndUpdate flags=-1",
        "IHFViewManager::OpenView Test Solution",
        "Test Solution.xsd",
        "IHFStateManager::SaveModuleState",
    });
    EXPECT_EQ(m_host.OpenOperationCount(), 0);
}

TEST_F(InProcessRunTest, TheOutputsAndTheSearchsArgumentsTheOwnStateAsksFor) {
    struct Case {
        bool writeTrajectory;
        LONG figureOfMerit;
        bool trajectoryDocument;  // output flags 7 rather than 3
        bool trajectoryPath;
    };
    // The second row is the one that tells the two outputs apart: a figure of merit of 2 asks for
    // the trajectory document without a trajectory path. "WriteTrajectory" asks for both, whatever
    // the figure of merit.
    const Case kCases[] = {{false, 0, false, false},
                           {false, 2, true, false},
                           {true, 0, true, true},
                           {true, 2, true, true}};
    std::string path = RunFolder() + "\\Test.trj";
    // The search is given the path with forward slashes, while the host expands the folder with
    // backslashes.
    std::replace(path.begin(), path.end(), '\\', '/');
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.writeTrajectory << " " << c.figureOfMerit);
        Flags(c.writeTrajectory, c.figureOfMerit);
        Budget(100, 100);
        // Each case needs a log of its own, as the qlMain entries are compared as a whole list:
        // exactly one call, with exactly these arguments.
        Host::ResetObservations();
        ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
        // Compared with zero rather than one, because the outputs are saved when they are made and
        // again after the search.
        EXPECT_EQ(Count("IHFDocumentManager::SaveDocumentAs", "Test.xtd") > 0,
                  c.trajectoryDocument);
        // Entries 1, 4 and 7 null; the path only when "WriteTrajectory" is set.
        EXPECT_EQ(Host::CallLog::EntriesOf("qlMain"),
                  Entries{"qlMain documents=8 present=0,2,3,5,6 trajectory=" +
                          (c.trajectoryPath ? path : std::string())});
    }
}

TEST_F(InProcessRunTest, ARunLeavesItsFilesInTheRunFolderAndASecondRunWritesThereAgain) {
    Flags(true, 0);
    ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
    const std::vector<std::string> files = {"KTXQuarzel_Extension_Test.xcv",
                                            "Test Experiment.xcd",
                                            "Test Solution.xcd",
                                            "Test Solution.xsd",
                                            "Test.trj",
                                            "Test.txt",
                                            "Test.xtd",
                                            "Test_Reference.xsd"};
    EXPECT_EQ(FolderFiles(), files);
    // The user's model is not touched: the run works on copies of the saved reference.
    EXPECT_EQ(AtomsOf(*m_model.Get()).front().x, m_startAtoms.front().x);

    // The status text: the search's lines and its best Rwp.
    std::string status;
    ASSERT_EQ(Host::ReadWholeFile(DiskFolder() + "/Test.txt", &status), S_OK);
    EXPECT_NE(status.find("Quellan structure search"), std::string::npos) << status;
    EXPECT_NE(status.find("Trials 200 of 200"), std::string::npos) << status;
    const std::size_t best = status.find("Best Rwp ");
    ASSERT_NE(best, std::string::npos) << status;
    // "Best Rwp " is nine characters long, so the number starts at best + 9 and runs to the next
    // space, line end or percent sign. From "Best Rwp 12.34%" this takes "12.34".
    const std::string printed =
        status.substr(best + 9, status.find_first_of(" \n%", best + 9) - (best + 9));

    // The solution model read back from its file: its Rwp against the pattern, as the figures of
    // merit give it, is the best the status text prints, to the printed digits.
    auto solution = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    ASSERT_EQ(solution->Load(DiskFolder() + "/Test Solution.xsd"), S_OK);
    QorComPtr<IHFDocumentManager> documents;
    ASSERT_EQ(m_host.ContainerRoot()->get_DocumentManager(documents.Out()), S_OK);
    // CalculateFOMs is given only a scope; which pattern it compares with comes from
    // "ExpDocumentID" and "PatternID" in the diffraction state. So the chart document is made
    // known to the host's manager, its graph gets the ID 1, and the state is pointed at both.
    static_cast<Host::CDocumentManager*>(documents.Get())
        ->AddDocument(static_cast<IPKChart2dDocument*>(m_patternDocument.Get()));
    ASSERT_EQ(m_pattern->put_PatternID(1), S_OK);
    QorComPtr<IHFStateValues> diffraction = m_host.StateValues("QuarzelState");
    ASSERT_EQ(diffraction->SetString(u"ExpDocumentID", m_patternDocument->Identifier().c_str()),
              S_OK);
    ASSERT_EQ(diffraction->SetLong(u"PatternID", 1), S_OK);
    QorComPtr<IKTPowderDiffractionServer> figures(m_host.Logic("PowderDiffractionServer").Get(),
                                                  IID_IKTPowderDiffractionServer, true);
    QorComPtr<IHFScope> solutionScope;
    ASSERT_EQ(solution->get_ContentAsScope(solutionScope.Out()), S_OK);
    double rwp = 0, rp = 0, chi2 = 0;
    ASSERT_EQ(figures->CalculateFOMs(solutionScope.Get(), &rwp, &rp, &chi2), S_OK)
        << TakeErrorDescription();
    // The number of digits printed after the point: for "12.34", 5 - 2 - 1 = 2. Without a point it
    // is 0.
    const std::size_t decimals =
        printed.find('.') == std::string::npos ? 0 : printed.size() - printed.find('.') - 1;
    // The figure is a fraction and the text a percentage, hence the factor 100. The allowed
    // difference is half a unit of the last printed digit, 0.005 for two decimals. The relative
    // 1e-12 takes over when so many digits are printed that half a unit would be finer than the
    // calculation can repeat.
    EXPECT_NEAR(100.0 * rwp, std::stod(printed),
                std::max(0.5 * std::pow(10.0, -double(decimals)), 1e-12 * 100.0 * rwp))
        << printed;

    // The chart: observed, calculated and difference over the pattern's points.
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
    ASSERT_EQ(chart->Load(DiskFolder() + "/Test Solution.xcd"), S_OK);
    ASSERT_EQ(chart->Chart(1)->GraphCount(), 3);
    // All three graphs must share the pattern's own points exactly; the first must also carry its
    // observed intensities unchanged.
    for (LONG g = 1; g <= 3; ++g) EXPECT_EQ(chart->Chart(1)->Graph(g)->X(), m_pattern->X()) << g;
    EXPECT_EQ(chart->Chart(1)->Graph(1)->Y(), m_pattern->Y());

    // The trajectory: one frame per report.
    std::string trajectory = DiskFolder() + "/Test.trj";
    std::int32_t id = 0, code = 0, frames = 0, count = 0;
    TrjOpen(trajectory.c_str(), 100, id, code);
    // Nothing can be read through the handle if the open failed, so the test stops here.
    ASSERT_EQ(code, 0);
    TrjGetHeaderInt(id, 2021, &frames, 1, count, code);
    // 200 trials reported every 100 give two frames.
    EXPECT_EQ(frames, 2);
    TrjClose(id, code);

    // A second run: the host hands the same folder back (flag 8), and the files are written anew.
    std::filesystem::remove(DiskFolder() + "/Test Solution.xcd");
    Host::ResetObservations();
    ASSERT_EQ(Solve(), S_OK) << TakeErrorDescription();
    EXPECT_EQ(FolderFiles(), files);
    // Counts every entry whose name begins with the run folder's name, so a second folder with
    // something added to the name would be noticed too.
    int runFolders = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_host.DocumentsFolder()))
        if (entry.path().filename().string().rfind("LocalQuellanTest", 0) == 0) ++runFolders;
    EXPECT_EQ(runFolders, 1);
}

TEST_F(InProcessRunTest, AFailedSearchShowsAndSavesNothingAndEndsWhatItBegan) {
    // qlMain's status is a plain number, not an HRESULT; 3 taken as one would even count as
    // success. Solve must turn it into E_UNEXPECTED and put the number in the message.
    Host::PlanFault("qlMain", 3);
    EXPECT_EQ(Solve(), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Quellan failed.\nqlMain ended with status 3.");
    EXPECT_EQ(Count("IHFViewManager::OpenView"), 0);
    // The outputs were saved once, when they were made.
    EXPECT_EQ(Count("IHFDocumentManager::SaveDocumentAs", "Test Solution.xsd"), 1);
    // "Model updated" ended; every batch update begun was ended.
    EXPECT_EQ(m_host.OpenOperationCount(), 0);
    // Operations that have ended are listed here by name, which shows that "Model updated" was
    // really begun and closed, where an open count of zero alone would also hold if it had never
    // started.
    const std::vector<std::string> ended = m_host.Operations();
    EXPECT_NE(std::find(ended.begin(), ended.end(), "Model updated"), ended.end());
    EXPECT_EQ(Count("IPKChart2dDocument::BeginUpdate"), Count("IPKChart2dDocument::EndUpdate"));
    // The update must be closed after the search failed, and down to depth 0, or the solution
    // chart would stay frozen.
    ExpectInOrder({"qlMain", "IPKChart2dDocument::EndUpdate flags=-1 depth=0"});
}

TEST_F(InProcessRunTest, TheViewsOpenInOrderAndAMissingOneIsSkipped) {
    // Asks any kind of document for its root face. The holder it returns lasts until the end of
    // the statement, long enough for Record to be called with its pointer.
    auto document = [&](auto made) {
        QorComPtr<IHFDocumentRoot> root(made, IID_IHFDocumentRoot, true);
        return root;
    };
    auto text = QorComPtr<Host::CTextDocument>::Adopt(Host::NewTextDocument());
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // ShowRunResults is called here without Solve, so nothing else has made the folder it saves
    // into.
    std::filesystem::create_directories(DiskFolder());
    struct Case {
        bool withText;
        std::vector<std::string> views;
    };
    const Case kCases[] = {{true, {"Status", "Model", "Chart"}}, {false, {"Model", "Chart"}}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.withText);
        // Named again: the outputs saved by the case before took their file's names.
        text->SetName("Status");
        chart->SetName("Chart");
        m_model->SetName("Model");
        TestSet set(m_host.ContainerRoot());
        // In the second case no status text is recorded, and its view must be passed over without
        // an error while the others keep their order.
        if (c.withText) set.Record(kStatusText, document(text.Get()).Get());
        set.Record(kSolutionChart, document(chart.Get()).Get());
        set.Record(kSolutionModel, document(m_model.Get()).Get());
        // In a whole run this update is begun before the search and ended by ShowRunResults. The
        // test begins it itself so that the depth of 0 afterwards means something.
        ASSERT_EQ(chart->BeginUpdate(-1), S_OK);
        m_host.ClearOpenedViews();
        Outcome outcome = Attempt([&] { m_quellan->ShowRunResults(set, RunFolder(), "Test"); });
        ASSERT_EQ(outcome.status, S_OK) << outcome.message;
        EXPECT_EQ(m_host.OpenedViews(), c.views);
        EXPECT_EQ(chart->UpdateDepth(), 0);
    }
}

TEST_F(InProcessRunTest, EveryFailureHasItsStatusAndMessage) {
    // Several rows go through the whole search, so it is kept to 20 trials.
    Budget(20, 10);
    Host::InMemoryHost& host = m_host;
    // Returns the step that plants the fault, to be run only when its row's turn comes. It copies
    // its arguments, as they are gone by then. nth picks which call fails: ImportDocument with 2
    // stops at the reference model, with 4 at the chart template.
    auto fault = [](const char* call, int nth = 0, HRESULT status = E_ACCESSDENIED) {
        return [=] { Host::PlanFault(call, status, kHostText, nth); };
    };
    auto logic = [&](const char* name, HRESULT status, bool withState) {
        return [&host, name, status, withState] {
            launch_test::SetStandInLogic(host, name, status, withState);
        };
    };
    auto solve = [&] { return Solve(); };
    QorComPtr<IHFState> diffraction = DiffractionState();
    RunDocumentList list;
    // Calls the search step directly, with an empty document list. Every row that uses it fails
    // before qlMain is reached, so the list is never put to use. The step reports failure by
    // throwing, which CaughtToResult turns back into a status.
    auto run = [&](IHFState* state) {
        return [&, state] {
            return CaughtToResult([&] {
                m_quellan->RunInProcessSolve(list, state, "");
                return S_OK;
            });
        };
    };
    // Connected to the container root only, for the row where the component's own state is absent.
    InProcessQuellan stateless(host, false);
    // The documents the steps after the search work on, for the rows that need no search.
    auto shown = [&] {
        // Only the solution model is recorded, so the first view opened and the first document
        // saved are known, and the messages can name "Test Solution.xsd".
        return CaughtToResult([&] {
            TestSet set(host.ContainerRoot());
            set.Record(
                kSolutionModel,
                QorComPtr<IHFDocumentRoot>(static_cast<IHFDocumentRoot*>(m_model.Get())).Get());
            m_quellan->ShowRunResults(set, RunFolder(), "Test");
            return S_OK;
        });
    };
    // The trajectory path is built from its document's name, so a document without one must be
    // refused before a path is made.
    auto unnamedTrajectory = [&] {
        return CaughtToResult([&] {
            TestSet set(host.ContainerRoot());
            auto unnamed = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
            unnamed->SetName("");
            set.Record(kTrajectory, static_cast<IHFDocumentRoot*>(unnamed.Get()));
            m_quellan->MakeTrajectoryPath(set, RunFolder());
            return S_OK;
        });
    };
    const std::string core = host.InstallationFolder() + "/";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<HRESULT()> run;
        HRESULT status;
        std::string message;
    };
    // The rows show two ways for a host failure to come out. Where the message is the host's text
    // alone, its E_ACCESSDENIED passes through unchanged; elsewhere the component answers with a
    // status and words of its own, sometimes followed by the host's text.
    const std::vector<Case> kCases = {
        {"no pattern graph", [] {}, [&] { return m_quellan.Face()->Solve(m_scope.Get(), nullptr); },
         E_INVALIDARG, "Please select an experimental powder\npattern using the Exp. Data tab."},
        {"diffraction state unreadable", logic("QuarzelState", E_FAIL, true), solve, E_FAIL,
         "Couldn't get the quarzel state"},
        {"no scope", [] {},
         [&] { return m_quellan.Face()->Solve(nullptr, static_cast<IPKChart2dGraph*>(m_pattern)); },
         E_INVALIDARG, "Zero scope pointer."},
        {"no diffraction state", [] {},
         [&] {
             // Solve reads the diffraction state itself and would never pass a null one on, so
             // this check is reached only by a direct call.
             return CaughtToResult([&] {
                 m_quellan->RunLocalQuellan(m_scope.Get(), m_pattern, nullptr);
                 return S_OK;
             });
         },
         E_INVALIDARG, "Zero Quarzel state pointer."},
        {"run folder refused", fault("IHFProjectFolders::CreateFolder"), solve, E_UNEXPECTED,
         "Unable to create new project directory."},
        {"folder not expanded", fault("IHFFolderManager::ExpandPath"), solve, E_ACCESSDENIED,
         kHostText},
        {"input not reopened", fault("IHFDocumentManager::ImportDocument", 2), solve, E_UNEXPECTED,
         "Unable to reference document" + RunFolder() + "/Test_Reference.xsd"},
        {"state flag unreadable", fault("IHFStateValues::GetBool"), solve, E_UNEXPECTED,
         "Unable to get state property."},
        {"FigureOfMeritType unreadable", fault("IHFStateValues::GetLong"), solve, E_ACCESSDENIED,
         kHostText},
        {"outputs not made", fault("IHFDocumentManager::ImportDocument", 4), solve, E_UNEXPECTED,
         "Unable to reference document" + core +
             "Resources\\Analytical\\Quellan\\FinalData_Template.xcd"},
        {"chart update not begun", fault("IPKChart2dDocument::BeginUpdate", 3), solve,
         E_ACCESSDENIED, kHostText},
        {"chart update not ended", fault("IPKChart2dDocument::EndUpdate", 3), solve, E_ACCESSDENIED,
         kHostText},
        {"trajectory document without a name",
         [&] { m_quellan.Settings()->SetBool(u"WriteTrajectory", VARIANT_TRUE); },
         unnamedTrajectory, E_UNEXPECTED, "Trajectory name invalid."},
        {"no diffraction state at the run", [] {}, run(nullptr), E_POINTER,
         "Invalid quarzel state component."},
        {"refinement state unreadable", logic("PowderRefinement", E_FAIL, true),
         run(diffraction.Get()), E_FAIL, "Couldn't get the refinement state"},
        {"no refinement state", logic("PowderRefinement", S_OK, false), run(diffraction.Get()),
         E_POINTER, "Invalid powder refinement component."},
        {"no own state", [] {},
         [&] {
             // The diffraction state is given and valid, so the missing one can only be the
             // component's own.
             return CaughtToResult([&] {
                 stateless->RunInProcessSolve(list, diffraction.Get(), "");
                 return S_OK;
             });
         },
         E_POINTER, "Invalid quellan state component."},
        {"no document manager", [&] { host.SetDocumentManager(nullptr); }, run(diffraction.Get()),
         E_POINTER, "Invalid document manager component."},
        {"no scope manager", [&] { host.SetScopeManager(nullptr); }, run(diffraction.Get()),
         E_POINTER, "Invalid scope manager component."},
        {"Model updated not begun", fault("IHFOperationManager::BeginOperation"),
         run(diffraction.Get()), E_ACCESSDENIED, kHostText},
        {"search failed", fault("qlMain", 0, 3), solve, E_UNEXPECTED,
         "Quellan failed.\nqlMain ended with status 3."},
        {"no view manager", fault("IHFContainerRoot::get_ViewManager"), shown, E_UNEXPECTED,
         std::string("Unable to get View manager interface") + kHostText},
        {"no view", fault("IHFViewManager::OpenView"), shown, E_ACCESSDENIED,
         std::string("Unable to get a view. ") + kHostText},
        {"outputs not saved", fault("IHFDocumentManager::SaveDocumentAs"), shown, E_UNEXPECTED,
         std::string("Unable to export Test Solution.xsd\n") + kHostText},
    };
    // The managers a case takes away come back for the next one.
    QorComPtr<IHFDocumentManager> documents;
    // Both managers are held here before the loop, so they outlive the rows that take them from
    // the host.
    QorComPtr<IHFScopeManager> scopes;
    host.ContainerRoot()->get_DocumentManager(documents.Out());
    host.ContainerRoot()->get_ScopeManager(scopes.Out());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The begin and end counts below must cover this row only.
        Host::ResetObservations();
        c.prepare();
        HRESULT status = c.run();
        Host::ClearFaults();
        host.SetLogic("QuarzelState", nullptr);
        host.SetLogic("PowderRefinement", nullptr);
        host.SetDocumentManager(documents.Get());
        host.SetScopeManager(scopes.Get());
        Flags(false, 0);
        // Expectations rather than assertions, so one wrong row does not hide the rest.
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
        // Whatever failed, no operation stays open and the solution chart's update has ended.
        EXPECT_EQ(host.OpenOperationCount(), 0);
        // (An update the host refused to begin or to end is not counted as begun or ended.)
        if (std::string(c.name).rfind("chart update not", 0) != 0) {
            EXPECT_EQ(Count("IPKChart2dDocument::BeginUpdate"),
                      Count("IPKChart2dDocument::EndUpdate"));
        }
    }
}

}  // namespace
