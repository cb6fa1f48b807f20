// The refinement job handler: sequences of job events over a job of the stand-in's job manager,
// each with the statuses answered, the views opened, the flags left and what the host was asked,
// and the failures of the host's utilities, each coming back as it was raised.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/whole_file.h"
#include "interfaces/pivmel.h"
#include "refinement/refinement_job_handler.h"
#include "refinement_handler_test_support.h"

namespace {

using namespace refinement_test;
using Host::CallLog;
namespace fs = std::filesystem;

// Plays sequences of job events into a refinement job handler and compares what they leave behind
// with a list of expected results. A Case holds Steps, and Play turns a step's Event into one call
// on the handler's event interface, or on the job itself for HostReleases. The test's loop gives
// each case a new project, job and handler, plants a step's fault just before its call and clears
// it just after. Views, flags, held jobs, call log, folder files and locks are compared once the
// last step is done, so they sum up the whole sequence.
enum class Event {
    Attach,
    AttachNull,
    Detach,
    Started,
    ResultsReady,
    ResultFile,
    LiveMessage,
    Seventh,
    StopFollowing,
    Reattached,
    // Not an event: the host lets the job's handlers go (as after a detachment).
    HostReleases,
};

// One event with the answer it must give. The constructor's defaults let a case write only the
// event and its argument when the call succeeds, and add an outcome or a fault where it does not.
struct Step {
    Step(Event event, std::string argument, Outcome outcome = {S_OK, ""}, std::string fault = "")
        : event(event),
          argument(std::move(argument)),
          outcome(std::move(outcome)),
          fault(std::move(fault)) {}
    Event event;
    // Passed on only by ResultFile and LiveMessage. The other events ignore it, though a mismatch
    // still prints it beside the failure.
    std::string argument;
    // Status and error text are compared together, so the right status with the wrong text is a
    // failure.
    Outcome outcome;
    // A call that fails at this step alone, with E_FAIL and the host's text kHostFault.
    std::string fault;
};

// Rows fill this by position, so a field put in the middle shifts the values after it. The last
// three lists may be left out, with different effects: an empty absent checks nothing, while empty
// files or locked demand that there be none.
struct Case {
    const char* name;
    std::vector<Step> steps;
    // Names of the documents views were opened on, in order.
    std::vector<std::string> views;
    // One flag per kind of file, in the order status text, structure, chart; true means that the
    // first of that kind has still to be viewed. Viewing first.xsd gives {true, false, true}, and
    // pattern.xcd after it gives {true, false, false}.
    std::vector<bool> flags;
    bool managedJobHeld;
    // Kept apart from managedJobHeld because the two can differ: when get_Job fails during the
    // attachment, the managed job stays held and this one is false.
    bool serverJobHeld;
    // Entries of the call log (by their beginnings), in this order among the others.
    std::vector<std::string> calls;
    // Entries that must not be in the log.
    std::vector<std::string> absent = {};
    // Files of the results folder at the end (names).
    std::vector<std::string> files = {};
    // Documents of the results folder locked by the handler's owner at the end (names).
    std::vector<std::string> locked = {};
};

const Outcome kOk = {S_OK, ""};
// Planned faults are raised with this pair, and the steps that plan one expect the same pair back,
// so a handler that put its own text in place of the host's would fail.
const Outcome kHostFault = {E_FAIL, "The host fails here."};

// The server's files of the cases, each document named after its file's stem.
void StageServerFiles(Host::CManagedJob& job) {
    auto model = [](const std::string& name) {
        return RefinementProject::NewRutile(name)->ToText();
    };
    auto chart = [](const std::string& name) {
        // The name has to be set before the text is taken, since views and locks are compared by
        // document name: pattern.xcd must open as "pattern".
        auto document = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
        document->SetName(name);
        return document->ToText();
    };
    // Two files share the words "Job1 Status.txt" to separate name from extension. The one ending
    // in .xsd is a structure to look at, yet it must lower the first flag, so that the plain text
    // after it is not viewed and first.xsd still is. No file called missing.xsd is staged, which
    // is what makes its download fail.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.xsd", model("first")},
        {"second.xsd", model("second")},
        {"pattern.xcd", chart("pattern")},
        {"later.xcd", chart("later")},
        {"Job1 Status.txt", "Pawley, cycle 3\n"},
        {"Job1 Status.txt.xsd", model("Job1 Status.txt")},
        {"run.log", "cycle 1\ncycle 2\n"},
    };
    // A failed write leaves only this function, because ASSERT returns from the function it stands
    // in. The caller still plays the case, with files short.
    for (const auto& [name, bytes] : files)
        ASSERT_EQ(Host::WriteWholeFile(job.ServerFolder() + "/" + name, bytes), S_OK);
}

