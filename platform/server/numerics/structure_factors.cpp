// Structure factors of a fixed list of reflections for a set of atoms, with buffers kept between
// calls.
#include "server/numerics/structure_factors.h"

#include <algorithm>
#include <cmath>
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
// division (see SegmentBody): exp(-700) is still a normal double.
constexpr double kLargestRatioExponent = 700.0;

std::size_t WholeVectors(std::size_t count) {
    return (count + kMaxLanes - 1) / kMaxLanes * kMaxLanes;
}

// What one element's slots of an atom block add to the structure factors of every run.
struct SegmentWork {
    const double* tableRe;  // rows of the block's phase tables, at the segment's first slot
    const double* tableIm;
    std::size_t width;  // slots per table row
    int hRowZero;       // row of h = 0; k and l likewise
    int kRowZero;
    int lRowZero;
    const double* beta;  // at the segment's first slot
    const double* weight;
    const double* stepFactor;
    std::size_t slots;  // a whole number of vectors
    const StructureFactorKernel::Run* runs;
    std::size_t runCount;
    const StructureFactorKernel::Output* outputs;
    ReciprocalMetric metric;
    bool downRatioByDivision;
    const double* f0;  // of the element, per reflection
    double* sums;
    double* fRe;
    double* fIm;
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

// What a run needs of a vector of atoms: the run's anchor and its neighbours' Q.
struct RunStart {
    std::size_t xRow, yRow, zRow, stepRow;  // table offsets
    double anchorQ, upQ, downQ;
};

// One vector of atoms (slot s of the segment) along a run. It starts at the anchor l_a from the
// tables, v = w exp(-beta Q(l_a)) X_h Y_k Z_(l_a), and steps up by v <- v u, u <- u
// exp(-2 beta g33) with u = Z_1 exp(-beta (Q(l_a + 1) - Q(l_a))) at first, and down likewise with
// the conjugate of Z_1. The two starting ratios multiply to exp(-2 beta g33), since
// Q(l_a + 1) + Q(l_a - 1) - 2 Q(l_a) = 2 g33, so the downward one is a division where that
// product is a normal double (the upward ratio, its divisor, is at least it: the anchor being
// nearest the least Q, both differences lie in [0, 2 g33]). Each position collects the vector's
// lanes apart.
template <class V, bool first>
QUARZEL_INLINE void WalkRun(const SegmentWork& work, const StructureFactorKernel::Run& run,
                            const RunStart& start, std::size_t s) {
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
    Load(beta, work.beta + s);
    Load(weight, work.weight + s);
    Load(ratioStep, work.stepFactor + s);
    const V pr = xr * yr - xi * yi;
    const V pi = xr * yi + xi * yr;
    V temperature = -beta * start.anchorQ;
    simd::Exp(temperature);
    temperature *= weight;
    const V startRe = (pr * zr - pi * zi) * temperature;
    const V startIm = (pr * zi + pi * zr) * temperature;
    const std::size_t stride = 2 * kLanes<V>;
    double* const sums = work.sums;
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

// Adds one element's atoms to the structure factors of every run: each run's positions collect
// the atoms' vectors (WalkRun), then their lanes are summed and f0 applied once per reflection.
template <class V>
QUARZEL_INLINE void SegmentBody(const SegmentWork& work) {
    constexpr std::size_t lanes = kLanes<V>;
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
        WalkRun<V, true>(work, run, start, 0);
        for (std::size_t s = lanes; s < work.slots; s += lanes) {
            WalkRun<V, false>(work, run, start, s);
        }
        for (std::size_t o = 0; o < run.outputCount; ++o) {
            const StructureFactorKernel::Output& output = work.outputs[run.firstOutput + o];
            const double* at = work.sums + 2 * lanes * static_cast<std::size_t>(output.position);
            V re, im;
            simd::Load(re, at);
            simd::Load(im, at + lanes);
            const double f0 = work.f0[output.reflection];
            work.fRe[output.reflection] += f0 * simd::Sum(re);
            work.fIm[output.reflection] += f0 * simd::Sum(im);
        }
    }
}

}  // namespace

