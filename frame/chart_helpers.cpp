// Chart and graph access helpers.
#include "frame/chart_helpers.h"

#include "interfaces/ruvex.h"

namespace {
// Returns the pointer unchanged, so a helper can test its argument in the expression that stores
// it. The exception is a plain HRESULT without a message, unlike the QorResult that Check raises.
template <typename T>
T* Required(T* pointer) {
    if (!pointer) throw E_ABORT;
    return pointer;
}

// Successes are recorded as well as failures, and FAILED tests only for negative codes, so S_FALSE
// passes. Recording must come before the throw: the raised result carries E_ABORT whatever the
// host answered, and the host's code would otherwise be lost.
void Check(HRESULT status, const std::string& message) {
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_ABORT, message, 0);
}
}  // namespace

QorComPtr<IPKChart2dCollection> GetChartCollection(IPKChart2dDocument* document) {
    IPKChart2dDocument* checked = Required(document);
    QorComPtr<IPKChart2dCollection> charts;
    Check(checked->get_Charts(charts.Out()), "Failed to get chart collection");
    return charts;
}

QorComPtr<IPKChart2d> GetChart(IPKChart2dCollection* charts, LONG number) {
    IPKChart2dCollection* checked = Required(charts);
    QorComPtr<IPKChart2d> chart;
    Check(checked->Item(number, chart.Out()), "Failed to get chart ");
    return chart;
}

// Goes through the collection, so a null document, a refused collection and a refused number each
// fail at their own step. The collection reference is held only until the chart has been fetched.
QorComPtr<IPKChart2d> GetChart(IPKChart2dDocument* document, LONG number) {
    QorComPtr<IPKChart2dCollection> charts = GetChartCollection(document);
    return GetChart(charts.Get(), number);
}

LONG GetChartCount(IPKChart2dCollection* charts) {
    IPKChart2dCollection* checked = Required(charts);
    LONG count = 0;
    Check(checked->get_Count(&count), "Failed to get chart count");
    return count;
}

LONG GetDocumentChartCount(IPKChart2dDocument* document) {
    QorComPtr<IPKChart2dCollection> charts = GetChartCollection(document);
    return GetChartCount(charts.Get());
}

LONG GetGraphCount(IPKChart2d* chart) {
    IPKChart2d* checked = Required(chart);
    LONG count = 0;
    Check(checked->get_GraphCount(&count), "Failed to get graph count");
    return count;
}

// The variant filled by AddGraphs is dropped; a caller reaches the new graphs by number through
// GetGraph.
void CreateGraphs(LONG count, IPKChart2d* chart) {
    IPKChart2d* checked = Required(chart);
    QorVariant ignored;
    Check(checked->AddGraphs(count, ignored.Out()), "Failed to create new graph");
}

QorComPtr<IPKChart2dGraph> GetGraph(LONG number, IPKChart2d* chart) {
    IPKChart2d* checked = Required(chart);
    QorComPtr<IPKChart2dGraph> graph;
    // The number is put into the message, so a refused graph 3 reads "Failed to get graph 3 from
    // chart2d document".
    Check(checked->get_Graph(number, graph.Out()),
          QorFormat("Failed to get graph %1 from chart2d document", number));
    return graph;
}

QorComPtr<IPKChart2dGraph> AddGraphCopy(IPKChart2dDocument* document, IPKChart2dGraph* source) {
    QorComPtr<IPKChart2d> chart = GetChart(document, 1);
    QorVariant ignored;
    // The graph is added before graph 1 is fetched, so that even a chart without graphs has a
    // graph 1 to return.
    CheckStatus(chart->AddGraphs(1, ignored.Out()));
    QorComPtr<IPKChart2dGraph> graph;
    CheckStatus(chart->get_Graph(1, graph.Out()));
    CheckStatus(Ruvex::Document::CopyChartData(source, Qor::CheckNullDereference(graph.Get())));
    return graph;
}
