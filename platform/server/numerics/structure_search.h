// A direct-space structure search by simulated annealing: motion groups placed and turned in the
// cell and torsion angles set, each trial scored against an experimental powder pattern, in
// cycles from random starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/numerics/pattern_fit.h"
#include "server/numerics/search_model.h"

namespace Numerics {

// What the search is given. The atoms (in the model's atom-scope order) are the asymmetric
// unit: the operators, as the model carries them, make the rest of the cell. The experimental
// pattern is taken as background-free.
struct SearchProblem {
    UnitCell cell;
    std::vector<SymmetryOperator> operators;
    std::vector<Atom> atoms;
    std::vector<MotionGroup> groups;
    std::vector<TorsionTwister> twisters;
    std::vector<double> twoTheta;
    std::vector<double> observed;
    PatternSettings pattern;  // radiation, polarisation and peak shape; the range is the pattern's
};

enum class FigureOfMerit : std::int32_t {
    ProfileFromIntensities = 0,  // ProfileFit: structure factors and a banded quadratic form
    SimulatedPattern = 1,        // FitToPattern per trial: the same Rwp, slowly
    WithContactPenalty = 2,      // 0 plus kContactPenalty per close contact
};

// Atoms of different groups (or symmetry copies) nearer than this count as a close contact under
// FigureOfMerit::WithContactPenalty: well below the 3 to 3.5 angstrom of usual contacts between
// non-hydrogen atoms of neighbouring molecules, well above a bond.
constexpr double kCloseContactDistance = 2.5;  // angstrom
// The cost of each close contact, in the units of the cost (Rwp in percent).
constexpr double kContactPenalty = 2.0;

struct SearchSettings {
    FigureOfMerit figureOfMerit = FigureOfMerit::ProfileFromIntensities;
    // Short cycles from many random starts find a rigid molecule of a dozen atoms sooner than
    // long ones: about one cycle of 2000 trials in 50 lands in the true minimum.
    std::int64_t cycles = 150;
    std::int64_t trialsPerCycle = 2000;  // the quench included
    std::int64_t reportInterval = 200;   // trials between reports within a cycle
    std::uint64_t seed = 1;
};

// Throws std::invalid_argument for settings a search cannot run: a figure of merit out of range,
// fewer than one cycle, trial or report interval, or counts beyond kMaxSearchTrials.
void ValidateSearchSettings(const SearchSettings& settings);
constexpr std::int64_t kMaxSearchTrials = std::int64_t{1} << 40;

// A structure of the search: its parameters, the moves they make, where every atom is, and its
// score. Rwp and cost in percent (the cost adds the contact penalty).
struct SearchStructure {
    TrialParameters parameters;
    std::vector<GroupMove> moves;
    std::vector<double> angles;      // radians, the twisters' dihedrals
    std::vector<Vector3> cartesian;  // angstrom, atom-scope order
    double rwp = 0.0;
    double cost = 0.0;
    std::size_t closeContacts = 0;  // counted under WithContactPenalty only
};

// Every report interval of a cycle, and at its last trial.
struct SearchReport {
    std::int64_t cycle = 0;  // from 1
    std::int64_t step = 0;   // trials within the cycle, from 1
    double temperature = 0.0;
    double bestRwp = 0.0;                      // the best of the cycle so far, percent
    double stepWidth = 0.0;                    // mean step of the interval, fraction of the ranges
    double acceptance = 0.0;                   // accepted trials of the interval over its trials
    std::size_t lowestContacts = 0;            // fewest close contacts of the cycle so far (type 2)
    const SearchStructure* current = nullptr;  // the structure the walk stands at
};

struct CycleSummary {
    std::int64_t cycle = 0;
    std::int64_t trials = 0;
    double bestRwp = 0.0;  // percent
    double bestCost = 0.0;
    double acceptance = 0.0;  // of the whole cycle
    double finalTemperature = 0.0;
    std::size_t lowestContacts = 0;
};

// What a running search tells as it goes. The defaults do nothing.
class SearchSink {
public:
    virtual ~SearchSink() = default;
    // Once, before the first cycle: the starting temperature from the random structures.
    virtual void Started(double /*startingTemperature*/, std::int64_t /*randomStructures*/) {}
    virtual void Report(const SearchReport& /*report*/) {}
    virtual void CycleEnded(const CycleSummary& /*summary*/, const SearchStructure& /*best*/) {}
};

struct SearchResult {
    SearchStructure best;  // the best of all cycles
    std::int64_t bestCycle = 0;
    std::vector<CycleSummary> cycles;
    std::int64_t trials = 0;  // all cycles' trials, without the random structures of the start
    double startingTemperature = 0.0;
    // The best structure's simulated pattern against the experimental one (FitToPattern), on the
    // experimental points.
    FitFigures fit;
    std::vector<double> twoTheta;
    std::vector<double> observed;
    std::vector<double> calculated;  // times the fitted scale
    std::vector<double> difference;  // observed - calculated
};

// Throws std::invalid_argument (or std::domain_error) for a problem or settings it cannot search:
// nothing to move (no group, no twister), invalid atoms, groups or twisters, an unusable pattern.
SearchResult RunStructureSearch(const SearchProblem& problem, const SearchSettings& settings,
                                SearchSink& sink);

// The scores of single structures, as the search computes them: for tests and benchmarks.
class TrialScorer {
public:
    TrialScorer(const SearchProblem& problem, FigureOfMerit figureOfMerit);
    ~TrialScorer();

    const SearchModel& Model() const;
    // The structure of the parameters, scored; its Rwp and cost are not finite when no scale
    // fits it.
    SearchStructure Score(const TrialParameters& parameters);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Numerics
