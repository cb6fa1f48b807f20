// Pattern simulation of a P1 cell of 100 atoms (a = 11.5, b = 12.0, c = 12.5 angstrom, angles
// 88, 93, 91 degrees; seeded random positions of five elements) with Cu K-alpha-1 and
// K-alpha-2, 10,000 points from 5 to 120 degrees two-theta. Counters: hkl whose F is computed
// (one of each Friedel pair), reflections in the list (both lines), atom-reflection terms per
// second (atoms x hkl over the time) and the time per pattern.

#include "server/numerics/powder_pattern.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace Numerics;

constexpr std::size_t kAtoms = 100;
constexpr std::size_t kPoints = 10'000;

struct Crystal {
    UnitCell cell;
    std::vector<Atom> atoms;
};

Crystal RandomCrystal() {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* elements[] = {"O", "O", "Si", "Al", "Ca", "Fe"};
    Crystal crystal{{11.5, 12.0, 12.5, 88.0, 93.0, 91.0}, {}};
    for (std::size_t i = 0; i < kAtoms; ++i) {
        const char* element = elements[i % 6];
        crystal.atoms.push_back(
            {element, unit(random), unit(random), unit(random), 1.0, 0.005 + 0.01 * unit(random)});
    }
    return crystal;
}

PatternSettings CopperSettings() {
    PatternSettings settings;
    settings.twoThetaMin = 5.0;
    settings.twoThetaMax = 120.0;
    settings.twoThetaStep = (settings.twoThetaMax - settings.twoThetaMin) / (kPoints - 1);
    settings.lines = KAlphaDoublet(FindAnode("Cu"));
    settings.cagliotiU = 0.004;
    settings.cagliotiV = -0.002;
    settings.cagliotiW = 0.003;
    return settings;
}

void Report(benchmark::State& state, std::size_t structureFactors, std::size_t reflections) {
    state.counters["hkl"] = static_cast<double>(structureFactors);
    state.counters["reflections"] = static_cast<double>(reflections);
    state.counters["terms/s"] = benchmark::Counter(static_cast<double>(structureFactors * kAtoms),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["time/pattern"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SimulatePattern(benchmark::State& state) {
    const Crystal crystal = RandomCrystal();
    const PatternSettings settings = CopperSettings();
    PowderPattern pattern;
    for (auto _ : state) {
        pattern = SimulatePowderPattern(crystal.cell, crystal.atoms, settings);
        benchmark::DoNotOptimize(pattern.intensity.data());
    }
    Report(state, pattern.structureFactors, pattern.reflections.size());
    state.counters["points"] = static_cast<double>(pattern.twoTheta.size());
}
BENCHMARK(SimulatePattern)->Unit(benchmark::kMillisecond);

// The reflection list alone: structure factors, merging, positions and LP, no profiles.
void ComputeReflectionList(benchmark::State& state) {
    const Crystal crystal = RandomCrystal();
    const PatternSettings settings = CopperSettings();
    std::size_t structureFactors = 0;
    std::size_t reflections = 0;
    for (auto _ : state) {
        const auto list =
            ComputeReflections(crystal.cell, crystal.atoms, settings, &structureFactors);
        reflections = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    Report(state, structureFactors, reflections);
}
BENCHMARK(ComputeReflectionList)->Unit(benchmark::kMillisecond);

}  // namespace
