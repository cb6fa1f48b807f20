// Enumeration of the reflections hkl of a cell up to a resolution limit, one of each Friedel pair.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "server/numerics/input_checks.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

struct Hkl {
    int h = 0;
    int k = 0;
    int l = 0;
};

// Index bounds of all hkl with Q = 1/d^2 <= qMax. On the ellipsoid h.G*.h = qMax the largest h is
// sqrt(qMax (G*^-1)_11) = a sqrt(qMax), likewise k and l, so |h| <= a sqrt(qMax) etc.
struct HklBounds {
    int hMax = 0;
    int kMax = 0;
    int lMax = 0;
};

// Validates the cell and qMax (finite, positive) and refuses (std::invalid_argument) an
// enumeration of more than kMaxReflections hkl, estimated before anything is allocated from the
// reciprocal volume: half of (4/3) pi qMax^(3/2) V.
HklBounds HklBoundsFor(const UnitCell& cell, double qMax);

// Calls visit(h, k, l, q) for one of each Friedel pair (h > 0, or h = 0 and k > 0, or h = k = 0
// and l > 0) with qMin <= q <= qMax, q = 1/d^2; 000 is never visited. For each (h, k) only the l
// inside the ellipsoid are visited: the roots of g33 l^2 + 2 (g13 h + g23 k) l + rest = qMax.
template <class Visit>
void ForEachHkl(const ReciprocalMetric& g, const HklBounds& bounds, double qMin, double qMax,
                Visit&& visit) {
    for (int h = 0; h <= bounds.hMax; ++h) {
        for (int k = (h == 0 ? 0 : -bounds.kMax); k <= bounds.kMax; ++k) {
            const double a = g.g33;
            const double b = 2.0 * (g.g13 * h + g.g23 * k);
            const double c = g.g11 * h * h + g.g22 * k * k + 2.0 * g.g12 * h * k - qMax;
            const double disc = b * b - 4.0 * a * c;
            if (disc < 0.0) continue;
            const double root = std::sqrt(disc);
            int lLow = static_cast<int>(std::floor((-b - root) / (2.0 * a))) - 1;
            int lHigh = static_cast<int>(std::ceil((-b + root) / (2.0 * a))) + 1;
            if (lLow < -bounds.lMax) lLow = -bounds.lMax;
            if (lHigh > bounds.lMax) lHigh = bounds.lMax;
            if (h == 0 && k == 0 && lLow < 1) lLow = 1;
            for (int l = lLow; l <= lHigh; ++l) {
                const double q = g.Q(h, k, l);
                if (q >= qMin && q <= qMax) visit(h, k, l, q);
            }
        }
    }
}

// The hkl (one of each Friedel pair) with 0 < Q <= qMax grouped by position: members of a group
// have equal Q within a relative 1e-9, which holds exactly for hkl related by the metric's
// symmetry and for accidental coincidences such as cubic 333/511.
struct PositionGroups {
    std::vector<Hkl> members;        // ordered by Q
    std::vector<std::size_t> first;  // group i is members[first[i] .. first[i + 1])
    std::vector<double> q;           // Q of each group, ascending

    std::size_t size() const { return q.size(); }
};

PositionGroups GroupHklByPosition(const UnitCell& cell, double qMax);

}  // namespace Numerics
