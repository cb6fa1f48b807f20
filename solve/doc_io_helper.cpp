// The documents of one phase of an in-process structure-solution run.
#include "solve/doc_io_helper.h"

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "frame/scope_objects.h"
#include "interfaces/scope_helper.h"
#include "solve/launch_documents.h"
#include "solve/module_state_file.h"

using namespace DocumentKinds;

// Keeps one host document per kind in a map and makes, copies, loads, exports and hands out those
// documents through managers fetched from the container root. A run starts either from
// SetReferenceModel, which takes the model and pattern from the caller, or from ReloadAll, which
// reads back what SaveInputs wrote. Both leave a reference model behind, and CreateOutputDocuments
// copies it into the trajectory, working and solution models. CollectRunDocuments then hands out
// the interfaces by kind and drops the reference, so it has to come last. Failures leave as
// exceptions.
CqzDocIOHelper::CqzDocIOHelper(IUnknown* root) : m_root(root, IID_IHFContainerRoot, false) {
    // The suffix follows the seed directly, so its leading blank or underscore is part of the file
    // name: seed "Run1" gives "Run1 Solution.xsd" but "Run1_Reference.xsd". Export and load both
    // build names from this table, so changing an entry makes files saved earlier impossible to
    // find. The working model has no entry because it is not written to disk here.
    m_suffixes = {{kSolutionModel, " Solution.xsd"},
                  {kReferenceModel, "_Reference.xsd"},
                  {kExperimentChart, " Experiment.xcd"},
                  {kSolutionChart, " Solution.xcd"},
                  {kTrajectory, ".xtd"},
                  {kStatusText, ".txt"},
                  {kReport, ".htm"}};
}

// The documents are let go while the container root is still held; the root goes last.
CqzDocIOHelper::~CqzDocIOHelper() {
    m_suffixes.clear();
    m_documents.clear();
    m_root.Release();
}

// The caller's pointer is emptied before the host is asked, so a failure cannot leave an earlier
// manager in it. The other getters with an output pointer follow the same pattern.
void CqzDocIOHelper::GetDocumentManager(QorComPtr<IHFDocumentManager>& manager) const {
    manager.Release();
    CheckStatus(Qor::CheckNullDereference(m_root.Get())->get_DocumentManager(manager.Out()),
                E_UNEXPECTED, "Unable to get document manager interface", 1);
}

void CqzDocIOHelper::GetDiskManager(QorComPtr<IHFDiskManager>& manager) const {
    manager.Release();
    CheckStatus(Qor::CheckNullDereference(m_root.Get())->get_DiskManager(manager.Out()),
                E_UNEXPECTED, "Unable to get Disk manager interface", 1);
}

// The scope manager is reached through the document manager and not through the root, so a failure
// to get the document manager surfaces here first.
void CqzDocIOHelper::GetScopeManager(QorComPtr<IHFScopeManager>& manager) const {
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    manager.Release();
    CheckStatus(Qor::CheckNullDereference(documents.Get())->get_ScopeManager(manager.Out()),
                E_UNEXPECTED, "Unable to get Scope manager interface", 1);
}

// True means that an entry exists, not that it holds a document: TakeModelFromScope can record an
// empty pointer, and that still yields true with an empty result. Use HasDocument where the
// pointer is going to be dereferenced.
bool CqzDocIOHelper::GetDocument(DocumentKind kind, QorComPtr<IHFDocumentRoot>& document) const {
    document.Release();
    auto found = m_documents.find(kind);
    if (found == m_documents.end()) return false;
    document = found->second;
    return true;
}

bool CqzDocIOHelper::HasDocument(DocumentKind kind, QorComPtr<IHFDocumentRoot>& document) const {
    return GetDocument(kind, document) && document;
}

// An unknown kind gives an empty suffix and no error, so exporting such a kind would use the bare
// seed as the file name.
std::string CqzDocIOHelper::GetSuffix(DocumentKind kind) const {
    auto found = m_suffixes.find(kind);
    return found == m_suffixes.end() ? std::string() : found->second;
}

void CqzDocIOHelper::RemoveDocument(DocumentKind kind) {
    m_documents.erase(kind);
}

