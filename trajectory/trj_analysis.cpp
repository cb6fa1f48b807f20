// The trajectory-analysis component: the chart of one trajectory property against another, and
// the study table of a trajectory document.
#include "trajectory/trj_analysis.h"

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "frame/component_table.h"
#include "frame/state_helpers.h"
#include "interfaces/ruvex.h"
#include "trajectory/trj_library.h"

// Plots one trajectory property against another, frame by frame, in a new chart document, and
// fills a study table from a trajectory document. For the chart, the property indexes come from
// the component's state or from the caller, and this table turns them into the item to read, the
// axis title and the way of reading. The file is opened and its header checked before the chart
// document is created; then a single pass over the frames appends points to the current graph.
// With step number or temperature on the x axis, a falling step number starts another graph.
const TrajectoryProperty TrajectoryPropertyTable[5] = {
    {1, kTrjRwp, "Rwp", TrajectoryProperty::kReal},
    {2, kTrjStepNumber, "Step Number", TrajectoryProperty::kInteger},
    {3, kTrjTemperature, "Temperature", TrajectoryProperty::kReal},
    {4, 0, "Frame Number", TrajectoryProperty::kFrameNumber},
    {5, kTrjEnergy, "Energy", TrajectoryProperty::kReal},
};

namespace {

constexpr const char kChartDocument[] = "VORovodozar.Chart2dDocument";
// Only files of structure-solution runs carry this tag, and only version 3000 is analysed.
constexpr const char kQuellanTag[] = "QPTR";
constexpr std::int32_t kAnalysedVersion = 3000;
// A chart holds at most this many graphs.
constexpr LONG kMostGraphs = 99;
constexpr VARIANT_BOOL kVisible = -1;
// Narrowed to the signed 16 bits of VARIANT_BOOL, 0xFFFF becomes -1, the same value as kVisible.
constexpr VARIANT_BOOL kLegendShown = static_cast<VARIANT_BOOL>(0xFFFF);

constexpr const char kOpenFailed[] =
    "Unable to open the .trj file. Either the file was deleted or the trajectory was\n"
    "generated with a tool that does not generate a .trj file (such as Pelorin Dynamics).\n"
    "\n"
    "Unable to perform analysis on this trajectory document.";

[[noreturn]] void FrameDataFailed() {
    throw QorResult(E_FAIL, "Failed to get frame data.", 0);
}

// The trajectory file, open from construction to the end of its scope: closed on every way out,
// the status of the close ignored.
class OpenTrajectory {
public:
    // A constructor that throws runs no destructor, so a failed open is never followed by a close;
    // m_open is set only once there is something to close.
    explicit OpenTrajectory(const std::string& path) {
        std::int32_t status = kTrjOk;
        TrjOpen(path.c_str(), kTrjRead, m_identifier, status);
        if (status != kTrjOk) throw QorResult(E_FAIL, kOpenFailed, 0);
        m_open = true;
    }
    ~OpenTrajectory() { Close(); }
    // A copy would hold the same identifier and close it a second time.
    OpenTrajectory(const OpenTrajectory&) = delete;
    OpenTrajectory& operator=(const OpenTrajectory&) = delete;

    std::int32_t Identifier() const { return m_identifier; }
    // The flag is cleared before the close, so the destructor does nothing after an explicit call.
    void Close() {
        if (!m_open) return;
        m_open = false;
        std::int32_t ignored = kTrjOk;
        TrjClose(m_identifier, ignored);
    }

private:
    std::int32_t m_identifier = 0;
    bool m_open = false;
};

// The header must say that a structure-solution run of version 3000 wrote the file.
void CheckQuellanTrajectory(std::int32_t trajectory) {
    // One byte longer than the 256 passed as the length and zeroed throughout, so the text still
    // ends in a zero when all 256 characters are filled.
    char tag[257] = {};
    char* lines[] = {tag};
    std::int32_t count = 0, status = kTrjOk;
    TrjGetString(trajectory, kTrjHdrField, lines, 1, 256, count, status);
    if (status != kTrjOk)
        throw QorResult(E_FAIL, "Failed to read the HDR field in the TRJ file.", 0);
    if (std::string(tag) != kQuellanTag)
        throw QorResult(
            E_FAIL,
            "The TRJ file was not created with the Quellan application and cannot be analyzed.", 0);
    // Right after a successful open the control block cannot fail to read: its status is not
    // consulted.
    std::int32_t control[20] = {};
    // The zeros above matter: if the read fills nothing, control[0] stays 0, differs from 3000 and
    // the file is refused.
    TrjGetHeaderInt(trajectory, kTrjControlBlockItem, control, 20, count, status);
    if (control[0] != kAnalysedVersion)
        throw QorResult(E_FAIL, "The TRJ was an old version that could not be analyzed.", 0);
}

// The frame's step number: the first value of item 2011.
bool GetStepNumber(std::int32_t trajectory, std::int32_t& step) {
    std::int32_t values[10] = {};
    std::int32_t count = 0, status = kTrjOk;
    TrjGetHeaderInt(trajectory, kTrjStepNumber, values, 10, count, status);
    // On failure the caller's step is left as it was.
    if (status != kTrjOk) return false;
    step = values[0];
    return true;
}

// Table indexes start at 1, so the 0 that stands for an unreadable enumeration finds no row and
// ends here as an invalid argument.
const TrajectoryProperty& PlottedProperty(LONG index) {
    const TrajectoryProperty* property = LookupTrajectoryProperty(index);
    if (!property) throw QorResult(E_INVALIDARG, "Invalid property.", 0);
    return *property;
}

// The two x axes on which a plot is split into cycles. The test for a new cycle compares step
// numbers in both cases, even when temperature is plotted.
bool IsCycleAxis(std::int32_t xItem) {
    return xItem == kTrjStepNumber || xItem == kTrjTemperature;
}

}  // namespace

