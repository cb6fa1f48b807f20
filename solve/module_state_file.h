// The module state kept as a document beside a job's results or an in-process run's files: saved
// by the host's state manager under a name, found again by the file the host names after it, and
// opened as the saved module state.
#pragma once

#include <string>

#include "interfaces/hf_documents.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"

// "KTXQuarzel_Extension_" + name + ".xcv": the file the host keeps a state saved under the name in.
std::string ModuleStateFileName(const std::string& name);

// Saves the extension's state into the folder under the name, with the presentation; a refusal
// raises E_UNEXPECTED "Unable to save module state.". The saved document is not kept.
void SaveModuleStateAs(IHFStateManager* states, IHFExtension* extension, const std::string& folder,
                       const std::string& name, LONG flags, const std::string& presentation);

// The info of the saved state's document at the path, null when the host knows none; a failed
// search raises E_UNEXPECTED "Unable to find document for re-load:" + path.
QorComPtr<IHFDocumentInfo> FindSavedModuleState(IHFDocumentManager* documents,
                                                const std::string& path);

// The saved state of the info: none raises E_UNEXPECTED "Unable to import saved module state.",
// a content that cannot be had "Unable to get get module state content.", and a content that is
// no module state the framework's query failure.
void OpenSavedModuleState(IHFDocumentInfo* info, QorComPtr<IHFModuleState>& moduleState);
