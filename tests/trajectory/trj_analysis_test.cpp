// The trajectory-analysis component: charts of one property against another over the fixtures of
// the independent Python writer, every failure with its message, the batch ended and the file
// closed on every way out, the study tables, and the operations reached through the loaded
// module's interface and dispatch. The table cases use a component of the module's sources
// compiled in here, so that the trajectory library's open handles can be counted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frame/component_table.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/state_definitions.h"
#include "host/study_table_document.h"
#include "support/loaded_module.h"
#include "trajectory/trj_analysis.h"
#include "trajectory/trj_handle.h"

namespace {

// Runs the trajectory analysis on fixture files and compares the status, the message, the recorded
// host calls and the chart or table left behind with values worked out here. AnalysisTest joins a
// fresh project to a directly connected component, and its Call gathers the result of one
// operation in an Outcome. StudyTableTest adds an imported trajectory and a table to that, while
// LoadedAnalysisTest uses the component of the loaded module. The call log and the planned faults
// live outside the fixtures, so tests reset them before planning a fault or counting calls.
std::string Fixture(const std::string& name) {
    return std::string(QUARZEL_TEST_DATA) + "/trajectory/" + name + ".trj";
}

const char kOpenFailed[] =
    "Unable to open the .trj file. Either the file was deleted or the trajectory was\n"
    "generated with a tool that does not generate a .trj file (such as Pelorin Dynamics).\n"
    "\n"
    "Unable to perform analysis on this trajectory document.";

// The values the Python writer gives each frame of a fixture (trj_fixture_writer.py): the
// analysis fixtures by their steps, the damaged five-frame searches by the frame number.
struct FrameValues {
    double rwp, step, temperature, frame, energy;
    // Properties are numbered from 1, in the order of the array: Of(2) is the step and Of(5) the
    // energy. The number must lie in 1 to 5; the cases with 0 or 6 are finished before their
    // values would be needed.
    double Of(LONG property) const {
        const double values[] = {rwp, step, temperature, frame, energy};
        return values[property - 1];
    }
};

// The step of each frame, with frame 1 at index 0. A name not listed here gives an empty list,
// which suits the fixture without frames because nothing asks for its values.
std::vector<int> StepsOf(const std::string& fixture) {
    std::vector<int> steps;
    if (fixture == "analysis_two_cycles")
        for (int cycle = 0; cycle < 2; ++cycle)
            for (int step = 1; step <= 100; ++step) steps.push_back(step);
    if (fixture == "analysis_repeated_steps") steps = {1, 2, 2, 3, 1, 1, 2};
    if (fixture == "analysis_hundred_cycles")
        for (int cycle = 0; cycle < 100; ++cycle) steps.insert(steps.end(), {1, 2});
    return steps;
}

// Frames count from 1. For frame 5 of the repeated steps, the step falls from 3 to 1 just before
// it, so the cycle is 1 and the step 1: Rwp is (2048 - 8 - 256) / 4096 = 0.435546875, the
// temperature 990 and the energy -1001.25.
FrameValues ValuesOf(const std::string& fixture, int frame) {
    // Fixtures outside the analysis group follow the frame number alone: frame 2 has Rwp 0.25,
    // step 200, temperature 475 and energy -1249.75.
    if (fixture.rfind("analysis_", 0) != 0)
        return {0.5 / frame, 100.0 * frame, 500.0 - 12.5 * frame, double(frame),
                -1250.0 + 0.125 * frame};
    const std::vector<int> steps = StepsOf(fixture);
    int cycle = 0;
    // Just a falling step begins a cycle. Equal neighbours, such as 2 2 or 1 1 in the repeated
    // steps, stay in the same one.
    for (int k = 1; k < frame; ++k)
        if (steps[k] < steps[k - 1]) ++cycle;
    const int step = steps[frame - 1];
    // The divisor is a power of two and the other factors are binary fractions, so these values
    // are exact in a double and the tests can compare them without a tolerance.
    return {(2048 - 8 * step - 256 * cycle) / 4096.0, double(step), 1000 - 2.5 * (frame - 1),
            double(frame), -1000 - 0.25 * frame};
}

// A "TRJAnalysis" component of the compiled-in sources, connected as the host connects the
// module's.
class DirectAnalysis {
public:
    // Follows the order of a host: create, finish construction, take the interface, connect to the
    // container root, then connect to the extension with the name of the logic as context.
    explicit DirectAnalysis(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        EXPECT_EQ(CreateTRJAnalysis(&made), S_OK);
        EXPECT_EQ(made->FinalConstruct(), S_OK);
        m_component = static_cast<CTRJAnalysis*>(made);
        m_face = QorComPtr<IHFTRJAnalysis>(made->GetInnerUnknown(), IID_IHFTRJAnalysis, true);
        // The reference from the creation is given back after m_face has taken its own. From here
        // on m_face keeps the component alive, and m_component is a plain pointer into the same
        // object.
        made->GetInnerUnknown()->Release();
        QorComPtr<IHFContainerRootConsumer> consumer(m_face.Get(), IID_IHFContainerRootConsumer,
                                                     true);
        EXPECT_EQ(consumer->OnConnect(m_host.ContainerRoot()), S_OK);
        QorVariant context = QorVariant::Text("TRJAnalysis");
        EXPECT_EQ(m_face->OnConnect(m_host.Extension(), context.Get()), S_OK);
    }
    // Disconnects while m_face still holds the component; the member's own destructor lets go of
    // it afterwards.
    ~DirectAnalysis() {
        QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer, true)
            ->OnDisconnect(m_host.ContainerRoot());
    }
    DirectAnalysis(const DirectAnalysis&) = delete;
    DirectAnalysis& operator=(const DirectAnalysis&) = delete;

