// Trials per second of the structure search on the recovery problem of the tests (P2_1/c, Z = 4,
// 1023 A^3, Cu K-alpha-1 from 5 degrees two-theta, step 0.02), for 8, 16 and 32 atoms in the
// asymmetric unit (one rigid group; beyond the 13 atoms of the molecule, atoms of a copy 3.6 A
// away) and patterns to 30, 40 and 50 degrees. Type 0 scores from the reflection intensities,
// type 1 simulates each trial's pattern. Apart: the share of a trial spent in the structure
// factors and in the quadratic form, and the resident memory after runs of growing length.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/server/numerics/search_problems.h"
#include "server/numerics/pattern_fit.h"
#include "server/numerics/structure_search.h"

namespace {

using namespace NumericsTest;

std::vector<Numerics::Atom> MoleculeOf(std::size_t atoms) {
    const std::vector<Numerics::Atom> one = DisplacedReference();
    std::vector<Numerics::Atom> molecule;
    for (std::size_t i = 0; i < atoms; ++i) {
        Numerics::Atom atom = one[i % one.size()];
        atom.x += 3.6 / RecoveryCell().a * static_cast<double>(i / one.size());
        molecule.push_back(atom);
    }
    return molecule;
}

Numerics::SearchProblem ProblemOf(std::size_t atoms, double twoThetaMax) {
    Numerics::PatternSettings settings = RecoveryPatternSettings();
    settings.twoThetaMax = twoThetaMax;
    Numerics::SearchProblem problem = RecoveryProblem(TruthPattern(settings), false);
    problem.atoms = MoleculeOf(atoms);
    problem.groups[0].atoms.clear();
    for (std::size_t i = 0; i < atoms; ++i) {
        problem.groups[0].atoms.push_back(i);
    }
    return problem;
}

struct Quiet : Numerics::SearchSink {};

void Search(benchmark::State& state) {
    const Numerics::SearchProblem problem =
        ProblemOf(static_cast<std::size_t>(state.range(0)), static_cast<double>(state.range(1)));
    Numerics::SearchSettings settings;
    settings.figureOfMerit = static_cast<Numerics::FigureOfMerit>(state.range(2));
    settings.cycles = 1;
    settings.trialsPerCycle = state.range(2) == 0 ? 4000 : 40;
    settings.reportInterval = 200;
    Quiet sink;
    std::int64_t trials = 0;
    for (auto _ : state) {
        const Numerics::SearchResult result = Numerics::RunStructureSearch(problem, settings, sink);
        trials += result.trials;
        benchmark::DoNotOptimize(result.best.rwp);
    }
    const Numerics::ProfileFit fit(problem.cell, problem.operators, problem.pattern,
                                   problem.twoTheta, problem.observed);
    state.counters["trials/s"] =
        benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsRate);
    state.counters["reflection sets"] = static_cast<double>(fit.Sets().size());
    state.counters["groups"] = static_cast<double>(fit.GroupCount());
}
BENCHMARK(Search)
    ->ArgNames({"atoms", "2theta", "type"})
    ->ArgsProduct({{8, 16, 32}, {30, 40, 50}, {0}})
    ->Args({16, 40, 1})
    ->Unit(benchmark::kMillisecond);

// The two halves of a type-0 trial on the 16-atom problem to 40 degrees: the structure factors
// of all atoms (four images each) and the intensities with the banded quadratic form.
void TrialStructureFactors(benchmark::State& state) {
    const Numerics::SearchProblem problem = ProblemOf(16, 40.0);
    const Numerics::ProfileFit fit(problem.cell, problem.operators, problem.pattern,
                                   problem.twoTheta, problem.observed);
    std::vector<Numerics::Hkl> hkl;
    for (const Numerics::ReflectionSet& set : fit.Sets()) {
        hkl.push_back(set.hkl);
    }
    Numerics::StructureFactorKernel kernel;
    kernel.SetReflections(Numerics::ReciprocalMetricOf(problem.cell), hkl);
    Numerics::Scatterers atoms(Numerics::CellContent(problem.atoms, problem.operators));
    std::vector<std::complex<double>> f;
    for (auto _ : state) {
        kernel.Compute(atoms, f);
        benchmark::DoNotOptimize(f.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TrialStructureFactors);

void TrialQuadraticForm(benchmark::State& state) {
    const Numerics::SearchProblem problem = ProblemOf(16, 40.0);
    const Numerics::ProfileFit fit(problem.cell, problem.operators, problem.pattern,
                                   problem.twoTheta, problem.observed);
    std::vector<std::complex<double>> f(fit.Sets().size(), {1.0, 0.5});
    std::vector<double> j;
    for (auto _ : state) {
        fit.Intensities(f, j);
        benchmark::DoNotOptimize(fit.Evaluate(j).rwp);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TrialQuadraticForm);

// The resident set after a run of 2,000 and of 20,000 trials (type 0, 16 atoms, 40 degrees): the
// search keeps nothing per trial.
void ResidentMemory(benchmark::State& state) {
    const Numerics::SearchProblem problem = ProblemOf(16, 40.0);
    Numerics::SearchSettings settings;
    settings.cycles = 1;
    settings.trialsPerCycle = state.range(0);
    Quiet sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Numerics::RunStructureSearch(problem, settings, sink).best.rwp);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak RSS (MB)"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(ResidentMemory)->Arg(2000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
