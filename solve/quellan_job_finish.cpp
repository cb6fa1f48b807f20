// The end of a followed job: the server's products become documents of the project. Every step
// finds its file through the job's transfer item of that key and does nothing without it, so
// that for an indexing job only the log step acts.
#include <string>

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "frame/module_interfaces.h"
#include "frame/quarzel_event_handler.h"
#include "interfaces/ruvex.h"
#include "server/server_library.h"
#include "solve/launch_documents.h"
#include "solve/quellan_job.h"

namespace {

// Joined to the text CoreFolder returns and to the template's file name with nothing put in
// between, which is why it ends in a separator of its own.
constexpr const char kTemplateFolder[] = "Resources\\Analytical\\Quellan\\";
// The search's intermediate files are flagged so for the host.
constexpr LONG kIntermediateFileFlags = 16;
constexpr LONG kRenameFlags = 8;

QorVariant Key(const char* key) {
    return QorVariant::Text(key);
}

// A null job is raised by the null check before the call. The text heads the names of both charts
// and of the renamed log.
std::string JobPrefix(IHFManagedJob* job) {
    QorBSTR prefix;
    CheckStatus(Qor::CheckNullDereference(job)->get_JobPrefix(prefix.Out()), E_UNEXPECTED,
                "Unable to get job prefix.");
    return prefix.ToString();
}

// Callers put a file name straight behind this text without adding a separator, so it is used as a
// folder path that already ends in one.
std::string ResultsFolder(IHFManagedJob* job) {
    QorBSTR folder;
    CheckStatus(Qor::CheckNullDereference(job)->get_ResultsFolder(folder.Out()), E_UNEXPECTED,
                "Unable to get results folder.");
    return folder.ToString();
}

// Only VARIANT_TRUE, which is -1, counts as yes; another non-zero value such as 1 would read as
// no.
bool ShowResults(IHFManagedJob* job) {
    VARIANT_BOOL show = VARIANT_FALSE;
    CheckStatus(Qor::CheckNullDereference(job)->get_ShowResults(&show), E_UNEXPECTED,
                "Unable to determine whether user wants to see graph.");
    return show == VARIANT_TRUE;
}

// The status is passed both as the result to test and as the code to raise, so the caller sees the
// host's own failure code and not a general E_UNEXPECTED. The view pointer is let go on return.
void OpenView(IHFViewManager* views, IHFDocumentRoot* document) {
    QorComPtr<IHFView> view;
    HRESULT status = views->OpenView(document, view.Out());
    CheckStatus(status, status, "Unable to get a view. ", 1);
}

// Opens a file as a document bound to it; a failure raises E_UNEXPECTED with the message.
QorComPtr<IHFDocumentRoot> ImportBound(IHFDocumentManager* documents, const std::string& path,
                                       const std::string& message, int action = 0) {
    // One empty variant fills the three arguments for which the import has nothing to say.
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    CheckStatus(Qor::CheckNullDereference(documents)->ImportDocument(
                    0, QorBSTR(path).Get(), empty.Get(), empty.Get(), empty.Get(), document.Out()),
                E_UNEXPECTED, message.c_str(), action);
    return document;
}

// The exporter and the options stay empty variants. The path may be empty too: ExportDocument
// passes it so, while the Rwp chart is saved to a path spelled out in full.
void SaveDocument(IHFDocumentManager* documents, IHFDocumentRoot* document, const QorVariant& path,
                  const char* message) {
    QorVariant exporter, options;
    CheckStatus(Qor::CheckNullDereference(documents)->SaveDocumentAs(document, 0, exporter.Get(),
                                                                     options.Get(), path.Get()),
                E_UNEXPECTED, message);
}

// The getter comes in as a member pointer, so the three columns of a graph share one reading and
// checking path. The graph is used without a null check; the caller has to hand over a real one.
QorVariant Values(IPKChart2dGraph* graph, HRESULT (IPKChart2dGraph::*get)(VARIANT*),
                  const char* message) {
    QorVariant values;
    CheckStatus((graph->*get)(values.Out()), E_UNEXPECTED, message);
    return values;
}

// Carries over the X values, Y values, point numbers, title, symbol style and symbol size. No
// other property is copied, so a further one that should follow the data into the template's chart
// has to be added here.
void CopyGraph(IPKChart2dGraph* source, IPKChart2dGraph* target) {
    HRESULT status = target->Clear();
    CheckStatus(status, status, "Unable to clean graph");
    // All three columns are read before the first is written. A source that cannot be read
    // therefore leaves the target cleared, not filled with X values that have no Y values.
    QorVariant x = Values(source, &IPKChart2dGraph::get_XValues, "Unable to retrieve X values.");
    QorVariant y = Values(source, &IPKChart2dGraph::get_YValues, "Unable to retrieve Y values.");
    QorVariant numbers =
        Values(source, &IPKChart2dGraph::get_PointNumbers, "Unable to retrieve point number.");
    CheckStatus(target->put_XValues(x.Get()), E_UNEXPECTED, "Unable to set X values.");
    CheckStatus(target->put_YValues(y.Get()), E_UNEXPECTED, "Unable to set Y values.");
    CheckStatus(target->put_PointNumbers(numbers.Get()), E_UNEXPECTED,
                "Unable to set point number.");

    QorComPtr<IPKGraphProperties> from, to;
    CheckStatus(source->get_Properties(from.Out()), E_UNEXPECTED,
                "Unable to obtain GraphProperties interface");
    CheckStatus(target->get_Properties(to.Out()), E_UNEXPECTED,
                "Unable to obtain GraphProperties interface");
    QorBSTR title;
    CheckStatus(Qor::CheckNullDereference(from.Get())->get_Title(title.Out()), E_UNEXPECTED,
                "Unable to set graph title.");
    CheckStatus(Qor::CheckNullDereference(to.Get())->put_Title(title.Get()), E_UNEXPECTED,
                "Unable to set graph title.");
    QorComPtr<IPKSymbolProperties> fromSymbol, toSymbol;
    // The null checks made while the title was copied cover from and to here as well, so these
    // calls need none; the same holds for the symbol properties once their style has been copied.
    CheckStatus(from->get_SymbolProperties(fromSymbol.Out()), E_UNEXPECTED,
                "Unable to obtain SymbolProperties interface");
    CheckStatus(to->get_SymbolProperties(toSymbol.Out()), E_UNEXPECTED,
                "Unable to obtain SymbolProperties interface");
    LONG style = 0, size = 0;
    CheckStatus(Qor::CheckNullDereference(fromSymbol.Get())->get_Style(&style), E_UNEXPECTED,
                "Unable to obtain SymbolProperties interface");
    CheckStatus(Qor::CheckNullDereference(toSymbol.Get())->put_Style(style), E_UNEXPECTED,
                "Unable to change graph symbol properties");
    CheckStatus(fromSymbol->get_Size(&size), E_UNEXPECTED,
                "Unable to obtain SymbolProperties interface");
    CheckStatus(toSymbol->put_Size(size), E_UNEXPECTED, "Unable to change graph symbol properties");
}

// Charts are numbered from 1. A document with no chart is refused with the same E_ABORT as one
// with two, so the callers can work on the returned chart without asking which one is meant.
QorComPtr<IPKChart2d> OnlyChart(IPKChart2dDocument* document) {
    if (GetDocumentChartCount(document) != 1)
        throw QorResult(E_ABORT, "Chart document must contain one and only onechart", 0);
    return GetChart(document, 1);
}

}  // namespace

