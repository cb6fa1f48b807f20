// The reader of "dcInFile.dat" on inputs of 10^4, 10^5 and 10^6 pattern points (a rutile-sized
// model and the three states of a fresh project). Counters: the time per megabyte of text (flat
// when the cost is linear), and the peak of the memory a read allocates, in copies of the
// pattern's own numbers (16 bytes a point).
#include <benchmark/benchmark.h>

#include "bench/support/allocation_peak.h"
#include "host/host_state.h"
#include "host/state_definitions.h"
#include "server/quellan_input.h"

namespace {

Server::QuellanInput::StateProperties Defaults(const char* logic) {
    Server::QuellanInput::StateProperties properties;
    for (const Host::PropertyDefinition& property : *Host::FindLogicState(logic))
        properties.emplace_back(property.name, property.defaultValue);
    return properties;
}

std::string InputText(std::size_t points) {
    Host::DefineQuarzelState();
    Host::DefineQuellanState();
    Host::DefinePowderRefinementState();
    Server::QuellanInput input;
    input.trajectoryFile = "Job1.trj";
    input.diffractionState = Defaults("QuarzelState");
    input.solutionState = Defaults("Quellan");
    input.refinementState = Defaults("PowderRefinement");
    input.periodicity = 3;
    input.cell = {4.594, 4.594, 2.959, 90, 90, 90};
    input.symmetryOperators = {"x,y,z", "-x,-y,z", "-y+1/2,x+1/2,z+1/2", "y+1/2,-x+1/2,z+1/2"};
    input.atoms = {{"Ti", 0, 0, 0, 1, 0.006}, {"O", 0.22, 0.22, 0, 1, 0.007}};
    for (std::size_t i = 0; i < points; ++i) {
        double twoTheta = 5.0 + 85.0 * static_cast<double>(i) / static_cast<double>(points);
        input.twoTheta.push_back(twoTheta);
        input.intensity.push_back(100.0 + 1000.0 / (1.0 + (twoTheta - 27.45) * (twoTheta - 27.45)));
    }
    return Server::WriteQuellanInput(input);
}

void BM_ReadQuellanInput(benchmark::State& state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    const std::string text = InputText(points);
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = AllocationPeak::Begin();
        Server::QuellanInput input = Server::ReadQuellanInput(text);
        benchmark::DoNotOptimize(input.twoTheta.data());
        peak = std::max(peak, AllocationPeak::Since(before));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    const double megabytes = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["MB"] = megabytes;
    state.counters["s_per_MB"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * megabytes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_in_pattern_copies"] =
        static_cast<double>(peak) / (16.0 * static_cast<double>(points));
}
BENCHMARK(BM_ReadQuellanInput)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
