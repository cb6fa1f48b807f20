// The stand-in host's job manager: managed jobs made from a template moniker or with their state,
// their file-transfer items, server commands and notification handlers, the server-side job and
// its server, and the upload of a job's files when it starts. The simulated job server
// (job_server.h) plays the rest of a job's life.
//
// Folders. Every job has a prefix ("Job1", "Job2", ..., or a name the host chose, "My Run"), a
// server folder <project>/server/<prefix> where it runs and a results folder
// <project>/documents/<prefix>/ inside the project's documents, where its files come back. A
// numbered prefix whose folders already exist (an earlier session of the project) is skipped.
//
// File names. An item's name may hold the host's placeholders "%JOB_SCRATCH_FOLDER%" (the job's
// server folder; only at the start of a name), "%JOB_PREFIX%" and "%SCOPE_DOC_NAME%" (the name of
// the job scope's document with the extension of its file: "Rutile pattern.xcd"). Resolved, with
// "\" read as "/", a name is relative to the server folder:
// "%JOB_SCRATCH_FOLDER%\%JOB_PREFIX%.itin" and "%JOB_PREFIX%.itin" both name the server file
// "Job1.itin" (get_ServerFileName and get_FileName), whose local location is
// <results folder>Job1.itin (get_LocalLocation). A name that would leave its folder (an absolute
// path, a drive, a ".." segment) or that names no file is refused by AddFileTransfer with
// E_INVALIDARG, and so is a second item with a non-empty key the job already holds.
//
// Flag words of a file-transfer item, as far as the stand-in acts on them. Other bits are kept and
// reported, and change nothing here (an indexing job also sets 0x01 on its input, 0x10 on the
// job's own files and 0x20 on some of them).
//   first word, how the file reaches the server when the job starts:
//     0x02  exported from the scope's document through the item's import/export ProgID
//           ("VORovodozar.Chart2dDocXCDImportExport": a chart document as ".xcd" text;
//           "PKModel3dImportExport.XSDImportExport": a 3D model as ".xsd" text)
//     0x04  written from the item's content; Start refuses a job whose item never got one
//     0x40  with 0x02: the export is also written to the item's local location
//     0x80  without content or 0x02: the file the client wrote at the item's local location;
//           Start refuses a job, sending nothing, while one of these files is missing
//   second word, how it comes back into the results folder:
//     0x01  copied when the job's results are ready
//     0x02  copied as soon as the server reports the file, while the job runs
//     0x04  imported when the results are ready, instead of copied: an item with content is an
//           import descriptor naming the output's extension and the importer (the output comes
//           back as the grid "<descriptor name>.xgd"); an item without one is read through its
//           own import/export ProgID ("VORovodozar.GridDocXGDImportExport": a grid document)
//     0x20  listed as visible once back; without it a file comes back hidden (a job's handler
//           may show it later)
// The empty third argument of IHFJobManager::CreateJob is kept and not read. A job's task type is
// its job type until the module names another.
//
// Notification handlers. Each moniker a job registers ("ModuleManager!KTXQuarzel.Extension!
// QuellanJob") gives the job a handler of its own when it starts: a new instance of the logic the
// moniker names, connected to the container root and the extension (so that it is activated) and
// shared with nobody, the extension's own logic of that name included. Once the handlers have been
// told DetachJob the job disconnects them (so that they are deactivated) and lets them go.
//
// The server-side job. Live messages reach the handlers only while the live updates are on
// (IHFJob::StartLiveUpdates until IHFJob::StopLiveUpdates); the others are dropped and counted.
// IHFJobFileTransfer::DownloadFile copies a file of the job's server folder into its results
// folder, replacing what is there; a server name or a local path that leaves its folder is
// refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "interfaces/hf_jobs.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

class InMemoryHost;

constexpr LONG kUploadExportScope = 0x02;
constexpr LONG kUploadContent = 0x04;
constexpr LONG kUploadExportAlsoLocal = 0x40;
constexpr LONG kUploadLocalFile = 0x80;
constexpr LONG kReturnWithResults = 0x01;
constexpr LONG kReturnWhenReported = 0x02;
constexpr LONG kReturnImport = 0x04;
constexpr LONG kReturnVisible = 0x20;

// Bits of the ready-file word (IHFManagedJob::get_ReadyFiles) that a result-file event of a script
// sets: the job's status text and its summary grid are ready on the server.
constexpr ULONG kReadyStatusText = 0x4;
constexpr ULONG kReadySummaryGrid = 0x8;

// The fields of IHFManagedJob::AddFileTransfer; empty texts stand for empty variants.
struct FileTransferFields {
    std::string name;
    LONG flags1 = 0;
    LONG flags2 = 0;
    std::string key;
    std::string documentProgId;
    std::string importExportProgId;
    std::string viewerProgId;
};