// The order matters. The final structure is loaded through the model handler, so the handlers may
// go only after it, and the intermediate files are flagged last, once the binary output has been
// read. An exception in one step leaves the later ones undone.
void CQuellanJob::FinishJob() {
    ImportTrajectoryResults();
    ImportFinalStructure();
    ImportLogFile();
    SetLiveUpdates(false);
    // The handlers' destructors let go of the charts and the target model they kept locked.
    DeleteHandlers();
    HideIntermediateFiles();
}

// Charts the TRJ file in a temporary document, copies those graphs into a chart made from the
// template, saves that chart and then links it to the trajectory document. The TRJ file is
// required; the XTD file is optional and only decides whether there is a document to show and
// link.
void CQuellanJob::ImportTrajectoryResults() {
    std::string trajectoryFile;
    if (!GetOutputFile(Key("TrajectoryFileTRJ"), trajectoryFile)) return;
    const std::string prefix = JobPrefix(m_job.Get());
    // With the folder "C:\job\" and the prefix "abc" this gives "C:\job\abc RWP vs Step.xcd".
    // CreateRwpChart builds the same name from its own suffix, so a change to one has to be made
    // in the other.
    const std::string rwpChartPath = ResultsFolder(m_job.Get()) + prefix + " RWP vs Step" + ".xcd";

    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    QorComPtr<IHFLogic> logic = CQuarzelCommon::GetLogic(QorComPtr<IUnknown>(root.Get()),
                                                         "KTXQuarzel.Extension", "TRJAnalysis");
    // Queried as optional: a logic without this interface gives a null pointer, which the null
    // check at the call below raises. That case is thus an error, unlike an analysis that runs and
    // fails.
    QorComPtr<IHFTRJAnalysis> analysis(logic.Get(), IID_IHFTRJAnalysis, false);
    QorComPtr<IPKChart2dDocument> analysed;
    // Step number along x, Rwp along y. A trajectory the analysis cannot chart costs the job its
    // Rwp chart and nothing else.
    HRESULT status =
        Qor::CheckNullDereference(analysis.Get())
            ->AnalyseProperties(2, 1, QorBSTR(trajectoryFile).Get(),
                                QorBSTR(prefix + " Temp RWPvsStep").Get(), analysed.Out());
    // The pointer is tested as well as the status, since a call may succeed and still hand out no
    // chart. Returning here comes before the trajectory import, the views and the event handler,
    // so none of them happens either.
    if (FAILED(status) || !analysed) return;

    QorComPtr<IPKChart2dDocument> rwpChart;
    CreateRwpChart(rwpChart);
    // The analysed chart serves only as a source of data; the document that is saved and shown is
    // the one made from the template.
    CopyGraphs(analysed, rwpChart);
    QorComPtr<IHFDocumentRoot> rwpDocument(rwpChart.Get(), IID_IHFDocumentRoot, true);
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    // Saved before the trajectory is imported, because that import raises when it fails; the chart
    // is on disk by then.
    SaveDocument(documents.Get(), rwpDocument.Get(), QorVariant::Text(rwpChartPath),
                 "Unable to export RWP vs Step chart.");

    // Without the trajectory document there is nothing to link the chart to; the chart stays.
    std::string trajectoryDocumentFile;
    QorComPtr<IHFDocumentRoot> trajectory;
    // A missing transfer item leaves the pointer null and the method goes on, while an item whose
    // file cannot be opened raises.
    if (GetOutputFile(Key("TrajectoryFileXTD"), trajectoryDocumentFile))
        trajectory = ImportBound(documents.Get(), trajectoryDocumentFile,
                                 "Unable to open trajectory document " + trajectoryDocumentFile);
    if (ShowResults(m_job.Get())) {
        QorComPtr<IHFViewManager> views = GetViewManager();
        if (trajectory) OpenView(views.Get(), trajectory.Get());
        OpenView(views.Get(), rwpDocument.Get());
    }
    // Outside the test for showing results: the link between chart and trajectory is made even
    // when the user asked for no views.
    if (trajectory) RegisterQuarzelEventHandler(root, rwpDocument, trajectory);
}

