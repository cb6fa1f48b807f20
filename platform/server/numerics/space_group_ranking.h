// Ranking of the candidate space groups of a crystal system by how well their allowed lines explain
// the peaks.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/numerics/cell_refinement.h"
#include "server/numerics/crystal_system.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

struct RankingSettings {
    double wavelength = 1.5405929;  // angstrom
    double tolerance = 0.05;        // degrees two-theta: a peak is explained by a line this near
    CrystalSystem system = CrystalSystem::Unknown;  // Unknown: derived from the cell
};

struct SpaceGroupCandidate {
    int rank = 0;                 // 1 is best; candidates that score alike share a rank
    int number = 0;               // International Tables number
    std::string symbol;           // Hermann-Mauguin, e.g. "P4_2/mnm"
    std::string setting;          // "", "B-Unique", "C-Unique", "A-Unique", "Rhombohedral axes"
    std::string extinctionClass;  // extinction symbol, e.g. "P - n -"
    std::size_t peaksExplained = 0;
    std::size_t peaksUnexplained = 0;
    // Allowed lines (distinct positions) up to the last observed peak, and those of them that no
    // observed peak lies near.
    std::size_t allowedReflections = 0;
    std::size_t allowedUnobserved = 0;
    // Smith-Snyder F_N = (1 / <|delta 2theta|>) N / N_possible over the explained peaks, with
    // <|delta 2theta|> in degrees and at least 1e-5 (exact data would make it infinite).
    double figureOfMerit = 0.0;
    UnitCell cell;  // the refined cell (a, b, c angstrom; angles degrees)
};

struct SpaceGroupRanking {
    LatticeSymmetry symmetry;
    UnitCell refinedCell;
    std::vector<IndexedPeak> indexedPeaks;
    std::vector<SpaceGroupCandidate> candidates;  // best first
};

// Space-group determination from peak positions. The cell is first refined against the peaks
// (IndexAndRefineCell), then every candidate group of its crystal system (CandidateSpaceGroups)
// is scored by the lines its reflection conditions allow: a peak is explained when an allowed
// line lies within the tolerance of it. Ranked by, in turn: fewest unexplained peaks; fewest
// allowed lines below the last peak that are not observed (so the highest extinction class that
// still explains every peak wins); highest figure of merit; then International Tables order.
// Groups of one extinction class allow the same lines and so tie, sharing a rank.
//
// Throws as IndexAndRefineCell: std::invalid_argument for a bad cell, wavelength, tolerance or
// peak, too few peaks or an incompatible crystal system; std::domain_error when the peaks cannot
// be indexed against the cell.
SpaceGroupRanking RankSpaceGroups(const UnitCell& cell, const std::vector<double>& twoTheta,
                                  const RankingSettings& settings);

}  // namespace Numerics