    IHFTRJAnalysis* Face() const { return m_face.Get(); }
    IHFStateValues* Settings() const { return m_component->StateValues().Get(); }

private:
    Host::InMemoryHost& m_host;
    CTRJAnalysis* m_component = nullptr;
    QorComPtr<IHFTRJAnalysis> m_face;
};

// What one call left: its status and message, the chart handed out and the chart document the
// host made for it (found by its name), whatever the outcome.
struct Outcome {
    HRESULT status = S_OK;
    std::string message;
    QorComPtr<IPKChart2dDocument> handedOut;
    QorComPtr<Host::CChartDocument> made;
};

class AnalysisTest : public ::testing::Test {
protected:
    // The members are initialised in the order of their declaration: the project owns the host,
    // and the component connects to it. Destruction runs the other way, so the component
    // disconnects from a host that still exists.
    AnalysisTest() : m_host(m_project.Host()), m_analysis(m_host) {
        QorComPtr<IHFDocumentManager> documents;
        m_host.ContainerRoot()->get_DocumentManager(documents.Out());
        m_documents = dynamic_cast<Host::CDocumentManager*>(documents.Get());
        // Drops the calls logged while connecting, so that a test's log begins with its own
        // operation.
        Host::ResetObservations();
    }

    using Operation = std::function<HRESULT(IHFTRJAnalysis*, BSTR path, BSTR location,
                                            IPKChart2dDocument** chart)>;
    // Binds the two properties by value, giving AnalyseProperties the same shape as Analyse, so
    // that both run through Call and its checks.
    static Operation Properties(LONG x, LONG y) {
        return [x, y](IHFTRJAnalysis* face, BSTR path, BSTR location, IPKChart2dDocument** chart) {
            return face->AnalyseProperties(x, y, path, location, chart);
        };
    }

    // The operation on the file, under a location of its own; the file is closed afterwards,
    // and a failure hands no chart out.
    Outcome Call(const Operation& operation, const std::string& path, const std::string& location) {
        Outcome run;
        run.status = operation(m_analysis.Face(), QorBSTR(path).Get(), QorBSTR(location).Get(),
                               run.handedOut.Out());
        // Taking the description empties the thread's error slot, so the text of one failure
        // cannot turn up as the message of a later call.
        run.message = FAILED(run.status) ? TakeErrorDescription() : std::string();
        // A failed call hands out nothing, yet its chart document may stay open, so the chart is
        // looked up by name. The location therefore has to be unique within a test; with two
        // charts of the same name the last one found would be taken.
        for (const QorComPtr<IUnknown>& document : m_documents->OpenDocuments()) {
            auto* chart = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(document.Get()));
            if (chart && chart->Name() == location)
                run.made = QorComPtr<Host::CChartDocument>(chart);
        }
        // Checked after failures as well as successes: the count belongs to the trajectory library
        // compiled into this program, where the component opened the file.
        EXPECT_EQ(TrjOpenHandleCount(), 0);
        if (FAILED(run.status)) {
            EXPECT_FALSE(run.handedOut);
        }
        if (SUCCEEDED(run.status)) {
            EXPECT_TRUE(run.made);
            // Both sides reach IUnknown through IPKChart2dDocument, so the same object compares
            // equal even if its class has several interface bases.
            EXPECT_EQ(static_cast<IUnknown*>(run.handedOut.Get()),
                      static_cast<IUnknown*>(static_cast<IPKChart2dDocument*>(run.made.Get())));
        }
        return run;
    }
    Outcome Analyse(LONG x, LONG y, const std::string& path, const std::string& location) {
        return Call(Properties(x, y), path, location);
    }

    // The order of these members carries the lifetimes: m_host refers into m_project, and
    // m_analysis needs m_host until its destructor has disconnected.
    TestProject m_project;
    Host::InMemoryHost& m_host;
    DirectAnalysis m_analysis;
    Host::CDocumentManager* m_documents = nullptr;
};

// The graphs a chart should hold: each by its title and its frames, first to last.
struct Graph {
    const char* title;
    int firstFrame;
    int lastFrame;
};

