// The live model of a structure-solution job.
#include "solve/quellan_model_handler.h"

#include "frame/file_transfers.h"
#include "interfaces/hf_managers.h"
#include "interfaces/ruvex.h"
#include "interfaces/scope_helper.h"
#include "qor/qor_unknown.h"
#include "solve/launch_documents.h"
#include "solve/live_managers.h"

// Locking and unlocking must name the same owner, so the four calls in CreateTargetModel,
// GetTargetDocument, SaveTargetModel and OnMessage share this one text.
const std::string ModelHandlerLockOwner = "Quellan Model Handler";

namespace {

constexpr char kXsdExporter[] = "PKModel3dImportExport.XSDImportExport";
// What the reference model is saved to and loaded from its stream with.
constexpr std::int32_t kStreamFlags = 32768;
// 180 divided by pi; an angle of 1.5708 radians becomes 90 degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;

// A failed host call raised with its own status and the module's message.
void CheckHostStatus(HRESULT status, const std::string& message, int action = 0) {
    // The status is both the result tested and the code raised, so the host's own failure code
    // survives.
    CheckStatus(status, status, message.c_str(), action);
}

// Raised as E_UNEXPECTED with the message and the path that follows it.
void CheckPath(HRESULT status, const char* message, const std::string& path) {
    CheckStatus(status, E_UNEXPECTED, (message + path).c_str());
}

}  // namespace

// Only notes where the files are; no document is opened until a message or the end of the job asks
// for one. The root is queried as optional, so a wrong object leaves m_root null and shows up
// later, at its first use.
CQuellanModelHandler::CQuellanModelHandler(IUnknown* rootObject, IHFManagedJob* job)
    : m_root(rootObject, IID_IHFContainerRoot, false) {
    GetTransferItemPath(job, "TargetModel", m_targetPath);
    GetTransferItemPath(job, "ReferenceModel", m_referencePath);
}

// Takes the paths as given. An empty one is not refused here: it raises E_INVALIDARG in the
// methods that open the file, while SaveTargetModel just returns.
CQuellanModelHandler::CQuellanModelHandler(IUnknown* rootObject, const std::string& targetPath,
                                           const std::string& referencePath)
    : m_root(rootObject, IID_IHFContainerRoot, false),
      m_targetPath(targetPath),
      m_referencePath(referencePath) {}

CQuellanModelHandler::~CQuellanModelHandler() {
    // A destructor lets nothing escape: a target that cannot be saved keeps what its file holds.
    try {
        CloseModelHandler();
    } catch (...) {
    }
}

void CQuellanModelHandler::GetTransferItemPath(IHFManagedJob* job, const char* key,
                                               std::string& path) {
    // Cleared first, so a path from an earlier use cannot pass for the job's when the reading
    // leaves it unfilled.
    path.clear();
    ReadTransferItemPath(job, QorVariant::Text(key).Get(), path);
}

QorComPtr<IHFFolderManager> CQuellanModelHandler::GetFolderManager() {
    // The leading :: picks the free function; without it the name would resolve to this member,
    // which takes no argument.
    return ::GetFolderManager(m_root.Get());
}

QorComPtr<IHFDocumentRoot> CQuellanModelHandler::GetReferenceDocument() {
    if (m_referencePath.empty()) throw E_INVALIDARG;
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    CheckPath(GetDocumentManager(m_root.Get())
                  ->ImportDocument(1, QorBSTR(m_referencePath).Get(), empty.Get(), empty.Get(),
                                   empty.Get(), document.Out()),
              "Unable to reference document", m_referencePath);
    return document;
}

// Kept only once it is filled: a stream whose opening or filling failed would blank the target at
// every later message, so the next message makes it again.
QorComPtr<IHFStream> CQuellanModelHandler::GetReferenceStream() {
    if (m_referenceStream) return m_referenceStream;
    QorComPtr<IHFDocumentRoot> reference = GetReferenceDocument();
    if (!reference) throw QorResult(E_UNEXPECTED, "Could not load the reference document", 0);
    QorComPtr<IHFPersistence> persistence(reference.Get(), IID_IHFPersistence, true);
    // The content has to be loaded before it can be written to the stream. Where the stream stands
    // after the writing does not matter, since ReloadFromReference seeks to its start before
    // reading.
    CheckStatus(persistence->Load(QorVariant::Int(0).Get()));
    m_referenceStream = SaveToMemoryStream(persistence.Get(), QorVariant::Int(kStreamFlags));
    return m_referenceStream;
}