// Gives back the handler's status unchecked; the caller compares it, together with the error text,
// with the step's outcome.
HRESULT Play(const Step& step, DirectHandler& handler, Host::CManagedJob& job) {
    IHFManagedJobEvents* events = handler.Events();
    QorBSTR argument(step.argument);
    switch (step.event) {
        case Event::Attach:
            return events->AttachJob(&job);
        case Event::AttachNull:
            return events->AttachJob(nullptr);
        case Event::Detach:
            return events->DetachJob();
        case Event::Started:
            return events->OnJobStarted();
        case Event::ResultsReady:
            return events->OnResultsReady();
        case Event::ResultFile:
            return events->OnResultFile(argument.Get());
        case Event::LiveMessage:
            return events->OnLiveMessage(argument.Get());
        case Event::Seventh:
            return events->OnJobProgress();
        case Event::StopFollowing:
            return events->StopFollowingJob();
        case Event::Reattached:
            return events->OnJobReattached();
        // This goes to the job and not to the handler, so the S_OK is supplied here to match a
        // step's default outcome. The case about dropped locks plays it after Detach and expects
        // no locked document afterwards.
        case Event::HostReleases:
            job.ReleaseHandlers();
            return S_OK;
    }
    // Reached only by a value that has no case above. Leaving out a default label lets the
    // compiler warn when a new Event is not handled.
    return E_UNEXPECTED;
}

// Collects names in the order in which the document manager lists its open documents, so
// Case::locked has to follow that order. Open objects with no document behind them are skipped,
// and locks held under another owner do not count.
std::vector<std::string> LockedDocuments(Host::InMemoryHost& host) {
    std::vector<std::string> names;
    for (const QorComPtr<IUnknown>& open : DocumentManagerOf(host).OpenDocuments())
        if (Host::CDocumentBase* document = Host::DocumentOf(open.Get()))
            if (document->IsLockedBy(Pivmel::kResultLockOwner)) names.push_back(document->Name());
    return names;
}

