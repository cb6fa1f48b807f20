// Pawley and Rietveld refinements of patterns simulated from known cells: started off by a per
// cent they must find the cell again, started from it they must stay.
#include "server/numerics/pattern_refinement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_structures.h"

namespace NumericsTest {
namespace {

using Numerics::ObservedPattern;
using Numerics::PatternRefinement;
using Numerics::PatternSettings;
using Numerics::RefinementControl;

// Cu K-alpha-1 and 2, widths growing with angle, over a range small enough for quick tests.
PatternSettings DoubletSettings() {
    PatternSettings settings;
    settings.twoThetaMin = 15.0;
    settings.twoThetaMax = 90.0;
    settings.twoThetaStep = 0.02;
    settings.lines = Numerics::KAlphaDoublet(Numerics::FindAnode("Cu"));
    settings.cagliotiU = 0.01;
    settings.cagliotiV = -0.005;
    settings.cagliotiW = 0.01;
    return settings;
}

// The structure's pattern as counts, the strongest point at 10000.
ObservedPattern Measured(const Structure& structure, const std::vector<SymmetryOperator>& operators,
                         const PatternSettings& settings) {
    const Numerics::PowderPattern pattern =
        Numerics::SimulatePowderPattern(structure.cell, structure.atoms, operators, settings);
    const double strongest = *std::max_element(pattern.intensity.begin(), pattern.intensity.end());
    ObservedPattern observed{pattern.twoTheta, pattern.intensity};
    for (double& y : observed.intensity) y *= 10000.0 / strongest;
    return observed;
}

RefinementControl Control() {
    RefinementControl control;
    control.maxCycles = 40;
    control.convergenceLimit = 1e-5;
    return control;
}

UnitCell Scaled(UnitCell cell, double a, double c) {
    cell.a *= a;
    cell.b *= a;
    cell.c *= c;
    return cell;
}

struct Start {
    const char* name;
    double a;  // factors of the true edges
    double c;
};

const Start kStarts[] = {
    {"a and c 1% larger", 1.01, 1.01},
    {"a and c 1% smaller", 0.99, 0.99},
    {"c 1% larger", 1.0, 1.01},
    {"the true cell", 1.0, 1.0},
};

TEST(PatternRefinement, RutileCellsAreFoundAgainFromEveryStart) {
    const Structure rutile = Rutile();
    const std::vector<SymmetryOperator> operators = RutileOperators();
    const PatternSettings settings = DoubletSettings();
    const ObservedPattern observed = Measured(rutile, operators, settings);
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.name);
        const UnitCell cell = Scaled(rutile.cell, start.a, start.c);

        const PatternRefinement pawley =
            Numerics::RefinePawley(cell, operators, settings, observed, Control());
        EXPECT_EQ(pawley.symmetry.system, Numerics::CrystalSystem::Tetragonal);
        EXPECT_NEAR(pawley.cell.a, rutile.cell.a, 1e-3);
        EXPECT_DOUBLE_EQ(pawley.cell.b, pawley.cell.a);
        EXPECT_NEAR(pawley.cell.c, rutile.cell.c, 1e-3);
        EXPECT_LT(pawley.finalRwp, 0.02);
        EXPECT_TRUE(pawley.converged);
        EXPECT_LE(pawley.cycles, Control().maxCycles);
        ASSERT_FALSE(pawley.reflections.empty());
        for (const Numerics::PawleyReflection& r : pawley.reflections) EXPECT_GE(r.intensity, 0.0);
        // 100 and 001 are absent in P4_2/mnm (n-glide, 4_2 screw): no intensity of their own.
        for (const Numerics::PawleyReflection& r : pawley.reflections)
            EXPECT_FALSE(r.hkl.h + r.hkl.k + r.hkl.l == 1) << r.hkl.h << r.hkl.k << r.hkl.l;

        const PatternRefinement rietveld =
            Numerics::RefineRietveld(cell, rutile.atoms, operators, settings, observed, Control());
        EXPECT_NEAR(rietveld.cell.a, rutile.cell.a, 1e-4);
        EXPECT_NEAR(rietveld.cell.c, rutile.cell.c, 1e-4);
        EXPECT_LT(rietveld.finalRwp, 0.001);
        EXPECT_GT(rietveld.scale, 0.0);
        ASSERT_EQ(rietveld.calculated.size(), observed.intensity.size());
        // Each cycle is reported over the whole pattern; the last is where the refinement ended.
        for (const PatternRefinement* refined : {&pawley, &rietveld}) {
            ASSERT_EQ(refined->history.size(), refined->cycles);
            EXPECT_DOUBLE_EQ(refined->history.back().rwp, refined->finalRwp);
            EXPECT_DOUBLE_EQ(refined->history.back().cell.a, refined->cell.a);
            EXPECT_DOUBLE_EQ(refined->history.back().cell.c, refined->cell.c);
        }

        if (start.a != 1.0 || start.c != 1.0) {
            EXPECT_GT(pawley.initialRwp, 0.1);
            EXPECT_GT(rietveld.initialRwp, 0.1);
            EXPECT_NEAR(pawley.startCell.a, cell.a, 1e-9);
            EXPECT_NEAR(pawley.startCell.c, cell.c, 1e-9);
        } else {
            EXPECT_LT(pawley.initialRwp, 1e-6);
            EXPECT_LT(rietveld.initialRwp, 1e-6);
        }
    }
}

