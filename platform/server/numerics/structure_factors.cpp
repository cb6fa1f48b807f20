// Structure factors of a fixed list of reflections for a set of atoms, with buffers kept between
// calls.
#include "server/numerics/structure_factors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "server/numerics/input_checks.h"
#include "server/numerics/vector_math.h"

namespace Numerics {
namespace {

using simd::kLanes;
using simd::kMaxLanes;

// Unwanted positions a run may pass through (their values are computed and dropped) before it is
// cut in two: a run's start costs about as much as a few positions.
constexpr int kLongestGap = 4;
// Complex phase-table entries (rows x slots) held at once: atoms are taken in blocks that fit,
// so memory does not grow with atoms x indices.
constexpr std::size_t kPhaseTableBudget = std::size_t{1} << 18;
// Largest 2 beta g33 for which the downward ratio of a run is taken from the upward one by a
// division (see WalkRun): exp(-700) is still a normal double.
constexpr double kLargestRatioExponent = 700.0;

std::size_t WholeVectors(std::size_t count) {
    return (count + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
}

using Segment = StructureFactorKernel::Segment;

// What a block of atoms adds to the structure factors of every run.
struct BlockWork {
    const double* tableRe;  // the block's phase tables, row r at [r * width]
    const double* tableIm;
    std::size_t width;
    int hRowZero;  // row of h = 0; k and l likewise
    int kRowZero;
    int lRowZero;
    const double* stepFactor;  // per slot of the block
    const Segment* segments;
    std::size_t segmentCount;
    const StructureFactorKernel::Run* runs;
    std::size_t runCount;
    const StructureFactorKernel::Output* outputs;
    ReciprocalMetric metric;
    bool downRatioByDivision;
    double* sums;  // per segment, each position of the longest run with its lanes apart
    std::size_t longestRun;
    // Per reflection its lanes apart, real then imaginary: set by the first block, added to by
    // the others, and summed at the end (ReduceBody).
    double* f;
    bool firstBlock;
};

// at += (re, im), or at = (re, im) for the first vector of a run.
template <class V, bool first>
QUARZEL_INLINE void Put(double* at, const V& re, const V& im) {
    V sumRe = re;
    V sumIm = im;
    if constexpr (!first) {
        V oldRe, oldIm;
        simd::Load(oldRe, at);
        simd::Load(oldIm, at + kLanes<V>);
        sumRe += oldRe;
        sumIm += oldIm;
    }
    simd::Store(at, sumRe);
    simd::Store(at + kLanes<V>, sumIm);
}

// What a run needs of a vector of atoms: the run's rows of the tables and its anchor's Q.
struct RunStart {
    std::size_t xRow, yRow, zRow, stepRow;  // table offsets
    double anchorQ, upQ, downQ;
};

// One vector of atoms (slot s of the block) along a run. It starts at the anchor l_a from the
// tables, v = w exp(-beta Q(l_a)) X_h Y_k Z_(l_a), and steps up by v <- v u, u <- u
// exp(-2 beta g33) with u = Z_1 exp(-beta (Q(l_a + 1) - Q(l_a))) at first, and down likewise with
// the conjugate of Z_1. The two starting ratios multiply to exp(-2 beta g33), since
// Q(l_a + 1) + Q(l_a - 1) - 2 Q(l_a) = 2 g33, so the downward one is a division where that
// product is a normal double (the upward ratio, its divisor, is at least it: the anchor being
// nearest the least Q, both differences lie in [0, 2 g33]). Each position of sums collects the
// vector's lanes apart.
template <class V, bool first>
QUARZEL_INLINE void WalkRun(const BlockWork& work, const StructureFactorKernel::Run& run,
                            const RunStart& start, std::size_t s, const double* betaAt,
                            const double* weightAt, double* sums) {
    using simd::Load;
    V xr, xi, yr, yi, zr, zi, stepRe, stepIm, beta, weight, ratioStep;
    Load(xr, work.tableRe + start.xRow + s);
    Load(xi, work.tableIm + start.xRow + s);
    Load(yr, work.tableRe + start.yRow + s);
    Load(yi, work.tableIm + start.yRow + s);
    Load(zr, work.tableRe + start.zRow + s);
    Load(zi, work.tableIm + start.zRow + s);
    Load(stepRe, work.tableRe + start.stepRow + s);
    Load(stepIm, work.tableIm + start.stepRow + s);
    Load(beta, betaAt);
    Load(weight, weightAt);
    Load(ratioStep, work.stepFactor + s);
    const V pr = xr * yr - xi * yi;
    const V pi = xr * yi + xi * yr;
    V temperature = -beta * start.anchorQ;
    simd::Exp(temperature);
    temperature *= weight;
    const V startRe = (pr * zr - pi * zi) * temperature;
    const V startIm = (pr * zi + pi * zr) * temperature;
    const std::size_t stride = 2 * kLanes<V>;
    Put<V, first>(sums + stride * static_cast<std::size_t>(run.anchor), startRe, startIm);

    const bool up = run.anchor + 1 < run.length;
    V upRatio = -beta * start.upQ;
    if (up) {
        simd::Exp(upRatio);
        V ur = stepRe * upRatio;
        V ui = stepIm * upRatio;
        V vr = startRe;
        V vi = startIm;
        for (int p = run.anchor + 1; p < run.length; ++p) {
            const V nr = vr * ur - vi * ui;
            vi = vr * ui + vi * ur;
            vr = nr;
            ur *= ratioStep;
            ui *= ratioStep;
            Put<V, first>(sums + stride * static_cast<std::size_t>(p), vr, vi);
        }
    }
    if (run.anchor > 0) {
        V downRatio;
        if (up && work.downRatioByDivision) {
            downRatio = ratioStep / upRatio;
        } else {
            downRatio = -beta * start.downQ;
            simd::Exp(downRatio);
        }
        V ur = stepRe * downRatio;
        V ui = -stepIm * downRatio;
        V vr = startRe;
        V vi = startIm;
        for (int p = run.anchor - 1; p >= 0; --p) {
            const V nr = vr * ur - vi * ui;
            vi = vr * ui + vi * ur;
            vr = nr;
            ur *= ratioStep;
            ui *= ratioStep;
            Put<V, first>(sums + stride * static_cast<std::size_t>(p), vr, vi);
        }
    }
}

// Each reflection of a run: the sum over the segments of their f0 times their sums, into the
// reflection's lanes (summed once, at the end).
template <class V, bool firstBlock>
QUARZEL_INLINE void Fold(const BlockWork& work, const StructureFactorKernel::Run& run,
                         std::size_t segmentStride) {
    constexpr std::size_t lanes = kLanes<V>;
    for (std::size_t o = 0; o < run.outputCount; ++o) {
        const StructureFactorKernel::Output& output = work.outputs[run.firstOutput + o];
        const std::size_t reflection = static_cast<std::size_t>(output.reflection);
        const double* at = work.sums + 2 * lanes * static_cast<std::size_t>(output.position);
        V re, im;
        simd::Load(re, at);
        simd::Load(im, at + lanes);
        re *= work.segments[0].f0[reflection];
        im *= work.segments[0].f0[reflection];
        for (std::size_t g = 1; g < work.segmentCount; ++g) {
            V segmentRe, segmentIm;
            simd::Load(segmentRe, at + g * segmentStride);
            simd::Load(segmentIm, at + g * segmentStride + lanes);
            const double f0 = work.segments[g].f0[reflection];
            re += f0 * segmentRe;
            im += f0 * segmentIm;
        }
        double* f = work.f + 2 * lanes * reflection;
        if constexpr (!firstBlock) {
            V oldRe, oldIm;
            simd::Load(oldRe, f);
            simd::Load(oldIm, f + lanes);
            re += oldRe;
            im += oldIm;
        }
        simd::Store(f, re);
        simd::Store(f + lanes, im);
    }
}

// A block of atoms along every run: each element's atoms collect, position by position, in its
// own sums (WalkRun), which f0 weighs once per reflection (Fold).
template <class V>
QUARZEL_INLINE void BlockBody(const BlockWork& work) {
    constexpr std::size_t lanes = kLanes<V>;
    const std::size_t segmentStride = 2 * lanes * work.longestRun;
    for (std::size_t r = 0; r < work.runCount; ++r) {
        const StructureFactorKernel::Run& run = work.runs[r];
        const int anchorL = run.lFirst + run.anchor;
        RunStart start;
        start.anchorQ = work.metric.Q(run.h, run.k, anchorL);
        start.upQ = work.metric.Q(run.h, run.k, anchorL + 1) - start.anchorQ;
        start.downQ = work.metric.Q(run.h, run.k, anchorL - 1) - start.anchorQ;
        const std::size_t w = work.width;
        start.xRow = static_cast<std::size_t>(work.hRowZero + run.h) * w;
        start.yRow = static_cast<std::size_t>(work.kRowZero + run.k) * w;
        start.zRow = static_cast<std::size_t>(work.lRowZero + anchorL) * w;
        start.stepRow = static_cast<std::size_t>(work.lRowZero + 1) * w;
        for (std::size_t g = 0; g < work.segmentCount; ++g) {
            const Segment& segment = work.segments[g];
            double* const sums = work.sums + g * segmentStride;
            WalkRun<V, true>(work, run, start, segment.offset, segment.beta, segment.weight, sums);
            for (std::size_t s = lanes; s < segment.slots; s += lanes)
                WalkRun<V, false>(work, run, start, segment.offset + s, segment.beta + s,
                                  segment.weight + s, sums);
        }
        if (work.firstBlock)
            Fold<V, true>(work, run, segmentStride);
        else
            Fold<V, false>(work, run, segmentStride);
    }
}

// Per-reflection lane sums: F = the sum of each vector's lanes.
struct ReduceWork {
    const double* f;
    std::size_t count;
    std::complex<double>* out;
};

template <class V>
QUARZEL_INLINE void ReduceBody(const ReduceWork& work) {
    constexpr std::size_t lanes = kLanes<V>;
    for (std::size_t i = 0; i < work.count; ++i) {
        V re, im;
        simd::Load(re, work.f + 2 * lanes * i);
        simd::Load(im, work.f + 2 * lanes * i + lanes);
        work.out[i] = {simd::Sum(re), simd::Sum(im)};
    }
}

// f0 = sum_i a_i exp(-b_i Q / 4) + c of several elements at every reflection of the runs, the
// lanes holding the elements and four vectors the four Gaussians. They follow each run by the
// real form of WalkRun's recurrences from the same anchor, g <- g r, r <- r exp(-2 beta_i g33)
// with beta_i = b_i / 4.
struct FormFactorWork {
    const FormFactorCoefficients* const* elements;
    std::size_t count;
    double* const* f0;  // per element, per reflection
    const StructureFactorKernel::Run* runs;
    std::size_t runCount;
    const StructureFactorKernel::Output* outputs;
    ReciprocalMetric metric;
    double* sums;  // a vector per position of the longest run
};

// `count` steps from position `from` in direction `step`: g <- g r, r <- r ratioStep, and each
// position's f0 (the Gaussians and the constant) into sums.
template <class V>
QUARZEL_INLINE void WalkGaussians(const V* start, const V* ratio, const V* ratioStep,
                                  const V& constant, int from, int step, int count, double* sums) {
    V g[4], r[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        g[i] = start[i];
        r[i] = ratio[i];
    }
    for (int p = from + step, n = 0; n < count; p += step, ++n) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            g[i] *= r[i];
            r[i] *= ratioStep[i];
        }
        const V f0 = ((g[0] + g[1]) + (g[2] + g[3])) + constant;
        simd::Store(sums + kLanes<V> * static_cast<std::size_t>(p), f0);
    }
}

template <class V>
QUARZEL_INLINE void FormFactorBody(const FormFactorWork& work) {
    constexpr std::size_t lanes = kLanes<V>;
    for (std::size_t first = 0; first < work.count; first += lanes) {
        // The last vector repeats its last element in the lanes left over, which then write
        // that element's values twice.
        const std::size_t present = std::min(lanes, work.count - first);
        V beta[4], weight[4], ratioStep[4], constant;
        double* destination[lanes];
        double largestBeta = 0.0;
        for (std::size_t j = 0; j < lanes; ++j) {
            const std::size_t element = first + std::min(j, present - 1);
            destination[j] = work.f0[element];
            const FormFactorCoefficients& c = *work.elements[element];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                beta[i][j] = 0.25 * c.b[i];
                weight[i][j] = c.a[i];
                largestBeta = std::max(largestBeta, beta[i][j]);
            }
            constant[j] = c.c;
        }
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            ratioStep[i] = -2.0 * work.metric.g33 * beta[i];
            simd::Exp(ratioStep[i]);
        }
        const bool downRatioByDivision =
            2.0 * largestBeta * work.metric.g33 <= kLargestRatioExponent;
        for (std::size_t r = 0; r < work.runCount; ++r) {
            const StructureFactorKernel::Run& run = work.runs[r];
            const int anchorL = run.lFirst + run.anchor;
            const double anchorQ = work.metric.Q(run.h, run.k, anchorL);
            const double upQ = work.metric.Q(run.h, run.k, anchorL + 1) - anchorQ;
            const double downQ = work.metric.Q(run.h, run.k, anchorL - 1) - anchorQ;
            const bool up = run.anchor + 1 < run.length;
            V start[4], upRatio[4];
#pragma GCC unroll 4
            for (int i = 0; i < 4; ++i) {
                start[i] = -beta[i] * anchorQ;
                simd::Exp(start[i]);
                start[i] *= weight[i];
                upRatio[i] = -beta[i] * upQ;
                if (up) simd::Exp(upRatio[i]);
            }
            const V f0 = ((start[0] + start[1]) + (start[2] + start[3])) + constant;
            simd::Store(work.sums + lanes * static_cast<std::size_t>(run.anchor), f0);
            if (up)
                WalkGaussians<V>(start, upRatio, ratioStep, constant, run.anchor, +1,
                                 run.length - run.anchor - 1, work.sums);
            if (run.anchor > 0) {
                V downRatio[4];
#pragma GCC unroll 4
                for (int i = 0; i < 4; ++i) {
                    if (up && downRatioByDivision) {
                        downRatio[i] = ratioStep[i] / upRatio[i];
                    } else {
                        downRatio[i] = -beta[i] * downQ;
                        simd::Exp(downRatio[i]);
                    }
                }
                WalkGaussians<V>(start, downRatio, ratioStep, constant, run.anchor, -1, run.anchor,
                                 work.sums);
            }
            for (std::size_t o = 0; o < run.outputCount; ++o) {
                const StructureFactorKernel::Output& output = work.outputs[run.firstOutput + o];
                const double* at = work.sums + lanes * static_cast<std::size_t>(output.position);
#pragma GCC unroll 4
                for (std::size_t j = 0; j < lanes; ++j) destination[j][output.reflection] = at[j];
            }
        }
    }
}

}  // namespace