class CFileTransferItem final : public WemuObject<IHFFileTransferItem> {
public:
    CFileTransferItem(FileTransferFields fields, std::string serverName, std::string localPath);

    HRESULT put_Content(BSTR content) override;
    HRESULT get_Content(BSTR* content) override;
    HRESULT get_ServerFileName(BSTR* name) override;
    HRESULT get_LocalLocation(BSTR* path) override;
    HRESULT get_FileName(BSTR* name) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Key(BSTR* key) override;

    // Host side.
    const FileTransferFields& Fields() const { return m_fields; }
    // Relative to the server folder, and to the results folder.
    const std::string& ServerName() const { return m_serverName; }
    const std::string& LocalPath() const { return m_localPath; }
    bool HasContent() const { return m_hasContent; }
    const std::string& Content() const { return m_content; }  // UTF-8
    // Once the job has started its files are on the server: the content can no longer change.
    void Freeze() { m_frozen = true; }

private:
    FileTransferFields m_fields;
    std::string m_serverName;
    std::string m_localPath;
    std::string m_content;
    bool m_hasContent = false;
    bool m_frozen = false;
};

// A file of the results folder, whether the project lists it and the flags kept with it
// (file_marks.h).
struct ResultFile {
    std::string path;
    bool visible = true;
    LONG flags = 0;
};

// The versions the server of a job reports.
struct ServerVersion {
    SHORT major = 6;
    SHORT minor = 1;
};

class CManagedJob;

// The server-side job of a managed job, and the server that runs it.
class CServerJob final : public WemuObject<IHFJob, IHFServer, IHFJobFileTransfer> {
public:
    // The job's server folder and its results folder, which ends with "/".
    CServerJob(ServerVersion version, std::string serverFolder, std::string resultsFolder)
        : m_version(version),
          m_serverFolder(std::move(serverFolder)),
          m_resultsFolder(std::move(resultsFolder)) {}

    HRESULT get_Server(IHFServer** server) override;
    HRESULT StartLiveUpdates(BSTR text) override;
    HRESULT StopLiveUpdates(BSTR text) override;
    HRESULT get_MajorVersion(SHORT* version) override;
    HRESULT get_MinorVersion(SHORT* version) override;
    HRESULT DownloadFile(BSTR serverName, BSTR localPath, LONG mode, LONG flags) override;

    void SetVersion(ServerVersion version) { m_version = version; }
    void SetResultsFolder(const std::string& folder) { m_resultsFolder = folder; }
    bool LiveUpdates() const { return m_liveUpdates; }
    // The text of the last switch of the live updates; empty before the first.
    const std::string& LiveSwitchText() const { return m_liveSwitchText; }
    // Live messages the server did not deliver because the live updates were off.
    long DroppedLiveMessages() const { return m_droppedLiveMessages; }
    void DropLiveMessage() { ++m_droppedLiveMessages; }

private:
    HRESULT SwitchLiveUpdates(const char* call, BSTR text, bool on);

    ServerVersion m_version;
    std::string m_serverFolder;
    std::string m_resultsFolder;
    bool m_liveUpdates = false;
    std::string m_liveSwitchText;
    long m_droppedLiveMessages = 0;
};

// The project item of a server job.
class CJobItem final : public WemuObject<IHFJobItem> {
public:
    CJobItem(std::string name, std::string folder)
        : m_name(std::move(name)), m_folder(std::move(folder)) {}
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Folder(BSTR* folder) override;

private:
    std::string m_name;
    std::string m_folder;
};

// A managed job is also a scripted server job (IHFCorServerJob) with its task (IHFCorServerTask).
// Submit stages it: the input files are copied into the server folder under their server names,
// and the script, each "<<" client path ">>" replaced by the server name of the input file added
// from that path, is written there as "<prefix>.pl". The job then waits for the simulated server.
class CManagedJob final : public WemuObject<IHFManagedJob, IHFCorServerJob, IHFCorServerTask> {
public:
    struct Handler {
        std::string moniker;
        QorComPtr<IHFManagedJobEvents> events;
    };