HRESULT CreateTRJAnalysis(CQorUnknown** out) {
    return CreateGuarded<CTRJAnalysis>(CLSID_TRJAnalysis, IID_IHFTRJAnalysis,
                                       "Could not create an instance of TRJAnalysis.", out);
}

const TrajectoryProperty* LookupTrajectoryProperty(LONG index) {
    for (const TrajectoryProperty& property : TrajectoryPropertyTable)
        if (property.index == index) return &property;
    return nullptr;
}

// Reads from the frame the file is positioned on, so TrjGoToFrame must have succeeded first; k
// serves only as the value of the frame-number property, which reads nothing from the file.
// Integers are widened to double, so both axes receive reals whatever the kind. On false, value is
// untouched.
bool GetFramePropertyValue(std::int32_t trajectory, std::int32_t k, std::int32_t item,
                           std::int32_t kind, QorVariant& value) {
    std::int32_t count = 0, status = kTrjOk;
    switch (kind) {
        case TrajectoryProperty::kReal: {
            double values[10] = {};
            TrjGetFrameValue(trajectory, item, values, 10, count, status);
            if (status != kTrjOk) return false;
            value = QorVariant::Real(values[0]);
            return true;
        }
        case TrajectoryProperty::kInteger: {
            std::int32_t values[10] = {};
            TrjGetHeaderInt(trajectory, item, values, 10, count, status);
            if (status != kTrjOk) return false;
            value = QorVariant::Real(static_cast<double>(values[0]));
            return true;
        }
        case TrajectoryProperty::kFrameNumber:
            value = QorVariant::Real(static_cast<double>(k));
            return true;
    }
    return false;
}

// A cycle begins where the value falls strictly: for steps 100, 200, 300, 100 the fourth call
// returns true, while a repeated 300 would not. The previous value is updated on every call,
// whatever the axis, so each frame is compared with the one just before it.
bool IsNewCycle(std::int32_t xItem, std::int32_t value, std::int32_t& previous) {
    bool falls = previous > value;
    previous = value;
    return IsCycleAxis(xItem) && falls;
}

LONG CTRJAnalysis::GetStateEnumValue(const char* name) {
    // An enumeration that cannot be read leaves the value empty, which reads as 0: the callers
    // then refuse the property or take the other line style.
    QorVariant value;
    GetEnumerationValue(State().Get(), QorBSTR(name), value.Out());
    return value.GetInteger();
}

// The pair is line style, then symbol style. Only a LineStyle of 2 gives line style 1; any other
// value, including the 0 of a failed read, gives 2. The symbol style is fixed.
std::pair<LONG, LONG> CTRJAnalysis::GetLineStyle() {
    return {GetStateEnumValue("LineStyle") == 2 ? 1 : 2, 2};
}

// Takes both axes from the state and leaves the rest, including the check of the output pointer,
// to AnalyseProperties.
HRESULT CTRJAnalysis::Analyse(BSTR trajectoryPath, BSTR location,
                              IPKChart2dDocument** chartDocument) {
    return CaughtToResult(CLSID_TRJAnalysis, IID_IHFTRJAnalysis, [&] {
        LONG x = GetStateEnumValue("xProperty");
        LONG y = GetStateEnumValue("yProperty");
        return MainFace()->AnalyseProperties(x, y, trajectoryPath, location, chartDocument);
    });
}

