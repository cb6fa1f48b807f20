// The host's job utilities for scripted server jobs.
#include "interfaces/jorvat.h"

#include <algorithm>
#include <filesystem>

#include "host/document_manager.h"
#include "host/file_pattern.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/utility_call.h"
#include "host/whole_file.h"
#include "interfaces/hf_managers.h"
#include "interfaces/pivmel.h"
#include "qor/qor_result.h"

namespace {

// Both steps turn a failed HRESULT into a raised error, so a caller gets the complete list or no
// return at all. That suits ListFiles and RefreshResults, which return void and have no status to
// hand back.
std::vector<std::string> Matching(const std::string& pattern, Host::CDocumentManager& documents) {
    Host::FilePattern read;
    Host::RaiseIfFailed(Host::ReadFilePattern(pattern, &read));
    std::vector<std::string> paths;
    Host::RaiseIfFailed(Host::MatchingFiles(documents, read, &paths));
    return paths;
}

}  // namespace

namespace Jorvat {

QorComPtr<IHFLogic> GetNamedLogicItem(IHFExtension* extension, const std::string& name) {
    QorComPtr<IHFLogic> logic;
    if (FAILED(Host::Enter("Jorvat::GetNamedLogicItem", name))) return logic;
    return Host::NamedLogic(extension, name);
}

// Every failure gives an empty pointer, so the caller must test the result. The job is returned
// only once it has its scope, its notification handler and its display name.
QorComPtr<IHFCorServerJob> CreateCorServerJob(const VARIANT& scope, IHFState* state,
                                              const std::string& moniker, IUnknown* containerRoot,
                                              bool flag) {
    QorComPtr<IHFCorServerJob> job;
    if (FAILED(Host::Enter("Jorvat::CreateCorServerJob",
                           moniker + " " + std::to_string(flag ? 1 : 0))))
        return job;
    // An object without the interface leaves root null here and does not raise, which is why the
    // test below can refuse it with a reason.
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    QorVariant scopeValue(scope);
    // Only a VT_UNKNOWN scope is taken; any other variant type counts as no scope. scopeObject is
    // a plain pointer into scopeValue, which therefore has to stay alive to the end of the
    // function.
    IUnknown* scopeObject = scopeValue.Get().vt == VT_UNKNOWN ? scopeValue.Get().punkVal : nullptr;
    if (!root || !scopeObject || !state) {
        Host::Refuse(E_INVALIDARG, "A server job needs a container root, a scope and a state.");
        return job;
    }
    QorComPtr<IHFJobManager> jobs;
    if (FAILED(root->get_JobManager(jobs.Out()))) return job;
    QorComPtr<IUnknown> made;
    QorVariant stateValue = QorVariant::Unknown(state);
    QorVariant options;
    if (FAILED(jobs->CreateJob(QorBSTR("PowderRefinement").Get(), stateValue.Get(), options.Get(),
                               made.Out())))
        return job;
    QorComPtr<IHFManagedJob> managed(made.Get(), IID_IHFManagedJob, false);
    // The scope, the handler and the item name are set on the host's own class, so a job of
    // another implementation is refused. own is a borrowed pointer; managed keeps the object alive
    // while it is used.
    auto* own = dynamic_cast<Host::CManagedJob*>(managed.Get());
    if (!own) {
        Host::Refuse(E_NOINTERFACE, "The job manager's jobs are no server jobs.");
        return job;
    }
    // The evaluation stops at the first failure, so a job whose scope is refused gets no handler
    // registered.
    if (FAILED(own->put_Scope(scopeObject)) ||
        FAILED(own->RegisterNotificationHandler(QorBSTR(moniker).Get())))
        return job;
    // Listed as "<scope's document> <task type>": "Rutile Pawley".
    Host::CDocumentBase* document = Host::DocumentOf(scopeObject);
    // The description is optional and the status of GetValue is ignored: a state without values,
    // or with an empty or non-text description, lists the job under the document name alone. With
    // no document either, the name is "Untitled".
    QorComPtr<IHFStateValues> values(state, IID_IHFStateValues, false);
    QorVariant description;
    if (values) values->GetValue(u"TaskTypeDescription", description.Out());
    std::string name = document ? document->Name() : std::string("Untitled");
    if (description.IsText() && !description.Text().empty()) name += " " + description.Text();
    own->SetItemName(name);
    job = QorComPtr<IHFCorServerJob>(static_cast<IHFCorServerJob*>(own));
    return job;
}

// The module is known to the task by the extension's name. Both flags go only into the log entry,
// and the unnamed third argument is not used.
HRESULT AddModule(IHFCorServerTask* task, IUnknown* scope, IUnknown*, IHFExtension* extension,
                  bool flag1, bool flag2) {
    HOST_ENTER("Jorvat::AddModule",
               std::to_string(flag1 ? 1 : 0) + " " + std::to_string(flag2 ? 1 : 0));
    if (!task || !extension) return E_POINTER;
    QorBSTR name;
    HRESULT status = extension->get_Name(name.Out());
    if (FAILED(status)) return status;
    Host::CDocumentBase* model = Host::DocumentOf(scope);
    // A scope that belongs to a document is replaced by that document, so the task gets the whole
    // model and not the part passed in; any other scope is handed on as it is.
    return task->AddModule(name.Get(), model ? model->Unknown() : scope);
}

// A null chooser is not an error: put_Forcefield is still called, with the string that no chooser
// has filled. A null task is refused.
HRESULT SetForcefield(IKTForcefieldChooser2* chooser, IHFCorServerTask* task, IUnknown*) {
    HOST_ENTER("Jorvat::SetForcefield", chooser ? "chooser" : "none");
    if (!task) return E_POINTER;
    QorBSTR forcefield;
    if (chooser) {
        HRESULT status = chooser->get_Forcefield(forcefield.Out());
        if (FAILED(status)) return status;
    }
    return task->put_Forcefield(forcefield.Get());
}

// text is assigned only after the whole file has been read, so every failure leaves the caller's
// string as it was.
HRESULT ReadTemplate(const std::string& relativePath, std::string& text, IUnknown* containerRoot) {
    namespace fs = std::filesystem;
    HOST_ENTER("Jorvat::ReadTemplate", relativePath);
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    if (!root) return E_POINTER;
    QorComPtr<IHFFolderManager> folders;
    HRESULT status = root->get_FolderManager(folders.Out());
    if (FAILED(status)) return status;
    QorBSTR core;
    status = folders->get_CoreFolder(core.Out());
    if (FAILED(status)) return status;
    // Backslashes become slashes first, so that ".." parts are recognised on platforms where a
    // backslash is an ordinary file name character. With the core folder "/opt/core", "a\..\..\b"
    // normalizes to "/opt/b" and is refused below. The normalization is purely textual and does
    // not look at the disk.
    std::string slashed = relativePath;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path installation = fs::path(core.ToString()).lexically_normal();
    const fs::path file = (installation / slashed).lexically_normal();
    fs::path inside;
    // An empty path would name the folder itself, and joining an absolute path would discard the
    // installation folder, so both are refused before PathBelow is asked.
    if (slashed.empty() || fs::path(slashed).is_absolute() ||
        !Host::PathBelow(file, installation, &inside))
        return Host::Refuse(E_INVALIDARG, "The template " + Host::Quote(relativePath) +
                                              " lies outside the installation.");
    std::string bytes;
    status = Host::ReadWholeFile(file.string(), &bytes);
    if (FAILED(status)) return status;
    text = bytes;
    return S_OK;
}

// Returns the number of replacements. The search resumes behind the inserted text, so a
// replacement that contains the placeholder is not replaced again: "aXbX" with "X" to "XX" is hit
// at 1, resumes at 3, is hit at 4 and ends as "aXXbXX" with 2 returned.
int StringReplace(std::string& text, const std::string& placeholder,
                  const std::string& replacement) {
    Host::Enter("Jorvat::StringReplace", Host::Quote(placeholder));
    // An empty placeholder is found at every position, so the loop below would never end.
    if (placeholder.empty()) return 0;
    int replaced = 0;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + replacement.size())) {
        text.replace(at, placeholder.size(), replacement);
        ++replaced;
    }
    return replaced;
}