// An entry already present for the kind is kept, because emplace does not overwrite. To put
// another document in its place, call RemoveDocument first.
void CqzDocIOHelper::Record(DocumentKind kind, IHFDocumentRoot* document) {
    m_documents.emplace(kind, QorComPtr<IHFDocumentRoot>(document));
}

void CqzDocIOHelper::NewDocument(const std::string& progId,
                                 QorComPtr<IHFDocumentRoot>& document) const {
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    document.Release();
    QorVariant options;
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->NewDocument(QorBSTR(progId).Get(), options.Get(), document.Out()),
                E_UNEXPECTED, "Unable to create new document.");
}

// The document is recorded blank and unsaved; a file for it appears only once ExportDocument is
// called for its kind.
void CqzDocIOHelper::AddNewDocument(const std::string& progId, DocumentKind kind) {
    QorComPtr<IHFDocumentRoot> document;
    NewDocument(progId, document);
    Record(kind, document.Get());
}

std::string CqzDocIOHelper::GetDocumentName(IHFDocumentRoot* document) const {
    if (!document)
        throw QorResult(E_UNEXPECTED, "Document pointer empty, document name cannot be deduced.");
    QorBSTR name;
    CheckStatus(document->get_Name(name.Out()), E_UNEXPECTED, "Unable to get document name. ", 1);
    return name.ToString();
}

// No entry gives an empty name, whereas an entry with an empty pointer makes GetDocumentName
// throw.
std::string CqzDocIOHelper::GetSolutionModelName() const {
    QorComPtr<IHFDocumentRoot> document;
    if (!GetDocument(kSolutionModel, document)) return std::string();
    return GetDocumentName(document.Get());
}

// The name comes from the document and not from the seed: a trajectory document named "Run1" gives
// "Run1.trj", without a folder. It is empty when no trajectory was created.
std::string CqzDocIOHelper::GetTrajectoryFileName() const {
    QorComPtr<IHFDocumentRoot> document;
    if (!GetDocument(kTrajectory, document)) return std::string();
    return GetDocumentName(document.Get()) + ".trj";
}

// A kind without an entry is skipped silently, which lets SaveOutputs name the trajectory even
// when the flags did not ask for one. For folder "C:\Job", seed "Run1" and the solution chart, the
// path becomes "C:\Job\Run1 Solution.xcd".
void CqzDocIOHelper::ExportDocument(const std::string& folder, const std::string& seed,
                                    DocumentKind kind) const {
    QorComPtr<IHFDocumentRoot> document;
    if (!GetDocument(kind, document)) return;
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    std::string file = seed + GetSuffix(kind);
    QorVariant empty;
    QorVariant path = QorVariant::Text(folder + "\\" + file);
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->SaveDocumentAs(document.Get(), 2, empty.Get(), empty.Get(), path.Get()),
                E_UNEXPECTED, ("Unable to export " + file + "\n").c_str(), 1);
}

// The path is built from the same seed and suffix as in ExportDocument, so a file is found again
// only under the seed it was saved with.
void CqzDocIOHelper::LoadDocument(const std::string& folder, const std::string& seed,
                                  DocumentKind kind) {
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    std::string path = folder + "/" + seed + GetSuffix(kind);
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->ImportDocument(0, QorBSTR(path).Get(), empty.Get(), empty.Get(), empty.Get(),
                                     document.Out()),
                E_UNEXPECTED, ("Unable to reference document" + path).c_str());
    // The import can report success and still deliver no document, so the pointer is tested
    // separately before it is recorded.
    if (!document) throw QorResult(E_UNEXPECTED, "Unable to load document " + path, 1);
    Record(kind, document.Get());
}

IHFScope* CqzDocIOHelper::GetContentScope(DocumentKind kind) const {
    QorComPtr<IHFDocumentRoot> document;
    if (!HasDocument(kind, document)) return nullptr;
    QorComPtr<IHFScope> scope;
    CheckStatus(document->get_ContentAsScope(scope.Out()), E_UNEXPECTED,
                "Unable to get document content as scope.");
    // The host keeps the document's content scope while the document is open.
    return scope.Get();
}

