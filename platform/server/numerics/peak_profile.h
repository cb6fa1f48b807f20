// Peak profiles: Caglioti widths and the unit-area pseudo-Voigt function.
#pragma once

#include <cstddef>
#include <vector>

namespace Numerics {

// Caglioti, Paoletti & Ricci (1958): FWHM^2 = U tan^2(theta) + V tan(theta) + W, with U, V, W in
// deg^2 and FWHM in degrees two-theta. twoTheta in degrees, in (0, 180). Throws
// std::invalid_argument for a non-finite parameter or a two-theta outside (0, 180), and
// std::domain_error when U, V, W give FWHM^2 <= 0 at that angle.
double CagliotiFwhm(double twoTheta, double u, double v, double w);

// CagliotiFwhm at the count points twoThetaMin + i step (a "peak widths" curve). Throws as
// CagliotiFwhm, and std::invalid_argument for a non-finite or non-positive step or a count above
// kMaxPatternPoints.
std::vector<double> CagliotiFwhmCurve(double twoThetaMin, double step, std::size_t count, double u,
                                      double v, double w);

// Pseudo-Voigt of unit area at offset dx from its centre (dx and fwhm in the same unit, the
// result per that unit): eta L + (1 - eta) G with the Lorentzian
// L = (2 / (pi fwhm)) / (1 + 4 dx^2 / fwhm^2) and the Gaussian
// G = (2 sqrt(ln 2 / pi) / fwhm) exp(-4 ln 2 dx^2 / fwhm^2) of the same FWHM.
double PseudoVoigt(double dx, double fwhm, double eta);

// Half-width, in FWHM, of the window within which a pattern's peak is drawn. It leaves out the
// Lorentzian's tails beyond it, 1 - (2 / pi) atan(2 kProfileWindowFwhm) = 1.6 % of its area, and
// the Lorentzian part is renormalised to unit area over the window; the Gaussian part is drawn
// within 5 FWHM only, beyond which it is below 2^-100 (8e-31) of its peak.
constexpr double kProfileWindowFwhm = 20.0;

// The equally spaced points first + i step, i = 0 ... points - 1 (degrees two-theta).
struct PatternGrid {
    double first = 0.0;
    double step = 1.0;
    std::size_t points = 0;
};

// Grid points first ... last of a peak's window (none when first > last).
struct ProfileWindow {
    std::size_t first = 1;
    std::size_t last = 0;

    std::size_t size() const { return first > last ? 0 : last - first + 1; }
};

// The points within kProfileWindowFwhm FWHM of a peak at `position` (both in the grid's unit).
ProfileWindow ProfileWindowOf(const PatternGrid& grid, double position, double fwhm);

// Adds `area` times the drawn profile of a peak to y[i] for i in its window: the pseudo-Voigt of
// PseudoVoigt within the window limits described at kProfileWindowFwhm. Its cost is linear in
// the window's points; the loop is vectorised (per vector of points one division for the
// Lorentzian and two products for the Gaussian, by recurrence restarted every 64 vectors).
void AddPeakProfile(const PatternGrid& grid, const ProfileWindow& window, double position,
                    double fwhm, double eta, double area, double* y);

}  // namespace Numerics
