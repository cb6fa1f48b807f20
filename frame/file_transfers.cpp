// The file-transfer items of a job.
#include "frame/file_transfers.h"

namespace {
// Adds file-transfer items to a managed job and finds the path of an existing one. AddFileTransfer
// converts the plain texts for the host call, and AddFileTransferItem builds on it to raise
// failures and return the typed item. ReadTransferItemPath goes from a key back to a path.
QorVariant Text(const char* text) {
    return text ? QorVariant::Text(text) : QorVariant();
}
}  // namespace

HRESULT AddFileTransfer(IHFManagedJob* job, const FileTransfer& item, QorComPtr<IUnknown>& added) {
    // The converted texts are held in locals so that the raw values from Get() stay valid
    // throughout the host call.
    QorBSTR name(item.name);
    QorVariant key = Text(item.key);
    QorVariant documentProgId = Text(item.documentProgId);
    QorVariant importExportProgId = Text(item.importExportProgId);
    QorVariant viewerProgId = Text(item.viewerProgId);
    HRESULT status = Qor::CheckNullDereference(job)->AddFileTransfer(
        name.Get(), item.flags1, item.flags2, key.Get(), documentProgId.Get(),
        importExportProgId.Get(), viewerProgId.Get(), added.Out());
    RecordStatus(status);
    return status;
}

QorComPtr<IHFFileTransferItem> AddFileTransferItem(IHFManagedJob* job, const FileTransfer& item) {
    QorComPtr<IUnknown> added;
    CheckStatus(AddFileTransfer(job, item, added));
    if (!added) return nullptr;
    return QorComPtr<IHFFileTransferItem>(added.Get(), IID_IHFFileTransferItem, true);
}

bool ReadTransferItemPath(IHFManagedJob* job, const VARIANT& key, std::string& path) {
    if (!job) return false;
    QorBSTR folder;
    QorComPtr<IHFFileTransferCollection> items;
    QorComPtr<IHFFileTransferItem> item;
    QorBSTR name;
    // The order matters: each pointer is tested before the next call goes through it.
    if (FAILED(job->get_ResultsFolder(folder.Out())) ||
        FAILED(job->get_FileTransfers(items.Out())) || !items ||
        FAILED(items->Item(key, item.Out())) || !item || FAILED(item->get_FileName(name.Out())))
        return false;
    // No separator is added: "/job/" and "a.out" give "/job/a.out", so the folder has to end with
    // its own.
    path = folder.ToString() + name.ToString();
    return true;
}