// A document the host knows but has not loaded counts as not found.
QorComPtr<IHFDocumentRoot> CQuellanModelHandler::FindTargetDocument(bool create) {
    if (m_targetPath.empty()) throw E_INVALIDARG;
    QorComPtr<IHFDocumentRoot> document;
    QorComPtr<IHFDocumentInfo> info;
    // A path the host does not know is no failure: the call succeeds and info stays null. Only a
    // failed call raises.
    CheckPath(
        GetDocumentManager(m_root.Get())->FindDocument(QorBSTR(m_targetPath).Get(), info.Out()),
        "Unable to find document for re-load:", m_targetPath);
    if (info) {
        VARIANT_BOOL loaded = VARIANT_FALSE;
        CheckPath(info->get_IsLoaded(&loaded),
                  "Unable to find (un)loaded state of document-info:", m_targetPath);
        if (loaded == VARIANT_TRUE)
            CheckPath(info->get_Content(QorVariant().Get(), document.Out()),
                      "Unable to get document content for document:", m_targetPath);
    }
    // Without create the caller gets null for a target that is not loaded, which is how later
    // messages and the final save avoid bringing a closed model back.
    if (!document && create) document = CreateTargetModel();
    return document;
}

// An existing file is imported unchanged; only a missing one is copied from the reference model.
QorComPtr<IHFDocumentRoot> CQuellanModelHandler::CreateTargetModel() {
    if (m_targetPath.empty()) throw E_INVALIDARG;
    QorComPtr<IHFDiskManager> disk = GetDiskManager(m_root.Get());
    VARIANT_BOOL exists = VARIANT_FALSE;
    CheckPath(disk->FileExists(QorBSTR(m_targetPath).Get(), &exists),
              "Unable to determine existence of ", m_targetPath);
    // The copy gives the new target the reference structure from the start; an existing file skips
    // this and keeps its content until ReloadFromReference replaces it in memory.
    if (exists == 0)
        CheckPath(
            disk->CopyFile(QorBSTR(m_referencePath).Get(), QorBSTR(m_targetPath).Get(), 0, nullptr),
            "Unable to create target model ", m_targetPath);
    QorVariant empty;
    QorComPtr<IHFDocumentRoot> document;
    CheckHostStatus(GetDocumentManager(m_root.Get())
                        ->ImportDocument(0, QorBSTR(m_targetPath).Get(), empty.Get(), empty.Get(),
                                         empty.Get(), document.Out()),
                    "Unable to import target document.");
    // Locked at once, so a target made here is in the same state as one left by an earlier
    // message, and GetTargetDocument can take the lock off in both cases.
    CheckStatus(
        Nbu::CScopeHelper(m_root.Get()).LockDocument(document.Get(), ModelHandlerLockOwner));
    return document;
}

// Puts the document back to the reference structure in place: it is loaded, emptied by InitNew and
// filled again from the stream. The document object stays the same, so views that are open on it
// keep their document.
void CQuellanModelHandler::ReloadFromReference(IHFDocumentRoot* document) {
    if (!document) throw E_INVALIDARG;
    QorComPtr<IHFPersistence> persistence(document, IID_IHFPersistence, true);
    CheckStatus(persistence->Load(QorVariant::Int(0).Get()));
    CheckStatus(persistence->InitNew(), E_UNEXPECTED, "Can't Init-New on document to re-load:");
    QorComPtr<IHFStream> stream = GetReferenceStream();
    // One stream serves every reload, and the previous read left it past the data; without going
    // back to the start the second message would find nothing to load.
    CheckStatus(stream->Seek(0, 0, nullptr));
    CheckStatus(persistence->LoadFrom(stream.Get(), QorVariant().Get(),
                                      QorVariant::Int(kStreamFlags).Get()),
                E_UNEXPECTED, "Can't LoadFrom stream, while re-loading", 1);
}