    // The root owns the job manager, which owns its jobs. A job is made either from the moniker
    // of its template, whose object it keeps (may be null), or with its state (templateMoniker
    // empty).
    CManagedJob(IHFContainerRoot* root, std::string jobType, std::string templateMoniker,
                IUnknown* templateObject, std::string prefix, std::string serverFolder,
                std::string resultsFolder, ServerVersion version);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT RegisterNotificationHandler(BSTR moniker) override;
    HRESULT put_Scope(IUnknown* scope) override;
    HRESULT get_Scope(IUnknown** scope) override;
    HRESULT put_TaskType(BSTR taskType) override;
    HRESULT get_TaskType(BSTR* taskType) override;
    HRESULT get_JobPrefix(BSTR* prefix) override;
    HRESULT get_ResultsFolder(BSTR* folder) override;
    HRESULT AddFileTransfer(BSTR name, LONG flags1, LONG flags2, VARIANT key,
                            VARIANT documentProgId, VARIANT importExportProgId,
                            VARIANT viewerProgId, IUnknown** item) override;
    HRESULT get_FileTransfers(IHFFileTransferCollection** items) override;
    HRESULT AddServerCommand(BSTR name, BSTR value) override;
    // Creates the notification handlers, puts the job's files on the server and hands each
    // handler the job (AttachJob). Nothing is written when a handler cannot be made or a file to
    // send is missing; a file that cannot be written takes back the ones written before it.
    HRESULT Start() override;
    // Host side: the server takes up the submitted job (IHFCorServerJob::Submit) and starts it as
    // Start does; E_UNEXPECTED with the host's text for a job not submitted or started already.
    HRESULT StartSubmitted();
    HRESULT get_Job(IHFJob** job) override;
    HRESULT get_ShowResults(VARIANT_BOOL* show) override;
    HRESULT get_ReadyFiles(ULONG* word) override;
    HRESULT get_JobItem(IHFJobItem** item) override;
    HRESULT AddInputFile(IUnknown* file, BSTR name) override;
    HRESULT put_Script(BSTR script) override;
    HRESULT Submit() override;
    HRESULT AddModule(BSTR extension, IUnknown* model) override;
    HRESULT put_Forcefield(BSTR forcefield) override;

    struct InputFile {
        std::string path;  // on the client
        std::string name;  // on the server
    };
    struct Module {
        std::string extension;
        QorComPtr<IUnknown> model;
    };

    // Host side.
    // The item the job is listed under; its folder is the results folder (without the "/").
    void SetItemName(const std::string& name) { m_itemName = name; }
    const std::string& ItemName() const { return m_itemName; }
    const std::vector<InputFile>& InputFiles() const { return m_inputFiles; }
    const std::string& Script() const { return m_script; }
    // What the server reads: the script with its markers replaced (empty until submitted).
    const std::string& SubmittedScript() const { return m_submittedScript; }
    // The server names of the input files the script's markers named, in the script's order.
    const std::vector<std::string>& ScriptInputs() const { return m_scriptInputs; }
    bool Submitted() const { return m_submitted; }
    const std::vector<Module>& Modules() const { return m_modules; }
    const std::string& Forcefield() const { return m_forcefield; }
    const std::string& JobType() const { return m_jobType; }
    const std::string& TemplateMoniker() const { return m_templateMoniker; }
    // The template's object, or the state the job was made with.
    IUnknown* TemplateObject() const { return m_template.Get(); }
    const std::string& Prefix() const { return m_prefix; }
    const std::string& TaskType() const { return m_taskType; }
    const std::string& ServerFolder() const { return m_serverFolder; }
    // Ends with "/".
    const std::string& ResultsFolder() const { return m_resultsFolder; }
    IUnknown* Scope() const { return m_scope.Get(); }
    IHFContainerRoot* Root() const { return m_root; }
    bool Started() const { return m_started; }
    const std::vector<QorComPtr<CFileTransferItem>>& Items() const { return m_items; }
    // Null when the job holds no item of that key.
    CFileTransferItem* ItemByKey(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& ServerCommands() const {
        return m_commands;
    }
    const std::vector<std::string>& HandlerMonikers() const { return m_monikers; }
    const std::vector<Handler>& Handlers() const { return m_handlers; }
    // Disconnects the handlers and lets them go, once they have been told the job is detached or
    // when the host closes, and drops the locks of the job's result documents
    // (Pivmel::DocumentLock). Each disconnection is logged with the handler's answer.
    void ReleaseHandlers();
    // The ready-file word that get_ReadyFiles answers.
    ULONG ReadyFiles() const { return m_readyFiles; }
    void SetReadyFiles(ULONG word) { m_readyFiles = word; }
    // Host side, before the start: the folder the job's files come back to, in place of the one
    // the job manager chose (it is made when missing; it ends with "/").
    void SetResultsFolder(const std::string& folder);
    // The files the job's program wrote in the server folder, by server name, in the order
    // written: they all come back when the results are ready.
    const std::vector<std::string>& RunFiles() const { return m_runFiles; }
    void AddRunFile(const std::string& serverName);
    // Files to bring back that the server never wrote, by server name, as the results came back.
    const std::vector<std::string>& SkippedFiles() const { return m_skippedFiles; }
    void AddSkippedFile(const std::string& serverName) { m_skippedFiles.push_back(serverName); }
    // The files that came back, in the order they first came, with their marks as they are now.
    std::vector<ResultFile> ResultFiles() const;
    // Marks the file as the visibility says and lists it among the files that came back.
    void AddResultFile(const ResultFile& file);
    // Every file of the results folder (not its subfolders) by name, with its marks.
    std::vector<ResultFile> FolderFiles() const;
    // Whether the user wants to see the job's results; true until the host says otherwise.
    void SetShowResults(bool show) { m_showResults = show; }
    CServerJob& ServerJob() const { return *m_serverJob.Get(); }

    // The server name a file name with placeholders stands for, or a failure with the reason
    // recorded as the last error.
    HRESULT ResolveName(const std::string& name, std::string* serverName) const;
    std::string ServerPath(const std::string& serverName) const;
    std::string ResultsPath(const std::string& serverName) const;
    // The job's files, read and written only inside its folders: a symbolic link in a folder, at
    // the file's name or at its partial file's name is refused (ReadFileInFolder, whole_file.h).
    HRESULT ReadServerFile(const std::string& serverName, std::string* bytes) const;
    HRESULT WriteServerFile(const std::string& serverName, const std::string& bytes) const;
    HRESULT ReadResultsFile(const std::string& serverName, std::string* bytes) const;
    HRESULT WriteResultsFile(const std::string& serverName, const std::string& bytes) const;

protected:
    ~CManagedJob() override = default;

private:
    HRESULT RefuseOnceStarted() const;
    HRESULT Begin();
    HRESULT CreateHandlers(std::vector<Handler>& handlers) const;
    HRESULT UploadFiles();

    IHFContainerRoot* m_root;
    std::string m_jobType;
    std::string m_templateMoniker;
    QorComPtr<IUnknown> m_template;
    std::string m_prefix;
    std::string m_serverFolder;
    std::string m_resultsFolder;
    std::string m_taskType;
    QorComPtr<IUnknown> m_scope;
    QorComPtr<CServerJob> m_serverJob;
    std::vector<QorComPtr<CFileTransferItem>> m_items;
    std::vector<std::pair<std::string, std::string>> m_commands;
    std::vector<std::string> m_monikers;
    std::vector<Handler> m_handlers;
    std::vector<std::string> m_resultFiles;
    std::vector<std::string> m_skippedFiles;
    ULONG m_readyFiles = 0;
    bool m_started = false;
    bool m_showResults = true;
    std::string m_itemName;
    std::vector<InputFile> m_inputFiles;
    std::string m_script;
    std::string m_submittedScript;
    std::vector<std::string> m_scriptInputs;
    std::vector<std::string> m_runFiles;
    bool m_submitted = false;
    std::vector<Module> m_modules;
    std::string m_forcefield;
};

class CJobManager final : public WemuObject<IHFJobManager> {
public:
    CJobManager(IHFContainerRoot* root, std::string serverFolder, std::string documentsFolder);