// Runs a table of fixtures and property pairs. With the step (2) or the temperature (3) on the x
// axis, a falling step starts a new titled graph; with Rwp, frame number or energy there, one
// untitled graph takes all the frames. The steps 1 2 2 3 1 1 2 fall at frame 5, which gives frames
// 1 to 4 and 5 to 7.
TEST_F(AnalysisTest, ChartsOfEveryPropertyPairAndEveryFailure) {
    struct Case {
        const char* name;
        const char* fixture;  // in tests/data/trajectory, or missing
        LONG x, y;
        HRESULT status;
        const char* message;        // exactly, for a failure
        std::vector<Graph> graphs;  // of the chart left behind
        // A failure can still leave a chart: an invalid property or a damaged frame is met after
        // the document was created, a wrong header, an old version or a missing file before that.
        bool chartMade;
    };
    // The graphs of the hundred cycles are left out of the table, since that case has its own
    // check in the loop. Its empty list does not mean an empty chart.
    const Case kCases[] = {
        {"two cycles, Rwp against the step",
         "analysis_two_cycles",
         2,
         1,
         S_OK,
         nullptr,
         {{"Cycle 1", 1, 100}, {"Cycle 2", 101, 200}},
         true},
        {"the temperature splits where the step falls",
         "analysis_two_cycles",
         3,
         1,
         S_OK,
         nullptr,
         {{"Cycle 1", 1, 100}, {"Cycle 2", 101, 200}},
         true},
        {"equal steps in a row start no graph",
         "analysis_repeated_steps",
         2,
         1,
         S_OK,
         nullptr,
         {{"Cycle 1", 1, 4}, {"Cycle 2", 5, 7}},
         true},
        {"frame number: one untitled graph",
         "analysis_two_cycles",
         4,
         1,
         S_OK,
         nullptr,
         {{"", 1, 200}},
         true},
        {"Rwp: one untitled graph",
         "analysis_two_cycles",
         1,
         5,
         S_OK,
         nullptr,
         {{"", 1, 200}},
         true},
        {"energy: one untitled graph",
         "analysis_two_cycles",
         5,
         3,
         S_OK,
         nullptr,
         {{"", 1, 200}},
         true},
        {"a file without frames", "analysis_no_frames", 2, 1, S_OK, nullptr, {}, true},
        {"a file cut inside frame 3",
         "damaged_cut_in_frame_3",
         2,
         1,
         S_OK,
         nullptr,
         {{"Cycle 1", 1, 2}},
         true},
        {"a hundred cycles",
         "analysis_hundred_cycles",
         2,
         1,
         E_UNEXPECTED,
         "Too many graphs in chart document",
         {},
         true},
        {"frame 3 of the wrong length",
         "damaged_frame_3_length",
         2,
         1,
         E_FAIL,
         "Failed to get frame data.",
         {{"Cycle 1", 1, 2}},
         true},
        {"x 0", "analysis_two_cycles", 0, 1, E_INVALIDARG, "Invalid property.", {}, true},
        {"x 6", "analysis_two_cycles", 6, 1, E_INVALIDARG, "Invalid property.", {}, true},
        {"y 0", "analysis_two_cycles", 2, 0, E_INVALIDARG, "Invalid property.", {}, true},
        {"y 6", "analysis_two_cycles", 2, 6, E_INVALIDARG, "Invalid property.", {}, true},
        {"HDR QPTX",
         "analysis_hdr_qptx",
         2,
         1,
         E_FAIL,
         "The TRJ file was not created with the Quellan application and cannot be analyzed.",
         {},
         false},
        {"version 2010",
         "v2010_two_frames",
         2,
         1,
         E_FAIL,
         "The TRJ was an old version that could not be analyzed.",
         {},
         false},
        {"a missing file", "no_such_file", 2, 1, E_FAIL, kOpenFailed, {}, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        const Outcome run = Analyse(c.x, c.y, Fixture(c.fixture), c.name);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.message, c.message ? c.message : "");
        // An assertion, not an expectation, because the checks that follow read through run.made.
        ASSERT_EQ(bool(run.made), c.chartMade);
        // Without a chart the analysis must have stopped before it asked the host for a document,
        // so no such call may be in the log.
        if (!run.made) {
            EXPECT_TRUE(Host::CallLog::EntriesOf("IHFDocumentManager::CreateDocument").empty());
            continue;
        }
        // Depth 0 means that the update batch was ended, on the failing paths too.
        EXPECT_EQ(run.made->UpdateDepth(), 0);
        ASSERT_EQ(run.made->ChartCount(), 1);
        const Host::CChart2d& chart = *run.made->Chart(1);
        const Host::ChartLook& look = chart.Look();
        EXPECT_EQ(look.backColour, 0xFFFFFF);
        EXPECT_EQ(look.settingA, 0);
        EXPECT_EQ(look.settingB, 0);
        if (c.status == E_INVALIDARG) {
            // The chart's settings come before the properties are looked up; nothing follows.
            for (const char* call :
                 {"IPKChart2dProperties::put_BackColor 16777215",
                  "IPKChart2dProperties::put_SettingA 0", "IPKChart2dProperties::put_SettingB 0"})
                EXPECT_TRUE(Host::CallLog::Contains(call)) << call;
            EXPECT_TRUE(Host::CallLog::EntriesOf("IPKChartAxes::").empty());
            EXPECT_EQ(chart.GraphCount(), 0);
            continue;
        }
        // The empty first entry lets the property numbers, which begin at 1, serve as the index.
        const char* kNames[] = {"", "Rwp", "Step Number", "Temperature", "Frame Number", "Energy"};
        // The title names y before x: x 2 and y 1 read "Quellan Analysis: Rwp vs. Step Number".
        EXPECT_EQ(chart.Title(),
                  std::string("Quellan Analysis: ") + kNames[c.y] + " vs. " + kNames[c.x]);
        EXPECT_EQ(look.titleVisible, -1);
        EXPECT_EQ(look.xTitle, kNames[c.x]);
        EXPECT_EQ(look.yTitle, kNames[c.y]);
        EXPECT_EQ(look.xTitleVisible, -1);
        EXPECT_EQ(look.yTitleVisible, -1);
        // Each cycle of this fixture has two frames, so cycle n covers 2n - 1 and 2n: the last
        // graph that fits, number 99, holds frames 197 and 198.
        if (c.status == E_UNEXPECTED) {
            // The 100th cycle begins at frame 199: the chart holds the 99 cycles before it.
            ASSERT_EQ(chart.GraphCount(), 99);
            EXPECT_EQ(chart.Graph(99)->Name(), "Cycle 99");
            EXPECT_EQ(chart.Graph(99)->PointNumbers(), (std::vector<LONG>{197, 198}));
            continue;
        }
        ASSERT_EQ(chart.GraphCount(), static_cast<LONG>(c.graphs.size()));
        // Titled graphs show the legend, each as it begins; untitled ones leave it as it was.
        const bool titled = !c.graphs.empty() && *c.graphs.front().title;
        // The log must hold exactly one entry for each titled graph and none for an untitled one,
        // so a legend switched on once for the whole chart would fail here.
        EXPECT_EQ(Host::CallLog::EntriesOf("IPKChartLegend::put_Visible"),
                  std::vector<std::string>(titled ? c.graphs.size() : 0,
                                           "IPKChartLegend::put_Visible -1"));
        for (std::size_t g = 0; g < c.graphs.size(); ++g) {
            SCOPED_TRACE(g + 1);
            const Host::CChartGraph& graph = *chart.Graph(static_cast<LONG>(g + 1));
            const Graph& expected = c.graphs[g];
            EXPECT_EQ(graph.Name(), expected.title);
            // The three numbers are the line style, the symbol style and the symbol size. The line
            // style of 2 comes from the default setting.
            EXPECT_EQ(graph.Style(), (Host::GraphStyle{2, 2, 6}));
            std::vector<double> x, y;
            std::vector<LONG> numbers;
            // The last frame is included. Point numbers keep the frame numbers of the file and do
            // not restart with a graph: the second of two cycles begins at 101.
            for (int frame = expected.firstFrame; frame <= expected.lastFrame; ++frame) {
                const FrameValues values = ValuesOf(c.fixture, frame);
                x.push_back(values.Of(c.x));
                y.push_back(values.Of(c.y));
                numbers.push_back(frame);
            }
            EXPECT_EQ(graph.X(), x);
            EXPECT_EQ(graph.Y(), y);
            EXPECT_EQ(graph.PointNumbers(), numbers);
        }
    }
}

