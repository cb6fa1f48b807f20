// Peak profiles: Caglioti widths and the unit-area pseudo-Voigt function.
#include "server/numerics/peak_profile.h"

#include "server/numerics/input_checks.h"
#include "server/numerics/unit_cell.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace quarzel_server {

double CagliotiFwhm(double twoTheta, double u, double v, double w) {
    RequireFinite(u, "Caglioti U");
    RequireFinite(v, "Caglioti V");
    RequireFinite(w, "Caglioti W");
    // At two-theta 0 the width is sqrt(W); at 180 tan(theta) has no value.
    if (!std::isfinite(twoTheta) || twoTheta < 0.0 || twoTheta >= 180.0) {
        throw std::invalid_argument(
            "two-theta for a peak width must lie from 0 up to, not including, "
            "180 degrees (got " +
            FormatNumber(twoTheta) + ")");
    }
    const double t = std::tan(0.5 * twoTheta * kDegree);
    const double fwhm2 = (u * t + v) * t + w;
    if (!(fwhm2 > 0.0) || !std::isfinite(fwhm2)) {
        throw std::domain_error("Caglioti U, V, W = " + FormatNumber(u) + ", " + FormatNumber(v) +
                                ", " + FormatNumber(w) + " give FWHM^2 = " + FormatNumber(fwhm2) +
                                " <= 0 at two-theta " + FormatNumber(twoTheta));
    }
    return std::sqrt(fwhm2);
}

std::vector<double> CagliotiFwhmCurve(double twoThetaMin, double step, std::size_t count, double u,
                                      double v, double w) {
    RequirePositive(step, "two-theta step");
    RequireFinite(twoThetaMin, "first two-theta");
    if (count > kMaxPatternPoints) {
        throw std::invalid_argument("peak-width curve of " + std::to_string(count) +
                                    " points exceeds the limit of " +
                                    std::to_string(kMaxPatternPoints));
    }
    std::vector<double> fwhm;
    fwhm.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        fwhm.push_back(CagliotiFwhm(twoThetaMin + static_cast<double>(i) * step, u, v, w));
    }
    return fwhm;
}

double PseudoVoigt(double dx, double fwhm, double eta) {
    constexpr double kLn2 = 0.69314718055994530942;
    const double x2 = 4.0 * dx * dx / (fwhm * fwhm);
    const double lorentz = 2.0 / (kPi * fwhm) / (1.0 + x2);
    const double gauss = 2.0 * std::sqrt(kLn2 / kPi) / fwhm * std::exp(-kLn2 * x2);
    return eta * lorentz + (1.0 - eta) * gauss;
}

}  // namespace quarzel_server
