// Saving, finding and opening the module-state document.
#include "solve/module_state_file.h"

#include "qor/qor_result.h"

// Saves the module's state through the host's state manager and reads it back in two steps. The
// file name built here, "KTXQuarzel_Extension_Job1.xcv" for "Job1", is the one to look for
// afterwards. The search may succeed with a null info, and the opening step is where that null
// becomes an error.
std::string ModuleStateFileName(const std::string& name) {
    return "KTXQuarzel_Extension_" + name + ".xcv";
}

void SaveModuleStateAs(IHFStateManager* states, IHFExtension* extension, const std::string& folder,
                       const std::string& name, LONG flags, const std::string& presentation) {
    QorVariant shown = QorVariant::Text(presentation);
    QorComPtr<IHFDocumentRoot> saved;
    CheckStatus(
        Qor::CheckNullDereference(states)->SaveModuleState(
            extension, QorBSTR(folder).Get(), QorBSTR(name).Get(), flags, shown.Get(), saved.Out()),
        E_UNEXPECTED, "Unable to save module state.");
    // Nothing of the saved document stays in memory.
}

QorComPtr<IHFDocumentInfo> FindSavedModuleState(IHFDocumentManager* documents,
                                                const std::string& path) {
    QorComPtr<IHFDocumentInfo> info;
    CheckStatus(Qor::CheckNullDereference(documents)->FindDocument(QorBSTR(path).Get(), info.Out()),
                E_UNEXPECTED, ("Unable to find document for re-load:" + path).c_str());
    return info;
}

void OpenSavedModuleState(IHFDocumentInfo* info, QorComPtr<IHFModuleState>& moduleState) {
    if (!info) throw QorResult(E_UNEXPECTED, "Unable to import saved module state.", 0);
    QorComPtr<IHFDocumentRoot> content;
    QorVariant options;
    CheckStatus(info->get_Content(options.Get(), content.Out()), E_UNEXPECTED,
                "Unable to get get module state content.");
    // The failures, that of the query included, come before the assignment, so the caller's
    // pointer then stays as it was.
    moduleState = QorComPtr<IHFModuleState>(content.Get(), IID_IHFModuleState, true);
}