Scatterers::Scatterers(const std::vector<Atom>& atoms) {
    std::vector<const FormFactorCoefficients*> elementOf(atoms.size());
    // Each label is read once: structures repeat a few labels many times.
    std::vector<std::pair<const std::string*, const FormFactorCoefficients*>> labels;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Atom& atom = atoms[i];
        const auto label = std::find_if(labels.begin(), labels.end(), [&](const auto& known) {
            return *known.first == atom.element;
        });
        if (label != labels.end()) {
            elementOf[i] = label->second;
        } else {
            elementOf[i] = &FindFormFactor(atom.element);
            labels.emplace_back(&atom.element, elementOf[i]);
        }
        RequireFinite(atom.x, "atom coordinate x");
        RequireFinite(atom.y, "atom coordinate y");
        RequireFinite(atom.z, "atom coordinate z");
        RequireNonNegative(atom.occupancy, "atom occupancy");
        RequireNonNegative(atom.uIso, "atom Uiso");
        const bool known = std::any_of(m_groups.begin(), m_groups.end(), [&](const auto& group) {
            return group.element == elementOf[i];
        });
        if (!known) {
            m_groups.push_back({elementOf[i], 0, 0});
        }
    }
    // The groups in order of first appearance, each padded to whole vectors.
    std::size_t slots = 0;
    for (ElementGroup& group : m_groups) {
        const std::size_t count =
            static_cast<std::size_t>(std::count(elementOf.begin(), elementOf.end(), group.element));
        group.first = slots;
        group.last = slots + WholeVectors(count);
        slots = group.last;
    }
    Resize(slots);
    m_slotOf.resize(atoms.size());
    std::vector<std::size_t> next(m_groups.size());
    for (std::size_t g = 0; g < m_groups.size(); ++g) next[g] = m_groups[g].first;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::size_t g = 0;
        while (m_groups[g].element != elementOf[i]) ++g;
        const std::size_t slot = next[g]++;
        m_slotOf[i] = slot;
        m_x[slot] = atoms[i].x;
        m_y[slot] = atoms[i].y;
        m_z[slot] = atoms[i].z;
        m_weight[slot] = atoms[i].occupancy;
        m_beta[slot] = 2.0 * kPi * kPi * atoms[i].uIso;
    }
}