// A missing document leaves the chart empty without an error, but a document with zero or several
// charts throws. Callers therefore test for an empty pointer and need not check the chart count.
void CqzDocIOHelper::GetChartOfKind(DocumentKind kind, QorComPtr<IPKChart2d>& chart) const {
    chart.Release();
    QorComPtr<IHFDocumentRoot> document;
    if (!HasDocument(kind, document)) return;
    QorComPtr<IPKChart2dDocument> charts(document.Get(), IID_IPKChart2dDocument, true);
    if (GetChartCount(GetChartCollection(charts.Get()).Get()) != 1)
        throw QorResult(E_ABORT, "Chart document must contain one and only onechart");
    chart = GetChart(charts.Get(), 1);
}

IPKTextDocument* CqzDocIOHelper::GetTextDocument(DocumentKind kind) const {
    QorComPtr<IHFDocumentRoot> document;
    if (!HasDocument(kind, document)) return nullptr;
    QorComPtr<IPKTextDocument> text(document.Get(), IID_IPKTextDocument, true);
    return text.Get();
}

// Null means that there is no experiment chart. A chart that exists must hold exactly one graph,
// the measured pattern, since nothing here could choose between several.
IPKChart2dGraph* CqzDocIOHelper::GetExperimentGraph() const {
    QorComPtr<IPKChart2d> chart;
    GetChartOfKind(kExperimentChart, chart);
    if (!chart) return nullptr;
    LONG count = GetGraphCount(chart.Get());
    if (count != 1)
        throw QorResult(E_UNEXPECTED, QorFormat("Experiment chart contains %1 <> 1 graph.", count));
    return GetGraph(1, chart.Get()).Get();
}

IPKChart2d* CqzDocIOHelper::GetSolutionChart() const {
    QorComPtr<IPKChart2d> chart;
    GetChartOfKind(kSolutionChart, chart);
    return chart.Get();
}

namespace {

constexpr const char kTemplateFolder[] = "Resources\\Analytical\\Quellan\\";
constexpr const char kExperimentTemplate[] = "ExpData_Template.xcd";
constexpr const char kFinalTemplate[] = "FinalData_Template.xcd";
constexpr const char kChartDocument[] = "VORovodozar.Chart2dDocument";
constexpr const char kModelDocument[] = "VORovodozar.Atomistic3dDocument";
constexpr const char kTextDocument[] = "VORovodozar.TextDocument";
constexpr const char kModelRoots[] = "DocumentRootCoercion:AtomisticModel3d";
constexpr const char kExtension[] = "KTXQuarzel.Extension";
constexpr const char kPresentation[] = "KTPQuellan.Presentation";
constexpr const char kNoReference[] =
    "No reference model found.\nUnable to create target document for updates.";

}  // namespace

// The target goes in as well as out: CreateSolutionModel passes the document already recorded,
// while the other callers pass an empty pointer. The callback supplies a blank document of the
// given type when the stream copy asks for one.
void CqzDocIOHelper::CopyDocument(IHFDocumentRoot* source, QorComPtr<IHFDocumentRoot>& target,
                                  const std::string& progId) const {
    if (!source)
        throw QorResult(E_UNEXPECTED,
                        "Zero document pointer: Need valid document for copy operation.");
    CopyThroughMemoryStream(source, target, [&] {
        QorComPtr<IHFDocumentRoot> made;
        NewDocument(progId, made);
        return made;
    });
}

void CqzDocIOHelper::CopyTemplate(QorComPtr<IPKChart2dDocument>& chart,
                                  const std::string& templateName) const {
    chart.Release();
    QorComPtr<IHFFolderManager> folders;
    CheckStatus(Qor::CheckNullDereference(m_root.Get())->get_FolderManager(folders.Out()),
                E_UNEXPECTED, "Unable to get Folder manager interface", 1);
    QorBSTR core;
    HRESULT status = Qor::CheckNullDereference(folders.Get())->get_CoreFolder(core.Out());
    CheckStatus(status, QorResult::LastErrorCheckHRESULT(status).Status(),
                "Unable to obtain core folder");
    // No separator is inserted, so the core folder has to end with a backslash: "C:\App\" gives
    // "C:\App\Resources\Analytical\Quellan\ExpData_Template.xcd".
    const std::string path = core.ToString() + kTemplateFolder + templateName;
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> installed;
    CheckStatus(Qor::CheckNullDereference(documents.Get())
                    ->ImportDocument(1, QorBSTR(path).Get(), empty.Get(), empty.Get(), empty.Get(),
                                     installed.Out()),
                E_UNEXPECTED, ("Unable to reference document" + path).c_str());
    // The chart is filled or cleared by the callers afterwards, so they get a copy and the
    // installed template document stays unchanged.
    QorComPtr<IHFDocumentRoot> copy;
    CopyDocument(installed.Get(), copy, kChartDocument);
    if (!copy) throw QorResult(E_UNEXPECTED, "Template " + path + " could not be copied.");
    chart = QorComPtr<IPKChart2dDocument>(copy.Get(), IID_IPKChart2dDocument, true);
}