// Resets the target model to the reference structure, reopens the saved module state and makes an
// empty solution chart, then hands all three to the library, which fills them from the binary
// output. The documents are exported before a view is opened.
void CQuellanJob::ImportFinalStructure() {
    std::string outputFile, experimentFile;
    // Both transfer items are needed to go on, but the experiment's path is only a condition:
    // nothing below reads that file.
    const bool hasOutput = GetOutputFile(Key("BinOutputFile"), outputFile);
    const bool hasExperiment = GetOutputFile(Key("Experiment"), experimentFile);
    if (!hasOutput || !hasExperiment) return;
    // The pointer lives until the method returns, so the update, the exports and the opening of
    // views all happen while the operation is held.
    QorComPtr<IHFOperation> operation = BeginModelUpdateOperation(ContainerRoot(true).Get());

    QorComPtr<IHFDocumentRoot> target;
    // On return the target holds the unmoved reference structure and its lock is off, so the
    // solution is not laid over the moves of the last live message.
    UpdateTargetModel(target);
    if (!target) return;
    QorComPtr<IHFModuleState> moduleState;
    // Kept beyond the reading of its Quarzel state: the library works on that state below, and the
    // module state is exported afterwards.
    ReloadModuleState(moduleState);
    if (!moduleState) throw QorResult(E_UNEXPECTED, "Unable to import saved module state.", 0);
    QorComPtr<IHFState> quarzelState;
    GetQuarzelState(quarzelState, moduleState.Get());
    if (!quarzelState) throw QorResult(E_POINTER, "Invalid quarzel state component.", 0);

    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    if (!root) throw QorResult(E_POINTER, "Invalid container component.", 0);
    // The manager is not used here. Asking for it now makes its absence fail before the solution
    // chart is created and the update begins.
    if (!Managers().ObtainDocumentManager())
        throw QorResult(E_POINTER, "Invalid document manager component.", 0);
    QorComPtr<IHFScopeManager> scopes = Managers().ObtainScopeManager();
    if (!scopes) throw QorResult(E_POINTER, "Invalid scope manager component.", 0);
    QorComPtr<IHFScope> targetScope;
    CheckStatus(target->get_ContentAsScope(targetScope.Out()), E_UNEXPECTED,
                "Unable to get document content as scope.");

    QorComPtr<IPKChart2dDocument> solution;
    CreateSolutionChart(solution);
    QorComPtr<IPKChart2d> chart = GetChart(solution.Get(), 1);
    if (!chart) throw QorResult(E_POINTER, "Invalid chart document.", 0);
    CheckStatus(solution->BeginUpdate(-1));
    // The library reports through this variable and not through an exception or a return value
    // read here; anything but 0 is a failure.
    LONG status = 0;
    qlCorvaneUpdateFromFile(outputFile.c_str(), quarzelState.Get(), root.Get(), scopes.Get(),
                            targetScope.Get(), chart.Get(), &status);
    // Ended before the library's status is looked at, so that a failure it reports is raised with
    // the chart's update already closed.
    CheckStatus(solution->EndUpdate(-1));
    if (status != 0)
        throw QorResult(E_UNEXPECTED,
                        CQuarzelCommon::GetErrorMessage("Quellan job failed to start."), 0);

    ExportDocument(solution.Get());
    // OnMessage hides the torsion monitors while the job runs. They are turned on again ahead of
    // the target's export, so the saved model has them visible.
    GetModelHandler().SetTorsionMonitorVisibility(target.Get(), true);
    ExportDocument(target.Get());
    ExportDocument(moduleState.Get());
    if (ShowResults(m_job.Get())) {
        QorComPtr<IHFDocumentRoot> solutionDocument(solution.Get(), IID_IHFDocumentRoot, true);
        QorComPtr<IHFViewManager> views = GetViewManager();
        OpenView(views.Get(), target.Get());
        OpenView(views.Get(), solutionDocument.Get());
    }
}

