// Limits and argument checks that every numerical entry applies before it allocates.
#pragma once

#include <cstddef>
#include <string>

// Limits and argument checks shared by the numerical kernels. Every entry point validates its
// input against these before it allocates, so that no input can crash, hang or exhaust memory.

namespace Numerics {

// Points of one pattern (two-theta grid) at the most.
constexpr std::size_t kMaxPatternPoints = 20'000'000;
// hkl enumerated for one pattern or one indexing (one of each Friedel pair) at the most.
constexpr std::size_t kMaxReflections = 2'000'000;
// Structure-factor terms (atoms x hkl) of one pattern at the most: some seconds of work.
constexpr double kMaxStructureFactorTerms = 4e9;
// Profile samples of one pattern (sum over reflections of their window points) at the most.
constexpr double kMaxProfileSamples = 5e8;

// Renders a number for an error message ("0.01", "nan", "-inf").
std::string FormatNumber(double value);

// Each throws std::invalid_argument naming `what` when the value is not as required.
void RequireFinite(double value, const char* what);
void RequirePositive(double value, const char* what);     // finite and > 0
void RequireNonNegative(double value, const char* what);  // finite and >= 0
// Finite and in [low, high].
void RequireInRange(double value, double low, double high, const char* what);

// Number of points first, first + step, ... up to last (inclusive, within 1e-9 step), after
// checking that step is finite and positive, first <= last are finite and the count does not
// exceed kMaxPatternPoints. Throws std::invalid_argument otherwise.
std::size_t GridPointCount(double first, double last, double step);

}  // namespace Numerics
