/*
 * Runs the two peak searches, by simple maxima and by fitted parabolas, on simulated patterns
 * whose reflections are known. Most tests simulate a structure, derive a cut-off from the largest
 * sample, search, and compare the peaks with the pattern's reflection list or with a second
 * search. HeightAt links the two sides: it reads the drawn height at a reflection's angle, which
 * decides whether a peak is to be expected there. Doublets, noise, and flat, short or malformed
 * input are covered as well.
 */
#include "server/numerics/peak_search.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace NumericsTest {
namespace {

using namespace Numerics;

// HeightAt divides by this to turn an angle into an index, so it must equal the two-theta step of
// the patterns passed to it.
constexpr double kStep = 0.01;

// Height of the drawn pattern at a reflection: its largest sample within two steps.
double HeightAt(const PowderPattern& pattern, double twoTheta) {
    // Rounding picks the nearest sample. An angle below the first sample becomes a huge unsigned
    // index, the loop does not run, and the height is 0.
    const std::size_t i =
        static_cast<std::size_t>(std::lround((twoTheta - pattern.twoTheta.front()) / kStep));
    double height = 0.0;
    // The lower end is clipped at 0 because i - 2 would wrap around for an unsigned i; for i = 1
    // the samples 0 to 3 are read.
    for (std::size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < pattern.intensity.size(); ++j) {
        height = std::max(height, pattern.intensity[j]);
    }
    return height;
}

double LargestSample(const PowderPattern& pattern) {
    return *std::max_element(pattern.intensity.begin(), pattern.intensity.end());
}

// The distance from a two-theta to the nearest reflection of the pattern.
double DistanceToReflection(const PowderPattern& pattern, double twoTheta) {
    // A pattern without reflections returns this large value, which fails a nearness check.
    double best = 1e9;
    for (const Reflection& r : pattern.reflections) {
        best = std::min(best, std::fabs(r.twoTheta - twoTheta));
    }
    return best;
}

PowderPattern SiliconKAlpha1() {
    const Structure si = Silicon();
    return SimulatePowderPattern(si.cell, si.atoms, KAlpha1Settings(20, 130));
}

TEST(PeakSearch, FindsEveryReflectionAboveTheCutOffWhereTheProfilePeaks) {
    const PowderPattern pattern = SiliconKAlpha1();
    const double cutoff = 0.02 * LargestSample(pattern);
    const auto parabola = FindPeaksParabola(pattern.twoTheta, pattern.intensity, 0, cutoff, 100, 2);
    const auto simple = FindPeaksSimple(pattern.twoTheta, pattern.intensity, 0, cutoff, 100);
    std::size_t expected = 0;
    // Each reflection drawn above the cut-off must have a peak nearby, and the equal counts after
    // the loop then leave no room for extra ones. Weaker reflections are skipped, as the searches
    // drop them too.
    for (const Reflection& r : pattern.reflections) {
        if (HeightAt(pattern, r.twoTheta) < cutoff) {
            continue;
        }
        ++expected;
        const auto near = [&](const std::vector<FoundPeak>& peaks, double tolerance) {
            return std::any_of(peaks.begin(), peaks.end(), [&](const FoundPeak& p) {
                return std::fabs(p.twoTheta - r.twoTheta) <= tolerance;
            });
        };
        // The parabola must place the peak between samples, to 0.001 degrees; the simple search
        // may be off by half a step, 0.005 degrees.
        EXPECT_TRUE(near(parabola, 0.1 * kStep)) << r.h << r.k << r.l << " " << r.twoTheta;
        EXPECT_TRUE(near(simple, 0.5 * kStep)) << r.h << r.k << r.l << " " << r.twoTheta;
    }
    // Guards against an empty comparison, for instance if the cut-off were to exclude nearly all
    // reflections.
    EXPECT_GE(expected, 10u);
    EXPECT_EQ(parabola.size(), expected);
    EXPECT_EQ(simple.size(), expected);
    EXPECT_TRUE(std::is_sorted(
        simple.begin(), simple.end(),
        [](const FoundPeak& x, const FoundPeak& y) { return x.twoTheta < y.twoTheta; }));
}

TEST(PeakSearch, KeepsTheStrongestUpToTheMaximumInAscendingOrder) {
    const PowderPattern pattern = SiliconKAlpha1();
    const auto all = FindPeaksSimple(pattern.twoTheta, pattern.intensity, 0, 0, 1000);
    std::vector<double> heights;
    for (const FoundPeak& p : all) {
        heights.push_back(p.intensity);
    }
    // Sorting through reverse iterators puts the largest height first, so heights[maxPeaks - 1] is
    // the weakest one that may be kept.
    std::sort(heights.rbegin(), heights.rend());
    for (const std::size_t maxPeaks : {0u, 1u, 3u}) {
        for (const auto& found :
             {FindPeaksSimple(pattern.twoTheta, pattern.intensity, 0, 0, maxPeaks),
              FindPeaksParabola(pattern.twoTheta, pattern.intensity, 0, 0, maxPeaks, 3)}) {
            ASSERT_EQ(found.size(), maxPeaks);
            for (std::size_t i = 0; i < found.size(); ++i) {
                // The 1 % margin allows for a fitted height that differs from the sample's. With
                // maxPeaks = 0 the loop body does not run, so the index maxPeaks - 1 is not
                // evaluated.
                EXPECT_GE(found[i].intensity, 0.99 * heights[maxPeaks - 1]);
                if (i > 0) {
                    EXPECT_LT(found[i - 1].twoTheta, found[i].twoTheta);
                }
            }
        }
    }
    // Nothing before the start.
    const auto late = FindPeaksSimple(pattern.twoTheta, pattern.intensity, 60, 0, 1000);
    ASSERT_FALSE(late.empty());
    EXPECT_GE(late.front().twoTheta, 60.0);
    // The start angle must only cut the list: the peaks from 60 degrees on are as many as in the
    // full search.
    EXPECT_EQ(late.size(),
              static_cast<std::size_t>(std::count_if(
                  all.begin(), all.end(), [](const FoundPeak& p) { return p.twoTheta >= 60.0; })));
}

// A lone doublet stays two peaks: one separation cannot tell it from two reflections.
TEST(PeakSearch, ResolvesALoneKAlphaDoubletAtHighAngle) {
    const Structure si = Silicon();
    PatternSettings settings = KAlpha1Settings(110, 118);
    settings.lines = {{kCuKAlpha1, 1.0}, {kCuKAlpha2, 0.5}};
    const PowderPattern pattern = SimulatePowderPattern(si.cell, si.atoms, settings);
    // For 531, h^2 + k^2 + l^2 = 25 + 9 + 1 = 35. The narrow range leaves the two lines of this
    // reflection as the only peaks expected.
    const double d531 = si.cell.a / std::sqrt(35.0);
    const double cutoff = 0.1 * LargestSample(pattern);
    const auto peaks = FindPeaksParabola(pattern.twoTheta, pattern.intensity, 0, cutoff, 10, 2);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_NEAR(peaks[0].twoTheta, BraggDegrees(d531, kCuKAlpha1), 0.1 * kStep);
    EXPECT_NEAR(peaks[1].twoTheta, BraggDegrees(d531, kCuKAlpha2), 0.1 * kStep);
    // The heights follow the line weights 1.0 and 0.5; the margin leaves room for the
    // Lorentz-polarisation factor and the overlapping tails, which differ slightly between the two
    // positions.
    EXPECT_NEAR(peaks[1].intensity / peaks[0].intensity, 0.5, 0.05);
}

// The K-alpha-2 partners are recognised by the one split dlambda / lambda that the pattern's
// doublets share, whatever the anode: silicon drawn with the doublet of copper, of molybdenum
// (a split 2.4 times as wide) and of chromium gives the peaks of K-alpha-1 alone.
TEST(PeakSearch, DropsTheKAlpha2PartnersOfEveryAnode) {
    const Structure si = Silicon();
    for (const char* symbol : {"Cu", "Mo", "Cr"}) {
        SCOPED_TRACE(symbol);
        const AnodeLines& anode = FindAnode(symbol);
        PatternSettings settings = KAlpha1Settings(20, 150);
        settings.lines = KAlpha1Line(anode);
        const PowderPattern single = SimulatePowderPattern(si.cell, si.atoms, settings);
        settings.lines = KAlphaDoublet(anode);
        const PowderPattern doublet = SimulatePowderPattern(si.cell, si.atoms, settings);
        // One cut-off, taken from the doublet pattern, serves both patterns, so that their peak
        // lists can be compared one to one.
        const double cutoff = 0.01 * LargestSample(doublet);
        std::size_t resolved = 0;  // doublets whose K-alpha-2 line is a maximum of its own
        for (const Reflection& r : doublet.reflections) {
            // The condition adds 1 for a second-line reflection more than 0.15 degrees above the
            // first line's angle for the same d and higher than the cut-off.
            resolved += r.line == 1 && r.twoTheta - BraggDegrees(r.d, anode.kAlpha1) > 0.15 &&
                        HeightAt(doublet, r.twoTheta) > cutoff;
        }
        // Without some resolved partners there would be nothing to drop, and the comparison below
        // would pass without testing it.
        EXPECT_GE(resolved, 3u);
        for (const auto& [found, reference] :
             {std::pair{FindPeaksParabola(doublet.twoTheta, doublet.intensity, 0, cutoff, 100, 2),
                        FindPeaksParabola(single.twoTheta, single.intensity, 0, cutoff, 100, 2)},
              std::pair{FindPeaksSimple(doublet.twoTheta, doublet.intensity, 0, cutoff, 100),
                        FindPeaksSimple(single.twoTheta, single.intensity, 0, cutoff, 100)}}) {
            ASSERT_EQ(found.size(), reference.size());
            for (std::size_t i = 0; i < found.size(); ++i) {
                // Two steps of tolerance, because an unresolved partner still pulls the maximum a
                // little towards higher angles.
                EXPECT_NEAR(found[i].twoTheta, reference[i].twoTheta, 0.02) << i;
            }
        }
    }
}

// Counting noise (sigma = sqrt(counts)) on a rutile pattern of 2000 counts at its strongest peak
// over 30 of background, with peaks of 20 to 40 steps FWHM: every peak found above 5 % of the
// largest is a real reflection, one peak at most for each, and the clear ones are all found.
// (Without the neighbourhood and dip rules the same search finds two to three times as many.)
TEST(PeakSearch, NoiseGivesNoFalsePeaks) {
    const Structure rutile = Rutile();
    PatternSettings settings = KAlpha1Settings(20, 130);
    settings.cagliotiU = 0.03;
    settings.cagliotiW = 0.04;
    const PowderPattern clean = SimulatePowderPattern(rutile.cell, rutile.atoms, settings);
    const double scale = 2000 / LargestSample(clean);
    // The fixed seed repeats the noise from run to run. The algorithm of normal_distribution is
    // left to the standard library, so another library may draw other values.
    std::mt19937 random(20240611);
    std::vector<double> noisy(clean.intensity.size());
    for (std::size_t i = 0; i < noisy.size(); ++i) {
        const double counts = scale * clean.intensity[i] + 30.0;
        // The distribution is built for each sample since sigma depends on the counts: about 5.5
        // on the background of 30 and 45 at the top of 2030.
        noisy[i] = counts + std::normal_distribution<double>(0.0, std::sqrt(counts))(random);
    }
    // 100 counts lie 70 above the background, nearly 13 of its sigmas, so noise on the bare
    // background practically cannot reach it.
    const double cutoff = 0.05 * 2000;
    std::size_t candidates = 0;  // reflections that could show above the cut-off
    for (const Reflection& r : clean.reflections) {
        // Half the cut-off, 50 counts with background, is a generous bound: it also admits
        // reflections that noise or a neighbour could lift above 100.
        candidates += scale * HeightAt(clean, r.twoTheta) + 30.0 > 0.5 * cutoff;
    }
    for (const auto& peaks : {FindPeaksSimple(clean.twoTheta, noisy, 0, cutoff, 1000),
                              FindPeaksParabola(clean.twoTheta, noisy, 0, cutoff, 1000, 2),
                              FindPeaksParabola(clean.twoTheta, noisy, 0, cutoff, 1000, 4)}) {
        for (const FoundPeak& peak : peaks) {
            EXPECT_LT(DistanceToReflection(clean, peak.twoTheta), 0.1) << peak.twoTheta;
        }
        EXPECT_LE(peaks.size(), candidates);
        for (const Reflection& r : clean.reflections) {
            // A clear reflection stands more than 200 counts above the background, so noise cannot
            // hide it and it must be found.
            if (scale * HeightAt(clean, r.twoTheta) > 2 * cutoff) {
                EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [&](const FoundPeak& p) {
                    return std::fabs(p.twoTheta - r.twoTheta) < 0.1;
                })) << r.twoTheta;
            }
        }
        EXPECT_GE(peaks.size(), 12u);
    }
}

