// A followed job as the demo prints it.
#include "demo/demo_job_events.h"

#include <cstdio>

#include "demo/demo_host.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/whole_file.h"

namespace demo {
namespace {

// The host calls that show how the component follows a job, in the order they came.
constexpr const char* kShownCalls[] = {
    "IHFManagedJobEvents::",
    "IHFJob::StartLiveUpdates",
    "IHFJob::StopLiveUpdates",
    "IHFDocumentManagerAdvise::",
    "IHFStateManager::SaveModuleState",
    "IHFFileTransferCollection::Item",
    "IHFJobFileTransfer::DownloadFile",
    "IHFDocumentManager::ImportDocument 16",
    "IHFViewManager::OpenView",
    "IHFDocumentRoot::Reload",
    "Host::BringBackResults",
    "IHFContainerRootConsumer::OnDisconnect",
};

// Gathers what a job-following component did, from the host's call log and from files in the job's
// results folder. ObserveHostCalls has to run before the job starts, and StatusTextReady prepares
// the status files and events for its playback. PrintFollowedJob comes after the run: it prints
// the log entries that begin with one of the listed prefixes, then the module state, the status
// text and the live-update counts. It ends by stopping and clearing the log, so a second call
// would find no entries.
bool Shown(const std::string& entry) {
    for (const char* prefix : kShownCalls)
        if (entry.rfind(prefix, 0) == 0) return true;
    return false;
}

// The entry with the project folder written as <project>.
std::string Relative(std::string entry, const std::string& project) {
    // The search resumes where the replacement was put, so the project path must not be empty or a
    // part of "<project>" itself, or the loop would not end. With the project /p, the entry "/p/a
    // /p/b" becomes "<project>/a <project>/b".
    for (std::size_t at = entry.find(project); at != std::string::npos;
         at = entry.find(project, at))
        entry.replace(at, project.size(), "<project>");
    return entry;
}

}  // namespace

Host::JobEvent StatusTextReady(const Host::CManagedJob& job, const std::string& content, int turn) {
    const std::string source = job.ServerPath("status-" + std::to_string(turn) + ".txt");
    // The file is written before the event is returned, so the source it names exists by the time
    // the event is played.
    Check(Host::WriteWholeFile(source, content), "the server's status text");
    return {Host::JobEvent::Kind::ResultFile, "Status.txt", source, Host::kReadyStatusText};
}

void ObserveHostCalls() {
    Host::CallLog::Clear();
    Host::CallLog::SetRecording(true);
}

void PrintFollowedJob(Host::InMemoryHost& host, const Host::CManagedJob& job, bool liveMessages) {
    const std::string project = host.ProjectFolder();
    std::printf("  the job-events component, as the host saw it:\n");
    for (const std::string& entry : Host::CallLog::Entries())
        if (Shown(entry) && (liveMessages || entry.find("OnLiveMessage") == std::string::npos))
            std::printf("    %s\n", Relative(entry, project).c_str());

    const std::string state = job.ResultsPath("KTXQuarzel_Extension_" + job.Prefix() + ".xcv");
    std::string text;
    Check(Host::ReadWholeFile(state, &text), "the module-state file");
    // Cuts out the one line that begins with "presentation ". In "a\npresentation 3\nb" the match
    // is at 1 and the next line end at 16, so 14 characters from position 2 are printed. Without
    // such a line npos + 1 wraps to 0 and the file's first line is printed instead.
    const std::size_t presentation = text.find("\npresentation ");
    std::printf("  module state %s, %s\n", Relative(state, project).c_str(),
                text.substr(presentation + 1, text.find('\n', presentation + 1) - presentation - 1)
                    .c_str());

    const std::string status = job.ResultsPath("Status.txt");
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentInfo> info;
    QorComPtr<IHFDocumentRoot> opened;
    // Compared with S_OK itself, so any other answer, success codes included, leaves opened empty.
    // A job without an open status text is therefore no error; its line is just not printed.
    if (documents->FindDocument(QorBSTR(status).Get(), info.Out()) == S_OK)
        Check(info->get_Content(QorVariant().Get(), opened.Out()), "the status text");
    if (opened) {
        Check(Host::ReadWholeFile(status, &text), "the status text");
        // The reload count covers the whole log, whichever document was reloaded, and has to be
        // taken before the log is cleared below.
        std::printf("  status text %s: %d view, reloaded %zu times, now \"%s\"\n",
                    Relative(status, project).c_str(), host.ViewCount(opened.Get()),
                    Host::CallLog::EntriesOf("IHFDocumentRoot::Reload").size(),
                    text.substr(0, text.find('\n')).c_str());
    }
    std::printf(
        "  live updates %s at the end; live messages the server dropped: %ld; handlers left with "
        "the "
        "job: %zu\n",
        job.ServerJob().LiveUpdates() ? "on" : "off", job.ServerJob().DroppedLiveMessages(),
        job.Handlers().size());
    Host::CallLog::SetRecording(false);
    Host::CallLog::Clear();
}

}  // namespace demo
