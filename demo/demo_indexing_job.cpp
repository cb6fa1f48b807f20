// The indexing jobs of the demo: four described for the bundled peak grid, and an ITO15 job on the
// simulated pattern played back from the recorded run of its own input.
#include "demo/demo_indexing_job.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "demo/demo_host.h"
#include "demo/demo_job_events.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "qor/qor_types.h"

namespace demo {
namespace {

// Uses the indexing component in two ways: to describe a job for four programs in turn and keep
// just the input text, and to run an ITO15 job to its end and load its results grid. Both ways
// install a new job manager in the host, make a document active and write the program's name into
// the "PowderIndexing" state before they call the component. The job itself is then read from the
// end of the manager's list. The described jobs give their folders back, while the started one
// goes on through the playback, the printed call log and the saved grid.
QorComPtr<IKTPowderIndexing> Indexing(Host::InMemoryHost& host) {
    QorComPtr<IHFLogic> logic = host.Logic("PowderIndexing");
    if (!logic) Fail("The indexing component is not available.");
    return QorComPtr<IKTPowderIndexing>(logic.Get(), IID_IKTPowderIndexing, true);
}

// The two-theta positions of the grid's first column, as a stick pattern: the scope of the
// described jobs, whose document a started job would upload as its pattern.
QorComPtr<Host::CChartDocument> StickPattern(IPKGridDocument* peaks) {
    QorComPtr<IPKGridSheet> sheet;
    Check(peaks->get_Sheet(1, sheet.Out()), "the peak grid's sheet");
    LONG rows = 0;
    Check(sheet->get_RowCount(&rows), "the peak grid's rows");
    std::vector<double> positions;
    for (LONG row = 1; row <= rows; ++row) {
        QorVariant value;
        Check(sheet->get_Cell(1, row, value.Out()), "a two-theta cell of the peak grid");
        positions.push_back(value.Double());
    }
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->SetName("Rutile peaks");
    chart->Chart(1)->SetTitle("Observed peaks");
    chart->Chart(1)->AddGraph()->SetPoints(positions, std::vector<double>(positions.size(), 100.0));
    return chart;
}

// The quotes keep an absent value apart from a real one: an empty text prints as a bare -, while a
// text that is itself a dash prints as "-" in quotes.
std::string Shown(const std::string& text) {
    return text.empty() ? "-" : "\"" + text + "\"";
}

void PrintJob(const Host::CManagedJob& job) {
    std::printf("  job %s of type %s, task \"%s\", server folder %s\n", job.Prefix().c_str(),
                job.JobType().c_str(), job.TaskType().c_str(), job.ServerFolder().c_str());
    for (const std::string& moniker : job.HandlerMonikers())
        std::printf("  handler %s\n", moniker.c_str());
    std::printf("  file-transfer items:\n");
    for (const auto& item : job.Items()) {
        const Host::FileTransferFields& fields = item->Fields();
        std::printf("    %-42s -> %-20s 0x%02X 0x%02X key %s document %s import/export %s\n",
                    fields.name.c_str(), item->ServerName().c_str(),
                    static_cast<unsigned>(fields.flags1), static_cast<unsigned>(fields.flags2),
                    Shown(fields.key).c_str(), Shown(fields.documentProgId).c_str(),
                    Shown(fields.importExportProgId).c_str());
    }
    std::printf("  server commands:\n");
    for (const auto& [name, value] : job.ServerCommands())
        std::printf("    %s = %s\n", name.c_str(), value.c_str());
    for (const auto& item : job.Items()) {
        // The first item carries the program's input text, not an import descriptor, so it is left
        // out by comparing object addresses. Calling front() is valid here because the loop body
        // runs only when the list has an item.
        if (item.Get() == job.Items().front().Get() || !item->HasContent()) continue;
        std::printf("  import descriptor %s:\n%s", item->ServerName().c_str(),
                    item->Content().c_str());
    }
}

// A job that was only described never reaches the server: the host discards it with the folders
// it reserved, which are still empty.
void DiscardFolders(const Host::CManagedJob& job) {
    std::error_code notEmpty;  // a folder that holds something stays
    // std::filesystem::remove deletes a directory only when it is empty, and the overload with an
    // error code reports a refusal there instead of throwing. The code is not read afterwards, so
    // a folder that stays does not stop the demo.
    std::filesystem::remove(job.ServerFolder(), notEmpty);
    std::filesystem::remove(job.ResultsFolder(), notEmpty);
}

}  // namespace

void WriteInputFiles(Host::InMemoryHost& host, IPKGridDocument* peaks) {
    std::printf("\nThe input files of the four programs for the peaks of that grid marked YES:\n");
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    QorComPtr<IHFDocumentRoot> shown(peaks, IID_IHFDocumentRoot, true);
    host.SetActiveDocument(shown.Get());
    QorComPtr<Host::CChartDocument> pattern = StickPattern(peaks);
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderIndexing");
    if (!settings) Fail("The indexing component's state is not available.");
    QorComPtr<IKTPowderIndexing> indexing = Indexing(host);
    // The job is only described, never started: its first item holds the program's input text.
    const char* const kPrograms[] = {"DICVOL91", "TREOR90", "ITO15", "Vormix"};
    for (const char* program : kPrograms) {
        // ConfigureIndexingJob is given no program name, so the choice has to be in the state
        // before the job is configured.
        Check(settings->SetTextValue(u"IndexingProgram", program), "IndexingProgram");
        QorComPtr<IUnknown> made;
        QorBSTR type("PowderIndexing");
        QorVariant moniker = QorVariant::Text("ModuleManager!KTXQuarzel.Extension!DiffJobTemplate");
        QorVariant none;
        Check(jobs->CreateJob(type.Get(), moniker.Get(), none.Get(), made.Out()), "CreateJob");
        QorComPtr<IHFManagedJob> job(made.Get(), IID_IHFManagedJob, true);
        // The stick pattern is built once before the loop and serves as the scope of all four
        // jobs, so their inputs differ by program and not by peaks.
        Check(job->put_Scope(pattern->Unknown()), "put_Scope");
        Check(indexing->ConfigureIndexingJob(job.Get(), 0),
              std::string("ConfigureIndexingJob for ") + program);
        // CreateJob hands back an interface, but the items and folders are read from the host's
        // own job object. One manager serves the whole loop and its list grows with each round, so
        // the job just made is the last one.
        Host::CManagedJob& described = *jobs->Jobs().back().Get();
        DiscardFolders(described);
        const Host::CFileTransferItem& input = *described.Items().front().Get();
        std::string name = input.ServerName();
        // Keeps the extension of the item's server name: an item called job.dat would be saved as
        // rutile.dat. The name must contain a dot, because without one rfind returns npos and
        // substr throws std::out_of_range.
        std::string path = host.DocumentsFolder() + "/rutile" + name.substr(name.rfind('.'));
        // Binary mode keeps the line ends exactly as the component wrote them.
        std::ofstream file(path, std::ios::binary);
        file << input.Content();
        // Closing flushes the buffer, so the test that follows also catches a write that fails at
        // the last moment, such as on a full disk.
        file.close();
        if (!file) Fail("cannot write " + path);
        std::printf("\n%s input, saved as %s:\n%s", program, path.c_str(), input.Content().c_str());
    }
}

QorComPtr<IPKGridDocument> RunIndexingJob(Host::InMemoryHost& host, const std::string& recording,
                                          IPKChart2dDocument* pattern) {
    std::printf("\nAn ITO15 indexing job on the simulated pattern's peaks:\n");
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    QorComPtr<IHFDocumentRoot> shown(pattern, IID_IHFDocumentRoot, true);
    host.SetActiveDocument(shown.Get());
    std::printf("  the active view shows the pattern with its peak markers\n");

    // The settings of the recorded run: every crystal system, de Wolff figure of merit 5.
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderIndexing");
    if (!settings) Fail("The indexing component's state is not available.");
    Check(settings->SetTextValue(u"IndexingProgram", "ITO15"), "IndexingProgram");
    Check(settings->SetBool(u"UseTriclinic", VARIANT_TRUE), "UseTriclinic");
    Check(settings->SetDouble(u"DeWolffFOM", 5.0), "DeWolffFOM");

    QorComPtr<IUnknown> scope(pattern, IID_IUnknown, true);
    // Recording starts before the job does, so that the calls made during the start are in the log
    // PrintFollowedJob prints later.
    ObserveHostCalls();
    Check(Indexing(host)->StartIndexingJob(scope.Get()), "StartIndexingJob");
    // The job belongs to the list of the local manager, which stays in scope until the function
    // returns, and the reference is used almost that long.
    Host::CManagedJob& job = *jobs->Jobs().back().Get();
    PrintJob(job);

    std::printf(
        "  the server plays back the genuine ITO15 run recorded in %s, when this input is the one\n"
        "  it was recorded from, with a status text of ours reported twice and two live messages\n"
        "  of ours while the program runs:\n",
        recording.c_str());
    using Kind = Host::JobEvent::Kind;
    // Building this list already writes both status texts to disk, before the playback begins. The
    // turn numbers 1 and 2 give them separate files, status-1.txt and status-2.txt; with one
    // number for both, the second text would replace the first before either was reported.
    const std::vector<Host::JobEvent> running = {
        StatusTextReady(job, "ITO15 running: zone 1 of 12\n", 1),
        {Kind::LiveMessage, "ITO15 progress: zone 3 of 12", ""},
        {Kind::LiveMessage, "Structure_interm.txt!Translation 1 0.1 0 0!", ""},
        StatusTextReady(job, "ITO15 running: zone 12 of 12\n", 2),
    };
    // The status is kept instead of being checked at once, so that the files brought back are
    // listed even for a failed run. The failure is raised after that list, before anything reads
    // the results grid.
    HRESULT status = Host::PlayRecordedRun(job, {recording, "itin", {"itout", "itcout"}}, running);
    for (const Host::ResultFile& file : job.ResultFiles())
        std::printf("    back in the results: %s%s\n", file.path.c_str(),
                    file.visible ? "" : " (hidden)");
    if (FAILED(status))
        Fail(QorFormat("the ITO15 job %1 failed: 0x%2 %3", job.Prefix(), HexStatus(status),
                       QorResult::LastDescription()));
    PrintFollowedJob(host, job);
    std::string resultsGrid = job.ResultsPath(job.Prefix() + ".xgd");
    std::printf("  results grid saved as %s; its summary:\n", resultsGrid.c_str());
    auto results = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Check(Host::LoadGridDocumentFile(results.Get(), resultsGrid), "results grid");
    std::string text = Host::GridDocumentAsText(results.Get());
    // Prints the text up to its first blank line. Without a blank line find returns npos and
    // substr takes the whole text.
    std::printf("%s\n", text.substr(0, text.find("\n\n")).c_str());
    return results;
}

}  // namespace demo
