// The job-events component: the events of a followed job, the document events it subscribes to
// while it follows one, and the handlers it owns.
#include "solve/quellan_job.h"

#include <new>

#include "frame/component_table.h"
#include "frame/file_transfers.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"
#include "solve/live_managers.h"

namespace {

// Bits of the job's ready-file word: its status text and its summary grid are ready on the server.
constexpr ULONG kStatusTextReady = 0x4;
constexpr ULONG kSummaryGridReady = 0x8;
constexpr const char kStatusText[] = "Status.txt";
constexpr const char kSummaryGridExtension[] = ".xgd";
// The document events the component hears of, as the host numbers them.
constexpr LONG kDocumentEventMask = 66;
// An imported ready file is bound to its file in the results folder.
constexpr LONG kImportBound = 16;

// The handler steps of the live messages, the stop-following and the re-attached events: what a
// handler makes of an event is its own affair and never fails the host's event, so a step's
// failure ends here (recorded as the error information of the step), and the next step runs.
template <typename Step>
void Swallowed(Step&& step) {
    CaughtToResult(CLSID_QuellanJob, IID_IHFManagedJobEvents, [&] {
        step();
        return S_OK;
    });
}

template <typename Body>
HRESULT JobEvent(Body&& body) {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFManagedJobEvents, std::forward<Body>(body));
}

}  // namespace

const InterfaceMapEntry<CQuellanJob> CQuellanJob::kInterfaceMap[6] = {
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFManagedJobEvents, [](Self* c) -> IUnknown* { return c->MainFace(); }},
    {&IID_IHFLogic, [](Self* c) -> IUnknown* { return c->GetLogicFace(); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
    {&IID_IHFDocumentManagerEventsEx,
     [](Self* c) -> IUnknown* { return static_cast<IHFDocumentManagerEventsEx*>(c); }},
    {&IID_IHFDocumentManagerEventsEx2,
     [](Self* c) -> IUnknown* { return static_cast<IHFDocumentManagerEventsEx2*>(c); }},
};

HRESULT CreateQuellanJobInstance(CQorUnknown** out) {
    return CreateGuarded<CQuellanJob>(CLSID_QuellanJob, IID_IHFLogic,
                                      "Coulld not create an instance of QuellanJob", out);
}

CQuellanJob::~CQuellanJob() {
    m_modelHandler.reset();
    m_graphHandler.reset();
    m_job.Release();
}

HRESULT CQuellanJob::FinalConstruct() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [] { return S_OK; });
}
HRESULT CQuellanJob::FinalActivation() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [] { return S_OK; });
}
HRESULT CQuellanJob::FinalDeactivation() {
    return CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [this] {
        if (m_documentEventCookie != 0) {
            // A subscription left behind would keep the component alive through the document
            // manager's reference and have it called once deactivated. Its failure is recorded,
            // not returned: the host is letting the component go either way.
            CaughtToResult(CLSID_QuellanJob, IID_IHFLogic, [this] {
                UnadviseDocumentEvents();
                return S_OK;
            });
            m_documentEventCookie = 0;
        }
        ReleaseAll();
        return S_OK;
    });
}

HRESULT CQuellanJob::AttachJob(IHFManagedJob* job) {
    return JobEvent([&] {
        m_job = QorComPtr<IHFManagedJob>(job);
        SetLiveUpdates(true);
        AdviseDocumentEvents();
        return S_OK;
    });
}

HRESULT CQuellanJob::DetachJob() {
    return JobEvent([this] {
        UnadviseDocumentEvents();
        SetLiveUpdates(false);
        ReleaseAll();
        return S_OK;
    });
}

HRESULT CQuellanJob::OnJobStarted() {
    return JobEvent([this] {
        SaveModuleState();
        return S_OK;
    });
}

HRESULT CQuellanJob::OnResultsReady() {
    return JobEvent([this] {
        m_finished = true;
        FinishJob();
        ReleaseAll();
        return S_OK;
    });
}