Scatterers::Scatterers(const std::vector<Atom>& atoms) {
    std::vector<const FormFactorCoefficients*> elementOf(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Atom& atom = atoms[i];
        elementOf[i] = &FindFormFactor(atom.element);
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
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        next[g] = m_groups[g].first;
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::size_t g = 0;
        while (m_groups[g].element != elementOf[i]) {
            ++g;
        }
        const std::size_t slot = next[g]++;
        m_slotOf[i] = slot;
        m_x[slot] = atoms[i].x;
        m_y[slot] = atoms[i].y;
        m_z[slot] = atoms[i].z;
        m_weight[slot] = atoms[i].occupancy;
        m_beta[slot] = 2.0 * kPi * kPi * atoms[i].uIso;
    }
}

Scatterers Scatterers::GaussiansOf(const FormFactorCoefficients& element) {
    Scatterers gaussians;
    gaussians.Resize(WholeVectors(4));
    gaussians.m_groups.push_back({&element, 0, gaussians.m_x.size()});
    for (std::size_t i = 0; i < 4; ++i) {
        gaussians.m_weight[i] = element.a[i];
        gaussians.m_beta[i] = 0.25 * element.b[i];
    }
    return gaussians;
}

void Scatterers::Resize(std::size_t slots) {
    m_x.assign(slots, 0.0);
    m_y.assign(slots, 0.0);
    m_z.assign(slots, 0.0);
    m_weight.assign(slots, 0.0);
    m_beta.assign(slots, 0.0);
}

void Scatterers::SetPosition(std::size_t atom, double x, double y, double z) {
    if (atom >= m_slotOf.size()) {
        throw std::invalid_argument("atom " + std::to_string(atom) + " of " +
                                    std::to_string(m_slotOf.size()) + " does not exist");
    }
    RequireFinite(x, "atom coordinate x");
    RequireFinite(y, "atom coordinate y");
    RequireFinite(z, "atom coordinate z");
    const std::size_t slot = m_slotOf[atom];
    m_x[slot] = x;
    m_y[slot] = y;
    m_z[slot] = z;
}

void StructureFactorKernel::SetReflections(const ReciprocalMetric& metric,
                                           const std::vector<Hkl>& reflections) {
    if (reflections.size() > kMaxReflections) {
        throw std::invalid_argument(std::to_string(reflections.size()) +
                                    " reflections exceed the limit of " +
                                    std::to_string(kMaxReflections));
    }
    const int indexLimit = static_cast<int>(kMaxReflections);
    m_metric = metric;
    m_q.resize(reflections.size());
    m_hMax = m_kMax = 0;
    m_lMax = 1;  // the row of l = 1 holds each atom's step along a run
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        const Hkl& r = reflections[i];
        if (std::abs(r.h) > indexLimit || std::abs(r.k) > indexLimit ||
            std::abs(r.l) > indexLimit) {
            throw std::invalid_argument("reflection index beyond " + std::to_string(indexLimit));
        }
        m_q[i] = metric.Q(r.h, r.k, r.l);
        m_hMax = std::max(m_hMax, std::abs(r.h));
        m_kMax = std::max(m_kMax, std::abs(r.k));
        m_lMax = std::max(m_lMax, std::abs(r.l));
    }

    // Runs follow (h, k, l) order; a list in the enumeration's order is in it already.
    const auto before = [&](std::size_t x, std::size_t y) {
        const Hkl& a = reflections[x];
        const Hkl& b = reflections[y];
        return std::tie(a.h, a.k, a.l, x) < std::tie(b.h, b.k, b.l, y);
    };
    std::vector<std::size_t> order(reflections.size());
    std::iota(order.begin(), order.end(), 0);
    if (!std::is_sorted(order.begin(), order.end(), before)) {
        std::sort(order.begin(), order.end(), before);
    }
    m_runs.clear();
    m_outputs.clear();
    m_longestRun = 0;
    for (const std::size_t index : order) {
        const Hkl& r = reflections[index];
        const bool extends = !m_runs.empty() && m_runs.back().h == r.h && m_runs.back().k == r.k &&
                             r.l - (m_runs.back().lFirst + m_runs.back().length) < kLongestGap;
        if (!extends) {
            m_runs.push_back({r.h, r.k, r.l, 0, 0, m_outputs.size(), 0});
        }
        Run& run = m_runs.back();
        run.length = r.l - run.lFirst + 1;
        ++run.outputCount;
        m_outputs.push_back({r.l - run.lFirst, index});
    }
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