// Each failing host call, planned, gives its status and message; the batch ends and the file
// closes whatever failed after they began.
TEST_F(AnalysisTest, FailingHostCallsGiveTheirStatusAndEndTheBatch) {
    // The name of the call also serves as the location of the chart, which keeps the charts of the
    // cases apart for the lookup in Call.
    struct Case {
        const char* call;
        HRESULT status;
        const char* message;  // the module's own, or the host's text
        int depthLeft;        // a refused end leaves the batch open
    };
    // Creating the document, titling a graph and adding a graph answer with a text of the module's
    // own; the other calls pass on the text given with the fault. The planned status comes back
    // unchanged in each case, which is why they are not all the same.
    const Case kCases[] = {
        {"IHFDocumentManager::CreateDocument", E_FAIL, "Failed to create TRJ chart document.", 0},
        {"IPKGraphProperties::put_Title", E_UNEXPECTED, "Unable to set graph title", 0},
        {"IPKChart2dDocument::RequestWriteAccess", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChart2dDocument::BeginUpdate", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChart2dProperties::put_SettingA", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChartAxes::put_YTitle", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChartTitle::put_Visible", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChart2d::get_GraphCount", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChart2d::AddGraphs", E_ABORT, "Failed to create new graph", 0},
        {"IPKGraphProperties::get_LineProperties", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChartLegend::put_Visible", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKSymbolProperties::put_Size", E_ACCESSDENIED, "The host refuses.", 0},
        {"IPKChart2dDocument::EndUpdate", E_ACCESSDENIED, "The host refuses.", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.call);
        Host::ResetObservations();
        // Planned after the reset, so that the fault and the log belong to this case alone.
        Host::PlanFault(c.call, c.status, "The host refuses.");
        const Outcome run = Analyse(2, 1, Fixture("analysis_repeated_steps"), c.call);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.message, c.message);
        // The case that refuses CreateDocument leaves no chart to look at.
        if (run.made) {
            EXPECT_EQ(run.made->UpdateDepth(), c.depthLeft);
        }
    }

    // A refused end after a failure leaves the batch open but never replaces the first error.
    Host::ResetObservations();
    Host::PlanFault("IPKChart2dProperties::put_SettingA", E_ACCESSDENIED, "The host refuses.");
    // This fault strikes while the first one is being cleaned up. Its status and text differ from
    // those of the first, so a replaced error would show in the two expectations below.
    Host::PlanFault("IPKChart2dDocument::EndUpdate", E_OUTOFMEMORY, "Full.");
    const Outcome both = Analyse(2, 1, Fixture("analysis_repeated_steps"), "both");
    EXPECT_EQ(both.status, E_ACCESSDENIED);
    EXPECT_EQ(both.message, "The host refuses.");
    EXPECT_EQ(both.made->UpdateDepth(), 1);

    // Point appends that fail are not reported: the chart simply lacks those points.
    Host::ResetObservations();
    // The last argument picks the second append of a y value. The first graph covers four frames,
    // so one lost point leaves three.
    Host::PlanFault("IPKChart2dGraph::AddYValue", E_OUTOFMEMORY, "Full.", 2);
    const Outcome run = Analyse(2, 1, Fixture("analysis_repeated_steps"), "appends");
    EXPECT_EQ(run.status, S_OK);
    EXPECT_EQ(run.made->Chart(1)->Graph(1)->PointCount(), 3u);
}