// Finds or makes the target, unlocks it, then resets it. The unlocking comes first because the
// reload changes the document. The caller receives it unlocked and has to lock it again if it
// should stay protected, as OnMessage does.
QorComPtr<IPKAtomistic3dDocument> CQuellanModelHandler::GetTargetDocument(bool create) {
    QorComPtr<IHFDocumentRoot> document = FindTargetDocument(create);
    if (!document) return nullptr;
    CheckStatus(
        Nbu::CScopeHelper(m_root.Get()).UnlockDocument(document.Get(), ModelHandlerLockOwner));
    ReloadFromReference(document.Get());
    return QorComPtr<IPKAtomistic3dDocument>(document.Get(), IID_IPKAtomistic3dDocument, true);
}

// Called with false after each live message and with true at the end of the job, before the final
// model is exported.
void CQuellanModelHandler::SetTorsionMonitorVisibility(IHFDocumentRoot* document, bool visible) {
    CheckStatus(Ruvex::DataModel::EnsureMonitorVisibility(document, visible, "TorsionTwister",
                                                          m_root.Get()));
}

void CQuellanModelHandler::SaveTargetModel() {
    if (m_targetPath.empty()) return;
    // Asked for without create: closing must not make a target model that was never opened or has
    // since been closed. The empty path and the null document both end the method without an
    // error.
    QorComPtr<IHFDocumentRoot> document = FindTargetDocument(false);
    if (!document) return;
    CheckStatus(
        Nbu::CScopeHelper(m_root.Get()).UnlockDocument(document.Get(), ModelHandlerLockOwner));
    QorVariant empty;
    // Exporter and path are given explicitly, so the model goes back to the target path in the
    // format of that exporter.
    GetDocumentManager(m_root.Get())
        ->SaveDocumentAs(document.Get(), 0, QorVariant::Text(kXsdExporter).Get(), empty.Get(),
                         QorVariant::Text(m_targetPath).Get());
}

// Saves the target first, then closes the stream. Releasing the pointer lets a second call, such
// as the one from the destructor, skip the closing, and a later GetReferenceStream would build a
// new stream.
void CQuellanModelHandler::CloseModelHandler() {
    SaveTargetModel();
    if (m_referenceStream)
        CheckStatus(m_referenceStream->Close(), E_UNEXPECTED, "Unable to close the stream");
    m_referenceStream.Release();
}

// Each structure message is applied to a fresh copy of the reference: reset the target, parse the
// moves, apply them, refresh the display, lock again. A lost or skipped message therefore does not
// distort the ones after it.
void CQuellanModelHandler::OnMessage(const std::string& message) {
    // Every message runs in an operation of its own, a model message or not.
    QorComPtr<IHFOperation> operation = BeginModelUpdateOperation(m_root.Get());
    if (message.find(StructureMarker) == std::string::npos) return;
    // Only the first structure message may create the target. Later ones use what is loaded, so a
    // model that has been closed in the meantime is not reopened.
    QorComPtr<IPKAtomistic3dDocument> model = GetTargetDocument(m_firstAttach);
    QorComPtr<IHFDocumentRoot> document;
    if (model) document = QorComPtr<IHFDocumentRoot>(model.Get(), IID_IHFDocumentRoot, true);
    if (m_firstAttach) {
        QorComPtr<IHFView> view;
        CheckHostStatus(GetViewManager(m_root.Get())->OpenView(document.Get(), view.Out()),
                        "Unable to get a view. ", 1);
    }
    // Cleared only after the view has opened. If creating the model or opening the view raises,
    // the flag stays set and the next structure message tries both again.
    m_firstAttach = false;
    // Reached with no model when the target is no longer loaded after the first attach; the
    // message is then dropped.
    if (!model) return;
    // The reference structure stands in the target now: the moves act on it, never on the moves
    // of earlier messages.
    std::vector<UpdateRecord> records;
    // Parsed after the reload because the records hold objects looked up in this model, and the
    // reload has just replaced its content.
    ParseUpdateMessage(message, model.Get(), records);
    ApplyUpdates(records);
    RegenerateStructureDisplay(model.Get());
    // Repeated for each message, since each one starts from a reload of the reference content.
    SetTorsionMonitorVisibility(document.Get(), false);
    QorComPtr<IHFPersistence> persistence(document.Get(), IID_IHFPersistence, false);
    // A live frame is not an edit of the user's, so the document is marked unmodified again; a
    // document without this interface is left alone.
    if (persistence) persistence->SetModified(0);
    // Last of all, once nothing more is changed: this is the counterpart of the unlocking in
    // GetTargetDocument.
    CheckStatus(
        Nbu::CScopeHelper(m_root.Get()).LockDocument(document.Get(), ModelHandlerLockOwner));
}

