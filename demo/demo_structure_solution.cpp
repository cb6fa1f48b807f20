// The structure-solution launch of the demo.
#include "demo/demo_structure_solution.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "demo/demo_job_events.h"
#include "frame/module_interfaces.h"
#include "host/grid_document.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "interfaces/pk_model.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// "Rutile start": a document of the project made through its document manager and saved there.
QorComPtr<IHFDocumentRoot> SaveStartModel(Host::InMemoryHost& host,
                                          IPKAtomistic3dDocument* rutile) {
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentRoot> start;
    Check(documents->NewDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(),
                                 QorVariant().Get(), start.Out()),
          "a new model");
    QorComPtr<IPKAtomistic3dDocument> model(start.Get(), IID_IPKAtomistic3dDocument, true);
    double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
    Check(rutile->GetCell(&a, &b, &c, &alpha, &beta, &gamma), "rutile's cell");
    Check(model->put_Periodicity(3), "the start model's periodicity");
    Check(model->SetCell(a, b, c, alpha, beta, gamma), "the start model's cell");
    LONG operators = 0;
    Check(rutile->get_SymmetryOperatorCount(&operators), "rutile's symmetry");
    for (LONG i = 1; i <= operators; ++i) {
        QorBSTR triplet;
        Check(rutile->GetSymmetryOperator(i, triplet.Out()), "a symmetry operator");
        Check(model->AddSymmetryOperator(triplet.Get()), "the start model's symmetry");
    }
    Check(model->AddAtom(QorBSTR("Ti").Get(), 0, 0, 0, 1, 0.006), "Ti at 2a");
    Check(model->AddAtom(QorBSTR("O").Get(), 0.22, 0.22, 0, 1, 0.007), "O moved from 4f");
    // The search moves the oxygen as a motion group of its own.
    auto* own = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(start.Get()));
    if (!own) Fail("The start model is not a model document of the host.");
    own->AddMotionGroup({2});
    std::string path = host.DocumentsFolder() + "/Rutile start.xsd";
    QorVariant none, target = QorVariant::Text(path);
    Check(documents->SaveDocumentAs(start.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the start model");
    std::printf(
        "\nA structure-solution job: the start model \"Rutile start.xsd\" (rutile's cell and %ld\n"
        "operators, Ti at (0, 0, 0), O moved from (0.3048, 0.3048, 0) to (0.22, 0.22, 0), a "
        "motion\n"
        "group holding O) against the simulated pattern, launched by the \"Quellan\" component's\n"
        "Solve:\n",
        static_cast<long>(operators));
    return start;
}

std::string Shown(const std::string& text) {
    return text.empty() ? "empty" : "\"" + text + "\"";
}

void PrintFolder(const char* title, const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::printf("  %s:", title);
    for (const std::string& name : names) std::printf(" \"%s\"", name.c_str());
    std::printf("\n");
}

// The counts of the input's sections, and its opening lines.
void PrintInput(const std::string& path) {
    std::string text;
    Check(Host::ReadWholeFile(path, &text), "dcInFile.dat");
    std::istringstream lines(text);
    std::string line, counts;
    std::vector<std::string> opening;
    while (std::getline(lines, line)) {
        if (opening.size() < 6) opening.push_back(line);
        for (const char* section : {"state ", "symmetry ", "atoms ", "pattern "})
            if (line.rfind(section, 0) == 0) counts += (counts.empty() ? "" : ", ") + line;
    }
    std::printf("  dcInFile.dat, %zu bytes: %s; its first lines:\n", text.size(), counts.c_str());
    for (const std::string& first : opening) std::printf("    %s\n", first.c_str());
}

std::string Statistics(int step, double rwp, double temperature) {
    return QorFormat(
        "Statistic_interm.txt Step %1 Rwp %2 Best Rwp %2 Temperature %3 Av Step Width 0.2 "
        "Acceptance Ratio 0.45 Cycle 1 LowestnCC 0",
        step, rwp, temperature);
}

// The points of the chart's graphs, as its file keeps them.
void PrintChartPoints(const std::string& path, const std::string& project) {
    std::string text;
    Check(Host::ReadWholeFile(path, &text), "a live chart");
    std::printf("  chart %s:", path.substr(project.size()).c_str());
    std::istringstream lines(text);
    std::string line;
    bool points = false;
    while (std::getline(lines, line)) {
        if (line.rfind("graph ", 0) == 0) std::printf("\n    %s:", line.substr(6).c_str());
        points = line.rfind("points ", 0) == 0 ||
                 (points && line != "end" && line.rfind("graph ", 0) != 0);
        if (points && line.rfind("points ", 0) != 0) std::printf(" (%s)", line.c_str());
    }
    std::printf("\n");
}

// The job played with a short script of ours: statistics and moves of the O group, the status
// text twice, a second attachment and the re-attachment, the summary grid, the results, one
// message more, stop following, detach.
void FollowJob(Host::InMemoryHost& host, Host::CManagedJob& job) {
    using Kind = Host::JobEvent::Kind;
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    const std::string summary = job.ServerPath("summary-source.xgd");
    Check(Host::SaveGridDocumentFile(grid.Get(), summary), "the server's summary grid");
    const std::vector<Host::JobEvent> script = {
        {Kind::Started, "", ""},
        {Kind::LiveMessage, Statistics(10, 40.5, 1500), ""},
        {Kind::LiveMessage, "Structure_interm.txt!Translation 1 0.1 0 0!", ""},
        StatusTextReady(job, "Quellan: cycle 1 of 2\n", 1),
        {Kind::Attach, "", ""},
        {Kind::Reattached, "", ""},
        {Kind::LiveMessage, Statistics(20, 30.25, 1200), ""},
        {Kind::LiveMessage, "Structure_interm.txt!Translation 1 0.35 0.35 0!", ""},
        StatusTextReady(job, "Quellan: cycle 2 of 2\n", 2),
        {Kind::ResultFile, "run-summary.xgd", summary,
         Host::kReadyStatusText | Host::kReadySummaryGrid},
        {Kind::ResultsReady, "", ""},
        {Kind::LiveMessage, Statistics(30, 20.0, 900), ""},
        {Kind::StopFollowing, "", ""},
        {Kind::Detach, "", ""},
    };
    std::printf("  the server plays the job with a script of ours:\n");
    HRESULT status = Host::PlayJob(job, script);
    if (FAILED(status))
        Fail(QorFormat("the job %1 failed: 0x%2 %3", job.Prefix(), HexStatus(status),
                       QorResult::LastDescription()));
    PrintFollowedJob(host, job);
    const std::string project = host.ProjectFolder();
    for (const char* chart : {"ControlParameters.xcd", "Rwp.xcd"})
        PrintChartPoints(job.ResultsPath(chart), project);
    std::string target;
    Check(Host::ReadWholeFile(job.ResultsPath(job.Prefix() + " Solution.xsd"), &target),
          "the target model");
    const std::size_t oxygen = target.find("\natom O ");
    std::printf("  target model %s Solution.xsd: %s\n", job.Prefix().c_str(),
                target.substr(oxygen + 1, target.find('\n', oxygen + 1) - oxygen - 1).c_str());
    std::printf("  summary grid stored as %s\n",
                job.ResultsPath(job.Prefix() + ".xgd").substr(project.size()).c_str());
}

}  // namespace

