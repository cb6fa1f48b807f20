// The host's managers as the live chart and model handlers fetch them from the container root at
// the point of use. A refused call raises E_UNEXPECTED with the manager's message and the
// last-description action 1 (the host's status stays recorded as the last error); a null root, or
// a manager the host answered with but did not hand out, fails the framework's null check.
#pragma once

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"

// "Unable to get document manager interface"
QorComPtr<IHFDocumentManager> GetDocumentManager(IHFContainerRoot* root);
// "Unable to get Disk manager interface"
QorComPtr<IHFDiskManager> GetDiskManager(IHFContainerRoot* root);
// "Unable to get View manager interface"
QorComPtr<IHFViewManager> GetViewManager(IHFContainerRoot* root);
// "Unable to get Folder manager interface"
QorComPtr<IHFFolderManager> GetFolderManager(IHFContainerRoot* root);
// The document manager's scope manager: "Unable to get Scope manager interface".
QorComPtr<IHFScopeManager> GetScopeManager(IHFContainerRoot* root);
