// The stand-in host's job manager: managed jobs made from a template moniker, their file-transfer
// items, server commands and notification handlers, and the upload of a job's files when it
// starts. The simulated job server (job_server.h) plays the rest of a job's life.
//
// Folders. Every job has a prefix ("Job1", "Job2", ...), a server folder <project>/server/<prefix>
// where it runs and a results folder <project>/results/<prefix> where its files come back. A
// prefix whose folders already exist (an earlier session of the project) is skipped.
//
// File names. An item's name may hold the host's placeholders "%JOB_SCRATCH_FOLDER%" (the job's
// server folder; only at the start of a name), "%JOB_PREFIX%" and "%SCOPE_DOC_NAME%" (the name of
// the job scope's document with the extension of its file: "Rutile pattern.xcd"). Resolved, with
// "\" read as "/", a name is relative to the server folder:
// "%JOB_SCRATCH_FOLDER%\%JOB_PREFIX%.itin" and "%JOB_PREFIX%.itin" both name the server file
// "Job1.itin" (get_ServerFileName), which comes back as <results folder>/Job1.itin
// (get_ClientFileName). A name that would leave its folder (an absolute path, a drive, a ".."
// segment) or that names no file is refused by AddFileTransfer with E_INVALIDARG.
//
// Flag words of a file-transfer item, as far as the stand-in acts on them. Other bits are kept and
// reported, and change nothing here (an indexing job also sets 0x01 on its input, 0x10 on the
// job's own files and 0x20, 0x80 on some of them).
//   first word, how the file reaches the server when the job starts:
//     0x02  exported from the scope's document through the item's import/export ProgID
//           ("VORovodozar.Chart2dDocXCDImportExport": the chart document as ".xcd" text)
//     0x04  written from the item's content; Start refuses a job whose item never got one
//   second word, how it comes back into the results folder:
//     0x01  copied when the job's results are ready
//     0x02  copied as soon as the server reports the file, while the job runs
//     0x04  imported when the results are ready, instead of copied: an item with content is an
//           import descriptor naming the output's extension and the importer (the output comes
//           back as the grid "<descriptor name>.xgd"); an item without one is read through its
//           own import/export ProgID ("VORovodozar.GridDocXGDImportExport": a grid document)
//     0x20  listed as visible once back; without it a file comes back hidden (a job's handler
//           may show it later)
// The empty third argument of IHFJobManager::CreateJob is kept and not read.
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
constexpr LONG kReturnWithResults = 0x01;
constexpr LONG kReturnWhenReported = 0x02;
constexpr LONG kReturnImport = 0x04;
constexpr LONG kReturnVisible = 0x20;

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
    CFileTransferItem(FileTransferFields fields, std::string serverName, std::string clientPath);

    HRESULT put_Content(BSTR content) override;
    HRESULT get_Content(BSTR* content) override;
    HRESULT get_ServerFileName(BSTR* name) override;
    HRESULT get_ClientFileName(BSTR* name) override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Key(BSTR* key) override;

    // Host side.
    const FileTransferFields& Fields() const { return m_fields; }
    const std::string& ServerName() const { return m_serverName; }  // relative to the server folder
    const std::string& ClientPath() const { return m_clientPath; }
    bool HasContent() const { return m_hasContent; }
    const std::string& Content() const { return m_content; }  // UTF-8
    // Once the job has started its files are on the server: the content can no longer change.
    void Freeze() { m_frozen = true; }

private:
    FileTransferFields m_fields;
    std::string m_serverName;
    std::string m_clientPath;
    std::string m_content;
    bool m_hasContent = false;
    bool m_frozen = false;
};

// A file of the results folder and whether the project lists it.
struct ResultFile {
    std::string path;
    bool visible = true;
};

class CManagedJob final : public WemuObject<IHFManagedJob> {
public:
    struct Handler {
        std::string moniker;
        QorComPtr<IHFManagedJobEvents> events;
    };

