// The managers of the live handlers.
#include "solve/live_managers.h"

namespace {

// Fetches the host's managers through one template, which calls the given getter on its owner and
// turns a refused call into an exception with the caller's message. The functions differ only in
// owner, getter and message. Nothing is cached, so each call asks the host again.
template <typename Manager, typename Owner>
QorComPtr<Manager> Fetch(Owner* owner, HRESULT (Owner::*get)(Manager**), const char* message) {
    QorComPtr<Manager> manager;
    CheckStatus((Qor::CheckNullDereference(owner)->*get)(manager.Out()), E_UNEXPECTED, message, 1);
    return manager;
}

}  // namespace

QorComPtr<IHFDocumentManager> GetDocumentManager(IHFContainerRoot* root) {
    return Fetch(root, &IHFContainerRoot::get_DocumentManager,
                 "Unable to get document manager interface");
}

QorComPtr<IHFDiskManager> GetDiskManager(IHFContainerRoot* root) {
    return Fetch(root, &IHFContainerRoot::get_DiskManager, "Unable to get Disk manager interface");
}

QorComPtr<IHFViewManager> GetViewManager(IHFContainerRoot* root) {
    return Fetch(root, &IHFContainerRoot::get_ViewManager, "Unable to get View manager interface");
}

QorComPtr<IHFFolderManager> GetFolderManager(IHFContainerRoot* root) {
    return Fetch(root, &IHFContainerRoot::get_FolderManager,
                 "Unable to get Folder manager interface");
}

// The scope manager takes two steps, because it hangs off the document manager and not the root. A
// refusal in the first step raises the document manager's message.
QorComPtr<IHFScopeManager> GetScopeManager(IHFContainerRoot* root) {
    QorComPtr<IHFDocumentManager> documents = GetDocumentManager(root);
    return Fetch(documents.Get(), &IHFDocumentManager::get_ScopeManager,
                 "Unable to get Scope manager interface");
}
