// The pattern simulation's two kernels as they stood before they were vectorised, kept verbatim
// (input checks aside: the benchmark's inputs are valid) as the baselines that the benchmark
// measures the library against, side by side in one run: the structure factors by per-atom phase
// tables, and the profile loop. What did not change (enumeration, merging, positions and
// Lorentz-polarisation) is the library's own.
#include "pattern_baseline.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "server/numerics/form_factors.h"
#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/input_checks.h"
#include "server/numerics/peak_profile.h"

namespace pattern_baseline {
namespace {

using namespace Numerics;

constexpr double kWindowFwhm = 20.0;  // profile half-window, in FWHM
// Entries (per table, real and imaginary) of the per-atom phase tables held at once: atoms are
// processed in blocks that fit, so memory does not grow with atoms x indices.
constexpr std::size_t kPhaseTableBudget = std::size_t{1} << 20;

// Atoms sorted by scatterer type, a type being an element with one displacement parameter, so
// that per reflection f0(s) is evaluated once per element and exp(-B s^2) once per type.
struct Scatterers {
    struct Type {
        std::size_t element;  // index into elements
        double b;             // B = 8 pi^2 U, angstrom^2
    };
    std::vector<const FormFactorCoefficients*> elements;
    std::vector<Type> types;
    std::vector<std::size_t> first;  // atoms of type t: [first[t], first[t + 1])
    std::vector<double> x, y, z, occupancy;
};

Scatterers PrepareScatterers(const std::vector<Atom>& atoms) {
    if (atoms.empty()) throw std::invalid_argument("the structure has no atoms");
    Scatterers result;
    std::map<const FormFactorCoefficients*, std::size_t> elementIndex;
    std::map<std::pair<std::size_t, double>, std::size_t> typeIndex;
    std::vector<std::size_t> typeOf(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const Atom& atom = atoms[i];
        const FormFactorCoefficients& f0 = FindFormFactor(atom.element);
        RequireFinite(atom.x, "atom coordinate x");
        RequireFinite(atom.y, "atom coordinate y");
        RequireFinite(atom.z, "atom coordinate z");
        RequireNonNegative(atom.occupancy, "atom occupancy");
        RequireNonNegative(atom.uIso, "atom Uiso");
        const double b = 8.0 * kPi * kPi * atom.uIso;
        const auto element = elementIndex.try_emplace(&f0, result.elements.size());
        if (element.second) result.elements.push_back(&f0);
        const auto [it, added] =
            typeIndex.try_emplace({element.first->second, b}, result.types.size());
        if (added) {
            result.types.push_back({element.first->second, b});
        }
        typeOf[i] = it->second;
    }
    // Counting sort of the atoms by type.
    result.first.assign(result.types.size() + 1, 0);
    for (std::size_t t : typeOf) ++result.first[t + 1];
    for (std::size_t t = 0; t < result.types.size(); ++t) result.first[t + 1] += result.first[t];
    std::vector<std::size_t> next(result.first.begin(), result.first.end() - 1);
    result.x.resize(atoms.size());
    result.y.resize(atoms.size());
    result.z.resize(atoms.size());
    result.occupancy.resize(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        const std::size_t j = next[typeOf[i]]++;
        result.x[j] = atoms[i].x;
        result.y[j] = atoms[i].y;
        result.z[j] = atoms[i].z;
        result.occupancy[j] = atoms[i].occupancy;
    }
    return result;
}

struct HklTerm {
    int h, k, l;
    double q;   // 1/d^2
    double f2;  // |F|^2
};

// Factors exp(-beta Q) for several beta at the hkl of the enumeration, stepped along each row
// of consecutive l by recurrence instead of one exp per factor and reflection: along a row
// Q(l + 1) - Q(l) = g33 (2l + 1) + 2 (g13 h + g23 k) and the second difference is 2 g33, so
// with e = exp(-beta Q) and r = exp(-beta (Q(l + 1) - Q(l))): e <- e r, r <- r exp(-2 beta g33).
// A value below 1e-250 (negligible, but no longer accurate as a product) is recomputed directly.
class GaussianRow {
public:
    GaussianRow(std::vector<double> betas, const ReciprocalMetric& g)
        : m_beta(std::move(betas)),
          m_value(m_beta.size()),
          m_ratio(m_beta.size()),
          m_step(m_beta.size()),
          m_g(g) {
        for (std::size_t f = 0; f < m_beta.size(); ++f)
            m_step[f] = std::exp(-2.0 * m_beta[f] * g.g33);
    }

