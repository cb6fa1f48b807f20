// The indexing job: a managed job of the host made from the module's job template, described file
// by file for the chosen program and handed its server commands.
#include <memory>
#include <sstream>

#include "frame/file_transfers.h"
#include "frame/state_helpers.h"
#include "indexing/powder_indexing.h"
#include "indexing/programs/indexing_script.h"
#include "indexing/programs/observed_peaks.h"

namespace {

// Creates the host job for the chosen indexing program, describes it and starts it.
// StartIndexingJob registers the event handler and sets the scope, then has ConfigureIndexingJob
// turn the stored settings and the active document's peaks into an input text, file transfer items
// and server commands. The helpers report a failure by throwing, and CaughtToResult turns it into
// a status at the two HRESULT methods. Order matters: the script must hold settings and peaks
// before it writes the input, and the input item must exist before its server name can give the
// seed.
constexpr const char kJobType[] = "PowderIndexing";
constexpr const char kJobTemplate[] = "ModuleManager!KTXQuarzel.Extension!DiffJobTemplate";
constexpr const char kEventHandler[] = "ModuleManager!KTXQuarzel.Extension!QuellanJob";
// Vormix's results come back as a grid document through the host's own grid component.
constexpr const char kGridImporter[] = "VORovodozar.GridDocXGDImportExport";
constexpr const char kDescriptorFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> \n"
    "<!DOCTYPE Import []> \n"
    "<Import Type=\"%1\" ImporterProgID=\"%2\"/> \n";

// The job-event component chooses the presentation of the state it saves by these texts.
const char* TaskTypeOf(LONG program) {
    // A number outside 1 to 4, including the 0 that the caller starts from, gets the general text
    // instead of an error.
    switch (program) {
        case 1:
            return "Quarzel DICVOL";
        case 2:
            return "Quarzel TREOR";
        case 3:
            return "Quarzel ITO";
        case 4:
            return "Quarzel Vormix";
        default:
            return "Quarzel Powder Indexing";
    }
}

// The server's seed is the input's name without its extension. Only a dot of the file's own
// name starts an extension: "/scratch/run.2/Job1" has none.
std::string SeedOf(const std::string& serverName) {
    std::size_t dot = serverName.rfind('.');
    std::size_t folder = serverName.find_last_of("/\\");
    // The npos test on the folder is needed because npos is the largest size: without it,
    // "Job1.inp" would seem to have its dot before a folder and keep its extension. In
    // "/scratch/run.2/Job1" the dot at 12 lies before the slash at 14, so the name is kept whole;
    // in "/scratch/run.2/Job1.inp" the last dot is at 19 and the first 19 characters remain.
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder))
        return serverName;
    return serverName.substr(0, dot);
}

// Every item the indexing job describes is needed: one the host hands out as none is refused as
// the framework refuses the query of a null object.
QorComPtr<IHFFileTransferItem> AddTransferItem(IHFManagedJob* job, const FileTransfer& item) {
    QorComPtr<IHFFileTransferItem> added = AddFileTransferItem(job, item);
    if (!added) Qor::QueryInterfaceFailure(E_POINTER, IID_IHFFileTransferItem);
    return added;
}

void PutContent(IHFFileTransferItem* item, const std::string& content) {
    QorBSTR text(content);
    CheckStatus(item->put_Content(text.Get()));
}

// Values travel as text, so callers format numbers first. The message is the caller's, to tell
// which command was refused.
void AddCommand(IHFManagedJob* job, const char* name, const std::string& value,
                const char* message) {
    QorBSTR command(name);
    QorBSTR text(value);
    CheckStatus(job->AddServerCommand(command.Get(), text.Get()), E_UNEXPECTED, message, 1);
}