HRESULT CQuellanJob::OnResultFile(BSTR serverFileName) {
    return JobEvent([&] {
        ULONG ready = 0;
        PassOnStatus(Qor::CheckNullDereference(m_job.Get())->get_ReadyFiles(&ready));
        QorBSTR prefix;
        CheckStatus(m_job->get_JobPrefix(prefix.Out()), E_UNEXPECTED,
                    "Unable to retrieve job prefix");
        QorBSTR folder;
        CheckStatus(m_job->get_ResultsFolder(folder.Out()), E_UNEXPECTED,
                    "Unable to get results folder.");

        const std::string name = WemuExports::BstrToUtf8(serverFileName);
        std::string localPath;
        bool wanted = false;
        if (name == kStatusText) {
            localPath = folder.ToString() + kStatusText;
            wanted = (ready & kStatusTextReady) != 0;
        } else if (name.find(kSummaryGridExtension) != std::string::npos) {
            // The grid keeps the job's name, whatever the server called it.
            localPath = folder.ToString() + prefix.ToString() + kSummaryGridExtension;
            wanted = (ready & kSummaryGridReady) != 0;
        } else {
            return S_OK;
        }

        VARIANT_BOOL exists = VARIANT_FALSE;
        PassOnStatus(Qor::CheckNullDereference(Managers().ObtainDiskManager().Get())
                         ->FileExists(QorBSTR(localPath).Get(), &exists));
        const bool firstArrival = exists != VARIANT_TRUE;
        if (!wanted) return S_OK;

        DownloadServerFile(serverFileName, localPath);
        QorComPtr<IHFDocumentRoot> document;
        QorVariant documentType, importer, options;
        CheckStatus(Qor::CheckNullDereference(Managers().ObtainDocumentManager().Get())
                        ->ImportDocument(kImportBound, QorBSTR(localPath).Get(), documentType.Get(),
                                         importer.Get(), options.Get(), document.Out()),
                    E_UNEXPECTED, "Unable to import document.");
        if (firstArrival) {
            QorComPtr<IHFView> view;
            HRESULT status = GetViewManager()->OpenView(document.Get(), view.Out());
            CheckStatus(status, status, "Unable to get a view. ", 1);
        } else {
            // The document is open in its view already: it shows the new content.
            PassOnStatus(Qor::CheckNullDereference(document.Get())->Reload(VARIANT_TRUE));
        }
        return S_OK;
    });
}

void CQuellanJob::DownloadServerFile(BSTR serverFileName, const std::string& localPath) {
    QorComPtr<IHFJob> serverJob;
    PassOnStatus(m_job->get_Job(serverJob.Out()));
    QorComPtr<IHFJobFileTransfer> transfer(serverJob.Get(), IID_IHFJobFileTransfer, true);
    CheckStatus(transfer->DownloadFile(serverFileName, QorBSTR(localPath).Get(), 1, 0),
                E_UNEXPECTED, "Failed to download summary file from server.\n", 1);
}

HRESULT CQuellanJob::OnLiveMessage(BSTR message) {
    return JobEvent([&] {
        QorBSTR text = QorBSTR::CopyOf(message);
        if (message && !text.Get()) throw std::bad_alloc();
        if (m_finished) return S_OK;
        // Both handlers see every message, each deciding what it means to it.
        Swallowed([&] { GetGraphHandler().OnMessage(text.ToString()); });
        Swallowed([&] { GetModelHandler().OnMessage(text.ToString()); });
        return S_OK;
    });
}

HRESULT CQuellanJob::StopFollowingJob() {
    return JobEvent([this] {
        Swallowed([this] { GetGraphHandler().DetachCharts(); });
        Swallowed([this] { GetModelHandler().CloseModelHandler(); });
        return S_OK;
    });
}

HRESULT CQuellanJob::OnJobReattached() {
    return JobEvent([this] {
        Swallowed([this] { GetGraphHandler().ClearHoldFirstPoint(); });
        Swallowed([this] { GetModelHandler().ClearFirstAttach(); });
        return S_OK;
    });
}

