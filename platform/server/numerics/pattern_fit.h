// The agreement of a structure with an experimental powder pattern: by simulating the pattern
// (the reference way, as the figures of merit are computed) and, for a search that scores many
// trial structures against one pattern, from the intensities of its reflections alone.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "server/numerics/figures_of_merit.h"
#include "server/numerics/powder_pattern.h"

namespace Numerics {

// The settings with the range of an experimental pattern: its first and last two-theta and its
// mean step. Throws std::invalid_argument for fewer than two points.
PatternSettings OnExperimentalGrid(PatternSettings settings, const std::vector<double>& twoTheta);

// The structure's pattern simulated on the experimental grid (OnExperimentalGrid), resampled
// linearly at the experimental two-theta (ResampleLinear) and fitted to the observed intensities
// (ComputeFitFigures). calculated, when given, receives the resampled pattern times the fitted
// scale. Throws as those functions.
FitFigures FitToPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                        const std::vector<SymmetryOperator>& operators,
                        const PatternSettings& settings, const std::vector<double>& twoTheta,
                        const std::vector<double>& observed,
                        std::vector<double>* calculated = nullptr);

// FitToPattern's Rwp from the intensities of the reflections (no background: the pattern is taken
// as the reflections' alone, as the stand-in simulates it).
//
// The simulated pattern is sum_k J_k P_k(x): over the groups k of reflections of equal position,
// J_k = sum of multiplicity |F|^2 over the sets of equivalent reflections in the group, and P_k the
// group's drawn profile of unit intensity (every emission line with its weight and
// Lorentz-polarisation, the pseudo-Voigt of its Caglioti width within the drawing window,
// resampled at the experimental points). With the weights w_i = 1 / max(y_i, 1),
//   S = sum w y^2,   b_k = sum w y P_k,   A_kl = sum w P_k P_l   (A banded: P_k and P_l overlap
//                                                               only for nearby groups),
// the least-squares scale is c = b.J / J.A.J and the weighted residual after it
// chi^2 = S - (b.J)^2 / J.A.J, so that Rwp = sqrt(1 - (b.J)^2 / (S J.A.J)): a trial costs its
// structure factors and one banded quadratic form instead of a drawn pattern.
class ProfileFit {
public:
    // Throws std::invalid_argument for invalid settings or cell, an experimental pattern of fewer
    // than two points, mismatched sizes, non-finite values, a two-theta that does not increase,
    // an observed pattern that is zero everywhere, or profiles and bands beyond
    // kMaxFitProfileSamples and kMaxFitBandEntries; std::domain_error when the Caglioti width is
    // not real at a reflection.
    ProfileFit(const UnitCell& cell, const std::vector<SymmetryOperator>& operators,
               const PatternSettings& settings, const std::vector<double>& twoTheta,
               const std::vector<double>& observed);

    // The sets of equivalent reflections whose structure factors a trial needs, one hkl each, in
    // (h, k, l) order: those that reach the experimental range at some emission line.
    const std::vector<ReflectionSet>& Sets() const { return m_sets; }
    std::size_t GroupCount() const { return m_b.size(); }

    // J of each group from the structure factors of Sets() (f[i] of Sets()[i]). j is resized.
    void Intensities(const std::vector<std::complex<double>>& f, std::vector<double>& j) const;

    struct Fit {
        double rwp = 0.0;  // fraction
        double scale = 0.0;
        bool defined = false;  // false when J.A.J is not positive and finite (no scale exists)
    };
    Fit Evaluate(const std::vector<double>& j) const;

    // scale sum_k J_k P_k at each experimental point.
    std::vector<double> Calculated(const std::vector<double>& j, double scale) const;

private:
    std::vector<ReflectionSet> m_sets;
    std::vector<std::size_t> m_groupOfSet;
    double m_s = 0.0;
    std::vector<double> m_b;
    // Row k of P: experimental points m_rowFirst[k] ... + its length, values from m_rowStart[k].
    std::vector<std::size_t> m_rowFirst;
    std::vector<std::size_t> m_rowStart;
    std::vector<double> m_rows;
    // Band row k: A_kk, A_k,k+1 ... from m_bandStart[k] to m_bandStart[k + 1].
    std::vector<std::size_t> m_bandStart;
    std::vector<double> m_band;
    std::size_t m_points = 0;
};

// Profile values (over all groups) and band entries a ProfileFit may hold at the most.
constexpr double kMaxFitProfileSamples = 4e7;
constexpr double kMaxFitBandEntries = 4e7;

}  // namespace Numerics
