// The structure-solution component and the launch of its job.
#include "solve/quellan_exe.h"

#include "frame/component_table.h"
#include "frame/file_transfers.h"
#include "server/server_library.h"
#include "solve/launch_documents.h"
#include "solve/search_arguments.h"

namespace {

// Turns a solve request into a job of the host: it creates the job, registers the files to
// transfer, has qlExeMain write the binary input file and starts the job. The job pointer runs
// through the steps, and their order matters: the scope is set at creation and read back when the
// input file is written, and Start comes last, once everything is on the job. The first step that
// raises ends the launch.
constexpr const char kJobType[] = "Quellan";
constexpr const char kJobEvents[] = "ModuleManager!KTXQuarzel.Extension!QuellanJob";
constexpr const char kModelDocument[] = "VORovodozar.Atomistic3dDocument";
constexpr const char kXsdExporter[] = "PKModel3dImportExport.XSDImportExport";

// An item whose file the job cannot do without: one the host hands out as none is refused.
void AddRequiredItem(IHFManagedJob* job, const FileTransfer& item) {
    // The host can answer with success and still hand out no item, so the pointer is tested
    // besides the status.
    QorComPtr<IUnknown> added;
    CheckStatus(AddFileTransfer(job, item, added));
    if (!added) throw QorResult(E_UNEXPECTED, "Invalid file transfer item returned.", 0);
}

}  // namespace

HRESULT CreateQuellanExe(CQorUnknown** out) {
    return CreateGuarded<CQuellanExe>(CLSID_QuellanExe, IID_IKTQuellan,
                                      "Coulld not create an instance of QuellanExe", out);
}

HRESULT CQuellanExe::Solve(IUnknown* modelScope, IUnknown* experimentalGraph) {
    // No C++ exception may leave an interface method, so the whole launch runs inside this
    // wrapper. S_OK tells that the job was started, not that the search found anything.
    return CaughtToResult(CLSID_QuellanExe, IID_IKTQuellan, [&] {
        QorComPtr<IPKChart2dGraph> pattern = RequireExperimentalPattern(experimentalGraph);
        QorComPtr<IHFState> diffractionState = ReadDiffractionState(ContainerRoot(true).Get());
        LaunchQuellanJob(modelScope, pattern.Get(), diffractionState.Get());
        return S_OK;
    });
}

void CQuellanExe::LaunchQuellanJob(IUnknown* modelScope, IPKChart2dGraph* pattern,
                                   IHFState* diffractionState) {
    if (!modelScope) throw QorResult(E_INVALIDARG, "Zero scope pointer.", 0);
    if (!diffractionState) throw QorResult(E_INVALIDARG, "Zero Quarzel state pointer.", 0);
    QorComPtr<IHFManagedJob> job;
    CreateQuellanJob(job, modelScope);
    ReadServerVersion(job.Get());
    ConfigureQuellanJob(pattern, diffractionState, job.Get());
    CheckStatus(job->Start());
}

void CQuellanExe::ConfigureQuellanJob(IPKChart2dGraph* pattern, IHFState* diffractionState,
                                      IHFManagedJob* job) {
    AddModelTransferItems(job);
    AddExperimentTransferItem(pattern, job);
    // The trajectory items come before the input file, whose step asks the job for the server name
    // of "TrajectoryFileTRJ".
    AddTrajectoryTransferItems(job);
    WriteBinaryInputFile(job, pattern, diffractionState);
    AddOutputTransferItems(job);
    SetSeedName(job);
}

void CQuellanExe::CreateQuellanJob(QorComPtr<IHFManagedJob>& job, IUnknown* modelScope) {
    if (!modelScope) throw QorResult(E_INVALIDARG, "Zero scope pointer.", 0);
    QorComPtr<IHFJobManager> jobs = Managers().ObtainJobManager();
    if (!jobs) throw QorResult::LastErrorCheckNotS_OK();
    QorVariant state = QorVariant::Unknown(State().Get());
    QorVariant options;
    QorComPtr<IUnknown> created;
    PassOnStatus(
        jobs->CreateJob(QorBSTR(kJobType).Get(), state.Get(), options.Get(), created.Out()));
    job = QorComPtr<IHFManagedJob>(created.Get(), IID_IHFManagedJob, true);
    // WriteBinaryInputFile reads this scope back from the job and refuses a missing one, so it has
    // to be set first.
    CheckStatus(job->put_Scope(modelScope), E_UNEXPECTED, "Unable to pass scope to Quellan job");
    CheckStatus(job->RegisterNotificationHandler(QorBSTR(kJobEvents).Get()), E_UNEXPECTED,
                "Unable to register QuellanJob.");
}

// The versions are not compared with anything: the job's server only has to answer them.
void CQuellanExe::ReadServerVersion(IHFManagedJob* job) {
    // A null job is passed over here, whereas AddModelTransferItems and WriteBinaryInputFile raise
    // on it.
    if (!job) return;
    QorComPtr<IHFJob> serverJob;
    CheckStatus(job->get_Job(serverJob.Out()), E_UNEXPECTED, "Unable to obtain JXM job interface.");
    QorComPtr<IHFServer> server;
    CheckStatus(Qor::CheckNullDereference(serverJob.Get())->get_Server(server.Out()), E_UNEXPECTED,
                "Unable to get server interface.");
    SHORT major = 0, minor = 0;
    CheckStatus(Qor::CheckNullDereference(server.Get())->get_MajorVersion(&major), E_UNEXPECTED,
                "Unable to get server major version.");
    CheckStatus(server->get_MinorVersion(&minor), E_UNEXPECTED,
                "Unable to get server minor version.");
}

