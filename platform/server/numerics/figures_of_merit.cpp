// Figures of merit of a calculated pattern against an observed one: Rwp, Rp and chi^2 after the
// least-squares scale.
#include "server/numerics/figures_of_merit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "server/numerics/input_checks.h"

namespace Numerics {
namespace {

// The point number in the message counts from 0.
void RequireAllFinite(const std::vector<double>& values, const char* what) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i]))
            throw std::invalid_argument(std::string(what) + " has a non-finite value at point " +
                                        std::to_string(i));
    }
}

}  // namespace

FitFigures ComputeFitFigures(const std::vector<double>& observed,
                             const std::vector<double>& calculated) {
    if (observed.empty() || observed.size() != calculated.size())
        throw std::invalid_argument(
            "observed and calculated patterns need the same, non-zero "
            "number of points (got " +
            std::to_string(observed.size()) + " and " + std::to_string(calculated.size()) + ")");
    RequireAllFinite(observed, "observed pattern");
    RequireAllFinite(calculated, "calculated pattern");

    double sumWoc = 0.0;
    double sumWcc = 0.0;
    double sumWoo = 0.0;
    double sumAbsO = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double w = CountingWeight(observed[i]);
        sumWoc += w * observed[i] * calculated[i];
        sumWcc += w * calculated[i] * calculated[i];
        sumWoo += w * observed[i] * observed[i];
        sumAbsO += std::fabs(observed[i]);
    }
    // Guards the division for the scale; written as a negation so that a NaN sum is refused too.
    if (!(sumWcc > 0.0))
        throw std::domain_error("the calculated pattern is zero everywhere: no scale fits it");
    // A positive sum also means that some observed value is non-zero, so sumAbsO, the divisor of
    // Rp, is positive as well.
    if (!(sumWoo > 0.0))
        throw std::domain_error("the observed pattern is zero everywhere: no R is defined");
    FitFigures fit;
    fit.points = observed.size();
    fit.scale = sumWoc / sumWcc;
    double sumWrr = 0.0;
    double sumAbsR = 0.0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double w = CountingWeight(observed[i]);
        const double r = observed[i] - fit.scale * calculated[i];
        sumWrr += w * r * r;
        sumAbsR += std::fabs(r);
    }
    fit.rwp = std::sqrt(sumWrr / sumWoo);
    fit.rp = sumAbsR / sumAbsO;
    // The size is at least 1 here, so the unsigned subtraction cannot wrap.
    fit.chi2 = sumWrr / static_cast<double>(std::max<std::size_t>(fit.points - 1, 1));
    return fit;
}

std::vector<double> ResampleLinear(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& xAt) {
    if (x.size() != y.size() || x.size() < 2)
        throw std::invalid_argument(
            "a pattern to resample needs matching x and y of at least two "
            "points (got " +
            std::to_string(x.size()) + " and " + std::to_string(y.size()) + ")");
    RequireAllFinite(x, "pattern abscissa");
    RequireAllFinite(y, "pattern");
    RequireAllFinite(xAt, "target abscissa");
    // The binary search needs ascending order, and strict increase keeps the divisor x[i] - x[i -
    // 1] above zero.
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (!(x[i] > x[i - 1]))
            throw std::invalid_argument("pattern abscissa must increase strictly (point " +
                                        std::to_string(i) + ")");
    }
    std::vector<double> result;
    result.reserve(xAt.size());
    for (const double at : xAt) {
        // Both end points count as inside and are interpolated.
        if (at < x.front() || at > x.back()) {
            result.push_back(0.0);
            continue;
        }
        // First x above `at`, kept inside so that x[i - 1] <= at <= x[i].
        const auto above = std::upper_bound(x.begin() + 1, x.end() - 1, at);
        // The search leaves out the first and last points, so i lies between 1 and x.size() - 1.
        // For x = (0, 1, 2), a target of 2 gives i = 2 and t = 1, hence the last y; with two
        // points the searched range is empty and i is 1.
        const std::size_t i = static_cast<std::size_t>(above - x.begin());
        const double t = (at - x[i - 1]) / (x[i] - x[i - 1]);
        result.push_back(y[i - 1] + t * (y[i] - y[i - 1]));
    }
    return result;
}

}  // namespace Numerics
