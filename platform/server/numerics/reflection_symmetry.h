// Sets of equivalent reflections under a crystal's symmetry: its Laue group acting on hkl.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "server/numerics/unit_cell.h"

namespace Numerics {

// A symmetry operator x' = R x + t of fractional coordinates, such as "-y+1/2,x+1/2,z+1/2".
struct SymmetryOperator {
    double rotation[3][3];
    double translation[3];
};

// The rotations that carry a reflection to its equivalents, h' = h R with h a row, the inversion
// of Friedel's law among them. If the operators map the atoms onto themselves,
//   F(h) = sum_j f_j exp(2 pi i h.(R x_j + t)) = exp(2 pi i h.t) F(h R),
// so every member of a set has one |F| (without anomalous scattering, F(-h) = F(h)*); and a
// rotation with R G* R^T = G* keeps Q = h G* h^T, so the members share one d as well.
class LaueGroup {
public:
    // Friedel's law alone: h and -h.
    LaueGroup();

    // The rotation parts of the operators and their negatives, when the operators form a group:
    // integral rotations of determinant +-1, the product of any two equal to one of them up to a
    // lattice translation. Only rotations that keep the metric (within a relative 1e-9) are
    // kept, so that a cell which misses its group's metric (a tetragonal group with a != b) keeps
    // reflections of different d apart. Operators that do not form a group (an incomplete list)
    // give Friedel's law alone: nothing is then assumed of them.
    LaueGroup(const std::vector<SymmetryOperator>& operators, const ReciprocalMetric& metric);

    // Rotations, the inversion included: 2 for Friedel's law alone, up to 48 (m-3m).
    std::size_t Order() const { return m_rotations.size(); }

    // 0 unless hkl represents its set, being its member that comes last in lexicographic order
    // of (h, k, l); else the number of members (Friedel mates included).
    int Multiplicity(int h, int k, int l) const;

private:
    std::vector<std::array<int, 9>> m_rotations;  // R by rows
};

// Whether the operators extinguish hkl: an operator x' = R x + t with h R = h and h.t not an
// integer gives F(h) = exp(2 pi i h.t) F(h), so F(h) = 0 (the conditions of a centring, a glide
// or a screw axis). Operators whose rotation is not integral are passed over.
bool SystematicallyAbsent(const std::vector<SymmetryOperator>& operators, int h, int k, int l);

}  // namespace Numerics
