#include "server/numerics/peak_profile.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarzel_server_test {
namespace {

using quarzel_server::CagliotiFwhm;
using quarzel_server::CagliotiFwhmCurve;
using quarzel_server::PseudoVoigt;

TEST(PeakProfile, PseudoVoigtHasUnitAreaAndItsFwhm) {
    for (const double eta : {0.0, 0.3, 0.5, 1.0}) {
        const double fwhm = 0.2;
        // Midpoint sum over +-2000 FWHM; the Lorentzian tail beyond it is 1.6e-4 of its area.
        double area = 0.0;
        const double dx = fwhm / 200.0;
        for (double x = -2000 * fwhm + dx / 2; x < 2000 * fwhm; x += dx) {
            area += PseudoVoigt(x, fwhm, eta) * dx;
        }
        EXPECT_NEAR(area, 1.0 - eta * 1.6e-4, 1e-5) << "eta " << eta;
        EXPECT_NEAR(PseudoVoigt(fwhm / 2, fwhm, eta), PseudoVoigt(0, fwhm, eta) / 2, 1e-12);
    }
}

TEST(PeakProfile, CagliotiWidths) {
    // At 2theta = 90, tan(theta) = 1: FWHM^2 = U + V + W.
    EXPECT_NEAR(CagliotiFwhm(90.0, 0.02, -0.01, 0.0036), std::sqrt(0.0136), 1e-12);
    EXPECT_NEAR(CagliotiFwhm(40.0, 0.0, 0.0, 0.0025), 0.05, 1e-15);
    const auto curve = CagliotiFwhmCurve(20.0, 10.0, 5, 0.01, 0.0, 0.001);
    ASSERT_EQ(curve.size(), 5u);
    const double t = std::tan(30.0 * quarzel_server::kDegree);  // point 4: 2theta = 60
    EXPECT_NEAR(curve[4], std::sqrt(0.01 * t * t + 0.001), 1e-12);
    EXPECT_LT(curve[0], curve[4]);
}

TEST(PeakProfile, ImpossibleWidthsAreRefused) {
    ExpectThrowWith<std::domain_error>([] { CagliotiFwhm(60.0, 0.0, -0.01, 0.001); }, "FWHM^2");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhm(180.0, 0, 0, 0.01); }, "two-theta");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhm(30.0, NAN, 0, 0.01); }, "U");
    ExpectThrowWith<std::invalid_argument>([] { CagliotiFwhmCurve(10, 0.0, 5, 0, 0, 0.01); },
                                           "step");
    ExpectThrowWith<std::invalid_argument>(
        [] { CagliotiFwhmCurve(10, 1e-6, 30'000'000, 0, 0, 0.01); }, "limit");
}

}  // namespace
}  // namespace quarzel_server_test