// Raises on failure, so a returned operation has been begun. Nothing here ends it; that is left to
// the caller.
QorComPtr<IHFOperation> CreateOperation(IUnknown* containerRoot) {
    Host::EnterRaising("Jorvat::CreateOperation", "");
    QorComPtr<IHFOperationManager> operations;
    Host::RaiseIfFailed(Host::RaisingRoot(containerRoot)->get_OperationManager(operations.Out()));
    QorComPtr<IHFOperation> operation;
    QorBSTR name("Job Result Import");
    Host::RaiseIfFailed(operations->BeginOperation(name.Get(), name.Get(), 3, operation.Out()));
    return operation;
}

// The old contents of paths are replaced, not added to. If listing raises, the assignment is not
// reached and paths keeps what it had.
void ListFiles(const std::string& pattern, std::vector<std::string>& paths,
               IUnknown* containerRoot) {
    Host::EnterRaising("Jorvat::ListFiles", Host::Quote(pattern));
    QorComPtr<IHFDocumentManager> documents;
    paths = Matching(pattern, Host::RaisingDocuments(containerRoot, documents));
}

// This only drops entries whose files are gone; bringing in new files is the work of
// RefreshResults.
void RefreshProject(IUnknown* containerRoot) {
    Host::EnterRaising("Jorvat::RefreshProject", "");
    QorComPtr<IHFDocumentManager> documents;
    Host::RaisingDocuments(containerRoot, documents).ForgetMissingFiles();
}

// show is passed on to the import, while flag appears only in the log entry.
void RefreshResults(const std::string& pattern, bool show, bool flag, IUnknown* containerRoot) {
    Host::EnterRaising("Jorvat::RefreshResults",
                       Host::Quote(pattern) + (show ? " show" : " noshow") + (flag ? " 1" : " 0"));
    QorComPtr<IHFDocumentManager> documents;
    Host::CDocumentManager& own = Host::RaisingDocuments(containerRoot, documents);
    // The list is complete before the first import, so files that appear during the loop are not
    // visited. An error raised for one path ends the loop, and the imports already made stay.
    for (const std::string& path : Matching(pattern, own)) {
        std::string resolved;
        // The test for an existing document and the import both use the resolved path, so they
        // speak of the same file however the pattern was written.
        Host::RaiseIfFailed(own.ResolvePath(path, &resolved));
        // A file the project has a document of is listed already.
        if (!own.IdentifierBoundTo(resolved).empty()) continue;
        Pivmel::ImportAndView("file://" + resolved, containerRoot, show);
    }
}

}  // namespace Jorvat
