// The documents a structure-solution job is launched with.
#include "solve/launch_documents.h"

#include "frame/chart_helpers.h"
#include "frame/chart_update_lock.h"
#include "frame/file_transfers.h"
#include "interfaces/pk_model.h"
#include "interfaces/scope_helper.h"
#include "qor/qor_unknown.h"

namespace {

// Makes the experiment chart and the trajectory document and attaches them to a job as transfer
// items. For the experiment, a chart is filled from the pattern, the item is added, and the chart
// is exported to the local location that item reports. For the trajectory, the job's model is
// cloned through a memory stream, its atoms are numbered, a trajectory object is added and the
// clone is exported the same way. The functions share no state but the operation text, and a
// failure leaves them as an exception.
constexpr const char kExperimentTemplate[] = "Resources\\Analytical\\Quellan\\ExpData_Template.xcd";
constexpr const char kMemoryStream[] = "HFPersistence.MemoryStream";
constexpr const char kModelDocument[] = "VORovodozar.Atomistic3dDocument";
constexpr const char kXsdExporter[] = "PKModel3dImportExport.XSDImportExport";
constexpr DWORD kMemoryStreamContext = 21;

CHFContainerRootConsumerBase ManagersOf(IHFContainerRoot* root) {
    return CHFContainerRootConsumerBase(QorComPtr<IHFContainerRoot>(root));
}

// A null manager becomes an exception here, so callers use the result without a check of their
// own.
QorComPtr<IHFDocumentManager> DocumentManagerOf(IHFContainerRoot* root) {
    QorComPtr<IHFDocumentManager> documents = ManagersOf(root).ObtainDocumentManager();
    if (!documents) throw QorResult::LastErrorCheckNotS_OK();
    return documents;
}

// A property of a model object written, the status the object reports read: anything but "done"
// fails with the message.
void SetObjectProperty(IPKModelObject* object, const char* name, const QorVariant& value,
                       const char* message) {
    // Two answers are checked: the status the call returns and the status it writes here. A call
    // that succeeds but reports anything other than kPropertyDone still raises the message.
    LONG status = 0;
    CheckStatus(object->SetProperty(QorBSTR(name).Get(), &status, value.Get()), E_UNEXPECTED,
                message);
    if (status != kPropertyDone) throw QorResult(E_UNEXPECTED, message, 0);
}

// The pointer is borrowed from the variant, with no reference added, so the variant must outlive
// its use. A variant of another type gives null.
IUnknown* ObjectIn(const QorVariant& value) {
    if (value.Type() == VT_UNKNOWN) return value.Get().punkVal;
    if (value.Type() == VT_DISPATCH) return value.Get().pdispVal;
    return nullptr;
}

// The document saved at the local location: "Unable to export " followed by that location.
void ExportTo(IHFContainerRoot* root, IHFDocumentRoot* document, const QorVariant& exporter,
              const std::string& location) {
    // An empty exporter is a valid argument: the experiment chart is saved with one, while the
    // trajectory document names its exporter.
    QorVariant empty;
    QorVariant path = QorVariant::Text(location);
    CheckStatus(DocumentManagerOf(root)->SaveDocumentAs(document, 0, exporter.Get(), empty.Get(),
                                                        path.Get()),
                E_UNEXPECTED, ("Unable to export " + location).c_str());
}

// The location is read from the item itself, so the item must have been added to the job before a
// document can be exported for it.
std::string LocalLocationOf(IHFFileTransferItem* item) {
    QorBSTR location;
    CheckStatus(Qor::CheckNullDereference(item)->get_LocalLocation(location.Out()), E_UNEXPECTED,
                "Unable to get input file location.");
    return location.ToString();
}

}  // namespace

const QorBSTR& ModelUpdatedText() {
    static const QorBSTR text("Model updated");
    return text;
}

