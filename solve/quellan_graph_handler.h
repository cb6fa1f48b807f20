// The live statistics charts of a structure-solution job: the points of the statistics messages
// drawn into a "ControlParameters" chart (temperature, average step width and acceptance ratio
// against the step) and an "Rwp" chart (Rwp and best Rwp against the step), kept in the job's
// results folder, made from the installed templates on first use and locked against the user
// between updates. A plain object, owned by the job-events component.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"
#include "solve/live_messages.h"

// The owner name the handler locks and unlocks its chart documents under.
extern const std::string GraphHandlerLockOwner;

class CQuellanGraphHandler {
public:
    struct GraphRecord {
        std::string xKey;
        std::string yKey;
        std::int32_t graphIndex = 0;  // from 1
        // Points kept back while the first point is held.
        std::vector<std::pair<double, double>> held;
    };
    struct ChartRecord {
        std::string url;  // empty until the document has been made or found
        std::string name;
        std::string templateName;
        std::vector<GraphRecord> graphs;
        QorComPtr<IHFDocumentRoot> document;  // null before first use and after the user closed it
    };

    // The container root from the root object (none when it does not answer one), and the chart
    // files' prefix from the job's results folder (empty without a job or when the job cannot
    // give it).
    CQuellanGraphHandler(IUnknown* rootObject, IHFManagedJob* job);
    CQuellanGraphHandler(IUnknown* rootObject, const std::string& prefix);
    // Saves and releases the documents; lets nothing escape.
    virtual ~CQuellanGraphHandler();
    CQuellanGraphHandler(const CQuellanGraphHandler&) = delete;
    CQuellanGraphHandler& operator=(const CQuellanGraphHandler&) = delete;

    // One live message; raises what its steps raise (the job-events component swallows it).
    void OnMessage(const std::string& message);
    // The user closes a document: a chart of the handler (the same object, whatever interface
    // pointer of it is given) is unlocked, saved and forgotten; its URL stays known.
    void OnDocumentClosing(IHFDocumentRoot* document);
    // Saves and releases the documents and drops the charts: later messages change nothing.
    void DetachCharts();
    void ClearHoldFirstPoint() { m_holdFirstPoint = false; }
    // Deletes the documents of the charts from the project (no caller).
    void DeleteChartDocuments();

    // For tests and the job-events component.
    const std::vector<ChartRecord>& Charts() const { return m_charts; }
    bool HoldFirstPoint() const { return m_holdFirstPoint; }
    const std::string& Prefix() const { return m_prefix; }

protected:
    // The steps of the operations above; open to a derived class (the tests call them one by
    // one).
    void SetUpCharts();
    std::string MakeChartFileName(const std::string& name) const;
    std::string MakeTemplatePath(const std::string& templateName) const;
    QorComPtr<IPKChart2dDocument> GetChartDocument(ChartRecord& record);
    QorComPtr<IPKChart2dDocument> CreateChartDocument(ChartRecord& record);
    void CleanGraphs(IPKChart2dDocument* document, const ChartRecord& record);
    QorComPtr<IPKChart2d> GetSingleChart(IPKChart2dDocument* document);
    QorComPtr<IPKChart2dGraph> GetGraphOfRecord(IPKChart2d* chart, const GraphRecord& graph);
    void UpdateChart(ChartRecord& record, const StatisticsValues& values);
    void AppendPoint(IPKChart2dGraph* graph, double x, double y);
    void SetTitleCycle(IPKChart2d* chart, std::int32_t cycle, bool penalty);
    void ShowChart(IPKChart2dDocument* document);
    void ReleaseDocuments();

private:
    QorComPtr<IHFContainerRoot> m_root;
    std::vector<ChartRecord> m_charts;
    std::string m_prefix;
    bool m_holdFirstPoint = true;
};