// The module puts nothing into the model items: the host exports the job's model to both.
void CQuellanExe::AddModelTransferItems(IHFManagedJob* job) {
    // Thrown as a plain HRESULT, not as a QorResult: code that catches by type has to expect both.
    if (!job) throw E_INVALIDARG;
    const FileTransfer kItems[] = {
        {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%_Reference.xsd", 0xE2, 0, "ReferenceModel",
         kModelDocument, kXsdExporter},
        {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX% Solution.xsd", 0xA2, 0, "TargetModel", kModelDocument,
         kXsdExporter, "GXViewer3D.Viewer3DControl"},
    };
    for (const FileTransfer& item : kItems) {
        QorComPtr<IUnknown> added;
        CheckStatus(AddFileTransfer(job, item, added));
    }
}

// The leading "::" picks the free function of the same name; inside the class the bare name would
// find this member, which takes other arguments. AddTrajectoryTransferItems does the same.
void CQuellanExe::AddExperimentTransferItem(IPKChart2dGraph* pattern, IHFManagedJob* job) {
    ::AddExperimentTransferItem(ContainerRoot(true).Get(), pattern, job);
}

void CQuellanExe::AddTrajectoryTransferItems(IHFManagedJob* job) {
    ::AddTrajectoryTransferItems(ContainerRoot(true).Get(), StateValues().Get(), job);
}

void CQuellanExe::WriteBinaryInputFile(IHFManagedJob* job, IPKChart2dGraph* pattern,
                                       IHFState* diffractionState) {
    if (!job) throw E_INVALIDARG;
    QorComPtr<IUnknown> added;
    CheckStatus(AddFileTransfer(
        job, {"%JOB_SCRATCH_FOLDER%\\dcInFile.dat", 0x81, 0, "BinInputFile"}, added));
    if (!added) throw QorResult(E_UNEXPECTED, "Invalid file transfer item returned.", 0);
    QorComPtr<IHFFileTransferItem> item(added.Get(), IID_IHFFileTransferItem, true);
    QorBSTR inputPath;
    // qlExeMain writes to the place the item names, so the item has to be on the job before the
    // file can be written.
    CheckStatus(item->get_LocalLocation(inputPath.Out()), E_UNEXPECTED,
                "Unable to get input file location.");

    // As for the trajectory items: the host answers VARIANT_TRUE (-1) for true.
    VARIANT_BOOL writeTrajectory = VARIANT_FALSE;
    HRESULT status =
        StateValues() ? StateValues()->GetBool(u"WriteTrajectory", &writeTrajectory) : E_POINTER;
    CheckStatus(status, E_UNEXPECTED, "Unable to get WriteTrajectory property.");
    // Stays empty when no trajectory is wanted, and qlExeMain then gets an empty name, not a null
    // pointer.
    std::string trajectoryFile;
    if (writeTrajectory != VARIANT_FALSE)
        GetTrajectoryServerFileName(job, "TrajectoryFileTRJ", trajectoryFile);

    // Kept in a local until the call is over, since qlExeMain gets raw pointers out of it.
    const SearchArguments arguments = GatherSearchArguments(*this, diffractionState);
    QorComPtr<IUnknown> jobScope;
    CheckStatus(job->get_Scope(jobScope.Out()), E_UNEXPECTED,
                "Unable to get scope from job object");
    if (!jobScope) throw QorResult(E_POINTER, "Invalid scope component.", 0);

    LONG written = 0;
    qlExeMain(inputPath.ToString().c_str(), trajectoryFile.c_str(), diffractionState, State().Get(),
              arguments.refinementState.Get(), arguments.root.Get(), arguments.scopes.Get(),
              jobScope.Get(), pattern, &written);
    // In spite of the variable's name, 0 is success and any other number a failure.
    if (written != 0)
        throw QorResult(E_UNEXPECTED,
                        CQuarzelCommon::GetErrorMessage("Quellan input file generation failed."),
                        0);
}

void CQuellanExe::AddOutputTransferItems(IHFManagedJob* job) {
    if (!job) throw E_INVALIDARG;
    // Both outputs are bare file names, without the scratch-folder placeholder of the input items,
    // and a null item for either stops the launch.
    AddRequiredItem(job, {"dcOutFile.dat", 0, 3, "BinOutputFile"});
    AddRequiredItem(job, {"Quellan_Log.txt", 0, 3, "Log file", "VORovodozar.TextDocument"});
}

void CQuellanExe::SetSeedName(IHFManagedJob* job) {
    QorBSTR prefix;
    // The job's own prefix becomes the value of the server command "SeedName". A null job raises
    // in this first call, so the second needs no test.
    CheckStatus(Qor::CheckNullDereference(job)->get_JobPrefix(prefix.Out()));
    CheckStatus(job->AddServerCommand(QorBSTR("SeedName").Get(), prefix.Get()));
}

void CQuellanExe::ReadDaemonName(std::string& name) {
    char* text = nullptr;
    HRESULT status = StateValues() ? StateValues()->GetString(u"DaemonName", &text) : E_POINTER;
    // Copied and freed before the status is checked, so a failing call leaks no buffer. The
    // caller's string is written last and keeps its old value on a failure.
    std::string read = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    CheckStatus(status, E_UNEXPECTED, "Failed to get DaemonName from State");
    name = read;
}