// Goes from the root through the view manager and the active view to the document. Each step tests
// the pointer as well as the status, because a call may succeed and still hand out nothing;
// callers can therefore use the result without a test of their own.
QorComPtr<IHFDocumentRoot> ActiveDocument(const QorComPtr<IHFContainerRoot>& root) {
    if (!root) Qor::QueryInterfaceFailure(E_POINTER, IID_IHFContainerRoot);
    QorComPtr<IHFViewManager> views;
    HRESULT status = root->get_ViewManager(views.Out());
    RecordStatus(status);
    if (FAILED(status) || !views)
        throw QorResult(E_UNEXPECTED, "failed to obtain a View Manager", 0);
    QorComPtr<IHFView> view;
    status = views->get_ActiveView(view.Out());
    RecordStatus(status);
    if (FAILED(status) || !view) throw QorResult(E_POINTER, "Failed to find the Active View.\n", 1);
    QorComPtr<IHFDocumentRoot> document;
    status = view->get_DocumentRoot(document.Out());
    RecordStatus(status);
    if (FAILED(status) || !document)
        throw QorResult(E_POINTER, "Failed to find the Document Root.\n", 1);
    return document;
}

}  // namespace

HRESULT CPowderIndexing::StartIndexingJob(IUnknown* scope) {
    return CaughtToResult(CLSID_PowderIndexing, IID_IKTPowderIndexing, [&] {
        QorComPtr<IHFJobManager> jobs = Managers().ObtainJobManager();
        // The failure thrown here is built from the last recorded error, since a null pointer
        // carries no status.
        if (!jobs) throw QorResult::LastErrorCheckNotS_OK();
        QorBSTR jobType(kJobType);
        QorVariant jobTemplate = QorVariant::Text(kJobTemplate);
        QorVariant options;
        QorComPtr<IUnknown> created;
        CheckStatus(
            jobs->CreateJob(jobType.Get(), jobTemplate.Get(), options.Get(), created.Out()));

        // CreateJob hands out a plain IUnknown. A missing interface leaves job null here, and the
        // next line gives that case its own message.
        QorComPtr<IHFManagedJob> job(created.Get(), IID_IHFManagedJob, false);
        if (!job) throw QorResult(E_POINTER, "The new job has no managed-job interface.", 0);
        QorBSTR handler(kEventHandler);
        CheckStatus(job->RegisterNotificationHandler(handler.Get()), E_UNEXPECTED,
                    "Unable to register QuellanJob notification handler.");
        CheckStatus(job->put_Scope(scope), E_UNEXPECTED, "Failed to set Scope on Managed Job.", 1);
        // A job that is not fully described is left with the host unstarted.
        CheckStatus(static_cast<IKTPowderIndexing*>(this)->ConfigureIndexingJob(job.Get(), 0xFFFF));
        // Reached only when ConfigureIndexingJob returned success: its failures come back as a
        // status, which CheckStatus raises again in this method's guard.
        CheckStatus(job->Start(), E_UNEXPECTED, "Failed to start Powder Indexing.\n", 1);
        return S_OK;
    });
}

