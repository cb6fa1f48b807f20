#include "server/numerics/unit_cell.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace NumericsTest {
namespace {

using namespace Numerics;

// d of a few hkl of a triclinic cell from the textbook formula for 1/d^2 with the reciprocal
// cell (a* = bc sin(alpha) / V, cos(alpha*) = (cos beta cos gamma - cos alpha) /
// (sin beta sin gamma), ...), against the metric tensor.
TEST(UnitCell, ReciprocalMetricGivesTriclinicSpacings) {
    const UnitCell cell{5.1, 6.3, 7.7, 81.0, 97.5, 103.2};
    const double ca = std::cos(cell.alpha * kDegree), sa = std::sin(cell.alpha * kDegree);
    const double cb = std::cos(cell.beta * kDegree), sb = std::sin(cell.beta * kDegree);
    const double cg = std::cos(cell.gamma * kDegree), sg = std::sin(cell.gamma * kDegree);
    const double v = CellVolume(cell);
    const double as = cell.b * cell.c * sa / v, bs = cell.a * cell.c * sb / v,
                 cs = cell.a * cell.b * sg / v;
    const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg),
                 cgs = (ca * cb - cg) / (sa * sb);
    const ReciprocalMetric g = ReciprocalMetricOf(cell);
    for (const auto& [h, k, l] : {std::array<int, 3>{1, 0, 0}, {0, 1, 1}, {2, -1, 3}, {-3, 2, 1}}) {
        const double q = h * h * as * as + k * k * bs * bs + l * l * cs * cs +
                         2 * h * k * as * bs * cgs + 2 * h * l * as * cs * cbs +
                         2 * k * l * bs * cs * cas;
        EXPECT_NEAR(g.Q(h, k, l), q, 1e-12 * q);
    }
    const UnitCell back = CellFromReciprocalMetric(g);
    EXPECT_NEAR(back.a, cell.a, 1e-12);
    EXPECT_NEAR(back.c, cell.c, 1e-12);
    EXPECT_NEAR(back.alpha, cell.alpha, 1e-10);
    EXPECT_NEAR(back.gamma, cell.gamma, 1e-10);
}

TEST(UnitCell, InvalidCellsAreRefused) {
    const UnitCell cases[] = {{-1, 1, 1, 90, 90, 90},     {1, NAN, 1, 90, 90, 90},
                              {1, 1, 0, 90, 90, 90},      {1, 1, 1, 0, 90, 90},
                              {1, 1, 1, 90, 180, 90},     {1, 1, 1, 120, 120, 120},
                              {1, 1, 1, 90, 90, INFINITY}};
    for (const UnitCell& cell : cases) {
        EXPECT_THROW(ValidateCell(cell), std::invalid_argument);
    }
    EXPECT_THROW(CellFromReciprocalMetric({1, 1, -1, 0, 0, 0}), std::domain_error);
}

TEST(UnitCell, BraggLaw) {
    // Si 111 with Cu K-alpha-1: d = a / sqrt(3).
    const double d = 5.431179 / std::sqrt(3.0);
    EXPECT_NEAR(*BraggTwoTheta(1.0 / (d * d), kCuKAlpha1), 28.441, 0.001);
    EXPECT_FALSE(BraggTwoTheta(1.0, 2.5).has_value());  // lambda / 2d > 1
    EXPECT_NEAR(QFromTwoTheta(*BraggTwoTheta(0.3, 1.2), 1.2), 0.3, 1e-12);
}

// The orthogonal frame: a along x, b in the xy-plane, lengths as the metric G gives them
// (|r|^2 = f.G.f with G11 = a^2, G12 = ab cos(gamma), ...), and the way back to fractional
// coordinates exact to rounding.
TEST(UnitCell, OrthogonalisationPutsAAlongXAndBInTheXyPlane) {
    const UnitCell cell{5.1, 6.3, 7.7, 81.0, 97.5, 103.2};
    const Orthogonalisation frame(cell);
    const Vector3 a = frame.ToCartesian({1, 0, 0});
    const Vector3 b = frame.ToCartesian({0, 1, 0});
    EXPECT_DOUBLE_EQ(a[0], cell.a);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 0.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_GT(frame.ToCartesian({0, 0, 1})[2], 0.0);  // right-handed

    const double ca = std::cos(cell.alpha * kDegree), cb = std::cos(cell.beta * kDegree),
                 cg = std::cos(cell.gamma * kDegree);
    const double g[3][3] = {{cell.a * cell.a, cell.a * cell.b * cg, cell.a * cell.c * cb},
                            {cell.a * cell.b * cg, cell.b * cell.b, cell.b * cell.c * ca},
                            {cell.a * cell.c * cb, cell.b * cell.c * ca, cell.c * cell.c}};
    for (const Vector3& f : {Vector3{0.25, -0.5, 1.0 / 3.0}, Vector3{1.7, 0.01, -2.2},
                             Vector3{0, 0, 1}, Vector3{-0.125, 0.875, 0.5}}) {
        const Vector3 r = frame.ToCartesian(f);
        double metric = 0.0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) metric += f[i] * g[i][j] * f[j];
        EXPECT_NEAR(r[0] * r[0] + r[1] * r[1] + r[2] * r[2], metric, 1e-12 * metric);
        const Vector3 back = frame.ToFractional(r);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], f[i], 1e-12);
    }
}

}  // namespace
}  // namespace NumericsTest
