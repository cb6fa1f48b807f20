// The module state of a followed job: saved into the job's results folder when the job starts,
// with the presentation of its task type, under the job's prefix or, when that save fails, under
// "Settings"; found and opened again at the end of the job.
#include <cstring>

#include "solve/module_state_file.h"
#include "solve/quellan_job.h"

namespace {

constexpr const char kExtension[] = "KTXQuarzel.Extension";
constexpr const char kFallbackName[] = "Settings";
constexpr const char kStateLogic[] = "QuarzelState";
// The host compacts a folder inside the project's documents to begin with this placeholder.
constexpr std::size_t kPlaceholderLength = std::strlen("%PROJECT_DOCUMENTS_FOLDER%");

constexpr const char kDefaultPresentation[] = "KTDiffCrystalUI.Presentation";

// The presentation that shows the state of a job of that task type.
struct TaskPresentation {
    const char* taskType;
    const char* presentation;
};
constexpr TaskPresentation kPresentations[] = {
    {"Quellan", "KTPQuellan.Presentation"},
    {"Quarzel DICVOL", "KTPPowderIndexing.Presentation"},
    {"Quarzel TREOR", "KTPPowderIndexing.Presentation"},
    {"Quarzel ITO", "KTPPowderIndexing.Presentation"},
    {"Quarzel Vormix", "KTPPowderIndexing.Presentation"},
};

// What a save of the module state is handed, the name aside.
struct StateSave {
    IHFStateManager* states;
    IHFExtension* extension;
    std::string folder;
    std::string presentation;
};

void SaveState(const StateSave& save, const std::string& name) {
    SaveModuleStateAs(save.states, save.extension, save.folder, name, 1, save.presentation);
}

// The first save under the job's prefix may fail in any way: the fallback name takes over, so
// that failure is dropped here (its error information stays recorded) and never reported.
bool SavedUnderPrefix(const StateSave& save, const std::string& prefix) {
    HRESULT status = CaughtToResult([&] {
        SaveState(save, prefix);
        return S_OK;
    });
    return SUCCEEDED(status);
}

}  // namespace

void CQuellanJob::SaveModuleState() {
    QorComPtr<IHFExtension> extension;
    QorComPtr<IHFModuleManager> modules = Managers().ObtainModuleManager();
    HRESULT found =
        modules ? modules->GetExtension(QorBSTR(kExtension).Get(), extension.Out()) : E_FAIL;
    CheckStatus(found, E_FAIL, "Failed to get Extension");
    QorComPtr<IHFStateManager> states = Managers().ObtainStateManager();

    QorBSTR resultsFolder;
    CheckStatus(Qor::CheckNullDereference(m_job.Get())->get_ResultsFolder(resultsFolder.Out()),
                E_UNEXPECTED, "Unable to get results folder.");
    QorBSTR compacted;
    CheckStatus(Qor::CheckNullDereference(Managers().ObtainFolderManager().Get())
                    ->CompactPath(resultsFolder.Get(), compacted.Out()),
                E_UNEXPECTED, "Unable to compact path.");
    // The placeholder is cut unseen: what follows it is the folder below the documents folder. A
    // text shorter than the placeholder raises std::out_of_range.
    std::string relativeFolder = "." + compacted.ToString().substr(kPlaceholderLength);

    QorBSTR prefix;
    CheckStatus(m_job->get_JobPrefix(prefix.Out()), E_UNEXPECTED, "Unable to retrieve job prefix");
    std::string presentation = kDefaultPresentation;
    QorBSTR taskType;
    CheckStatus(m_job->get_TaskType(taskType.Out()), E_UNEXPECTED,
                "Unable to determine type of Quarzel task.");
    for (const TaskPresentation& row : kPresentations) {
        if (Qor::bstrcmp(taskType.Get(), QorBSTR(row.taskType).Get()) == 0) {
            presentation = row.presentation;
            break;
        }
    }

    const StateSave save{states.Get(), extension.Get(), relativeFolder, presentation};
    if (!SavedUnderPrefix(save, prefix.ToString())) SaveState(save, kFallbackName);
}

void CQuellanJob::MakeModuleStateFileName(std::string& path) {
    QorBSTR prefix;
    CheckStatus(Qor::CheckNullDereference(m_job.Get())->get_JobPrefix(prefix.Out()), E_UNEXPECTED,
                "Unable to retrieve job prefix");
    QorBSTR resultsFolder;
    CheckStatus(m_job->get_ResultsFolder(resultsFolder.Out()), E_UNEXPECTED,
                "Unable to get results folder.");
    path = resultsFolder.ToString() + ModuleStateFileName(prefix.ToString());
}

void CQuellanJob::ReloadModuleState(QorComPtr<IHFModuleState>& moduleState) {
    std::string path;
    MakeModuleStateFileName(path);
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    QorComPtr<IHFDocumentInfo> info = FindSavedModuleState(documents.Get(), path);
    if (!info) {
        // The start of the job saved the state under the fallback name when the save under the
        // prefix failed.
        QorBSTR resultsFolder;
        CheckStatus(m_job->get_ResultsFolder(resultsFolder.Out()), E_UNEXPECTED,
                    "Unable to get results folder.");
        info = FindSavedModuleState(documents.Get(),
                                    resultsFolder.ToString() + ModuleStateFileName(kFallbackName));
    }
    OpenSavedModuleState(info.Get(), moduleState);
}

void CQuellanJob::ExportDocument(IHFModuleState* moduleState) {
    if (!moduleState) throw HRESULT(E_INVALIDARG);
    QorComPtr<IHFDocumentRoot> document(moduleState, IID_IHFDocumentRoot, true);
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    QorVariant exporter, options, path;
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->SaveDocumentAs(document.Get(), 0, exporter.Get(), options.Get(), path.Get()),
                E_UNEXPECTED, "Unable to export final module state.");
}

void GetQuarzelState(QorComPtr<IHFState>& state, IHFModuleState* moduleState) {
    if (!moduleState) throw HRESULT(E_INVALIDARG);
    QorComPtr<IHFExtension> extension;
    CheckStatus(moduleState->get_Extension(extension.Out()), E_UNEXPECTED,
                "Unable to get extension from module state.");
    QorComPtr<IHFLogicCollection> logics;
    CheckStatus(Qor::CheckNullDereference(extension.Get())->get_Logics(logics.Out()), E_FAIL,
                "Failed to get logics");
    QorComPtr<IHFLogic> logic;
    QorVariant name = QorVariant::Text(kStateLogic);
    CheckStatus(Qor::CheckNullDereference(logics.Get())->Item(name.Get(), logic.Out()), E_FAIL,
                "Failed to get logic");
    CheckStatus(Qor::CheckNullDereference(logic.Get())->get_State(state.Out()), E_UNEXPECTED,
                "Unable to get quarzel state from quarzel logic.");
}