// The order of the calls that fill a chart, from the write access to the end of the batch: two
// cycles of steps 1 2 2 3 and 1 1 2, each graph made and drawn as its cycle begins.
TEST_F(AnalysisTest, TheChartIsFilledInTheOrderOfTheCalls) {
    // Compares the log between two landmarks with a list built from the fixture, so an added,
    // missing or moved host call fails the test, even where the finished chart would look the
    // same.
    const Outcome run = Analyse(2, 1, Fixture("analysis_repeated_steps"), "order");
    ASSERT_EQ(run.status, S_OK);
    const std::vector<std::string>& log = Host::CallLog::Entries();
    auto first = std::find(log.begin(), log.end(), "IPKChart2dDocument::RequestWriteAccess -1");
    ASSERT_NE(first, log.end());
    // The search starts at the write access, and depth=0 marks the end of the outermost batch. The
    // assertion below keeps last + 1 a valid position, which takes the closing call into the
    // range.
    auto last = std::find(first, log.end(), "IPKChart2dDocument::EndUpdate flags=-1 depth=0");
    ASSERT_NE(last, log.end());
    std::vector<std::string> calls(first, last + 1);
    // The setting is read again for each graph, so these three calls appear twice in the expected
    // list.
    const std::vector<std::string> lineStyle = {"IHFState::GetProperty LineStyle",
                                                "IHFStateProperty::get_IsEnumeration LineStyle",
                                                "IHFStateProperty::get_Value LineStyle"};
    // The calls that make one graph: the count is read, one graph added and then fetched under its
    // number, which is the old count plus one. Title and legend come next, then the setting is
    // read, and the styles are put last.
    auto graph = [&](int number) {
        std::vector<std::string> made = {
            "IPKChart2d::get_GraphCount",
            "IPKChart2d::AddGraphs 1",
            "IPKChart2d::get_Graph " + std::to_string(number),
            "IPKChart2dGraph::get_Properties",
            "IPKGraphProperties::get_SymbolProperties",
            "IPKGraphProperties::get_LineProperties",
            "IPKGraphProperties::put_Title Cycle " + std::to_string(number),
            "IPKChart2d::get_Properties",
            "IPKChart2dProperties::get_Legend",
            "IPKChartLegend::put_Visible -1",
        };
        made.insert(made.end(), lineStyle.begin(), lineStyle.end());
        made.insert(made.end(),
                    {"IPKLineProperties::put_Style 2", "IPKSymbolProperties::put_Style 2",
                     "IPKSymbolProperties::put_Size 6"});
        return made;
    };
    // One frame gives three appends: x, y and the frame number. The numbers go through
    // Host::FormatNumber so that their text matches the log's; r8 marks a double and i4 a 32-bit
    // integer.
    auto point = [](double x, double y, int frame) {
        return std::vector<std::string>{
            "IPKChart2dGraph::AddXValue r8:" + Host::FormatNumber(x),
            "IPKChart2dGraph::AddYValue r8:" + Host::FormatNumber(y),
            "IPKChart2dGraph::AddPointNumber i4:" + std::to_string(frame)};
    };
    // The setup that comes once, before the first frame: the chart's settings, then the axes, then
    // its title.
    std::vector<std::string> expected = {
        "IPKChart2dDocument::RequestWriteAccess -1",
        "IPKChart2dDocument::BeginUpdate flags=0 depth=1",
        "IPKChart2d::get_Properties",
        "IPKChart2dProperties::put_BackColor 16777215",
        "IPKChart2dProperties::put_SettingA 0",
        "IPKChart2dProperties::put_SettingB 0",
        "IPKChart2dProperties::get_Axes",
        "IPKChartAxes::put_XTitle Step Number",
        "IPKChartAxes::put_XTitleVisible -1",
        "IPKChartAxes::put_YTitle Rwp",
        "IPKChartAxes::put_YTitleVisible -1",
        "IPKChart2dProperties::get_Title",
        "IPKChartTitle::put_Text Quellan Analysis: Rwp vs. Step Number",
        "IPKChartTitle::put_Visible -1",
    };
    for (int frame = 1; frame <= 7; ++frame) {
        // Frame 1 opens the first cycle and frame 5 the second, where the step falls from 3 to 1.
        // The new graph comes before the point of that frame.
        if (frame == 1 || frame == 5) {
            const std::vector<std::string> made = graph(frame == 1 ? 1 : 2);
            expected.insert(expected.end(), made.begin(), made.end());
        }
        const FrameValues values = ValuesOf("analysis_repeated_steps", frame);
        // The step is x and Rwp is y because the call asked for properties 2 and 1: frame 1
        // appends 1, then 2040 / 4096 = 0.498046875, then its number.
        std::vector<std::string> added = point(values.step, values.rwp, frame);
        expected.insert(expected.end(), added.begin(), added.end());
    }
    expected.push_back("IPKChart2dDocument::EndUpdate flags=-1 depth=0");
    EXPECT_EQ(calls, expected);
}

