// Least-squares refinement of a cell on indexed peak positions under its crystal system's
// constraints.
#pragma once

#include <cstddef>
#include <vector>

#include "server/numerics/crystal_system.h"
#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

struct IndexedPeak {
    double twoThetaObserved = 0.0;    // degrees
    Hkl hkl;                          // nearest calculated line (one hkl of that position)
    double twoThetaCalculated = 0.0;  // degrees, with the refined cell
    bool used = false;                // within the final window: took part in the refinement
};

struct CellRefinement {
    LatticeSymmetry symmetry;
    UnitCell cell;                   // refined
    std::vector<IndexedPeak> peaks;  // ascending observed two-theta
    std::size_t used = 0;
};

// At least this many observed peaks are needed for a lattice with the given free parameters.
std::size_t MinimumPeaks(std::size_t parameters);

// Indexes observed peak positions against the lines of a starting cell (all hkl, no conditions)
// and refines the cell by linear least squares on Q = 1/d^2 under the constraints of the crystal
// system (see MetricModel), each peak weighted by 1 / (dQ / d2theta)^2 so that the fit is one in
// two-theta. Assignment and refinement alternate four times: first the lower half of the peaks,
// then all, each peak taken when its nearest line is within
// max(2 tolerance, 2 tan(theta) eps) of it (the shift a relative cell error eps makes, eps =
// 0.003, 0.001, 0, 0), so a cell given with two decimals converges before the dense
// high-angle lines are assigned. A parameter no peak determines keeps its starting value.
//
// requested: CrystalSystem::Unknown derives it from the cell (ResolveLatticeSymmetry). twoTheta
// in degrees, wavelength in angstrom, tolerance in degrees two-theta. Throws
// std::invalid_argument for a bad cell, wavelength or tolerance, a peak outside (0, 180), fewer
// than MinimumPeaks peaks or an incompatible system; std::domain_error when fewer peaks than
// parameters can be indexed or the refinement gives no real cell.
CellRefinement IndexAndRefineCell(const UnitCell& start, CrystalSystem requested,
                                  const std::vector<double>& twoTheta, double wavelength,
                                  double tolerance);

// Index of the entry of a non-empty ascending vector nearest to value.
std::size_t NearestIndex(const std::vector<double>& sorted, double value);

// The largest Q of any line that can match the peaks: Q of the last peak plus the tolerance.
double LargestMatchingQ(const std::vector<double>& sortedTwoTheta, double wavelength,
                        double tolerance);

}  // namespace Numerics
