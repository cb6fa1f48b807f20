// The in-process structure solution: the run folder, the run's two document sets, the search
// inside "Model updated", and the results shown and saved.
#include "solve/quellan.h"

#include "server/server_library.h"
#include "solve/launch_documents.h"
#include "solve/live_managers.h"
#include "solve/search_arguments.h"

namespace {

using namespace DocumentKinds;

constexpr const char kRunFolder[] = "LocalQuellanTest";
constexpr const char kDocumentsPlaceholder[] = "%PROJECT_DOCUMENTS_FOLDER%\\";
constexpr const char kRunSeed[] = "Test";
// To this host, folder flag 8 asks for an existing folder to be used again.
constexpr LONG kFolderFlags = 8;
constexpr uint32_t kStandardOutputs = 3;
constexpr uint32_t kTrajectoryOutputs = 7;
constexpr uint32_t kFigureOfMeritOutputs = 6;
constexpr LONG kTrajectoryFigureOfMerit = 2;

// The solution chart's batch update ended after a failure, its own failure only recorded: the
// first error is the one reported. Without it a failed search would leave the host's chart in a
// batch update for good.
void EndSolutionChartUpdate(const CqzDocIOHelper& set) {
    QorComPtr<IHFDocumentRoot> chart;
    if (!set.HasDocument(kSolutionChart, chart)) return;
    QorComPtr<IPKChart2dDocument> document(chart.Get(), IID_IPKChart2dDocument, false);
    if (document) RecordStatus(document->EndUpdate(-1));
}

// Steps that run while the solution chart is in its batch update.
template <typename Steps>
void InSolutionChartUpdate(const CqzDocIOHelper& set, Steps&& steps) {
    try {
        steps();
    } catch (...) {
        EndSolutionChartUpdate(set);
        throw;
    }
}

}  // namespace

HRESULT CreateQuellan(CQorUnknown** out) {
    return CreateGuarded<CQuellan>(CLSID_Quellan, IID_IKTQuellan,
                                   "Coulld not create an instance of Quellan", out);
}

HRESULT CQuellan::Solve(IUnknown* modelScope, IUnknown* experimentalGraph) {
    return CaughtToResult(CLSID_Quellan, IID_IKTQuellan, [&] {
        QorComPtr<IPKChart2dGraph> pattern = RequireExperimentalPattern(experimentalGraph);
        QorComPtr<IHFState> diffractionState = ReadDiffractionState(ContainerRoot(true).Get());
        RunLocalQuellan(modelScope, pattern.Get(), diffractionState.Get());
        return S_OK;
    });
}

void CQuellan::RunLocalQuellan(IUnknown* modelScope, IPKChart2dGraph* pattern,
                               IHFState* diffractionState) {
    if (!modelScope) throw QorResult(E_INVALIDARG, "Zero scope pointer.", 0);
    if (!diffractionState) throw QorResult(E_INVALIDARG, "Zero Quarzel state pointer.", 0);
    const std::string folder = CreateLocalProjectFolder();
    const std::string seed = GetRunSeed();
    SaveRunInputs(modelScope, pattern, folder, seed);

    // The run phase works on a set of its own, made from the saved inputs: the user's model is
    // never refilled.
    CqzDocIOHelper run(ContainerRoot(true).Get());
    run.ReloadAll(folder, seed);
    PrepareOutputDocuments(run, folder, seed);
    RunDocumentList list;
    InSolutionChartUpdate(run, [&] {
        run.CollectRunDocuments(list);
        const std::string trajectoryPath = MakeTrajectoryPath(run, folder);
        RunInProcessSolve(list, diffractionState, trajectoryPath);
    });
    ShowRunResults(run, folder, seed);
}

std::string CQuellan::CreateLocalProjectFolder() {
    const std::string name = std::string(".\\") + kRunFolder;
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    QorComPtr<IHFProjectFolders> folders(Qor::CheckNullDereference(documents.Get()),
                                         IID_IHFProjectFolders, true);
    QorBSTR reported;
    CheckStatus(Qor::CheckNullDereference(folders.Get())
                    ->CreateFolder(QorBSTR(name).Get(), kFolderFlags, reported.Out()),
                E_UNEXPECTED, "Unable to create new project directory.");
    // The host reports the folder as it was asked for, ".\" and the name: what follows those two
    // characters is the folder below the documents.
    const std::string relative = reported.ToString();
    const std::string placed =
        kDocumentsPlaceholder + (relative.size() > 2 ? relative.substr(2) : std::string());
    QorComPtr<IHFFolderManager> folderManager = Managers().ObtainFolderManager();
    QorBSTR expanded;
    CheckStatus(Qor::CheckNullDereference(folderManager.Get())
                    ->ExpandPath(QorBSTR(placed).Get(), expanded.Out()));
    return expanded.ToString();
}

std::string CQuellan::GetRunSeed() const {
    return kRunSeed;
}