void CqzDocIOHelper::MakeExperimentChart(QorComPtr<IHFDocumentRoot>& document,
                                         IPKChart2dGraph* pattern, const std::string& title) const {
    document.Release();
    // A null pattern is thrown as a plain HRESULT value, so a handler that catches only QorResult
    // does not see it.
    if (!pattern) throw E_INVALIDARG;
    QorComPtr<IPKChart2dDocument> chart;
    CopyTemplate(chart, kExperimentTemplate);
    // This is another interface of the same copied chart document, so what is filled in through it
    // is what the caller receives. The output is set only after the filling has succeeded.
    QorComPtr<IHFDocumentRoot> root(chart.Get(), IID_IHFDocumentRoot, true);
    FillExperimentChart(root.Get(), pattern, title);
    document = root;
}

void CqzDocIOHelper::MakeFinalChart(QorComPtr<IHFDocumentRoot>& document) const {
    document.Release();
    QorComPtr<IPKChart2dDocument> chartDocument;
    CopyTemplate(chartDocument, kFinalTemplate);
    CheckStatus(chartDocument->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(chartDocument->BeginUpdate(-1));
    {
        // The guard is created only once BeginUpdate has succeeded, and the block limits it to the
        // changes of the chart, so the update is over before the document is handed out.
        CChartUpdateEndGuard update(chartDocument.Get());
        if (GetChartCount(GetChartCollection(chartDocument.Get()).Get()) != 1)
            throw QorResult(E_ABORT, "Chart document must contain one and only onechart");
        QorComPtr<IPKChart2d> chart = GetChart(chartDocument.Get(), 1);
        const LONG count = GetGraphCount(chart.Get());
        // Two graphs are refused, three or more accepted. With four, the loop below clears graphs
        // 1 to 4, the extra one included, so no sample data of the template remains.
        if (count < 3)
            throw QorResult(E_UNEXPECTED, QorFormat("Template contains %1 < 3 graphs.", count));
        // Graphs are numbered from 1, and the count is read once before the loop, so this relies
        // on Clear emptying a graph without removing it from the chart.
        for (LONG i = 1; i <= count; ++i) {
            HRESULT status = GetGraph(i, chart.Get())->Clear();
            CheckStatus(status, QorResult::LastErrorCheckHRESULT(status).Status(),
                        "Unable to clean graph");
        }
        // Ending is called inside the block because its status can still be checked here, before
        // the guard goes out of scope.
        CheckStatus(update.Ending());
    }
    document = QorComPtr<IHFDocumentRoot>(chartDocument.Get(), IID_IHFDocumentRoot, true);
}

// The leading :: is needed here and in the next two methods: without it the member's own name is
// found first and hides the free function.
void CqzDocIOHelper::SetAtomIDs(IHFDocumentRoot* model) const {
    ::SetAtomIDs(Root(), model);
}

void CqzDocIOHelper::AddTrajectoryObject(IHFDocumentRoot* model) const {
    ::AddTrajectoryObject(Root(), model);
}

QorComPtr<IHFOperation> CqzDocIOHelper::BeginModelUpdateOperation() const {
    return ::BeginModelUpdateOperation(Root());
}

void CqzDocIOHelper::SaveModuleState(const std::string& folder, const std::string& name) const {
    IHFContainerRoot* root = Qor::CheckNullDereference(m_root.Get());
    QorComPtr<IHFModuleManager> modules;
    CheckStatus(root->get_ModuleManager(modules.Out()), E_FAIL, "Failed to get Module Manager");
    QorComPtr<IHFExtension> extension;
    CheckStatus(Qor::CheckNullDereference(modules.Get())
                    ->GetExtension(QorBSTR(kExtension).Get(), extension.Out()),
                E_FAIL, "Failed to get Extension");
    QorComPtr<IHFStateManager> states;
    CheckStatus(root->get_StateManager(states.Out()), E_FAIL, "Failed to get State Manager");
    // The folder and the name as given: the run's folder is absolute, and there is no second
    // attempt under another name.
    SaveModuleStateAs(states.Get(), extension.Get(), folder, name, 0, kPresentation);
}

std::string CqzDocIOHelper::MakeModuleStateFileName(const std::string& prefix) {
    return ModuleStateFileName(prefix);
}

// SaveModuleState passes its name on as given, while here the file name is derived from the
// prefix. The two have to agree, so a change to the naming on one side needs the same change on
// the other.
void CqzDocIOHelper::ReloadModuleState(const std::string& folder, const std::string& prefix) const {
    const std::string path = folder + "/" + MakeModuleStateFileName(prefix);
    QorComPtr<IHFDocumentManager> documents;
    GetDocumentManager(documents);
    QorComPtr<IHFModuleState> moduleState;
    OpenSavedModuleState(FindSavedModuleState(documents.Get(), path).Get(), moduleState);
    CheckStatus(moduleState->RetrieveState(), E_UNEXPECTED,
                "Unable to retrieve state information.");
}

// The scope is narrowed to the roots of atomistic models, and a single object is taken from them.
// The result is recorded even when empty, so that CreateReferenceModel sees an entry and fails in
// CopyDocument instead of returning quietly as it does for a missing one.
void CqzDocIOHelper::TakeModelFromScope(IUnknown* scope) {
    Nbu::CScopeHelper scopes(m_root.Get());
    QorComPtr<IHFScope> roots = scopes.UseNamedScopeProcessor(scope, kModelRoots);
    QorComPtr<IHFDocumentRoot> model;
    // No scope of roots counts as no model: the reference copy then refuses the empty entry.
    if (roots) {
        QorComPtr<IUnknown> object;
        GetSingleScopeObject(nullptr, object, roots.Get());
        if (object) model = QorComPtr<IHFDocumentRoot>(object.Get(), IID_IHFDocumentRoot, true);
    }
    Record(kSolutionModel, model.Get());
}

// The later models are copied from this snapshot and not from the caller's document, so changes
// made to that document afterwards do not reach them.
void CqzDocIOHelper::CreateReferenceModel() {
    QorComPtr<IHFDocumentRoot> model;
    if (!GetDocument(kSolutionModel, model)) return;
    QorComPtr<IHFDocumentRoot> copy;
    CopyDocument(model.Get(), copy, kModelDocument);
    Record(kReferenceModel, copy.Get());
}

// The title is the solution model's name, so the model has to be recorded first; without an entry
// the chart gets an empty title.
void CqzDocIOHelper::AddExperimentChart(IPKChart2dGraph* pattern) {
    QorComPtr<IHFDocumentRoot> chart;
    MakeExperimentChart(chart, pattern, GetSolutionModelName());
    Record(kExperimentChart, chart.Get());
}

void CqzDocIOHelper::AddSolutionChart() {
    QorComPtr<IHFDocumentRoot> chart;
    MakeFinalChart(chart);
    Record(kSolutionChart, chart.Get());
}

void CqzDocIOHelper::CreateTrajectoryDocument() {
    QorComPtr<IHFDocumentRoot> reference;
    if (!GetDocument(kReferenceModel, reference))
        throw QorResult(E_UNEXPECTED,
                        "No reference model found.\nUnable to create trajectory document.");
    QorComPtr<IHFDocumentRoot> copy;
    CopyDocument(reference.Get(), copy, kModelDocument);
    // The operation is held in a local until the method returns, so it spans both changes to the
    // model. A temporary would be released at the end of this statement, before either of them.
    QorComPtr<IHFOperation> operation = BeginModelUpdateOperation();
    SetAtomIDs(copy.Get());
    AddTrajectoryObject(copy.Get());
    Record(kTrajectory, copy.Get());
}

void CqzDocIOHelper::CreateWorkingModel() {
    QorComPtr<IHFDocumentRoot> reference;
    if (!GetDocument(kReferenceModel, reference)) throw QorResult(E_UNEXPECTED, kNoReference);
    QorComPtr<IHFDocumentRoot> copy;
    CopyDocument(reference.Get(), copy, kModelDocument);
    Record(kWorkingModel, copy.Get());
}

void CqzDocIOHelper::CreateSolutionModel() {
    QorComPtr<IHFDocumentRoot> reference;
    if (!GetDocument(kReferenceModel, reference)) throw QorResult(E_UNEXPECTED, kNoReference);
    QorComPtr<IHFDocumentRoot> target;
    // After SetReferenceModel the target is the model taken from the caller's scope, and the
    // reference is copied into it. After ReloadAll on a fresh helper there is no entry, the target
    // stays empty and a new document is made.
    GetDocument(kSolutionModel, target);
    CopyDocument(reference.Get(), target, kModelDocument);
    Record(kSolutionModel, target.Get());
}

// The order matters: the reference is a copy of the model just taken, and the experiment chart is
// titled with that model's name.
void CqzDocIOHelper::SetReferenceModel(IUnknown* scope, IPKChart2dGraph* pattern) {
    if (!scope) throw QorResult(E_POINTER, "IHFScope interface required.");
    TakeModelFromScope(scope);
    CreateReferenceModel();
    AddExperimentChart(pattern);
}

// Writes what ReloadAll reads: the reference model, the experiment chart and the module state. The
// two lists must stay in step, and both calls need the same folder and seed.
void CqzDocIOHelper::SaveInputs(const std::string& folder, const std::string& seed) const {
    ExportDocument(folder, seed, kReferenceModel);
    ExportDocument(folder, seed, kExperimentChart);
    SaveModuleState(folder, seed);
}

void CqzDocIOHelper::ReloadAll(const std::string& folder, const std::string& seed) {
    LoadDocument(folder, seed, kReferenceModel);
    LoadDocument(folder, seed, kExperimentChart);
    ReloadModuleState(folder, seed);
}

// The reference model must be recorded beforehand, since the models are copied from it. With flags
// 0 the result is the solution chart, the status text and the solution model; the two bits add the
// trajectory and the working model independently. The outputs are saved at once, so their files
// exist before the run fills them.
void CqzDocIOHelper::CreateOutputDocuments(uint32_t flags, const std::string& folder,
                                           const std::string& seed) {
    AddSolutionChart();
    AddNewDocument(kTextDocument, kStatusText);
    if (flags & CreateOutputFlags::kTrajectory) CreateTrajectoryDocument();
    if (flags & CreateOutputFlags::kWorkingModel) CreateWorkingModel();
    CreateSolutionModel();
    SaveOutputs(folder, seed);
}

// The working model is left out, as are the reference and the experiment chart, which SaveInputs
// writes. Calling this again exports the same names under the same seed.
void CqzDocIOHelper::SaveOutputs(const std::string& folder, const std::string& seed) const {
    for (DocumentKind kind : {kSolutionModel, kSolutionChart, kTrajectory, kStatusText})
        ExportDocument(folder, seed, kind);
    SaveModuleState(folder, seed);
}

void CqzDocIOHelper::CollectRunDocuments(RunDocumentList& list) {
    // The list is indexed by document kind, so each kind's value must stay below 8. Slots not
    // filled below, such as those of the trajectory and the report, remain null, as do those of
    // documents that were not created.
    list.assign(8, nullptr);
    list[kSolutionModel] = GetContentScope(kSolutionModel);
    list[kExperimentChart] = GetExperimentGraph();
    QorComPtr<IPKChart2d> chart;
    GetChartOfKind(kSolutionChart, chart);
    list[kSolutionChart] = chart.Get();
    list[kStatusText] = GetTextDocument(kStatusText);
    list[kWorkingModel] = GetContentScope(kWorkingModel);
    // From here on the creating methods that copy the reference throw, so the outputs must exist
    // before this call. The models already made are copies and do not depend on it.
    RemoveDocument(kReferenceModel);
}
