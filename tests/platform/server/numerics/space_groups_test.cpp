/*
 * Checks the space-group table through its public calls: candidate groups are fetched for a
 * lattice, one is picked by symbol or all are walked, and their answers on which hkl are allowed
 * are compared with conditions written out by hand or with each other. Most tests sweep a cube of
 * indices around the origin, so negative indices are covered as well as positive ones. The last
 * test covers construction instead, where a condition string that cannot be parsed has to throw.
 */
#include "server/numerics/space_groups.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace NumericsTest {
namespace {

using namespace Numerics;

// The returned reference points into the caller's vector, so that vector must outlive it; the
// tests keep it in a local for this reason. A missing symbol throws, which fails the test at once
// instead of handing back a group that was not asked for.
const SpaceGroup& Find(const std::vector<SpaceGroup>& groups, const std::string& symbol) {
    for (const SpaceGroup& group : groups) {
        if (group.Symbol() == symbol) {
            return group;
        }
    }
    throw std::runtime_error("no candidate " + symbol);
}

// Calls visit for (2n+1)^3 - 1 triples, with l running fastest: n = 8 gives 17^3 - 1 = 4912. The
// order is fixed, and the class test relies on it, because it compares two groups character by
// character.
template <class Visit>
void ForBox(int n, Visit visit) {
    for (int h = -n; h <= n; ++h) {
        for (int k = -n; k <= n; ++k) {
            for (int l = -n; l <= n; ++l) {
                // The origin is left out: 000 meets every parity condition, so it could not tell
                // two groups apart.
                if (h != 0 || k != 0 || l != 0) {
                    visit(h, k, l);
                }
            }
        }
    }
}

// Within each lattice, groups with one extinction symbol allow the same hkl and groups with
// different symbols do not: the symbols name the extinction classes the ranking ties on.
TEST(SpaceGroups, ExtinctionSymbolsNameTheClasses) {
    const LatticeSymmetry lattices[] = {{CrystalSystem::Triclinic, UniqueAxis::None},
                                        {CrystalSystem::Monoclinic, UniqueAxis::B},
                                        {CrystalSystem::Monoclinic, UniqueAxis::C},
                                        {CrystalSystem::Monoclinic, UniqueAxis::A},
                                        {CrystalSystem::Orthorhombic, UniqueAxis::None},
                                        {CrystalSystem::Tetragonal, UniqueAxis::None},
                                        {CrystalSystem::Rhombohedral, UniqueAxis::None},
                                        {CrystalSystem::Hexagonal, UniqueAxis::None},
                                        {CrystalSystem::Cubic, UniqueAxis::None}};
    for (const LatticeSymmetry& lattice : lattices) {
        const std::vector<SpaceGroup> groups = CandidateSpaceGroups(lattice);
        ASSERT_FALSE(groups.empty());
        std::map<std::string, std::string> patternOf;  // extinction symbol -> allowed box
        for (const SpaceGroup& group : groups) {
            std::string allowed;
            ForBox(8, [&](int h, int k, int l) { allowed += group.Allows(h, k, l) ? '1' : '0'; });
            // emplace leaves an existing entry alone, so the first group with a symbol sets the
            // pattern and each later one is compared with it through `it`.
            const auto [it, added] = patternOf.emplace(group.Extinction(), allowed);
            EXPECT_TRUE(added || it->second == allowed) << group.Symbol();
        }
        // The converse check: two different symbols with equal patterns would split one extinction
        // class in two.
        for (const auto& [x, px] : patternOf) {
            for (const auto& [y, py] : patternOf) {
                EXPECT_TRUE(x == y || px != py) << x << " and " << y;
            }
        }
    }
}

// P4_2/mnm: 0kl: k+l=2n, and its tetragonal equivalent h0l: h+l=2n (00l and h00 follow).
TEST(SpaceGroups, RutileGroupConditions) {
    const auto groups = CandidateSpaceGroups({CrystalSystem::Tetragonal, UniqueAxis::None});
    const SpaceGroup& group = Find(groups, "P4_2/mnm");
    ForBox(8, [&](int h, int k, int l) {
        // Comparing the remainder with 0 also works for negative sums, where -3 % 2 is -1. For
        // example 010 has k + l = 1 and is forbidden, while 110 is allowed because neither h nor k
        // is 0.
        const bool forbidden = (h == 0 && (k + l) % 2 != 0) || (k == 0 && (h + l) % 2 != 0);
        EXPECT_EQ(group.Allows(h, k, l), !forbidden) << h << k << l;
    });
}

TEST(SpaceGroups, MonoclinicSettings) {
    // One symbol, P2_1/c, is looked up under each unique axis, and the extinction symbol must
    // follow the setting. In each row the first forbidden hkl is an odd order along the unique
    // axis (the screw) and the other two break the glide: for axis C, hk0 needs h even, so 110 and
    // -120 are out and 210 is in. The general reflection 111 is always allowed.
    const struct {
        UniqueAxis axis;
        const char* extinction;
        std::array<int, 3> forbidden[3];
        std::array<int, 3> allowed[3];
    } cases[] = {
        {UniqueAxis::B,
         "P 1 2_1/c 1",
         {{0, 1, 0}, {1, 0, 1}, {2, 0, -1}},
         {{0, 2, 0}, {1, 0, 2}, {1, 1, 1}}},
        {UniqueAxis::C,
         "P 1 1 2_1/a",
         {{0, 0, 1}, {1, 1, 0}, {-1, 2, 0}},
         {{0, 0, 2}, {2, 1, 0}, {1, 1, 1}}},
        {UniqueAxis::A,
         "P 2_1/b 1 1",
         {{1, 0, 0}, {0, 1, 1}, {0, -1, 2}},
         {{2, 0, 0}, {0, 2, 1}, {1, 1, 1}}},
    };
    for (const auto& c : cases) {
        const auto groups = CandidateSpaceGroups({CrystalSystem::Monoclinic, c.axis});
        const SpaceGroup& group = Find(groups, "P2_1/c");
        EXPECT_EQ(group.Extinction(), c.extinction);
        for (const auto& [h, k, l] : c.forbidden) {
            EXPECT_FALSE(group.Allows(h, k, l)) << c.extinction << " " << h << k << l;
        }
        for (const auto& [h, k, l] : c.allowed) {
            EXPECT_TRUE(group.Allows(h, k, l)) << c.extinction << " " << h << k << l;
        }
    }
}

// R-3m in hexagonal axes, obverse: -h+k+l = 3n.
TEST(SpaceGroups, RhombohedralCentringInHexagonalAxes) {
    const auto groups = CandidateSpaceGroups({CrystalSystem::Hexagonal, UniqueAxis::None});
    const SpaceGroup& group = Find(groups, "R-3m");
    ForBox(6, [&](int h, int k, int l) {
        // 101 gives -1 + 0 + 1 = 0 and is allowed; 10-1 gives -2 and is not. The reverse setting,
        // h-k+l = 3n, would swap these two, so the test also pins the choice of setting.
        EXPECT_EQ(group.Allows(h, k, l), (-h + k + l) % 3 == 0) << h << k << l;
    });
}

TEST(SpaceGroups, UnreadableConditionsAreAProgrammingError) {
    // Here the colon between the reflection class and its condition is missing; in the next case
    // the colon is there but m is not an index.
    EXPECT_THROW(SpaceGroup(1, "X", "", "", "0kl k+l=2n", SpaceGroup::Laue::Triclinic),
                 std::logic_error);
    EXPECT_THROW(SpaceGroup(1, "X", "", "", "0kl: k+m=2n", SpaceGroup::Laue::Triclinic),
                 std::logic_error);
}

}  // namespace
}  // namespace NumericsTest
