// Sets of equivalent reflections under a crystal's symmetry: its Laue group acting on hkl.
#include "server/numerics/reflection_symmetry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace Numerics {
namespace {

using Rotation = std::array<int, 9>;

// Finds which hkl are equivalent by letting integer rotation matrices act on index rows, so that
// images compare exactly. The LaueGroup constructor checks that the operators form a group, keeps
// the rotations that fit the cell's metric and adds the negative of each; Multiplicity then needs
// only that list. Operators that fail the check leave the identity and the inversion, which pair
// Friedel mates and nothing more. SystematicallyAbsent works on the operators directly, because it
// needs the translations that the Laue group discards.
constexpr Rotation kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kSameTranslation = 1e-6;  // fractional, after reduction modulo 1
constexpr double kSameMetric = 1e-9;       // relative to the largest entry of G*

// The rotation is stored row by row, entry (i, j) at 3 * i + j, with entries of -1, 0 or 1 when it
// comes from IntegralOperation.
struct Operation {
    Rotation rotation;
    std::array<double, 3> translation;  // in [0, 1)
};

Rotation Negated(Rotation r) {
    for (int& entry : r) entry = -entry;
    return r;
}

// Entries of a product may leave the range -1 to 1 when the operators are no group; such a product
// matches no given rotation and fails the lookup.
Rotation Product(const Rotation& a, const Rotation& b) {
    Rotation c{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) c[3 * i + j] += a[3 * i + k] * b[3 * k + j];
        }
    }
    return c;
}

int Determinant(const Rotation& r) {
    return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
           r[2] * (r[3] * r[7] - r[4] * r[6]);
}

// Maps -0.25 to 0.75. For a tiny negative value such as -1e-20 the subtraction rounds to exactly
// 1, which has to become 0 to stay in [0, 1).
double Wrapped(double value) {
    const double wrapped = value - std::floor(value);
    return wrapped >= 1.0 ? 0.0 : wrapped;
}

bool SameTranslation(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    for (int i = 0; i < 3; ++i) {
        // Distance around the unit interval, for values already in [0, 1): 0.9999999 and 0 are
        // 1e-7 apart, not almost 1.
        const double d = std::fabs(a[i] - b[i]);
        if (std::min(d, 1.0 - d) > kSameTranslation) return false;
    }
    return true;
}

// Gives nothing for an operator that is not a unimodular integer matrix with a finite translation.
// An entry within 1e-6 of an integer is rounded to it, and the negated comparison turns NaN away.
std::optional<Operation> IntegralOperation(const SymmetryOperator& op) {
    Operation result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double entry = op.rotation[i][j];
            const double rounded = std::round(entry);
            if (!(std::fabs(entry - rounded) < 1e-6) || std::fabs(rounded) > 1.0)
                return std::nullopt;
            result.rotation[3 * i + j] = static_cast<int>(rounded);
        }
        if (!std::isfinite(op.translation[i])) return std::nullopt;
        result.translation[i] = Wrapped(op.translation[i]);
    }
    if (std::abs(Determinant(result.rotation)) != 1) return std::nullopt;
    return result;
}

// The distinct rotations of the operators, or nothing unless the operators form a group. The
// operators are indexed by rotation, so that each product is looked up among the few operators
// (centring translations) that share its rotation.
std::optional<std::vector<Rotation>> GroupRotations(const std::vector<SymmetryOperator>& given) {
    std::vector<Operation> operations;
    std::map<Rotation, std::vector<std::size_t>> byRotation;
    for (const SymmetryOperator& op : given) {
        const std::optional<Operation> operation = IntegralOperation(op);
        // One unusable operator rejects the whole list, since the remainder need not be closed.
        if (!operation) return std::nullopt;
        byRotation[operation->rotation].push_back(operations.size());
        operations.push_back(*operation);
    }
    // Closure is the only test needed: a finite, non-empty set of invertible operations closed
    // under multiplication also holds the identity and all inverses.
    for (const Operation& a : operations) {
        for (const Operation& b : operations) {
            // (a b)(x) = Ra (Rb x + tb) + ta
            Operation c{Product(a.rotation, b.rotation), {}};
            // A twofold screw axis along b, with translation (0, 0.5, 0), squares to the identity
            // with translation (0, 1, 0), which wraps to zero and so matches the plain identity.
            for (int i = 0; i < 3; ++i) {
                double t = a.translation[i];
                for (int k = 0; k < 3; ++k) t += a.rotation[3 * i + k] * b.translation[k];
                c.translation[i] = Wrapped(t);
            }
            const auto found = byRotation.find(c.rotation);
            if (found == byRotation.end() ||
                std::none_of(found->second.begin(), found->second.end(), [&](std::size_t i) {
                    return SameTranslation(operations[i].translation, c.translation);
                }))
                return std::nullopt;
        }
    }
    // The map keys are distinct, so operators that differ only by a centring translation give one
    // rotation.
    std::vector<Rotation> rotations;
    for (const auto& entry : byRotation) rotations.push_back(entry.first);
    return rotations;
}