TEST(RefinementJobHandlerTest, EventSequences) {
    const Step attach{Event::Attach, ""};
    const Step started{Event::Started, ""};
    auto file = [](const char* name, Outcome outcome = kOk, std::string fault = "") {
        return Step(Event::ResultFile, name, outcome, fault);
    };
    // The flags before anything has been viewed. A re-attachment brings them back, but a
    // detachment does not: the case that stops following, receives first.xsd and then detaches
    // ends with {true, false, true}.
    const std::vector<bool> allTrue = {true, true, true};
    // Takes the name as it appears in the message, already in quotes and with backslashes doubled:
    // the file ..\x.xsd is reported as "..\\x.xsd".
    auto refused = [](const std::string& quoted) {
        return Outcome{E_INVALIDARG, "The server's file " + quoted +
                                         " cannot be kept in the job's results folder."};
    };

    // The failure rows rest on the order of work. A file is downloaded, imported and viewed, and
    // its flag falls only after that: when the import or the view fails, first.xsd is in the
    // folder while the flags are still all true. A failed download leaves neither, so second.xsd
    // becomes the first structure viewed. On re-attachment the flags are already raised when the
    // live updates or the results folder fail, so those rows end with all true and no lock.
    const Case cases[] = {
        {"events before the attachment do nothing",
         {{Event::Detach, ""},
          {Event::Started, ""},
          {Event::ResultFile, "first.xsd"},
          {Event::StopFollowing, ""},
          {Event::Reattached, ""},
          {Event::LiveMessage, "anything"},
          {Event::Seventh, ""}},
         {},
         allTrue,
         false,
         false,
         {},
         {"Pivmel::", "Jorvat::", "IHFJob::"},
         {}},
        {"a null job is refused and the jobs held stay",
         {attach,
          {Event::AttachNull, "", {E_INVALIDARG, "No valid job supplied."}},
          started,
          file("first.xsd")},
         {"first"},
         {true, false, true},
         true,
         true,
         {"IHFJob::StartLiveUpdates 1", "Pivmel::ImportAndView"},
         {},
         {"first.xsd"}},
        {"the first structure and the first chart are viewed, the second structure only imported",
         {attach, started, file("first.xsd"), file("second.xsd"), file("pattern.xcd")},
         {"first", "pattern"},
         {true, false, false},
         true,
         true,
         {"Pivmel::StartLiveUpdates", "IHFJob::StartLiveUpdates 1", "Pivmel::ImportAndView",
          "Pivmel::ImportAndView", "Pivmel::ImportAndView"},
         {},
         {"first.xsd", "pattern.xcd", "second.xsd"}},
        {"a status text named with a structure's extension counts as a status text",
         {attach, started, file("Job1 Status.txt.xsd"), file("Job1 Status.txt"), file("first.xsd")},
         {"Job1 Status.txt", "first"},
         {false, false, true},
         true,
         true,
         {},
         {},
         {"Job1 Status.txt", "Job1 Status.txt.xsd", "first.xsd"}},
        {"a file of no kind is imported unviewed and no flag changes",
         {attach, started, file("run.log")},
         {},
         allTrue,
         true,
         true,
         {"Pivmel::DownloadFile \"run.log\"", "Pivmel::ImportAndView"},
         {"IHFDocumentManager::ImportDocument"},
         {"run.log"}},
        {"a re-attachment views the first of each kind again and locks the result documents",
         {attach,
          started,
          file("first.xsd"),
          file("pattern.xcd"),
          {Event::Reattached, ""},
          file("second.xsd"),
          file("later.xcd")},
         {"first", "pattern", "second", "later"},
         {true, false, false},
         true,
         true,
         {"Pivmel::StartLiveUpdates", "Pivmel::StartLiveUpdates", "Pivmel::DocumentLock",
          "Pivmel::DocumentLock", "Pivmel::DocumentLock"},
         {},
         {"first.xsd", "later.xcd", "pattern.xcd", "second.xsd"},
         {"first", "pattern"}},
        {"the host drops the result locks when it lets the job go",
         {attach,
          started,
          file("first.xsd"),
          {Event::Reattached, ""},
          {Event::Detach, ""},
          {Event::HostReleases, ""}},
         {"first"},
         allTrue,
         false,
         false,
         {"Pivmel::DocumentLock", "Pivmel::StopLiveUpdates"},
         {},
         {"first.xsd"}},
        {"stopping keeps both jobs, and the detachment stops the live updates again",
         {attach,
          started,
          {Event::StopFollowing, ""},
          file("first.xsd"),
          {Event::Detach, ""},
          {Event::Started, ""}},
         {"first"},
         {true, false, true},
         false,
         false,
         {"IHFJob::StartLiveUpdates 1", "IHFJob::StopLiveUpdates 0", "Pivmel::ImportAndView",
          "IHFJob::StopLiveUpdates 0"},
         {},
         {"first.xsd"}},
        {"live messages and the seventh operation answer S_OK",
         {attach,
          started,
          {Event::LiveMessage, "Rwp 12.5"},
          {Event::Seventh, ""},
          {Event::LiveMessage, ""}},
         {},
         allTrue,
         true,
         true,
         {},
         {},
         {}},
        {"a result file before the start is viewed, once per kind",
         {attach, file("first.xsd"), file("second.xsd")},
         {"first"},
         {true, false, true},
         true,
         true,
         {},
         {"Pivmel::StartLiveUpdates"},
         {"first.xsd", "second.xsd"}},
        {"a job that cannot report its server-side job is kept, and later events do nothing",
         {{Event::Attach, "", kHostFault, "IHFManagedJob::get_Job"}, started, file("first.xsd")},
         {},
         allTrue,
         true,
         false,
         {},
         {"Pivmel::"},
         {}},
        {"names that would leave the results folder are refused and nothing is written",
         {attach, started, file("..\\x.xsd", refused("\"..\\\\x.xsd\"")),
          file("/etc/x.xsd", refused("\"/etc/x.xsd\"")), file("C:x.xsd", refused("\"C:x.xsd\""))},
         {},
         allTrue,
         true,
         true,
         {"Jorvat::CreateOperation", "Pivmel::DeduceClientFileName \"..\\\\x.xsd\"",
          "IHFOperation ended Job Result Import"},
         {"Pivmel::MakeClientFileURL", "Pivmel::DownloadFile", "IHFJobFileTransfer::"},
         {}},
        {"a re-attachment whose results folder cannot be had answers the host's status",
         {attach,
          started,
          file("first.xsd"),
          {Event::Reattached, "", kHostFault, "IHFManagedJob::get_ResultsFolder"}},
         {"first"},
         allTrue,
         true,
         true,
         {"Pivmel::StartLiveUpdates", "IHFManagedJob::get_ResultsFolder"},
         {"Pivmel::DocumentLock"},
         {"first.xsd"}},
        {"the import's operation is held to the end of the result file",
         {attach, started, file("first.xsd")},
         {"first"},
         {true, false, true},
         true,
         true,
         {"Jorvat::CreateOperation", "IHFOperationManager::BeginOperation Job Result Import",
          "Pivmel::DeduceClientFileName", "Pivmel::MakeClientFileURL", "Pivmel::DownloadFile",
          "IHFJobFileTransfer::DownloadFile", "Pivmel::ImportAndView",
          "IHFOperation ended Job Result Import"},
         {},
         {"first.xsd"}},
        {"a failed start of the live updates on re-attachment leaves the flags reset and nothing "
         "locked",
         {attach,
          started,
          file("first.xsd"),
          {Event::Reattached, "", kHostFault, "Pivmel::StartLiveUpdates"}},
         {"first"},
         allTrue,
         true,
         true,
         {},
         {"Pivmel::DocumentLock"},
         {"first.xsd"}},
        {"a failed download leaves the flag and answers the utility's error",
         {attach, started, file("first.xsd", kHostFault, "Pivmel::DownloadFile"),
          file("second.xsd")},
         {"second"},
         {true, false, true},
         true,
         true,
         {"Pivmel::DownloadFile", "IHFOperation ended Job Result Import"},
         {},
         {"second.xsd"}},
        {"a download the server cannot make answers its status",
         {attach, started,
          file("missing.xsd", {E_FAIL, "The file missing.xsd is not on the server."})},
         {},
         allTrue,
         true,
         true,
         {"IHFJobFileTransfer::DownloadFile"},
         {"Pivmel::ImportAndView"},
         {}},
        {"a failed import leaves its flag as it was",
         {attach, started, file("first.xsd", kHostFault, "Pivmel::ImportAndView")},
         {},
         allTrue,
         true,
         true,
         {},
         {},
         {"first.xsd"}},
        {"a failed view answers the host's status after the import",
         {attach, started, file("first.xsd", kHostFault, "IHFViewManager::OpenView")},
         {},
         allTrue,
         true,
         true,
         {"IHFDocumentManager::ImportDocument"},
         {},
         {"first.xsd"}},
        {"an operation that cannot be made answers its failure before any download",
         {attach, started, file("first.xsd", kHostFault, "Jorvat::CreateOperation")},
         {},
         allTrue,
         true,
         true,
         {},
         {"Pivmel::DownloadFile"},
         {}},
        {"a failed stop of the live updates answers its failure and keeps both jobs",
         {attach,
          started,
          {Event::StopFollowing, "", kHostFault, "IHFJob::StopLiveUpdates"},
          {Event::Detach, "", kHostFault, "Pivmel::StopLiveUpdates"}},
         {},
         allTrue,
         true,
         true,
         {},
         {},
         {}},
    };

    // The checks in this loop are EXPECTs, so one failing case does not hide those after it, and
    // the trace puts the case's name on each failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is carried over between cases. As locals these are destroyed in reverse, the
        // handler first, then this reference to the job, and the project last.
        RefinementProject project;
        Host::InMemoryHost& host = project.HostApp();
        QorComPtr<Host::CManagedJob> job = NewRefinementJob(host, project.Jobs());
        StageServerFiles(*job.Get());
        DirectHandler handler(host);
        // The log and the list of views start empty at the first step. Cleared any earlier, they
        // could hold set-up calls that satisfy an entry of calls or break one of absent.
        Host::ResetObservations();
        host.ClearOpenedViews();
        for (const Step& step : c.steps) {
            if (!step.fault.empty())
                Host::PlanFault(step.fault, kHostFault.status, kHostFault.message);
            EXPECT_EQ(Result(Play(step, handler, *job.Get())), step.outcome) << step.argument;
            // Drops a fault that the step never reached, so that it cannot strike a later one.
            // After the failed download of first.xsd, the same call must work for second.xsd.
            Host::ClearFaults();
        }
        // Compared as a whole list, so a view too many fails just as a missing one does; this is
        // how a second structure is shown to be only imported.
        EXPECT_EQ(host.OpenedViews(), c.views);
        const std::deque<bool>& flags = handler->ViewOnceFlags();
        EXPECT_EQ(std::vector<bool>(flags.begin(), flags.end()), c.flags);
        // Only whether a job is held is checked here, for this one and the server-side job, and
        // not which object it is.
        EXPECT_EQ(handler->Job() != nullptr, c.managedJobHeld);
        EXPECT_EQ(handler->ServerJob() != nullptr, c.serverJobHeld);
        // Other entries may lie between the expected ones, and a case with an empty list checks
        // nothing here.
        EXPECT_TRUE(InOrder(CallLog::Entries(), c.calls));
        // An entry is matched by its beginning, so "Pivmel::" alone rules out that whole group of
        // calls.
        for (const std::string& absent : c.absent)
            EXPECT_TRUE(CallLog::EntriesOf(absent).empty()) << absent;
        std::vector<std::string> files;
        // The expected names stand in name order with capitals first, not in order of arrival:
        // pattern.xcd comes before second.xsd although it was delivered after it.
        for (const Host::ResultFile& f : job->FolderFiles())
            files.push_back(fs::path(f.path).filename().string());
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(LockedDocuments(host), c.locked);
    }
}

}  // namespace
