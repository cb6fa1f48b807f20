// The host's job utilities as the module uses them for scripted server jobs: logics by name, the
// server job with its task, the module and forcefield of a task, the installation's templates, a
// text replacement, an operation of the host, and the files of a job's results folder. Each
// utility is logged and breakable under "Jorvat::<utility>".
//
// File patterns. A pattern is a folder followed by a file name with one "*" standing for any run
// of characters ("<results folder>*Status.txt", "<results folder>*Job1.xcd"); "\" reads as "/".
// It matches the regular files of that one folder (not of its subfolders) whose names begin with
// the part before the "*" and end with the part after it, compared byte for byte (case counts).
// Matches are listed as the folder as given followed by the name, sorted by name in byte order.
// A pattern without exactly one "*" in its name, or whose folder lies outside the project, is
// refused with E_INVALIDARG.
#pragma once

#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"

// A forcefield chooser of the suite: the forcefield a job's task should use.
struct IKTForcefieldChooser2 : IUnknown {
    static constexpr IID kIid = MakeGuid("{159C5122-29F3-11D6-9552-00D0B707257C}");
    virtual HRESULT get_Forcefield(BSTR* name) = 0;

protected:
    ~IKTForcefieldChooser2() = default;
};
inline constexpr IID IID_IKTForcefieldChooser2 = IKTForcefieldChooser2::kIid;

namespace Jorvat {

// The extension's logic of that name, or null (no error) when it has none.
QorComPtr<IHFLogic> GetNamedLogicItem(IHFExtension* extension, const std::string& name);

// A server job of the container's job manager for the scope (a VARIANT holding it) with the state,
// whose events go to the moniker's component; it answers IHFCorServerJob and IHFCorServerTask. Its
// item is named after the scope's document and the state's "TaskTypeDescription". Null, with the
// last error recorded, when the host makes none. The flag is the host's.
QorComPtr<IHFCorServerJob> CreateCorServerJob(const VARIANT& scope, IHFState* state,
                                              const std::string& moniker, IUnknown* containerRoot,
                                              bool flag);
// Puts the extension's module with the scope's model on the task; the host's status. The flags
// are the host's.
HRESULT AddModule(IHFCorServerTask* task, IUnknown* scope, IUnknown* containerRoot,
                  IHFExtension* extension, bool flag1, bool flag2);
// Puts the chooser's forcefield on the task, or none without a chooser; the host's status.
HRESULT SetForcefield(IKTForcefieldChooser2* chooser, IHFCorServerTask* task,
                      IUnknown* containerRoot);
// The text of the installation's file at the relative path ("\" separates); a path that leaves
// the installation folder is refused. The host's status.
HRESULT ReadTemplate(const std::string& relativePath, std::string& text, IUnknown* containerRoot);
// Replaces every occurrence of the placeholder; the number replaced.
int StringReplace(std::string& text, const std::string& placeholder,
                  const std::string& replacement);

// The utilities below raise the host's failure (QorResult) with its text.

// An operation of the container's operation manager, "Job Result Import"; the change it covers
// ends when the last reference to it goes.
QorComPtr<IHFOperation> CreateOperation(IUnknown* containerRoot);
// The files that match the pattern (see above).
void ListFiles(const std::string& pattern, std::vector<std::string>& paths,
               IUnknown* containerRoot);
// The project looks at its folders again: it forgets the closed documents whose files are gone.
void RefreshProject(IUnknown* containerRoot);
// The files of the pattern that the project has no document of yet are opened as documents bound
// to them (Pivmel::ImportAndView, which skips kinds it does not open) and, when show is true,
// shown in a view. The last flag is the host's and kept.
void RefreshResults(const std::string& pattern, bool show, bool flag, IUnknown* containerRoot);

}  // namespace Jorvat
