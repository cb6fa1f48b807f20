// The end of a structure-solution job on the in-memory host, through the loaded module: a job that
// "Quellan" launched on a rutile start model against a pattern of 10^5 points, whose trajectory of
// 10^3 or 10^4 frames (ten cycles), dcOutFile.dat (the final curves of 10^5 points) and log have
// come back, ends through the results-ready event, which runs FinishJob. The launch and the
// products are made outside the timing; an iteration is the event alone (the host's copy of the
// files back into the results folder included). The host's records of the calls are switched off.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "server/numerics/unit_cell.h"
#include "server/quellan_input.h"
#include "server/trajectory_writer.h"
#include "support/loaded_module.h"

namespace {

using Kind = Host::JobEvent::Kind;
constexpr long kPatternPoints = 100000;

struct Products {
    std::string trajectory, output, log;
};

Products WriteProducts(const std::string& folder, long frames) {
    std::filesystem::create_directories(folder);
    Products products{folder + "/trj", folder + "/out", folder + "/log"};
    Server::TrajectoryWriter writer(products.trajectory, {"Quellan", 2, "", ""});
    const long perCycle = frames / 10;
    for (long k = 0; k < frames; ++k) {
        Server::TrajectoryFrame frame;
        frame.stepNumber = static_cast<std::int32_t>(10 * (1 + k % perCycle));
        frame.temperature = 1000.0 / (1 + k);
        frame.rwp = 50.0 - 40.0 * k / frames;
        frame.x = {0, 1.4};
        frame.y = {0, 1.4};
        frame.z = {0, 0};
        writer.WriteFrame(frame);
    }
    writer.Close();
    const Numerics::Orthogonalisation frame({4.594, 4.594, 2.959, 90, 90, 90});
    Server::QuellanOutput output;
    output.bestRwp = 10;
    output.atoms = {{"Ti", frame.ToCartesian({0, 0, 0})},
                    {"O", frame.ToCartesian({0.3048, 0.3048, 0})}};
    for (long i = 0; i < kPatternPoints; ++i) {
        output.twoTheta.push_back(10.0 + 0.001 * i);
        output.observed.push_back(100.0 + i % 97);
        output.calculated.push_back(99.0 + i % 89);
    }
    Host::WriteWholeFile(products.output, Server::WriteQuellanOutput(output));
    Host::WriteWholeFile(products.log, "Quellan run\n");
    return products;
}

void FinishJob(benchmark::State& state) {
    const long frames = state.range(0);
    TestProject project;
    Host::InMemoryHost& host = project.Host();
    auto jobs = QorComPtr<Host::CJobManager>::Adopt(Host::NewJobManager(host));
    host.SetJobManager(jobs.Get());
    auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetName("Rutile start");
    model->SetPeriodicity(3);
    model->SetCell({4.594, 4.594, 2.959, 90, 90, 90});
    model->SetOperators({*Host::SymmetryOperator::Parse("x,y,z")});
    model->AddAtom({"Ti", 0, 0, 0, 1, 0.006, 1});
    model->AddAtom({"O", 0.22, 0.22, 0, 1, 0.007, 2});
    QorComPtr<IHFScope> scope;
    model->get_ContentAsScope(scope.Out());
    auto pattern = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    std::vector<double> x, y;
    for (long i = 0; i < kPatternPoints; ++i) {
        x.push_back(10.0 + 0.001 * i);
        y.push_back(100.0 + i % 97);
    }
    Host::CChartGraph* graph = pattern->Chart(1)->AddGraph();
    graph->SetPoints(x, y);
    const Products products = WriteProducts(project.Folder() + "/played", frames);
    QorComPtr<IKTQuellan> quellan(host.Logic("Quellan").Get(), IID_IKTQuellan, true);
    Host::CallLog::SetRecording(false);

    for (auto _ : state) {
        state.PauseTiming();
        if (FAILED(quellan->Solve(scope.Get(), static_cast<IPKChart2dGraph*>(graph))))
            state.SkipWithError("the launch failed");
        Host::CManagedJob& job = *jobs->Jobs().back().Get();
        Host::PlayJob(job, {{Kind::Started, "", ""},
                            {Kind::ResultFile, "%JOB_PREFIX%.trj", products.trajectory},
                            {Kind::ResultFile, "dcOutFile.dat", products.output},
                            {Kind::ResultFile, "Quellan_Log.txt", products.log}});
        host.ClearOperations();
        host.ClearOpenedViews();
        state.ResumeTiming();
        if (FAILED(Host::PlayJob(job, {{Kind::ResultsReady, "", ""}})))
            state.SkipWithError("the end of the job failed");
    }
    Host::CallLog::SetRecording(true);
    state.counters["frames"] = static_cast<double>(frames);
}

BENCHMARK(FinishJob)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
