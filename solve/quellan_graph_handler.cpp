// The live statistics charts of a structure-solution job.
#include "solve/quellan_graph_handler.h"

#include <cmath>
#include <limits>
#include <optional>

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "interfaces/ruvex.h"
#include "interfaces/scope_helper.h"
#include "solve/live_managers.h"

// Plots the statistics messages of a job into two chart documents. OnMessage parses a message into
// a value map and hands it to each chart record; UpdateChart pairs step and value for each graph,
// fetches or creates the document at the first point to draw and adds the points. After an update
// the document is locked under this owner name, so locking and unlocking have to pass the same
// string. A record keeps the document and its url: the document is let go when the user closes the
// chart, the url stays for finding it again.
const std::string GraphHandlerLockOwner = "Quellan Graph Handler";

namespace {

constexpr char kTemplateFolder[] = "Resources\\Analytical\\Quellan\\";
constexpr char kChartDocumentType[] = "VORovodozar.Chart2dDocument";
constexpr char kPenalty[] = " (close contact penalty applied)";

// A failed host call raised with its own status and the module's message.
void CheckHostStatus(HRESULT status, const std::string& message, int action = 0) {
    CheckStatus(status, status, message.c_str(), action);
}

// COM gives one object the same IUnknown pointer whichever of its interfaces is asked, so two
// pointers to one document compare equal here. The reference is dropped on return, so nothing may
// be called through the result.
IUnknown* Identity(IUnknown* object) {
    QorComPtr<IUnknown> identity(object, IID_IUnknown, false);
    return identity.Get();  // only compared
}

}  // namespace

// The charts are set up before the results folder is known, which works because file names are
// built only when a document is created. Without a job, or when its folder cannot be had, the
// prefix stays empty and the files are named just "Rwp.xcd" and "ControlParameters.xcd".
CQuellanGraphHandler::CQuellanGraphHandler(IUnknown* rootObject, IHFManagedJob* job)
    : CQuellanGraphHandler(rootObject, std::string()) {
    QorBSTR folder;
    if (job && SUCCEEDED(job->get_ResultsFolder(folder.Out()))) m_prefix = folder.ToString();
}

CQuellanGraphHandler::CQuellanGraphHandler(IUnknown* rootObject, const std::string& prefix)
    : m_root(rootObject, IID_IHFContainerRoot, false), m_prefix(prefix) {
    SetUpCharts();
}

CQuellanGraphHandler::~CQuellanGraphHandler() {
    // A destructor lets nothing escape: what failed to be saved stays as the file last had it.
    try {
        ReleaseDocuments();
    } catch (...) {
    }
}

void CQuellanGraphHandler::SetUpCharts() {
    m_charts.clear();
    // The number in a graph record is the graph's place in the chart, counted from 1, so these
    // numbers have to follow the order of the graphs in the template.
    m_charts.push_back(ChartRecord{
        std::string(),
        "ControlParameters",
        "AuxVsStep_Template.xcd",
        {GraphRecord{"Step", "Temperature", 1, {}}, GraphRecord{"Step", "Av Step Width", 2, {}},
         GraphRecord{"Step", "Acceptance Ratio", 3, {}}},
        nullptr});
    m_charts.push_back(
        ChartRecord{std::string(),
                    "Rwp",
                    "RwpVsStep_Template.xcd",
                    {GraphRecord{"Step", "Rwp", 1, {}}, GraphRecord{"Step", "Best Rwp", 2, {}}},
                    nullptr});
}

std::string CQuellanGraphHandler::MakeChartFileName(const std::string& name) const {
    // The parts are joined without a separator: the prefix "run\" gives "run\Rwp.xcd", the prefix
    // "run" gives "runRwp.xcd".
    return m_prefix + name + ".xcd";
}

std::string CQuellanGraphHandler::MakeTemplatePath(const std::string& templateName) const {
    if (templateName.empty()) throw QorResult(E_INVALIDARG, "Empty template file name", 0);
    QorComPtr<IHFFolderManager> folders = GetFolderManager(m_root.Get());
    QorBSTR core;
    CheckHostStatus(folders->get_CoreFolder(core.Out()), "Unable to obtain core folder");
    // The core folder has to end in a backslash, since none is put between it and the template
    // folder.
    return core.ToString() + kTemplateFolder + templateName;
}

