// An ITO15 indexing job for rutile: the lines in a grid in the active view, a pattern chart as the
// job's scope, the job as the module describes it, and the genuine ITO15 listing played back.
#include "demo/demo_indexing_job.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "demo/demo_host.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "qor/qor_types.h"

namespace demo {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The observed lines of an ITO15 input file: after the title and the two control cards, one
// two-theta position a line up to the closing "0.0".
std::vector<double> ReadItoLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail("Cannot read " + path);
    std::string line;
    int number = 0;
    auto next = [&] {
        if (!std::getline(file, line))
            Fail(QorFormat("%1 ends after line %2, before the closing 0.0.", path, number));
        ++number;
        std::size_t first = line.find_first_not_of(" \t");
        std::size_t last = line.find_last_not_of(" \t\r");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    };
    for (int card = 0; card < 3; ++card) next();
    std::vector<double> positions;
    for (;;) {
        next();
        if (line == "0.0") return positions;
        double position = 0.0;
        auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), position);
        if (error != std::errc() || end != line.data() + line.size())
            Fail(QorFormat("%1, line %2: \"%3\" is not a two-theta position.", path, number, line));
        positions.push_back(position);
    }
}

QorComPtr<IPKGridDocument> PeakGrid(const std::vector<double>& positions) {
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Check(Host::SetGridDocumentIdentity(grid.Get(), "Rutile lines", "demo-rutile-lines"), "grid");
    Check(grid->AddSheets(1), "AddSheets");
    QorComPtr<IPKGridSheet> sheet;
    Check(grid->get_Sheet(1, sheet.Out()), "get_Sheet");
    QorBSTR title("2-Theta");
    Check(sheet->put_ColumnCount(1), "put_ColumnCount");
    Check(sheet->put_ColumnTitle(1, title.Get()), "put_ColumnTitle");
    Check(sheet->AddRows(static_cast<LONG>(positions.size())), "AddRows");
    LONG row = 0;
    for (double position : positions)
        Check(sheet->put_Cell(1, ++row, QorVariant::Real(position).Get()), "put_Cell");
    return grid;
}

QorComPtr<Host::CChartDocument> PatternChart(const std::vector<double>& positions) {
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->SetName("Rutile pattern");
    chart->Chart(1)->SetTitle("Observed lines");
    chart->Chart(1)->AddGraph()->SetPoints(positions, std::vector<double>(positions.size(), 100.0));
    return chart;
}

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
        if (item.Get() == job.Items().front().Get() || !item->HasContent()) continue;
        std::printf("  import descriptor %s:\n%s", item->ServerName().c_str(),
                    item->Content().c_str());
    }
}

}  // namespace

