// The job-events component that follows indexing and structure-solution jobs: it holds the job
// from its attachment to its end, switches its live updates, saves the module state at the start,
// downloads and opens the status text and the summary grid, hands live messages to the live chart
// and model handlers it owns, and hands closing documents to the chart handler.
#pragma once

#include <memory>
#include <string>

#include "frame/job_events_sink.h"
#include "interfaces/hf_managers.h"
#include "solve/quellan_graph_handler.h"
#include "solve/quellan_model_handler.h"

// The two document-event interfaces both carry the closing of a document; this face tells the
// component which of them the host called, so that a failure names that interface.
template <typename Events>
struct CQuellanClosingFace : Events {
    HRESULT OnDocumentClosing(IHFDocumentRoot* document) final {
        return DocumentClosing(Events::kIid, document);
    }
    virtual HRESULT DocumentClosing(REFIID called, IHFDocumentRoot* document) = 0;

protected:
    ~CQuellanClosingFace() = default;
};

class CQuellanJob : public CInterfaceMapped<CQuellanJob, CJobEventsSink,
                                            CQuellanClosingFace<IHFDocumentManagerEventsEx>,
                                            CQuellanClosingFace<IHFDocumentManagerEventsEx2>> {
public:
    HRESULT FinalConstruct() override;
    HRESULT FinalActivation() override;
    HRESULT FinalDeactivation() override;

    HRESULT AttachJob(IHFManagedJob* job) override;
    HRESULT DetachJob() override;
    HRESULT OnJobStarted() override;
    HRESULT OnResultsReady() override;
    HRESULT OnResultFile(BSTR serverFileName) override;
    HRESULT OnLiveMessage(BSTR message) override;
    HRESULT StopFollowingJob() override;
    HRESULT OnJobReattached() override;

    HRESULT OnDocumentOpened(IHFDocumentRoot* document) override;
    HRESULT OnDocumentClosed(IHFDocumentRoot* document) override;
    HRESULT OnActiveDocumentChanged(IHFDocumentRoot* document) override;
    HRESULT OnDocumentSaved(IHFDocumentRoot* document) override;
    HRESULT OnDocumentRenamed(IHFDocumentRoot* document) override;
    HRESULT DocumentClosing(REFIID called, IHFDocumentRoot* document) override;

    // The operations below raise; the events above turn what they raise into their status.

    // The handlers, made from the container root and the job on first use; without a job they
    // raise E_POINTER "Zero ManagedJob pointer.".
    CQuellanGraphHandler& GetGraphHandler();
    CQuellanModelHandler& GetModelHandler();
    // Switches the job's live updates; without a job nothing happens, and the host's answers are
    // ignored.
    void SetLiveUpdates(bool on);
    void AdviseDocumentEvents();
    void UnadviseDocumentEvents();
    // Live updates off, both handlers deleted and, unless the job is kept, the job released.
    void ReleaseAll(bool keepJob = false);
    QorComPtr<IHFViewManager> GetViewManager();
    // Whether the job's item of that key names a file that exists in the results folder; the path
    // is filled whenever the item's file name could be read.
    bool GetOutputFile(const QorVariant& key, std::string& path);
    // The end of the job once its results are ready: the trajectory's Rwp chart linked to the
    // trajectory document, the best structure and the final curves, the log, live updates off, the
    // handlers deleted and the intermediate files flagged (quellan_job_finish.cpp).
    void FinishJob();
    void ImportTrajectoryResults();
    void ImportFinalStructure();
    void ImportLogFile();
    void HideIntermediateFiles();
    // A copy of the installed template in the results folder (prefix + suffix), opened with its
    // one chart's graphs emptied; fewer graphs than least are refused.
    void CreateChartFromTemplate(QorComPtr<IPKChart2dDocument>& chart, const std::string& name,
                                 const std::string& suffix, LONG least);
    void CreateSolutionChart(QorComPtr<IPKChart2dDocument>& chart);
    void CreateRwpChart(QorComPtr<IPKChart2dDocument>& chart);
    // The points, point numbers, titles and symbols of every graph of the source into the graph of
    // the same number of the target, which gains the graphs it lacks.
    void CopyGraphs(QorComPtr<IPKChart2dDocument> source, QorComPtr<IPKChart2dDocument> target);
    void UpdateTargetModel(QorComPtr<IHFDocumentRoot>& target);
    // Saves the document to its file.
    void ExportDocument(IPKChart2dDocument* chart);
    void ExportDocument(IHFDocumentRoot* document);

    // The module state of the job (quellan_job_state.cpp).
    void SaveModuleState();
    void MakeModuleStateFileName(std::string& path);
    void ReloadModuleState(QorComPtr<IHFModuleState>& moduleState);
    void ExportDocument(IHFModuleState* moduleState);

    // For tests.
    IHFManagedJob* Job() const { return m_job.Get(); }
    CQuellanGraphHandler* GraphHandler() const { return m_graphHandler.get(); }
    CQuellanModelHandler* ModelHandler() const { return m_modelHandler.get(); }
    bool Finished() const { return m_finished; }
    DWORD DocumentEventCookie() const { return m_documentEventCookie; }

protected:
    ~CQuellanJob() override;

private:
    friend Mapped;
    using Self = CQuellanJob;
    static const InterfaceMapEntry<Self> kInterfaceMap[6];

    void DeleteHandlers();
    QorComPtr<IHFDocumentManagerAdvise> DocumentManagerAdvise();
    // The job's server-side job as a file transfer.
    void DownloadServerFile(BSTR serverFileName, const std::string& localPath);

    QorComPtr<IHFManagedJob> m_job;
    std::unique_ptr<CQuellanGraphHandler> m_graphHandler;
    std::unique_ptr<CQuellanModelHandler> m_modelHandler;
    bool m_finished = false;
    DWORD m_documentEventCookie = 0;
};

// The state of the logic "QuarzelState" inside an opened module state.
void GetQuarzelState(QorComPtr<IHFState>& state, IHFModuleState* moduleState);