    void MoveTo(const HklTerm& term, const HklTerm* previous) {
        const bool nextInRow = previous != nullptr && previous->h == term.h &&
                               previous->k == term.k && previous->l + 1 == term.l;
        if (nextInRow) {
            for (std::size_t f = 0; f < m_beta.size(); ++f) {
                m_value[f] *= m_ratio[f];
                m_ratio[f] *= m_step[f];
                if (!(m_value[f] > 1e-250)) m_value[f] = std::exp(-m_beta[f] * term.q);
            }
            return;
        }
        const double dq =
            m_g.g33 * (2.0 * term.l + 1.0) + 2.0 * (m_g.g13 * term.h + m_g.g23 * term.k);
        for (std::size_t f = 0; f < m_beta.size(); ++f) {
            m_value[f] = std::exp(-m_beta[f] * term.q);
            m_ratio[f] = std::exp(-m_beta[f] * dq);
        }
    }

    const std::vector<double>& Values() const { return m_value; }

private:
    std::vector<double> m_beta;
    std::vector<double> m_value;
    std::vector<double> m_ratio;
    std::vector<double> m_step;
    ReciprocalMetric m_g;
};

// F(hkl) = sum_j occ_j f0_j(s) exp(-B_j s^2) exp(2 pi i (h x_j + k y_j + l z_j)), s^2 = Q / 4,
// f0 = sum_i a_i exp(-b_i s^2) + c. The phase factor is the product of per-atom tables
// exp(2 pi i h x_j), exp(2 pi i k y_j), exp(2 pi i l z_j) (occupancy folded into the first), so
// each atom-reflection term costs two complex products; the Gaussians of f0 and of the
// temperature factors come from GaussianRow. terms must be in the order of ForEachHkl.
void ComputeStructureFactors(const Scatterers& atoms, const ReciprocalMetric& g,
                             const HklBounds& bounds, std::vector<HklTerm>& terms) {
    const std::size_t atomCount = atoms.x.size();
    const std::size_t hRows = static_cast<std::size_t>(bounds.hMax) + 1;
    const std::size_t kRows = 2 * static_cast<std::size_t>(bounds.kMax) + 1;
    const std::size_t lRows = 2 * static_cast<std::size_t>(bounds.lMax) + 1;
    const std::size_t rows = hRows + kRows + lRows;
    const std::size_t block = std::clamp<std::size_t>(kPhaseTableBudget / rows, 1, atomCount);
    const std::size_t elementCount = atoms.elements.size();

    std::vector<double> fRe(terms.size(), 0.0);
    std::vector<double> fIm(terms.size(), 0.0);
    std::vector<double> tableRe(rows * block);
    std::vector<double> tableIm(rows * block);
    std::vector<double> elementF0(elementCount);
    std::vector<std::size_t> typeOfAtom(block);
    std::vector<double> typeFactor;  // f0 exp(-B s^2) of each type of the block

    for (std::size_t start = 0; start < atomCount; start += block) {
        const std::size_t end = std::min(start + block, atomCount);
        const std::size_t width = end - start;
        auto fillRow = [&](std::size_t row, int index, const std::vector<double>& coordinate,
                           bool withOccupancy) {
            for (std::size_t j = 0; j < width; ++j) {
                const double phase = 2.0 * kPi * index * coordinate[start + j];
                const double weight = withOccupancy ? atoms.occupancy[start + j] : 1.0;
                tableRe[row * width + j] = weight * std::cos(phase);
                tableIm[row * width + j] = weight * std::sin(phase);
            }
        };
        for (int h = 0; h <= bounds.hMax; ++h)
            fillRow(static_cast<std::size_t>(h), h, atoms.x, true);
        for (int k = -bounds.kMax; k <= bounds.kMax; ++k)
            fillRow(hRows + static_cast<std::size_t>(k + bounds.kMax), k, atoms.y, false);
        for (int l = -bounds.lMax; l <= bounds.lMax; ++l)
            fillRow(hRows + kRows + static_cast<std::size_t>(l + bounds.lMax), l, atoms.z, false);
        // Types present in this block (a contiguous run, atoms being sorted by type), the
        // block-relative type of each atom, and the exponents: b_i / 4 of the four Gaussians of
        // each element, then B / 4 of each type.
        std::vector<std::size_t> blockTypes;
        std::vector<double> betas;
        for (std::size_t e = 0; e < elementCount; ++e) {
            for (const double b : atoms.elements[e]->b) betas.push_back(0.25 * b);
        }
        for (std::size_t t = 0; t < atoms.types.size(); ++t) {
            const std::size_t from = std::max(atoms.first[t], start);
            const std::size_t to = std::min(atoms.first[t + 1], end);
            for (std::size_t j = from; j < to; ++j) typeOfAtom[j - start] = blockTypes.size();
            if (from < to) {
                blockTypes.push_back(t);
                betas.push_back(0.25 * atoms.types[t].b);
            }
        }
        typeFactor.resize(blockTypes.size());
        GaussianRow gaussians(std::move(betas), g);

        for (std::size_t r = 0; r < terms.size(); ++r) {
            const HklTerm& term = terms[r];
            gaussians.MoveTo(term, r > 0 ? &terms[r - 1] : nullptr);
            const std::vector<double>& gauss = gaussians.Values();
            for (std::size_t e = 0; e < elementCount; ++e) {
                const FormFactorCoefficients& c = *atoms.elements[e];
                const double* v = &gauss[4 * e];
                elementF0[e] = c.a[0] * v[0] + c.a[1] * v[1] + c.a[2] * v[2] + c.a[3] * v[3] + c.c;
            }
            const double* xr = &tableRe[static_cast<std::size_t>(term.h) * width];
            const double* xi = &tableIm[static_cast<std::size_t>(term.h) * width];
            const std::size_t kRow = hRows + static_cast<std::size_t>(term.k + bounds.kMax);
            const std::size_t lRow = hRows + kRows + static_cast<std::size_t>(term.l + bounds.lMax);
            const double* yr = &tableRe[kRow * width];
            const double* yi = &tableIm[kRow * width];
            const double* zr = &tableRe[lRow * width];
            const double* zi = &tableIm[lRow * width];
            for (std::size_t n = 0; n < blockTypes.size(); ++n)
                typeFactor[n] =
                    elementF0[atoms.types[blockTypes[n]].element] * gauss[4 * elementCount + n];
            // Two interleaved sums halve the chain of dependent additions.
            double sumRe[2] = {0.0, 0.0};
            double sumIm[2] = {0.0, 0.0};
            const auto add = [&](std::size_t j, double& re, double& im) {
                const double pr = xr[j] * yr[j] - xi[j] * yi[j];
                const double pi = xr[j] * yi[j] + xi[j] * yr[j];
                const double f = typeFactor[typeOfAtom[j]];
                re += f * (pr * zr[j] - pi * zi[j]);
                im += f * (pr * zi[j] + pi * zr[j]);
            };
            std::size_t j = 0;
            for (; j + 1 < width; j += 2) {
                add(j, sumRe[0], sumIm[0]);
                add(j + 1, sumRe[1], sumIm[1]);
            }
            if (j < width) add(j, sumRe[0], sumIm[0]);
            fRe[r] += sumRe[0] + sumRe[1];
            fIm[r] += sumIm[0] + sumIm[1];
        }
    }
    for (std::size_t r = 0; r < terms.size(); ++r) terms[r].f2 = fRe[r] * fRe[r] + fIm[r] * fIm[r];
}

}  // namespace

void StructureFactors(const std::vector<Atom>& atoms, const ReciprocalMetric& g,
                      const std::vector<ReflectionSet>& sets, std::vector<double>& f2) {
    const Scatterers scatterers = PrepareScatterers(atoms);
    HklBounds bounds;
    std::vector<HklTerm> terms;
    terms.reserve(sets.size());
    for (const ReflectionSet& set : sets) {
        bounds.hMax = std::max(bounds.hMax, std::abs(set.hkl.h));
        bounds.kMax = std::max(bounds.kMax, std::abs(set.hkl.k));
        bounds.lMax = std::max(bounds.lMax, std::abs(set.hkl.l));
        terms.push_back({set.hkl.h, set.hkl.k, set.hkl.l, set.q, 0.0});
    }
    ComputeStructureFactors(scatterers, g, bounds, terms);
    f2.resize(terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) f2[i] = terms[i].f2;
}

PowderPattern SimulatePowderPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                                    const PatternSettings& settings) {
    const std::vector<ReflectionSet> sets = EnumerateReflectionSets(cell, {}, settings);
    std::vector<double> f2;
    StructureFactors(atoms, ReciprocalMetricOf(cell), sets, f2);
    PowderPattern pattern;
    pattern.reflections = ListReflections(sets, f2, settings);
    pattern.structureFactors = sets.size();
    DrawProfiles(settings, pattern);
    return pattern;
}