// The order keeps a refused file from leaving a chart document behind: pointer, file and header
// are checked before anything is created. The caller's pointer is written last, so a failure on
// the way leaves it unchanged.
HRESULT CTRJAnalysis::AnalyseProperties(LONG x, LONG y, BSTR trajectoryPath, BSTR location,
                                        IPKChart2dDocument** chartDocument) {
    return CaughtToResult(CLSID_TRJAnalysis, IID_IHFTRJAnalysis, [&] {
        if (!chartDocument) throw QorResult::Standard(E_POINTER);
        OpenTrajectory trajectory(Qor::BSTRToString(trajectoryPath));
        CheckQuellanTrajectory(trajectory.Identifier());

        QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
        QorVariant place = QorVariant::Text(Qor::BSTRToString(location));
        QorComPtr<IHFDocumentRoot> made;
        // A missing document manager short-circuits the test and is reported with the same error
        // as a failed creation.
        if (!documents || FAILED(documents->CreateDocument(QorBSTR(kChartDocument).Get(), 0,
                                                           place.Get(), made.Out())))
            throw QorResult(E_FAIL, "Failed to create TRJ chart document.", 0);
        QorComPtr<IPKChart2dDocument> chart(made.Get(), IID_IPKChart2dDocument, true);

        BuildTrajectoryChart(chart.Get(), trajectory.Identifier(), x, y);
        // The frames are no longer needed once the chart is built; the destructor then finds the
        // file already closed.
        trajectory.Close();
        *chartDocument = chart.Detach();
        return S_OK;
    });
}

