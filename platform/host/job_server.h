// The stand-in host's simulated job server: it plays a started job as a script of events to the
// job's notification handlers, copying files between the job's server and results folders as the
// file-transfer items say (the flag words are described in job_manager.h). It runs no program: a
// script plays back output files that a program wrote elsewhere, and a recorded run of a genuine
// program is played back only for the input it was recorded from.
//
// What the host does with an import descriptor, an item whose content is
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!DOCTYPE Import []>
//   <Import Type="itout" ImporterProgID="KTXQuarzel.QuarzelIto15Import"/>
// when the results are ready: the output beside the descriptor with the extension Type
// ("Job1.itout" for the descriptor "Job1.xgd") is read through the importer that ImporterProgID
// names into a new grid document, which is saved in the results folder under the descriptor's name
// ("Job1.xgd"). Only the Import element is read; attributes may come in any order, in single or
// double quotes, among others.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/job_manager.h"

namespace Host {

// One step of a job's life.
struct JobEvent {
    enum class Kind {
        Attach,         // AttachJob again, as after the host was restarted
        Started,        // OnJobStarted
        LiveMessage,    // OnLiveMessage(text)
        Progress,       // OnJobProgress
        ResultFile,     // the program has written the file text: OnResultFile(its server name)
        ResultsReady,   // files brought back and imported, then OnResultsReady
        StopFollowing,  // StopFollowingJob
        Reattached,     // OnJobReattached
        Detach,         // DetachJob; the job then lets go of its handlers
        // The program of the job's type runs on the job's server folder; what it tells as it
        // runs becomes events: each live message a LiveMessage, each status text a ResultFile
        // "Status.txt" with kReadyStatusText, its summary grid a ResultFile with
        // kReadySummaryGrid. "Quellan" runs the structure search (server/quellan_run.h) on
        // "dcInFile.dat", its files named by the job's "SeedName"; "PowderRefinement" runs the
        // refinement of a submitted job (refinement_run.h), each file but the ".trj" a ResultFile
        // (its status text with kReadyStatusText), every file coming back with the results; a job
        // of another type has no program here and the event does nothing.
        RunProgram,
    };
    Kind kind;
    // LiveMessage: the message. ResultFile: the file's name, placeholders allowed
    // ("%JOB_PREFIX%.itout").
    std::string text;
    // ResultFile: a file copied into the server folder as what the program wrote; empty when the
    // file is there already.
    std::string sourceFile;
    // ResultFile: the job's ready-file word from this event on (kReadyStatusText and the like).
    ULONG readyFiles = 0;
};

// The script of a run whose program wrote these files (name, file played back): started, the
// server's own events while the program runs (live messages, status texts), a result file each,
// results ready, stop following, detached.
std::vector<JobEvent> OutputPlaybackScript(
    const std::vector<std::pair<std::string, std::string>>& outputs,
    const std::vector<JobEvent>& running = {});

// The script of a run of the job type's own program: started, the program, results ready, stop
// following, detached.
std::vector<JobEvent> ProgramRunScript();

// The script of a submitted server job (IHFCorServerJob::Submit): started, the program of its
// type, results ready, detached.
std::vector<JobEvent> SubmittedJobScript();

// The server takes up a submitted job: the job starts (its handlers are made and told AttachJob,
// CManagedJob::StartSubmitted) and plays the script. A job that cannot start is refused with its
// reason recorded as the last error, and nothing is played.
HRESULT RunSubmittedJob(CManagedJob& job,
                        const std::vector<JobEvent>& script = SubmittedJobScript());

// A run of a program recorded by hand, kept in one folder: the input file the program read and the
// files it wrote, each named after the extension of the job's file it stands for. An ITO15 run is
// "itin" (what the job uploads as "%JOB_PREFIX%.itin"), "itout" and "itcout" (what the program
// writes as "%JOB_PREFIX%.itout" and "%JOB_PREFIX%.itcout").
struct RecordedRun {
    std::string folder;
    std::string input;                 // "itin"
    std::vector<std::string> outputs;  // "itout", "itcout"
};

// Plays back the recorded run on a started job (OutputPlaybackScript of its outputs) when the job's
// input file on the server is byte for byte the recorded input. Otherwise the job starts and ends
// without results and the call fails with E_FAIL, "No recorded run for this input: ..." recorded
// as the last error: a job is never handed the listing of another input.
// The server's own events while the program runs come between the start and the program's files.
HRESULT PlayRecordedRun(CManagedJob& job, const RecordedRun& run,
                        const std::vector<JobEvent>& running = {});

// Plays the script on a started job. Every event reaches every handler whatever the handlers
// answer; each answer is recorded in the call log. A live message is delivered only while the
// job's live updates are on, and counted as dropped otherwise. When the results are ready, a file
// to copy back that the server never wrote is skipped (the job lists it, and the log says so): a
// job's end does not expect every file; the files a program wrote (CManagedJob::RunFiles) all
// come back, listed as visible. The server's own failures (a file that cannot be copied,
// a malformed descriptor, an output that an import descriptor names missing, an import that
// fails) leave nothing half-written in the results folder and do not stop the script: the first
// of them is returned, with its reason recorded as the last error.
HRESULT PlayJob(CManagedJob& job, const std::vector<JobEvent>& script);

struct ImportDescriptor {
    std::string type;
    std::string importerProgId;
};
// Reads the Import element of a descriptor; a malformed one fails with E_FAIL and the reason
// recorded as the last error.
HRESULT ReadImportDescriptor(const std::string& text, ImportDescriptor* descriptor);

}  // namespace Host
