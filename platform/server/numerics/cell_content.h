// The content of a unit cell in P1: every atom of the asymmetric unit carried through the
// crystal's symmetry operators, where images that fall on one another count once. The one rule
// by which the pattern simulation, the figures of merit and the structure search place atoms.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/structure_factors.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

// Two images of one element are one atom when every fractional coordinate agrees within this,
// modulo 1: an atom on a special position (Ti at 2a of rutile) has fewer images than operators.
constexpr double kSameSiteTolerance = 1e-4;

// A fractional coordinate brought into [0, 1); a value within 1e-9 below 1 becomes 0. Inline,
// and floor through a conversion where that is exact: the search wraps every image of every
// trial, and std::floor is a library call on the baseline instruction set.
inline double WrapFraction(double value) {
    double whole = std::fabs(value) < 1e15 ? static_cast<double>(static_cast<long long>(value))
                                           : std::floor(value);
    if (whole > value) whole -= 1.0;
    const double wrapped = value - whole;
    return wrapped >= 1.0 - 1e-9 ? 0.0 : wrapped;
}

// The image x' = R x + t of a fractional position, wrapped into the cell.
inline Vector3 WrappedImage(const SymmetryOperator& op, const Vector3& f) {
    Vector3 image;
    for (int r = 0; r < 3; ++r) {
        image[r] = WrapFraction(op.rotation[r][0] * f[0] + op.rotation[r][1] * f[1] +
                                op.rotation[r][2] * f[2] + op.translation[r]);
    }
    return image;
}

// Which images are distinct atoms, in order: an image is dropped when an image kept before it,
// of the same element, lies on the same site. The images are wrapped positions with a label
// that tells the elements apart; the buffers are kept between calls.
class DistinctSites {
public:
    // kept[i] is 1 for a kept image, 0 for a dropped one; kept is resized.
    void Mark(const std::vector<Vector3>& wrapped, const std::vector<std::size_t>& label,
              std::vector<char>& kept);

private:
    std::vector<std::size_t> m_head;  // per bucket of x: the last kept image + 1, or 0
    std::vector<std::size_t> m_next;  // per image: the kept image before it in its bucket + 1
};

// A label per atom, equal for atoms of one element (label text) and different otherwise.
std::vector<std::size_t> ElementLabels(const std::vector<Atom>& atoms);

// The atoms of the cell: for each atom in order, its image under each operator in order, wrapped,
// each kept unless it is the site of an atom of its element kept before (DistinctSites). No
// operators count as the identity alone.
std::vector<Atom> CellContent(const std::vector<Atom>& atoms,
                              const std::vector<SymmetryOperator>& operators);

}  // namespace Numerics
