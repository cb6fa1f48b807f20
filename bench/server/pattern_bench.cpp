// Benchmark of the pattern simulation of the server stand-in, each stage beside plain reference
// implementations compiled here with the default flags, so that every ratio comes from one run:
//   structure factors: the library's kernel, reflections and atoms given anew each time; the same
//     with the reflections kept and one atom moved each time, as a structure search calls it
//     (_Kept); a bare loop of one sin and one cos per term; and the direct sum the library used
//     before (pattern_baseline.cpp). Counter "terms/s": atoms times structure factors over the
//     time.
//   profile: the library's DrawPattern on the case's reflection list, and the loop it replaced
//     (one exp and one division per sample). Counter "samples/s": window points over the time.
//   whole pattern: SimulatePowderPattern, and the pipeline it replaced. Counter "time/pattern".
// Cases: a P1 cell of 100 atoms (a = 11.5, b = 12.0, c = 12.5 angstrom, angles 88, 93, 91 degrees;
// seeded random positions of five elements) with Cu K-alpha-1 and -2, 10,000 points from 5 to 120
// degrees two-theta; the same cell with 50, 200 and 400 atoms; two-theta up to 60, 90 and 150
// degrees at the same step; 1,000 and 100,000 points; rutile with its 16 operators and as P1.
// Every run also reports its peak resident size (MiB, the high-water mark since the run began)
// and how much it grew after the first iteration (0 when memory stays flat), and the table at the
// end gives the ratios and the vector path the kernels took. On a shared machine,
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true spreads the load's
// changes over every stage alike, and the table takes the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "pattern_baseline.h"
#include "server/numerics/peak_profile.h"
#include "server/numerics/powder_pattern.h"
#include "server/numerics/structure_factors.h"
#include "server/numerics/vector_path.h"

namespace {

using namespace Numerics;

struct Case {
    std::string name;
    UnitCell cell;
    std::vector<Atom> atoms;
    std::vector<SymmetryOperator> operators;
    PatternSettings settings;
};

constexpr double kBaseStep = (120.0 - 5.0) / 9999.0;  // 10,000 points from 5 to 120 degrees

std::vector<Atom> RandomAtoms(std::size_t count) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* elements[] = {"O", "O", "Si", "Al", "Ca", "Fe"};
    std::vector<Atom> atoms;
    for (std::size_t i = 0; i < count; ++i) {
        const char* element = elements[i % 6];
        atoms.push_back(
            {element, unit(random), unit(random), unit(random), 1.0, 0.005 + 0.01 * unit(random)});
    }
    return atoms;
}

PatternSettings CopperSettings(double twoThetaMax, double step) {
    PatternSettings settings;
    settings.twoThetaMin = 5.0;
    settings.twoThetaMax = twoThetaMax;
    settings.twoThetaStep = step;
    settings.lines = KAlphaDoublet(FindAnode("Cu"));
    settings.cagliotiU = 0.004;
    settings.cagliotiV = -0.002;
    settings.cagliotiW = 0.003;
    return settings;
}

Case RandomCase(std::size_t atoms, double twoThetaMax, std::size_t points) {
    const double step = points == 0 ? kBaseStep : (twoThetaMax - 5.0) / (points - 1.0);
    const std::size_t shown = points == 0 ? GridPointCount(5.0, twoThetaMax, step) : points;
    return {"P1_" + std::to_string(atoms) + "atoms_" + std::to_string(int(twoThetaMax)) + "deg_" +
                std::to_string(shown) + "points",
            {11.5, 12.0, 12.5, 88.0, 93.0, 91.0},
            RandomAtoms(atoms),
            {},
            CopperSettings(twoThetaMax, step)};
}

