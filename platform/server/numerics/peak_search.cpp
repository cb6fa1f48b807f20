// Peak search in a measured pattern: smoothed maxima, and the Savitzky-Golay parabola vertex.
#include "server/numerics/peak_search.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/numerics/input_checks.h"
#include "server/numerics/linear_solve.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {
namespace {

constexpr int kSimpleWindow = 5;
constexpr int kMaxOrder = 10;
// Dip, in noise deviations of the smoothed pattern, that resolves two neighbouring maxima.
constexpr double kResolvedDip = 5.0;
// K-alpha-2 partners (see WithoutKAlpha2Partners): the splits dlambda / lambda of the tube anodes
// lie between 0.0017 (Cr) and 0.0078 (Ag); the partner carries about half the height of its
// K-alpha-1 peak, more where it rides on that peak's tail; a split shared by two doublets at
// least makes the pattern's.
constexpr double kMinSplit = 0.001;
constexpr double kMaxSplit = 0.01;
constexpr double kMinPartnerHeight = 0.3;
constexpr double kMaxPartnerHeight = 0.75;
constexpr std::size_t kMinDoublets = 2;
// A partner is looked for among the next four peaks: others (the partner of the peak before, a
// reflection nearby) may stand between.
constexpr std::size_t kPartnerLookahead = 4;

void ValidatePattern(const std::vector<double>& twoTheta, const std::vector<double>& intensity,
                     double startTwoTheta, double cutoff) {
    if (twoTheta.size() != intensity.size())
        throw std::invalid_argument(
            "peak search needs as many two-theta values as intensities "
            "(got " +
            std::to_string(twoTheta.size()) + " and " + std::to_string(intensity.size()) + ")");
    RequireFinite(startTwoTheta, "peak-search start two-theta");
    RequireFinite(cutoff, "peak-search cut-off");
    for (std::size_t i = 0; i < twoTheta.size(); ++i) {
        if (!std::isfinite(twoTheta[i]) || !std::isfinite(intensity[i]))
            throw std::invalid_argument("peak search: non-finite value at point " +
                                        std::to_string(i));
        if (i > 0 && !(twoTheta[i] > twoTheta[i - 1]))
            throw std::invalid_argument("peak search: two-theta must increase strictly (point " +
                                        std::to_string(i) + ")");
    }
}

// y smoothed by the symmetric filter `weights` (odd length); the first and last half-window
// samples, where the filter does not fit, are left as they are.
std::vector<double> Smooth(const std::vector<double>& y, const std::vector<double>& weights) {
    const std::size_t half = weights.size() / 2;
    std::vector<double> result(y);
    for (std::size_t i = half; i + half < y.size(); ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < weights.size(); ++j) sum += weights[j] * y[i + j - half];
        result[i] = sum;
    }
    return result;
}

// Savitzky-Golay weights for the centre value: the least-squares polynomial of the given order
// over abscissae u_j = j / half (j = -half..half; scaled for conditioning), evaluated at u = 0:
// w_j = sum_q beta_q u_j^q with (A^T A) beta = e_0, A_jq = u_j^q.
std::vector<double> SavitzkyGolayWeights(int order, int half) {
    const std::size_t terms = static_cast<std::size_t>(order) + 1;
    std::vector<double> normal(terms * terms, 0.0);
    for (int j = -half; j <= half; ++j) {
        const double u = static_cast<double>(j) / half;
        for (std::size_t p = 0; p < terms; ++p) {
            for (std::size_t q = 0; q < terms; ++q)
                normal[p * terms + q] += std::pow(u, static_cast<double>(p + q));
        }
    }
    std::vector<double> unit(terms, 0.0);
    unit[0] = 1.0;
    const std::vector<double> beta = SolveLinearSystem(std::move(normal), std::move(unit));
    std::vector<double> weights;
    for (int j = -half; j <= half; ++j) {
        const double u = static_cast<double>(j) / half;
        double w = 0.0;
        for (std::size_t q = 0; q < terms; ++q) w += beta[q] * std::pow(u, static_cast<double>(q));
        weights.push_back(w);
    }
    return weights;
}