// The setting and the style put on the line are different numbers: setting 2 gives style 1, and
// setting 1 gives style 2. A setting that cannot be read gives style 2 and does not fail the
// analysis.
TEST_F(AnalysisTest, TheLineStyleFollowsTheSetting) {
    struct Case {
        const char* name;
        LONG setting;  // 0: unreadable
        LONG lineStyle;
    };
    const Case kCases[] = {{"LineStyle 2", 2, 1}, {"LineStyle 1", 1, 2}, {"unreadable", 0, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        // A setting stays in the component until the next case overwrites it. The 0 is not stored:
        // it makes the read itself fail.
        if (c.setting)
            ASSERT_EQ(m_analysis.Settings()->SetLong(u"LineStyle", c.setting), S_OK);
        else
            Host::PlanFault("IHFState::GetProperty", E_FAIL, "No settings.");
        const Outcome run = Analyse(2, 1, Fixture("analysis_repeated_steps"), c.name);
        ASSERT_EQ(run.status, S_OK);
        // The fixture has two cycles, and both graphs must carry the style because the setting is
        // applied as each one is made.
        for (LONG g = 1; g <= 2; ++g)
            EXPECT_EQ(run.made->Chart(1)->Graph(g)->Style(), (Host::GraphStyle{c.lineStyle, 2, 6}));
    }
}

// Analyse reads x and y from the settings and answers what AnalyseProperties answers; an empty
// location makes an unnamed chart, and a path with letters beyond ASCII opens.
TEST_F(AnalysisTest, AnalyseTakesTheAxesFromTheSettings) {
    auto analyse = [](IHFTRJAnalysis* face, BSTR path, BSTR location, IPKChart2dDocument** chart) {
        return face->Analyse(path, location, chart);
    };
    // Nothing has been set yet, so the title shows the defaults: x is 2, the step number, and y is
    // 1, Rwp.
    Outcome run = Call(analyse, Fixture("analysis_two_cycles"), "by default");
    ASSERT_EQ(run.status, S_OK);
    EXPECT_EQ(run.made->Chart(1)->Title(), "Quellan Analysis: Rwp vs. Step Number");

    // From here on x is the temperature and y the energy, and both stay set for the rest of the
    // test.
    ASSERT_EQ(m_analysis.Settings()->SetLong(u"xProperty", 3), S_OK);
    ASSERT_EQ(m_analysis.Settings()->SetLong(u"yProperty", 5), S_OK);
    const std::string unusual =
        (std::filesystem::path(m_project.Folder()) / "Überlauf ß α.trj").string();
    // A copy of a known fixture under the unusual name, so that the chart's contents can be
    // checked as well as the opening.
    std::filesystem::copy_file(Fixture("analysis_two_cycles"), unusual);
    run = Call(analyse, unusual, "");
    ASSERT_EQ(run.status, S_OK) << run.message;
    EXPECT_EQ(Host::DocumentOf(run.handedOut.Get())->Name(), "");
    auto* chart = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(run.handedOut.Get()));
    EXPECT_EQ(chart->Chart(1)->Title(), "Quellan Analysis: Energy vs. Temperature");
    // The temperature on the x axis splits the graphs by cycle, also when it comes from the
    // settings.
    EXPECT_EQ(chart->Chart(1)->GraphCount(), 2);

    run = Call(analyse, Fixture("no_such_file"), "missing");
    EXPECT_EQ(run.status, E_FAIL);
    EXPECT_EQ(run.message, kOpenFailed);

    // The fault hits the first read of a setting, that of x. Its E_FAIL is not passed on: the call
    // ends as it does for a property out of range, with the chart already made and its batch
    // ended.
    Host::PlanFault("IHFState::GetProperty", E_FAIL, "No settings.", 1);
    run = Call(analyse, Fixture("analysis_two_cycles"), "x unreadable");
    EXPECT_EQ(run.status, E_INVALIDARG);
    EXPECT_EQ(run.message, "Invalid property.");
    EXPECT_EQ(run.made->UpdateDepth(), 0);
}

