/*
 * Checks the pseudo-Voigt peak shape in three steps: the bare function, the Caglioti width that
 * feeds it, and AddPeakProfile, which draws a peak into an array of samples. The reference for the
 * drawing is DrawnProfile, evaluated point by point over the whole grid. ProfileWindowOf comes
 * first, since AddPeakProfile takes its window, and the same peak is then drawn afresh on each
 * path that OnEveryVectorPath runs.
 */
#include "server/numerics/peak_profile.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace NumericsTest {
namespace {

using Numerics::AddPeakProfile;
using Numerics::CagliotiFwhm;
using Numerics::CagliotiFwhmCurve;
using Numerics::kPi;
using Numerics::PatternGrid;
using Numerics::ProfileWindow;
using Numerics::ProfileWindowOf;
using Numerics::PseudoVoigt;

TEST(PeakProfile, PseudoVoigtHasUnitAreaAndItsFwhm) {
    for (const double eta : {0.0, 0.3, 0.5, 1.0}) {
        const double fwhm = 0.2;
        // Midpoint sum over +-2000 FWHM; the Lorentzian tail beyond it is 1.6e-4 of its area.
        double area = 0.0;
        // The step is 0.001 for a width of 0.2; starting half a step in puts each sample at the
        // middle of its strip.
        const double dx = fwhm / 200.0;
        for (double x = -2000 * fwhm + dx / 2; x < 2000 * fwhm; x += dx)
            area += PseudoVoigt(x, fwhm, eta) * dx;
        // The missing tail belongs to the Lorentzian share alone, so it scales with eta: a pure
        // Gaussian must reach 1, a pure Lorentzian 0.99984.
        EXPECT_NEAR(area, 1.0 - eta * 1.6e-4, 1e-5) << "eta " << eta;
        EXPECT_NEAR(PseudoVoigt(fwhm / 2, fwhm, eta), PseudoVoigt(0, fwhm, eta) / 2, 1e-12);
    }
}

TEST(PeakProfile, CagliotiWidths) {
    // At 2theta = 90, tan(theta) = 1: FWHM^2 = U + V + W.
    EXPECT_NEAR(CagliotiFwhm(90.0, 0.02, -0.01, 0.0036), std::sqrt(0.0136), 1e-12);
    EXPECT_NEAR(CagliotiFwhm(40.0, 0.0, 0.0, 0.0025), 0.05, 1e-15);
    const auto curve = CagliotiFwhmCurve(20.0, 10.0, 5, 0.01, 0.0, 0.001);
    ASSERT_EQ(curve.size(), 5u);
    const double t = std::tan(30.0 * Numerics::kDegree);  // point 4: 2theta = 60
    EXPECT_NEAR(curve[4], std::sqrt(0.01 * t * t + 0.001), 1e-12);
    EXPECT_LT(curve[0], curve[4]);
}

TEST(PeakProfile, ImpossibleWidthsAreRefused) {
    // V tan(30) + W is about -0.0058 + 0.001, which has no real root. Each argument is valid by
    // itself, hence domain_error and not invalid_argument.
    ExpectThrowWith<std::domain_error>([] { CagliotiFwhm(60.0, 0.0, -0.01, 0.001); }, "FWHM^2");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhm(180.0, 0, 0, 0.01); }, "two-theta");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhm(30.0, NAN, 0, 0.01); }, "U");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhmCurve(10, 0.0, 5, 0, 0, 0.01); },
                                           "step");
    // The curve would end at 10 + 30 = 40 degrees, so its angles are valid and the number of
    // points is what must be refused.
    ExpectThrowWith<std::invalid_argument>(
        [] { CagliotiFwhmCurve(10, 1e-6, 30'000'000, 0, 0, 0.01); }, "limit");
}

// The windowed pseudo-Voigt that a pattern draws, written out: the Lorentzian renormalised over
// +-20 FWHM, the Gaussian within 5 FWHM.
double DrawnProfile(double dx, double fwhm, double eta) {
    constexpr double kLn2 = 0.69314718055994530942;
    const double x2 = 4.0 * dx * dx / (fwhm * fwhm);
    // With x2 = (2 dx / fwhm)^2 the window edge at 20 FWHM is atan(40), and 2/pi atan(40) is about
    // 0.984 of the Lorentzian's area. Dividing by it gives the cut curve its full area eta again.
    const double lorentz = eta * 2.0 / (kPi * fwhm) / (2.0 / kPi * std::atan(40.0)) / (1.0 + x2);
    const double gauss =
        x2 < 100.0 ? (1.0 - eta) * 2.0 * std::sqrt(kLn2 / kPi) / fwhm * std::exp(-kLn2 * x2) : 0.0;
    return lorentz + gauss;
}

// Peaks added to a pattern equal the profile written out, within their windows only, on every
// vector path: fine and coarse steps, windows cut by either end of the grid or beyond it.
TEST(PeakProfile, DrawnPeaksEqualTheWindowedPseudoVoigt) {
    const struct {
        const char* name;
        PatternGrid grid;
        double position, fwhm, eta;
    } cases[] = {
        {"benchmark-like", {5.0, 115.0 / 9999.0, 10000}, 47.3217, 0.06, 0.5},
        {"fine step", {20.0, 0.0001, 200001}, 30.00043, 0.5, 0.3},
        {"step wider than the peak", {10.0, 0.05, 2001}, 33.3331, 0.02, 0.7},
        {"pure Gaussian", {10.0, 0.01, 3001}, 25.0013, 0.08, 0.0},
        {"pure Lorentzian", {10.0, 0.01, 3001}, 25.0013, 0.08, 1.0},
        {"cut by the first point", {10.0, 0.01, 3001}, 10.3013, 0.05, 0.5},
        {"cut by the last point", {10.0, 0.01, 3001}, 39.9513, 0.05, 0.5},
        {"centre beyond the grid", {10.0, 0.01, 3001}, 40.5013, 0.05, 0.5},
        {"window beyond the grid", {10.0, 0.01, 3001}, 45.0013, 0.05, 0.5},
        {"a few points", {10.0, 0.01, 7}, 10.0313, 0.01, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileWindow window = ProfileWindowOf(c.grid, c.position, c.fwhm);
        std::vector<double> expected(c.grid.points, 7.0);  // an earlier peak's share
        double highest = 0.0;
        for (std::size_t i = 0; i < c.grid.points; ++i) {
            const double dx = c.grid.first + static_cast<double>(i) * c.grid.step - c.position;
            // The window must hold exactly the grid points within 20 FWHM, so both directions are
            // checked. When it lies beyond the grid no point qualifies and it must be empty.
            if (std::fabs(dx) <= 20.0 * c.fwhm) {
                EXPECT_TRUE(i >= window.first && i <= window.last) << i;
                expected[i] += 3.0 * DrawnProfile(dx, c.fwhm, c.eta);
                highest = std::max(highest, expected[i] - 7.0);
            } else {
                EXPECT_FALSE(i >= window.first && i <= window.last) << i;
            }
        }
        OnEveryVectorPath([&] {
            std::vector<double> y(c.grid.points, 7.0);
            AddPeakProfile(c.grid, window, c.position, c.fwhm, c.eta, 3.0, y.data());
            // The tolerance follows the peak's own height. For a window beyond the grid that
            // height is 0, so the samples must still be exactly 7.
            for (std::size_t i = 0; i < y.size(); ++i)
                ASSERT_NEAR(y[i], expected[i], 1e-12 * highest) << i;
        });
    }
}

}  // namespace
}  // namespace NumericsTest