TEST(PatternRefinement, SiliconHasOneFreeParameter) {
    const Structure silicon = Silicon();
    const PatternSettings settings = DoubletSettings();
    const ObservedPattern observed = Measured(silicon, {}, settings);
    for (const double factor : {1.01, 0.99}) {
        SCOPED_TRACE(factor);
        const UnitCell cell = Scaled(silicon.cell, factor, factor);
        const PatternRefinement pawley =
            Numerics::RefinePawley(cell, {}, settings, observed, Control());
        EXPECT_EQ(pawley.symmetry.system, Numerics::CrystalSystem::Cubic);
        EXPECT_NEAR(pawley.cell.a, 5.431179, 1e-3);
        EXPECT_DOUBLE_EQ(pawley.cell.c, pawley.cell.a);
        EXPECT_LT(pawley.finalRwp, 0.02);
        const PatternRefinement rietveld =
            Numerics::RefineRietveld(cell, silicon.atoms, {}, settings, observed, Control());
        EXPECT_NEAR(rietveld.cell.a, 5.431179, 1e-4);
        EXPECT_LT(rietveld.finalRwp, 0.001);
    }
}

// A tetragonal cell with c a hair longer than a: h00 and 00l lie a fraction of a width apart, so
// their two intensities are all but one unknown. The fit must stay where it is and finite. The
// four-fold axis along c keeps the cell tetragonal.
TEST(PatternRefinement, NearlyOverlappingReflectionsKeepThePawleyFitStable) {
    Structure pseudoCubic = Silicon();
    pseudoCubic.cell.c *= 1.0002;
    const std::vector<SymmetryOperator> fourFold = Operators({"x,y,z", "-y,x,z"});
    const PatternSettings settings = DoubletSettings();
    const ObservedPattern observed = Measured(pseudoCubic, {}, settings);
    const PatternRefinement pawley =
        Numerics::RefinePawley(pseudoCubic.cell, fourFold, settings, observed, Control());
    EXPECT_EQ(pawley.symmetry.system, Numerics::CrystalSystem::Tetragonal);
    // The split is a tenth of a width: the pattern hardly tells a from c, and the Pawley
    // tolerance is what it can promise.
    EXPECT_NEAR(pawley.cell.a, pseudoCubic.cell.a, 1e-3);
    EXPECT_NEAR(pawley.cell.c, pseudoCubic.cell.c, 1e-3);
    EXPECT_LT(pawley.finalRwp, 0.01);
    double strongest = 0.0;
    for (const Numerics::PawleyReflection& r : pawley.reflections) {
        ASSERT_TRUE(std::isfinite(r.intensity));
        EXPECT_GE(r.intensity, 0.0);
        strongest = std::max(strongest, r.intensity);
    }
    // No pair of near-twins runs off to a huge positive and a compensating zero.
    for (const Numerics::PawleyReflection& r : pawley.reflections)
        EXPECT_LT(r.intensity, 2 * strongest);
}

TEST(PatternRefinement, TheCycleLimitIsKept) {
    const Structure rutile = Rutile();
    const PatternSettings settings = DoubletSettings();
    const ObservedPattern observed = Measured(rutile, RutileOperators(), settings);
    RefinementControl control;
    control.maxCycles = 2;
    const PatternRefinement pawley = Numerics::RefinePawley(
        Scaled(rutile.cell, 1.01, 1.01), RutileOperators(), settings, observed, control);
    EXPECT_EQ(pawley.cycles, 2u);
    EXPECT_FALSE(pawley.converged);
}

TEST(PatternRefinement, BadInputIsRefused) {
    const Structure rutile = Rutile();
    const PatternSettings settings = DoubletSettings();
    const ObservedPattern good = Measured(rutile, RutileOperators(), settings);
    ObservedPattern shortPattern{{20, 20.1, 20.2}, {1, 2, 3}};
    ObservedPattern uneven = good;
    uneven.twoTheta[5] += 0.01;
    ObservedPattern mismatched = good;
    mismatched.intensity.pop_back();
    ObservedPattern zero = good;
    std::fill(zero.intensity.begin(), zero.intensity.end(), 0.0);
    RefinementControl noCycles;
    noCycles.maxCycles = 0;
    const auto pawley = [&](const ObservedPattern& observed, const RefinementControl& control) {
        Numerics::RefinePawley(rutile.cell, RutileOperators(), settings, observed, control);
    };
    EXPECT_THROW(pawley(shortPattern, Control()), std::invalid_argument);
    EXPECT_THROW(pawley(uneven, Control()), std::invalid_argument);
    EXPECT_THROW(pawley(mismatched, Control()), std::invalid_argument);
    EXPECT_THROW(pawley(good, noCycles), std::invalid_argument);
    EXPECT_THROW(pawley(zero, Control()), std::domain_error);
    EXPECT_THROW(
        Numerics::RefineRietveld(rutile.cell, {}, RutileOperators(), settings, good, Control()),
        std::invalid_argument);
    // A range where the cell has no reflection at all.
    ObservedPattern lowAngle{{}, {}};
    for (int i = 0; i < 50; ++i) {
        lowAngle.twoTheta.push_back(2.0 + 0.02 * i);
        lowAngle.intensity.push_back(100.0);
    }
    EXPECT_THROW(Numerics::RefineRietveld(rutile.cell, rutile.atoms, RutileOperators(), settings,
                                          lowAngle, Control()),
                 std::domain_error);
}

}  // namespace
}  // namespace NumericsTest
