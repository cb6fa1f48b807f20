// The trajectory analysis of the loaded module, AnalyseProperties(2, 1) (Rwp against the step
// number), over searches of 10^4, 10^5 and 10^6 frames of 10 atoms in 50 cycles (about 880 bytes
// a frame), written once by the server's trajectory writer into a temporary folder that is
// removed at the end. The host's call log is off: it would otherwise record three appends a
// frame. Counters: the time per frame (flat when the cost is linear), and the peak of the memory
// a call allocates beyond what was live before it, in bytes per frame, beside the chart's own
// points (x, y and point number: 20 bytes a frame) and the reader's frame index (8 bytes a
// frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/allocation_peak.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "server/trajectory_writer.h"
#include "support/loaded_module.h"

namespace {

constexpr std::int32_t kAtoms = 10;
constexpr std::int32_t kCycles = 50;

struct Search {
    std::int64_t frames;
    std::string path;
};

std::vector<Search> g_searches = {{10'000, ""}, {100'000, ""}, {1'000'000, ""}};

// A search of the frames in cycles of equal length: Rwp falling within each cycle, the
// temperature falling throughout, the atoms moving a little.
void WriteSearch(const Search& search) {
    Server::TrajectoryWriter writer(search.path, {"Benchmark search", kAtoms, "", ""});
    const std::int64_t perCycle = search.frames / kCycles;
    Server::TrajectoryFrame frame;
    frame.x.assign(kAtoms, 0.0);
    frame.y.assign(kAtoms, 0.0);
    frame.z.assign(kAtoms, 0.0);
    for (std::int64_t k = 0; k < search.frames; ++k) {
        const std::int64_t step = k % perCycle + 1;
        frame.stepNumber = static_cast<std::int32_t>(step);
        frame.rwp = 0.2 + 0.6 / double(step) + 0.001 * double(k / perCycle);
        frame.temperature = 1000.0 * (1.0 - double(k) / double(search.frames));
        frame.energy = -100.0 - double(step) * 1e-3;
        for (std::int32_t atom = 0; atom < kAtoms; ++atom) {
            frame.x[atom] = 0.1 * atom + 1e-6 * double(k % 97);
            frame.y[atom] = 0.05 * atom;
            frame.z[atom] = 0.5;
        }
        writer.WriteFrame(frame);
    }
    writer.Close();
}

void Analyse(benchmark::State& state, const Search* search, TestProject* project) {
    QorComPtr<IHFLogic> logic = project->Host().Logic("TRJAnalysis");
    QorComPtr<IHFTRJAnalysis> analysis(logic.Get(), IID_IHFTRJAnalysis, true);
    QorComPtr<IHFDocumentManager> manager;
    project->Host().ContainerRoot()->get_DocumentManager(manager.Out());
    auto* documents = dynamic_cast<Host::CDocumentManager*>(manager.Get());
    QorBSTR path(search->path);
    QorBSTR location("");
    std::size_t peakBeyond = 0;
    std::size_t points = 0;
    for (auto _ : state) {
        const std::size_t before = AllocationPeak::Begin();
        QorComPtr<IPKChart2dDocument> chart;
        if (FAILED(analysis->AnalyseProperties(2, 1, path.Get(), location.Get(), chart.Out()))) {
            state.SkipWithError(TakeErrorDescription().c_str());
            break;
        }
        peakBeyond = std::max(peakBeyond, AllocationPeak::Since(before));
        state.PauseTiming();
        auto* made = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(chart.Get()));
        points = 0;
        for (LONG g = 1; g <= made->Chart(1)->GraphCount(); ++g)
            points += made->Chart(1)->Graph(g)->PointCount();
        documents->RemoveDocument(chart.Get());
        chart = QorComPtr<IPKChart2dDocument>();
        state.ResumeTiming();
    }
    if (points != std::size_t(search->frames)) state.SkipWithError("points missing");
    const double frames = double(search->frames);
    state.counters["frames"] = frames;
    state.counters["time/frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak B/frame"] = double(peakBeyond) / frames;
    state.counters["file MB"] = double(std::filesystem::file_size(search->path)) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quarzel_trj_analysis_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TestProject project;
    Host::CallLog::SetRecording(false);
    for (Search& search : g_searches) {
        search.path = (folder / (std::to_string(search.frames) + ".trj")).string();
        WriteSearch(search);
        benchmark::RegisterBenchmark(("AnalyseProperties/" + std::to_string(search.frames)).c_str(),
                                     Analyse, &search, &project)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    benchmark::Shutdown();
    return 0;
}
