// Enumeration of the reflections hkl of a cell up to a resolution limit, one of each Friedel pair.
#include "server/numerics/hkl_enumeration.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Numerics {

HklBounds HklBoundsFor(const UnitCell& cell, double qMax) {
    RequirePositive(qMax, "largest 1/d^2");
    const double volume = CellVolume(cell);
    const double root = std::sqrt(qMax);
    const double estimate = 2.0 * kPi / 3.0 * qMax * root * volume;
    const double edges[3] = {cell.a * root, cell.b * root, cell.c * root};
    // The (h, k) loop of ForEachHkl is bounded as well: a needle-like cell can have few hkl in
    // its sphere but a long row of them.
    const double loops = (edges[0] + 2.0) * (2.0 * edges[1] + 3.0);
    if (!(estimate <= static_cast<double>(kMaxReflections)) ||
        !(loops <= 50.0 * static_cast<double>(kMaxReflections)) ||
        !(edges[2] <= static_cast<double>(kMaxReflections))) {
        throw std::invalid_argument("the cell (volume " + FormatNumber(volume) +
                                    " A^3) has about " + FormatNumber(std::round(estimate)) +
                                    " reflections down to d = " + FormatNumber(1.0 / root) +
                                    " A, more than the limit of " +
                                    std::to_string(kMaxReflections));
    }
    return {static_cast<int>(edges[0]) + 1, static_cast<int>(edges[1]) + 1,
            static_cast<int>(edges[2]) + 1};
}

PositionGroups GroupHklByPosition(const UnitCell& cell, double qMax) {
    const HklBounds bounds = HklBoundsFor(cell, qMax);
    const ReciprocalMetric g = ReciprocalMetricOf(cell);
    struct Entry {
        Hkl hkl;
        double q;
    };
    std::vector<Entry> entries;
    ForEachHkl(g, bounds, 0.0, qMax, [&](int h, int k, int l, double q) {
        entries.push_back({{h, k, l}, q});
    });
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.q < y.q; });

    PositionGroups groups;
    groups.members.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i].q > groups.q.back() * (1.0 + 1e-9)) {
            groups.first.push_back(i);
            groups.q.push_back(entries[i].q);
        }
        groups.members.push_back(entries[i].hkl);
    }
    groups.first.push_back(entries.size());
    return groups;
}

}  // namespace Numerics