// Indices of the maxima of the smoothed pattern s described in the header: a + to - change of
// the difference (the middle of a flat top), at least cutoff, the largest within `radius`
// samples on either side. Two neighbouring maxima stay apart only when s dips between them by
// kResolvedDip times its noise below the lower one; else the higher is kept (the first when
// equal), so that noise on a broad top does not split it. The noise of s comes from the
// residual r = y - s of the filter: for white noise of deviation sigma,
// var(r) = sigma^2 (1 - 2 w_c + sum w^2) and var(s) = sigma^2 sum w^2 (w_c the centre weight).
// The valley and the residual since the last maximum are kept as running sums: one pass, O(n).
std::vector<std::size_t> SmoothedMaxima(const std::vector<double>& y, const std::vector<double>& s,
                                        const std::vector<double>& weights, std::size_t radius,
                                        double cutoff) {
    double sumW2 = 0.0;
    for (const double w : weights) sumW2 += w * w;
    const double noiseGain = sumW2 / (1.0 - 2.0 * weights[weights.size() / 2] + sumW2);

    std::vector<std::size_t> maxima;
    double valley = 0.0;  // min of s since the last maximum
    double sumR2 = 0.0;   // sum of r^2 since the last maximum, over `count` samples
    std::size_t count = 0;
    auto restartAt = [&](std::size_t top, std::size_t end) {
        maxima.back() = top;
        valley = s[top];
        sumR2 = 0.0;
        for (std::size_t j = top; j < end; ++j) sumR2 += (y[j] - s[j]) * (y[j] - s[j]);
        count = end - top;
    };
    bool rising = false;
    std::size_t topStart = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (!maxima.empty() && i - 1 > maxima.back()) {
            valley = std::min(valley, s[i - 1]);
            sumR2 += (y[i - 1] - s[i - 1]) * (y[i - 1] - s[i - 1]);
            ++count;
        }
        if (s[i] > s[i - 1]) {
            rising = true;
            topStart = i;
            continue;
        }
        if (s[i] == s[i - 1] || !rising) continue;
        rising = false;
        const std::size_t top = (topStart + i - 1) / 2;
        const std::size_t from = top > radius ? top - radius : 0;
        const std::size_t to = std::min(s.size() - 1, top + radius);
        const double largest = *std::max_element(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                 s.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        if (largest > s[top] || s[top] < cutoff) continue;
        if (!maxima.empty()) {
            const std::size_t last = maxima.back();
            const double dip = std::min(s[last], s[top]) - valley;
            const double noise = std::sqrt(sumR2 / static_cast<double>(count) * noiseGain);
            if (top - last <= radius || dip < kResolvedDip * noise) {
                if (s[top] > s[last]) restartAt(top, i);
                continue;
            }
        }
        maxima.push_back(top);
        restartAt(top, i);
    }
    return maxima;
}

double SinTheta(double twoTheta) {
    return std::sin(0.5 * twoTheta * kDegree);
}

// A peak and a later, weaker one that may be its K-alpha-2 partner.
struct Doublet {
    std::size_t first = 0;
    std::size_t second = 0;
    double split = 0.0;      // sin(theta2) / sin(theta1) - 1
    double tolerance = 0.0;  // of the split, from the grid step at the first peak
};

// The peaks without the K-alpha-2 partners of the others. The search is given no wavelength, and
// a pattern need not have been measured with the lines the diffraction state names, so the
// doublets are recognised from the pattern alone: a reflection of spacing d diffracts each line
// at sin(theta) = lambda / 2d, so its K-alpha-2 partner lies where
//   sin(theta2) / sin(theta1) = lambda2 / lambda1 = 1 + dlambda / lambda,
// a separation in two-theta of about 2 tan(theta) dlambda / lambda that grows with the angle, with
// one split dlambda / lambda for every doublet of the pattern. A weaker peak above a stronger
// one, with a split in the range of the tube anodes and about the partner's height, is a
// candidate; the split that most candidates share, within the position error of their peaks
// (half a grid step in two-theta, a split error of cot(theta) times that), is the pattern's when
// two doublets share it at least; the partner of every doublet of that split is dropped. A lone
// doublet stays two peaks: one separation cannot tell it from two reflections.
std::vector<FoundPeak> WithoutKAlpha2Partners(std::vector<FoundPeak> peaks,
                                              const std::vector<double>& twoTheta) {
    std::vector<Doublet> candidates;
    double largestTolerance = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double sinFirst = SinTheta(peaks[i].twoTheta);
        if (sinFirst <= 0.0 || peaks[i].intensity <= 0.0) continue;
        const std::size_t at = std::min(peaks[i].index, twoTheta.size() - 2);
        const double step = (twoTheta[at + 1] - twoTheta[at]) * kDegree;
        const double tolerance = 0.5 * step / std::tan(0.5 * peaks[i].twoTheta * kDegree);
        const std::size_t last = std::min(peaks.size() - 1, i + kPartnerLookahead);
        for (std::size_t j = i + 1; j <= last; ++j) {
            const double split = SinTheta(peaks[j].twoTheta) / sinFirst - 1.0;
            const double height = peaks[j].intensity / peaks[i].intensity;
            if (split >= kMinSplit && split <= kMaxSplit && height >= kMinPartnerHeight &&
                height <= kMaxPartnerHeight && tolerance > 0.0) {
                candidates.push_back({i, j, split, tolerance});
                largestTolerance = std::max(largestTolerance, tolerance);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Doublet& x, const Doublet& y) { return x.split < y.split; });
    auto agree = [](const Doublet& x, const Doublet& y) {
        return std::fabs(x.split - y.split) <= x.tolerance + y.tolerance;
    };
    // The candidates that agree with one lie within its tolerance plus the largest of the others.
    auto agreeing = [&](const Doublet& x) {
        auto below = [](const Doublet& d, double split) { return d.split < split; };
        auto from = std::lower_bound(candidates.begin(), candidates.end(),
                                     x.split - x.tolerance - largestTolerance, below);
        std::vector<const Doublet*> found;
        for (auto it = from;
             it != candidates.end() && it->split <= x.split + x.tolerance + largestTolerance; ++it)
            if (agree(x, *it)) found.push_back(&*it);
        return found;
    };
    std::size_t best = 0;
    std::size_t bestSupport = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::size_t support = agreeing(candidates[c]).size();
        if (support > bestSupport) {
            best = c;
            bestSupport = support;
        }
    }
    if (bestSupport < kMinDoublets) return peaks;
    std::vector<bool> partner(peaks.size(), false);
    for (const Doublet* doublet : agreeing(candidates[best])) partner[doublet->second] = true;
    std::vector<FoundPeak> kept;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        if (!partner[i]) kept.push_back(peaks[i]);
    return kept;
}