// The study table gets one row per frame of the trajectory document, with the columns that
// "PropertyList" names when the call is made.
class StudyTableTest : public AnalysisTest {
protected:
    // The import takes a bare file name, so the document is copied into the host's documents
    // folder first. The reset at the end keeps the calls of the import out of the log, where a
    // test later counts the reads of the list.
    void SetUp() override {
        std::filesystem::copy_file(std::string(QUARZEL_TEST_DATA) + "/host/ten_frame_search.xtd",
                                   m_host.DocumentsFolder() + "/Ten frame search.xtd");
        QorComPtr<IHFDocumentRoot> imported;
        ASSERT_EQ(m_documents->ImportDocument(0, QorBSTR("Ten frame search.xtd").Get(),
                                              QorVariant().Get(), QorVariant().Get(),
                                              QorVariant().Get(), imported.Out()),
                  S_OK);
        m_trajectory =
            QorComPtr<IPKAtomistic3dDocument>(imported.Get(), IID_IPKAtomistic3dDocument, true);
        m_table = QorComPtr<Host::CStudyTableDocument>::Adopt(Host::NewStudyTableDocument());
        Host::ResetObservations();
    }
    // Takes plain pointers so that a test can pass null for either document.
    HRESULT Fill(IPKStudyTableDocument* table, IPKAtomistic3dDocument* trajectory) {
        return m_analysis.Face()->CreateStudyTable(table, trajectory);
    }
    // Columns count from 1, like the rows and the frames.
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (LONG column = 1; column <= m_table->ColumnCount(); ++column)
            titles.push_back(m_table->ColumnTitle(column));
        return titles;
    }

    QorComPtr<IPKAtomistic3dDocument> m_trajectory;
    QorComPtr<Host::CStudyTableDocument> m_table;
};

TEST_F(StudyTableTest, EveryFrameIsARowOfTheListedValues) {
    // The list has not been set, so this call uses its default. The document and the frame number
    // fill the first two columns ahead of the listed properties.
    ASSERT_EQ(Fill(m_table.Get(), m_trajectory.Get()), S_OK) << TakeErrorDescription();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Document", "Frame", "Rwp", "Step Number",
                                                  "Temperature", "Energy"}));
    ASSERT_EQ(m_table->RowCount(), 10);
    // The values follow the row: row 1 has step 100 and temperature 500, row 10 has 1000 and 275.
    // Frame 4 has no energy, which leaves an empty cell and not a zero.
    for (LONG row = 1; row <= 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(m_table->Cell(1, row).Text(), "Ten frame search");
        EXPECT_EQ(m_table->Cell(2, row).GetInteger(), row);
        EXPECT_EQ(m_table->Cell(4, row).Double(), 100.0 * row);
        EXPECT_EQ(m_table->Cell(5, row).Double(), 525.0 - 25.0 * row);
        EXPECT_EQ(m_table->Cell(6, row).IsEmpty(), row == 4);
    }
    EXPECT_EQ(m_table->Cell(3, 1).Double(), 0.62);

    // The list is read afresh at each call.
    ASSERT_EQ(m_analysis.Settings()->SetValue(u"PropertyList",
                                              Host::TextArrayValue({"Energy", "Acceptance"}).Get()),
              S_OK);
    // The second call goes to the same table: its ten rows are added below the first ten, Energy
    // reuses its column by title, and Acceptance becomes a seventh.
    ASSERT_EQ(Fill(m_table.Get(), m_trajectory.Get()), S_OK);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Document", "Frame", "Rwp", "Step Number",
                                                  "Temperature", "Energy", "Acceptance"}));
    ASSERT_EQ(m_table->RowCount(), 20);
    // Row 11 is frame 1 of the second call. Its Rwp stays empty because the new list does not name
    // it, though column 3 remains from the first call.
    EXPECT_TRUE(m_table->Cell(3, 11).IsEmpty());
    EXPECT_EQ(m_table->Cell(6, 11).Double(), -1205.0);
    // A listed property without a value in this frame still gets its column, with the cell left
    // empty.
    EXPECT_TRUE(m_table->Cell(7, 11).IsEmpty());
    // One read for each of the two calls, so the list is neither kept from the first nor read
    // again for every frame.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFState::GetProperty PropertyList").size(), 2u);
}

