// Limits and argument checks that every numerical entry applies before it allocates.
#include "server/numerics/input_checks.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Numerics {

// Ten significant digits hide binary rounding noise, so 0.1 + 0.2 reads as 0.3 in a message.
std::string FormatNumber(double value) {
    // The stream's spelling of NaN depends on the platform and can carry a sign, so it is fixed
    // here.
    if (std::isnan(value)) return "nan";
    std::ostringstream text;
    text.precision(10);
    text << value;
    return text.str();
}

void RequireFinite(double value, const char* what) {
    if (!std::isfinite(value))
        throw std::invalid_argument(std::string(what) + " must be finite (got " +
                                    FormatNumber(value) + ")");
}

void RequirePositive(double value, const char* what) {
    // The finiteness test is needed for NaN as well as infinity: NaN <= 0.0 is false, so the
    // second test alone would let it through.
    if (!std::isfinite(value) || value <= 0.0)
        throw std::invalid_argument(std::string(what) + " must be finite and positive (got " +
                                    FormatNumber(value) + ")");
}

void RequireNonNegative(double value, const char* what) {
    if (!std::isfinite(value) || value < 0.0)
        throw std::invalid_argument(std::string(what) + " must be finite and not negative (got " +
                                    FormatNumber(value) + ")");
}

void RequireInRange(double value, double low, double high, const char* what) {
    if (!std::isfinite(value) || value < low || value > high)
        throw std::invalid_argument(std::string(what) + " must lie in [" + FormatNumber(low) +
                                    ", " + FormatNumber(high) + "] (got " + FormatNumber(value) +
                                    ")");
}

std::size_t GridPointCount(double first, double last, double step) {
    RequirePositive(step, "two-theta step");
    RequireFinite(first, "first two-theta");
    RequireFinite(last, "last two-theta");
    if (last < first)
        throw std::invalid_argument("last two-theta (" + FormatNumber(last) +
                                    ") is below the first (" + FormatNumber(first) + ")");
    // Counted in double first: (last - first) / step may exceed any integer type.
    const double intervals = std::floor((last - first) / step + 1e-9);
    // Written as a negated <= so that an infinite count, from a huge range over a tiny step, is
    // refused too, before the cast below.
    if (!(intervals + 1.0 <= static_cast<double>(kMaxPatternPoints)))
        throw std::invalid_argument(
            "two-theta range " + FormatNumber(first) + " to " + FormatNumber(last) + " with step " +
            FormatNumber(step) + " would give " + FormatNumber(intervals + 1.0) +
            " points, more than the limit of " + std::to_string(kMaxPatternPoints));
    // The cast fits because the count was bounded above. For 0 to 0.3 by 0.1 the quotient comes
    // out just below 3; the added 1e-9 lifts it over, floor gives 3 intervals and the result is 4
    // points. Equal first and last give 1.
    return static_cast<std::size_t>(intervals) + 1;
}

}  // namespace Numerics