    // A template moniker is made through the module manager, and a job is refused when it names
    // nothing; a state object is kept by the job as it is.
    HRESULT CreateJob(BSTR jobType, VARIANT jobTemplate, VARIANT options, IUnknown** job) override;

    // Host side: the jobs in the order made.
    const std::vector<QorComPtr<CManagedJob>>& Jobs() const { return m_jobs; }
    // The prefix of the next job instead of the next number: a plain name (no "/" or "\", not
    // "." or ".."), else E_INVALIDARG. CreateJob refuses it when its folders exist already.
    HRESULT SetNextPrefix(const std::string& prefix);
    // The versions the servers of later jobs report.
    void SetServerVersion(ServerVersion version) { m_version = version; }
    // Disconnects the handlers of every job: the host closes.
    void ReleaseAllHandlers();

protected:
    ~CJobManager() override = default;

private:
    HRESULT NextPrefix(std::string* prefix);

    IHFContainerRoot* m_root;  // the root owns this manager
    std::string m_serverFolder;
    std::string m_documentsFolder;
    std::string m_nextPrefix;
    ServerVersion m_version;
    int m_lastNumber = 0;
    std::vector<QorComPtr<CManagedJob>> m_jobs;
};

// A job manager for the project of the host, with its creation reference; the host takes it with
// SetJobManager. When the host closes, the handlers of its jobs are disconnected.
CJobManager* NewJobManager(InMemoryHost& host);

// The object a moniker names, made through the module manager of the root (logged as the host's
// call), or a failure recorded as the last error.
HRESULT ObjectFromMoniker(IHFContainerRoot* root, const std::string& moniker, IUnknown** object);

// Records in the call log what a handler answered to an event, with the event's argument if any:
// "IHFManagedJobEvents::OnResultFile <moniker> Job1.itout -> 0x80004001".
void RecordHandlerStatus(const char* event, const std::string& moniker, const std::string& argument,
                         HRESULT status);

}  // namespace Host
