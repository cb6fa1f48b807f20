// The refinement job handler's events: the job held from AttachJob to DetachJob, its live updates,
// and each announced result file downloaded and imported through the host's live-update
// utilities.
#include "refinement/refinement_job_handler.h"

#include "frame/component_table.h"
#include "frame/quarzel_ids.h"
#include "interfaces/jorvat.h"
#include "interfaces/pivmel.h"

namespace {

// Gives the events in this file one guard with the same class and interface identifiers, so what a
// body raises becomes the returned status and does not cross the interface. OnResultsReady uses
// the same identifiers directly.
template <typename Body>
HRESULT JobEvent(Body&& body) {
    return CaughtToResult(CLSID_PowderRefinementJobHandler, IID_IHFManagedJobEvents,
                          std::forward<Body>(body));
}

}  // namespace

HRESULT CreatePowderRefinementJobHandler(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobHandler>(out);
}

CPowderRefinementJobHandler::CPowderRefinementJobHandler() {
    ResetViewFlags(true);
}

// The server job is let go before the managed job it was obtained from. Live updates are not
// stopped here; DetachJob and StopFollowingJob do that.
CPowderRefinementJobHandler::~CPowderRefinementJobHandler() {
    m_viewOnceFlags.clear();
    m_serverJob.Release();
    m_job.Release();
}

HRESULT CPowderRefinementJobHandler::AttachJob(IHFManagedJob* job) {
    return JobEvent([&] {
        // Refused before anything is assigned, so a null argument leaves a job already attached in
        // place.
        if (!job) throw QorResult(E_INVALIDARG, "No valid job supplied.", 0);
        m_job = QorComPtr<IHFManagedJob>(job);
        QorComPtr<IHFJob> serverJob;
        CheckStatus(job->get_Job(serverJob.Out()));
        // This is the reference the other events test before they act, and it is set only once the
        // managed job has supplied it.
        m_serverJob = serverJob;
        return S_OK;
    });
}

HRESULT CPowderRefinementJobHandler::DetachJob() {
    return JobEvent([this] {
        if (!m_serverJob) return S_OK;
        // Stopping needs the server job, so it comes before the releases. If it raises, both
        // references are kept and the detachment can be tried again; after a success, a second
        // call does nothing and returns S_OK.
        Pivmel::StopLiveUpdates(m_serverJob.Get());
        m_job.Release();
        m_serverJob.Release();
        return S_OK;
    });
}

HRESULT CPowderRefinementJobHandler::OnJobStarted() {
    return JobEvent([this] {
        if (!m_serverJob) return S_OK;
        // The flags are reset before updates start, so the first file of each kind in the new run
        // is viewed.
        ResetViewFlags(true);
        Pivmel::StartLiveUpdates(m_serverJob.Get());
        return S_OK;
    });
}

HRESULT CPowderRefinementJobHandler::OnResultFile(BSTR serverFileName) {
    return JobEvent([&] {
        if (!m_serverJob) return S_OK;
        // The import of the file is one change of the project.
        QorComPtr<IHFOperation> operation = Jorvat::CreateOperation(ContainerRoot(true).Get());
        DownloadAndImportResult(WemuExports::BstrToUtf8(serverFileName));
        return S_OK;
    });
}

HRESULT CPowderRefinementJobHandler::OnLiveMessage(BSTR) {
    return S_OK;
}

HRESULT CPowderRefinementJobHandler::OnJobProgress() {
    return S_OK;
}

// Both job references are kept, unlike in DetachJob, so OnJobReattached can start the updates
// again.
HRESULT CPowderRefinementJobHandler::StopFollowingJob() {
    return JobEvent([this] {
        if (m_serverJob) Pivmel::StopLiveUpdates(m_serverJob.Get());
        return S_OK;
    });
}

HRESULT CPowderRefinementJobHandler::OnJobReattached() {
    return JobEvent([this] {
        if (!m_serverJob) return S_OK;
        ResetViewFlags(true);
        Pivmel::StartLiveUpdates(m_serverJob.Get());
        LockResultDocuments(true);
        return S_OK;
    });
}

// DownloadAndImportResult indexes the flags by kind without a bounds test, so there must be one
// entry for each kind at all times.
void CPowderRefinementJobHandler::ResetViewFlags(bool value) {
    m_viewOnceFlags.clear();
    m_viewOnceFlags.resize(kResultKindCount);
    for (std::size_t i = 0; i < kResultKindCount; ++i) m_viewOnceFlags[i] = value;
}

void CPowderRefinementJobHandler::DownloadAndImportResult(const std::string& serverFileName) {
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    std::string first, clientName, url;
    Pivmel::DeduceClientFileName(serverFileName, first, clientName, m_job.Get(), root.Get());
    // The same address serves as the target of the download and the source of the import, so the
    // download has to come first.
    Pivmel::MakeClientFileURL("", clientName, url, m_job.Get(), root.Get());
    Pivmel::DownloadFile(serverFileName, url, m_serverJob.Get());
    // The first kind named anywhere in the name decides: "Job1 Status.txt.xsd" is a status text.
    for (std::size_t kind = 0; kind < kResultKindCount; ++kind) {
        if (clientName.find(kResultKinds[kind]) == std::string::npos) continue;
        Pivmel::ImportAndView(url, root.Get(), m_viewOnceFlags[kind]);
        // Cleared only after the import has returned: if it raises, the next file of this kind is
        // still treated as the first.
        m_viewOnceFlags[kind] = false;
        return;
    }
    // A name that matches no kind, such as "Job1.xtd", is imported without being viewed and
    // changes no flag.
    Pivmel::ImportAndView(url, root.Get(), false);
}

void CPowderRefinementJobHandler::LockResultDocuments(bool lock) {
    if (!m_job) return;
    QorBSTR folder;
    CheckStatus(m_job->get_ResultsFolder(folder.Out()));
    // One pattern is locked or unlocked per kind, for example every ".xsd" file of the folder; a
    // raise at one kind leaves the later ones as they were.
    for (const char* kind : kResultKinds)
        Pivmel::DocumentLock(folder.ToString() + "*" + kind, ContainerRoot(true).Get(), lock);
}