void LaunchStructureSolution(Host::InMemoryHost& host, IPKAtomistic3dDocument* rutile,
                             IPKChart2dDocument* pattern) {
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    QorComPtr<IHFDocumentRoot> start = SaveStartModel(host, rutile);
    QorComPtr<IHFScope> scope;
    Check(start->get_ContentAsScope(scope.Out()), "the start model's scope");
    QorComPtr<IPKChart2dCollection> charts;
    QorComPtr<IPKChart2d> chart;
    QorComPtr<IPKChart2dGraph> graph;
    Check(pattern->get_Charts(charts.Out()), "the pattern's charts");
    Check(charts->Item(1, chart.Out()), "the pattern's chart");
    Check(chart->get_Graph(1, graph.Out()), "the pattern's graph");

    QorComPtr<IKTQuellan> quellan(host.Logic("Quellan").Get(), IID_IKTQuellan, true);
    ObserveHostCalls();
    Check(quellan->Solve(scope.Get(), graph.Get()), "Solve");
    Host::CManagedJob& job = *jobs->Jobs().back().Get();
    std::printf("  job %s of type %s, results in %s\n", job.Prefix().c_str(), job.JobType().c_str(),
                job.ResultsFolder().c_str());
    std::printf(
        "  file-transfer items (name -> server name, flags, kind, key, document,\n"
        "  import/export and viewer ProgIDs):\n");
    for (const QorComPtr<Host::CFileTransferItem>& item : job.Items()) {
        const Host::FileTransferFields& fields = item->Fields();
        std::printf("    %s -> %s, 0x%X, %ld, %s, %s, %s, %s\n", fields.name.c_str(),
                    item->ServerName().c_str(), static_cast<unsigned>(fields.flags1),
                    static_cast<long>(fields.flags2), Shown(fields.key).c_str(),
                    Shown(fields.documentProgId).c_str(), Shown(fields.importExportProgId).c_str(),
                    Shown(fields.viewerProgId).c_str());
    }
    for (const auto& [command, value] : job.ServerCommands())
        std::printf("  server command %s = \"%s\"; the job is %s\n", command.c_str(), value.c_str(),
                    job.Started() ? "started" : "not started");
    PrintFolder("on the server", job.ServerFolder());
    PrintFolder("in the results folder", job.ResultsFolder());
    PrintInput(job.ResultsPath("dcInFile.dat"));
    FollowJob(host, job);
}

}  // namespace demo