void Scatterers::Resize(std::size_t slots) {
    m_x.assign(slots, 0.0);
    m_y.assign(slots, 0.0);
    m_z.assign(slots, 0.0);
    m_weight.assign(slots, 0.0);
    m_beta.assign(slots, 0.0);
}

void Scatterers::SetPosition(std::size_t atom, double x, double y, double z) {
    if (atom >= m_slotOf.size())
        throw std::invalid_argument("atom " + std::to_string(atom) + " of " +
                                    std::to_string(m_slotOf.size()) + " does not exist");
    RequireFinite(x, "atom coordinate x");
    RequireFinite(y, "atom coordinate y");
    RequireFinite(z, "atom coordinate z");
    const std::size_t slot = m_slotOf[atom];
    m_x[slot] = x;
    m_y[slot] = y;
    m_z[slot] = z;
}

void Scatterers::SetOccupancy(std::size_t atom, double occupancy) {
    if (atom >= m_slotOf.size())
        throw std::invalid_argument("atom " + std::to_string(atom) + " of " +
                                    std::to_string(m_slotOf.size()) + " does not exist");
    RequireNonNegative(occupancy, "atom occupancy");
    m_weight[m_slotOf[atom]] = occupancy;
}

void StructureFactorKernel::SetReflections(const ReciprocalMetric& metric,
                                           const std::vector<Hkl>& reflections) {
    if (reflections.size() > kMaxReflections)
        throw std::invalid_argument(std::to_string(reflections.size()) +
                                    " reflections exceed the limit of " +
                                    std::to_string(kMaxReflections));
    const int indexLimit = static_cast<int>(kMaxReflections);
    m_metric = metric;
    int hMax = 0;
    int kMax = 0;
    int lMax = 1;  // the row of l = 1 holds each atom's step along a run
    bool inOrder = true;
    Hkl previous{std::numeric_limits<int>::min(), 0, 0};
    for (const Hkl& r : reflections) {
        const int h = std::abs(r.h);
        const int k = std::abs(r.k);
        const int l = std::abs(r.l);
        if (h > indexLimit || k > indexLimit || l > indexLimit)
            throw std::invalid_argument("reflection index beyond " + std::to_string(indexLimit));
        hMax = std::max(hMax, h);
        kMax = std::max(kMax, k);
        lMax = std::max(lMax, l);
        inOrder =
            inOrder && std::tie(previous.h, previous.k, previous.l) <= std::tie(r.h, r.k, r.l);
        previous = r;
    }
    m_hMax = hMax;
    m_kMax = kMax;
    m_lMax = lMax;

    // Runs follow (h, k, l) order; a list in the enumeration's order is in it already.
    m_order.clear();
    if (!inOrder) {
        m_order.resize(reflections.size());
        std::iota(m_order.begin(), m_order.end(), 0);
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t x, std::size_t y) {
            return std::tie(reflections[x].h, reflections[x].k, reflections[x].l) <
                   std::tie(reflections[y].h, reflections[y].k, reflections[y].l);
        });
    }
    m_runs.clear();
    m_outputs.resize(reflections.size());
    Run current{0, 0, 0, 0, 0, 0, 0};
    for (std::size_t n = 0; n < reflections.size(); ++n) {
        const std::size_t index = inOrder ? n : m_order[n];
        const Hkl& r = reflections[index];
        if (current.outputCount == 0 || current.h != r.h || current.k != r.k ||
            r.l - (current.lFirst + current.length) >= kLongestGap) {
            if (current.outputCount > 0) m_runs.push_back(current);
            current = {r.h, r.k, r.l, 0, 0, n, 0};
        }
        current.length = r.l - current.lFirst + 1;
        ++current.outputCount;
        m_outputs[n].position = current.length - 1;
        m_outputs[n].reflection = static_cast<std::int32_t>(index);
    }
    if (current.outputCount > 0) m_runs.push_back(current);
    m_longestRun = 0;
    // Along a run Q(l) = g33 l^2 + 2 (g13 h + g23 k) l + Q(h, k, 0) is least at
    // l* = -(g13 h + g23 k) / g33. Started at the position nearest l*, each recurrence only
    // decreases the temperature factor, so a factor that underflows to 0 stays correctly 0.
    for (Run& run : m_runs) {
        const double least = -(metric.g13 * run.h + metric.g23 * run.k) / metric.g33;
        const double anchor =
            std::clamp(std::round(least) - run.lFirst, 0.0, static_cast<double>(run.length - 1));
        run.anchor = static_cast<int>(anchor);
        m_longestRun = std::max(m_longestRun, run.length);
    }
    m_formFactors.clear();
}