void CQuellanGraphHandler::OnMessage(const std::string& message) {
    if (message.find(StatisticsMarker) == std::string::npos) return;
    StatisticsValues values;
    // Parsing is complete before a chart is touched, so a message with an unreadable number raises
    // without leaving half an update.
    ParseStatisticsValues(message, values);
    if (values.empty()) return;
    for (ChartRecord& record : m_charts) UpdateChart(record, values);
}

// Tries three ways in turn: the document the record still holds, the one the host finds under the
// remembered url, and last CreateChartDocument, which also serves when the url finds nothing.
QorComPtr<IPKChart2dDocument> CQuellanGraphHandler::GetChartDocument(ChartRecord& record) {
    QorComPtr<IPKChart2dDocument> chart;
    if (record.document) {
        chart = QorComPtr<IPKChart2dDocument>(record.document.Get(), IID_IPKChart2dDocument, false);
    } else {
        QorComPtr<IHFDocumentInfo> info;
        if (!record.url.empty())
            CheckStatus(GetDocumentManager(m_root.Get())
                            ->FindDocument(QorBSTR(record.url).Get(), info.Out()));
        if (info) {
            // Found again after the user closed it: neither emptied nor locked here.
            CheckStatus(info->get_Content(QorVariant().Get(), record.document.Out()));
            chart =
                QorComPtr<IPKChart2dDocument>(record.document.Get(), IID_IPKChart2dDocument, true);
        } else {
            chart = CreateChartDocument(record);
        }
    }
    if (!chart) throw QorResult(E_POINTER, "Unable to obtain a chart document.", 0);
    return chart;
}

// An existing chart file is opened; otherwise the template is copied to that name and imported.
// Either way the record ends with its document and url set, the graphs cleared and the document
// locked, ready for UpdateChart to unlock.
QorComPtr<IPKChart2dDocument> CQuellanGraphHandler::CreateChartDocument(ChartRecord& record) {
    const std::string file = MakeChartFileName(record.name);
    const std::string templatePath = MakeTemplatePath(record.templateName);
    QorComPtr<IHFDiskManager> disk = GetDiskManager(m_root.Get());
    VARIANT_BOOL exists = VARIANT_FALSE;
    CheckStatus(disk->FileExists(QorBSTR(file).Get(), &exists), E_UNEXPECTED,
                QorFormat("Unable to detect if file \"%1\" exist.\n", file).c_str(), 1);
    QorComPtr<IHFDocumentManager> documents = GetDocumentManager(m_root.Get());
    QorComPtr<IHFDocumentRoot> document;
    QorVariant empty;
    if (exists == VARIANT_TRUE) {
        QorComPtr<IHFDocumentInfo> info;
        CheckStatus(documents->FindDocument(QorBSTR(file).Get(), info.Out()), E_UNEXPECTED,
                    QorFormat("Failed to located document with URL \"%1\".\n", file).c_str(), 1);
        if (!info)
            throw QorResult(
                E_POINTER,
                QorFormat("Failed to obtain a valid pointer to a text document with id \"%1\".\n",
                          file),
                0);
        CheckHostStatus(
            info->get_Content(empty.Get(), document.Out()),
            QorFormat("Unable to obtain document content for \"%1\".\n.\n", record.name), 1);
    } else {
        // From here on UpdateChart holds back the first point of a graph that has nothing held
        // yet. The flag belongs to the handler and not to the record, so one new file switches it
        // on for both charts.
        m_holdFirstPoint = true;
        QorBSTR copied;
        CheckStatus(
            disk->CopyFile(QorBSTR(templatePath).Get(), QorBSTR(file).Get(), 0, copied.Out()),
            E_UNEXPECTED, "Unable to copy graph template file.\n", 1);
        CheckHostStatus(
            documents->ImportDocument(0, copied.Get(), QorVariant::Text(kChartDocumentType).Get(),
                                      empty.Get(), empty.Get(), document.Out()),
            "Unable to read in chart template file");
    }
    record.document = document;
    QorBSTR url;
    CheckStatus(Qor::CheckNullDereference(document.Get())->get_URL(url.Out()));
    // OnDocumentClosing drops the document but not this url, by which GetChartDocument finds the
    // chart again with its points.
    record.url = url.ToString();
    QorComPtr<IPKChart2dDocument> chart(document.Get(), IID_IPKChart2dDocument, true);
    CleanGraphs(chart.Get(), record);
    CheckStatus(
        Nbu::CScopeHelper(m_root.Get()).LockDocument(document.Get(), GraphHandlerLockOwner));
    return chart;
}