// Callers must keep the result in a named local until their last change. A discarded result would
// be released at once, and the operation would end before the model is touched.
QorComPtr<IHFOperation> BeginModelUpdateOperation(IHFContainerRoot* root) {
    QorComPtr<IHFOperationManager> operations = ManagersOf(root).ObtainOperationManager();
    if (!operations) throw QorResult::LastErrorCheckNotS_OK();
    QorComPtr<IHFOperation> operation;
    CheckStatus(operations->BeginOperation(ModelUpdatedText().Get(), ModelUpdatedText().Get(), 3,
                                           operation.Out()));
    return operation;
}

// The stream is handed back still open, and closing it is up to the caller, as
// CopyThroughMemoryStream does after its load.
QorComPtr<IHFStream> SaveToMemoryStream(IHFPersistence* source, const QorVariant& flags) {
    CLSID streamClass;
    CheckStatus(WemuExports::CLSIDFromProgID(QorBSTR(kMemoryStream).Get(), &streamClass),
                E_UNEXPECTED, "Can't find clsid for Memory Stream");
    QorComPtr<IHFStream> stream;
    CheckStatus(WemuExports::CoCreateInstance(streamClass, nullptr, kMemoryStreamContext,
                                              IID_IHFStream, stream.OutVoid()),
                E_UNEXPECTED, "Can't Create Memory Stream");
    QorVariant empty;
    CheckStatus(Qor::CheckNullDereference(stream.Get())->Open(3, empty.Get()), E_UNEXPECTED,
                "Can't Open file stream for writing. ");
    CheckStatus(Qor::CheckNullDereference(source)->SaveTo(stream.Get(), empty.Get(), flags.Get()),
                E_UNEXPECTED, "Unable to save to stream");
    return stream;
}

QorComPtr<IHFDocumentRoot> CloneJobModel(IHFContainerRoot* root, IHFManagedJob* job) {
    if (!job) throw E_INVALIDARG;
    QorComPtr<IUnknown> scope;
    HRESULT status = job->get_Scope(scope.Out());
    RecordStatus(status);
    // A call that succeeds without handing out a scope counts as a failure too, since the scope is
    // the only way from the job to its model here.
    if (FAILED(status) || !scope) throw QorResult(E_INVALIDARG, "Unable to get job scope.", 0);
    Nbu::CScopeHelper scopes(root);
    QorComPtr<IHFDocumentRoot> model = scopes.GetDocumentRoot(scope.Get());
    QorComPtr<IHFDocumentRoot> copy;
    // The copy starts out null, so the function given here always runs and makes the target. It
    // captures by reference, which is sound because it is called only during this statement.
    CopyThroughMemoryStream(model.Get(), copy, [&] {
        QorVariant empty;
        QorComPtr<IHFDocumentRoot> made;
        CheckStatus(DocumentManagerOf(root)->NewDocument(QorBSTR(kModelDocument).Get(), empty.Get(),
                                                         made.Out()),
                    E_UNEXPECTED, "Unable to create new document.");
        return made;
    });
    return copy;
}

void CopyThroughMemoryStream(IHFDocumentRoot* sourceDocument, QorComPtr<IHFDocumentRoot>& target,
                             const std::function<QorComPtr<IHFDocumentRoot>()>& makeTarget) {
    QorComPtr<IHFPersistence> source(sourceDocument, IID_IHFPersistence, true);

    QorVariant empty;
    QorComPtr<IHFStream> stream = SaveToMemoryStream(source.Get(), empty);

    // The target is made only after the source has been saved, so a failing save leaves no new,
    // empty document behind in the host.
    if (!target) target = makeTarget();
    QorComPtr<IHFPersistence> filled(target.Get(), IID_IHFPersistence, true);
    // The reset comes before the load, so that the stream's content replaces what a reused target
    // held. From here on a failure leaves that target without its old content.
    CheckStatus(filled->InitNew(), E_UNEXPECTED, "Can't Init-New on document to re-load:");
    // The stream reads on from where the save began: no seek between the two.
    CheckStatus(filled->LoadFrom(stream.Get(), empty.Get(), empty.Get()), E_UNEXPECTED,
                "Can't LoadFrom stream, while re-loading:");
    CheckStatus(stream->Close(), E_UNEXPECTED, "Unable to close the stream");
}