// The form factors of the elements not met since SetReflections, in one pass over the runs.
void StructureFactorKernel::AddFormFactors(const Scatterers& atoms) {
    std::vector<const FormFactorCoefficients*> missing;
    for (const Scatterers::ElementGroup& group : atoms.m_groups) {
        const bool known =
            std::any_of(m_formFactors.begin(), m_formFactors.end(),
                        [&](const auto& entry) { return entry.first == group.element; });
        if (!known) missing.push_back(group.element);
    }
    if (missing.empty()) return;
    std::vector<double*> values;
    for (const FormFactorCoefficients* element : missing)
        m_formFactors.emplace_back(element, std::vector<double>(size()));
    for (std::size_t e = 0; e < missing.size(); ++e)
        values.push_back(m_formFactors[m_formFactors.size() - missing.size() + e].second.data());
    m_sums.resize(std::max(m_sums.size(), kMaxLanes * static_cast<std::size_t>(m_longestRun)));
    simd::RunOnActivePath<FormFactorWork, FormFactorBody<simd::Vec2>, FormFactorBody<simd::Vec4>>(
        {missing.data(), missing.size(), values.data(), m_runs.data(), m_runs.size(),
         m_outputs.data(), m_metric, m_sums.data()});
}

const double* StructureFactorKernel::FormFactorsOf(const FormFactorCoefficients* element) const {
    for (const auto& [known, values] : m_formFactors)
        if (known == element) return values.data();
    return nullptr;
}

