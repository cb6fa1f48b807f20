/*
 * Checks the ranking of space groups from a cell and a list of peak positions. Peaks are simulated
 * from known structures, or computed directly from the rutile extinction rules, and passed with a
 * cell that may be rounded. The true extinction class must then take the first rank alone, explain
 * every peak and, for the simulated structures, bring the refined cell back to the true one. The
 * last test expects unusable input to throw.
 */
#include "server/numerics/space_group_ranking.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace NumericsTest {
namespace {

using namespace Numerics;

// Observed peaks of a structure: its K-alpha-1 reflections up to lastTwoTheta of at least 0.5 %
// of the strongest, positions rounded to 0.01 degree, lines closer than 0.02 degree seen as one.
std::vector<double> ObservedPeaks(const Structure& structure, double lastTwoTheta) {
    const auto reflections =
        ComputeReflections(structure.cell, structure.atoms, KAlpha1Settings(5, lastTwoTheta));
    double strongest = 0.0;
    for (const Reflection& r : reflections) {
        strongest = std::max(strongest, r.intensity);
    }
    std::vector<double> peaks;
    for (const Reflection& r : reflections) {
        const double position = std::round(r.twoTheta * 100) / 100;
        // The distance is taken from the last peak kept, which relies on reflections in ascending
        // two-theta. Positions 30.004 and 30.012 round to 30.00 and 30.01 and leave one peak at
        // 30.00; a line at 30.03 is then kept.
        if (r.intensity >= 0.005 * strongest && (peaks.empty() || position - peaks.back() > 0.02)) {
            peaks.push_back(position);
        }
    }
    return peaks;
}

// P2_1/c: x,y,z; -x,1/2+y,1/2-z; -x,-y,-z; x,1/2-y,1/2+z for five atoms at seeded random
// positions, b unique.
Structure MonoclinicStructure() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Structure s{{7.21, 9.13, 8.34, 90, 104.5, 90}, {}};
    const char* elements[] = {"Fe", "O", "O", "C", "N"};
    for (const char* element : elements) {
        const double x = unit(random), y = unit(random), z = unit(random);
        // All four images are written out, so the atom list fills the cell without operators.
        // Coordinates may fall outside 0 to 1, which changes no intensity because whole-cell
        // shifts leave the phases alone.
        for (const auto& [px, py, pz] : {std::array<double, 3>{x, y, z},
                                         {-x, 0.5 + y, 0.5 - z},
                                         {-x, -y, -z},
                                         {x, 0.5 - y, 0.5 + z}}) {
            s.atoms.push_back({element, px, py, pz, 1.0, 0.01});
        }
    }
    return s;
}

// The same crystal with c unique: axes a, b, c of the new cell are c, a, b of the old.
Structure WithUniqueAxisC(const Structure& b) {
    // The old beta lies between c and a, which become the new a and b, so it turns into gamma.
    // Coordinates below must follow the same cyclic order, or the atoms would no longer describe
    // the same crystal.
    Structure c{{b.cell.c, b.cell.a, b.cell.b, 90, 90, b.cell.beta}, {}};
    for (const Atom& atom : b.atoms) {
        c.atoms.push_back({atom.element, atom.z, atom.x, atom.y, atom.occupancy, atom.uIso});
    }
    return c;
}

struct RankingCase {
    const char* name;
    Structure structure;
    UnitCell givenCell;
    double lastTwoTheta;
    std::set<std::string> bestClass;  // the groups that must share the top ranks
    const char* setting;
};

TEST(SpaceGroupRanking, RanksTheTrueExtinctionClassFirst) {
    const Structure rutile = Rutile();
    const Structure silicon = Silicon();
    const Structure monoclinic = MonoclinicStructure();
    const Structure monoclinicC = WithUniqueAxisC(monoclinic);
    // Peak positions cannot separate these three groups: the n glide's 0kl condition already
    // removes 00l with odd l, so the 4_2 screw adds no absence of its own. They must therefore
    // tie.
    const std::set<std::string> rutileClass = {"P4_2/mnm", "P4_2nm", "P-4n2"};
    const RankingCase cases[] = {
        {"rutile", rutile, rutile.cell, 130, rutileClass, ""},
        {"rutile, two decimals", rutile, {4.59, 4.59, 2.96, 90, 90, 90}, 130, rutileClass, ""},
        {"silicon", silicon, {5.43, 5.43, 5.43, 90, 90, 90}, 140, {"Fd-3m"}, ""},
        {"P2_1/c, b unique",
         monoclinic,
         {7.21, 9.13, 8.34, 90, 104.5, 90},
         45,
         {"P2_1/c"},
         "B-Unique"},
        {"P2_1/c, c unique", monoclinicC, monoclinicC.cell, 45, {"P2_1/c"}, "C-Unique"},
    };
    for (const RankingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> peaks = ObservedPeaks(c.structure, c.lastTwoTheta);
        RankingSettings settings;
        settings.wavelength = kCuKAlpha1;
        const SpaceGroupRanking ranking = RankSpaceGroups(c.givenCell, peaks, settings);
        // An assertion that stops the test here, since the loop below indexes this many
        // candidates.
        ASSERT_GE(ranking.candidates.size(), c.bestClass.size());
        for (std::size_t i = 0; i < c.bestClass.size(); ++i) {
            const SpaceGroupCandidate& best = ranking.candidates[i];
            EXPECT_EQ(best.rank, 1);
            EXPECT_EQ(c.bestClass.count(best.symbol), 1u) << best.symbol;
            EXPECT_EQ(best.setting, c.setting);
            EXPECT_EQ(best.peaksExplained, peaks.size());
            EXPECT_EQ(best.peaksUnexplained, 0u);
            EXPECT_GT(best.figureOfMerit, 0.0);
        }
        if (ranking.candidates.size() > c.bestClass.size()) {
            // The next candidate must rank lower, so no group outside the class shares the top.
            EXPECT_GT(ranking.candidates[c.bestClass.size()].rank, 1);
        }
        // The tolerance is tight enough to show that refinement took place: a rutile edge of 4.594
        // given as 4.59 is off by 0.004, eight times what is allowed here.
        EXPECT_NEAR(ranking.refinedCell.a, c.structure.cell.a, 5e-4);
        EXPECT_NEAR(ranking.refinedCell.b, c.structure.cell.b, 5e-4);
        EXPECT_NEAR(ranking.refinedCell.c, c.structure.cell.c, 5e-4);
        EXPECT_NEAR(ranking.refinedCell.beta, c.structure.cell.beta, 0.01);
        EXPECT_NEAR(ranking.refinedCell.gamma, c.structure.cell.gamma, 0.01);
    }
}