HRESULT CQuellanJob::DocumentClosing(REFIID called, IHFDocumentRoot* document) {
    return CaughtToResult(CLSID_QuellanJob, called, [&] {
        GetGraphHandler().OnDocumentClosing(document);
        return S_OK;
    });
}

HRESULT CQuellanJob::OnDocumentOpened(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentClosed(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnActiveDocumentChanged(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentSaved(IHFDocumentRoot*) {
    return S_OK;
}
HRESULT CQuellanJob::OnDocumentRenamed(IHFDocumentRoot*) {
    return S_OK;
}

CQuellanGraphHandler& CQuellanJob::GetGraphHandler() {
    if (!m_job) throw QorResult(E_POINTER, "Zero ManagedJob pointer.", 0);
    if (!m_graphHandler) {
        m_graphHandler.reset(new CQuellanGraphHandler(ContainerRoot(true).Get(), m_job.Get()));
        if (!m_graphHandler) throw HRESULT(E_OUTOFMEMORY);
    }
    return *m_graphHandler;
}

CQuellanModelHandler& CQuellanJob::GetModelHandler() {
    if (!m_job) throw QorResult(E_POINTER, "Zero ManagedJob pointer.", 0);
    if (!m_modelHandler) {
        m_modelHandler.reset(new CQuellanModelHandler(ContainerRoot(true).Get(), m_job.Get()));
        if (!m_modelHandler) throw HRESULT(E_OUTOFMEMORY);
    }
    return *m_modelHandler;
}

void CQuellanJob::SetLiveUpdates(bool on) {
    if (!m_job) return;
    // Switching the live updates never fails an event: the host's answers are not read.
    QorComPtr<IHFJob> serverJob;
    if (FAILED(m_job->get_Job(serverJob.Out())) || !serverJob) return;
    if (on)
        serverJob->StartLiveUpdates(QorBSTR("1").Get());
    else
        serverJob->StopLiveUpdates(QorBSTR("0").Get());
}

QorComPtr<IHFDocumentManagerAdvise> CQuellanJob::DocumentManagerAdvise() {
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    return QorComPtr<IHFDocumentManagerAdvise>(documents.Get(), IID_IHFDocumentManagerAdvise, true);
}

void CQuellanJob::AdviseDocumentEvents() {
    // A second attachment keeps the one subscription: another would never be removed.
    if (m_documentEventCookie != 0) return;
    DWORD cookie = 0;
    CheckStatus(DocumentManagerAdvise()->Advise(static_cast<IHFDocumentManagerEventsEx*>(this),
                                                kDocumentEventMask, &cookie));
    m_documentEventCookie = cookie;
}

void CQuellanJob::UnadviseDocumentEvents() {
    // Without a subscription there is nothing to remove, and the detachment goes on.
    if (m_documentEventCookie == 0) return;
    CheckStatus(DocumentManagerAdvise()->Unadvise(m_documentEventCookie));
    m_documentEventCookie = 0;
}

void CQuellanJob::DeleteHandlers() {
    m_graphHandler.reset();
    m_modelHandler.reset();
}

void CQuellanJob::ReleaseAll(bool keepJob) {
    SetLiveUpdates(false);
    DeleteHandlers();
    if (!keepJob) m_job.Release();
}

QorComPtr<IHFViewManager> CQuellanJob::GetViewManager() {
    return ::GetViewManager(ContainerRoot(true).Get());
}

bool CQuellanJob::GetOutputFile(const QorVariant& key, std::string& path) {
    path.clear();
    if (!ReadTransferItemPath(m_job.Get(), key.Get(), path)) return false;
    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    VARIANT_BOOL exists = VARIANT_FALSE;
    return disk && SUCCEEDED(disk->FileExists(QorBSTR(path).Get(), &exists)) &&
           exists == VARIANT_TRUE;
}
