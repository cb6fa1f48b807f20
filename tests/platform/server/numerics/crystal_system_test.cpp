// The lattice system that a space group's operators require of the cell.
#include "server/numerics/crystal_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_structures.h"

namespace NumericsTest {
namespace {

using Numerics::CrystalSystem;
using Numerics::UniqueAxis;

TEST(RequiredLatticeSymmetry, FromTheOperatorsOfEachSystem) {
    struct Case {
        const char* name;
        std::vector<SymmetryOperator> operators;
        CrystalSystem system;
        UniqueAxis axis;
    };
    // An empty list or a mere inversion demands nothing of the cell, which leaves it triclinic. In
    // the monoclinic cases the axis is the coordinate whose sign the twofold keeps: y gives B, z
    // gives C. Four of P23's twelve operators are enough for cubic, since the cyclic exchange of
    // x, y and z makes all three axes equal.
    const Case cases[] = {
        {"none", {}, CrystalSystem::Triclinic, UniqueAxis::None},
        {"P-1", Operators({"x,y,z", "-x,-y,-z"}), CrystalSystem::Triclinic, UniqueAxis::None},
        {"P2_1/c", Operators({"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"}),
         CrystalSystem::Monoclinic, UniqueAxis::B},
        {"P2/m c unique", Operators({"x,y,z", "-x,-y,z"}), CrystalSystem::Monoclinic,
         UniqueAxis::C},
        {"Pmmm", Operators({"x,y,z", "-x,-y,z", "-x,y,-z", "x,-y,-z"}), CrystalSystem::Orthorhombic,
         UniqueAxis::None},
        {"P4_2/mnm", RutileOperators(), CrystalSystem::Tetragonal, UniqueAxis::None},
        {"P3_121", QuartzOperators(), CrystalSystem::Hexagonal, UniqueAxis::None},
        {"P23", Operators({"x,y,z", "z,x,y", "y,z,x", "-x,-y,z"}), CrystalSystem::Cubic,
         UniqueAxis::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No cell is passed: the answer is what the operators require, not what measured lengths
        // happen to suggest.
        const Numerics::LatticeSymmetry symmetry = Numerics::RequiredLatticeSymmetry(c.operators);
        EXPECT_EQ(symmetry.system, c.system);
        EXPECT_EQ(symmetry.uniqueAxis, c.axis);
    }
}

}  // namespace
}  // namespace NumericsTest
