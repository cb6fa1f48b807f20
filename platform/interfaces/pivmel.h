// The host's live-update utilities of a followed server job: its live messages switched on and
// off, a server file's place in the results folder and its address, the download, the import of
// a result into the project, and locks on the result documents. Each utility is logged and
// breakable under "Pivmel::<utility>"; a failure is raised (QorResult) with the host's text.
#pragma once

#include <string>

#include "interfaces/hf_jobs.h"
#include "qor/qor_types.h"

namespace Pivmel {

// The job's live messages on ("1") and off ("0"), through the job's own switch.
void StartLiveUpdates(IHFJob* job);
void StopLiveUpdates(IHFJob* job);

// Where the server's file goes on the client: the job's results folder followed by the name, "\"
// read as "/" (first: the name relative to the results folder). A name that is empty, absolute,
// has a drive or a ".." segment is refused with E_INVALIDARG: a server's file stays inside the
// results folder.
void DeduceClientFileName(const std::string& serverName, std::string& first,
                          std::string& clientName, IHFManagedJob* job, IUnknown* containerRoot);

// The address of the client file: "file://" followed by its full path as it stands (no escapes).
// The base, when not empty, is a folder the client name is relative to.
void MakeClientFileURL(const std::string& base, const std::string& clientName, std::string& url,
                       IHFManagedJob* job, IUnknown* containerRoot);

// The server's file written at the address through the job's IHFJobFileTransfer::DownloadFile:
// the whole file or, on a failure, what was there before.
void DownloadFile(const std::string& serverName, const std::string& url, IHFJob* job);

// The file at the address opened as a document of the project, bound to it, by its extension:
// ".xsd" model, ".xcd" chart, ".xtd" trajectory, ".txt" and ".htm" text. When view is true a view
// is opened on it. A file of another kind stays a plain file of the project: nothing is opened.
void ImportAndView(const std::string& url, IUnknown* containerRoot, bool view);

// Locks (lock true) or unlocks every open document whose file matches the pattern, a folder
// followed by a name with one "*" (matched as Jorvat::ListFiles matches), under the owner
// kResultLockOwner. The host drops these locks when the job is detached.
void DocumentLock(const std::string& pattern, IUnknown* containerRoot, bool lock);
inline constexpr char kResultLockOwner[] = "Job Results";

}  // namespace Pivmel