// Whether R G* R^T = G*, i.e. Q(h R) = Q(h) for every h.
bool KeepsMetric(const Rotation& r, const ReciprocalMetric& g) {
    const double m[3][3] = {{g.g11, g.g12, g.g13}, {g.g12, g.g22, g.g23}, {g.g13, g.g23, g.g33}};
    // No off-diagonal entry of a positive definite metric exceeds the largest diagonal one, so
    // this is the scale of the whole matrix.
    const double scale = std::max({g.g11, g.g22, g.g33});
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double entry = 0.0;
            for (int k = 0; k < 3; ++k) {
                for (int l = 0; l < 3; ++l) entry += r[3 * i + k] * m[k][l] * r[3 * j + l];
            }
            if (std::fabs(entry - m[i][j]) > kSameMetric * scale) return false;
        }
    }
    return true;
}

}  // namespace

LaueGroup::LaueGroup() : m_rotations{kIdentity, Negated(kIdentity)} {}

// Delegating to the default constructor first means that the early return leaves a valid group
// behind.
LaueGroup::LaueGroup(const std::vector<SymmetryOperator>& operators, const ReciprocalMetric& metric)
    : LaueGroup() {
    const std::optional<std::vector<Rotation>> rotations = GroupRotations(operators);
    if (!rotations || rotations->empty()) return;
    m_rotations.clear();
    for (const Rotation& r : *rotations) {
        // Rotations that preserve the metric are closed under multiplication, so dropping the
        // others still leaves a group, as the division in Multiplicity requires.
        if (KeepsMetric(r, metric)) {
            m_rotations.push_back(r);
            m_rotations.push_back(Negated(r));
        }
    }
    // If the operators already contain the inversion, each rotation was added twice; sorting puts
    // the copies side by side for unique to remove.
    std::sort(m_rotations.begin(), m_rotations.end());
    m_rotations.erase(std::unique(m_rotations.begin(), m_rotations.end()), m_rotations.end());
}

// Returns 0 unless hkl is the lexicographically last of its images, otherwise the number of
// distinct images: the group order divided by the number of rotations that fix hkl. In mmm, of
// order 8, four rotations fix 100, giving 2, while -100 has the larger image 100 and gives 0. The
// identity always fixes hkl, so the divisor is at least 1.
int LaueGroup::Multiplicity(int h, int k, int l) const {
    const std::array<int, 3> hkl = {h, k, l};
    int fixed = 0;  // rotations that leave hkl where it is
    for (const Rotation& r : m_rotations) {
        const std::array<int, 3> image = {h * r[0] + k * r[3] + l * r[6],
                                          h * r[1] + k * r[4] + l * r[7],
                                          h * r[2] + k * r[5] + l * r[8]};
        if (image > hkl) return 0;
        fixed += image == hkl ? 1 : 0;
    }
    return static_cast<int>(m_rotations.size()) / fixed;
}

bool SystematicallyAbsent(const std::vector<SymmetryOperator>& operators, int h, int k, int l) {
    const int row[3] = {h, k, l};
    for (const SymmetryOperator& op : operators) {
        const std::optional<Operation> operation = IntegralOperation(op);
        // Here an unusable operator is merely passed over, as each of the others can prove an
        // absence on its own.
        if (!operation) continue;
        bool kept = true;
        for (int j = 0; j < 3 && kept; ++j) {
            int image = 0;
            for (int i = 0; i < 3; ++i) image += row[i] * operation->rotation[3 * i + j];
            kept = image == row[j];
        }
        if (!kept) continue;
        const double phase = h * operation->translation[0] + k * operation->translation[1] +
                             l * operation->translation[2];
        // An operation that maps hkl to itself multiplies F by a phase factor of h.t turns, so F
        // must vanish unless h.t is whole. For the screw axis along b, 010 gives 0.5 and is
        // absent, while 020 gives 1 and is not ruled out.
        if (std::fabs(phase - std::round(phase)) > kSameTranslation) return true;
    }
    return false;
}

}  // namespace Numerics