// exp(2 pi i n c) for n = -max ... max by the recurrence e^(i(n+1)t) = e^(int) e^(it) from one
// sine and cosine per slot; its rounding error grows by about one unit in the last place per step.
void StructureFactorKernel::FillPhaseTables(const Scatterers& atoms, std::size_t first,
                                            std::size_t width) {
    const int rows = 2 * (m_hMax + m_kMax + m_lMax) + 3;
    m_tableRe.resize(static_cast<std::size_t>(rows) * width);
    m_tableIm.resize(static_cast<std::size_t>(rows) * width);
    const auto fill = [&](std::size_t zeroRow, int max, const std::vector<double>& coordinate) {
        double* re = m_tableRe.data();
        double* im = m_tableIm.data();
        for (std::size_t s = 0; s < width; ++s) {
            const double phase = 2.0 * kPi * coordinate[first + s];
            re[zeroRow * width + s] = 1.0;
            im[zeroRow * width + s] = 0.0;
            re[(zeroRow + 1) * width + s] = std::cos(phase);
            im[(zeroRow + 1) * width + s] = std::sin(phase);
        }
        for (int n = 2; n <= max; ++n) {
            const std::size_t row = (zeroRow + static_cast<std::size_t>(n)) * width;
            const std::size_t previous = row - width;
            const std::size_t one = (zeroRow + 1) * width;
            for (std::size_t s = 0; s < width; ++s) {
                re[row + s] = re[previous + s] * re[one + s] - im[previous + s] * im[one + s];
                im[row + s] = re[previous + s] * im[one + s] + im[previous + s] * re[one + s];
            }
        }
        for (int n = 1; n <= max; ++n) {
            const std::size_t row = (zeroRow + static_cast<std::size_t>(n)) * width;
            const std::size_t mirror = (zeroRow - static_cast<std::size_t>(n)) * width;
            for (std::size_t s = 0; s < width; ++s) {
                re[mirror + s] = re[row + s];
                im[mirror + s] = -im[row + s];
            }
        }
    };
    const std::size_t hZero = static_cast<std::size_t>(m_hMax);
    const std::size_t kZero = hZero + static_cast<std::size_t>(m_hMax + m_kMax) + 1;
    const std::size_t lZero = kZero + static_cast<std::size_t>(m_kMax + m_lMax) + 1;
    fill(hZero, m_hMax, atoms.m_x);
    fill(kZero, m_kMax, atoms.m_y);
    fill(lZero, m_lMax, atoms.m_z);

    // Along a run the temperature factor's ratio from one position to the next changes by
    // exp(-2 beta g33): Q(l + 2) - 2 Q(l + 1) + Q(l) = 2 g33.
    m_stepFactor.resize(width);
    for (std::size_t s = 0; s < width; ++s)
        m_stepFactor[s] = std::exp(-2.0 * atoms.m_beta[first + s] * m_metric.g33);
}

