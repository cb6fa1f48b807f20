// Peak profiles: Caglioti widths and the unit-area pseudo-Voigt function.
#include "server/numerics/peak_profile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "server/numerics/input_checks.h"
#include "server/numerics/unit_cell.h"
#include "server/numerics/vector_math.h"

namespace Numerics {
namespace {

using simd::kLanes;

constexpr double kLn2 = 0.69314718055994530942;
constexpr double kGaussianWindowFwhm = 5.0;  // 4 ln 2 5^2 = 100 ln 2: exp(-69.3) = 2^-100

// One peak's samples y[i] += lorentz / (1 + x^2) + gauss exp(-ln 2 x^2) at the offsets
// x = 2 dx / fwhm, dx = first + i step - position, the Gaussian only over [gaussFrom, gaussTo).
struct PeakWork {
    double first;
    double step;
    double position;
    double scale;  // 4 / fwhm^2
    double lorentz;
    double gauss;
    std::size_t from;  // the window, half-open
    std::size_t to;
    std::size_t gaussFrom;  // whole vectors from `from`, within the window
    std::size_t gaussTo;
    double* y;
};

// The Gaussian at equally spaced points by recurrence: with a = ln 2 scale, L lanes apart,
//   G(dx + L step) = G(dx) R(dx),  R(dx) = exp(-a (2 L step dx + L^2 step^2)),
//   R(dx + L step) = R(dx) exp(-2 a L^2 step^2),
// two products per vector instead of an exp. Within 5 FWHM G >= 2^-100 of its peak and
// R <= 2^100, so nothing overflows, and a ratio underflows only when its next point lies beyond
// the range; the rounding error grows by about one unit in the last place per step (see
// kVectorsPerStart).
template <class V>
struct GaussianSteps {
    V value;
    V ratio;
    double ratioStep;
};

template <class V, bool withGauss>
QUARZEL_INLINE void AddSamples(double scale, double lorentz, double gaussPeak, const V& dx,
                               GaussianSteps<V>& gauss, double* y) {
    const V x = scale * dx;
    V sum;
    simd::Load(sum, y);
    sum += lorentz / (1.0 + x * dx);
    if constexpr (withGauss) {
        sum += gaussPeak * gauss.value;
        gauss.value *= gauss.ratio;
        gauss.ratio *= gauss.ratioStep;
    }
    simd::Store(y, sum);
}

// Vectors between fresh starts of dx and of the Gaussian's recurrence, which bound their rounding
// error to some tens of units in the last place however fine the grid.
constexpr std::size_t kVectorsPerStart = 64;

// Samples [from, to): dx advances by L steps per vector and the Gaussian by its recurrence, both
// started afresh every kVectorsPerStart vectors; the last partial vector goes through a small
// buffer.
template <class V, bool withGauss>
QUARZEL_INLINE void AddRange(const PeakWork& work, std::size_t from, std::size_t to) {
    constexpr std::size_t lanes = kLanes<V>;
    V lane;
    for (std::size_t j = 0; j < lanes; ++j) lane[j] = static_cast<double>(j);
    const double advance = static_cast<double>(lanes) * work.step;
    const double a = kLn2 * work.scale;
    const double ratioStep = withGauss ? std::exp(-2.0 * a * advance * advance) : 0.0;
    // Locals, so that the stores to y need not be assumed to change them.
    const double scale = work.scale;
    const double lorentz = work.lorentz;
    const double gaussPeak = work.gauss;
    double* const y = work.y;
    std::size_t i = from;
    while (i < to) {
        V dx = work.first + (static_cast<double>(i) + lane) * work.step - work.position;
        GaussianSteps<V> gauss{};
        if constexpr (withGauss) {
            gauss.value = -a * dx * dx;
            simd::Exp(gauss.value);
            gauss.ratio = -a * advance * (2.0 * dx + advance);
            simd::Exp(gauss.ratio);
            gauss.ratioStep = ratioStep;
        }
        const std::size_t end = std::min(to, i + kVectorsPerStart * lanes);
        for (; i + lanes <= end; i += lanes) {
            AddSamples<V, withGauss>(scale, lorentz, gaussPeak, dx, gauss, y + i);
            dx += advance;
        }
        if (i < end) {
            double tail[lanes] = {};
            std::copy(y + i, y + end, tail);
            AddSamples<V, withGauss>(scale, lorentz, gaussPeak, dx, gauss, tail);
            std::copy(tail, tail + (end - i), y + i);
            i = end;
        }
    }
}

template <class V>
QUARZEL_INLINE void PeakBody(const PeakWork& work) {
    AddRange<V, false>(work, work.from, work.gaussFrom);
    AddRange<V, true>(work, work.gaussFrom, work.gaussTo);
    AddRange<V, false>(work, work.gaussTo, work.to);
}

// Grid points [first, last] within halfWidth of position.
ProfileWindow PointsWithin(const PatternGrid& grid, double position, double halfWidth) {
    if (grid.points == 0) {
        return {};
    }
    const double last = static_cast<double>(grid.points - 1);
    const double low = std::max(0.0, std::ceil((position - halfWidth - grid.first) / grid.step));
    const double high = std::min(last, std::floor((position + halfWidth - grid.first) / grid.step));
    if (!(low <= high)) {
        return {};
    }
    return {static_cast<std::size_t>(low), static_cast<std::size_t>(high)};
}

}  // namespace

double CagliotiFwhm(double twoTheta, double u, double v, double w) {
    RequireFinite(u, "Caglioti U");
    RequireFinite(v, "Caglioti V");
    RequireFinite(w, "Caglioti W");
    // At two-theta 0 the width is sqrt(W); at 180 tan(theta) has no value.
    if (!std::isfinite(twoTheta) || twoTheta < 0.0 || twoTheta >= 180.0)
        throw std::invalid_argument(
            "two-theta for a peak width must lie from 0 up to, not including, "
            "180 degrees (got " +
            FormatNumber(twoTheta) + ")");
    const double t = std::tan(0.5 * twoTheta * kDegree);
    const double fwhm2 = (u * t + v) * t + w;
    if (!(fwhm2 > 0.0) || !std::isfinite(fwhm2))
        throw std::domain_error("Caglioti U, V, W = " + FormatNumber(u) + ", " + FormatNumber(v) +
                                ", " + FormatNumber(w) + " give FWHM^2 = " + FormatNumber(fwhm2) +
                                " <= 0 at two-theta " + FormatNumber(twoTheta));
    return std::sqrt(fwhm2);
}

std::vector<double> CagliotiFwhmCurve(double twoThetaMin, double step, std::size_t count, double u,
                                      double v, double w) {
    RequirePositive(step, "two-theta step");
    RequireFinite(twoThetaMin, "first two-theta");
    if (count > kMaxPatternPoints)
        throw std::invalid_argument("peak-width curve of " + std::to_string(count) +
                                    " points exceeds the limit of " +
                                    std::to_string(kMaxPatternPoints));
    std::vector<double> fwhm;
    fwhm.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        fwhm.push_back(CagliotiFwhm(twoThetaMin + static_cast<double>(i) * step, u, v, w));
    return fwhm;
}

double PseudoVoigt(double dx, double fwhm, double eta) {
    constexpr double kLn2 = 0.69314718055994530942;
    const double x2 = 4.0 * dx * dx / (fwhm * fwhm);
    const double lorentz = 2.0 / (kPi * fwhm) / (1.0 + x2);
    const double gauss = 2.0 * std::sqrt(kLn2 / kPi) / fwhm * std::exp(-kLn2 * x2);
    return eta * lorentz + (1.0 - eta) * gauss;
}

ProfileWindow ProfileWindowOf(const PatternGrid& grid, double position, double fwhm) {
    return PointsWithin(grid, position, kProfileWindowFwhm * fwhm);
}

void AddPeakProfile(const PatternGrid& grid, const ProfileWindow& window, double position,
                    double fwhm, double eta, double area, double* y) {
    if (window.size() == 0) return;
    // Area of a unit Lorentzian within the window: (2 / pi) atan(2 kProfileWindowFwhm).
    static const double lorentzInWindow = 2.0 / kPi * std::atan(2.0 * kProfileWindowFwhm);
    PeakWork work;
    work.first = grid.first;
    work.step = grid.step;
    work.position = position;
    work.scale = 4.0 / (fwhm * fwhm);
    work.lorentz = area * eta * 2.0 / (kPi * fwhm) / lorentzInWindow;
    work.gauss = area * (1.0 - eta) * 2.0 * std::sqrt(kLn2 / kPi) / fwhm;
    work.from = window.first;
    work.to = window.last + 1;
    // The Gaussian's range in whole vectors of the widest path from the window's start, so that
    // only the window's last vector is partial; the points it gains beyond 5 FWHM add less than
    // 2^-100 of the Gaussian's peak.
    const ProfileWindow core = PointsWithin(grid, position, kGaussianWindowFwhm * fwhm);
    if (core.size() > 0) {
        const std::size_t lanes = simd::kMaxLanes;
        const std::size_t first = std::max(core.first, work.from);
        work.gaussFrom = work.from + (first - work.from) / lanes * lanes;
        const std::size_t end = std::min(core.last + 1, work.to);
        work.gaussTo =
            std::min(work.to, work.gaussFrom + (end - work.gaussFrom + lanes - 1) / lanes * lanes);
    } else {
        work.gaussFrom = work.gaussTo = work.from;
    }
    work.y = y;
    simd::RunOnActivePath<PeakWork, PeakBody<simd::Vec2>, PeakBody<simd::Vec4>>(work);
}

}  // namespace Numerics