TEST_F(StudyTableTest, MissingDocumentsAndRefusedCallsFail) {
    struct Case {
        const char* name;
        bool table;
        bool trajectory;
        const char* fault;
        HRESULT status;
        const char* message;
    };
    // With both documents missing, the message is the one about the table, so the table is checked
    // first. The last three cases have both documents and fail at the list, at its array and at
    // the insertion.
    const Case kCases[] = {
        {"no table", false, true, nullptr, E_INVALIDARG, "No study table document provided."},
        {"neither", false, false, nullptr, E_INVALIDARG, "No study table document provided."},
        {"no trajectory", true, false, nullptr, E_INVALIDARG,
         "No study trajectory document provided."},
        {"the list refused", true, true, "IHFState::GetProperty", E_ACCESSDENIED,
         "The host refuses."},
        {"its access refused", true, true, "IHFStateProperty::get_ArrayAccess", E_NOINTERFACE,
         "The host refuses."},
        {"the insertion refused", true, true, "Ruvex::Document::InsertTrajectory", E_FAIL,
         "The host refuses."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, c.status, "The host refuses.");
        EXPECT_EQ(
            Fill(c.table ? m_table.Get() : nullptr, c.trajectory ? m_trajectory.Get() : nullptr),
            c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
        // The cases share one table, so a row written by an earlier failure would show up here as
        // well.
        EXPECT_EQ(m_table->RowCount(), 0);
    }
}

// The operations of the module that the host loads, through the interface and through dispatch.
class LoadedAnalysisTest : public ::testing::Test {
protected:
    // Both pointers come from the same logic object, so what the interface and the dispatch answer
    // can be compared.
    void SetUp() override {
        QorComPtr<IHFLogic> logic = m_project.Host().Logic("TRJAnalysis");
        ASSERT_TRUE(logic);
        m_face = QorComPtr<IHFTRJAnalysis>(logic.Get(), IID_IHFTRJAnalysis, true);
        m_dispatch = QorComPtr<IDispatch>(logic.Get(), IID_IDispatch, true);
    }
    // GetIDsOfNames takes names it could write to, hence the copy of the literal. The id starts at
    // -1, the value for an unknown name, in case the lookup fails.
    DISPID IdOf(const char16_t* name) {
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = -1;
        EXPECT_EQ(m_dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        return id;
    }
    // Invokes the member with the arguments in their order (dispatch takes them last first).
    HRESULT Invoke(const char16_t* name, std::vector<VARIANT> arguments, std::string* message) {
        // The vector is passed by value, so reversing it leaves the caller's order alone. The
        // VARIANTs are shallow copies, and their strings still belong to the caller.
        std::reverse(arguments.begin(), arguments.end());
        DISPPARAMS params{arguments.data(), nullptr, static_cast<std::uint32_t>(arguments.size()),
                          0};
        // Zeroed, so that the strings are null after a success; converting and freeing them then
        // does no harm. After an exception the caller of Invoke owns all three.
        EXCEPINFO info{};
        std::uint32_t argumentError = 0;
        HRESULT status = m_dispatch->Invoke(IdOf(name), GUID_NULL, 0, DISPATCH_METHOD, &params,
                                            nullptr, &info, &argumentError);
        *message = WemuExports::BstrToUtf8(info.bstrDescription);
        WemuExports::SysFreeString(info.bstrSource);
        WemuExports::SysFreeString(info.bstrDescription);
        WemuExports::SysFreeString(info.bstrHelpFile);
        return status;
    }

    TestProject m_project;
    QorComPtr<IHFTRJAnalysis> m_face;
    QorComPtr<IDispatch> m_dispatch;
};

TEST_F(LoadedAnalysisTest, TheOperationsAnswerThroughTheInterfaceAndThroughDispatch) {
    QorComPtr<IPKChart2dDocument> chart;
    // The plain call through the interface comes first, on the module's own component, with the
    // same two cycles that the directly made one charts.
    ASSERT_EQ(m_face->AnalyseProperties(2, 1, QorBSTR(Fixture("analysis_two_cycles")).Get(),
                                        QorBSTR("Through the interface").Get(), chart.Out()),
              S_OK);
    auto* made = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(chart.Get()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "Through the interface");
    EXPECT_EQ(made->Chart(1)->GraphCount(), 2);

    QorBSTR path(Fixture("analysis_repeated_steps"));
    QorBSTR location("Through dispatch");
    // Receives the chart through the by-reference argument, so it must be a valid VARIANT before
    // the call and must outlive it.
    VARIANT out;
    WemuExports::VariantInit(&out);
    VARIANT x{}, y{}, file{}, place{}, result{};
    x.vt = y.vt = VT_I4;
    x.lVal = 3;
    y.lVal = 1;
    // These arguments borrow the strings of path and location, which is why they are not cleared;
    // just out owns something.
    file.vt = place.vt = VT_BSTR;
    file.bstrVal = path.Get();
    place.bstrVal = location.Get();
    // The chart comes back through a last argument that points to a VARIANT, since Invoke is given
    // no place for a result.
    result.vt = VT_BYREF | VT_VARIANT;
    result.pvarVal = &out;
    std::string message;
    ASSERT_EQ(Invoke(u"AnalyseProperties", {x, y, file, place, result}, &message), S_OK) << message;
    // The chart arrives as a plain IUnknown whose reference belongs to out. It is given up by the
    // VariantClear below, after which made is not used again.
    ASSERT_EQ(out.vt, VT_UNKNOWN);
    made = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(out.punkVal));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "Through dispatch");
    EXPECT_EQ(made->Chart(1)->Title(), "Quellan Analysis: Rwp vs. Temperature");
    WemuExports::VariantClear(&out);

    QorBSTR missing(Fixture("no_such_file"));
    file.bstrVal = missing.Get();
    // Dispatch reports a failure as DISP_E_EXCEPTION and carries the text in the exception record,
    // not the E_FAIL that the interface returns.
    EXPECT_EQ(Invoke(u"Analyse", {file, place, result}, &message), DISP_E_EXCEPTION);
    EXPECT_EQ(message, kOpenFailed);
    // The clear left out empty, so a null VT_UNKNOWN shows that the failing call wrote to it: the
    // caller gets a typed null, not a stale chart.
    EXPECT_EQ(out.vt, VT_UNKNOWN);
    EXPECT_EQ(out.punkVal, nullptr);

    // A typed null object for both documents, so the call gets past the argument types and reaches
    // the component's own check.
    VARIANT none{};
    none.vt = VT_UNKNOWN;
    EXPECT_EQ(Invoke(u"CreateStudyTable", {none, none}, &message), DISP_E_EXCEPTION);
    EXPECT_EQ(message, "No study table document provided.");
    // The same failure through the interface keeps its own status, without the wrapping that
    // dispatch gives it.
    EXPECT_EQ(m_face->CreateStudyTable(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
