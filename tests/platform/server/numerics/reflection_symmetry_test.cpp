/*
 * Checks two symmetry queries on reflections: the Laue group that a list of operators and a cell
 * metric yield, and the test for systematic absences. The group is probed by its order, by
 * multiplicities of chosen hkl and by a count over a whole sphere of reflections. Operator lists
 * that form no group, or do not fit the cell, must reduce to a smaller group.
 */
#include "server/numerics/reflection_symmetry.h"

#include "server/numerics/hkl_enumeration.h"
#include "test_structures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NumericsTest {
namespace {

using Numerics::LaueGroup;
using Numerics::ReciprocalMetricOf;

const UnitCell kTetragonal = {4.594, 4.594, 2.959, 90, 90, 90};
const UnitCell kHexagonal = {4.9134, 4.9134, 5.4052, 90, 90, 120};

std::vector<SymmetryOperator> Without(std::vector<SymmetryOperator> operators, std::size_t i) {
    operators.erase(operators.begin() + static_cast<std::ptrdiff_t>(i));
    return operators;
}

// Every hkl of the sphere has exactly one representative among its equivalents, and the
// representatives' multiplicities count the sphere.
void ExpectMultiplicitiesCountTheSphere(const LaueGroup& laue, const UnitCell& cell) {
    const auto g = ReciprocalMetricOf(cell);
    const double qMax = 1.2;
    const auto bounds = Numerics::HklBoundsFor(cell, qMax);
    int members = 0;
    int counted = 0;
    for (int h = -bounds.hMax; h <= bounds.hMax; ++h) {
        for (int k = -bounds.kMax; k <= bounds.kMax; ++k) {
            for (int l = -bounds.lMax; l <= bounds.lMax; ++l) {
                if ((h != 0 || k != 0 || l != 0) && g.Q(h, k, l) <= qMax) {
                    ++members;
                    // Adding for every hkl works because Multiplicity is 0 for all members but the
                    // representative: for rutile, 110 adds 4 and its three equivalents add
                    // nothing.
                    counted += laue.Multiplicity(h, k, l);
                }
            }
        }
    }
    // Without this an empty sphere would pass the next check as 0 == 0.
    EXPECT_GT(members, 100);
    EXPECT_EQ(counted, members);
}

TEST(LaueGroup, ComesFromOperatorsThatFormAGroupAndKeepTheMetric) {
    const struct {
        const char* name;
        std::vector<SymmetryOperator> operators;
        UnitCell cell;
        // The order counts distinct rotations with the inversion added: P3_121 has 6 rotations and
        // gives 12, while the eight F-centred operators hold only two and give 2. Lists that do
        // not close also end at 2.
        std::size_t order;
    } cases[] = {
        {"no operators", {}, kTetragonal, 2},
        {"P-1", Operators({"x,y,z", "-x,-y,-z"}), kTetragonal, 2},
        {"P4_2/mnm", RutileOperators(), kTetragonal, 16},
        {"P4_2/mnm, one operator missing", Without(RutileOperators(), 5), kTetragonal, 2},
        // a != b: the rotations that swap a and b no longer keep d; mmm remains.
        {"P4_2/mnm in a cell with a != b", RutileOperators(), {4.594, 4.61, 2.959, 90, 90, 90}, 8},
        {"P3_121", QuartzOperators(), kHexagonal, 12},
        {"F-centred P-1",
         Operators({"x,y,z", "-x,-y,-z", "x,y+1/2,z+1/2", "-x,-y+1/2,-z+1/2", "x+1/2,y,z+1/2",
                    "-x+1/2,-y,-z+1/2", "x+1/2,y+1/2,z", "-x+1/2,-y+1/2,-z"}),
         kTetragonal, 2},
        {"a translation alone", Operators({"x,y,z", "x+1/2,y,z"}), kTetragonal, 2},
        {"a rotation that is no rotation", {Triplet("x,y,z"), Triplet("x+y,y,z")}, kTetragonal, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaueGroup laue(c.operators, ReciprocalMetricOf(c.cell));
        EXPECT_EQ(laue.Order(), c.order);
        ExpectMultiplicitiesCountTheSphere(laue, c.cell);
    }
    SymmetryOperator half = Triplet("x,y,z");
    // A rotation must take integer hkl to integer hkl, which an entry of 0.5 cannot do, so only
    // the Friedel pair remains.
    half.rotation[0][1] = 0.5;
    EXPECT_EQ(LaueGroup({Triplet("x,y,z"), half}, ReciprocalMetricOf(kTetragonal)).Order(), 2u);
}

TEST(LaueGroup, RepresentativesAreTheLastMembersInLexicographicOrder) {
    const LaueGroup laue(RutileOperators(), ReciprocalMetricOf(kTetragonal));
    const struct {
        int h, k, l;
        // 0 marks an hkl that is not the representative: 121 gives 0 because its equivalent 211
        // comes later in the order and carries all 16.
        int multiplicity;
    } cases[] = {
        {1, 1, 0, 4},  {1, 0, 0, 4},  {0, 0, 1, 2},  {1, 0, 1, 8},  {1, 1, 1, 8},
        {2, 1, 0, 8},  {2, 1, 1, 16}, {3, 2, 1, 16}, {0, 1, 0, 0},  {0, 1, 1, 0},
        {1, -1, 0, 0}, {1, 0, -1, 0}, {1, 2, 1, 0},  {-2, 1, 1, 0}, {0, 0, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(laue.Multiplicity(c.h, c.k, c.l), c.multiplicity) << c.h << c.k << c.l;
    // Without operators only hkl and -h-k-l are equivalent. The first nonzero index decides, so 1
    // -5 -3 stands for its pair despite the negative k and l.
    const LaueGroup friedel;
    EXPECT_EQ(friedel.Multiplicity(0, 0, 1), 2);
    EXPECT_EQ(friedel.Multiplicity(0, 0, -1), 0);
    EXPECT_EQ(friedel.Multiplicity(1, -5, -3), 2);
}

}  // namespace
}  // namespace NumericsTest

namespace NumericsTest {
namespace {

TEST(SystematicallyAbsent, TheConditionsOfScrewsGlidesAndCentring) {
    const std::vector<SymmetryOperator> rutile = RutileOperators();
    // These are pure translations, so the absences come from centring alone: for 110 the shift
    // 0,1/2,1/2 gives a phase of half a turn and cancels the sum, while for 111 each shift gives a
    // whole turn.
    const std::vector<SymmetryOperator> faceCentred =
        Operators({"x,y,z", "x,y+1/2,z+1/2", "x+1/2,y,z+1/2", "x+1/2,y+1/2,z"});
    struct Case {
        const std::vector<SymmetryOperator>* operators;
        int h, k, l;
        bool absent;
    };
    const Case cases[] = {
        {&rutile, 1, 0, 0, true},  // 4_2 screw and n glide: h00 h = 2n, 00l l = 2n, 0kl k+l = 2n
        {&rutile, 0, 0, 1, true},       {&rutile, 0, 1, 2, true},
        {&rutile, 1, 1, 0, false},      {&rutile, 2, 0, 0, false},
        {&rutile, 1, 0, 1, false},      {&faceCentred, 1, 0, 0, true},
        {&faceCentred, 1, 1, 0, true},  {&faceCentred, 1, 1, 1, false},
        {&faceCentred, 2, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Numerics::SystematicallyAbsent(*c.operators, c.h, c.k, c.l), c.absent)
            << c.h << c.k << c.l;
    EXPECT_FALSE(Numerics::SystematicallyAbsent({}, 1, 0, 0));
}

}  // namespace
}  // namespace NumericsTest
