// What the host's utilities that raise (Jorvat's file and operation utilities, Pivmel) share:
// their log entry with its planned fault, and a failure raised as QorResult with the host's text.
#pragma once

#include <string>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace Host {

class CDocumentManager;

// Logs the call; a planned fault is raised.
void EnterRaising(const char* call, const std::string& arguments);
// A failed status is raised with the text the host recorded for it.
void RaiseIfFailed(HRESULT status);
[[noreturn]] void RaiseRefusal(HRESULT status, const std::string& text);
// The container root, or E_POINTER raised.
QorComPtr<IHFContainerRoot> RaisingRoot(IUnknown* containerRoot);
// The root's document manager (kept in the slot), which must be this host's.
CDocumentManager& RaisingDocuments(IUnknown* containerRoot,
                                   QorComPtr<IHFDocumentManager>& documents);

// The extension's logic of that name; null, with the last error left as it was, when the
// extension (or a null extension) has none: that is no failure of the caller's.
QorComPtr<IHFLogic> NamedLogic(IHFExtension* extension, const std::string& name);

}  // namespace Host
