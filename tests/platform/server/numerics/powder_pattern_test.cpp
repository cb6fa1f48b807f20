/*
 * Checks the simulated powder pattern from the reflection list up to the drawn curve. Expected
 * values come from closed forms for diamond and rock salt, from Bragg's law, and from a direct
 * structure-factor sum, with ClassicLp and DampedF as the independent building blocks.
 * ComputeReflections is tested for positions, multiplicities, |F| and intensities, with and
 * without symmetry operators and for one or two emission lines. SimulatePowderPattern is tested
 * for the position and area of its profiles and for the errors it raises on bad input.
 */
#include "server/numerics/powder_pattern.h"

#include "server/numerics/form_factors.h"
#include "test_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace NumericsTest {
namespace {

using namespace Numerics;

// Classic Lorentz-polarisation factor of an unpolarised beam without monochromator.
double ClassicLp(double twoTheta) {
    // The argument is two-theta in degrees, while the formula needs theta in radians. At 90
    // degrees cos(2 theta) is 0 and the factor is 0.5 / (0.5 * 0.7071) = 1.414; it diverges
    // towards 0 and 180.
    const double t = 0.5 * twoTheta * kDegree;
    const double c2 = std::cos(2 * t);
    return (1 + c2 * c2) / 2 / (std::sin(t) * std::sin(t) * std::cos(t));
}

// Temperature-damped form factor f0(s) exp(-8 pi^2 U s^2) at s = 1 / 2d.
double DampedF(const char* element, double u, double d) {
    // By Bragg's law sin(theta) / lambda = 1 / 2d, so the damped form factor depends on d alone
    // and not on the emission line.
    const double s = 0.5 / d;
    return FindFormFactor(element).Evaluate(s) * std::exp(-8 * kPi * kPi * u * s * s);
}

// Diamond: F = 4 f (1 + i^(h+k+l)) for unmixed indices, so |F| = 4 sqrt(2) f for all odd,
// 8 f for all even with h+k+l = 4n, and 0 otherwise. Each allowed h^2+k^2+l^2 is one line
// (333 and 511 share d and |F|), whose multiplicity is the number of its allowed hkl.
TEST(PowderPattern, SiliconLinesFollowBraggsLawAndDiamondExtinctions) {
    const Structure si = Silicon();
    const auto reflections = ComputeReflections(si.cell, si.atoms, KAlpha1Settings());
    const double a = si.cell.a;
    // Counts signed indices, so the value is the expected multiplicity: n = 3 gets the 8 sign
    // choices of 111, and n = 27 gets 8 from 333 and 24 from 511, together 32.
    std::map<int, int> allowedHkl;  // h^2 + k^2 + l^2 -> allowed hkl in the range
    // In this range sqrt(n) stays below 2 a sin(65) / lambda, about 6.4, so indices up to 12
    // enclose all reflections with room to spare.
    for (int h = -12; h <= 12; ++h) {
        for (int k = -12; k <= 12; ++k) {
            for (int l = -12; l <= 12; ++l) {
                const int n = h * h + k * k + l * l;
                const bool odd = (h & 1) && (k & 1) && (l & 1);
                // The remainder test holds for negative sums too, since a multiple of 4 leaves 0
                // whatever its sign.
                const bool even = !(h & 1) && !(k & 1) && !(l & 1) && (h + k + l) % 4 == 0;
                const double sinTheta = kCuKAlpha1 * std::sqrt(n) / (2 * a);
                // The theta limits 5 and 65 stand for 10 to 130 degrees two-theta and must agree
                // with the default range of KAlpha1Settings, or the counts below differ. The index
                // 000 has no d and is left out.
                if (n > 0 && (odd || even) && sinTheta < std::sin(65 * kDegree) &&
                    sinTheta > std::sin(5 * kDegree))
                    ++allowedHkl[n];
            }
        }
    }
    ASSERT_EQ(reflections.size(), allowedHkl.size());
    for (const Reflection& r : reflections) {
        const int n = r.h * r.h + r.k * r.k + r.l * r.l;
        const double d = a / std::sqrt(n);
        EXPECT_NEAR(r.d, d, 1e-12);
        EXPECT_NEAR(r.twoTheta, BraggDegrees(d, kCuKAlpha1), 0.002);
        // Looking up an n that is not allowed inserts 0, which cannot match the multiplicity of a
        // real line, so a forbidden reflection fails here.
        EXPECT_EQ(r.multiplicity, allowedHkl[n]) << r.h << r.k << r.l;
        const double f = DampedF("Si", 0.0059, d);
        // Allowed indices are all odd or all even, so the parity of h alone selects the closed
        // form.
        EXPECT_NEAR(r.fModulus, (r.h & 1) ? 4 * std::sqrt(2.0) * f : 8 * f, 1e-9 * r.fModulus);
    }
    const Reflection* r111 = FindReflection(reflections, 1, 1, 1);
    ASSERT_NE(r111, nullptr);
    EXPECT_NEAR(r111->twoTheta, 28.441, 0.002);
    // Both are unmixed but extinct: h+k+l is 2 for 200 and 6 for 222, and 1 + i^2 and 1 + i^6 are
    // both 0.
    EXPECT_EQ(FindReflection(reflections, 2, 0, 0), nullptr);
    EXPECT_EQ(FindReflection(reflections, 2, 2, 2), nullptr);
}

TEST(PowderPattern, SiliconProfilePeaksAtBraggsAngle) {
    const Structure si = Silicon();
    const PowderPattern pattern = SimulatePowderPattern(si.cell, si.atoms, KAlpha1Settings(20, 40));
    const double bragg = BraggDegrees(si.cell.a / std::sqrt(3.0), kCuKAlpha1);
    const auto top = std::max_element(pattern.intensity.begin(), pattern.intensity.end());
    // The neighbours i - 1 and i + 1 are read next, so the maximum must lie inside the array; the
    // range 20 to 40 surrounds the 111 line at 28.44.
    const std::size_t i = static_cast<std::size_t>(top - pattern.intensity.begin());
    // Vertex of the parabola through the highest sample and its neighbours.
    const double ym = pattern.intensity[i - 1], y0 = pattern.intensity[i],
                 yp = pattern.intensity[i + 1];
    // The factor 0.01 is the step. For samples 8, 10, 9 the shift is 0.01 * 0.5 * (-1) / (-3) =
    // 0.0017 degrees, towards the higher neighbour.
    const double vertex = pattern.twoTheta[i] + 0.01 * 0.5 * (ym - yp) / (ym - 2 * y0 + yp);
    EXPECT_NEAR(vertex, bragg, 0.001);
}

// NaCl: F = 4 (f_Na + (-1)^h f_Cl) for unmixed hkl and 0 for mixed ones.
TEST(PowderPattern, RockSaltIntensitiesInClosedForm) {
    const Structure nacl = RockSalt();
    const auto reflections = ComputeReflections(nacl.cell, nacl.atoms, KAlpha1Settings());
    for (const Reflection& r : reflections)
        EXPECT_TRUE((r.h & 1) == (r.k & 1) && (r.k & 1) == (r.l & 1)) << r.h << r.k << r.l;
    // Indices of mixed parity, which the face-centred lattice extinguishes; they are looked up by
    // name in addition to the parity check on the whole list.
    for (const auto& [h, k, l] :
         {std::array<int, 3>{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 1}, {2, 2, 1}, {3, 1, 0}})
        EXPECT_EQ(FindReflection(reflections, h, k, l), nullptr) << h << k << l;
    const Reflection* r200 = FindReflection(reflections, 2, 0, 0);
    const Reflection* r111 = FindReflection(reflections, 1, 1, 1);
    ASSERT_TRUE(r200 && r111);
    const double d200 = kRockSaltA / 2, d111 = kRockSaltA / std::sqrt(3.0);
    const double f200 = 4 * (DampedF("Na", kSodiumU, d200) + DampedF("Cl", kChlorineU, d200));
    // For odd indices the two ions scatter in opposite phase, and chlorine outweighs sodium, so
    // the difference is negative and its modulus is taken.
    const double f111 =
        4 * std::fabs(DampedF("Na", kSodiumU, d111) - DampedF("Cl", kChlorineU, d111));
    EXPECT_NEAR(r200->fModulus, f200, 1e-9 * f200);
    EXPECT_NEAR(r111->fModulus, f111, 1e-9 * f111);
    EXPECT_EQ(r200->multiplicity, 6);
    EXPECT_EQ(r111->multiplicity, 8);
    // Intensity goes as multiplicity times |F|^2 times Lorentz-polarisation. Taking the ratio of
    // two lines removes the common scale, which the test does not need to know.
    const double ratio = (6 * f200 * f200 * ClassicLp(r200->twoTheta)) /
                         (8 * f111 * f111 * ClassicLp(r111->twoTheta));
    EXPECT_NEAR(r200->intensity / r111->intensity, ratio, 1e-9 * ratio);
}

TEST(PowderPattern, KAlpha2TwinFollowsItsWavelength) {
    const Structure nacl = RockSalt();
    PatternSettings settings = KAlpha1Settings();
    settings.lines = {{kCuKAlpha1, 1.0}, {kCuKAlpha2, 0.5}};
    const auto reflections = ComputeReflections(nacl.cell, nacl.atoms, settings);
    // The last argument is the index into settings.lines: 0 for K-alpha-1 and 1 for K-alpha-2.
    const Reflection* first = FindReflection(reflections, 6, 2, 0, 0);
    const Reflection* second = FindReflection(reflections, 6, 2, 0, 1);
    ASSERT_TRUE(first && second);
    const double d = kRockSaltA / std::sqrt(40.0);
    EXPECT_NEAR(first->twoTheta, BraggDegrees(d, kCuKAlpha1), 1e-9);
    EXPECT_NEAR(second->twoTheta, BraggDegrees(d, kCuKAlpha2), 1e-9);
    EXPECT_GT(second->twoTheta - first->twoTheta, 0.4);  // resolved at 119.5 degrees
    // Both twins have the same d, multiplicity and |F|, so what remains is the line weight of 0.5
    // and the Lorentz-polarisation at each one's own angle.
    const double ratio = 0.5 * ClassicLp(second->twoTheta) / ClassicLp(first->twoTheta);
    EXPECT_NEAR(second->intensity / first->intensity, ratio, 1e-9 * ratio);
}

// K-alpha-2 takes the sets and structure factors of K-alpha-1 (no second enumeration, no
// second structure factor): each of its reflections is a K-alpha-1 reflection at its own
// position, with its own Lorentz-polarisation and the line's weight.
TEST(PowderPattern, KAlpha2TakesTheStructureFactorsOfKAlpha1) {
    const Structure quartz = Quartz();
    PatternSettings single = KAlpha1Settings(0.0, 150.0);
    PatternSettings doublet = single;
    doublet.lines = {{kCuKAlpha1, 1.0}, {kCuKAlpha2, 0.5}};
    std::size_t once = 0;
    std::size_t both = 0;
    const auto first =
        ComputeReflections(quartz.cell, quartz.atoms, QuartzOperators(), single, &once);
    const auto pair =
        ComputeReflections(quartz.cell, quartz.atoms, QuartzOperators(), doublet, &both);
    // The counters report how many structure factors were computed; the second line must not add
    // to them.
    EXPECT_EQ(both, once);
    // Counted because the loop would pass without checking anything if the list held no K-alpha-2
    // reflections. The check at the end allows at most three to be missing.
    std::size_t twins = 0;
    for (const Reflection& second : pair) {
        if (second.line != 1) continue;
        const Reflection* twin = FindReflection(first, second.h, second.k, second.l);
        ASSERT_NE(twin, nullptr) << second.h << second.k << second.l;
        ++twins;
        // Exact comparison here and for |F|: the second line must reuse the very values, whereas a
        // new calculation might differ in the last digits.
        EXPECT_EQ(second.d, twin->d);
        EXPECT_EQ(second.multiplicity, twin->multiplicity);
        EXPECT_EQ(second.fModulus, twin->fModulus);
        EXPECT_NEAR(second.twoTheta, BraggDegrees(second.d, kCuKAlpha2), 1e-9);
        const double ratio = 0.5 * ClassicLp(second.twoTheta) / ClassicLp(twin->twoTheta);
        EXPECT_NEAR(second.intensity / twin->intensity, ratio, 1e-12 * ratio);
    }
    // All but those that K-alpha-2 carries beyond 150 degrees.
    EXPECT_GE(twins + 3, first.size());
}

// The drawn profiles keep the integrated intensities: the pattern's area is their sum.
TEST(PowderPattern, PatternAreaIsTheSumOfIntegratedIntensities) {
    const Structure nacl = RockSalt();
    PatternSettings settings = KAlpha1Settings(10, 125);
    settings.cagliotiU = 0.02;
    settings.cagliotiV = -0.01;
    settings.eta = 0.7;
    const PowderPattern pattern = SimulatePowderPattern(nacl.cell, nacl.atoms, settings);
    // (125 - 10) / 0.01 steps and one more point, as both ends of the range are samples.
    ASSERT_EQ(pattern.twoTheta.size(), 11501u);
    double sum = 0.0;
    for (const Reflection& r : pattern.reflections) {
        // Profiles are drawn out to 20 FWHM. One cut by an end of the range would lose area, and
        // the sum could not be expected to match.
        ASSERT_GT(r.twoTheta - 20 * r.fwhm, settings.twoThetaMin);
        ASSERT_LT(r.twoTheta + 20 * r.fwhm, settings.twoThetaMax);
        sum += r.intensity;
    }
    double area = 0.0;
    for (const double y : pattern.intensity) area += y * settings.twoThetaStep;
    EXPECT_NEAR(area, sum, 1e-4 * sum);
}

// One structure factor per set of equivalent reflections gives the list of one per Friedel pair
// (hkl, d, two-theta, multiplicity, |F| and intensity), each |F| the direct sum's.
TEST(PowderPattern, SymmetryReducesTheStructureFactorsNotTheReflections) {
    const struct {
        const char* name;
        Structure structure;
        std::vector<SymmetryOperator> operators;
        std::size_t fewerBy;  // at least, in structure factors
    } cases[] = {
        {"rutile, P4_2/mnm", Rutile(), RutileOperators(), 4},
        {"alpha-quartz, P3_121", Quartz(), QuartzOperators(), 3},
    };
    // The shorter molybdenum wavelength brings many more reflections into the range than copper
    // would, including general ones with large equivalent sets.
    PatternSettings settings = KAlpha1Settings(0.0, 150.0);
    settings.lines = KAlpha1Line(FindAnode("Mo"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Structure& s = c.structure;
        std::size_t reduced = 0;
        std::size_t pairs = 0;
        const auto withGroup = ComputeReflections(s.cell, s.atoms, c.operators, settings, &reduced);
        const auto withPairs = ComputeReflections(s.cell, s.atoms, settings, &pairs);
        ASSERT_EQ(withGroup.size(), withPairs.size());
        // The Laue symmetry joins up to 8 Friedel pairs in rutile and 6 in quartz. Reflections on
        // axes and mirror planes have smaller sets, so the floors are set lower, at 4 and 3.
        EXPECT_GE(pairs, c.fewerBy * reduced);
        double largestF = 0.0;
        double largestI = 0.0;
        for (const Reflection& r : withPairs) {
            largestF = std::max(largestF, r.fModulus);
            largestI = std::max(largestI, r.intensity);
        }
        for (std::size_t i = 0; i < withGroup.size(); ++i) {
            const Reflection& a = withGroup[i];
            const Reflection& b = withPairs[i];
            EXPECT_TRUE(a.h == b.h && a.k == b.k && a.l == b.l) << a.h << a.k << a.l;
            EXPECT_EQ(a.multiplicity, b.multiplicity) << a.h << a.k << a.l;
            EXPECT_EQ(a.d, b.d);
            EXPECT_EQ(a.twoTheta, b.twoTheta);
            // The tolerance is relative to the largest |F| in the list, because for a nearly
            // extinct reflection the rounding error can be as large as the value itself.
            EXPECT_NEAR(a.fModulus, b.fModulus, 1e-9 * largestF);
            EXPECT_NEAR(a.intensity, b.intensity, 1e-9 * largestI);
            // The direct sum over the atoms is a third, independent route; it would expose an
            // error shared by the two lists.
            const double direct = std::abs(DirectStructureFactor(s.atoms, s.cell, a.h, a.k, a.l));
            EXPECT_NEAR(a.fModulus, direct, 1e-9 * largestF) << a.h << a.k << a.l;
        }
    }
}

TEST(PowderPattern, LorentzPolarisationReducesToTheClassicForm) {
    for (const double twoTheta : {20.0, 60.0, 100.0, 150.0}) {
        // A fraction of 0.5 means an unpolarised beam, and a monochromator angle of 0 gives cos^2
        // = 1, which leaves the classic form.
        EXPECT_NEAR(LorentzPolarisation(twoTheta, 0.5, 0.0), ClassicLp(twoTheta),
                    1e-12 * ClassicLp(twoTheta));
        // A graphite monochromator with Cu (theta_m = 13.3 degrees) damps the in-plane part.
        const double c2m = std::cos(26.6 * kDegree), c2 = std::cos(twoTheta * kDegree);
        const double t = 0.5 * twoTheta * kDegree;
        // The function takes the monochromator's theta, 13.3, while the expected formula uses the
        // cosine of twice that, 26.6 degrees.
        EXPECT_NEAR(LorentzPolarisation(twoTheta, 0.5, 13.3),
                    (1 + c2m * c2m * c2 * c2) / 2 / (std::sin(t) * std::sin(t) * std::cos(t)),
                    1e-12 * ClassicLp(twoTheta));
    }
}

TEST(PowderPattern, InvalidInputIsRefusedClearly) {
    const Structure nacl = RockSalt();
    struct Case {
        const char* words;
        std::function<void(PatternSettings&, std::vector<Atom>&, UnitCell&)> change;
    };
    // Each row spoils one aspect of a valid input and names words that the error must contain, so
    // an input refused for some other reason is noticed. A cell of edge 1000 is valid in itself
    // but gives too many reflections.
    const Case cases[] = {
        {"step", [](PatternSettings& s, auto&, auto&) { s.twoThetaStep = 0.0; }},
        {"step", [](PatternSettings& s, auto&, auto&) { s.twoThetaStep = -0.01; }},
        {"step", [](PatternSettings& s, auto&, auto&) { s.twoThetaStep = NAN; }},
        {"limit of 20000000",
         [](PatternSettings& s, auto&, auto&) {
             // 179 degrees at 1e-6 make about 179 million points, far beyond the 20 million
             // allowed.
             s.twoThetaMin = 0;
             s.twoThetaMax = 179;
             s.twoThetaStep = 1e-6;
         }},
        {"below 180", [](PatternSettings& s, auto&, auto&) { s.twoThetaMax = 180; }},
        {"no atoms", [](auto&, std::vector<Atom>& atoms, auto&) { atoms.clear(); }},
        {"unknown element in atom label 'Xx'",
         [](auto&, std::vector<Atom>& atoms, auto&) { atoms[3].element = "Xx"; }},
        {"occupancy", [](auto&, std::vector<Atom>& atoms, auto&) { atoms[0].occupancy = -1; }},
        {"Uiso", [](auto&, std::vector<Atom>& atoms, auto&) { atoms[5].uIso = -0.01; }},
        {"coordinate", [](auto&, std::vector<Atom>& atoms, auto&) { atoms[0].y = INFINITY; }},
        {"wavelength", [](PatternSettings& s, auto&, auto&) { s.lines[0].wavelength = 0; }},
        {"wavelength", [](PatternSettings& s, auto&, auto&) { s.lines[0].wavelength = -1.5; }},
        {"emission lines", [](PatternSettings& s, auto&, auto&) { s.lines.clear(); }},
        {"eta", [](PatternSettings& s, auto&, auto&) { s.eta = 1.5; }},
        {"polarisation", [](PatternSettings& s, auto&, auto&) { s.polarisationFraction = 2; }},
        {"cell edge a", [](auto&, auto&, UnitCell& c) { c.a = -5; }},
        {"reflections", [](auto&, auto&, UnitCell& c) { c.a = c.b = c.c = 1000; }},
        {"samples",
         [](PatternSettings& s, std::vector<Atom>& atoms, UnitCell& c) {
             // The grid alone stays within its limit, 120 / 5e-5 = 2.4 million points. What must
             // be refused is the total work of drawing each reflection over nearly all of them.
             c.a = c.b = c.c = 20;
             atoms.resize(1);
             s.cagliotiW = 100;  // FWHM 10 degrees: every window spans the range
             s.twoThetaStep = 5e-5;
         }},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so that one change does not carry over into the next. The
        // rows index atoms up to 5, so the structure needs at least six.
        PatternSettings settings = KAlpha1Settings();
        std::vector<Atom> atoms = nacl.atoms;
        UnitCell cell = nacl.cell;
        c.change(settings, atoms, cell);
        ExpectThrowWith<std::invalid_argument>(
            [&] { SimulatePowderPattern(cell, atoms, settings); }, c.words);
    }
    PatternSettings settings = KAlpha1Settings();
    // Each width parameter is a valid number, but the negative V term outgrows the rest and makes
    // FWHM^2 negative, hence domain_error instead of invalid_argument.
    settings.cagliotiV = -0.05;
    ExpectThrowWith<std::domain_error>(
        [&] { SimulatePowderPattern(nacl.cell, nacl.atoms, settings); }, "FWHM^2");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            // One reflection is listed with no |F|^2 to go with it; the two lists must be equally
            // long, and the message states both counts.
            ListReflections({{{1, 1, 1}, 0.1, 8}}, {}, KAlpha1Settings());
        },
        "0 values of |F|^2 for 1 reflections");
}

}  // namespace
}  // namespace NumericsTest