void CTRJAnalysis::BuildTrajectoryChart(IPKChart2dDocument* document, std::int32_t trajectory,
                                        LONG x, LONG y) {
    // Graphs are added to the document's existing chart 1; none is created here.
    if (GetDocumentChartCount(document) != 1)
        throw QorResult(E_ABORT, "Chart document must contain one and only onechart", 0);
    QorComPtr<IPKChart2d> chart = GetChart(document, 1);
    // These two calls come before the guard, so if either fails there is no open batch to end.
    CheckStatus(document->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(document->BeginUpdate(0));
    // From here on every way out ends the batch; a failing end never hides the error that ended
    // the steps.
    CChartUpdateEndGuard update(document);

    QorComPtr<IPKChart2dProperties> look;
    CheckStatus(chart->get_Properties(look.Out()));
    CheckStatus(look->put_BackColor(0xFFFFFF));
    CheckStatus(look->put_SettingA(0));
    CheckStatus(look->put_SettingB(0));

    // An unknown index throws here, inside the batch, and the guard ends it.
    const TrajectoryProperty& xProperty = PlottedProperty(x);
    const TrajectoryProperty& yProperty = PlottedProperty(y);

    QorComPtr<IPKChartAxes> axes;
    CheckStatus(look->get_Axes(axes.Out()));
    CheckStatus(axes->put_XTitle(QorBSTR(xProperty.name).Get()));
    CheckStatus(axes->put_XTitleVisible(kVisible));
    CheckStatus(axes->put_YTitle(QorBSTR(yProperty.name).Get()));
    CheckStatus(axes->put_YTitleVisible(kVisible));
    QorComPtr<IPKChartTitle> title;
    CheckStatus(look->get_Title(title.Out()));
    // With x = 2 and y = 5 this reads "Quellan Analysis: Energy vs. Step Number".
    CheckStatus(title->put_Text(
        QorBSTR(std::string("Quellan Analysis: ") + yProperty.name + " vs. " + xProperty.name)
            .Get()));
    CheckStatus(title->put_Visible(kVisible));

    QorComPtr<IPKChart2dGraph> graph;
    std::int32_t previousStep = 0;
    // Frames count from 1 and their number is not asked for in advance: only the end-of-file
    // status stops the loop. A file without frames yields a chart with titles and no graph.
    for (std::int32_t k = 1;; ++k) {
        std::int32_t status = kTrjOk;
        TrjGoToFrame(trajectory, k, status);
        if (status == kTrjEndOfFile) break;
        // A frame that cannot be read has no values of its own to append.
        if (status != kTrjOk) FrameDataFailed();
        QorVariant xValue, yValue;
        std::int32_t step = 0;
        // One unreadable value ends the whole analysis instead of skipping the frame. The step
        // number is needed even when neither axis shows it.
        if (!GetFramePropertyValue(trajectory, k, xProperty.item, xProperty.kind, xValue) ||
            !GetFramePropertyValue(trajectory, k, yProperty.item, yProperty.kind, yValue) ||
            !GetStepNumber(trajectory, step))
            FrameDataFailed();
        // The first frame is compared with itself, so it can never count as a fall.
        if (k == 1) previousStep = step;
        bool newCycle = IsNewCycle(xProperty.item, step, previousStep);
        // The k == 1 test guarantees a graph before the first append. On axes other than step
        // number and temperature it remains the only graph.
        if (k == 1 || newCycle) graph = NewCycleGraph(chart.Get(), xProperty.item);
        // Failed appends are not reported.
        graph->AddXValue(xValue.Get());
        graph->AddYValue(yValue.Get());
        // Point numbers are frame numbers and run on across graphs: a second cycle starting at
        // frame 4 has 4 as its first point number.
        graph->AddPointNumber(QorVariant::Int(k).Get());
    }
    // Ending the batch here lets a failing end be reported, which the guard alone would not do.
    CheckStatus(update.Ending());
}

// Adds one graph after the existing ones and styles it. With 98 graphs present the 99th is still
// made; with 99 the call throws before creating anything.
QorComPtr<IPKChart2dGraph> CTRJAnalysis::NewCycleGraph(IPKChart2d* chart, std::int32_t xItem) {
    LONG count = 0;
    CheckStatus(Qor::CheckNullDereference(chart)->get_GraphCount(&count));
    if (count >= kMostGraphs) throw QorResult(E_UNEXPECTED, "Too many graphs in chart document", 0);
    CreateGraphs(1, chart);
    // Graphs are numbered from 1, so the one just added sits at the old count plus one.
    QorComPtr<IPKChart2dGraph> graph = GetGraph(count + 1, chart);

    QorComPtr<IPKGraphProperties> look;
    CheckStatus(graph->get_Properties(look.Out()));
    QorComPtr<IPKSymbolProperties> symbol;
    CheckStatus(look->get_SymbolProperties(symbol.Out()));
    QorComPtr<IPKLineProperties> line;
    CheckStatus(look->get_LineProperties(line.Out()));
    if (IsCycleAxis(xItem)) {
        // The cycle number is the graph's position in the chart: the first graph in an empty chart
        // is "Cycle 1". Graphs on other axes get neither this title nor the legend.
        CheckStatus(look->put_Title(QorBSTR(QorFormat("Cycle %1", count + 1)).Get()), E_UNEXPECTED,
                    "Unable to set graph title");
        ShowChartLegend(chart, true);
    }
    auto [lineStyle, symbolStyle] = GetLineStyle();
    CheckStatus(line->put_Style(lineStyle));
    CheckStatus(symbol->put_Style(symbolStyle));
    CheckStatus(symbol->put_Size(6));
    return graph;
}

void CTRJAnalysis::ShowChartLegend(IPKChart2d* chart, bool visible) {
    QorComPtr<IPKChart2dProperties> look;
    CheckStatus(Qor::CheckNullDereference(chart)->get_Properties(look.Out()));
    QorComPtr<IPKChartLegend> legend;
    CheckStatus(look->get_Legend(legend.Out()));
    CheckStatus(legend->put_Visible(visible ? kLegendShown : VARIANT_BOOL(0)));
}

// Works from the trajectory document and does not open the .trj file itself. The PropertyList
// state is passed on as an array, so that list, not the property table above, decides what is
// requested.
HRESULT CTRJAnalysis::CreateStudyTable(IPKStudyTableDocument* studyTable,
                                       IPKAtomistic3dDocument* trajectoryDocument) {
    return CaughtToResult(CLSID_TRJAnalysis, IID_IHFTRJAnalysis, [&] {
        if (!studyTable) throw QorResult(E_INVALIDARG, "No study table document provided.", 0);
        if (!trajectoryDocument)
            throw QorResult(E_INVALIDARG, "No study trajectory document provided.", 0);
        QorComPtr<IHFStateProperty> list;
        CheckStatus(Qor::CheckNullDereference(State().Get())
                        ->GetProperty(QorBSTR("PropertyList").Get(), list.Out()));
        QorComPtr<IHFArrayPropertyAccess> names;
        CheckStatus(list->get_ArrayAccess(names.Out()));
        CheckStatus(Ruvex::Document::InsertTrajectory(studyTable, trajectoryDocument, names.Get(),
                                                      ContainerRoot(true).Get()));
        return S_OK;
    });
}