// Rutile, P4_2/mnm: Ti at 2a, O at 4f with x = 0.3049, in P1, with the group's operators.
Case Rutile(bool withOperators) {
    const char* const triplets[][3] = {
        {"x", "y", "z"},        {"-x", "-y", "z"},       {"-y+h", "x+h", "z+h"},
        {"y+h", "-x+h", "z+h"}, {"-x+h", "y+h", "-z+h"}, {"x+h", "-y+h", "-z+h"},
        {"y", "x", "-z"},       {"-y", "-x", "-z"},      {"-x", "-y", "-z"},
        {"x", "y", "-z"},       {"y+h", "-x+h", "-z+h"}, {"-y+h", "x+h", "-z+h"},
        {"x+h", "-y+h", "z+h"}, {"-x+h", "y+h", "z+h"},  {"-y", "-x", "z"},
        {"y", "x", "z"}};
    std::vector<SymmetryOperator> operators;
    for (const auto& triplet : triplets) {
        SymmetryOperator op{};
        for (int row = 0; row < 3; ++row) {
            std::string text = triplet[row];
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "+h") == 0) {
                op.translation[row] = 0.5;
                text.resize(text.size() - 2);
            }
            const double sign = text[0] == '-' ? -1.0 : 1.0;
            op.rotation[row][text.back() - 'x'] = sign;
        }
        operators.push_back(op);
    }
    const double x = 0.3049;
    Case c{withOperators ? "rutile_16operators" : "rutile_P1",
           {4.594, 4.594, 2.959, 90.0, 90.0, 90.0},
           {{"Ti", 0, 0, 0, 1, 0.006},
            {"Ti", 0.5, 0.5, 0.5, 1, 0.006},
            {"O", x, x, 0, 1, 0.0075},
            {"O", 1 - x, 1 - x, 0, 1, 0.0075},
            {"O", 0.5 + x, 0.5 - x, 0.5, 1, 0.0075},
            {"O", 0.5 - x, 0.5 + x, 0.5, 1, 0.0075}},
           withOperators ? operators : std::vector<SymmetryOperator>{},
           CopperSettings(120.0, kBaseStep)};
    return c;
}

constexpr const char* kBaseCase = "P1_100atoms_120deg_10000points";

