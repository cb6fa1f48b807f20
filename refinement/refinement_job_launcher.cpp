// The refinement job launcher. Launch maps the refinement logic's "RefineType" to the job's task
// type, has the host create a server job that reports to the refinement job handler, puts the
// module and the forcefield on its task, exports a private copy of the experimental pattern into
// the job's folder as its input, writes the file's path into the refinement script and submits.
//
// Two texts of the user's reach the script: the job item's name (from the scope's document)
// becomes the experiment file's name, and its path is pasted between "<<" and ">>". A name with a
// separator would place the file elsewhere, and a path with a marker or a line break would end the
// marker and write into the server's script: both are refused before anything is written.
#include "refinement/refinement_job_launcher.h"

#include <algorithm>

#include "frame/chart_helpers.h"
#include "frame/component_table.h"
#include "interfaces/jorvat.h"
#include "interfaces/ruvex.h"

namespace {

constexpr const char kRefinementLogic[] = "PowderRefinement";
constexpr const char kForcefieldChooserLogic[] = "ForcefieldChooser";
constexpr const char kJobEvents[] = "ModuleManager!KTXQuarzel.Extension!PowderRefinementJobHandler";
constexpr const char kScriptTemplate[] =
    "Resources\\Analytical\\PowderRefinement\\"
    "PowderRefinementScript.pl";
constexpr const char kPlaceholder[] = "%%EXPERIMENT_URL%%";
constexpr const char kChartDocumentType[] = "VORovodozar.Chart2dDocument";
constexpr LONG kCleanUpFlags = 16;

template <typename Face>
QorComPtr<Face> Query(IUnknown* object, REFIID iid) {
    QorComPtr<Face> face;
    const HRESULT status = object->QueryInterface(iid, face.OutVoid());
    if (FAILED(status)) {
        QorResult::SetLastError(status);
        Qor::QueryInterfaceFailure(status, iid);
    }
    return face;
}

// What cannot stand between the script's markers: a marker, a line break or any control byte.
bool WritableIntoScript(const std::string& path) {
    if (path.find("<<") != std::string::npos || path.find(">>") != std::string::npos) return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

HRESULT CreatePowderRefinementJobLauncher(CQorUnknown** out) {
    return CreatePlain<CPowderRefinementJobLauncher>(out);
}

std::optional<std::string> RefineTaskType(LONG refineType) {
    switch (refineType) {
        case 1:
            return "Pawley";
        case 2:
        case 8:
            return "Rietveld";
        case 9:
            return "Pareto";
        default:
            return std::nullopt;
    }
}

CExperimentFileHolder::~CExperimentFileHolder() {
    // The clean-up neither fails a launch that succeeded nor replaces the error of one that did
    // not: whatever it meets ends here.
    CaughtToResult([&] {
        QorComPtr<IHFDiskManager> disk;
        CheckStatus(Qor::CheckNullDereference(m_containerRoot.Get())->get_DiskManager(disk.Out()));
        CheckStatus(disk->SetFileFlags(m_path.Get(), kCleanUpFlags));
        return S_OK;
    });
}

HRESULT CPowderRefinementJobLauncher::Launch(IUnknown* scope, IUnknown* experimentalData) {
    return CaughtToResult(
        CLSID_PowderRefinementJobLauncher, IID_IKTPowderRefinementJobLauncher, [&] {
            QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
            QorComPtr<IHFLogic> refinement =
                Jorvat::GetNamedLogicItem(Extension().Get(), kRefinementLogic);
            if (!refinement)
                throw QorResult(E_UNEXPECTED, "Unable to locate Powder Refinement logic component.",
                                0);
            QorComPtr<IHFState> refinementState;
            CheckStatus(refinement->get_State(refinementState.Out()));
            const LONG refineType =
                Ruvex::Container::GetStatePropertyValue("RefineType", refinementState.Get(), false)
                    .GetInteger();
            const std::optional<std::string> taskType = RefineTaskType(refineType);
            if (!taskType) throw QorResult(E_UNEXPECTED, "Unknown Powder Refinement Task Type", 0);
            Ruvex::Container::SetStatePropertyValue("TaskTypeDescription", State().Get(),
                                                    QorVariant::Text(*taskType), false);

            QorVariant scopeValue = QorVariant::Unknown(scope);
            QorComPtr<IHFCorServerJob> job = Jorvat::CreateCorServerJob(
                scopeValue.Get(), State().Get(), kJobEvents, root.Get(), false);
            // No utility is handed an empty job or task.
            if (!job) Qor::RaiseNullDereference();
            QorComPtr<IHFCorServerTask> task =
                Query<IHFCorServerTask>(job.Get(), IID_IHFCorServerTask);
            Jorvat::AddModule(task.Get(), scope, root.Get(), Extension().Get(), false, false);

            QorComPtr<IKTForcefieldChooser2> chooser;
            QorComPtr<IHFLogic> chooserLogic =
                Jorvat::GetNamedLogicItem(Extension().Get(), kForcefieldChooserLogic);
            if (chooserLogic)
                chooser =
                    Query<IKTForcefieldChooser2>(chooserLogic.Get(), IID_IKTForcefieldChooser2);
            Jorvat::SetForcefield(chooser.Get(), task.Get(), root.Get());

            std::string script;
            ReadScriptTemplate(script);
            QorComPtr<IPKChart2dGraph> pattern(experimentalData, IID_IPKChart2dGraph, false);
            QorComPtr<IHFDocumentRoot> chart = CopyExperimentChart(pattern.Get());
            CExperimentFileHolder holder(root);
            const std::string baseName = GetJobItemName(job.Get()) + " Experiment";
            const std::optional<std::string> exported =
                ExportExperimentFile(holder, job.Get(), baseName, chart.Get());
            // Nothing is submitted without its pattern.
            if (!exported) throw QorResult(E_UNEXPECTED, "Could not save the experiment file.", 0);
            const std::string& path = *exported;

            const std::string fileName = Ruvex::Container::FileName(path);
            QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
            QorComPtr<IUnknown> file;
            CheckStatus(
                Qor::CheckNullDereference(disk.Get())->GetFile(QorBSTR(path).Get(), file.Out()));
            CheckStatus(job->AddInputFile(file.Get(), QorBSTR(fileName).Get()));
            ReplaceExperimentUrl(script, path);
            CheckStatus(job->put_Script(QorBSTR(script).Get()));
            CheckStatus(job->Submit());
            return S_OK;
        });
}

void CPowderRefinementJobLauncher::ReadScriptTemplate(std::string& text) {
    text.clear();
    Jorvat::ReadTemplate(kScriptTemplate, text, ContainerRoot(true).Get());
}

QorComPtr<IHFDocumentRoot> CPowderRefinementJobLauncher::CopyExperimentChart(
    IPKChart2dGraph* experimentalData) {
    QorComPtr<IHFDocumentRoot> document =
        Ruvex::Container::NewPrivateDocument(kChartDocumentType, ContainerRoot(true).Get());
    if (!document) throw QorResult(E_UNEXPECTED, "Could not create new chart document", 0);
    QorComPtr<IPKChart2dDocument> chartDocument =
        Query<IPKChart2dDocument>(document.Get(), IID_IPKChart2dDocument);
    Ruvex::Document::CChartUpdateGuard update(chartDocument.Get());
    AddGraphCopy(chartDocument.Get(), experimentalData);
    return document;
}

std::string CPowderRefinementJobLauncher::GetJobItemName(IHFCorServerJob* job) {
    QorComPtr<IHFJobItem> item;
    CheckStatus(Qor::CheckNullDereference(job)->get_JobItem(item.Out()));
    QorBSTR name;
    CheckStatus(Qor::CheckNullDereference(item.Get())->get_Name(name.Out()));
    return name.ToString();
}

std::optional<std::string> CPowderRefinementJobLauncher::ExportExperimentFile(
    CExperimentFileHolder& holder, IHFCorServerJob* job, const std::string& baseName,
    IHFDocumentRoot* chartDocument) {
    QorComPtr<IHFJobItem> item;
    CheckStatus(Qor::CheckNullDereference(job)->get_JobItem(item.Out()));
    QorBSTR itemFolder;
    CheckStatus(Qor::CheckNullDereference(item.Get())->get_Folder(itemFolder.Out()));
    QorComPtr<IHFDiskManager> disk;
    CheckStatus(Qor::CheckNullDereference(holder.ContainerRoot())->get_DiskManager(disk.Out()));
    QorBSTR folder;
    CheckStatus(disk->CombinePath(itemFolder.Get(), QorBSTR("Experiment").Get(), folder.Out()));
    QorBSTR extension;
    CheckStatus(Qor::CheckNullDereference(chartDocument)->get_FileExtension(extension.Out()));
    const std::string fileName = baseName + "." + extension.ToString();
    if (fileName.find_first_of("/\\") != std::string::npos)
        throw QorResult(E_INVALIDARG, "The job name cannot be used as a file name.", 0);
    QorBSTR path;
    CheckStatus(disk->CombinePath(folder.Get(), QorBSTR(fileName).Get(), path.Out()));
    if (!WritableIntoScript(path.ToString()))
        throw QorResult(E_INVALIDARG,
                        "The experiment file path cannot be written into the refinement script.",
                        0);
    QorComPtr<IHFDocumentManager> documents;
    CheckStatus(holder.ContainerRoot()->get_DocumentManager(documents.Out()));
    CheckStatus(disk->CreateFolder(folder.Get(), 0, 0));
    QorVariant empty;
    QorVariant target = QorVariant::Text(path.ToString());
    const HRESULT saved =
        Qor::CheckNullDereference(documents.Get())
            ->SaveDocumentAs(chartDocument, 0, empty.Get(), empty.Get(), target.Get());
    if (FAILED(saved)) return std::nullopt;
    holder.SetPath(path);
    return path.ToString();
}

void CPowderRefinementJobLauncher::ReplaceExperimentUrl(std::string& script,
                                                        const std::string& path) {
    Jorvat::StringReplace(script, kPlaceholder, "<<" + path + ">>");
}