void SetAtomIDs(IHFContainerRoot* root, IHFDocumentRoot* model) {
    if (!model) throw E_INVALIDARG;
    // The operation is held in a local until the function returns, so the whole numbering falls
    // into one operation instead of one for each atom.
    QorComPtr<IHFOperation> operation = BeginModelUpdateOperation(root);
    QorComPtr<IHFScope> content;
    CheckStatus(model->get_ContentAsScope(content.Out()), E_UNEXPECTED,
                "Unable to get document as scope.");
    Nbu::CScopeHelper scopes(root);
    // The scope is first widened from the document's content to the tree root and then narrowed to
    // the atoms. The numbering follows the order in which that last filter yields them.
    QorComPtr<IHFScope> treeRoot =
        scopes.UseNamedScopeProcessor(content.Get(), "UpTreeCoercion:Model3d!TreeRoot");
    QorComPtr<IHFScope> own = scopes.GetSymmetrySafeModel3dScope(treeRoot.Get());
    QorComPtr<IHFScope> atoms = scopes.UseNamedScopeProcessor(own.Get(), "Filter:Model3d!Atom");
    QorComPtr<IPKVariantDataDimension> packed =
        scopes.PackScopeIntoVariantDataDimension(atoms.Get());
    LONG count = 0;
    CheckStatus(packed->get_Count(&count));
    // The collection counts from 1, so the index serves directly as the ID: three atoms get 1, 2
    // and 3. A model without atoms skips the loop and returns normally.
    for (LONG i = 1; i <= count; ++i) {
        QorVariant item;
        CheckStatus(packed->Item(i, item.Out()));
        // The atom is taken from a pointer that the variant still owns, so the item has to stay
        // alive until this line is done.
        QorComPtr<IPKModelObject> atom(ObjectIn(item), IID_IPKModelObject, true);
        LONG status = 0;
        CheckStatus(atom->SetProperty(QorBSTR("ID").Get(), &status, QorVariant::Int(i).Get()),
                    E_UNEXPECTED, "Unable set UserID. Trajectory file is invalid.");
        if (status != kPropertyDone)
            throw QorResult(E_UNEXPECTED, "Unable to set UserID. Trajectory file is invalid.", 0);
    }
}

void AddTrajectoryObject(IHFContainerRoot* root, IHFDocumentRoot* model) {
    if (!model) throw E_INVALIDARG;
    QorComPtr<IHFOperation> operation = BeginModelUpdateOperation(root);
    QorComPtr<IPKAtomistic3dDocument> document(model, IID_IPKAtomistic3dDocument, true);
    QorComPtr<IPKModelObject> treeRoot;
    // The tree root is fetched before the object is created, so a failure here leaves no
    // trajectory object without a parent.
    CheckStatus(document->get_TreeRoot(treeRoot.Out()), E_UNEXPECTED, "Unable to get tree root.");
    QorComPtr<IPKModelObject> trajectory;
    HRESULT status = document->CreateObject(QorBSTR("Trajectory").Get(), trajectory.Out());
    RecordStatus(status);
    if (FAILED(status) || !trajectory)
        throw QorResult(E_UNEXPECTED, "Unable to create trajectory object.", 0);
    // CreateObject is given only the type name; the object's place under the tree root comes from
    // this property.
    SetObjectProperty(trajectory.Get(), "Parent", QorVariant::Unknown(treeRoot.Get()),
                      "Unable to set tree root as parent");
    SetObjectProperty(trajectory.Get(), "TrajectoryType", QorVariant::Text("trj"),
                      "Unable to set trajectory type");
}