    // The root owns the job manager, which owns its jobs; templateObject may be null.
    CManagedJob(IHFContainerRoot* root, std::string jobType, std::string templateMoniker,
                IUnknown* templateObject, std::string prefix, std::string serverFolder,
                std::string resultsFolder);

    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT RegisterNotificationHandler(BSTR moniker) override;
    HRESULT put_Scope(IUnknown* scope) override;
    HRESULT get_Scope(IUnknown** scope) override;
    HRESULT put_TaskType(BSTR taskType) override;
    HRESULT get_TaskType(BSTR* taskType) override;
    HRESULT get_Prefix(BSTR* prefix) override;
    HRESULT get_ResultsFolder(BSTR* folder) override;
    HRESULT AddFileTransfer(BSTR name, LONG flags1, LONG flags2, VARIANT key,
                            VARIANT documentProgId, VARIANT importExportProgId,
                            VARIANT viewerProgId, IUnknown** item) override;
    HRESULT GetFileTransfer(BSTR key, IHFFileTransferItem** item) override;
    HRESULT AddServerCommand(BSTR name, BSTR value) override;
    // Creates the notification handlers, puts the job's files on the server and hands each
    // handler the job (AttachJob). Nothing is written when a handler cannot be made; a file that
    // cannot be written takes back the ones written before it.
    HRESULT Start() override;

    // Host side.
    const std::string& JobType() const { return m_jobType; }
    const std::string& TemplateMoniker() const { return m_templateMoniker; }
    const std::string& Prefix() const { return m_prefix; }
    const std::string& TaskType() const { return m_taskType; }
    const std::string& ServerFolder() const { return m_serverFolder; }
    const std::string& ResultsFolder() const { return m_resultsFolder; }
    IUnknown* Scope() const { return m_scope.Get(); }
    bool Started() const { return m_started; }
    const std::vector<QorComPtr<CFileTransferItem>>& Items() const { return m_items; }
    const std::vector<std::pair<std::string, std::string>>& ServerCommands() const {
        return m_commands;
    }
    const std::vector<std::string>& HandlerMonikers() const { return m_monikers; }
    const std::vector<Handler>& Handlers() const { return m_handlers; }
    // Lets go of the handlers once they have been told the job is detached.
    void ReleaseHandlers() { m_handlers.clear(); }
    const std::vector<ResultFile>& ResultFiles() const { return m_resultFiles; }
    void AddResultFile(const ResultFile& file);

    // The server name a file name with placeholders stands for, or a failure with the reason
    // recorded as the last error.
    HRESULT ResolveName(const std::string& name, std::string* serverName) const;
    std::string ServerPath(const std::string& serverName) const;
    std::string ResultsPath(const std::string& serverName) const;

protected:
    ~CManagedJob() override = default;

private:
    HRESULT RefuseOnceStarted() const;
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
    std::vector<QorComPtr<CFileTransferItem>> m_items;
    std::vector<std::pair<std::string, std::string>> m_commands;
    std::vector<std::string> m_monikers;
    std::vector<Handler> m_handlers;
    std::vector<ResultFile> m_resultFiles;
    bool m_started = false;
};

class CJobManager final : public WemuObject<IHFJobManager> {
public:
    CJobManager(IHFContainerRoot* root, std::string serverFolder, std::string resultsFolder);

    // The template moniker is made through the module manager; a job is refused when it names
    // nothing.
    HRESULT CreateJob(BSTR jobType, VARIANT templateMoniker, VARIANT options,
                      IUnknown** job) override;

    // Host side: the jobs in the order made.
    const std::vector<QorComPtr<CManagedJob>>& Jobs() const { return m_jobs; }

protected:
    ~CJobManager() override = default;

private:
    IHFContainerRoot* m_root;  // the root owns this manager
    std::string m_serverFolder;
    std::string m_resultsFolder;
    int m_lastNumber = 0;
    std::vector<QorComPtr<CManagedJob>> m_jobs;
};

// A job manager for the project of the host, with its creation reference; the host takes it with
// SetJobManager.
CJobManager* NewJobManager(InMemoryHost& host);

// The object a moniker names, made through the module manager of the root (logged as the host's
// call), or a failure recorded as the last error.
HRESULT ObjectFromMoniker(IHFContainerRoot* root, const std::string& moniker, IUnknown** object);

// Answers a refused call: the status, with the host's text recorded as the last error.
HRESULT RefuseCall(HRESULT status, const std::string& text);

// Files written whole or not at all: the bytes go to a file beside the target, renamed over it.
HRESULT WriteWholeFile(const std::string& path, const std::string& bytes);
HRESULT ReadWholeFile(const std::string& path, std::string* bytes);

// Records in the call log what a handler answered to an event, with the event's argument if any:
// "IHFManagedJobEvents::OnResultFile <moniker> Job1.itout -> 0x80004001".
void RecordHandlerStatus(const char* event, const std::string& moniker, const std::string& argument,
                         HRESULT status);

}  // namespace Host