// The strongest maxPeaks of the peaks at or after start with height >= cutoff, ascending.
std::vector<FoundPeak> Strongest(std::vector<FoundPeak> peaks, double start, double cutoff,
                                 std::size_t maxPeaks) {
    peaks.erase(std::remove_if(
                    peaks.begin(), peaks.end(),
                    [&](const FoundPeak& p) { return p.twoTheta < start || p.intensity < cutoff; }),
                peaks.end());
    if (peaks.size() > maxPeaks) {
        std::stable_sort(peaks.begin(), peaks.end(), [](const FoundPeak& x, const FoundPeak& y) {
            return x.intensity > y.intensity;
        });
        peaks.resize(maxPeaks);
        std::sort(peaks.begin(), peaks.end(),
                  [](const FoundPeak& x, const FoundPeak& y) { return x.twoTheta < y.twoTheta; });
    }
    return peaks;
}

}  // namespace

std::vector<FoundPeak> FindPeaksSimple(const std::vector<double>& twoTheta,
                                       const std::vector<double>& intensity, double startTwoTheta,
                                       double cutoff, std::size_t maxPeaks) {
    ValidatePattern(twoTheta, intensity, startTwoTheta, cutoff);
    if (twoTheta.size() < 3) {
        return {};
    }
    const std::vector<double> weights(kSimpleWindow, 1.0 / kSimpleWindow);
    const std::vector<double> smoothed = Smooth(intensity, weights);
    const std::size_t half = kSimpleWindow / 2;
    std::vector<FoundPeak> peaks;
    for (const std::size_t top :
         SmoothedMaxima(intensity, smoothed, weights, kSimpleWindow, cutoff)) {
        const std::size_t from = top > half ? top - half : 0;
        const std::size_t to = std::min(intensity.size() - 1, top + half);
        const auto best = std::max_element(intensity.begin() + static_cast<std::ptrdiff_t>(from),
                                           intensity.begin() + static_cast<std::ptrdiff_t>(to) + 1);
        const std::size_t index = static_cast<std::size_t>(best - intensity.begin());
        peaks.push_back({twoTheta[index], *best, index});
    }
    return Strongest(WithoutKAlpha2Partners(std::move(peaks), twoTheta), startTwoTheta, cutoff,
                     maxPeaks);
}

std::vector<FoundPeak> FindPeaksParabola(const std::vector<double>& twoTheta,
                                         const std::vector<double>& intensity, double startTwoTheta,
                                         double cutoff, std::size_t maxPeaks, int polynomialOrder) {
    ValidatePattern(twoTheta, intensity, startTwoTheta, cutoff);
    if (polynomialOrder > kMaxOrder)
        throw std::invalid_argument("Savitzky-Golay order must not exceed " +
                                    std::to_string(kMaxOrder) + " (got " +
                                    std::to_string(polynomialOrder) + ")");
    if (twoTheta.size() < 3) {
        return {};
    }
    const int order = std::max(polynomialOrder, 2);
    const std::vector<double> weights = SavitzkyGolayWeights(order, order);
    const std::vector<double> smoothed = Smooth(intensity, weights);
    std::vector<FoundPeak> peaks;
    for (const std::size_t top :
         SmoothedMaxima(intensity, smoothed, weights, 2 * order + 1, cutoff)) {
        // Parabola through (x0, y0), (x1, y1), (x2, y2) in Newton form:
        // y = y0 + d01 (x - x0) + a (x - x0)(x - x1), vertex where dy/dx = 0.
        const double x0 = twoTheta[top - 1], x1 = twoTheta[top], x2 = twoTheta[top + 1];
        const double y0 = smoothed[top - 1], y1 = smoothed[top], y2 = smoothed[top + 1];
        const double d01 = (y1 - y0) / (x1 - x0);
        const double d12 = (y2 - y1) / (x2 - x1);
        const double a = (d12 - d01) / (x2 - x0);
        FoundPeak peak{x1, y1, top};
        if (a < 0.0) {
            const double x = std::clamp(0.5 * (x0 + x1) - d01 / (2.0 * a), x0, x2);
            peak.twoTheta = x;
            peak.intensity = y0 + d01 * (x - x0) + a * (x - x0) * (x - x1);
        }
        peaks.push_back(peak);
    }
    return Strongest(WithoutKAlpha2Partners(std::move(peaks), twoTheta), startTwoTheta, cutoff,
                     maxPeaks);
}

}  // namespace Numerics
