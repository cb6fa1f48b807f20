// The host's live-update utilities, on the job's and the managers' own interfaces.
#include "interfaces/pivmel.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/document_manager.h"
#include "host/file_pattern.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/pivmel_locks.h"
#include "host/utility_call.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_result.h"

namespace {

// The array's size counts the terminating zero, hence the "- 1" wherever the scheme's seven
// characters are compared or cut off.
constexpr char kFileScheme[] = "file://";

// The documents DocumentLock has locked, without keeping them, so that the host can drop the
// locks at a job's detachment without a call of its own.
std::vector<std::weak_ptr<Host::DocumentAnchor>>& LockedDocuments() {
    // A document locked twice stands here twice, and unlocking through DocumentLock takes no entry
    // out. DropResultLocks copes with both and removes the entries it has dealt with.
    static std::vector<std::weak_ptr<Host::DocumentAnchor>> locked;
    return locked;
}

using Host::RaiseIfFailed;
using Host::RaiseRefusal;

// The path an address of MakeClientFileURL stands for.
std::string PathOf(const std::string& url) {
    if (url.compare(0, sizeof kFileScheme - 1, kFileScheme) != 0)
        RaiseRefusal(E_INVALIDARG, "The address " + Host::Quote(url) + " names no file.");
    return url.substr(sizeof kFileScheme - 1);
}

void SwitchLiveUpdates(IHFJob* job, bool on) {
    if (!job) RaiseRefusal(E_POINTER, "There is no job to switch.");
    QorBSTR text(on ? "1" : "0");
    RaiseIfFailed(on ? job->StartLiveUpdates(text.Get()) : job->StopLiveUpdates(text.Get()));
}

// The document types of the result files the host opens, by extension; empty where the file
// itself says.
struct ResultKind {
    const char* extension;
    const char* documentType;
};
// ImportAndView compares these with case, so ".XSD" finds no entry; neither does ".trj", which is
// therefore not imported by itself.
constexpr ResultKind kResultKinds[] = {
    {".xsd", ""}, {".xcd", ""}, {".xtd", ""}, {".txt", ""}, {".htm", "VORovodozar.TextDocument"},
};

}  // namespace

