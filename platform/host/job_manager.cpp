// The stand-in host's job manager, its managed jobs and their file-transfer items.
#include "host/job_manager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "host/document_manager.h"
#include "host/file_marks.h"
#include "host/host_call.h"
#include "host/host_file.h"
#include "host/host_log.h"
#include "host/in_memory_host.h"
#include "host/pivmel_locks.h"
#include "host/whole_file.h"

namespace Host {
namespace {

// ResolveName expands these three: the scratch folder may only begin a name and stands for the
// job's own folder, while the other two are replaced wherever they occur.
const std::string kScratchFolder = "%JOB_SCRATCH_FOLDER%";
const std::string kJobPrefix = "%JOB_PREFIX%";
const std::string kScopeDocName = "%SCOPE_DOC_NAME%";

// Objects are logged without being asked anything, and a value that is neither empty, text nor
// object shows only its variant type, so a VT_I4 comes out as "vt=3".
std::string Logged(const QorVariant& value) {
    if (value.IsEmpty()) return "empty";
    if (value.IsText()) return "\"" + value.Text() + "\"";
    if (value.Type() == VT_UNKNOWN || value.Type() == VT_DISPATCH) return "object";
    return "vt=" + std::to_string(value.Type());
}

// An object a variant holds (VT_UNKNOWN or VT_DISPATCH), borrowed; null for anything else.
IUnknown* ObjectOf(const QorVariant& value) {
    if (value.Type() == VT_UNKNOWN) return value.Get().punkVal;
    if (value.Type() == VT_DISPATCH) return value.Get().pdispVal;
    return nullptr;
}

// The text of a variant that may only be text or empty.
bool TextOrEmpty(const QorVariant& value, std::string* text) {
    // An empty variant leaves the text as it was, so the caller's field must already hold its
    // default.
    if (value.IsEmpty()) return true;
    if (!value.IsText()) return false;
    *text = value.Text();
    return true;
}

// The search goes on behind the inserted value, so a value that itself contains the placeholder is
// not expanded again and the loop ends. With the prefix "Job3", "%JOB_PREFIX%_%JOB_PREFIX%.txt"
// becomes "Job3_Job3.txt".
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// The file name is the document's name with its extension added unless the name already ends in
// it. With the extension ".abc", "Cell" gives "Cell.abc" and "Cell.abc" stays as it is; the
// comparison heeds case, so "Cell.ABC" gives "Cell.ABC.abc".
HRESULT ScopeDocumentFileName(IUnknown* scope, std::string* fileName) {
    CDocumentBase* document = DocumentOf(scope);
    if (!document)
        return Refuse(E_INVALIDARG, "The job's scope is no document of this host, so " +
                                        kScopeDocName + " names nothing.");
    if (document->Name().empty())
        return Refuse(E_INVALIDARG,
                      "The job's scope document has no name for " + kScopeDocName + ".");
    std::string extension = document->FileExtension();
    *fileName = document->Name();
    const std::size_t length = fileName->size();
    // The length is tested first because the subtraction in the comparison is unsigned: for a name
    // shorter than the extension it would wrap round and compare would throw.
    if (length < extension.size() ||
        fileName->compare(length - extension.size(), extension.size(), extension) != 0)
        *fileName += extension;
    return S_OK;
}

// A resolved name relative to its folder: the segments between "/", without empty and "." segments;
// false when it leaves the folder or names no file.
bool NormaliseRelative(const std::string& path, std::string* normal) {
    // Callers turn backslashes into "/" beforehand; a backslash left here would count as part of a
    // segment. A trailing "/" is refused because it names a folder.
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::vector<std::string> segments;
    std::stringstream stream(path);
    std::string segment;
    while (std::getline(stream, segment, '/')) {
        if (segment.empty() || segment == ".") continue;
        // Any ".." is refused, even one that would stay inside the folder: "a/../b" fails, while
        // "a//./b" becomes "a/b".
        if (segment == ".." || segment.find('\0') != std::string::npos) return false;
        // "C:" and the like: a drive, which only an absolute path names.
        if (segments.empty() && segment.size() >= 2 && segment[1] == ':') return false;
        segments.push_back(segment);
    }
    // A path such as "." passes the first test but leaves no segment. The result is written only
    // after this point, so a refused path leaves the caller's string unchanged.
    if (segments.empty()) return false;
    normal->clear();
    for (const std::string& kept : segments) *normal += (normal->empty() ? "" : "/") + kept;
    return true;
}

}  // namespace

// The handler's answer goes into the log and nowhere else; the space before the argument is left
// out together with an empty argument.
void RecordHandlerStatus(const char* event, const std::string& moniker, const std::string& argument,
                         HRESULT status) {
    CallLog::Record(std::string("IHFManagedJobEvents::") + event + " " + moniker +
                    (argument.empty() ? "" : " " + argument) + " -> " +
                    FormatHex(static_cast<std::uint32_t>(status)));
}

// The object must be a valid pointer, since it is cleared before anything is checked. What the
// module manager answers is passed on unchanged, so its recorded error stays the one a caller
// sees.
HRESULT ObjectFromMoniker(IHFContainerRoot* root, const std::string& moniker, IUnknown** object) {
    *object = nullptr;
    if (!root) return Refuse(E_UNEXPECTED, "The host has no container root.");
    QorComPtr<IHFModuleManager> modules;
    HRESULT status = root->get_ModuleManager(modules.Out());
    if (FAILED(status)) return status;
    QorBSTR text(moniker);
    return modules->ObjectFromMoniker(text.Get(), object);
}

CFileTransferItem::CFileTransferItem(FileTransferFields fields, std::string serverName,
                                     std::string localPath)
    : m_fields(std::move(fields)),
      m_serverName(std::move(serverName)),
      m_localPath(std::move(localPath)) {}

// Giving an empty text still counts as giving content, because m_hasContent is what UploadFiles
// asks first, ahead of the item's flags. Once Begin has uploaded the files and frozen the items, a
// new content could no longer reach the server and is refused.
HRESULT CFileTransferItem::put_Content(BSTR content) {
    std::string text = WemuExports::BstrToUtf8(content);
    HOST_ENTER("IHFFileTransferItem::put_Content",
               m_serverName + " " + std::to_string(text.size()) + " bytes");
    if (m_frozen)
        return Refuse(E_UNEXPECTED, "The file " + m_serverName + " is already on the server.");
    m_content = std::move(text);
    m_hasContent = true;
    return S_OK;
}

// Text that UploadFiles exports from the scope or reads from the results folder goes straight into
// the files and does not show up here.
HRESULT CFileTransferItem::get_Content(BSTR* content) {
    HOST_ENTER("IHFFileTransferItem::get_Content", m_serverName);
    return OutText(content, m_content);
}

HRESULT CFileTransferItem::get_ServerFileName(BSTR* name) {
    HOST_ENTER("IHFFileTransferItem::get_ServerFileName", m_serverName);
    return OutText(name, m_serverName);
}

HRESULT CFileTransferItem::get_LocalLocation(BSTR* path) {
    HOST_ENTER("IHFFileTransferItem::get_LocalLocation", m_serverName);
    return OutText(path, m_localPath);
}

// The resolved name, the same as the server file name. get_Name instead gives the name as it was
// passed to AddFileTransfer, placeholders and all: "%JOB_PREFIX%.txt" there is "Job3.txt" here.
HRESULT CFileTransferItem::get_FileName(BSTR* name) {
    HOST_ENTER("IHFFileTransferItem::get_FileName", m_serverName);
    return OutText(name, m_serverName);
}

HRESULT CFileTransferItem::get_Name(BSTR* name) {
    HOST_ENTER("IHFFileTransferItem::get_Name", m_serverName);
    return OutText(name, m_fields.name);
}

HRESULT CFileTransferItem::get_Key(BSTR* key) {
    HOST_ENTER("IHFFileTransferItem::get_Key", m_serverName);
    return OutText(key, m_fields.key);
}

namespace {

// The items of a job as the host hands them out, found by key.
class CFileTransferCollection final : public WemuObject<IHFFileTransferCollection> {
public:
    // The collection copies nothing: it holds the job and reads its list on each call, so items
    // added after the collection was handed out are counted and found too.
    explicit CFileTransferCollection(CManagedJob* job) : m_job(job) {}

