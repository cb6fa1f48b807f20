// The structure-solution launch of the demo.
#include "demo/demo_structure_solution.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "demo/demo_job_events.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/job_manager.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "interfaces/pk_model.h"
#include "server/quellan_input.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// The recovery molecule of the demo data: 3-chloro-5-nitrobenzoic acid without its hydrogens (13
// atoms: a benzene ring with a carboxyl group, a chlorine and a nitro group, standard bond
// lengths), as it lies in its P2_1/c crystal (Z = 4, a = 7.6, b = 11.9, c = 11.4 A, beta = 97
// degrees); the start model holds it turned and moved away, with its carboxyl turned to 70
// degrees, as one motion group and the carboxyl's torsion twister.
struct DemoAtom {
    const char* element;
    double x, y, z, u;
};
constexpr DemoAtom kTruth[] = {
    {"C", 0.29761, 0.53769, 0.29985, 0.025}, {"C", 0.43369, 0.54979, 0.22967, 0.025},
    {"C", 0.57972, 0.47865, 0.24559, 0.025}, {"C", 0.58966, 0.39541, 0.33168, 0.025},
    {"C", 0.45357, 0.38331, 0.40186, 0.025}, {"C", 0.30755, 0.45444, 0.38594, 0.025},
    {"C", 0.14108, 0.61394, 0.28279, 0.030}, {"O", 0.10704, 0.66469, 0.19085, 0.035},
    {"O", 0.04030, 0.62604, 0.36733, 0.035}, {"Cl", 0.75007, 0.49381, 0.15774, 0.030},
    {"N", 0.46409, 0.29527, 0.49290, 0.030}, {"O", 0.34465, 0.28465, 0.55449, 0.035},
    {"O", 0.59225, 0.23284, 0.50687, 0.035}};
constexpr const char* kP21c[] = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};