std::vector<Case> Cases() {
    return {RandomCase(100, 120.0, 10'000),
            RandomCase(50, 120.0, 10'000),
            RandomCase(200, 120.0, 10'000),
            RandomCase(400, 120.0, 10'000),
            RandomCase(100, 60.0, 0),
            RandomCase(100, 90.0, 0),
            RandomCase(100, 150.0, 0),
            RandomCase(100, 120.0, 1'000),
            RandomCase(100, 120.0, 100'000),
            Rutile(true),
            Rutile(false)};
}

// The high-water mark of the resident size since the last reset, MiB.
double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// Writing 5 to clear_refs resets the high-water mark to the present resident size.
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs work once per iteration and reports the peak resident size and its growth after the
// first iteration.
template <class Work>
void Measure(benchmark::State& state, Work&& work) {
    ResetPeakResident();
    bool first = true;
    double afterFirst = 0.0;
    for (auto _ : state) {
        work();
        if (first) {
            state.PauseTiming();
            afterFirst = PeakResidentMiB();
            first = false;
            state.ResumeTiming();
        }
    }
    const double peak = PeakResidentMiB();
    state.counters["peakRSS_MiB"] = peak;
    state.counters["RSSgrowth_MiB"] = peak - afterFirst;
}

std::vector<Hkl> IndicesOf(const std::vector<ReflectionSet>& sets) {
    std::vector<Hkl> hkl;
    for (const ReflectionSet& set : sets) hkl.push_back(set.hkl);
    return hkl;
}

void CountTerms(benchmark::State& state, const Case& c, std::size_t sets) {
    state.counters["hkl"] = static_cast<double>(sets);
    state.counters["terms/s"] = benchmark::Counter(static_cast<double>(sets * c.atoms.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void StructureFactors(benchmark::State& state, const Case& c) {
    const std::vector<ReflectionSet> sets =
        EnumerateReflectionSets(c.cell, c.operators, c.settings);
    const std::vector<Hkl> hkl = IndicesOf(sets);
    const ReciprocalMetric g = ReciprocalMetricOf(c.cell);
    StructureFactorKernel kernel;
    std::vector<std::complex<double>> f;
    Measure(state, [&] {
        const Scatterers atoms(c.atoms);
        kernel.SetReflections(g, hkl);
        kernel.Compute(atoms, f);
        benchmark::DoNotOptimize(f.data());
    });
    CountTerms(state, c, sets.size());
    state.SetLabel(VectorPathName(ActiveVectorPath()));
}

// The kernel as a structure search calls it: the reflections and the elements' form factors set
// once, then the structure factors of each new arrangement of the atoms.
void StructureFactorsKept(benchmark::State& state, const Case& c) {
    const std::vector<ReflectionSet> sets =
        EnumerateReflectionSets(c.cell, c.operators, c.settings);
    StructureFactorKernel kernel;
    kernel.SetReflections(ReciprocalMetricOf(c.cell), IndicesOf(sets));
    Scatterers atoms(c.atoms);
    std::vector<std::complex<double>> f;
    kernel.Compute(atoms, f);
    std::size_t step = 0;
    Measure(state, [&] {
        // Each atom in turn goes to (x, z, y), and on the next round back.
        const std::size_t moved = step % c.atoms.size();
        const Atom& atom = c.atoms[moved];
        if (step / c.atoms.size() % 2 == 0)
            atoms.SetPosition(moved, atom.x, atom.z, atom.y);
        else
            atoms.SetPosition(moved, atom.x, atom.y, atom.z);
        ++step;
        kernel.Compute(atoms, f);
        benchmark::DoNotOptimize(f.data());
    });
    CountTerms(state, c, sets.size());
    state.SetLabel(VectorPathName(ActiveVectorPath()));
}

// The bare direct sum: one sin and one cos per term, f0 of each element once per reflection and
// no temperature factor, so its time is the trigonometry's.
void StructureFactorsSinCos(benchmark::State& state, const Case& c) {
    const std::vector<ReflectionSet> sets =
        EnumerateReflectionSets(c.cell, c.operators, c.settings);
    std::vector<const FormFactorCoefficients*> elements;
    std::vector<std::size_t> elementOf;
    for (const Atom& atom : c.atoms) {
        const FormFactorCoefficients* element = &FindFormFactor(atom.element);
        const auto found = std::find(elements.begin(), elements.end(), element);
        elementOf.push_back(static_cast<std::size_t>(found - elements.begin()));
        if (found == elements.end()) elements.push_back(element);
    }
    std::vector<double> f0(elements.size());
    std::vector<double> f2(sets.size());
    Measure(state, [&] {
        for (std::size_t r = 0; r < sets.size(); ++r) {
            const ReflectionSet& set = sets[r];
            const double s = 0.5 * std::sqrt(set.q);
            for (std::size_t e = 0; e < elements.size(); ++e) f0[e] = elements[e]->Evaluate(s);
            double re = 0.0;
            double im = 0.0;
            for (std::size_t j = 0; j < c.atoms.size(); ++j) {
                const Atom& atom = c.atoms[j];
                const double phase =
                    2.0 * kPi * (set.hkl.h * atom.x + set.hkl.k * atom.y + set.hkl.l * atom.z);
                const double weight = f0[elementOf[j]] * atom.occupancy;
                re += weight * std::cos(phase);
                im += weight * std::sin(phase);
            }
            f2[r] = re * re + im * im;
        }
        benchmark::DoNotOptimize(f2.data());
    });
    CountTerms(state, c, sets.size());
}

void StructureFactorsToday(benchmark::State& state, const Case& c) {
    const std::vector<ReflectionSet> sets =
        EnumerateReflectionSets(c.cell, c.operators, c.settings);
    const ReciprocalMetric g = ReciprocalMetricOf(c.cell);
    std::vector<double> f2;
    Measure(state, [&] {
        pattern_baseline::StructureFactors(c.atoms, g, sets, f2);
        benchmark::DoNotOptimize(f2.data());
    });
    CountTerms(state, c, sets.size());
}

double Samples(const Case& c, const std::vector<Reflection>& reflections) {
    const PatternGrid grid{
        c.settings.twoThetaMin, c.settings.twoThetaStep,
        GridPointCount(c.settings.twoThetaMin, c.settings.twoThetaMax, c.settings.twoThetaStep)};
    double samples = 0.0;
    for (const Reflection& r : reflections)
        samples += static_cast<double>(ProfileWindowOf(grid, r.twoTheta, r.fwhm).size());
    return samples;
}

void CountSamples(benchmark::State& state, const Case& c,
                  const std::vector<Reflection>& reflections) {
    state.counters["peaks"] = static_cast<double>(reflections.size());
    state.counters["samples/s"] =
        benchmark::Counter(Samples(c, reflections), benchmark::Counter::kIsIterationInvariantRate);
}

void Profile(benchmark::State& state, const Case& c) {
    const std::vector<Reflection> reflections =
        ComputeReflections(c.cell, c.atoms, c.operators, c.settings);
    Measure(state, [&] {
        const PowderPattern pattern = DrawPattern(reflections, c.settings);
        benchmark::DoNotOptimize(pattern.intensity.data());
    });
    CountSamples(state, c, reflections);
    state.SetLabel(VectorPathName(ActiveVectorPath()));
}

void ProfileToday(benchmark::State& state, const Case& c) {
    const std::vector<Reflection> reflections =
        ComputeReflections(c.cell, c.atoms, c.operators, c.settings);
    Measure(state, [&] {
        PowderPattern pattern;
        pattern.reflections = reflections;
        pattern_baseline::DrawProfiles(c.settings, pattern);
        benchmark::DoNotOptimize(pattern.intensity.data());
    });
    CountSamples(state, c, reflections);
}

void CountPatterns(benchmark::State& state) {
    state.counters["time/pattern"] = benchmark::Counter(
        1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Pattern(benchmark::State& state, const Case& c) {
    std::size_t reflections = 0;
    Measure(state, [&] {
        const PowderPattern pattern =
            SimulatePowderPattern(c.cell, c.atoms, c.operators, c.settings);
        reflections = pattern.reflections.size();
        benchmark::DoNotOptimize(pattern.intensity.data());
    });
    state.counters["reflections"] = static_cast<double>(reflections);
    CountPatterns(state);
    state.SetLabel(VectorPathName(ActiveVectorPath()));
}

// Today's pipeline knew no operators: one structure factor per Friedel pair.
void PatternToday(benchmark::State& state, const Case& c) {
    std::size_t reflections = 0;
    Measure(state, [&] {
        const PowderPattern pattern =
            pattern_baseline::SimulatePowderPattern(c.cell, c.atoms, c.settings);
        reflections = pattern.reflections.size();
        benchmark::DoNotOptimize(pattern.intensity.data());
    });
    state.counters["reflections"] = static_cast<double>(reflections);
    CountPatterns(state);
}

// The library against its baselines on one case: the largest difference of |F| over the largest
// |F|, and of the pattern over its highest point.
void PrintAgreement(const Case& c) {
    const std::vector<ReflectionSet> sets =
        EnumerateReflectionSets(c.cell, c.operators, c.settings);
    StructureFactorKernel kernel;
    kernel.SetReflections(ReciprocalMetricOf(c.cell), IndicesOf(sets));
    std::vector<std::complex<double>> f;
    kernel.Compute(Scatterers(c.atoms), f);
    std::vector<double> f2;
    pattern_baseline::StructureFactors(c.atoms, ReciprocalMetricOf(c.cell), sets, f2);
    double largestF = 0.0;
    double worstF = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        largestF = std::max(largestF, std::abs(f[i]));
        worstF = std::max(worstF, std::fabs(std::abs(f[i]) - std::sqrt(f2[i])));
    }
    const auto worstPoint = [](const std::vector<double>& a, const std::vector<double>& b) {
        double highest = 0.0;
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            highest = std::max(highest, std::fabs(a[i]));
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        }
        return worst / highest;
    };
    const std::vector<Reflection> reflections =
        ComputeReflections(c.cell, c.atoms, c.operators, c.settings);
    PowderPattern today;
    today.reflections = reflections;
    pattern_baseline::DrawProfiles(c.settings, today);
    const PowderPattern drawn = DrawPattern(reflections, c.settings);
    const PowderPattern whole = SimulatePowderPattern(c.cell, c.atoms, c.operators, c.settings);
    const PowderPattern wholeToday =
        pattern_baseline::SimulatePowderPattern(c.cell, c.atoms, c.settings);
    std::printf("%-34s %10.1e %12.1e %12.1e %8zu %8zu\n", c.name.c_str(), worstF / largestF,
                worstPoint(drawn.intensity, today.intensity),
                worstPoint(whole.intensity, wholeToday.intensity), whole.structureFactors,
                wholeToday.structureFactors);
}

// The console's report, then a table of each case's figures and their ratios, and how the
// stages' times grow with their work.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The table lists the cases in this order, whatever order they ran in.
    explicit RatioReporter(std::vector<std::string> order) : m_order(std::move(order)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Repeated runs (--benchmark_repetitions) enter the table by their medians.
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median"
                                                  : run.repetitions > 1)
                continue;
            const std::string name = run.run_name.str();
            const std::size_t slash = name.find('/');
            const std::string stage = name.substr(0, slash);
            const std::string caseName = name.substr(slash + 1);
            Figures& figures = m_cases[caseName];
            const auto counter = [&](const char* key) {
                const auto found = run.counters.find(key);
                return found == run.counters.end() ? 0.0 : found->second.value;
            };
            figures.value[stage] = stage.rfind("Pattern", 0) == 0   ? counter("time/pattern")
                                   : stage.rfind("Profile", 0) == 0 ? counter("samples/s")
                                                                    : counter("terms/s");
            // CPU time, as the rates of the counters are: on a busy machine the wall-clock time
            // also counts the other processes.
            figures.seconds[stage] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            figures.peakMiB = std::max(figures.peakMiB, counter("peakRSS_MiB"));
            figures.growthMiB = std::max(figures.growthMiB, counter("RSSgrowth_MiB"));
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf(
            "\nVector path: %s\n"
            "%-34s %9s %9s %9s %9s %7s %7s | %9s %9s %6s | %8s %8s %6s | %7s %7s\n",
            VectorPathName(ActiveVectorPath()), "case", "SF Mt/s", "kept", "sincos", "today",
            "x sc", "x today", "prof Ms/s", "today", "x", "ms", "today", "x", "RSS MiB", "growth");
        for (const std::string& name : m_order) {
            if (m_cases.count(name) == 0) continue;
            const Figures& f = m_cases[name];
            std::printf(
                "%-34s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f | %9.1f %9.1f %6.2f | %8.3f %8.3f "
                "%6.2f | %7.1f %7.2f\n",
                name.c_str(), f.At("StructureFactors") / 1e6, f.At("StructureFactors_Kept") / 1e6,
                f.At("StructureFactors_SinCos") / 1e6, f.At("StructureFactors_Today") / 1e6,
                f.At("StructureFactors") / f.At("StructureFactors_SinCos"),
                f.At("StructureFactors") / f.At("StructureFactors_Today"), f.At("Profile") / 1e6,
                f.At("Profile_Today") / 1e6, f.At("Profile") / f.At("Profile_Today"),
                f.At("Pattern") * 1e3, f.At("Pattern_Today") * 1e3,
                f.At("Pattern_Today") / f.At("Pattern"), f.peakMiB, f.growthMiB);
        }
        // Time ratios of the library's stages against the base case, beside the ratio of their
        // work (terms for structure factors, samples for the profile).
        std::printf("\nGrowth against %s (time ratio; work ratio):\n", kBaseCase);
        std::printf("%-34s %16s %16s %16s %10s\n", "case", "structure factors", "kept", "profile",
                    "pattern");
        const auto base = m_cases.find(kBaseCase);
        if (base == m_cases.end()) return;
        for (const std::string& name : m_order) {
            if (m_cases.count(name) == 0) continue;
            const Figures& f = m_cases[name];
            const auto ratio = [&](const char* stage) {
                return f.Seconds(stage) / base->second.Seconds(stage);
            };
            // A rate times the time per iteration is the work of one iteration.
            const auto work = [&](const char* stage) {
                return f.At(stage) * f.Seconds(stage) /
                       (base->second.At(stage) * base->second.Seconds(stage));
            };
            std::printf("%-34s %7.2f; %6.2f %7.2f; %6.2f %7.2f; %6.2f %10.2f\n", name.c_str(),
                        ratio("StructureFactors"), work("StructureFactors"),
                        ratio("StructureFactors_Kept"), work("StructureFactors_Kept"),
                        ratio("Profile"), work("Profile"), ratio("Pattern"));
        }
    }

private:
    struct Figures {
        std::map<std::string, double> value;    // by stage: terms/s, samples/s or s/pattern
        std::map<std::string, double> seconds;  // by stage, per iteration
        double peakMiB = 0.0;
        double growthMiB = 0.0;

        double At(const char* stage) const { return Find(value, stage); }
        double Seconds(const char* stage) const { return Find(seconds, stage); }
        static double Find(const std::map<std::string, double>& map, const char* stage) {
            const auto found = map.find(stage);
            return found == map.end() ? 0.0 : found->second;
        }
    };
    std::vector<std::string> m_order;
    std::map<std::string, Figures> m_cases;
};

}  // namespace

int main(int argc, char** argv) {
    // --sse2 keeps the kernels on the baseline path, to compare the two.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sse2") == 0) {
            SelectVectorPath(VectorPath::Sse2);
            std::copy(argv + i + 1, argv + argc + 1, argv + i);
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("vector path", VectorPathName(ActiveVectorPath()));
    static const std::vector<Case> cases = Cases();
    std::printf("Agreement with the baselines (largest difference over the largest value):\n");
    std::printf("%-34s %10s %12s %12s %8s %8s\n", "case", "|F|", "profile", "pattern", "SF",
                "SF today");
    for (const Case& c : cases) PrintAgreement(c);
    const struct {
        const char* stage;
        void (*run)(benchmark::State&, const Case&);
    } stages[] = {
        {"StructureFactors", StructureFactors},
        {"StructureFactors_Kept", StructureFactorsKept},
        {"StructureFactors_SinCos", StructureFactorsSinCos},
        {"StructureFactors_Today", StructureFactorsToday},
        {"Profile", Profile},
        {"Profile_Today", ProfileToday},
        {"Pattern", Pattern},
        {"Pattern_Today", PatternToday},
    };
    for (const Case& c : cases) {
        for (const auto& stage : stages) {
            const auto run = stage.run;
            const Case* p = &c;
            benchmark::RegisterBenchmark((std::string(stage.stage) + "/" + c.name).c_str(),
                                         [run, p](benchmark::State& s) { run(s, *p); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    std::vector<std::string> order;
    for (const Case& c : cases) order.push_back(c.name);
    RatioReporter reporter(order);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