HRESULT CPowderIndexing::ConfigureIndexingJob(IHFManagedJob* job, LONG) {
    return CaughtToResult(CLSID_PowderIndexing, IID_IKTPowderIndexing, [&] {
        Qor::CheckNullDereference(job);
        // The choice of program is read in two forms: this label selects the script and, later,
        // the server commands, while the number below selects the task type and the log file. A
        // new program needs both.
        std::string label = GetIndexingProgram(State().Get());
        LONG program = 0;
        CheckStatus(
            Qor::CheckNullDereference(StateValues().Get())->GetLong(u"IndexingProgram", &program));
        QorBSTR taskType(TaskTypeOf(program));
        CheckStatus(job->put_TaskType(taskType.Get()), E_UNEXPECTED,
                    "Failed to set the type of task required on Managed Job", 1);

        std::unique_ptr<CIndexingScript> script = CreateIndexingScript(label);
        QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
        ReadIndexingSettings(*script, root.Get());
        // Tested before any transfer item is added, so a run with nothing to search leaves no
        // files on the job.
        if (!IsAnySystemSelected(*script))
            throw QorResult(E_UNEXPECTED, "No crystal systems have been defined for testing.", 0);
        QorComPtr<IHFDocumentRoot> peakDocument = ActiveDocument(root);
        ReadPeaks(*script, peakDocument.Get());

        std::string inputName, secondOutputName, outputName, importer;
        // Kind 0 is the input, 1 the main output and 2 the second output. Each name is used as the
        // ending after "%JOB_PREFIX%.", not as a whole file name.
        script->GetFileName(inputName, 0);
        script->GetFileName(secondOutputName, 2);
        script->GetFileName(outputName, 1);
        script->GetImporterProgID(importer);

        QorComPtr<IHFFileTransferItem> input =
            AddTransferItem(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%." + inputName, 0x95, 0x21});
        // The input is written in memory and handed over as the item's content; no local file is
        // opened here.
        std::ostringstream inputText;
        script->WriteInputFile(inputText);
        PutContent(input.Get(), inputText.str());
        QorBSTR serverName;
        // The seed comes from the name the item reports for the server, not from the pattern given
        // above: "Job1.inp" becomes the seed "Job1".
        CheckStatus(input->get_ServerFileName(serverName.Out()));
        AddCommand(job, "SeedName", SeedOf(serverName.ToString()),
                   "Failed to add server command to set the SeedName.\n");

        AddTransferItem(job,
                        {"%JOB_SCRATCH_FOLDER%\\%SCOPE_DOC_NAME%", 0xB2, 0, nullptr,
                         "VORovodozar.Chart2dDocument", "VORovodozar.Chart2dDocXCDImportExport"});
        // An empty name means that the program has no such output. Without the test, an item named
        // just "%JOB_PREFIX%." would be added.
        if (!outputName.empty()) AddTransferItem(job, {"%JOB_PREFIX%." + outputName, 0x10, 0x21});
        if (!secondOutputName.empty())
            AddTransferItem(job, {"%JOB_PREFIX%." + secondOutputName, 0x10, 0x21});
        // A program with its own importer gets a small XML descriptor as the .xgd file, which
        // names that importer. With output name "out" and importer "A.B" its last line reads
        // <Import Type="out" ImporterProgID="A.B"/>.
        if (importer != kGridImporter) {
            QorComPtr<IHFFileTransferItem> descriptor =
                AddTransferItem(job, {"%JOB_SCRATCH_FOLDER%\\%JOB_PREFIX%.xgd", 0x34, 0x24});
            PutContent(descriptor.Get(), QorFormat(kDescriptorFormat, outputName, importer));
        } else {
            // Here the .xgd file is itself the result, so the item names the grid importer
            // directly and is given no content.
            AddTransferItem(job, {"%JOB_PREFIX%.xgd", 0x10, 0x25, nullptr, nullptr, kGridImporter});
        }
        if (program == 4) {
            QorComPtr<IUnknown> logFile;
            // AddFileTransfer reports through both a status and an out pointer, so both are tested
            // before the log file counts as added.
            HRESULT status = AddFileTransfer(
                job, {"Vormix_Logfile.txt", 0, 3, "Log file", "VORovodozar.TextDocument"}, logFile);
            if (FAILED(status) || !logFile)
                throw QorResult(E_UNEXPECTED, "Invalid file transfer item returned.", 0);
        }
        AddIndexingServerCommands(job);
        return S_OK;
    });
}

// Throws instead of returning a status, so it has to run inside a caller's guard. It reads the
// label from the state again and needs nothing from ConfigureIndexingJob but the job.
void CPowderIndexing::AddIndexingServerCommands(IHFManagedJob* job) {
    Qor::CheckNullDereference(job);
    std::string label = GetIndexingProgram(State().Get());
    AddCommand(job, "IndexingProgram", label,
               "Failed to add server command to set the Indexing Program.\n");
    AddCommand(job, "UpdateInterval", QorFormat("%1", GetLiveUpdateInterval()),
               "Failed to add server command to set the UpdateInterval.\n");
    // Compares the label, not the task type text "Quarzel Vormix"; a changed label would silently
    // drop this command.
    if (label == "Vormix")
        AddCommand(job, "MaxCPUTime", QorFormat("%1", GetMaxCPUTime()),
                   "Failed to add server command to set the MaxCPUTime.\n");
}
