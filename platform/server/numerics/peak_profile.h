// Peak profiles: Caglioti widths and the unit-area pseudo-Voigt function.
#pragma once

#include <cstddef>
#include <vector>

namespace quarzel_server {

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

}  // namespace quarzel_server
