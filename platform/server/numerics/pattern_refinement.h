// Whole-pattern refinement of a crystal's cell against a measured powder pattern: the Pawley fit
// (one intensity per reflection position, no structure) and the Rietveld fit (intensities from the
// structure), both by weighted least squares.
#pragma once

#include <cstddef>
#include <vector>

#include "server/numerics/crystal_system.h"
#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/powder_pattern.h"
#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/structure_factors.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

// The measured pattern: two-theta in degrees, equally spaced and increasing, and its counts.
struct ObservedPattern {
    std::vector<double> twoTheta;
    std::vector<double> intensity;
};

struct RefinementControl {
    std::size_t maxCycles = 20;      // least-squares cycles at the most, >= 1
    double convergenceLimit = 1e-4;  // stop once a cycle changes Rwp by less (relative), >= 0
};

// A Pawley intensity: the reflections at one position, whatever the cell of the system (hkl
// related by its metric symmetry, and accidental equalities such as cubic 333 and 511).
struct PawleyReflection {
    Hkl hkl;                // the member that comes last in lexicographic order
    double twoTheta = 0.0;  // at the first emission line, with the refined cell
    // scale times multiplicity times |F|^2: the integrated intensity of the line is this times the
    // line's weight and Lorentz-polarisation, as the pattern simulation writes it.
    double intensity = 0.0;
};

// Where a cycle left the refinement: its cell and Rwp (a fraction) over the whole pattern with the
// settings' widths, as the figures of merit give it.
struct RefinementCycle {
    UnitCell cell;
    double rwp = 0.0;
};

struct PatternRefinement {
    LatticeSymmetry symmetry;  // under which the cell was refined
    UnitCell startCell;        // the starting cell as the system constrains it
    UnitCell cell;             // refined
    // Rwp of the figures of merit (fractions): with the starting cell and with the refined one.
    double initialRwp = 0.0;
    double finalRwp = 0.0;
    std::size_t cycles = 0;
    std::vector<RefinementCycle> history;  // one per cycle, in order; the last is the refined one
    bool converged = false;                // Rwp settled within the limit before the cycles ran out
    double scale = 0.0;                    // Rietveld: the overall scale
    std::vector<PawleyReflection> reflections;  // Pawley: ascending two-theta
    std::vector<double> calculated;             // the refined pattern at the observed points
};

// Both refinements fit the observed pattern over all its points, which give the two-theta range
// (the settings' range and scale are not used), with the settings' emission lines (a K-alpha-2
// line tied to its K-alpha-1 line by the lines' weights and Lorentz-polarisation factors),
// polarisation, monochromator and profile (pseudo-Voigt of Caglioti widths), minimising
// sum w (yo - yc)^2 with the counting weights w = CountingWeight(yo), by damped Gauss-Newton
// (Levenberg-Marquardt) in the free parameters of the cell's metric (MetricModel). The cell keeps
// the lattice system its operators require (RequiredLatticeSymmetry) or, when they require none
// (no operators, the identity alone), the one the starting cell shows (DeriveLatticeSymmetry).
// The linear parameters (the Pawley intensities, the Rietveld scale) are fitted, never negative,
// for each trial cell (SolveNonNegative), so each cycle moves the cell only.
//
// Throws std::invalid_argument for invalid settings, cell or atoms, a pattern of fewer than 10
// points, two-theta values that are not equally spaced, a starting cell more than 1 % away from
// its system, a control outside its bounds, or more than kMaxPawleyReflections positions;
// std::domain_error when the observed pattern is zero everywhere or the calculated one vanishes
// with the starting cell.
constexpr std::size_t kMaxPawleyReflections = 1000;

// Pawley: the cell and one intensity per reflection position in the observed range. With
// operators, positions all of whose reflections they extinguish are left out
// (SystematicallyAbsent).
PatternRefinement RefinePawley(const UnitCell& start,
                               const std::vector<SymmetryOperator>& operators,
                               const PatternSettings& settings, const ObservedPattern& observed,
                               const RefinementControl& control);

// Rietveld: the cell and the overall scale, with the reflections and intensities of the
// structure as ComputeReflections gives them (the atoms in P1, mapped onto themselves by the
// operators) and the profiles DrawPattern draws.
PatternRefinement RefineRietveld(const UnitCell& start, const std::vector<Atom>& atoms,
                                 const std::vector<SymmetryOperator>& operators,
                                 const PatternSettings& settings, const ObservedPattern& observed,
                                 const RefinementControl& control);

}  // namespace Numerics