std::string CoreFolder(IHFContainerRoot* root) {
    QorComPtr<IHFFolderManager> folders = ManagersOf(root).ObtainFolderManager();
    if (!folders)
        throw QorResult(QorResult::LastErrorCheckNotS_OK().Status(),
                        "Unable to obtain core folder");
    QorBSTR core;
    HRESULT status = folders->get_CoreFolder(core.Out());
    // The status is passed as the error code as well, so the exception carries the host's own code
    // and not a general E_UNEXPECTED.
    CheckStatus(status, status, "Unable to obtain core folder");
    return core.ToString();
}

QorComPtr<IHFDocumentRoot> MakeExperimentChart(IHFContainerRoot* root, IPKChart2dGraph* pattern,
                                               const std::string& title) {
    if (!pattern) throw E_INVALIDARG;
    // The two parts are joined without a separator, so the core folder must end in one: "C:\Host\"
    // gives "C:\Host\Resources\Analytical\...".
    const std::string templatePath = CoreFolder(root) + kExperimentTemplate;

    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    CheckStatus(DocumentManagerOf(root)->ImportDocument(1, QorBSTR(templatePath).Get(), empty.Get(),
                                                        empty.Get(), empty.Get(), document.Out()),
                E_UNEXPECTED, ("Unable to reference document" + templatePath).c_str());
    FillExperimentChart(document.Get(), pattern, title);
    return document;
}

void FillExperimentChart(IHFDocumentRoot* document, IPKChart2dGraph* pattern,
                         const std::string& title) {
    if (!pattern) throw E_INVALIDARG;
    QorComPtr<IPKChart2dDocument> chartDocument(document, IID_IPKChart2dDocument, true);
    // Write access comes first, then the update is opened, and only then is the guard built. A
    // BeginUpdate that fails therefore throws before there is a guard to end it.
    CheckStatus(chartDocument->RequestWriteAccess(VARIANT_TRUE));
    CheckStatus(chartDocument->BeginUpdate(-1));
    {
        CChartUpdateEndGuard update(chartDocument.Get());
        QorComPtr<IPKChart2dCollection> charts = GetChartCollection(chartDocument.Get());
        // Charts and graphs are addressed from 1. None or two charts raise E_ABORT, because the
        // pattern could then not be placed unambiguously.
        if (GetChartCount(charts.Get()) != 1)
            throw QorResult(E_ABORT, "Chart document must contain one and only onechart", 0);
        QorComPtr<IPKChart2d> chart = GetChart(chartDocument.Get(), 1);
        // A chart without graphs gets one first, so that the request for graph 1 below has
        // something to find. Further graphs in the chart are left as they are.
        if (GetGraphCount(chart.Get()) < 1) CreateGraphs(1, chart.Get());
        QorComPtr<IPKChart2dGraph> target = GetGraph(1, chart.Get());
        HRESULT status = target->Clear();
        CheckStatus(status, status, "Unable to clean graph");

        // Both value sets are read before either is written, so a failed read cannot leave new X
        // values without their Y values. The target graph has already been cleared by then.
        QorVariant x, y;
        CheckStatus(pattern->get_XValues(x.Out()), E_UNEXPECTED, "Unable to retrieve X values.");
        CheckStatus(pattern->get_YValues(y.Out()), E_UNEXPECTED, "Unable to retrieve Y values.");
        CheckStatus(target->put_XValues(x.Get()), E_UNEXPECTED, "Unable to set X values.");
        CheckStatus(target->put_YValues(y.Get()), E_UNEXPECTED, "Unable to set Y values.");

        QorComPtr<IPKChart2dProperties> properties;
        CheckStatus(chart->get_Properties(properties.Out()), E_UNEXPECTED,
                    "Unable to obtain Chart2dProperties interface");
        QorComPtr<IPKChartTitle> chartTitle;
        CheckStatus(properties->get_Title(chartTitle.Out()), E_UNEXPECTED,
                    "Unable to obtain IPKChartTitle interface");
        CheckStatus(chartTitle->put_Text(QorBSTR(title).Get()), E_UNEXPECTED,
                    "Unable to set chart title");
        // The update is ended explicitly so that the status of ending it can be checked and raised
        // as an error.
        CheckStatus(update.Ending());
    }
}

