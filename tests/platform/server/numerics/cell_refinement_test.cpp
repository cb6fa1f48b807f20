/*
 * Checks how a lattice symmetry is derived from a unit cell and how a cell is refined against peak
 * positions. The peaks are computed from a known cell, so the refinement, started from a slightly
 * wrong one, has a true answer to be measured against. The last test covers data that say nothing
 * about one of the parameters.
 */
#include "server/numerics/cell_refinement.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NumericsTest {
namespace {

using namespace Numerics;

TEST(CellRefinement, DerivesTheCrystalSystem) {
    // For a monoclinic cell the unique axis is the one whose angle differs from 90: beta = 104.2
    // gives B. The last case shows that small deviations are tolerated: a and b differ by 0.0005
    // and gamma is 90.01, yet the cell counts as tetragonal.
    const struct {
        UnitCell cell;
        CrystalSystem system;
        UniqueAxis axis;
    } cases[] = {
        {{5.43, 5.43, 5.43, 90, 90, 90}, CrystalSystem::Cubic, UniqueAxis::None},
        {{4.59, 4.59, 2.96, 90, 90, 90}, CrystalSystem::Tetragonal, UniqueAxis::None},
        {{3.21, 3.21, 5.21, 90, 90, 120}, CrystalSystem::Hexagonal, UniqueAxis::None},
        {{5.42, 5.42, 5.42, 55.3, 55.3, 55.3}, CrystalSystem::Rhombohedral, UniqueAxis::None},
        {{5.1, 6.2, 7.3, 90, 90, 90}, CrystalSystem::Orthorhombic, UniqueAxis::None},
        {{5.1, 6.2, 7.3, 90, 104.2, 90}, CrystalSystem::Monoclinic, UniqueAxis::B},
        {{5.1, 6.2, 7.3, 90, 90, 97.1}, CrystalSystem::Monoclinic, UniqueAxis::C},
        {{5.1, 6.2, 7.3, 93.0, 90, 90}, CrystalSystem::Monoclinic, UniqueAxis::A},
        {{5.1, 6.2, 7.3, 93.0, 95, 90}, CrystalSystem::Triclinic, UniqueAxis::None},
        {{4.594, 4.5945, 2.959, 90, 90, 90.01}, CrystalSystem::Tetragonal, UniqueAxis::None},
    };
    for (const auto& c : cases) {
        const LatticeSymmetry s = DeriveLatticeSymmetry(c.cell);
        EXPECT_EQ(s.system, c.system) << c.cell.a << " " << c.cell.gamma;
        EXPECT_EQ(s.uniqueAxis, c.axis) << c.cell.a << " " << c.cell.gamma;
    }
    // A lower system can always be asked for; a higher one only when the cell has it.
    EXPECT_EQ(ResolveLatticeSymmetry(cases[1].cell, CrystalSystem::Orthorhombic).system,
              CrystalSystem::Orthorhombic);
    ExpectThrowWith<std::invalid_argument>(
        [&] { ResolveLatticeSymmetry(cases[1].cell, CrystalSystem::Cubic); }, "not cubic");
}

// Peaks of rutile at the true cell (positions to 0.01 degree) bring a cell rounded to two
// decimals back to the true one.
TEST(CellRefinement, RefinesARoundedCell) {
    const Structure rutile = Rutile();
    std::vector<double> peaks;
    for (const Reflection& r :
         ComputeReflections(rutile.cell, rutile.atoms, KAlpha1Settings(20, 140))) {
        // Rounding to 0.01 moves a peak by up to 0.005 degrees, which is why the lengths below are
        // compared to 2e-4 and not more tightly.
        peaks.push_back(std::round(r.twoTheta * 100) / 100);
    }
    const CellRefinement refined = IndexAndRefineCell(
        {4.59, 4.59, 2.96, 90, 90, 90}, CrystalSystem::Unknown, peaks, kCuKAlpha1, 0.05);
    EXPECT_EQ(refined.symmetry.system, CrystalSystem::Tetragonal);
    EXPECT_NEAR(refined.cell.a, 4.594, 2e-4);
    // The tetragonal symmetry ties b to a and fixes the angles, so these hold far more closely
    // than the fit itself.
    EXPECT_NEAR(refined.cell.b, refined.cell.a, 1e-12);
    EXPECT_NEAR(refined.cell.c, 2.959, 2e-4);
    EXPECT_NEAR(refined.cell.gamma, 90.0, 1e-9);
    EXPECT_EQ(refined.used, peaks.size());
    for (const IndexedPeak& peak : refined.peaks) {
        EXPECT_NEAR(peak.twoThetaCalculated, peak.twoThetaObserved, 0.01);
    }
}

// Only hk0 peaks: c is not determined and keeps its starting value.
TEST(CellRefinement, UndeterminedParametersStay) {
    const double a = 4.594;
    std::vector<double> peaks;
    // With l = 0 the spacing is a / sqrt(h² + k²), for example 4.594 / sqrt(5) = 2.0545 for 210,
    // and c does not enter.
    for (const auto& [h, k] : {std::array<int, 2>{1, 1}, {2, 0}, {2, 1}, {2, 2}, {3, 1}}) {
        peaks.push_back(BraggDegrees(a / std::sqrt(h * h + k * k), kCuKAlpha1));
    }
    const CellRefinement refined = IndexAndRefineCell(
        {4.6, 4.6, 12.0, 90, 90, 90}, CrystalSystem::Tetragonal, peaks, kCuKAlpha1, 0.02);
    EXPECT_NEAR(refined.cell.a, a, 1e-6);
    EXPECT_NEAR(refined.cell.c, 12.0, 1e-6);
}

}  // namespace
}  // namespace NumericsTest
