// The file-transfer items a component describes a job's files with.
#pragma once

#include <string>

#include "interfaces/hf_jobs.h"
#include "qor/qor_types.h"

// One item of IHFManagedJob::AddFileTransfer; texts left null stand for empty variants.
struct FileTransfer {
    std::string name;
    LONG flags1 = 0;
    LONG flags2 = 0;
    const char* key = nullptr;
    const char* documentProgId = nullptr;
    const char* importExportProgId = nullptr;
    const char* viewerProgId = nullptr;
};

// The host's answer, its status recorded; a failure is left to the caller to raise. A null job
// fails the framework's null check.
HRESULT AddFileTransfer(IHFManagedJob* job, const FileTransfer& item, QorComPtr<IUnknown>& added);

// As AddFileTransfer, a failure raised as the host's last error; the new item's IHFFileTransferItem
// (a refused query raises), null when the host handed out none.
QorComPtr<IHFFileTransferItem> AddFileTransferItem(IHFManagedJob* job, const FileTransfer& item);

// The path of the job's item of that key: the results folder followed directly by the item's file
// name. False, with the path untouched, when there is no job or it cannot give one of them.
bool ReadTransferItemPath(IHFManagedJob* job, const VARIANT& key, std::string& path);
