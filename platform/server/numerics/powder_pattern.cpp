// Kinematic X-ray powder pattern of a crystal: reflections, structure factors, Lorentz-polarisation
// and profiles.
#include "server/numerics/powder_pattern.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/input_checks.h"
#include "server/numerics/peak_profile.h"

namespace Numerics {
namespace {

// Turns a crystal structure into a drawn diffraction pattern in stages that can also be called
// singly: enumerate one hkl per set of equivalents, compute |F|^2 for it, merge sets that agree in
// d and |F|^2, place them at each emission line, and add up the profiles on a uniform grid.
// SimulatePowderPattern runs the whole chain through ComputeReflections, ListReflections and
// DrawPattern. No state survives a call, so the stages that take settings validate them again.
// Between enumeration and merging, sets and |F|^2 values are matched by index alone, so neither
// may be reordered without the other.
constexpr std::size_t kMaxLines = 16;
constexpr double kSameD = 1e-9;          // relative, on Q = 1/d^2
constexpr double kSameF2 = 1e-6;         // relative, on |F|^2
constexpr double kNegligibleF2 = 1e-10;  // relative to the strongest |F|^2

// Throws on the first setting out of range, otherwise returns the number of grid points, so that
// DrawPattern sizes its grid from the same call that checks it.
std::size_t ValidateSettings(const PatternSettings& s) {
    const std::size_t points = GridPointCount(s.twoThetaMin, s.twoThetaMax, s.twoThetaStep);
    if (s.twoThetaMin < 0.0)
        throw std::invalid_argument("first two-theta must not be negative (got " +
                                    FormatNumber(s.twoThetaMin) + ")");
    // The bound is strict because cos(theta) in the Lorentz factor falls to zero at 180 degrees.
    if (s.twoThetaMax >= 180.0)
        throw std::invalid_argument("last two-theta must be below 180 degrees (got " +
                                    FormatNumber(s.twoThetaMax) + ")");
    if (s.lines.empty() || s.lines.size() > kMaxLines)
        throw std::invalid_argument("between 1 and " + std::to_string(kMaxLines) +
                                    " emission lines are needed (got " +
                                    std::to_string(s.lines.size()) + ")");
    // Single lines may have weight zero and are then skipped, but one must count: QRange would
    // otherwise find no wavelength.
    bool anyWeight = false;
    for (const EmissionLine& line : s.lines) {
        RequirePositive(line.wavelength, "wavelength");
        RequireNonNegative(line.weight, "emission line weight");
        anyWeight = anyWeight || line.weight > 0.0;
    }
    if (!anyWeight)
        throw std::invalid_argument("at least one emission line needs a positive weight");
    RequireInRange(s.polarisationFraction, 0.0, 1.0, "polarisation fraction K");
    RequireInRange(s.monochromatorTheta, 0.0, 89.0, "monochromator Bragg angle");
    // Negative coefficients are allowed. Whether the width is real depends on the angle, so that
    // is left to CagliotiFwhm at each reflection.
    RequireFinite(s.cagliotiU, "Caglioti U");
    RequireFinite(s.cagliotiV, "Caglioti V");
    RequireFinite(s.cagliotiW, "Caglioti W");
    RequireInRange(s.eta, 0.0, 1.0, "pseudo-Voigt eta");
    RequireNonNegative(s.scale, "scale");
    return points;
}

// A set joined with its |F|^2 in one value, so that the sorts in MergeEquivalent keep the two
// together.
struct HklTerm {
    int h, k, l;
    double q;          // 1/d^2
    int multiplicity;  // members of its set of equivalent reflections
    double f2;         // |F|^2
};

// The range of Q that the settings' lines reach, from the least Q of the longest wavelength to
// the largest of the shortest: one enumeration serves every line.
std::pair<double, double> QRange(const PatternSettings& settings) {
    // Zero stands for "none yet", which cannot clash with a real value since wavelengths are
    // validated as positive.
    double shortest = 0.0;
    double longest = 0.0;
    for (const EmissionLine& line : settings.lines) {
        // A line of weight zero draws nothing, so it must not widen the enumeration either.
        if (line.weight > 0.0) {
            shortest = shortest == 0.0 ? line.wavelength : std::min(shortest, line.wavelength);
            longest = std::max(longest, line.wavelength);
        }
    }
    // The lower limit is eased by a relative 1e-12 so that rounding does not lose a reflection
    // right at the start; ListReflections makes the exact cut for each line. For 60 to 120 degrees
    // and wavelengths 1 and 2, Q = 4 sin^2(theta) / lambda^2 runs from 0.25 to 3.
    return {QFromTwoTheta(settings.twoThetaMin, longest) * (1.0 - 1e-12),
            QFromTwoTheta(settings.twoThetaMax, shortest)};
}

// The multiplicity here is the sum over the merged sets; the one inside the representative still
// counts only its own set.
struct MergedHkl {
    HklTerm representative;
    int multiplicity;
};

// Sets of equal d and |F|^2 (see kSameD, kSameF2), each tolerance taken from the first member
// so that no chain of near-equal values drifts. Negligible |F|^2 are dropped first. Each term
// stands for its set of equivalents; the representative of a merged set is its member that comes
// last in lexicographic order, as each term's own is.
std::vector<MergedHkl> MergeEquivalent(std::vector<HklTerm>& terms) {
    double strongest = 0.0;
    for (const HklTerm& term : terms) strongest = std::max(strongest, term.f2);
    const double floor = kNegligibleF2 * strongest;
    // The negated comparison also drops a NaN, and the test for zero is needed when every |F|^2 is
    // zero, as the floor is then zero too. With a strongest value of 1e4 the floor is 1e-6.
    terms.erase(
        std::remove_if(terms.begin(), terms.end(),
                       [&](const HklTerm& term) { return !(term.f2 >= floor) || term.f2 == 0.0; }),
        terms.end());
    std::sort(terms.begin(), terms.end(),
              [](const HklTerm& x, const HklTerm& y) { return x.q < y.q; });

    std::vector<MergedHkl> merged;
    std::size_t runStart = 0;
    while (runStart < terms.size()) {
        // With the terms ascending in Q, those of equal d are adjacent. A run that starts at Q =
        // 0.25 takes in values up to 0.25 + 2.5e-10.
        std::size_t runEnd = runStart + 1;
        while (runEnd < terms.size() && terms[runEnd].q <= terms[runStart].q * (1.0 + kSameD))
            ++runEnd;
        // Equal d does not imply equal |F|: in a cubic cell 333 and 511 both have h^2 + k^2 + l^2
        // = 27. Sorting the run by |F|^2 brings together what may be merged and leaves the rest as
        // separate reflections.
        std::sort(terms.begin() + static_cast<std::ptrdiff_t>(runStart),
                  terms.begin() + static_cast<std::ptrdiff_t>(runEnd),
                  [](const HklTerm& x, const HklTerm& y) { return x.f2 < y.f2; });
        std::size_t setStart = runStart;
        while (setStart < runEnd) {
            // The difference cannot be negative, as |F|^2 ascends here. Starting from 100, a value
            // of 100.00005 joins the set (5e-5 against a tolerance of 1e-4), while 100.001 starts
            // a new one.
            std::size_t setEnd = setStart + 1;
            while (setEnd < runEnd &&
                   terms[setEnd].f2 - terms[setStart].f2 <= kSameF2 * terms[setEnd].f2)
                ++setEnd;
            // The whole term is copied, so the merged reflection takes its Q and |F|^2 from the
            // representative and not from an average.
            HklTerm best = terms[setStart];
            for (std::size_t i = setStart + 1; i < setEnd; ++i) {
                const HklTerm& t = terms[i];
                if (std::tie(t.h, t.k, t.l) > std::tie(best.h, best.k, best.l)) best = t;
            }
            // The terms stand for disjoint sets, so their members add up: 8 for 333 and 24 for 511
            // give 32 when the two merge.
            int multiplicity = 0;
            for (std::size_t i = setStart; i < setEnd; ++i) multiplicity += terms[i].multiplicity;
            merged.push_back({best, multiplicity});
            setStart = setEnd;
        }
        runStart = runEnd;
    }
    return merged;
}

}  // namespace

// The two angles differ in kind: twoTheta is halved here, while monochromatorTheta is already a
// Bragg angle. The caller must keep twoTheta strictly between 0 and 180, where the divisor is not
// zero. At 90 degrees with K = 0.5 and no monochromator the polarisation is 0.5 and the divisor
// 0.5 * 0.7071, which gives 1.414.
double LorentzPolarisation(double twoTheta, double polarisationFraction,
                           double monochromatorTheta) {
    const double theta = 0.5 * twoTheta * kDegree;
    const double cos2Theta = std::cos(2.0 * theta);
    const double cos2Mono = std::cos(2.0 * monochromatorTheta * kDegree);
    const double sinTheta = std::sin(theta);
    const double polarisation = 1.0 - polarisationFraction +
                                polarisationFraction * cos2Mono * cos2Mono * cos2Theta * cos2Theta;
    return polarisation / (sinTheta * sinTheta * std::cos(theta));
}

std::vector<ReflectionSet> EnumerateReflectionSets(const UnitCell& cell,
                                                   const std::vector<SymmetryOperator>& operators,
                                                   const PatternSettings& settings) {
    ValidateSettings(settings);
    ValidateCell(cell);
    const auto [qMin, qMax] = QRange(settings);
    std::vector<ReflectionSet> sets;
    // Without a positive upper limit there is nothing to enumerate; the negated form catches a NaN
    // as well.
    if (!(qMax > 0.0)) return sets;
    const HklBounds bounds = HklBoundsFor(cell, qMax);
    const ReciprocalMetric g = ReciprocalMetricOf(cell);
    // The metric is passed along so that only rotations that preserve Q join reflections; one q
    // can then stand for a whole set.
    const LaueGroup laue(operators, g);
    // The reciprocal-sphere volume times V, which HklBoundsFor has bounded, over the sets' usual
    // size.
    sets.reserve(static_cast<std::size_t>(1.05 * 4.0 * kPi / 3.0 * qMax * std::sqrt(qMax) *
                                          CellVolume(cell) / static_cast<double>(laue.Order())) +
                 64);
    ForEachHkl(g, bounds, qMin, qMax, [&](int h, int k, int l, double q) {
        // Zero marks an hkl that another member of its set represents. Each set is thus listed
        // once without a lookup of those already seen.
        const int multiplicity = laue.Multiplicity(h, k, l);
        if (multiplicity > 0) {
            sets.push_back({{h, k, l}, q, multiplicity});
        }
    });
    return sets;
}

std::vector<Reflection> ComputeReflections(const UnitCell& cell, const std::vector<Atom>& atoms,
                                           const std::vector<SymmetryOperator>& operators,
                                           const PatternSettings& settings,
                                           std::size_t* structureFactors) {
    ValidateSettings(settings);
    ValidateCell(cell);
    if (atoms.empty()) throw std::invalid_argument("the structure has no atoms");
    // Built ahead of the enumeration, so that an exception from it comes before that work is done.
    const Scatterers scatterers(atoms);
    const std::vector<ReflectionSet> sets = EnumerateReflectionSets(cell, operators, settings);
    // Multiplied as doubles, since the product of two counts could overflow an integer. The check
    // sits between the enumeration, which supplies the count, and the costly structure factors.
    const double work = static_cast<double>(sets.size()) * static_cast<double>(atoms.size());
    if (work > kMaxStructureFactorTerms)
        throw std::invalid_argument(
            std::to_string(atoms.size()) + " atoms and " + std::to_string(sets.size()) +
            " reflections give more structure-factor terms than the limit of " +
            FormatNumber(kMaxStructureFactorTerms));
    // Entry i belongs to sets[i], as ListReflections expects. With no sets the kernel is skipped
    // and the result is an empty list.
    std::vector<double> f2(sets.size());
    if (!sets.empty()) {
        std::vector<Hkl> hkl(sets.size());
        for (std::size_t i = 0; i < sets.size(); ++i) hkl[i] = sets[i].hkl;
        StructureFactorKernel kernel;
        kernel.SetReflections(ReciprocalMetricOf(cell), hkl);
        std::vector<std::complex<double>> f;
        kernel.Compute(scatterers, f);
        // std::norm is the squared modulus: 3 + 4i gives 25, not 5.
        for (std::size_t i = 0; i < sets.size(); ++i) f2[i] = std::norm(f[i]);
    }
    // Counts the sets before absent ones are dropped and others merged, so it can exceed the
    // number of reflections per line.
    if (structureFactors != nullptr) *structureFactors = sets.size();
    return ListReflections(sets, f2, settings);
}

std::vector<Reflection> ListReflections(const std::vector<ReflectionSet>& sets,
                                        const std::vector<double>& f2,
                                        const PatternSettings& settings) {
    ValidateSettings(settings);
    if (f2.size() != sets.size())
        throw std::invalid_argument(std::to_string(f2.size()) + " values of |F|^2 for " +
                                    std::to_string(sets.size()) + " reflections");
    std::vector<HklTerm> terms(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const ReflectionSet& set = sets[i];
        terms[i] = {set.hkl.h, set.hkl.k, set.hkl.l, set.q, set.multiplicity, f2[i]};
    }
    // The sets ascend in Q, so each line's reflections come out in ascending two-theta; the
    // lines' runs are merged.
    const std::vector<MergedHkl> merged = MergeEquivalent(terms);
    std::vector<Reflection> reflections;
    reflections.reserve(merged.size() * settings.lines.size());
    // Ties in angle are broken by line index, so the order does not depend on how the runs were
    // merged.
    const auto byAngle = [](const Reflection& x, const Reflection& y) {
        return std::tie(x.twoTheta, x.line) < std::tie(y.twoTheta, y.line);
    };
    for (std::size_t line = 0; line < settings.lines.size(); ++line) {
        const EmissionLine& emission = settings.lines[line];
        // Skipped without renumbering, so that Reflection::line still indexes settings.lines.
        if (emission.weight <= 0.0) continue;
        const std::size_t runStart = reflections.size();
        for (const MergedHkl& set : merged) {
            const HklTerm& rep = set.representative;
            // Empty when the line cannot reach this d: wavelength 2 and Q = 1.5 would need
            // sin(theta) = 1.22. The sets cover the range of all lines together, so each line has
            // to cut to the limits itself; both ends are inclusive.
            const std::optional<double> twoTheta = BraggTwoTheta(rep.q, emission.wavelength);
            if (!twoTheta || *twoTheta < settings.twoThetaMin || *twoTheta > settings.twoThetaMax)
                continue;
            Reflection r;
            r.h = rep.h;
            r.k = rep.k;
            r.l = rep.l;
            r.d = 1.0 / std::sqrt(rep.q);
            r.twoTheta = *twoTheta;
            r.multiplicity = set.multiplicity;
            r.fModulus = std::sqrt(rep.f2);
            // Uses the merged multiplicity, not rep.multiplicity. With scale 1, multiplicity 8,
            // |F|^2 = 100, weight 0.5 and a Lorentz-polarisation factor of 1.414 the area is about
            // 566.
            r.intensity = settings.scale * set.multiplicity * rep.f2 * emission.weight *
                          LorentzPolarisation(*twoTheta, settings.polarisationFraction,
                                              settings.monochromatorTheta);
            r.fwhm =
                CagliotiFwhm(*twoTheta, settings.cagliotiU, settings.cagliotiV, settings.cagliotiW);
            r.line = line;
            reflections.push_back(r);
        }
        // Everything before runStart is already in order from earlier lines. Angles 40 and 60
        // followed by a run of 40.1 and 60.2 become 40, 40.1, 60, 60.2; for the first line the
        // left part is empty.
        std::inplace_merge(reflections.begin(),
                           reflections.begin() + static_cast<std::ptrdiff_t>(runStart),
                           reflections.end(), byAngle);
    }
    return reflections;
}

std::vector<Reflection> ComputeReflections(const UnitCell& cell, const std::vector<Atom>& atoms,
                                           const PatternSettings& settings,
                                           std::size_t* structureFactors) {
    // With an empty operator list LaueGroup keeps just the identity and the inversion.
    return ComputeReflections(cell, atoms, {}, settings, structureFactors);
}

PowderPattern SimulatePowderPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                                    const PatternSettings& settings) {
    return SimulatePowderPattern(cell, atoms, {}, settings);
}

