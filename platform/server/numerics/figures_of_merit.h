// Figures of merit of a calculated pattern against an observed one: Rwp, Rp and chi^2 after the
// least-squares scale.
#pragma once

#include <cstddef>
#include <vector>

namespace Numerics {

// Agreement of a calculated pattern yc with an observed one yo on the same grid, after the
// least-squares scale c minimising sum w (yo - c yc)^2 with the counting weights
// w = 1 / max(yo, 1):
//   c    = sum w yo yc / sum w yc^2
//   Rwp  = sqrt(sum w (yo - c yc)^2 / sum w yo^2)
//   Rp   = sum |yo - c yc| / sum |yo|
//   chi2 = sum w (yo - c yc)^2 / (N - 1)   (goodness of fit, one refined parameter: the scale;
//                                            N - 1 is taken as 1 when N = 1)
// chi2 = (Rwp / Rexp)^2 with Rexp = sqrt((N - 1) / sum w yo^2).
struct FitFigures {
    double scale = 0.0;
    double rwp = 0.0;
    double rp = 0.0;
    double chi2 = 0.0;
    std::size_t points = 0;
};

// The counting weight of an observed value, w = 1 / max(yo, 1): the inverse of its variance for
// counts, with a floor so that empty and negative points (after a background was taken off) do not
// weigh without bound.
inline double CountingWeight(double observed) {
    return 1.0 / (observed > 1.0 ? observed : 1.0);
}

// Throws std::invalid_argument for empty or mismatched arrays or a non-finite value, and
// std::domain_error when the calculated pattern is zero wherever it is weighted (no scale exists)
// or the observed one is zero everywhere (no R is defined).
FitFigures ComputeFitFigures(const std::vector<double>& observed,
                             const std::vector<double>& calculated);

// The pattern (x, y) interpolated linearly at the abscissae xAt (e.g. a calculated pattern onto
// an observed grid). x must be strictly increasing with at least two points; xAt may be in any
// order; outside [x.front(), x.back()] the result is 0 (nothing was calculated there). Throws
// std::invalid_argument for mismatched sizes, fewer than two points, a non-increasing x or a
// non-finite value.
std::vector<double> ResampleLinear(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& xAt);

}  // namespace Numerics