void CQuellanGraphHandler::CleanGraphs(IPKChart2dDocument* document, const ChartRecord& record) {
    if (!document) throw E_INVALIDARG;
    CheckStatus(document->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(document->BeginUpdate(-1));
    // Created only after BeginUpdate has succeeded, so a throw while clearing still ends the
    // update. On the normal path Ending is called explicitly, so that its status can be checked.
    CChartUpdateEndGuard update(document);
    QorComPtr<IPKChart2d> chart = GetSingleChart(document);
    const LONG count = GetGraphCount(chart.Get());
    for (LONG index = 1; index <= count; ++index)
        CheckHostStatus(GetGraph(index, chart.Get())->Clear(), "Unable to clean graph");
    const LONG wanted = static_cast<LONG>(record.graphs.size());
    // With one graph in the document and three in the record, two are added. Surplus graphs are
    // cleared but stay in the chart.
    if (wanted > count) CreateGraphs(wanted - count, chart.Get());
    CheckStatus(update.Ending());
}

QorComPtr<IPKChart2d> CQuellanGraphHandler::GetSingleChart(IPKChart2dDocument* document) {
    if (!document) throw QorResult(E_INVALIDARG, "Expecting non-null chart document", 0);
    if (GetDocumentChartCount(document) != 1)
        throw QorResult(E_ABORT, "Can only handle zero or one charts", 0);
    return GetChart(document, 1);
}

QorComPtr<IPKChart2dGraph> CQuellanGraphHandler::GetGraphOfRecord(IPKChart2d* chart,
                                                                  const GraphRecord& graph) {
    if (!chart) throw QorResult(E_INVALIDARG, "CQuellanGraphHandler: Chart pointer is NULL", 0);
    if (graph.graphIndex >= 1 && graph.graphIndex <= GetGraphCount(chart))
        return GetGraph(graph.graphIndex, chart);
    // A graph number outside the chart is no error: UpdateChart skips a null graph and goes on
    // with the next.
    return nullptr;
}

// The document is fetched only when a graph has a point to draw, and once per message: a message
// that lacks the keys, or whose points are all held back, leaves it untouched. The order is then
// unlock, begin the update, title, points, end the update, lock again.
void CQuellanGraphHandler::UpdateChart(ChartRecord& record, const StatisticsValues& values) {
    QorComPtr<IPKChart2dDocument> document;
    QorComPtr<IHFDocumentRoot> root;
    QorComPtr<IPKChart2d> chart;
    // Ends the update on a failure, its status ignored; the document is not locked again then.
    std::optional<CChartUpdateEndGuard> update;
    for (GraphRecord& graph : record.graphs) {
        auto x = values.find(graph.xKey);
        auto y = values.find(graph.yKey);
        if (x == values.end() || y == values.end()) continue;
        // With the flag set, take the points (100, 0.40), (200, 0.35) and (300, 0.33) of one
        // graph. The first is only stored. The second finds one entry, so (100, 0.40) is drawn, a
        // second entry is stored, the view is opened and (200, 0.35) is drawn. The third finds two
        // entries and is drawn directly.
        if (m_holdFirstPoint && graph.held.empty()) {
            graph.held.emplace_back(x->second, y->second);
            continue;
        }
        if (!document) {
            document = GetChartDocument(record);
            update.emplace(document.Get());
            root = QorComPtr<IHFDocumentRoot>(document.Get(), IID_IHFDocumentRoot, true);
            CheckStatus(
                Nbu::CScopeHelper(m_root.Get()).UnlockDocument(root.Get(), GraphHandlerLockOwner));
            CheckStatus(document->BeginUpdate(-1), E_UNEXPECTED,
                        "IPKChart method BeginUpdate failed");
            auto cycle = values.find("Cycle");
            if (cycle != values.end()) {
                chart = GetSingleChart(document.Get());
                // Half away from zero; a cycle a 32-bit number cannot hold leaves the title.
                const double rounded =
                    std::trunc(cycle->second > 0 ? cycle->second + 0.5 : cycle->second - 0.5);
                // Tested before the cast, since converting a double outside the 32-bit range is
                // undefined. By now 2.5 has become 3 and -2.5 has become -3.
                if (rounded >= std::numeric_limits<std::int32_t>::min() &&
                    rounded <= std::numeric_limits<std::int32_t>::max())
                    SetTitleCycle(chart.Get(), static_cast<std::int32_t>(rounded),
                                  values.count("LowestnCC") > 0);
            }
        }
        if (!chart) chart = GetSingleChart(document.Get());
        QorComPtr<IPKChart2dGraph> drawn = GetGraphOfRecord(chart.Get(), graph);
        if (!drawn) continue;
        if (m_holdFirstPoint && graph.held.size() == 1) {
            AppendPoint(drawn.Get(), graph.held.front().first, graph.held.front().second);
            graph.held.emplace_back(x->second, y->second);
            ShowChart(document.Get());
        }
        AppendPoint(drawn.Get(), x->second, y->second);
    }
    if (!document) return;
    update->Ending();
    QorComPtr<IHFPersistence> persistence(root.Get(), IID_IHFPersistence, false);
    // Marks the document as unmodified although points were added; saving is left to
    // OnDocumentClosing and ReleaseDocuments.
    if (persistence) persistence->SetModified(0);
    CheckStatus(Nbu::CScopeHelper(m_root.Get()).LockDocument(root.Get(), GraphHandlerLockOwner));
}

void CQuellanGraphHandler::AppendPoint(IPKChart2dGraph* graph, double x, double y) {
    if (!graph) throw E_INVALIDARG;
    LONG count = 0;
    LONG numbered = 0;
    CheckStatus(graph->get_PointCount(&count, &numbered), E_UNEXPECTED,
                "Unable to get number of graph points", 1);
    // Points count from 1, so the count is also the index of the last one. With the last x at
    // 5000, a new x of 100 clears the graph and becomes its first point; an equal x is simply
    // appended.
    if (count > 0) {
        QorVariant last;
        CheckStatus(graph->get_XValue(count, last.Out()), E_UNEXPECTED,
                    "Unable to get last x-Value", 1);
        // The step went back: the cycle starts afresh.
        if (last.Type() == VT_R8 && last.Double() > x)
            CheckStatus(graph->Clear(), E_UNEXPECTED, "Unable to clear graph", 1);
    }
    CheckStatus(graph->AddXValue(QorVariant::Real(x).Get()), E_UNEXPECTED,
                "Unable to set x-value in graph");
    CheckStatus(graph->AddYValue(QorVariant::Real(y).Get()), E_UNEXPECTED,
                "Unable to set y-value in graph");
}

// The template's title holds "Cycle", one character and the number: what follows the old number
// is dropped.
void CQuellanGraphHandler::SetTitleCycle(IPKChart2d* chart, std::int32_t cycle, bool penalty) {
    if (!chart) throw E_INVALIDARG;
    QorComPtr<IPKChart2dProperties> properties;
    CheckStatus(chart->get_Properties(properties.Out()), E_UNEXPECTED,
                "Unable to obtain Chart2dProperties interface");
    QorComPtr<IPKChartTitle> title;
    CheckStatus(properties->get_Title(title.Out()), E_UNEXPECTED,
                "Unable to obtain IPKChartTitle interface");
    QorBSTR text;
    CheckStatus(title->get_Text(text.Out()), E_UNEXPECTED, "Unable to get chart title");
    const std::string old = text.ToString();
    const std::size_t at = old.find("Cycle");
    if (at == std::string::npos) return;
    std::size_t position = at + 5;
    std::int64_t written = 0;
    // The title stays when no number follows "Cycle", when that number does not fit 32 bits or
    // when it equals the new one; in the last case the penalty text is not changed either.
    if (!ReadMessageInteger(old, position, written) ||
        written < std::numeric_limits<std::int32_t>::min() ||
        written > std::numeric_limits<std::int32_t>::max() || written == cycle)
        return;
    // Keeps six characters from "Cycle" on, the word and one separator: "Rwp, Cycle 4 old" with
    // cycle 5 becomes "Rwp, Cycle 5", followed by the penalty text when that is asked for.
    const std::string renewed =
        old.substr(0, at + 6) + std::to_string(cycle) + (penalty ? kPenalty : "");
    CheckStatus(title->put_Text(QorBSTR(renewed).Get()), E_UNEXPECTED, "Unable to set chart title");
}

void CQuellanGraphHandler::ShowChart(IPKChart2dDocument* document) {
    if (!document) throw QorResult(E_INVALIDARG, "QuellanGraphHandler: No chart document", 0);
    QorComPtr<IHFDocumentRoot> root(document, IID_IHFDocumentRoot, true);
    QorComPtr<IHFViewManager> views = GetViewManager(m_root.Get());
    QorComPtr<IHFView> view;
    CheckHostStatus(views->OpenView(root.Get(), view.Out()),
                    "QuellanGraphHandler: Unable to get a view of the chart document");
}

void CQuellanGraphHandler::OnDocumentClosing(IHFDocumentRoot* document) {
    IUnknown* closing = Identity(document);
    // Without this test a null argument would match the records that hold no document.
    if (!closing) return;
    for (ChartRecord& record : m_charts) {
        if (Identity(record.document.Get()) != closing) continue;
        // Both answers are stored and not checked at once, so a failed unlock prevents neither the
        // save nor the release below.
        HRESULT unlocked =
            Nbu::CScopeHelper(m_root.Get()).UnlockDocument(document, GraphHandlerLockOwner);
        HRESULT saved = Ruvex::Document::SaveDocument(document, m_root.Get());
        // Forgotten whatever the save answered: the user closes the document either way, and a
        // chart kept would take points that never reach its file.
        record.document.Release();
        CheckStatus(unlocked);
        CheckStatus(saved);
    }
}

void CQuellanGraphHandler::DetachCharts() {
    ReleaseDocuments();
    // With no records left, later statistics messages are parsed but draw nothing, and the
    // destructor finds nothing to save.
    m_charts.clear();
}

void CQuellanGraphHandler::DeleteChartDocuments() {
    for (ChartRecord& record : m_charts) {
        QorComPtr<IPKChart2dDocument> chart(record.document.Get(), IID_IPKChart2dDocument, false);
        // A chart whose document was closed or not yet created is passed over, and a file it may
        // have stays.
        if (!chart) continue;
        QorComPtr<IHFDocumentRoot> root(chart.Get(), IID_IHFDocumentRoot, true);
        QorComPtr<IHFDocumentManager> documents = GetDocumentManager(m_root.Get());
        QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(root.Get());
        CheckStatus(documents->DeleteDocument(info.Get(), 0), E_UNEXPECTED,
                    "QuellanGraphHandler: Unable to delete document");
    }
}

// The statuses of the unlocking and of the save are not asked for: what is released here goes
// whatever the host answers.
void CQuellanGraphHandler::ReleaseDocuments() {
    QorVariant empty;
    for (ChartRecord& record : m_charts) {
        if (!record.document) continue;
        Nbu::CScopeHelper(m_root.Get())
            .UnlockDocument(record.document.Get(), GraphHandlerLockOwner);
        QorComPtr<IHFDocumentManager> documents;
        // The destructor comes through here as well, so a missing root or document manager skips
        // the save and raises nothing.
        if (m_root && SUCCEEDED(m_root->get_DocumentManager(documents.Out())) && documents)
            documents->SaveDocumentAs(record.document.Get(), 0, empty.Get(), empty.Get(),
                                      empty.Get());
    }
}
