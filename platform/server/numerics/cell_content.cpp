// The content of a unit cell in P1, with images on one site counted once.
#include "server/numerics/cell_content.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Numerics {
namespace {

bool SameCoordinate(double u, double v) {
    const double d = std::fabs(u - v);
    return d < kSameSiteTolerance || std::fabs(d - 1.0) < kSameSiteTolerance;
}

bool SameSite(const Vector3& a, const Vector3& b) {
    return SameCoordinate(a[0], b[0]) && SameCoordinate(a[1], b[1]) && SameCoordinate(a[2], b[2]);
}

}  // namespace

// The kept images are listed by buckets of x. A bucket wider than the tolerance is matched only
// by sites in itself and the two buckets beside it (cyclically, for x near 0 and near 1); about
// two buckets per image keep the lists short, so marking costs about one comparison per image
// where comparing every pair would cost one per pair (a search marks every trial).
void DistinctSites::Mark(const std::vector<Vector3>& wrapped, const std::vector<std::size_t>& label,
                         std::vector<char>& kept) {
    const std::size_t count = wrapped.size();
    kept.assign(count, 0);
    std::size_t buckets = 4;  // a power of two
    while (buckets < 2 * count && buckets < 4096) {
        buckets *= 2;
    }
    static_assert(1.0 / 4096 > kSameSiteTolerance, "a bucket must be wider than the tolerance");
    m_head.assign(buckets, 0);
    m_next.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double scaled = wrapped[i][0] * static_cast<double>(buckets);
        // A non-finite coordinate (refused later by the structure factors) goes anywhere.
        const std::size_t bucket = scaled >= 0.0 && scaled < static_cast<double>(buckets)
                                       ? static_cast<std::size_t>(scaled)
                                       : 0;
        bool seen = false;
        for (std::size_t side = 0; side < 3 && !seen; ++side) {
            const std::size_t b = (bucket + buckets - 1 + side) & (buckets - 1);
            for (std::size_t j = m_head[b]; j != 0 && !seen; j = m_next[j - 1]) {
                seen = label[j - 1] == label[i] && SameSite(wrapped[j - 1], wrapped[i]);
            }
        }
        if (!seen) {
            kept[i] = 1;
            m_next[i] = m_head[bucket];
            m_head[bucket] = i + 1;
        }
    }
}

std::vector<std::size_t> ElementLabels(const std::vector<Atom>& atoms) {
    std::vector<const std::string*> elements;
    std::vector<std::size_t> labels;
    labels.reserve(atoms.size());
    for (const Atom& atom : atoms) {
        const auto known = std::find_if(elements.begin(), elements.end(),
                                        [&](const std::string* e) { return *e == atom.element; });
        labels.push_back(static_cast<std::size_t>(known - elements.begin()));
        if (known == elements.end()) {
            elements.push_back(&atom.element);
        }
    }
    return labels;
}

std::vector<Atom> CellContent(const std::vector<Atom>& atoms,
                              const std::vector<SymmetryOperator>& operators) {
    std::vector<SymmetryOperator> ops = operators;
    if (ops.empty()) {
        SymmetryOperator identity{};
        for (int i = 0; i < 3; ++i) {
            identity.rotation[i][i] = 1.0;
        }
        ops.push_back(identity);
    }
    const std::vector<std::size_t> elementOf = ElementLabels(atoms);
    std::vector<Vector3> wrapped;
    std::vector<std::size_t> label;
    wrapped.reserve(atoms.size() * ops.size());
    label.reserve(atoms.size() * ops.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        for (const SymmetryOperator& op : ops) {
            wrapped.push_back(WrappedImage(op, {atoms[i].x, atoms[i].y, atoms[i].z}));
            label.push_back(elementOf[i]);
        }
    }
    std::vector<char> kept;
    DistinctSites().Mark(wrapped, label, kept);
    std::vector<Atom> content;
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
        if (kept[i]) {
            Atom image = atoms[i / ops.size()];
            image.x = wrapped[i][0];
            image.y = wrapped[i][1];
            image.z = wrapped[i][2];
            content.push_back(image);
        }
    }
    return content;
}

}  // namespace Numerics
