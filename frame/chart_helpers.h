// Access to the charts and graphs of a host chart document. Charts and graphs are numbered from 1.
// A null argument raises the bare status E_ABORT; a failing host call raises E_ABORT with the
// helper's message, the host's own status staying recorded as the last error.
#pragma once

#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

QorComPtr<IPKChart2dCollection> GetChartCollection(IPKChart2dDocument* document);
QorComPtr<IPKChart2d> GetChart(IPKChart2dCollection* charts, LONG number);
QorComPtr<IPKChart2d> GetChart(IPKChart2dDocument* document, LONG number);
LONG GetChartCount(IPKChart2dCollection* charts);
LONG GetDocumentChartCount(IPKChart2dDocument* document);
LONG GetGraphCount(IPKChart2d* chart);
void CreateGraphs(LONG count, IPKChart2d* chart);
QorComPtr<IPKChart2dGraph> GetGraph(LONG number, IPKChart2d* chart);

// Chart 1 of the document gains one graph, and graph 1 of the chart takes a copy of the source's
// points (Ruvex::Document::CopyChartData). The chart's own failures are raised with the host's
// status, so that no empty graph is handed on.
QorComPtr<IPKChart2dGraph> AddGraphCopy(IPKChart2dDocument* document, IPKChart2dGraph* source);