    HRESULT get_Count(LONG* count) override {
        HOST_ENTER("IHFFileTransferCollection::get_Count");
        return OutValue(count, static_cast<LONG>(m_job->Items().size()));
    }
    HRESULT Item(VARIANT key, IHFFileTransferItem** item) override {
        QorVariant text(key);
        HOST_ENTER("IHFFileTransferCollection::Item", Logged(text));
        if (!item) return E_POINTER;
        *item = nullptr;
        if (!text.IsText())
            return Refuse(DISP_E_TYPEMISMATCH, "File transfers are found by their key.");
        // An empty key must not reach ItemByKey, which would match the first item that was added
        // without a key.
        CFileTransferItem* found = text.Text().empty() ? nullptr : m_job->ItemByKey(text.Text());
        if (!found)
            return Refuse(E_INVALIDARG, "The job " + m_job->Prefix() +
                                            " has no file transfer with the key \"" + text.Text() +
                                            "\".");
        *item = found;
        // This reference belongs to the caller; the job's list keeps its own.
        found->AddRef();
        return S_OK;
    }

private:
    QorComPtr<CManagedJob> m_job;
};

// A name the host takes as a job's prefix: one plain folder name.
bool IsPlainName(const std::string& name) {
    // The name becomes a folder directly beneath both the server and the documents folder, so
    // separators and the two dot names are refused: they would put the job's folders somewhere
    // else.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// One object plays both the job and its server, which is why it hands out itself, with a reference
// for the caller.
HRESULT CServerJob::get_Server(IHFServer** server) {
    HOST_ENTER("IHFJob::get_Server");
    if (!server) return E_POINTER;
    *server = this;
    AddRef();
    return S_OK;
}

HRESULT CServerJob::StartLiveUpdates(BSTR text) {
    return SwitchLiveUpdates("IHFJob::StartLiveUpdates", text, true);
}

HRESULT CServerJob::StopLiveUpdates(BSTR text) {
    return SwitchLiveUpdates("IHFJob::StopLiveUpdates", text, false);
}

// Both switches end here and pass the name of the interface method, so the log tells them apart.
// Only the latest call's state and text are kept; switching on twice is no error.
HRESULT CServerJob::SwitchLiveUpdates(const char* call, BSTR text, bool on) {
    std::string given = WemuExports::BstrToUtf8(text);
    HOST_ENTER(call, given);
    m_liveUpdates = on;
    m_liveSwitchText = given;
    return S_OK;
}

// Copies one file from the job's server folder into its results folder. The server name is
// relative, the local path absolute, and either may use backslashes. Mode and flags are logged but
// do not change the copying.
HRESULT CServerJob::DownloadFile(BSTR serverName, BSTR localPath, LONG mode, LONG flags) {
    namespace fs = std::filesystem;
    std::string name = WemuExports::BstrToUtf8(serverName);
    std::string path = WemuExports::BstrToUtf8(localPath);
    HOST_ENTER("IHFJobFileTransfer::DownloadFile",
               name + " " + path + " " + std::to_string(mode) + " " + std::to_string(flags));
    std::string serverFile;
    // The slashes are changed in a copy, so that the refusal quotes the name as the caller wrote
    // it.
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (!NormaliseRelative(slashed, &serverFile))
        return Refuse(E_INVALIDARG, "\"" + name + "\" names no file in the job's server folder.");
    std::replace(path.begin(), path.end(), '\\', '/');
    // Dots are resolved before the path is compared with the results folder, so a path like
    // "<results>/../other/a.txt" is judged by where it ends and refused. What remains below the
    // folder is kept in "inside" and is the name written to.
    fs::path target = fs::path(path).lexically_normal();
    fs::path inside;
    if (!target.is_absolute() ||
        !PathBelow(target, fs::path(m_resultsFolder).lexically_normal(), &inside))
        return Refuse(E_INVALIDARG, "The path " + path + " lies outside the job's results folder.");
    std::string bytes;
    HRESULT status = ReadFileInFolder(m_serverFolder, serverFile, &bytes);
    // A denied access keeps its own status and recorded reason; other failures to read are
    // reported as a file that is not on the server.
    if (status == E_ACCESSDENIED) return status;
    if (FAILED(status)) return Refuse(E_FAIL, "The file " + serverFile + " is not on the server.");
    return WriteFileInFolder(m_resultsFolder, inside.generic_string(), bytes);
}

HRESULT CServerJob::get_MajorVersion(SHORT* version) {
    HOST_ENTER("IHFServer::get_MajorVersion");
    return OutValue(version, m_version.major);
}

HRESULT CServerJob::get_MinorVersion(SHORT* version) {
    HOST_ENTER("IHFServer::get_MinorVersion");
    return OutValue(version, m_version.minor);
}

// The task type starts out as the job type until put_TaskType changes it. It is copied from the
// member because the parameter has been moved from by then. Members are initialised in the order
// they are declared, so m_jobType must be declared before m_taskType, and both folders before
// m_serverJob.
CManagedJob::CManagedJob(IHFContainerRoot* root, std::string jobType, std::string templateMoniker,
                         IUnknown* templateObject, std::string prefix, std::string serverFolder,
                         std::string resultsFolder, ServerVersion version)
    : m_root(root),
      m_jobType(std::move(jobType)),
      m_templateMoniker(std::move(templateMoniker)),
      m_template(templateObject),
      m_prefix(std::move(prefix)),
      m_serverFolder(std::move(serverFolder)),
      m_resultsFolder(std::move(resultsFolder)),
      m_taskType(m_jobType),
      m_serverJob(QorComPtr<CServerJob>::Adopt(
          WemuNew<CServerJob>(version, m_serverFolder, m_resultsFolder))) {}

HRESULT CManagedJob::QueryInterface(REFIID iid, void** out) {
    // Logged, and breakable, as the host's answer to a module asking a new job for its face.
    if (iid == IID_IHFManagedJob) {
        // Cleared before HOST_ENTER, where the call can be made to fail, so that the caller is not
        // left with a stale pointer.
        if (out) *out = nullptr;
        HOST_ENTER("IHFManagedJob::QueryInterface");
    }
    if (iid == IID_IHFCorServerTask) {
        if (out) *out = nullptr;
        HOST_ENTER("IHFCorServerTask::QueryInterface");
    }
    return WemuObject::QueryInterface(iid, out);
}

// It tests nothing itself: each setter first checks m_started, and those that shape a submitted
// script check m_submitted as well.
HRESULT CManagedJob::RefuseOnceStarted() const {
    return Refuse(E_UNEXPECTED, "The job " + m_prefix + " has already been started.");
}

// Only the moniker is kept; CreateHandlers makes the logic when the job begins, so a moniker that
// names nothing is first noticed there. A moniker registered twice gives two handlers.
HRESULT CManagedJob::RegisterNotificationHandler(BSTR moniker) {
    std::string text = WemuExports::BstrToUtf8(moniker);
    HOST_ENTER("IHFManagedJob::RegisterNotificationHandler", text);
    if (m_started) return RefuseOnceStarted();
    if (text.empty()) return Refuse(E_INVALIDARG, "A notification handler is named by a moniker.");
    m_monikers.push_back(text);
    return S_OK;
}

// Null and foreign objects are accepted here and refused only where a document is needed. A name
// with %SCOPE_DOC_NAME% is resolved inside AddFileTransfer, so the scope must be set before such
// an item is added, and changing it later leaves that item's name alone.
HRESULT CManagedJob::put_Scope(IUnknown* scope) {
    CDocumentBase* document = DocumentOf(scope);
    HOST_ENTER("IHFManagedJob::put_Scope", document ? "\"" + document->Name() + "\""
                                           : scope  ? "object"
                                                    : "null");
    if (m_started) return RefuseOnceStarted();
    m_scope = QorComPtr<IUnknown>(scope);
    return S_OK;
}

HRESULT CManagedJob::get_Scope(IUnknown** scope) {
    HOST_ENTER("IHFManagedJob::get_Scope");
    if (!scope) return E_POINTER;
    *scope = m_scope.Get();
    // A job without a scope answers S_OK with null, so the caller has to test the pointer as well
    // as the status.
    if (*scope) (*scope)->AddRef();
    return S_OK;
}

HRESULT CManagedJob::put_TaskType(BSTR taskType) {
    std::string text = WemuExports::BstrToUtf8(taskType);
    HOST_ENTER("IHFManagedJob::put_TaskType", text);
    if (m_started) return RefuseOnceStarted();
    m_taskType = text;
    return S_OK;
}

HRESULT CManagedJob::get_TaskType(BSTR* taskType) {
    HOST_ENTER("IHFManagedJob::get_TaskType");
    return OutText(taskType, m_taskType);
}

HRESULT CManagedJob::get_JobPrefix(BSTR* prefix) {
    HOST_ENTER("IHFManagedJob::get_JobPrefix");
    return OutText(prefix, m_prefix);
}

HRESULT CManagedJob::get_ResultsFolder(BSTR* folder) {
    HOST_ENTER("IHFManagedJob::get_ResultsFolder");
    return OutText(folder, m_resultsFolder);
}

// The name is resolved here once and for good, which fixes the item's server name and local path.
// Whatever is refused along the way leaves the job's list as it was, since the item is made only
// after the last check.
HRESULT CManagedJob::AddFileTransfer(BSTR name, LONG flags1, LONG flags2, VARIANT key,
                                     VARIANT documentProgId, VARIANT importExportProgId,
                                     VARIANT viewerProgId, IUnknown** item) {
    FileTransferFields fields;
    fields.name = WemuExports::BstrToUtf8(name);
    fields.flags1 = flags1;
    fields.flags2 = flags2;
    const QorVariant texts[] = {QorVariant(key), QorVariant(documentProgId),
                                QorVariant(importExportProgId), QorVariant(viewerProgId)};
    HOST_ENTER("IHFManagedJob::AddFileTransfer",
               fields.name + " " + FormatHex(static_cast<std::uint32_t>(flags1)) + " " +
                   FormatHex(static_cast<std::uint32_t>(flags2)) + " " + Logged(texts[0]) + " " +
                   Logged(texts[1]) + " " + Logged(texts[2]) + " " + Logged(texts[3]));
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_started) return RefuseOnceStarted();
    // These stand in the same order as the texts above: the loop pairs them by index, so a change
    // to one array must be made in the other.
    std::string* targets[] = {&fields.key, &fields.documentProgId, &fields.importExportProgId,
                              &fields.viewerProgId};
    for (int i = 0; i < 4; ++i)
        if (!TextOrEmpty(texts[i], targets[i]))
            return Refuse(DISP_E_TYPEMISMATCH,
                          "The key and ProgIDs of a file-transfer item are texts or empty.");
    // Keys are unique within a job so that a lookup has one answer. Items without a key are exempt
    // and there may be several of them.
    if (!fields.key.empty() && ItemByKey(fields.key))
        return Refuse(E_INVALIDARG, "The job " + m_prefix +
                                        " already has a file transfer with the key \"" +
                                        fields.key + "\".");
    std::string serverName;
    HRESULT status = ResolveName(fields.name, &serverName);
    if (FAILED(status)) return status;
    auto* made = new CFileTransferItem(std::move(fields), serverName, ResultsPath(serverName));
    // The list takes over the reference the new item was born with; the AddRef after it makes the
    // caller's own.
    m_items.push_back(QorComPtr<CFileTransferItem>::Adopt(made));
    made->AddRef();
    *item = static_cast<IHFFileTransferItem*>(made);
    return S_OK;
}

HRESULT CManagedJob::get_FileTransfers(IHFFileTransferCollection** items) {
    HOST_ENTER("IHFManagedJob::get_FileTransfers");
    return OutValue(items, WemuNew<CFileTransferCollection>(this));
}

// The pointer is borrowed from the job's list. An empty key would match the first item without
// one, so callers rule that out beforehand.
CFileTransferItem* CManagedJob::ItemByKey(const std::string& key) const {
    for (const QorComPtr<CFileTransferItem>& candidate : m_items)
        if (candidate->Fields().key == key) return candidate.Get();
    return nullptr;
}

// Commands are kept in the order added, and a repeated name adds a second entry instead of
// replacing the first. The value may be empty.
HRESULT CManagedJob::AddServerCommand(BSTR name, BSTR value) {
    std::string command = WemuExports::BstrToUtf8(name);
    std::string text = WemuExports::BstrToUtf8(value);
    HOST_ENTER("IHFManagedJob::AddServerCommand", command + "=" + text);
    if (m_started) return RefuseOnceStarted();
    if (command.empty()) return Refuse(E_INVALIDARG, "A server command needs a name.");
    m_commands.emplace_back(command, text);
    return S_OK;
}

HRESULT CManagedJob::Start() {
    HOST_ENTER("IHFManagedJob::Start");
    return Begin();
}

// The way in for a job that went through Submit; a plain Start asks for no submission. Both share
// Begin, so whichever comes first makes the other one fail.
HRESULT CManagedJob::StartSubmitted() {
    CallLog::Record("Host::StartSubmittedJob " + m_prefix);
    if (!m_submitted)
        return Refuse(E_UNEXPECTED, "The job " + m_prefix + " has not been submitted.");
    return Begin();
}

// Starting runs in a fixed order: make the handlers, upload the files, mark the job as started,
// then tell the handlers. A failure in the first two steps returns with m_started still false, so
// the job can be corrected and started again.
HRESULT CManagedJob::Begin() {
    if (m_started) return RefuseOnceStarted();
    std::vector<Handler> handlers;
    // Handlers come before the upload so that a moniker that yields none stops the start before
    // any of the items' files is written.
    HRESULT status = CreateHandlers(handlers);
    if (FAILED(status)) return status;
    status = UploadFiles();
    if (FAILED(status)) return status;
    // Set before the handlers are told: a handler that calls back from AttachJob finds a started
    // job, whose scope, items and commands can no longer be changed.
    m_started = true;
    for (const QorComPtr<CFileTransferItem>& item : m_items) item->Freeze();
    m_handlers = std::move(handlers);
    // A handler may let go of the job while it is told; the copy keeps the loop whole.
    std::vector<Handler> told = m_handlers;
    // A handler that fails here is only logged; the others are still told and the start still
    // succeeds.
    for (const Handler& handler : told)
        RecordHandlerStatus("AttachJob", handler.moniker, "", handler.events->AttachJob(this));
    return S_OK;
}

HRESULT CJobItem::get_Name(BSTR* name) {
    HOST_ENTER("IHFJobItem::get_Name");
    return OutText(name, m_name);
}

HRESULT CJobItem::get_Folder(BSTR* folder) {
    HOST_ENTER("IHFJobItem::get_Folder");
    return OutText(folder, m_folder);
}

HRESULT CManagedJob::get_JobItem(IHFJobItem** item) {
    HOST_ENTER("IHFCorServerJob::get_JobItem");
    if (!item) return E_POINTER;
    // The results folder ends in "/", which is cut off here: ".../documents/Job3/" is handed out
    // as ".../documents/Job3". A job without an item name goes by its prefix.
    std::string folder = m_resultsFolder.substr(0, m_resultsFolder.size() - 1);
    *item = new CJobItem(m_itemName.empty() ? m_prefix : m_itemName, folder);
    return S_OK;
}

// Only the path and the name are noted; the file is copied by Submit, so it is sent with the
// content it has at that time.
HRESULT CManagedJob::AddInputFile(IUnknown* file, BSTR name) {
    std::string path;
    const bool ours = HostFilePath(file, &path);
    const std::string text = WemuExports::BstrToUtf8(name);
    HOST_ENTER("IHFCorServerJob::AddInputFile",
               (ours ? Quote(path) : std::string(file ? "object" : "null")) + " " + Quote(text));
    // Input files, script, modules and forcefield are closed by Submit already, whereas scope,
    // file transfers and server commands stay open until the job starts.
    if (m_started || m_submitted) return RefuseOnceStarted();
    if (!ours) return Refuse(E_INVALIDARG, "An input file is a file object of the disk manager.");
    if (text.empty() || text == "." || text == ".." ||
        text.find_first_of("/\\:") != std::string::npos || text.find('\0') != std::string::npos)
        return Refuse(E_INVALIDARG, Quote(text) + " is not a bare file name.");
    // Names must differ because the files land side by side in the server folder, where a second
    // one would overwrite the first. The same path may be added under two names; Submit then uses
    // the name added first.
    for (const InputFile& input : m_inputFiles)
        if (input.name == text)
            return Refuse(E_INVALIDARG, "The job has an input file " + Quote(text) + " already.");
    m_inputFiles.push_back({path, text});
    return S_OK;
}

HRESULT CManagedJob::put_Script(BSTR script) {
    HOST_ENTER("IHFCorServerJob::put_Script");
    if (m_started || m_submitted) return RefuseOnceStarted();
    m_script = WemuExports::BstrToUtf8(script);
    return S_OK;
}

// Replaces each <<path>> marker in the script by the name its input file has on the server, then
// copies the input files and writes the script beside them as "<prefix>.pl". Each marker is
// checked before the first file is written, so a faulty script leaves the server folder untouched.
HRESULT CManagedJob::Submit() {
    namespace fs = std::filesystem;
    HOST_ENTER("IHFCorServerJob::Submit");
    if (m_started || m_submitted) return RefuseOnceStarted();
    // The work is done on a copy: if Submit fails, m_script still has its markers and the job can
    // be submitted again.
    std::string script = m_script;
    std::vector<std::string> scriptInputs;
    for (std::size_t open = script.find("<<"); open != std::string::npos;
         open = script.find("<<", open)) {
        const std::size_t close = script.find(">>", open + 2);
        if (close == std::string::npos)
            return Refuse(E_INVALIDARG, "The script opens a file marker it does not close.");
        // In "use <<in/a.dat>>;" open is 4 and close is 14, so the path is the 8 characters from
        // 6. With the input name "a.dat", 12 characters are replaced, giving "use a.dat;", and the
        // search resumes at 9.
        const std::string path = script.substr(open + 2, close - open - 2);
        // The path in a marker must match the input file's path character for character; slashes
        // and case are not evened out.
        auto input = std::find_if(m_inputFiles.begin(), m_inputFiles.end(),
                                  [&](const InputFile& file) { return file.path == path; });
        if (input == m_inputFiles.end())
            return Refuse(E_INVALIDARG, "The script names " + Quote(path) +
                                            ", which is no input file of the job.");
        script.replace(open, close + 2 - open, input->name);
        // Going on behind the inserted name keeps a "<<" inside that name from being read as
        // another marker.
        open += input->name.size();
        // One entry for each marker in the order of the script, so a file named twice is listed
        // twice.
        scriptInputs.push_back(input->name);
    }
    std::error_code error;
    fs::create_directories(m_serverFolder, error);
    for (const InputFile& input : m_inputFiles) {
        // Overwriting lets a second attempt succeed after an earlier Submit failed halfway through
        // the copying.
        fs::copy_file(input.path, ServerPath(input.name), fs::copy_options::overwrite_existing,
                      error);
        if (error) return Refuse(E_FAIL, "Cannot copy " + input.path + " to the server.");
    }
    HRESULT status = WriteWholeFile(ServerPath(m_prefix + ".pl"), script);
    if (FAILED(status)) return status;
    m_submittedScript = script;
    m_scriptInputs = std::move(scriptInputs);
    // Set last, so that a failed copy or write leaves the job open to changes and to another
    // Submit.
    m_submitted = true;
    return S_OK;
}

// The model may be null or an object of another kind; it is held with a reference and not examined
// beyond its name for the log.
HRESULT CManagedJob::AddModule(BSTR extension, IUnknown* model) {
    const std::string text = WemuExports::BstrToUtf8(extension);
    CDocumentBase* document = DocumentOf(model);
    HOST_ENTER("IHFCorServerTask::AddModule", text + " " +
                                                  (document ? Quote(document->Name())
                                                   : model  ? "object"
                                                            : "null"));
    if (m_started || m_submitted) return RefuseOnceStarted();
    if (text.empty()) return Refuse(E_INVALIDARG, "A module is named by its extension.");
    m_modules.push_back({text, QorComPtr<IUnknown>(model)});
    return S_OK;
}

HRESULT CManagedJob::put_Forcefield(BSTR forcefield) {
    const std::string text = WemuExports::BstrToUtf8(forcefield);
    HOST_ENTER("IHFCorServerTask::put_Forcefield", Quote(text));
    if (m_started || m_submitted) return RefuseOnceStarted();
    m_forcefield = text;
    return S_OK;
}

// The server job is made once with the managed job, so repeated calls hand out the same object and
// its live-update state carries over.
HRESULT CManagedJob::get_Job(IHFJob** job) {
    HOST_ENTER("IHFManagedJob::get_Job");
    if (!job) return E_POINTER;
    *job = m_serverJob.Get();
    (*job)->AddRef();
    return S_OK;
}

HRESULT CManagedJob::get_ShowResults(VARIANT_BOOL* show) {
    HOST_ENTER("IHFManagedJob::get_ShowResults");
    return OutValue(show, m_showResults ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT CManagedJob::get_ReadyFiles(ULONG* word) {
    HOST_ENTER("IHFManagedJob::get_ReadyFiles");
    return OutValue(word, m_readyFiles);
}

// The folder must end in "/": ResultsPath appends a name to it directly and get_JobItem cuts off
// its last character. The server job is told as well, because DownloadFile checks its targets
// against its own copy of the folder.
void CManagedJob::SetResultsFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    m_resultsFolder = folder;
    m_serverJob->SetResultsFolder(folder);
}

namespace {
// Disconnecting a handler runs its deactivation; the host logs what it answered.
void Disconnect(IHFContainerRoot* root, IUnknown* handler, const std::string& moniker) {
    // A handler that does not offer this interface has nothing to be told and is passed over
    // without a log line.
    QorComPtr<IHFContainerRootConsumer> consumer(handler, IID_IHFContainerRootConsumer, false);
    if (!consumer) return;
    HRESULT status = consumer->OnDisconnect(root);
    CallLog::Record("IHFContainerRootConsumer::OnDisconnect " + moniker + " -> " +
                    FormatHex(static_cast<std::uint32_t>(status)));
}
}  // namespace

// All or nothing: either each registered moniker has a connected handler that takes job events, in
// the order registered, or the list comes back empty with the reason recorded. The job's own
// m_handlers is left alone; Begin fills it after the upload.
HRESULT CManagedJob::CreateHandlers(std::vector<Handler>& handlers) const {
    for (const std::string& moniker : m_monikers) {
        QorComPtr<IHFLogic> logic;
        HRESULT status = NewLogicInstance(m_root, moniker, logic.Out());
        QorComPtr<IHFManagedJobEvents> events;
        if (SUCCEEDED(status)) {
            events = QorComPtr<IHFManagedJobEvents>(logic.Get(), IID_IHFManagedJobEvents, false);
            if (!events) {
                // NewLogicInstance has already connected and activated the logic, so it must be
                // disconnected although it turned out to be no handler. The refusal is recorded
                // afterwards, so that it is the last error read below.
                Disconnect(m_root, logic.Get(), moniker);
                status = Refuse(E_NOINTERFACE, "The notification handler " + moniker +
                                                   " does not take job events.");
            }
        }
        if (FAILED(status)) {
            // The handlers made so far never hear of the job.
            std::string reason = QorResult::LastDescription();
            // The reason was saved beforehand because a handler's deactivation may record an error
            // of its own.
            for (const Handler& made : handlers)
                Disconnect(m_root, made.events.Get(), made.moniker);
            handlers.clear();
            return Refuse(status, reason);
        }
        handlers.push_back(Handler{moniker, events});
    }
    return S_OK;
}

// The list is taken out of the job before the first handler is disconnected, so a handler that
// calls back meets a job without handlers, and a second call disconnects nobody twice.
void CManagedJob::ReleaseHandlers() {
    std::vector<Handler> released = std::move(m_handlers);
    m_handlers.clear();
    for (const Handler& handler : released)
        Disconnect(m_root, handler.events.Get(), handler.moniker);
    // A handler that locked the job's result documents never unlocks them: the host does.
    DropResultLocks(m_resultsFolder);
}

// The first pass settles where each item's bytes come from: content that was given wins over the
// flags, then the exported scope, then a file in the results folder. The second pass writes them.
HRESULT CManagedJob::UploadFiles() {
    // Every file is read or exported first, so that a missing one leaves nothing written.
    struct Upload {
        bool toServer;
        std::string name;
        std::string bytes;
    };
    std::vector<Upload> uploads;
    for (const QorComPtr<CFileTransferItem>& item : m_items) {
        const FileTransferFields& fields = item->Fields();
        std::string bytes;
        if (item->HasContent()) {
            bytes = item->Content();
        } else if (fields.flags1 & kUploadContent) {
            // The flag promises that put_Content will be called before the start; without it there
            // is nothing to send, and the whole start is refused.
            return Refuse(E_UNEXPECTED, "The file " + item->ServerName() + " of job " + m_prefix +
                                            " was never given its content.");
        } else if (fields.flags1 & kUploadExportScope) {
            CDocumentBase* document = DocumentOf(m_scope.Get());
            if (!document)
                return Refuse(E_INVALIDARG, "The scope of job " + m_prefix +
                                                " is no document of this host to export.");
            HRESULT status = document->ExportText(fields.importExportProgId, &bytes);
            if (FAILED(status)) return status;
            // The exported text is also queued for the results folder, as an entry of its own with
            // toServer false, so it is taken back like the others if a later write fails.
            if (fields.flags1 & kUploadExportAlsoLocal)
                uploads.push_back(Upload{false, item->ServerName(), bytes});
        } else if (fields.flags1 & kUploadLocalFile) {
            HRESULT status = ReadResultsFile(item->ServerName(), &bytes);
            if (status == E_ACCESSDENIED) return status;
            if (FAILED(status))
                return Refuse(E_FAIL, "The file " + item->LocalPath() + " that job " + m_prefix +
                                          " sends to the server is missing.");
        } else {
            // An item with neither content nor one of the three source flags sends nothing and
            // does not hold up the start.
            continue;
        }
        uploads.push_back(Upload{true, item->ServerName(), std::move(bytes)});
    }
    // If the third of five writes fails, done is 2 and entries 0 and 1 are removed again, each
    // from the folder it was written to.
    for (std::size_t done = 0; done < uploads.size(); ++done) {
        const Upload& upload = uploads[done];
        HRESULT status = upload.toServer ? WriteServerFile(upload.name, upload.bytes)
                                         : WriteResultsFile(upload.name, upload.bytes);
        if (FAILED(status)) {
            // Taking back what was written must not hide why the write failed.
            const std::string reason = QorResult::LastDescription();
            for (std::size_t i = 0; i < done; ++i)
                RemoveFileInFolder(uploads[i].toServer ? m_serverFolder : m_resultsFolder,
                                   uploads[i].name);
            return Refuse(status, reason);
        }
    }
    return S_OK;
}

void CManagedJob::AddRunFile(const std::string& serverName) {
    if (std::find(m_runFiles.begin(), m_runFiles.end(), serverName) == m_runFiles.end())
        m_runFiles.push_back(serverName);
}

// The mark is set even for a path already listed, so a repeated call can show or hide the file,
// while the list keeps a single entry for it.
void CManagedJob::AddResultFile(const ResultFile& file) {
    SetHiddenMark(file.path, !file.visible);
    if (std::find(m_resultFiles.begin(), m_resultFiles.end(), file.path) == m_resultFiles.end())
        m_resultFiles.push_back(file.path);
}

namespace {

// Visibility and flags are read from the file's marks each time, so the job's list needs only
// paths and shows marks changed since the file was added.
ResultFile Marked(const std::string& path) {
    FileMarks marks = MarksOf(path);
    return ResultFile{path, !marks.hidden, marks.flags};
}

}  // namespace

std::vector<ResultFile> CManagedJob::ResultFiles() const {
    std::vector<ResultFile> files;
    for (const std::string& path : m_resultFiles) files.push_back(Marked(path));
    return files;
}

// Looks at the folder itself and not at its subfolders. A folder that cannot be opened gives an
// empty list, not an error.
std::vector<ResultFile> CManagedJob::FolderFiles() const {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    for (fs::directory_iterator entry(m_resultsFolder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->is_regular_file(error)) paths.push_back(entry->path().string());
    // A directory is listed in no particular order; sorting makes the answer the same each time.
    std::sort(paths.begin(), paths.end());
    std::vector<ResultFile> files;
    for (const std::string& path : paths) files.push_back(Marked(path));
    return files;
}

// Turns the name a module gave into one relative to the job's folder. For job "Job3",
// "%JOB_SCRATCH_FOLDER%\%JOB_PREFIX%.txt" loses its beginning, becomes "\Job3.txt", then
// "/Job3.txt", and ends as "Job3.txt". A name without the scratch folder is taken as relative to
// the same folder.
HRESULT CManagedJob::ResolveName(const std::string& name, std::string* serverName) const {
    std::string text = name;
    bool inScratch = text.compare(0, kScratchFolder.size(), kScratchFolder) == 0;
    if (inScratch) text.erase(0, kScratchFolder.size());
    // The leading one has been cut off by now, so whatever is still found stands in the middle of
    // the name.
    if (text.find(kScratchFolder) != std::string::npos)
        return Refuse(E_INVALIDARG,
                      kScratchFolder + " can only begin a file name: \"" + name + "\".");
    ReplaceAll(text, kJobPrefix, m_prefix);
    // The scope is asked only when the name needs it, so a job without one can still add items
    // with other names.
    if (text.find(kScopeDocName) != std::string::npos) {
        std::string documentName;
        HRESULT status = ScopeDocumentFileName(m_scope.Get(), &documentName);
        if (FAILED(status)) return status;
        ReplaceAll(text, kScopeDocName, documentName);
    }
    // Done after the replacements, so backslashes in a substituted value become separators too and
    // undergo the checks below.
    std::replace(text.begin(), text.end(), '\\', '/');
    if (inScratch) {
        // A separator must follow the placeholder: "%JOB_SCRATCH_FOLDER%a.txt" is refused. Just
        // that one separator is removed, so a second one would make the rest look absolute and
        // fail in NormaliseRelative.
        if (text.empty() || text.front() != '/')
            return Refuse(E_INVALIDARG, "\"" + name + "\" names no file in the job's folder.");
        text.erase(0, 1);
    }
    if (!NormaliseRelative(text, serverName))
        return Refuse(E_INVALIDARG, "The file name \"" + name +
                                        "\" does not name a file inside the job's folder.");
    return S_OK;
}

// The server folder is kept without a trailing "/", unlike the results folder, so the separator is
// added here and not in ResultsPath.
std::string CManagedJob::ServerPath(const std::string& serverName) const {
    return m_serverFolder + "/" + serverName;
}

std::string CManagedJob::ResultsPath(const std::string& serverName) const {
    return m_resultsFolder + serverName;
}

HRESULT CManagedJob::ReadServerFile(const std::string& serverName, std::string* bytes) const {
    return ReadFileInFolder(m_serverFolder, serverName, bytes);
}

HRESULT CManagedJob::WriteServerFile(const std::string& serverName,
                                     const std::string& bytes) const {
    return WriteFileInFolder(m_serverFolder, serverName, bytes);
}

HRESULT CManagedJob::ReadResultsFile(const std::string& serverName, std::string* bytes) const {
    return ReadFileInFolder(m_resultsFolder, serverName, bytes);
}

HRESULT CManagedJob::WriteResultsFile(const std::string& serverName,
                                      const std::string& bytes) const {
    return WriteFileInFolder(m_resultsFolder, serverName, bytes);
}

CJobManager::CJobManager(IHFContainerRoot* root, std::string serverFolder,
                         std::string documentsFolder)
    : m_root(root),
      m_serverFolder(std::move(serverFolder)),
      m_documentsFolder(std::move(documentsFolder)) {}

// The name serves one job only, after which the numbering goes on. Since an empty name is refused,
// an empty m_nextPrefix can stand for "none set".
HRESULT CJobManager::SetNextPrefix(const std::string& prefix) {
    if (!IsPlainName(prefix))
        return Refuse(E_INVALIDARG, "\"" + prefix + "\" is not a plain name for a job.");
    m_nextPrefix = prefix;
    return S_OK;
}

HRESULT CJobManager::NextPrefix(std::string* prefix) {
    namespace fs = std::filesystem;
    std::error_code error;
    // A prefix names a folder in two places, so finding it in either one rules it out.
    auto taken = [&](const std::string& name) {
        return fs::exists(m_serverFolder + "/" + name, error) ||
               fs::exists(m_documentsFolder + "/" + name, error);
    };
    if (!m_nextPrefix.empty()) {
        *prefix = std::move(m_nextPrefix);
        // The name is used up even when it turns out to be taken, so the next job gets a number
        // instead of failing over the same name.
        m_nextPrefix.clear();
        if (taken(*prefix))
            return Refuse(E_FAIL, "The folders of a job " + *prefix + " exist already.");
        return S_OK;
    }
    // Numbers whose folders already exist are skipped: with m_lastNumber at 0 and folders for Job1
    // and Job2 present, the result is "Job3" and m_lastNumber is 3.
    do {
        *prefix = "Job" + std::to_string(++m_lastNumber);
    } while (taken(*prefix));
    return S_OK;
}

HRESULT CJobManager::CreateJob(BSTR jobType, VARIANT jobTemplate, VARIANT options, IUnknown** job) {
    namespace fs = std::filesystem;
    std::string type = WemuExports::BstrToUtf8(jobType);
    QorVariant given(jobTemplate);
    HOST_ENTER("IHFJobManager::CreateJob",
               type + " " + Logged(given) + " " + Logged(QorVariant(options)));
    if (!job) return E_POINTER;
    *job = nullptr;
    if (type.empty()) return Refuse(E_INVALIDARG, "A job needs a type.");
    QorComPtr<IUnknown> templateObject(ObjectOf(given));
    std::string moniker;
    // A template handed over as an object is used as it is and the moniker stays empty; only a
    // text is looked up through the module manager.
    if (!templateObject) {
        if (!given.IsText() || given.Text().empty())
            return Refuse(E_INVALIDARG,
                          "A job is made from the moniker of its template or with its state.");
        moniker = given.Text();
        HRESULT status = ObjectFromMoniker(m_root, moniker, templateObject.Out());
        if (FAILED(status)) return status;
    }

    std::string prefix;
    // The prefix is drawn after the template has been found, so a bad moniker uses up neither a
    // number nor a name set by SetNextPrefix.
    HRESULT status = NextPrefix(&prefix);
    if (FAILED(status)) return status;
    std::string serverFolder = m_serverFolder + "/" + prefix;
    // The "/" at the end belongs to the value: the job appends file names to it directly.
    std::string resultsFolder = m_documentsFolder + "/" + prefix + "/";
    std::error_code error;
    fs::create_directories(serverFolder, error);
    if (!error) fs::create_directories(resultsFolder, error);
    if (error) return Refuse(E_FAIL, "Cannot make the folders of job " + prefix + ".");

    auto* made = new CManagedJob(m_root, type, moniker, templateObject.Get(), prefix, serverFolder,
                                 resultsFolder, m_version);
    // The manager holds its own reference besides the caller's, which lets ReleaseAllHandlers
    // reach a job that the module has let go of.
    m_jobs.push_back(QorComPtr<CManagedJob>::Adopt(made));
    made->AddRef();
    *job = static_cast<IHFManagedJob*>(made);
    return S_OK;
}

void CJobManager::ReleaseAllHandlers() {
    for (const QorComPtr<CManagedJob>& job : m_jobs) job->ReleaseHandlers();
}

// The caller receives the manager's first reference. The close step holds another, so the manager
// is still there when the host closes, and its handlers are disconnected before the host's own
// logics.
CJobManager* NewJobManager(InMemoryHost& host) {
    auto* made = new CJobManager(host.ContainerRoot(), host.ServerFolder(), host.DocumentsFolder());
    // A handler holds its job and the root: the host lets go of them when it closes.
    host.AtClose([jobs = QorComPtr<CJobManager>(made)] { jobs->ReleaseAllHandlers(); });
    return made;
}

}  // namespace Host
