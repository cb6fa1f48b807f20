// The atoms of a model in P1: every atom carried through the model's symmetry operators.
#pragma once

#include <string>
#include <vector>

#include "server/numerics/powder_pattern.h"
#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/unit_cell.h"

struct IUnknown;

namespace Server {

// One operator x' = R x + t of a coordinate triplet such as "-x+1/2,y+1/2,-z+1/2".
using SymmetryOperator = Numerics::SymmetryOperator;

// Throws std::invalid_argument for a triplet that is not three affine expressions of x, y, z.
SymmetryOperator ParseTriplet(const std::string& triplet);

// The unit cell, periodicity and P1 atoms of the 3D model behind a scope (or a document), with
// the model's operators (the identity alone when it has none), which map the atoms onto
// themselves. Images on one site count once (Numerics::CellContent).
struct ModelCrystal {
    long periodicity = 0;
    Numerics::UnitCell cell;
    std::vector<Numerics::Atom> atoms;
    std::vector<SymmetryOperator> operators;
};
// Throws std::invalid_argument when the object leads to no 3D model document.
ModelCrystal ReadModelCrystal(IUnknown* scopeOrDocument);

}  // namespace Server
