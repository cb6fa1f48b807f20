// Unit cells, their metric tensors, volumes and d-spacings, and the orthogonal frame of a cell.
#pragma once

#include <array>
#include <optional>

#include "server/numerics/angles.h"

namespace Numerics {

// A unit cell: edges in angstrom, angles in degrees.
struct UnitCell {
    double a = 1.0;
    double b = 1.0;
    double c = 1.0;
    double alpha = 90.0;
    double beta = 90.0;
    double gamma = 90.0;
};

// The reciprocal metric tensor G* = G^-1 (1/angstrom^2), stored as its six independent entries,
// so that Q = 1/d^2 = h.G*.h = g11 h^2 + g22 k^2 + g33 l^2 + 2 g12 hk + 2 g13 hl + 2 g23 kl.
struct ReciprocalMetric {
    double g11 = 1.0;
    double g22 = 1.0;
    double g33 = 1.0;
    double g12 = 0.0;
    double g13 = 0.0;
    double g23 = 0.0;

    double Q(int h, int k, int l) const {
        return g11 * h * h + g22 * k * k + g33 * l * l +
               2.0 * (g12 * h * k + g13 * h * l + g23 * k * l);
    }
};

// Throws std::invalid_argument unless the edges are finite and positive, the angles finite in
// (0, 180) degrees and together they span a real, non-degenerate volume.
void ValidateCell(const UnitCell& cell);

// V = abc sqrt(1 - cos^2 alpha - cos^2 beta - cos^2 gamma + 2 cos alpha cos beta cos gamma).
double CellVolume(const UnitCell& cell);

// G* from the direct metric G (G11 = a^2, G12 = ab cos gamma, ...) by inversion. Validates.
ReciprocalMetric ReciprocalMetricOf(const UnitCell& cell);

// The cell whose reciprocal metric is g. Throws std::domain_error unless g is positive definite.
UnitCell CellFromReciprocalMetric(const ReciprocalMetric& g);

// Bragg's law, lambda = 2 d sin(theta) with Q = 1/d^2: two-theta in degrees, or nothing when
// lambda sqrt(Q) / 2 > 1 (the reflection cannot be reached with that wavelength).
std::optional<double> BraggTwoTheta(double q, double wavelength);

// Q = 1/d^2 = (2 sin(theta) / lambda)^2 of a two-theta in degrees.
double QFromTwoTheta(double twoTheta, double wavelength);

using Vector3 = std::array<double, 3>;

// The one orthogonalisation of the stand-in: a along x, b in the xy-plane and c completing a
// right-handed frame (the PDB's CRYST1 convention). Cartesian coordinates in angstrom r = M f of
// fractional ones f, with the upper triangular
//       | a   b cos(gamma)   c cos(beta)                                      |
//   M = | 0   b sin(gamma)   c (cos(alpha) - cos(beta) cos(gamma)) / sin(gamma) |
//       | 0   0              V / (a b sin(gamma))                             |
// and f = M^-1 r by back substitution. The cell must span a volume (ValidateCell's test less
// strict: any positive volume factor will do).
class Orthogonalisation {
public:
    explicit Orthogonalisation(const UnitCell& cell);

    Vector3 ToCartesian(const Vector3& fractional) const;
    Vector3 ToFractional(const Vector3& cartesian) const;
    // M by rows.
    const double (&Matrix() const)[3][3] { return m_m; }

private:
    double m_m[3][3];
};

}  // namespace Numerics