// The first failure ends the moves; those made before it stay.
void CQuellanModelHandler::ApplyUpdates(const std::vector<UpdateRecord>& records) {
    for (const UpdateRecord& record : records) {
        // Both kinds take the same path, because MakeTransformMatrix tells them apart by the
        // number of values and not by the kind. A record of a kind not tested here is passed over.
        if (record.kind == kTranslation || record.kind == kTransformation) {
            QorComPtr<IPKTransformMatrix> matrix = MakeTransformMatrix(record.values);
            TransformMovingPart(record.object.Get(), matrix.Get());
        } else if (record.kind == kTorsion) {
            // Uses at(), so a torsion record without a value raises std::out_of_range; values
            // after the first are ignored.
            SetTorsionAngle(record.object.Get(), record.values.at(0));
        }
    }
}

// Three values are a translation: the identity rotation with them.
QorComPtr<IPKTransformMatrix> CQuellanModelHandler::MakeTransformMatrix(
    const std::vector<double>& values) {
    // Checked before the matrix is created, so the indexing below can rely on either 3 or 12
    // values.
    if (values.size() != 3 && values.size() != 12) throw E_INVALIDARG;
    QorComPtr<IPKTransformMatrix> matrix;
    CheckHostStatus(WemuExports::CoCreateInstance(CLSID_TransformMatrix, nullptr, 1,
                                                  IID_IPKTransformMatrix, matrix.OutVoid()),
                    "Unable to create an IPKTransformMatrix");
    // The first nine numbers are the rotation, the last three the shift. The values 1, 2, 3 become
    // 1 0 0, 0 1 0, 0 0 1 followed by 1 2 3; twelve values are taken over as they stand.
    const std::vector<double> e =
        values.size() == 12
            ? values
            : std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, values[0], values[1], values[2]};
    CheckStatus(
        Qor::CheckNullDereference(matrix.Get())
            ->SetElements(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11]),
        E_UNEXPECTED, "Unable to set transform matrix element");
    return matrix;
}

void CQuellanModelHandler::TransformMovingPart(IPKModelObject* group, IPKTransformMatrix* matrix) {
    if (!group || !matrix) throw E_INVALIDARG;
    // The query is a required one: an object that is not a moving part raises here and is not
    // skipped.
    QorComPtr<IPKMovingPart> part(group, IID_IPKMovingPart, true);
    CheckStatus(part->Transform(matrix), E_UNEXPECTED, "Unable to transform moving part");
}

// The message gives radians, the twister takes degrees; a status other than "done" is a failure
// although the call succeeded.
void CQuellanModelHandler::SetTorsionAngle(IPKModelObject* twister, double angle) {
    if (!twister) throw E_INVALIDARG;
    LONG status = 0;
    HRESULT result = twister->SetProperty(QorBSTR("Angle").Get(), &status,
                                          QorVariant::Real(angle * kDegreesPerRadian).Get());
    // The host's own code is recorded first because the exception below carries E_UNEXPECTED in
    // its place. When the call succeeded but the property status is not done, that status itself
    // is not passed on.
    RecordStatus(result);
    if (FAILED(result) || status != kPropertyDone)
        throw QorResult(E_UNEXPECTED, "Unable to set torsion angle", 1);
}

// A model without a symmetry system, or with one that does not display, is left as it is.
void CQuellanModelHandler::RegenerateStructureDisplay(IPKAtomistic3dDocument* model) {
    if (!model) throw E_INVALIDARG;
    QorComPtr<IHFScope> scope = GetDocumentScope(model);
    if (!scope) return;
    QorComPtr<IPKModelObject> system = FindSymmetrySystem(scope.Get());
    if (!system) return;
    // An optional query, so a system without the display interface gives null and the refresh is
    // skipped.
    QorComPtr<IPKSymmetrySystem> display(system.Get(), IID_IPKSymmetrySystem, false);
    if (display)
        CheckStatus(display->RegenerateDisplay(), E_UNEXPECTED,
                    "Unable to re-generate the structure display", 1);
}