void StructureFactorKernel::Accumulate(const Scatterers& atoms, double* f) {
    const std::size_t slots = atoms.m_x.size();
    if (slots == 0 || m_runs.empty()) return;
    const std::size_t rows = 2 * static_cast<std::size_t>(m_hMax + m_kMax + m_lMax) + 3;
    const std::size_t width =
        std::min(slots, std::max<std::size_t>(kPhaseTableBudget / rows / kMaxLanes, 1) * kMaxLanes);
    const std::size_t longestRun = static_cast<std::size_t>(m_longestRun);
    m_sums.resize(std::max(m_sums.size(), 2 * kMaxLanes * longestRun * atoms.m_groups.size()));
    const double largestBeta = *std::max_element(atoms.m_beta.begin(), atoms.m_beta.end());
    BlockWork work{};
    work.hRowZero = m_hMax;
    work.kRowZero = 2 * m_hMax + 1 + m_kMax;
    work.lRowZero = 2 * (m_hMax + m_kMax + 1) + m_lMax;
    work.runs = m_runs.data();
    work.runCount = m_runs.size();
    work.outputs = m_outputs.data();
    work.metric = m_metric;
    work.downRatioByDivision = 2.0 * largestBeta * m_metric.g33 <= kLargestRatioExponent;
    work.sums = m_sums.data();
    work.longestRun = longestRun;
    work.f = f;
    for (std::size_t first = 0; first < slots; first += width) {
        const std::size_t blockWidth = std::min(width, slots - first);
        FillPhaseTables(atoms, first, blockWidth);
        m_segments.clear();
        for (const Scatterers::ElementGroup& group : atoms.m_groups) {
            const std::size_t from = std::max(group.first, first);
            const std::size_t to = std::min(group.last, first + blockWidth);
            if (from < to) {
                m_segments.push_back({from - first, to - from, atoms.m_beta.data() + from,
                                      atoms.m_weight.data() + from, FormFactorsOf(group.element)});
            }
        }
        work.tableRe = m_tableRe.data();
        work.tableIm = m_tableIm.data();
        work.width = blockWidth;
        work.stepFactor = m_stepFactor.data();
        work.segments = m_segments.data();
        work.segmentCount = m_segments.size();
        work.firstBlock = first == 0;
        simd::RunOnActivePath<BlockWork, BlockBody<simd::Vec2>, BlockBody<simd::Vec4>>(work);
    }
}

void StructureFactorKernel::Compute(const Scatterers& atoms, std::vector<std::complex<double>>& f) {
    AddFormFactors(atoms);
    // The first block sets every reflection's lanes; without atoms they stay 0.
    if (atoms.m_x.empty())
        m_f.assign(2 * kMaxLanes * size(), 0.0);
    else
        m_f.resize(2 * kMaxLanes * size());
    Accumulate(atoms, m_f.data());
    f.resize(size());
    simd::RunOnActivePath<ReduceWork, ReduceBody<simd::Vec2>, ReduceBody<simd::Vec4>>(
        {m_f.data(), size(), f.data()});
}

}  // namespace Numerics