// Works in three steps on one file: un-hide it, open it as a document, rename that document after
// the job. With the prefix "abc" the log ends up as "abc.txt".
void CQuellanJob::ImportLogFile() {
    std::string logFile;
    if (!GetOutputFile(Key("Log file"), logFile)) return;
    const std::string newName = JobPrefix(m_job.Get()) + ".txt";
    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    CheckStatus(Qor::CheckNullDereference(disk.Get())->SetHidden(QorBSTR(logFile).Get(), 0),
                E_UNEXPECTED, "Unable to un-hide document", 1);
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    QorComPtr<IHFDocumentRoot> log =
        ImportBound(documents.Get(), logFile, "Unable to reference document " + newName, 1);
    // An import that succeeds without giving a document ends the step quietly; the file is then
    // un-hidden but keeps its old name.
    if (!log) return;
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(log.Get());
    // The document manager needs no null check here, since ImportBound has already raised if it
    // was missing.
    CheckStatus(documents->RenameDocument(info.Get(), QorBSTR(newName).Get(), kRenameFlags),
                E_UNEXPECTED, "Unable to rename document");
}

// A key without a file is passed over and the other one is still handled. A missing disk manager
// is passed over too, where the import steps would raise.
void CQuellanJob::HideIntermediateFiles() {
    for (const char* key : {"BinOutputFile", "ReferenceModel"}) {
        std::string path;
        if (!GetOutputFile(Key(key), path)) continue;
        // What the host makes of the flags is its affair: the answer is not read.
        QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
        if (disk) disk->SetFileFlags(QorBSTR(path).Get(), kIntermediateFileFlags);
    }
}