PowderPattern SimulatePowderPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                                    const std::vector<SymmetryOperator>& operators,
                                    const PatternSettings& settings) {
    ValidateSettings(settings);
    std::size_t structureFactors = 0;
    PowderPattern pattern = DrawPattern(
        ComputeReflections(cell, atoms, operators, settings, &structureFactors), settings);
    // Must follow DrawPattern, which knows only the reflections and leaves this count at zero.
    pattern.structureFactors = structureFactors;
    return pattern;
}

// Takes the list by value so that it can be moved into the result.
PowderPattern DrawPattern(std::vector<Reflection> reflections, const PatternSettings& settings) {
    const PatternGrid grid{settings.twoThetaMin, settings.twoThetaStep, ValidateSettings(settings)};
    // Each window once, counted before any profile is drawn.
    std::vector<ProfileWindow> windows;
    windows.reserve(reflections.size());
    // The total is a double so that very broad peaks cannot overflow it, and it is checked before
    // the pattern is allocated.
    double samples = 0.0;
    for (const Reflection& r : reflections) {
        windows.push_back(ProfileWindowOf(grid, r.twoTheta, r.fwhm));
        samples += static_cast<double>(windows.back().size());
    }
    if (samples > kMaxProfileSamples)
        throw std::invalid_argument("peak profiles would take " + FormatNumber(samples) +
                                    " samples, more than the limit of " +
                                    FormatNumber(kMaxProfileSamples) +
                                    " (peaks too broad for the step?)");

    PowderPattern pattern;
    pattern.twoTheta.resize(grid.points);
    // Each angle is computed from its index, as adding the step repeatedly would pile up rounding
    // errors. With a start of 5 and a step of 0.02, point 5750 is at 120.
    for (std::size_t i = 0; i < grid.points; ++i)
        pattern.twoTheta[i] = grid.first + static_cast<double>(i) * grid.step;
    pattern.intensity.assign(grid.points, 0.0);
    // windows[n] was made for reflections[n], so the list must keep its order between the two
    // loops. Profiles that overlap add up in the shared array.
    for (std::size_t n = 0; n < reflections.size(); ++n) {
        const Reflection& r = reflections[n];
        AddPeakProfile(grid, windows[n], r.twoTheta, r.fwhm, settings.eta, r.intensity,
                       pattern.intensity.data());
    }
    // Moved only now, because the loop above still reads the list.
    pattern.reflections = std::move(reflections);
    return pattern;
}

}  // namespace Numerics