// f0 = sum_i a_i exp(-b_i Q / 4) + c through the same runs as the atoms: the four Gaussians are
// four atoms at the origin with weights a_i and exponents b_i / 4, and f0 = 1.
const std::vector<double>& StructureFactorKernel::FormFactors(
    const FormFactorCoefficients* element) {
    for (const auto& [known, values] : m_formFactors) {
        if (known == element) {
            return values;
        }
    }
    std::vector<double> values(m_q.size(), 0.0);
    std::vector<double> imaginary(m_q.size(), 0.0);
    const std::vector<double> ones(m_q.size(), 1.0);
    Accumulate(Scatterers::GaussiansOf(*element), {ones.data()}, values.data(), imaginary.data());
    for (double& f0 : values) {
        f0 += element->c;
    }
    m_formFactors.emplace_back(element, std::move(values));
    return m_formFactors.back().second;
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
    for (std::size_t s = 0; s < width; ++s) {
        m_stepFactor[s] = std::exp(-2.0 * atoms.m_beta[first + s] * m_metric.g33);
    }
}

void StructureFactorKernel::Accumulate(const Scatterers& atoms,
                                       const std::vector<const double*>& f0, double* re,
                                       double* im) {
    const std::size_t slots = atoms.m_x.size();
    if (slots == 0 || m_runs.empty()) {
        return;
    }
    const std::size_t rows = 2 * static_cast<std::size_t>(m_hMax + m_kMax + m_lMax) + 3;
    const std::size_t width =
        std::min(slots, std::max<std::size_t>(kPhaseTableBudget / rows / kMaxLanes, 1) * kMaxLanes);
    m_sums.resize(2 * kMaxLanes * static_cast<std::size_t>(m_longestRun));
    const double largestBeta = *std::max_element(atoms.m_beta.begin(), atoms.m_beta.end());
    SegmentWork work{};
    work.hRowZero = m_hMax;
    work.kRowZero = 2 * m_hMax + 1 + m_kMax;
    work.lRowZero = 2 * (m_hMax + m_kMax + 1) + m_lMax;
    work.runs = m_runs.data();
    work.runCount = m_runs.size();
    work.outputs = m_outputs.data();
    work.metric = m_metric;
    work.downRatioByDivision = 2.0 * largestBeta * m_metric.g33 <= kLargestRatioExponent;
    work.sums = m_sums.data();
    work.fRe = re;
    work.fIm = im;
    for (std::size_t first = 0; first < slots; first += width) {
        const std::size_t blockWidth = std::min(width, slots - first);
        FillPhaseTables(atoms, first, blockWidth);
        work.width = blockWidth;
        for (std::size_t g = 0; g < atoms.m_groups.size(); ++g) {
            const Scatterers::ElementGroup& group = atoms.m_groups[g];
            const std::size_t from = std::max(group.first, first);
            const std::size_t to = std::min(group.last, first + blockWidth);
            if (from >= to) {
                continue;
            }
            const std::size_t offset = from - first;
            work.tableRe = m_tableRe.data() + offset;
            work.tableIm = m_tableIm.data() + offset;
            work.beta = atoms.m_beta.data() + from;
            work.weight = atoms.m_weight.data() + from;
            work.stepFactor = m_stepFactor.data() + offset;
            work.slots = to - from;
            work.f0 = f0[g];
            simd::RunOnActivePath<SegmentWork, SegmentBody<simd::Vec2>, SegmentBody<simd::Vec4>>(
                work);
        }
    }
}

void StructureFactorKernel::Compute(const Scatterers& atoms, std::vector<std::complex<double>>& f) {
    // The form factors first: they take the phase tables for themselves.
    for (const Scatterers::ElementGroup& group : atoms.m_groups) {
        FormFactors(group.element);
    }
    std::vector<const double*>& f0 = m_groupFormFactors;
    f0.clear();
    for (const Scatterers::ElementGroup& group : atoms.m_groups) {
        f0.push_back(FormFactors(group.element).data());
    }
    m_fRe.assign(m_q.size(), 0.0);
    m_fIm.assign(m_q.size(), 0.0);
    Accumulate(atoms, f0, m_fRe.data(), m_fIm.data());
    f.resize(m_q.size());
    for (std::size_t i = 0; i < m_q.size(); ++i) {
        f[i] = {m_fRe[i], m_fIm[i]};
    }
}

}  // namespace Numerics