TEST(PeakSearch, DegenerateInput) {
    const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<double> zeros(8, 0.0);
    // A cut-off of -1 lies below the zeros, so the flat line must be rejected for having no
    // maximum and not for its height.
    EXPECT_TRUE(FindPeaksSimple(x, zeros, 0, -1, 10).empty());
    EXPECT_TRUE(FindPeaksParabola(x, zeros, 0, -1, 10, 2).empty());
    // Two samples cannot show a maximum with a neighbour on either side, even though the second is
    // higher.
    EXPECT_TRUE(FindPeaksSimple({1, 2}, {0, 5}, 0, 0, 10).empty());
    EXPECT_TRUE(FindPeaksParabola({}, {}, 0, 0, 10, 2).empty());
    // A single sharp sample: found by both, the order below 2 taken as 2.
    const std::vector<double> spike = {0, 0, 0, 1, 10, 1, 0, 0};
    EXPECT_EQ(FindPeaksSimple(x, spike, 0, 0.5, 10).at(0).index, 4u);
    const auto low = FindPeaksParabola(x, spike, 0, 0.5, 10, 0);
    const auto two = FindPeaksParabola(x, spike, 0, 0.5, 10, 2);
    ASSERT_EQ(low.size(), 1u);
    // Exact equality is meant: an order of 0 must run the same calculation as 2, not a similar
    // one.
    EXPECT_EQ(low[0].twoTheta, two.at(0).twoTheta);

    std::vector<double> withNan = spike;
    withNan[2] = NAN;
    ExpectThrowWith<std::invalid_argument>([&] { FindPeaksSimple(x, withNan, 0, 0, 5); },
                                           "non-finite");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            FindPeaksSimple(x, {1, 2, 3}, 0, 0, 5);
        },
        "as many");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            // The third angle falls from 3 back to 2, while the number of samples matches, so the
            // order of the angles is the one thing wrong.
            FindPeaksParabola({1, 3, 2, 4, 5, 6, 7, 8}, spike, 0, 0, 5, 2);
        },
        "increase");
    ExpectThrowWith<std::invalid_argument>([&] { FindPeaksParabola(x, spike, 0, 0, 5, 11); },
                                           "order");
    // Comparisons with NaN are false, so such a cut-off could not select peaks in any meaningful
    // way and must be refused.
    ExpectThrowWith<std::invalid_argument>([&] { FindPeaksParabola(x, spike, 0, NAN, 5, 2); },
                                           "cut-off");
}

}  // namespace
}  // namespace NumericsTest