// A model of the project, made through its document manager: the molecule in its cell and
// symmetry, a motion group of all of it and the carboxyl's twister (C2-C1-C7-O1 turning O1, O2).
QorComPtr<IHFDocumentRoot> NewMoleculeModel(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentRoot> made;
    Check(documents->NewDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(),
                                 QorVariant().Get(), made.Out()),
          "a new model");
    QorComPtr<IPKAtomistic3dDocument> model(made.Get(), IID_IPKAtomistic3dDocument, true);
    Check(model->put_Periodicity(3), "the model's periodicity");
    Check(model->SetCell(7.6, 11.9, 11.4, 90, 97, 90), "the model's cell");
    for (const char* triplet : kP21c)
        Check(model->AddSymmetryOperator(QorBSTR(triplet).Get()), "the model's symmetry");
    for (const DemoAtom& atom : kTruth)
        Check(model->AddAtom(QorBSTR(atom.element).Get(), atom.x, atom.y, atom.z, 1, atom.u),
              "an atom");
    auto* own = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(made.Get()));
    if (!own) Fail("The model is not a model document of the host.");
    own->AddMotionGroup({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    own->AddTorsionTwister({2, 1, 7, 8, {8, 9}});
    return made;
}

// The truth's pattern as the server library simulates it with the project's diffraction settings
// from 5 to 40 degrees, step 0.02, in a chart of the project.
QorComPtr<IPKChart2dDocument> SimulateMoleculePattern(Host::InMemoryHost& host,
                                                      IHFDocumentRoot* truth) {
    Numerics::PatternSettings settings =
        Server::PatternSettingsOf(host.State("QuarzelState").Get());
    settings.twoThetaMin = 5.0;
    settings.twoThetaMax = 40.0;
    settings.twoThetaStep = 0.02;
    QorComPtr<IHFScope> scope;
    Check(truth->get_ContentAsScope(scope.Out()), "the truth's scope");
    const Server::ModelCrystal crystal = Server::ReadModelCrystal(scope.Get());
    const Numerics::PowderPattern pattern =
        Numerics::SimulatePowderPattern(crystal.cell, crystal.atoms, crystal.operators, settings);
    auto chart = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->Chart(1)->AddGraph()->SetPoints(pattern.twoTheta, pattern.intensity);
    return QorComPtr<IPKChart2dDocument>(static_cast<IPKChart2dDocument*>(chart.Get()),
                                         IID_IPKChart2dDocument, true);
}

// "Molecule start": the molecule turned and moved, its carboxyl at 70 degrees, saved in the
// project.
QorComPtr<IHFDocumentRoot> SaveStartModel(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentRoot> start = NewMoleculeModel(host);
    auto* own = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(start.Get()));
    own->TorsionTwister(1)->SetAngle(70.0);
    QorComPtr<Host::CTransformMatrix> turn =
        QorComPtr<Host::CTransformMatrix>::Adopt(WemuNew<Host::CTransformMatrix>());
    // A turn of 106.26 degrees about (0.6, -0.8, 0) (the quaternion (0.6, 0.48, -0.64, 0)) and a
    // shift of 1.5 A along each axis.
    Check(turn->SetElements(0.1808, -0.6144, -0.768, -0.6144, 0.5392, -0.576, 0.768, 0.576, -0.28,
                            1.5, 1.5, 1.5),
          "the start's move");
    Check(own->MotionGroup(1)->Transform(turn.Get()), "the start's move");
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    std::string path = host.DocumentsFolder() + "/Molecule start.xsd";
    QorVariant none, target = QorVariant::Text(path);
    Check(documents->SaveDocumentAs(start.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the start model");
    std::printf(
        "\nA structure solution on the simulated server: \"Molecule start.xsd\", a molecule of 13\n"
        "atoms (3-chloro-5-nitrobenzoic acid) in P2_1/c, turned and moved from where it lies and "
        "its\n"
        "carboxyl turned to 70 degrees, one motion group and one torsion twister, against the\n"
        "pattern of the true crystal from 5 to 40 degrees, launched by the \"Quellan\" "
        "component's\n"
        "Solve and run by the server's structure search:\n");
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
        for (const char* section :
             {"state ", "symmetry ", "atoms ", "groups ", "twisters ", "pattern "})
            if (line.rfind(section, 0) == 0) counts += (counts.empty() ? "" : ", ") + line;
    }
    std::printf("  dcInFile.dat, %zu bytes: %s; its first lines:\n", text.size(), counts.c_str());
    for (const std::string& first : opening) std::printf("    %s\n", first.c_str());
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

// The job played to its end by the server, which runs the search: every tenth statistics message
// as the job received it, the best Rwp, the files left in the server folder.
void FollowJob(Host::InMemoryHost& host, Host::CManagedJob& job) {
    std::printf("  the server runs the job's program:\n");
    HRESULT status = Host::PlayJob(job, Host::ProgramRunScript());
    if (FAILED(status))
        Fail(QorFormat("the job %1 failed: 0x%2 %3", job.Prefix(), HexStatus(status),
                       QorResult::LastDescription()));
    int statistics = 0;
    for (const std::string& entry :
         Host::CallLog::EntriesOf("IHFManagedJobEvents::OnLiveMessage")) {
        const std::size_t at = entry.find("Statistic_interm.txt");
        if (at == std::string::npos || statistics++ % 10 != 0) continue;
        std::printf("    %s\n", entry.substr(at, entry.rfind(" -> ") - at).c_str());
    }
    std::printf("  %d statistics messages reached the job\n", statistics);
    std::string text;
    Check(Host::ReadWholeFile(job.ServerPath(Server::kQuellanOutputFile), &text), "dcOutFile.dat");
    const Server::QuellanOutput output = Server::ReadQuellanOutput(text);
    std::printf("  best Rwp %.3f %%\n", output.bestRwp);
    PrintFolder("left in the server folder", job.ServerFolder());
    std::string log;
    Check(Host::ReadWholeFile(job.ServerPath(Server::kLogFile), &log), "the log");
    const std::size_t result = log.find("Result: ");
    std::printf("  log: %s\n", log.substr(result, log.find('\n', result) - result).c_str());
    PrintFollowedJob(host, job, false);
}

}  // namespace

void LaunchStructureSolution(Host::InMemoryHost& host) {
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    QorComPtr<IHFDocumentRoot> truth = NewMoleculeModel(host);
    QorComPtr<IPKChart2dDocument> pattern = SimulateMoleculePattern(host, truth.Get());
    QorComPtr<IHFDocumentRoot> start = SaveStartModel(host);
    QorComPtr<IHFScope> scope;
    Check(start->get_ContentAsScope(scope.Out()), "the start model's scope");
    QorComPtr<IPKChart2dCollection> charts;
    QorComPtr<IPKChart2d> chart;
    QorComPtr<IPKChart2dGraph> graph;
    Check(pattern->get_Charts(charts.Out()), "the pattern's charts");
    Check(charts->Item(1, chart.Out()), "the pattern's chart");
    Check(chart->get_Graph(1, graph.Out()), "the pattern's graph");

    QorComPtr<IKTQuellan> quellan(host.Logic("Quellan").Get(), IID_IKTQuellan, true);
    // A budget of 20 cycles of 2000 trials, a report every 500, and a seed that finds the
    // molecule within it.
    IHFState* settings = host.State("Quellan").Get();
    CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, settings, QorVariant::Int(20));
    CQuarzelCommon::SetPropertyValue(Server::kReportInterval, settings, QorVariant::Int(500));
    CQuarzelCommon::SetPropertyValue(Server::kRandomSeed, settings, QorVariant::Int(3));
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
    ObserveHostCalls();
    FollowJob(host, job);
}

}  // namespace demo