void AddExperimentTransferItem(IHFContainerRoot* root, IPKChart2dGraph* pattern,
                               IHFManagedJob* job) {
    if (!job || !pattern) throw E_INVALIDARG;
    QorBSTR prefix;
    CheckStatus(job->get_JobPrefix(prefix.Out()), E_UNEXPECTED, "Unable to get job prefix.");
    // One name serves as chart title and file name: the prefix "Run" gives the title "Run
    // Experiment" and the file "Run Experiment.xcd" in the job's scratch folder.
    const std::string name = prefix.ToString() + " Experiment";
    // The chart is made before the item is added, so a missing template or an unreadable pattern
    // leaves the job without an "Experiment" item.
    QorComPtr<IHFDocumentRoot> chart = MakeExperimentChart(root, pattern, name);
    QorComPtr<IHFFileTransferItem> item =
        AddFileTransferItem(job, {"%JOB_SCRATCH_FOLDER%\\" + name + ".xcd", 0xA0, 0, "Experiment"});
    ExportTo(root, chart.Get(), QorVariant(), LocalLocationOf(item.Get()));
}

void AddTrajectoryTransferItems(IHFContainerRoot* root, IHFStateValues* ownState,
                                IHFManagedJob* job) {
    if (!job) throw E_INVALIDARG;
    VARIANT_BOOL write = VARIANT_FALSE;
    CheckStatus(Qor::CheckNullDereference(ownState)->GetBool(u"WriteTrajectory", &write),
                E_UNEXPECTED, "Unable to get WriteTrajectory property.");
    // The host answers VARIANT_TRUE (-1) for true: any value but 0 asks for the trajectory.
    if (write == VARIANT_FALSE) return;
    QorComPtr<IHFFileTransferItem> document = AddFileTransferItem(
        job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xtd", 0xA0, 0, "TrajectoryFileXTD",
              kModelDocument, "PKModel3dImportExport.XTDImportExport"});
    const std::string location = LocalLocationOf(document.Get());
    // This item is only registered: no file is written for it here, and its local location is not
    // asked for.
    AddFileTransferItem(job, {"%JOB_PREFIX%.trj", 0, 3, "TrajectoryFileTRJ"});
    // The numbering and the trajectory object go into a clone, so the job's own model keeps its
    // atom IDs and its tree. Both changes must precede the export, which writes the clone as it
    // stands. Both items are already in the job if one of these steps throws.
    QorComPtr<IHFDocumentRoot> copy = CloneJobModel(root, job);
    SetAtomIDs(root, copy.Get());
    AddTrajectoryObject(root, copy.Get());
    // The copy is an atomistic document: it is written in the ".xsd" text.
    ExportTo(root, copy.Get(), QorVariant::Text(kXsdExporter), location);
}

void GetTrajectoryServerFileName(IHFManagedJob* job, const std::string& key, std::string& name) {
    // The name is assigned again only in the last statement, so after any exception the caller
    // holds an empty name and not one from an earlier call.
    name.clear();
    if (!job) throw E_INVALIDARG;
    QorComPtr<IHFFileTransferCollection> items;
    CheckStatus(job->get_FileTransfers(items.Out()), E_INVALIDARG,
                "Unable to get file transfer items");
    QorComPtr<IHFFileTransferItem> item;
    CheckStatus(
        Qor::CheckNullDereference(items.Get())->Item(QorVariant::Text(key).Get(), item.Out()),
        E_INVALIDARG, "Unable to get trajectory file transfer item");
    QorBSTR serverName;
    CheckStatus(Qor::CheckNullDereference(item.Get())->get_ServerFileName(serverName.Out()),
                E_INVALIDARG, "Unable to get server side file name.");
    name = serverName.ToString();
}