QorComPtr<IPKGridDocument> RunIndexingJob(Host::InMemoryHost& host, const std::string& dataFolder,
                                          IHFDocumentRoot* peaksDocument, IUnknown* pattern) {
    std::printf("\nAn ITO15 indexing job for rutile:\n");
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());

    std::vector<double> positions = ReadItoLines(dataFolder + "/itin");
    QorComPtr<IPKGridDocument> grid = PeakGrid(positions);
    QorComPtr<IHFDocumentRoot> shown(grid.Get(), IID_IHFDocumentRoot, true);
    if (peaksDocument) {
        shown = QorComPtr<IHFDocumentRoot>(peaksDocument);
        std::printf("  the active view shows the pattern with its peak markers\n");
    } else {
        std::printf("  %zu observed lines in the active view's grid, from %s/itin\n",
                    positions.size(), dataFolder.c_str());
    }
    host.SetActiveDocument(shown.Get());
    QorComPtr<Host::CChartDocument> lines = PatternChart(positions);
    QorComPtr<IUnknown> scope(pattern ? pattern : lines->Unknown());

    // The settings of the genuine run: every crystal system, de Wolff figure of merit 5.
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderIndexing");
    if (!settings) Fail("The indexing component's state is not available.");
    Check(settings->SetTextValue(u"IndexingProgram", "ITO15"), "IndexingProgram");
    Check(settings->SetBool(u"UseTriclinic", VARIANT_TRUE), "UseTriclinic");
    Check(settings->SetDouble(u"DeWolffFOM", 5.0), "DeWolffFOM");

    QorComPtr<IKTPowderIndexing> indexing(host.Logic("PowderIndexing").Get(), IID_IKTPowderIndexing,
                                          true);
    Check(indexing->StartIndexingJob(scope.Get()), "StartIndexingJob");
    Host::CManagedJob& job = *jobs->Jobs().back().Get();
    PrintJob(job);

    std::printf("  the server plays back the genuine ITO15 listing of rutile:\n");
    HRESULT status = Host::PlayJob(job, Host::OutputPlaybackScript({
                                            {"%JOB_PREFIX%.itout", dataFolder + "/itout"},
                                            {"%JOB_PREFIX%.itcout", dataFolder + "/itcout"},
                                        }));
    for (const Host::ResultFile& file : job.ResultFiles())
        std::printf("    back in the results: %s%s\n", file.path.c_str(),
                    file.visible ? "" : " (hidden)");
    if (FAILED(status)) {
        std::printf("  the server reported 0x%08X: %s\n", static_cast<unsigned>(status),
                    QorResult::LastDescription().c_str());
        return QorComPtr<IPKGridDocument>();
    }
    std::string resultsGrid = job.ResultsPath(job.Prefix() + ".xgd");
    std::printf("  results grid saved as %s; its summary:\n", resultsGrid.c_str());
    auto results = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    Check(Host::LoadGridDocumentFile(results.Get(), resultsGrid), "results grid");
    std::string text = Host::GridDocumentAsText(results.Get());
    std::printf("%s\n", text.substr(0, text.find("\n\n")).c_str());
    return results;
}

void WriteInputFiles(Host::InMemoryHost& host, const std::string& dataFolder) {
    std::printf("\nThe input files of the four programs for the rutile lines of %s/itin:\n",
                dataFolder.c_str());
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    std::vector<double> positions = ReadItoLines(dataFolder + "/itin");
    QorComPtr<IPKGridDocument> grid = PeakGrid(positions);
    QorComPtr<IHFDocumentRoot> shown(grid.Get(), IID_IHFDocumentRoot, true);
    host.SetActiveDocument(shown.Get());
    QorComPtr<Host::CChartDocument> pattern = PatternChart(positions);
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderIndexing");
    if (!settings) Fail("The indexing component's state is not available.");
    QorComPtr<IKTPowderIndexing> indexing(host.Logic("PowderIndexing").Get(), IID_IKTPowderIndexing,
                                          true);
    // The job is only described, never started: its first item holds the program's input text.
    const char* const kPrograms[] = {"DICVOL91", "TREOR90", "ITO15", "Vormix"};
    for (const char* program : kPrograms) {
        Check(settings->SetTextValue(u"IndexingProgram", program), "IndexingProgram");
        QorComPtr<IUnknown> made;
        QorBSTR type("PowderIndexing");
        QorVariant moniker = QorVariant::Text("ModuleManager!KTXQuarzel.Extension!DiffJobTemplate");
        QorVariant none;
        Check(jobs->CreateJob(type.Get(), moniker.Get(), none.Get(), made.Out()), "CreateJob");
        QorComPtr<IHFManagedJob> job(made.Get(), IID_IHFManagedJob, true);
        Check(job->put_Scope(pattern->Unknown()), "put_Scope");
        Check(indexing->ConfigureIndexingJob(job.Get(), 0),
              std::string("ConfigureIndexingJob for ") + program);
        Host::CManagedJob& described = *jobs->Jobs().back().Get();
        const Host::CFileTransferItem& input = *described.Items().front().Get();
        std::string name = input.ServerName();
        std::string path = host.DocumentsFolder() + "/rutile" + name.substr(name.rfind('.'));
        std::ofstream(path, std::ios::binary) << input.Content();
        std::printf("\n%s input, saved as %s:\n%s", program, path.c_str(), input.Content().c_str());
    }
}

}  // namespace demo
