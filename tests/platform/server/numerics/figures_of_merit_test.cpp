/*
 * Checks the figures that say how well a calculated powder pattern fits an observed one, and the
 * linear resampling that brings two patterns onto one grid. Simulated rutile patterns serve as
 * data, so a perfect fit is known beforehand; a small case worked out in the test pins down the
 * formulas. Input that cannot be compared must raise.
 */
#include "server/numerics/figures_of_merit.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NumericsTest {
namespace {

using namespace Numerics;

PowderPattern RutilePattern(double a) {
    const Structure rutile = Rutile(a);
    PatternSettings settings = KAlpha1Settings(20, 100);
    settings.scale = 1e-3;  // counts of some thousands at the strongest peak
    return SimulatePowderPattern(rutile.cell, rutile.atoms, settings);
}

TEST(FiguresOfMerit, OwnPatternFitsAndAStrainedCellDoesNot) {
    const PowderPattern observed = RutilePattern(4.594);
    std::vector<double> counts = observed.intensity;
    for (double& y : counts) {
        y = 3.0 * y + 20.0;  // another scale, and background the model must match too
    }
    std::vector<double> model = observed.intensity;
    for (double& y : model) {
        // The background is divided by the scale to be found: 3 * (y + 20/3) = 3y + 20, so a
        // single factor of 3 reproduces the counts exactly.
        y += 20.0 / 3.0;
    }
    const FitFigures own = ComputeFitFigures(counts, model);
    EXPECT_NEAR(own.scale, 3.0, 1e-12);
    EXPECT_LT(own.rwp, 1e-12);
    EXPECT_LT(own.rp, 1e-12);
    EXPECT_LT(own.chi2, 1e-20);
    EXPECT_EQ(own.points, counts.size());

    // One percent on a moves the 110 line near 27.4 degrees down by about 0.28 degrees, so the
    // peaks no longer overlap properly and no scale can repair the fit.
    std::vector<double> strained = RutilePattern(4.594 * 1.01).intensity;
    for (double& y : strained) {
        y += 20.0 / 3.0;
    }
    const FitFigures off = ComputeFitFigures(counts, strained);
    EXPECT_GT(off.rwp, 0.3);
    EXPECT_GT(off.rp, 0.1);
    EXPECT_GT(off.chi2, 10.0);
}

// Rwp, Rp and chi2 written out for three points with counting weights 1/max(yo, 1).
TEST(FiguresOfMerit, SmallCaseByHand) {
    const std::vector<double> yo = {0.5, 4.0, 10.0};
    const std::vector<double> yc = {1.0, 2.0, 4.0};
    // The first count, 0.5, is raised to 1 before inversion, so its weight is 1 and not 2.
    const double w[3] = {1.0, 0.25, 0.1};
    double soc = 0, scc = 0, soo = 0;
    for (int i = 0; i < 3; ++i) {
        soc += w[i] * yo[i] * yc[i];
        scc += w[i] * yc[i] * yc[i];
        soo += w[i] * yo[i] * yo[i];
    }
    // The scale that minimises the weighted squares: 6.5 / 3.6, about 1.806.
    const double c = soc / scc;
    double srr = 0, sabs = 0;
    for (int i = 0; i < 3; ++i) {
        srr += w[i] * (yo[i] - c * yc[i]) * (yo[i] - c * yc[i]);
        sabs += std::fabs(yo[i] - c * yc[i]);
    }
    const FitFigures fit = ComputeFitFigures(yo, yc);
    EXPECT_NEAR(fit.scale, c, 1e-14);
    EXPECT_NEAR(fit.rwp, std::sqrt(srr / soo), 1e-14);
    // 14.5 is the sum of the observed values, 0.5 + 4 + 10.
    EXPECT_NEAR(fit.rp, sabs / 14.5, 1e-14);
    // Divided by 2: three points less the one fitted parameter, the scale.
    EXPECT_NEAR(fit.chi2, srr / 2, 1e-14);
}

TEST(FiguresOfMerit, ResamplingOntoAnotherGrid) {
    const std::vector<double> x = {10.0, 10.5, 11.0, 12.0};
    const std::vector<double> y = {0.0, 2.0, 4.0, 1.0};
    const std::vector<double> at = {10.25, 11.0, 11.5, 12.0, 9.0, 12.5};
    // 11.5 lies midway between 11 and 12, which gives (4 + 1) / 2 = 2.5. The points 9.0 and 12.5
    // lie outside the grid and get 0; nothing is extrapolated.
    const std::vector<double> expected = {1.0, 4.0, 2.5, 1.0, 0.0, 0.0};
    const std::vector<double> resampled = ResampleLinear(x, y, at);
    ASSERT_EQ(resampled.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(resampled[i], expected[i], 1e-14) << at[i];
    }
    // A pattern on a grid twice as coarse matches itself after resampling.
    const PowderPattern fine = RutilePattern(4.594);
    std::vector<double> coarseX, coarseY;
    for (std::size_t i = 0; i < fine.twoTheta.size(); i += 2) {
        // The tiny offset puts each point just past a fine one, so the values come from
        // interpolation and not from an exact hit.
        coarseX.push_back(fine.twoTheta[i] + 1e-9);
        coarseY.push_back(fine.intensity[i]);
    }
    const auto back = ResampleLinear(fine.twoTheta, fine.intensity, coarseX);
    EXPECT_LT(ComputeFitFigures(coarseY, back).rwp, 1e-5);
}

TEST(FiguresOfMerit, BadArraysAreRefused) {
    const std::vector<double> three = {1, 2, 3};
    ExpectThrowWith<std::invalid_argument>([&] { ComputeFitFigures({}, {}); }, "same");
    ExpectThrowWith<std::invalid_argument>([&] { ComputeFitFigures(three, {1, 2}); }, "same");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            ComputeFitFigures(three, {1, NAN, 3});
        },
        "non-finite");
    // Well-formed arrays of zeros raise a different type, domain_error: a zero model leaves the
    // scale without a divisor, and zero observations do the same to Rwp and Rp.
    ExpectThrowWith<std::domain_error>([&] { ComputeFitFigures(three, {0, 0, 0}); }, "zero");
    ExpectThrowWith<std::domain_error>([&] { ComputeFitFigures({0, 0, 0}, three); }, "zero");
    ExpectThrowWith<std::invalid_argument>([&] { ResampleLinear({1}, {1}, three); }, "two");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            ResampleLinear({1, 1}, {1, 2}, three);
        },
        "increase");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            ResampleLinear(three, {1, 2}, three);
        },
        "matching");
}

}  // namespace
}  // namespace NumericsTest