void CQuellan::SaveRunInputs(IUnknown* modelScope, IPKChart2dGraph* pattern,
                             const std::string& folder, const std::string& seed) {
    CqzDocIOHelper inputs(ContainerRoot(true).Get());
    inputs.SetReferenceModel(modelScope, pattern);
    inputs.SaveInputs(folder, seed);
}

void CQuellan::PrepareOutputDocuments(CqzDocIOHelper& set, const std::string& folder,
                                      const std::string& seed) {
    uint32_t flags = GetStateFlag("WriteTrajectory") ? kTrajectoryOutputs : kStandardOutputs;
    LONG figureOfMerit = 0;
    CheckStatus(Qor::CheckNullDereference(StateValues().Get())
                    ->GetLong(u"FigureOfMeritType", &figureOfMerit));
    if (figureOfMerit == kTrajectoryFigureOfMerit) flags |= kFigureOfMeritOutputs;
    set.CreateOutputDocuments(flags, folder, seed);
    QorComPtr<IHFDocumentRoot> chart;
    if (set.HasDocument(kSolutionChart, chart)) {
        QorComPtr<IPKChart2dDocument> document(chart.Get(), IID_IPKChart2dDocument, true);
        CheckStatus(document->BeginUpdate(-1));
    }
}

std::string CQuellan::MakeTrajectoryPath(const CqzDocIOHelper& set, const std::string& folder) {
    if (!GetStateFlag("WriteTrajectory")) return std::string();
    const std::string name = set.GetTrajectoryFileName();
    // ".trj" alone: the trajectory document has no name, or there is none.
    if (name.size() < 5) throw QorResult(E_UNEXPECTED, "Trajectory name invalid.", 0);
    return folder + "\\" + name;
}

void CQuellan::RunInProcessSolve(RunDocumentList& list, IHFState* diffractionState,
                                 const std::string& trajectoryPath) {
    const SearchArguments arguments = GatherSearchArguments(*this, diffractionState);
    LONG status = 0;
    {
        // Ends "Model updated" when released, also after a failed search.
        QorComPtr<IHFOperation> operation = BeginModelUpdateOperation();
        qlMain(diffractionState, State().Get(), arguments.refinementState.Get(),
               arguments.root.Get(), arguments.scopes.Get(), list.empty() ? nullptr : list.data(),
               static_cast<LONG>(list.size()), trajectoryPath.c_str(), &status);
    }
    if (status != 0)
        throw QorResult(E_UNEXPECTED, CQuarzelCommon::GetErrorMessage("Quellan failed."), 0);
}

void CQuellan::ShowRunResults(CqzDocIOHelper& set, const std::string& folder,
                              const std::string& seed) {
    QorComPtr<IHFDocumentRoot> document;
    InSolutionChartUpdate(set, [&] {
        if (set.HasDocument(kStatusText, document)) ShowDocument(document.Get());
        if (set.HasDocument(kSolutionModel, document)) ShowDocument(document.Get());
    });
    if (set.HasDocument(kSolutionChart, document)) {
        QorComPtr<IPKChart2dDocument> chart(document.Get(), IID_IPKChart2dDocument, true);
        CheckStatus(chart->EndUpdate(-1));
        ShowDocument(document.Get());
    }
    set.SaveOutputs(folder, seed);
}

void CQuellan::ShowDocument(IHFDocumentRoot* document) {
    QorComPtr<IHFView> view;
    HRESULT status = GetViewManager()->OpenView(document, view.Out());
    CheckStatus(status, status, "Unable to get a view. ", 1);
}

bool CQuellan::GetStateFlag(const std::string& name) {
    VARIANT_BOOL value = VARIANT_FALSE;
    const std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = StateValues() ? StateValues()->GetBool(wide.c_str(), &value) : E_POINTER;
    CheckStatus(status, E_UNEXPECTED, "Unable to get state property.");
    return value != VARIANT_FALSE;
}

QorComPtr<IHFViewManager> CQuellan::GetViewManager() {
    return ::GetViewManager(ObtainContainerRoot(*this).Get());
}

QorComPtr<IHFOperation> CQuellan::BeginModelUpdateOperation() {
    return ::BeginModelUpdateOperation(ContainerRoot(true).Get());
}

bool CQuellan::IsCompatibleVersion(USHORT firstMajor, USHORT firstMinor, USHORT secondMajor,
                                   USHORT secondMinor) {
    if (firstMajor == secondMajor && firstMinor == secondMinor) return true;
    struct Pairing {
        USHORT firstMajor, firstMinor, secondMajor, secondMinor;
    };
    // Read one way only: the first pair of a row with the second pair of the same row.
    static const Pairing kCompatible[] = {{0, 1, 0, 1}, {0, 0, 2, 0}};
    for (const Pairing& row : kCompatible)
        if (row.firstMajor == firstMajor && row.firstMinor == firstMinor &&
            row.secondMajor == secondMajor && row.secondMinor == secondMinor)
            return true;
    return false;
}