void DrawProfiles(const PatternSettings& settings, PowderPattern& pattern) {
    const std::size_t points =
        GridPointCount(settings.twoThetaMin, settings.twoThetaMax, settings.twoThetaStep);
    const double first = settings.twoThetaMin;
    const double step = settings.twoThetaStep;
    const double last = static_cast<double>(points - 1);
    // Window of each reflection in grid indices, counted before any profile is drawn.
    std::vector<std::pair<std::size_t, std::size_t>> windows;
    windows.reserve(pattern.reflections.size());
    double samples = 0.0;
    for (const Reflection& r : pattern.reflections) {
        const double half = kWindowFwhm * r.fwhm;
        const double low = std::max(0.0, std::ceil((r.twoTheta - half - first) / step));
        const double high = std::min(last, std::floor((r.twoTheta + half - first) / step));
        if (low > high) {
            windows.emplace_back(1, 0);
            continue;
        }
        windows.emplace_back(static_cast<std::size_t>(low), static_cast<std::size_t>(high));
        samples += high - low + 1.0;
    }
    if (samples > kMaxProfileSamples)
        throw std::invalid_argument("peak profiles would take " + FormatNumber(samples) +
                                    " samples, more than the limit of " +
                                    FormatNumber(kMaxProfileSamples) +
                                    " (peaks too broad for the step?)");

    pattern.twoTheta.resize(points);
    for (std::size_t i = 0; i < points; ++i)
        pattern.twoTheta[i] = first + static_cast<double>(i) * step;
    pattern.intensity.assign(points, 0.0);
    constexpr double kLn2 = 0.69314718055994530942;
    // Area of a unit Lorentzian within +-kWindowFwhm FWHM: (2 / pi) atan(2 kWindowFwhm).
    const double lorentzInWindow = 2.0 / kPi * std::atan(2.0 * kWindowFwhm);
    const double eta = settings.eta;
    for (std::size_t n = 0; n < pattern.reflections.size(); ++n) {
        const Reflection& r = pattern.reflections[n];
        const double lorentzPeak = r.intensity * eta * 2.0 / (kPi * r.fwhm) / lorentzInWindow;
        const double gaussPeak = r.intensity * (1.0 - eta) * 2.0 * std::sqrt(kLn2 / kPi) / r.fwhm;
        const double scale = 4.0 / (r.fwhm * r.fwhm);
        for (std::size_t i = windows[n].first; i <= windows[n].second; ++i) {
            const double dx = pattern.twoTheta[i] - r.twoTheta;
            const double x2 = scale * dx * dx;
            double y = lorentzPeak / (1.0 + x2);
            // Beyond 5 FWHM the Gaussian is below 1e-30 of its peak.
            if (x2 < 100.0) y += gaussPeak * std::exp(-kLn2 * x2);
            pattern.intensity[i] += y;
        }
    }
}

}  // namespace pattern_baseline