// The rutile lines of P4_2/mnm: all hkl with 0kl: k+l=2n (h0l: h+l=2n), up to 402.
TEST(SpaceGroupRanking, RutileAllowedLinesAreExplained) {
    const double a = 4.594, c = 2.959;
    std::set<long> seen;
    std::vector<double> lines;
    // The ranges reach past the 130 degree limit: 600 and 004 already lie beyond it. Taking k up
    // to h suffices because hkl and khl share a line in a tetragonal cell.
    for (int h = 0; h <= 6; ++h) {
        for (int k = 0; k <= h; ++k) {
            for (int l = 0; l <= 4; ++l) {
                const bool forbidden = (h == 0 && (k + l) % 2) || (k == 0 && (h + l) % 2);
                const double q = (h * h + k * k) / (a * a) + l * l / (c * c);
                const double sinTheta = kCuKAlpha1 * std::sqrt(q) / 2;
                // The first term drops 000, whose spacing would be infinite. The insertion comes
                // last so that only accepted reflections claim a spacing; 431 and 501 have the
                // same q of about 1.2988, so the second adds no line.
                if ((h | k | l) && !forbidden && sinTheta < std::sin(65 * kDegree) &&
                    seen.insert(std::lround(q * 1e6)).second) {
                    lines.push_back(BraggDegrees(1 / std::sqrt(q), kCuKAlpha1));
                }
            }
        }
    }
    std::sort(lines.begin(), lines.end());
    const SpaceGroupRanking ranking = RankSpaceGroups({4.59, 4.59, 2.96, 90, 90, 90}, lines, {});
    const SpaceGroupCandidate& best = ranking.candidates.front();
    EXPECT_EQ(best.extinctionClass, "P - n -");
    EXPECT_EQ(best.peaksExplained, lines.size());
    EXPECT_EQ(best.allowedUnobserved, 0u);
    EXPECT_EQ(best.allowedReflections, lines.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ranking.candidates[i].rank, 1);
    }
}

TEST(SpaceGroupRanking, BadInputIsRefused) {
    const std::vector<double> peaks = {27.45, 36.09, 39.19, 41.24, 44.05, 54.32};
    const UnitCell rutile{4.594, 4.594, 2.959, 90, 90, 90};
    const RankingSettings cu;
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups(rutile, {27.45, 36.09}, cu);
        },
        "too few peaks");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups({0, 4.5, 3, 90, 90, 90}, peaks, cu);
        },
        "cell edge a");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups({4.5, 4.5, 3, 90, 190, 90}, peaks, cu);
        },
        "beta");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            // NaN compares false with every number, so a plain test for an edge at or below zero
            // would let it through.
            RankSpaceGroups({4.5, NAN, 3, 90, 90, 90}, peaks, cu);
        },
        "cell edge b");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups(rutile, {27.45, NAN, 39.19, 41.24}, cu);
        },
        "peak two-theta");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups(rutile, peaks, {0.0, 0.05, CrystalSystem::Unknown});
        },
        "wavelength");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups(rutile, peaks, {kCuKAlpha1, 0.0, CrystalSystem::Unknown});
        },
        "tolerance");
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            RankSpaceGroups(rutile, peaks, {kCuKAlpha1, 0.05, CrystalSystem::Cubic});
        },
        "not cubic");
    // No line of a 3 A cube lies below 29 degrees: nothing can be indexed.
    ExpectThrowWith<std::domain_error>(
        [&] {
            // These peaks are well formed and three are enough to pass the count check, so the
            // failure is a domain_error, unlike the invalid_argument of the cases above.
            RankSpaceGroups({3, 3, 3, 90, 90, 90}, {10.0, 11.0, 12.0}, cu);
        },
        "indexed");
}

}  // namespace
}  // namespace NumericsTest