namespace Pivmel {

void StartLiveUpdates(IHFJob* job) {
    Host::EnterRaising("Pivmel::StartLiveUpdates", "");
    SwitchLiveUpdates(job, true);
}

void StopLiveUpdates(IHFJob* job) {
    Host::EnterRaising("Pivmel::StopLiveUpdates", "");
    SwitchLiveUpdates(job, false);
}

// The two names are set at the very end, so a refused name or a failing folder query leaves the
// caller's strings as they were.
void DeduceClientFileName(const std::string& serverName, std::string& first,
                          std::string& clientName, IHFManagedJob* job, IUnknown*) {
    Host::EnterRaising("Pivmel::DeduceClientFileName", Host::Quote(serverName));
    if (!job) RaiseRefusal(E_POINTER, "There is no job whose results folder to use.");
    std::string slashed = serverName;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::filesystem::path relative(slashed);
    bool climbs = false;
    // Whole segments are compared: "a/../b" is refused, while a name such as "a..b" passes.
    for (const std::filesystem::path& segment : relative) climbs = climbs || segment == "..";
    // The colon test catches "C:/a" on platforms whose paths do not count it as absolute, and
    // "C:a", which is relative even on Windows.
    if (slashed.empty() || relative.is_absolute() || climbs ||
        (slashed.size() > 1 && slashed[1] == ':'))
        RaiseRefusal(E_INVALIDARG, "The server's file " + Host::Quote(serverName) +
                                       " cannot be kept in the job's results folder.");
    QorBSTR folder;
    RaiseIfFailed(job->get_ResultsFolder(folder.Out()));
    first = slashed;
    // No separator is put in, so the job must answer its results folder with one at the end:
    // "/jobs/7/" and "out\a.xsd" give "/jobs/7/out/a.xsd".
    clientName = folder.ToString() + slashed;
}

void MakeClientFileURL(const std::string& base, const std::string& clientName, std::string& url,
                       IHFManagedJob*, IUnknown*) {
    Host::EnterRaising("Pivmel::MakeClientFileURL",
                       Host::Quote(base) + " " + Host::Quote(clientName));
    std::string path = clientName;
    // The base goes in front without a look at the client name, so a name that is already a full
    // path needs an empty base. "/jobs/7" and "/jobs/7/" both turn "a.xsd" into "/jobs/7/a.xsd".
    if (!base.empty()) path = base + (base.back() == '/' || base.back() == '\\' ? "" : "/") + path;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Tested after joining, so a relative client name is accepted as long as the base makes it a
    // full path.
    if (!std::filesystem::path(path).is_absolute())
        RaiseRefusal(E_INVALIDARG, "The client file " + Host::Quote(path) + " has no full path.");
    url = kFileScheme + path;
}

void DownloadFile(const std::string& serverName, const std::string& url, IHFJob* job) {
    Host::EnterRaising("Pivmel::DownloadFile", Host::Quote(serverName) + " " + Host::Quote(url));
    QorComPtr<IHFJobFileTransfer> transfer(job, IID_IHFJobFileTransfer, false);
    if (!transfer) RaiseRefusal(E_POINTER, "There is no job to download from.");
    RaiseIfFailed(
        transfer->DownloadFile(QorBSTR(serverName).Get(), QorBSTR(PathOf(url)).Get(), 1, 0));
}

void ImportAndView(const std::string& url, IUnknown* containerRoot, bool view) {
    Host::EnterRaising("Pivmel::ImportAndView", Host::Quote(url) + (view ? " view" : ""));
    // The address is read before the kind is looked up, so one without the scheme is refused even
    // if its file would have been ignored.
    const std::string path = PathOf(url);
    const std::string extension = std::filesystem::path(path).extension().string();
    const ResultKind* kind = nullptr;
    for (const ResultKind& known : kResultKinds)
        if (extension == known.extension) kind = &known;
    // An unlisted kind is no error: the call ends quietly, before the document manager is asked
    // for.
    if (!kind) return;
    QorComPtr<IHFDocumentManager> documents;
    Host::RaisingDocuments(containerRoot, documents);
    // An empty variant leaves the choice of document type to the file itself.
    QorVariant type = *kind->documentType ? QorVariant::Text(kind->documentType) : QorVariant();
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    RaiseIfFailed(documents->ImportDocument(0, QorBSTR(path).Get(), type.Get(), empty.Get(),
                                            empty.Get(), document.Out()));
    if (!view) return;
    QorComPtr<IHFViewManager> views;
    RaiseIfFailed(Host::RaisingRoot(containerRoot)->get_ViewManager(views.Out()));
    QorComPtr<IHFView> shown;
    RaiseIfFailed(views->OpenView(document.Get(), shown.Out()));
}

void DocumentLock(const std::string& pattern, IUnknown* containerRoot, bool lock) {
    Host::EnterRaising("Pivmel::DocumentLock", Host::Quote(pattern) + (lock ? " lock" : " unlock"));
    Host::FilePattern read;
    RaiseIfFailed(Host::ReadFilePattern(pattern, &read));
    QorComPtr<IHFDocumentManager> documents;
    Host::CDocumentManager& own = Host::RaisingDocuments(containerRoot, documents);
    // Documents know their files by resolved paths.
    std::string folder;
    RaiseIfFailed(own.ResolvePath(read.folder, &folder));
    // The pattern's folder is replaced by its resolved form, ending in a slash, before it is
    // compared with the documents' paths.
    if (folder.back() != '/') folder += '/';
    read.folder = folder;
    for (const QorComPtr<IUnknown>& open : own.OpenDocuments()) {
        Host::CDocumentBase* document = Host::DocumentOf(open.Get());
        if (!document || !Host::PatternMatches(read, document->FilePath())) continue;
        if (lock) {
            document->Lock(kResultLockOwner);
            // The anchor is kept weakly, so a lock does not keep a closed document alive.
            LockedDocuments().push_back(document->Anchor());
        } else {
            // This takes back one lock; a document locked twice needs two calls, or
            // DropResultLocks.
            document->Unlock(kResultLockOwner);
        }
    }
}

}  // namespace Pivmel

namespace Host {

void DropResultLocks(const std::string& resultsFolder) {
    std::string folder = resultsFolder;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // The closing slash keeps neighbours apart: without it, "/jobs/1" would also match files in
    // "/jobs/10". The comparison is plain text, so the folder must be given in the form the
    // documents' paths have.
    if (folder.empty() || folder.back() != '/') folder += '/';
    auto& locked = LockedDocuments();
    for (auto it = locked.begin(); it != locked.end();) {
        std::shared_ptr<DocumentAnchor> anchor = it->lock();
        CDocumentBase* document = anchor ? anchor->document : nullptr;
        // A live document outside the folder keeps both its lock and its entry, for the detachment
        // of its own job.
        if (document && document->FilePath().compare(0, folder.size(), folder) != 0) {
            ++it;
            continue;
        }
        // Locks are counted, so they are taken back until Unlock answers that none is left.
        // Further entries of the same document then find nothing to undo and are just erased, as
        // are entries of documents that are gone.
        if (document)
            while (document->Unlock(Pivmel::kResultLockOwner)) {
            }
        it = locked.erase(it);
    }
}

}  // namespace Host
