// The simulated job server: events to the handlers, files back into the results folder, and the
// host's import of a program's output through the importer an import descriptor names.
#include "host/job_server.h"

#include <cctype>
#include <map>

#include "host/grid_document.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/memory_stream.h"
#include "host/refinement_run.h"
#include "host/whole_file.h"
#include "server/quellan_run.h"

namespace Host {
namespace {

// Import compares an item's importExportProgId with this exact string. A match makes the host load
// the grid itself, with no importer object created.
constexpr const char* kGridImporter = "VORovodozar.GridDocXGDImportExport";

// The first failure of a playback, kept while later steps record errors of their own.
class FirstFailure {
public:
    // Must be called straight after the step it judges, because the description comes from the
    // shared last-error record, which the next failing step overwrites. Success codes, S_FALSE
    // included, are never kept.
    void Keep(HRESULT status) {
        if (FAILED(status) && SUCCEEDED(m_status)) {
            m_status = status;
            m_description = QorResult::LastDescription();
        }
    }
    // Puts the kept failure back into the last-error record before returning it. If an import
    // fails and a later file is then missing, the caller reads the import's description with the
    // import's status, not a mix of the two.
    HRESULT Status() const {
        if (FAILED(m_status)) QorResult::SetLastError(m_status, m_description);
        return m_status;
    }

private:
    HRESULT m_status = S_OK;
    std::string m_description;
};

// Every handler hears the event; what it answers is recorded and changes nothing that follows.
template <typename Call>
void Tell(CManagedJob& job, const char* event, const std::string& argument, Call call) {
    // Iterates over a copy of the list, so a handler that changes the job's handlers from inside
    // its call cannot invalidate the loop.
    std::vector<CManagedJob::Handler> handlers = job.Handlers();
    for (const CManagedJob::Handler& handler : handlers)
        RecordHandlerStatus(event, handler.moniker, argument, call(handler.events.Get()));
}

// "sub/a.xgd" gives "a.xgd", and a name without a slash comes back whole.
std::string LeafName(const std::string& serverName) {
    std::size_t slash = serverName.rfind('/');
    return slash == std::string::npos ? serverName : serverName.substr(slash + 1);
}

// The extension is passed without its dot. "sub/a.xml" with "csv" gives "sub/a.csv". In
// "run.1/out" the last dot, at 3, lies before the slash, at 5, so it belongs to the folder and the
// result is "run.1/out.csv".
std::string WithExtension(const std::string& serverName, const std::string& extension) {
    std::size_t slash = serverName.rfind('/');
    std::size_t dot = serverName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return serverName + "." + extension;
    return serverName.substr(0, dot + 1) + extension;
}

// Matches the whole server name exactly and returns the first hit, or null when no transfer item
// covers the file. The pointer is borrowed: no reference is added for the caller.
const CFileTransferItem* ItemOf(const CManagedJob& job, const std::string& serverName) {
    for (const QorComPtr<CFileTransferItem>& item : job.Items())
        if (item->ServerName() == serverName) return item.Get();
    return nullptr;
}

bool IsVisible(const CFileTransferItem& item) {
    return (item.Fields().flags2 & kReturnVisible) != 0;
}

// The file is listed as a result only after it has been written, so a failed write leaves no entry
// pointing at nothing.
HRESULT KeepResult(CManagedJob& job, const CFileTransferItem& item, const std::string& bytes) {
    HRESULT status = job.WriteResultsFile(item.ServerName(), bytes);
    if (FAILED(status)) return status;
    job.AddResultFile(ResultFile{item.LocalPath(), IsVisible(item)});
    return S_OK;
}

// A file of the job's server folder; one that is not there is told with the reason given, a link
// refused with its own.
HRESULT ReadFromServer(const CManagedJob& job, const std::string& serverName, std::string* bytes,
                       const std::string& missing) {
    HRESULT status = job.ReadServerFile(serverName, bytes);
    // Every failure except the refused link becomes E_FAIL with the caller's text, so callers can
    // pass the status on without adding a description.
    if (FAILED(status) && status != E_ACCESSDENIED) return Refuse(E_FAIL, missing);
    return status;
}

// For a file already reported as written: its absence is a failure here, whereas
// BringBackIfWritten accepts it.
HRESULT BringBack(CManagedJob& job, const CFileTransferItem& item) {
    std::string bytes;
    HRESULT status = ReadFromServer(
        job, item.ServerName(), &bytes,
        "The file " + item.ServerName() + " of job " + job.Prefix() + " is not on the server.");
    if (FAILED(status)) return status;
    return KeepResult(job, item, bytes);
}

// The results of a finished job: what the server never wrote is not brought back; a link where
// it would be is refused.
HRESULT BringBackIfWritten(CManagedJob& job, const CFileTransferItem& item) {
    std::string bytes;
    HRESULT status = job.ReadServerFile(item.ServerName(), &bytes);
    // This test has to come before the general failure branch, which would turn the refusal into a
    // skipped file and S_OK.
    if (status == E_ACCESSDENIED) return status;
    if (FAILED(status)) {
        // The step is about to succeed, so the failed read must not leave its error in the
        // last-error record for a later reader to find.
        QorResult::ClearLastError();
        job.AddSkippedFile(item.ServerName());
        CallLog::Record("Host::BringBackResults " + item.ServerName() +
                        " skipped: not on the server");
        return S_OK;
    }
    return KeepResult(job, item, bytes);
}

// The grid is written only once it is whole.
HRESULT SaveResultsGrid(CManagedJob& job, const CFileTransferItem& item, IPKGridDocument* grid) {
    std::string text;
    HRESULT status = SaveGridDocument(grid, &text);
    if (SUCCEEDED(status)) status = job.WriteResultsFile(item.ServerName(), text);
    if (SUCCEEDED(status)) job.AddResultFile(ResultFile{item.LocalPath(), IsVisible(item)});
    return status;
}

// The item is the descriptor, not the data. For "sub/grid.xml" with Type "csv", the output read is
// "sub/grid.csv", the importer named in the descriptor fills a new grid from it, and the grid is
// saved in the results folder under the descriptor's own name, "sub/grid.xml".
HRESULT ImportThroughDescriptor(CManagedJob& job, const CFileTransferItem& item) {
    const std::string& descriptorName = item.ServerName();
    std::string text;
    HRESULT status = job.ReadServerFile(descriptorName, &text);
    if (FAILED(status)) return status;
    ImportDescriptor descriptor;
    if (FAILED(ReadImportDescriptor(text, &descriptor)))
        return Refuse(E_FAIL, descriptorName + ": " + QorResult::LastDescription());

    std::string outputName = WithExtension(descriptorName, descriptor.type);
    std::string bytes;
    status = ReadFromServer(
        job, outputName, &bytes,
        "The output " + outputName + " that " + descriptorName + " names is not on the server.");
    if (FAILED(status)) return status;
    CLSID importerClass;
    status = WemuExports::CLSIDFromProgIDUtf8(descriptor.importerProgId, &importerClass);
    if (FAILED(status))
        return Refuse(status, "The importer \"" + descriptor.importerProgId + "\" that " +
                                  descriptorName + " names is not registered.");
    QorComPtr<IHFImporter> importer;
    status =
        WemuExports::CoCreateInstance(importerClass, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                      IID_IHFImporter, importer.OutVoid());
    // A creation that reports success but yields no object is turned into E_NOINTERFACE, because
    // Refuse would otherwise be handed a success code and Import would be called on null.
    if (FAILED(status) || !importer)
        return Refuse(FAILED(status) ? status : E_NOINTERFACE,
                      "The importer \"" + descriptor.importerProgId + "\" cannot be made.");

    auto stream = QorComPtr<IHFStream>::Adopt(NewMemoryStream(bytes, true, LeafName(outputName)));
    auto grid = QorComPtr<IPKGridDocument>::Adopt(NewGridDocument());
    // The grid is named after the descriptor without folder or extension, "grid" for
    // "sub/grid.xml". With no dot, rfind gives npos and substr keeps the whole name.
    std::string gridName = LeafName(descriptorName);
    SetGridDocumentIdentity(grid.Get(), gridName.substr(0, gridName.rfind('.')),
                            job.Prefix() + "/" + descriptorName);
    status = importer->Import(stream.Get(), grid.Get());
    // LastDescription is read while the argument is being built, before Refuse records the new
    // text, so the importer's own reason survives inside the longer message.
    if (FAILED(status))
        return Refuse(status, "Importing " + outputName + " through " + descriptor.importerProgId +
                                  " failed: " + QorResult::LastDescription());
    return SaveResultsGrid(job, item, grid.Get());
}

// The file is parsed and written out again rather than copied, so text that does not load as a
// grid fails here and never reaches the results folder.
HRESULT ImportGridFile(CManagedJob& job, const CFileTransferItem& item) {
    auto grid = QorComPtr<IPKGridDocument>::Adopt(NewGridDocument());
    std::string text;
    HRESULT status = job.ReadServerFile(item.ServerName(), &text);
    if (SUCCEEDED(status)) status = LoadGridDocument(grid.Get(), text);
    if (FAILED(status)) return status;
    return SaveResultsGrid(job, item, grid.Get());
}

HRESULT Import(CManagedJob& job, const CFileTransferItem& item) {
    // Content is tested first: an item that carries content is handled as a descriptor even when
    // its ProgID equals kGridImporter.
    if (item.HasContent()) return ImportThroughDescriptor(job, item);
    if (item.Fields().importExportProgId == kGridImporter) return ImportGridFile(job, item);
    return Refuse(E_NOTIMPL, "The host cannot import " + item.ServerName() + " through \"" +
                                 item.Fields().importExportProgId + "\".");
}

// Run files are known by name alone, with no transfer item whose flags could be asked, so they are
// always listed as visible.
HRESULT BringBackRunFile(CManagedJob& job, const std::string& serverName) {
    std::string bytes;
    HRESULT status = ReadFromServer(
        job, serverName, &bytes,
        "The file " + serverName + " of job " + job.Prefix() + " is not on the server.");
    if (SUCCEEDED(status)) status = job.WriteResultsFile(serverName, bytes);
    if (SUCCEEDED(status)) job.AddResultFile(ResultFile{job.ResultsPath(serverName), true});
    return status;
}

// Goes through all items and then all run files even after a failure, so one bad import does not
// cost the job its other results. The first failure is what comes back.
HRESULT BringBackResults(CManagedJob& job) {
    FirstFailure failure;
    for (const QorComPtr<CFileTransferItem>& item : job.Items()) {
        LONG flags = item->Fields().flags2;
        // Import wins when both flags are set: the item then arrives as a saved grid and is not
        // also copied raw.
        if (flags & kReturnImport)
            failure.Keep(Import(job, *item.Get()));
        else if (flags & kReturnWithResults)
            failure.Keep(BringBackIfWritten(job, *item.Get()));
    }
    for (const std::string& serverName : job.RunFiles())
        failure.Keep(BringBackRunFile(job, serverName));
    return failure.Status();
}

// The program has written the file (played back from the source file when there is one).
HRESULT ReportFile(CManagedJob& job, const JobEvent& event, std::string* serverName) {
    HRESULT status = job.ResolveName(event.text, serverName);
    if (FAILED(status)) return status;
    // An empty source file means the running program has already put the file on the server, so
    // there is nothing to copy first.
    if (!event.sourceFile.empty()) {
        std::string bytes;
        status = ReadWholeFile(event.sourceFile, &bytes);
        if (SUCCEEDED(status)) status = job.WriteServerFile(*serverName, bytes);
        if (FAILED(status)) return status;
    }
    // A file without an item, or whose item lacks kReturnWhenReported, stays on the server at this
    // point and is still a success.
    const CFileTransferItem* item = ItemOf(job, *serverName);
    if (item && (item->Fields().flags2 & kReturnWhenReported)) return BringBack(job, *item);
    return S_OK;
}

// Declared ahead because the two are mutually recursive: Play starts a program, and the program's
// callbacks play further events.
void Play(CManagedJob& job, const JobEvent& event, FirstFailure& failure);

// The program of the job's type on its server folder alone; a program that fails has written its
// reason into its log and status text, and the script goes on.
void RunRefinement(CManagedJob& job, FirstFailure& failure) {
    using Kind = JobEvent::Kind;
    // Starts from the bits the job already has and only adds to them, so each report carries
    // everything ready so far rather than just the newest file.
    ULONG ready = job.ReadyFiles();
    const HRESULT status = RunRefinementProgram(job, [&](const std::string& name, bool statusText) {
        if (statusText) ready |= kReadyStatusText;
        JobEvent reported{Kind::ResultFile, name, ""};
        reported.readyFiles = ready;
        Play(job, reported, failure);
    });
    // Kept after the run, so a failure while reporting one of the files takes precedence over the
    // program's own status.
    failure.Keep(status);
    // Only S_OK counts as finished. Another success code is logged as "refined nothing", yet is
    // not a failure to FirstFailure.
    CallLog::Record("Host::RunProgram " + job.Prefix() + " PowderRefinement " +
                    (status == S_OK ? "finished" : "refined nothing"));
}

void RunProgram(CManagedJob& job, FirstFailure& failure) {
    if (job.JobType() == "PowderRefinement") {
        RunRefinement(job, failure);
        return;
    }
    // An unknown job type is logged and not treated as a failure, so the rest of the script still
    // plays and the handlers still hear its closing events.
    if (job.JobType() != "Quellan") {
        CallLog::Record("Host::RunProgram " + job.Prefix() + ": no program for job type \"" +
                        job.JobType() + "\"");
        return;
    }
    // The job prefix is the default seed name. The loop does not stop at a match, so the last
    // SeedName command wins.
    std::string seedName = job.Prefix();
    for (const auto& [name, value] : job.ServerCommands())
        if (name == "SeedName") seedName = value;
    using Kind = JobEvent::Kind;
    ULONG ready = job.ReadyFiles();
    Server::QuellanRecorder::Callbacks callbacks;
    callbacks.message = [&](const std::string& text) {
        Play(job, {Kind::LiveMessage, text, ""}, failure);
    };
    // Only the status file and the summary grid are reported. With seed name "abc", writing
    // "abc.xgd" sets kReadySummaryGrid and plays a ResultFile event, while any other name leaves
    // bit at 0 and is passed over. The callbacks capture locals by reference, so they are valid
    // only while this function runs.
    callbacks.fileWritten = [&](const std::string& name) {
        ULONG bit = 0;
        if (name == Server::kStatusFile)
            bit = kReadyStatusText;
        else if (name == seedName + ".xgd")
            bit = kReadySummaryGrid;
        if (bit == 0) return;
        ready |= bit;
        JobEvent reported{Kind::ResultFile, name, ""};
        reported.readyFiles = ready;
        Play(job, reported, failure);
    };
    // A false result is only logged and is not passed to failure. Failures met while playing the
    // callbacks' events are kept by Play itself.
    const bool finished = Server::RunQuellanProgram(job.ServerPath(""), seedName, callbacks);
    CallLog::Record("Host::RunProgram " + job.Prefix() + " Quellan " +
                    (finished ? "finished" : "failed"));
}

// Carries out one event. File work comes before the handlers are told, so they hear of a file or
// of the results once the host has dealt with them. Only that file work feeds failure; the
// handlers' answers do not.
void Play(CManagedJob& job, const JobEvent& event, FirstFailure& failure) {
    using Kind = JobEvent::Kind;
    switch (event.kind) {
        case Kind::RunProgram:
            RunProgram(job, failure);
            break;
        case Kind::Attach:
            Tell(job, "AttachJob", "",
                 [&](IHFManagedJobEvents* handler) { return handler->AttachJob(&job); });
            break;
        case Kind::Started:
            Tell(job, "OnJobStarted", "",
                 [](IHFManagedJobEvents* handler) { return handler->OnJobStarted(); });
            break;
        case Kind::LiveMessage: {
            // With live updates off the message is handed to DropLiveMessage and no handler hears
            // it.
            if (!job.ServerJob().LiveUpdates()) {
                job.ServerJob().DropLiveMessage();
                break;
            }
            QorBSTR message(event.text);
            Tell(job, "OnLiveMessage", event.text, [&](IHFManagedJobEvents* handler) {
                return handler->OnLiveMessage(message.Get());
            });
            break;
        }
        case Kind::Progress:
            Tell(job, "OnJobProgress", "",
                 [](IHFManagedJobEvents* handler) { return handler->OnJobProgress(); });
            break;
        case Kind::ResultFile: {
            std::string serverName;
            // A failed copy or return is kept but does not silence the event: once the name has
            // resolved, the handlers are still told.
            failure.Keep(ReportFile(job, event, &serverName));
            if (serverName.empty()) break;  // the name resolved to no file: nothing to report
            // Set before the handlers are told, so one that asks the job from inside OnResultFile
            // sees the bits belonging to this file.
            job.SetReadyFiles(event.readyFiles);
            QorBSTR name(serverName);
            Tell(job, "OnResultFile", serverName,
                 [&](IHFManagedJobEvents* handler) { return handler->OnResultFile(name.Get()); });
            break;
        }
        case Kind::ResultsReady:
            // The results folder has to be filled before OnResultsReady, since handlers may open
            // the files during that call.
            failure.Keep(BringBackResults(job));
            Tell(job, "OnResultsReady", "",
                 [](IHFManagedJobEvents* handler) { return handler->OnResultsReady(); });
            break;
        case Kind::StopFollowing:
            Tell(job, "StopFollowingJob", "",
                 [](IHFManagedJobEvents* handler) { return handler->StopFollowingJob(); });
            break;
        case Kind::Reattached:
            Tell(job, "OnJobReattached", "",
                 [](IHFManagedJobEvents* handler) { return handler->OnJobReattached(); });
            break;
        case Kind::Detach:
            Tell(job, "DetachJob", "",
                 [](IHFManagedJobEvents* handler) { return handler->DetachJob(); });
            // Must follow the Tell above: releasing first would leave no handlers to hear
            // DetachJob.
            job.ReleaseHandlers();
            break;
    }
}

bool IsBlank(char c) {
    // The cast matters: isspace is undefined for negative values, which a signed char holds for
    // bytes above 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// The running events go between the start and the first output. Each output becomes a ResultFile
// event with a source file, which ReportFile copies onto the server before the handlers hear of
// it.
std::vector<JobEvent> OutputPlaybackScript(
    const std::vector<std::pair<std::string, std::string>>& outputs,
    const std::vector<JobEvent>& running) {
    using Kind = JobEvent::Kind;
    std::vector<JobEvent> script{{Kind::Started, "", ""}};
    script.insert(script.end(), running.begin(), running.end());
    for (const auto& [name, source] : outputs) script.push_back({Kind::ResultFile, name, source});
    script.push_back({Kind::ResultsReady, "", ""});
    script.push_back({Kind::StopFollowing, "", ""});
    script.push_back({Kind::Detach, "", ""});
    return script;
}

// Lists no ResultFile events, because RunProgram plays them itself as the program writes its
// files.
std::vector<JobEvent> ProgramRunScript() {
    using Kind = JobEvent::Kind;
    return {{Kind::Started, "", ""},
            {Kind::RunProgram, "", ""},
            {Kind::ResultsReady, "", ""},
            {Kind::StopFollowing, "", ""},
            {Kind::Detach, "", ""}};
}

// The same order as ProgramRunScript, but without StopFollowing, so the handlers go from the
// results straight to DetachJob.
std::vector<JobEvent> SubmittedJobScript() {
    using Kind = JobEvent::Kind;
    return {{Kind::Started, "", ""},
            {Kind::RunProgram, "", ""},
            {Kind::ResultsReady, "", ""},
            {Kind::Detach, "", ""}};
}

// PlayJob refuses a job that is not started, so StartSubmitted comes first, and its failure means
// no event is played at all.
HRESULT RunSubmittedJob(CManagedJob& job, const std::vector<JobEvent>& script) {
    HRESULT status = job.StartSubmitted();
    if (FAILED(status)) return status;
    return PlayJob(job, script);
}

HRESULT PlayJob(CManagedJob& job, const std::vector<JobEvent>& script) {
    if (!job.Started())
        return Refuse(E_UNEXPECTED, "The job " + job.Prefix() + " has not been started.");
    FirstFailure failure;
    // The script plays to its end whatever fails, so its closing events still reach the handlers.
    // One FirstFailure spans all events and decides the result.
    for (const JobEvent& event : script) Play(job, event, failure);
    return failure.Status();
}

// Plays back a recorded run only if the job's input is byte for byte the one it was recorded from;
// otherwise the outputs would belong to a different calculation.
HRESULT PlayRecordedRun(CManagedJob& job, const RecordedRun& run,
                        const std::vector<JobEvent>& running) {
    if (!job.Started())
        return Refuse(E_UNEXPECTED, "The job " + job.Prefix() + " has not been started.");
    const std::string recordedInput = run.folder + "/" + run.input;
    std::string reason;
    const CFileTransferItem* input = nullptr;
    // A name equals its own WithExtension only if it already ends in that extension: with "cell",
    // "a.cell" stays the same and matches, while "a.param" becomes "a.cell" and does not. The
    // first match is used.
    for (const QorComPtr<CFileTransferItem>& item : job.Items())
        if (!input && WithExtension(item->ServerName(), run.input) == item->ServerName())
            input = item.Get();
    std::string recorded;
    std::string given;
    // The order of the tests matters: later branches dereference input, and the comparison needs
    // both files read.
    if (!input) {
        reason = "job " + job.Prefix() + " has no input file ." + run.input;
    } else if (FAILED(ReadWholeFile(recordedInput, &recorded))) {
        reason = "the recorded input " + recordedInput + " cannot be read";
    } else if (FAILED(job.ReadServerFile(input->ServerName(), &given))) {
        reason = "the job's input " + input->ServerName() + " is not on the server";
    } else if (given != recorded) {
        reason = "the job's input " + input->ServerName() + " differs from " + recordedInput +
                 ", the input the run was recorded from";
    }
    using Kind = JobEvent::Kind;
    if (!reason.empty()) {
        // The handlers still hear a start, a stop and a detach, so they are released even though
        // nothing is played back. PlayJob's status is dropped in favour of the more telling
        // refusal below.
        PlayJob(job,
                {{Kind::Started, "", ""}, {Kind::StopFollowing, "", ""}, {Kind::Detach, "", ""}});
        return Refuse(E_FAIL, "No recorded run for this input: " + reason + ".");
    }
    std::vector<std::pair<std::string, std::string>> outputs;
    // Recorded files are named by their bare extension: "xgd" is read from the file "xgd" in the
    // run's folder and reported as "%JOB_PREFIX%.xgd", which ReportFile resolves to a server name.
    for (const std::string& extension : run.outputs)
        outputs.emplace_back("%JOB_PREFIX%." + extension, run.folder + "/" + extension);
    return PlayJob(job, OutputPlaybackScript(outputs, running));
}

// A small scanner for the first Import element, not a full XML parser: attribute values are taken
// as written, with no entities decoded. The descriptor is filled only on success and left
// untouched by a malformed text.
HRESULT ReadImportDescriptor(const std::string& text, ImportDescriptor* descriptor) {
    auto malformed = [](const std::string& reason) {
        return Refuse(E_FAIL, "Malformed import descriptor: " + reason + ".");
    };
    const std::string opening = "<Import";
    std::size_t position = 0;
    for (;;) {
        position = text.find(opening, position);
        if (position == std::string::npos) return malformed("no Import element");
        position += opening.size();
        // The character after "<Import" must end the name. "<ImportFilter" has an 'F' there, so
        // the search goes on from that point.
        if (position < text.size() &&
            (IsBlank(text[position]) || text[position] == '/' || text[position] == '>'))
            break;
    }
    std::map<std::string, std::string> attributes;
    for (;;) {
        while (position < text.size() && IsBlank(text[position])) ++position;
        if (position >= text.size()) return malformed("the Import element is not closed");
        if (text[position] == '>' || text.compare(position, 2, "/>") == 0) break;
        std::size_t nameStart = position;
        while (position < text.size() && !IsBlank(text[position]) && text[position] != '=' &&
               text[position] != '>' && text[position] != '/')
            ++position;
        std::string name = text.substr(nameStart, position - nameStart);
        if (name.empty()) return malformed("an unexpected '/' in the Import element");
        while (position < text.size() && IsBlank(text[position])) ++position;
        if (position >= text.size() || text[position] != '=')
            return malformed("the attribute " + name + " has no value");
        ++position;
        while (position < text.size() && IsBlank(text[position])) ++position;
        if (position >= text.size() || (text[position] != '"' && text[position] != '\''))
            return malformed("the value of " + name + " is not quoted");
        // The value ends at the same kind of quote that opened it, so a double quote may stand
        // inside single quotes and the other way round.
        std::size_t close = text.find(text[position], position + 1);
        if (close == std::string::npos) return malformed("the value of " + name + " is not closed");
        // A repeated attribute overwrites the earlier one, so the last value counts.
        attributes[name] = text.substr(position + 1, close - position - 1);
        position = close + 1;
    }
    // Indexing the map yields an empty string for an absent attribute, so missing and empty values
    // meet the same refusals below.
    std::string type = attributes["Type"];
    // The output is looked for beside the descriptor: a Type with a folder in it would leave it.
    if (type.find_first_of("/\\:") != std::string::npos)
        return malformed("the Type \"" + type + "\" is not a file extension");
    // WithExtension adds the dot itself, so ".csv" is reduced to "csv" to avoid "grid..csv". A
    // Type of just "." becomes empty and is refused by the next test.
    if (!type.empty() && type.front() == '.') type.erase(0, 1);
    if (type.empty()) return malformed("the Import element names no Type");
    if (attributes["ImporterProgID"].empty())
        return malformed("the Import element names no ImporterProgID");
    descriptor->type = type;
    descriptor->importerProgId = attributes["ImporterProgID"];
    return S_OK;
}

}  // namespace Host
