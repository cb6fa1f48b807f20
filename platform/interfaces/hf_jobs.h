// Host interfaces of the job manager: managed jobs, their file-transfer items, the server-side job
// and its server, and the events a job sends.
#pragma once

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"

struct IHFManagedJob;

struct IHFFileTransferItem : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1A9-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT put_Content(BSTR content) = 0;
    virtual HRESULT get_Content(BSTR* content) = 0;
    // The item's name with the host's placeholders resolved on the server.
    virtual HRESULT get_ServerFileName(BSTR* name) = 0;
    // Where the file lies on the client: the job's results folder followed by get_FileName.
    virtual HRESULT get_LocalLocation(BSTR* path) = 0;
    // The resolved name, relative to the job's results folder.
    virtual HRESULT get_FileName(BSTR* name) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Key(BSTR* key) = 0;

protected:
    ~IHFFileTransferItem() = default;
};

struct IHFFileTransferCollection : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1AC-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT get_Count(LONG* count) = 0;
    // The item whose key the text variant holds.
    virtual HRESULT Item(VARIANT key, IHFFileTransferItem** item) = 0;

protected:
    ~IHFFileTransferCollection() = default;
};

// The server that runs a job.
struct IHFServer : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1AD-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT get_MajorVersion(SHORT* version) = 0;
    virtual HRESULT get_MinorVersion(SHORT* version) = 0;

protected:
    ~IHFServer() = default;
};

// The server-side face of a managed job.
struct IHFJob : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1AE-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT get_Server(IHFServer** server) = 0;
    // Switch the job's live messages on and off; the text is the host's ("1", "0").
    virtual HRESULT StartLiveUpdates(BSTR text) = 0;
    virtual HRESULT StopLiveUpdates(BSTR text) = 0;

protected:
    ~IHFJob() = default;
};

// Copies of the server's files, answered by the server-side job.
struct IHFJobFileTransfer : IUnknown {
    static constexpr IID kIid = MakeGuid("{6CF8CDE8-1BA0-43FF-FE16-8DF5498F573E}");
    // Writes the server's file at the local path, replacing a file there; the two numbers are the
    // host's.
    virtual HRESULT DownloadFile(BSTR serverName, BSTR localPath, LONG mode, LONG flags) = 0;

protected:
    ~IHFJobFileTransfer() = default;
};

struct IHFManagedJob : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1AA-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT RegisterNotificationHandler(BSTR moniker) = 0;
    virtual HRESULT put_Scope(IUnknown* scope) = 0;
    virtual HRESULT get_Scope(IUnknown** scope) = 0;
    virtual HRESULT put_TaskType(BSTR taskType) = 0;
    virtual HRESULT get_TaskType(BSTR* taskType) = 0;
    virtual HRESULT get_JobPrefix(BSTR* prefix) = 0;
    // Ends with a separator.
    virtual HRESULT get_ResultsFolder(BSTR* folder) = 0;
    // Four variants: key, document ProgID, import/export ProgID and viewer ProgID, each a text or
    // empty.
    virtual HRESULT AddFileTransfer(BSTR name, LONG flags1, LONG flags2, VARIANT key,
                                    VARIANT documentProgId, VARIANT importExportProgId,
                                    VARIANT viewerProgId, IUnknown** item) = 0;
    virtual HRESULT get_FileTransfers(IHFFileTransferCollection** items) = 0;
    virtual HRESULT AddServerCommand(BSTR name, BSTR value) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT get_Job(IHFJob** job) = 0;
    // VARIANT_TRUE when the user wants to see the job's results as they come in.
    virtual HRESULT get_ShowResults(VARIANT_BOOL* show) = 0;
    // Which of the job's announced files are ready, one bit each; the bits are the host's.
    virtual HRESULT get_ReadyFiles(ULONG* word) = 0;

protected:
    ~IHFManagedJob() = default;
};

// The project item a server job is listed under.
struct IHFJobItem : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1B0-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    // The item's folder in the project, a full path without a closing separator.
    virtual HRESULT get_Folder(BSTR* folder) = 0;

protected:
    ~IHFJobItem() = default;
};

// A scripted server job: its input files, the script the server runs, and its submission. In the
// script, "<<" client path ">>" names an input file by the path it was added from; the server
// reads it as the input file's own name.
struct IHFCorServerJob : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1B1-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT get_JobItem(IHFJobItem** item) = 0;
    // A file object of the disk manager (IHFDiskManager::GetFile) and the name it has on the
    // server, a bare file name.
    virtual HRESULT AddInputFile(IUnknown* file, BSTR name) = 0;
    virtual HRESULT put_Script(BSTR script) = 0;
    virtual HRESULT Submit() = 0;

protected:
    ~IHFCorServerJob() = default;
};

// What a server job runs: the modules of the suite it needs, with their models, and the
// forcefield.
struct IHFCorServerTask : IUnknown {
    static constexpr IID kIid = MakeGuid("{C7D140B4-1B64-4947-8E0B-983FED7D5ACC}");
    virtual HRESULT AddModule(BSTR extension, IUnknown* model) = 0;
    // An empty name: no forcefield.
    virtual HRESULT put_Forcefield(BSTR forcefield) = 0;

protected:
    ~IHFCorServerTask() = default;
};

struct IHFJobManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{966BB1AB-00C6-4976-E3CE-C3BC7D2E4486}");
    // The template variant holds either the moniker of the job's template (a text) or the job's
    // state (an object), which the job keeps.
    virtual HRESULT CreateJob(BSTR jobType, VARIANT jobTemplate, VARIANT options,
                              IUnknown** job) = 0;

protected:
    ~IHFJobManager() = default;
};

// The nine events a managed job sends to its notification handlers.
struct IHFManagedJobEvents : IDispatch {
    static constexpr IID kIid = MakeGuid("{966BB1A8-00C6-4976-E3CE-C3BC7D2E4486}");
    virtual HRESULT AttachJob(IHFManagedJob* job) = 0;
    virtual HRESULT DetachJob() = 0;
    virtual HRESULT OnJobStarted() = 0;
    virtual HRESULT OnResultsReady() = 0;
    virtual HRESULT OnResultFile(BSTR serverFileName) = 0;
    virtual HRESULT OnLiveMessage(BSTR message) = 0;
    virtual HRESULT OnJobProgress() = 0;
    virtual HRESULT StopFollowingJob() = 0;
    virtual HRESULT OnJobReattached() = 0;

protected:
    ~IHFManagedJobEvents() = default;
};

inline constexpr IID IID_IHFFileTransferItem = IHFFileTransferItem::kIid;
inline constexpr IID IID_IHFFileTransferCollection = IHFFileTransferCollection::kIid;
inline constexpr IID IID_IHFServer = IHFServer::kIid;
inline constexpr IID IID_IHFJob = IHFJob::kIid;
inline constexpr IID IID_IHFJobFileTransfer = IHFJobFileTransfer::kIid;
inline constexpr IID IID_IHFManagedJob = IHFManagedJob::kIid;
inline constexpr IID IID_IHFJobManager = IHFJobManager::kIid;
inline constexpr IID IID_IHFJobItem = IHFJobItem::kIid;
inline constexpr IID IID_IHFCorServerJob = IHFCorServerJob::kIid;
inline constexpr IID IID_IHFCorServerTask = IHFCorServerTask::kIid;
inline constexpr IID IID_IHFManagedJobEvents = IHFManagedJobEvents::kIid;