// Copies the template into the results folder, opens the copy and clears its graphs, so the
// template's layout remains without its sample data. The least number of graphs guards the callers
// that address graphs by position.
void CQuellanJob::CreateChartFromTemplate(QorComPtr<IPKChart2dDocument>& chart,
                                          const std::string& name, const std::string& suffix,
                                          LONG least) {
    const std::string templatePath = CoreFolder(ContainerRoot(true).Get()) + kTemplateFolder + name;
    // For the prefix "abc" and the suffix " Solution.xcd" the file is named "abc Solution.xcd";
    // the suffix has to bring its own leading space and extension.
    const std::string targetPath = ResultsFolder(m_job.Get()) + JobPrefix(m_job.Get()) + suffix;

    QorComPtr<IHFDiskManager> disk = Managers().ObtainDiskManager();
    // Receives the path the host reports for the copy. The import below uses this path and not
    // targetPath, so it follows the host if the two differ.
    QorBSTR copied;
    CheckStatus(
        Qor::CheckNullDereference(disk.Get())
            ->CopyFile(QorBSTR(templatePath).Get(), QorBSTR(targetPath).Get(), 0, copied.Out()),
        E_UNEXPECTED, "Unable to copy graph template file.\n", 1);
    QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
    QorComPtr<IHFDocumentRoot> document = ImportBound(
        documents.Get(), copied.ToString(), "Unable to reference document" + templatePath);
    QorComPtr<IPKChart2dDocument> made(document.Get(), IID_IPKChart2dDocument, true);
    CheckStatus(made->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(made->BeginUpdate(-1));
    {
        // Made only after BeginUpdate has succeeded, so a failure to begin is raised while there
        // is still nothing to end.
        CChartUpdateEndGuard update(made.Get());
        QorComPtr<IPKChart2d> first = OnlyChart(made.Get());
        const LONG graphs = GetGraphCount(first.Get());
        // A template with 2 graphs where 3 are needed raises "Template contains 2 < 3 graphs.";
        // one with more than needed is accepted, and the loop clears the surplus graphs too.
        if (graphs < least)
            throw QorResult(E_UNEXPECTED,
                            QorFormat("Template contains %1 < %2 graphs.", graphs, least), 0);
        for (LONG i = 1; i <= graphs; ++i) {
            HRESULT status = GetGraph(i, first.Get())->Clear();
            CheckStatus(status, status, "Unable to clean graph");
        }
        // Ending the update explicitly lets its status be checked and raised on the normal path.
        CheckStatus(update.Ending());
    }
    // Assigned last, so a failure anywhere above leaves the caller's pointer as it was.
    chart = made;
}

void CQuellanJob::CreateSolutionChart(QorComPtr<IPKChart2dDocument>& chart) {
    CreateChartFromTemplate(chart, "FinalData_Template.xcd", " Solution.xcd", 3);
}

// One graph is enough here because CopyGraphs adds graphs when the analysis yields more than the
// template holds.
void CQuellanJob::CreateRwpChart(QorComPtr<IPKChart2dDocument>& chart) {
    CreateChartFromTemplate(chart, "FinalRwpVsStep_Template.xcd", " RWP vs Step.xcd", 1);
}

// Graph i of the source replaces graph i of the target. Target graphs beyond the source's count
// are not touched; those of a chart fresh from its template are already empty.
void CQuellanJob::CopyGraphs(QorComPtr<IPKChart2dDocument> source,
                             QorComPtr<IPKChart2dDocument> target) {
    // Thrown as a bare HRESULT and not as a QorResult, so a handler for QorResult alone does not
    // catch it.
    if (!source || !target) throw HRESULT(E_INVALIDARG);
    CheckStatus(target->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(target->BeginUpdate(-1));
    CChartUpdateEndGuard update(target.Get());
    QorComPtr<IPKChart2d> from = OnlyChart(source.Get());
    QorComPtr<IPKChart2d> to = OnlyChart(target.Get());
    const LONG graphs = GetGraphCount(from.Get());
    if (graphs < 1) throw QorResult(E_ABORT, "Chart must contain at least onegraph", 0);
    for (LONG i = 1; i <= graphs; ++i) {
        // The index grows by one, so one added graph per round is enough. With one graph in the
        // target and three in the source, round 1 uses the existing graph and rounds 2 and 3 each
        // add one.
        if (GetGraphCount(to.Get()) < i) CreateGraphs(1, to.Get());
        CopyGraph(GetGraph(i, from.Get()).Get(), GetGraph(i, to.Get()).Get());
    }
    CheckStatus(update.Ending());
}

// Asks the handler to create the target if it is not loaded, so a result is produced even when no
// live message ever opened the model.
void CQuellanJob::UpdateTargetModel(QorComPtr<IHFDocumentRoot>& target) {
    QorComPtr<IPKAtomistic3dDocument> model = GetModelHandler().GetTargetDocument(true);
    if (!model)
        throw QorResult(E_UNEXPECTED,
                        "Unable to update target document with best Rwp structue.\nThere will be "
                        "no model representing the best solution found by Quellan",
                        0);
    target = QorComPtr<IHFDocumentRoot>(model.Get(), IID_IHFDocumentRoot, true);
}

void CQuellanJob::ExportDocument(IPKChart2dDocument* chart) {
    if (!chart) throw HRESULT(E_INVALIDARG);
    QorComPtr<IHFDocumentRoot> document(chart, IID_IHFDocumentRoot, true);
    ExportDocument(document.Get());
}

// The empty path variant names no file, which leaves the destination to the host; only the Rwp
// chart is saved under an explicit path.
void CQuellanJob::ExportDocument(IHFDocumentRoot* document) {
    SaveDocument(Managers().ObtainDocumentManager().Get(), document, QorVariant(),
                 "Unable to export final chart.");
}
