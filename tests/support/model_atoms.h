// The atoms of a stand-in model document as the search numerics take them.
#pragma once

#include <vector>

#include "host/model_document.h"
#include "server/numerics/structure_factors.h"

inline std::vector<Numerics::Atom> AtomsOf(const Host::CModelDocument& model) {
    std::vector<Numerics::Atom> atoms;
    for (LONG i = 1; i <= model.AtomCount(); ++i) {
        const Host::ModelAtom& a = model.Atom(i);
        atoms.push_back({a.element, a.x, a.y, a.z, a.occupancy, a.uIso});
    }
    return atoms;
}