// Lets the host coerce the document's scope to the symmetry systems above it and takes the single
// result. None gives null, which callers treat as a normal case; more than one raises, since there
// is no rule here for choosing.
QorComPtr<IPKModelObject> CQuellanModelHandler::FindSymmetrySystem(IHFScope* scope) {
    if (!scope) throw E_INVALIDARG;
    // This method calls the root directly, so a constructor that was given an object without the
    // container interface is reported here with a clear message.
    if (!m_root)
        throw QorResult(E_UNEXPECTED,
                        "QuellanModelHandler: ContainerRoot not initialized correctly", 0);
    QorComPtr<IHFDocumentManager> documents;
    CheckStatus(m_root->get_DocumentManager(documents.Out()), E_UNEXPECTED,
                "Unable to get document manager");
    QorComPtr<IHFScopeManager> scopes;
    CheckStatus(documents->get_ScopeManager(scopes.Out()), E_UNEXPECTED,
                "Unable to get scope manager");
    QorComPtr<IHFScope> systems;
    CheckHostStatus(
        scopes->ProcessScope(scope, QorBSTR("UpTreeCoercion:Model3d!SymmetrySystem").Get(),
                             systems.Out()),
        "UpTreeCoercion to symmetry system failed");
    QorComPtr<IHFObjectCollection> contents;
    CheckStatus(systems->GetContents(contents.Out()));
    LONG count = 0;
    CheckStatus(contents->get_Count(&count));
    if (count == 0) return nullptr;
    if (count != 1)
        throw QorResult(E_INVALIDARG, "Scope contains more than one symmetry system", 0);
    QorComPtr<IUnknown> system;
    // Collections of the host count from 1, so this is the only element.
    CheckStatus(contents->Item(1, system.Out()));
    return QorComPtr<IPKModelObject>(system.Get(), IID_IPKModelObject, true);
}

// The factory makes objects by type name and returns them as general model objects; the required
// query at the end turns that into the point interface or raises.
QorComPtr<IPKPoint3d> CQuellanModelHandler::CreatePoint3d() {
    QorComPtr<IPKModelObjectFactory> factory;
    // Its status is not asked for: a missing factory fails the null check below.
    Qor::QorCreateImpl(CLSID_ModelObjectFactory, nullptr, 21, IID_IPKModelObjectFactory,
                       factory.OutVoid(), 0);
    QorComPtr<IPKModelObject> object;
    CheckHostStatus(Qor::CheckNullDereference(factory.Get())
                        ->CreateObject(QorBSTR("Point3d").Get(), object.Out()),
                    "Unable to create Point3d object");
    return QorComPtr<IPKPoint3d>(object.Get(), IID_IPKPoint3d, true);
}

QorComPtr<IPKModelObject> CQuellanModelHandler::GetSymmetryDefinition(
    IPKAtomistic3dDocument* model) {
    if (!model) throw E_INVALIDARG;
    QorComPtr<IHFScope> scope = GetDocumentScope(model);
    // A model without a scope raises E_INVALIDARG in here, whereas RegenerateStructureDisplay
    // tests the scope itself and returns.
    QorComPtr<IPKModelObject> system = FindSymmetrySystem(scope.Get());
    if (!system) return nullptr;
    LONG status = 0;
    QorVariant definition;
    CheckHostStatus(
        system->GetProperty(QorBSTR("SymmetryDefinition").Get(), &status, definition.Out()),
        "Unable to obtain symmetry definition");
    // The type is tested before punkVal is read, since a VARIANT keeps its values in a union and
    // the pointer means something only for VT_UNKNOWN. A property that is not done or has another
    // type gives null, as a missing system does.
    if (status != kPropertyDone || definition.Type() != VT_UNKNOWN) return nullptr;
    // The query takes a reference of its own, so the returned object outlives the variant, which
    // is destroyed on return.
    return QorComPtr<IPKModelObject>(definition.Get().punkVal, IID_IPKModelObject, true);
}

QorComPtr<IPKVariantDataDimension> CQuellanModelHandler::CreateVariantDataDimension() {
    QorComPtr<IPKVariantDataDimension> dimension;
    CheckHostStatus(WemuExports::CoCreateInstance(CLSID_VariantDataDimension, nullptr, 1,
                                                  IID_IPKVariantDataDimension, dimension.OutVoid()),
                    "Unable to create an IPKVariantDataDimension");
    return dimension;
}
