// Unit cells, their metric tensors, volumes and d-spacings, and the orthogonal frame of a cell.
#include "server/numerics/unit_cell.h"

#include <cmath>
#include <stdexcept>

#include "server/numerics/input_checks.h"

namespace Numerics {
namespace {

// Converts between a cell's edges and angles, its reciprocal metric and its Cartesian frame, and
// between Q and two-theta. The metric conversions build a symmetric 3x3 tensor and invert it, so
// going from cell to metric and back uses the same two matrix helpers. One volume factor, computed
// from the angles alone, decides whether a cell is accepted and also scales its volume and the
// height of its c axis. The volume and the reciprocal metric validate the cell first, while the
// orthogonal frame leaves that to its caller.
struct Matrix3 {
    double m[3][3];
};

double Determinant(const Matrix3& a) {
    return a.m[0][0] * (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) -
           a.m[0][1] * (a.m[1][0] * a.m[2][2] - a.m[1][2] * a.m[2][0]) +
           a.m[0][2] * (a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0]);
}

// Inverse of a symmetric matrix by cofactors (the adjugate over the determinant).
Matrix3 InverseSymmetric(const Matrix3& a, double det) {
    Matrix3 r{};
    r.m[0][0] = (a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1]) / det;
    r.m[1][1] = (a.m[0][0] * a.m[2][2] - a.m[0][2] * a.m[2][0]) / det;
    r.m[2][2] = (a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0]) / det;
    // Only the upper cofactors are computed and then mirrored, which holds only for symmetric
    // input; the caller must also supply a nonzero determinant.
    r.m[0][1] = r.m[1][0] = (a.m[0][2] * a.m[2][1] - a.m[0][1] * a.m[2][2]) / det;
    r.m[0][2] = r.m[2][0] = (a.m[0][1] * a.m[1][2] - a.m[0][2] * a.m[1][1]) / det;
    r.m[1][2] = r.m[2][1] = (a.m[0][2] * a.m[1][0] - a.m[0][0] * a.m[1][2]) / det;
    return r;
}

// The square of V / (abc): 1 for three right angles, 0 when the axes fall into one plane (three
// angles of 120 give 1 - 0.75 - 0.25), and negative when no such axes exist.
double VolumeFactor(const UnitCell& cell) {
    const double ca = std::cos(cell.alpha * kDegree);
    const double cb = std::cos(cell.beta * kDegree);
    const double cg = std::cos(cell.gamma * kDegree);
    return 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
}

}  // namespace

void ValidateCell(const UnitCell& cell) {
    RequirePositive(cell.a, "cell edge a");
    RequirePositive(cell.b, "cell edge b");
    RequirePositive(cell.c, "cell edge c");
    const double angles[3] = {cell.alpha, cell.beta, cell.gamma};
    const char* names[3] = {"cell angle alpha", "cell angle beta", "cell angle gamma"};
    for (int i = 0; i < 3; ++i) {
        // The finiteness test is needed because NaN would pass both range comparisons.
        if (!std::isfinite(angles[i]) || angles[i] <= 0.0 || angles[i] >= 180.0)
            throw std::invalid_argument(std::string(names[i]) +
                                        " must lie strictly between 0 and 180 degrees (got " +
                                        FormatNumber(angles[i]) + ")");
    }
    // Below this the three angles (nearly) make the cell flat; no real crystal comes close.
    if (!(VolumeFactor(cell) > 1e-8))
        throw std::invalid_argument("cell angles " + FormatNumber(cell.alpha) + ", " +
                                    FormatNumber(cell.beta) + ", " + FormatNumber(cell.gamma) +
                                    " do not span a volume");
}

double CellVolume(const UnitCell& cell) {
    ValidateCell(cell);
    return cell.a * cell.b * cell.c * std::sqrt(VolumeFactor(cell));
}

ReciprocalMetric ReciprocalMetricOf(const UnitCell& cell) {
    ValidateCell(cell);
    const double ca = std::cos(cell.alpha * kDegree);
    const double cb = std::cos(cell.beta * kDegree);
    const double cg = std::cos(cell.gamma * kDegree);
    Matrix3 g{};
    g.m[0][0] = cell.a * cell.a;
    g.m[1][1] = cell.b * cell.b;
    g.m[2][2] = cell.c * cell.c;
    g.m[0][1] = g.m[1][0] = cell.a * cell.b * cg;
    g.m[0][2] = g.m[2][0] = cell.a * cell.c * cb;
    g.m[1][2] = g.m[2][1] = cell.b * cell.c * ca;
    const Matrix3 r = InverseSymmetric(g, Determinant(g));
    return {r.m[0][0], r.m[1][1], r.m[2][2], r.m[0][1], r.m[0][2], r.m[1][2]};
}

// Inverting G* gives the direct metric, whose diagonal holds the squared edges and whose other
// entries are edge products times cosines.
UnitCell CellFromReciprocalMetric(const ReciprocalMetric& g) {
    const Matrix3 s{{{g.g11, g.g12, g.g13}, {g.g12, g.g22, g.g23}, {g.g13, g.g23, g.g33}}};
    const double det = Determinant(s);
    // Sylvester's criterion: positive definite when all leading minors are positive.
    const bool positive = g.g11 > 0.0 && g.g11 * g.g22 - g.g12 * g.g12 > 0.0 && det > 0.0;
    // NaN entries already fail the comparisons above; the finiteness test stops a determinant that
    // overflowed to infinity.
    if (!positive || !std::isfinite(det))
        throw std::domain_error("reciprocal metric is not positive definite: no cell has it");
    const Matrix3 d = InverseSymmetric(s, det);
    UnitCell cell;
    cell.a = std::sqrt(d.m[0][0]);
    cell.b = std::sqrt(d.m[1][1]);
    cell.c = std::sqrt(d.m[2][2]);
    // Rounding can push a cosine just past 1 in magnitude, where acos would return NaN, hence the
    // clamp.
    auto angle = [](double cosine) {
        return std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) / kDegree;
    };
    cell.alpha = angle(d.m[1][2] / (cell.b * cell.c));
    cell.beta = angle(d.m[0][2] / (cell.a * cell.c));
    cell.gamma = angle(d.m[0][1] / (cell.a * cell.b));
    return cell;
}

// A negative volume factor would put NaN into the last diagonal entry. The entries below the
// diagonal stay zero from the initialiser, and both conversions rely on that.
Orthogonalisation::Orthogonalisation(const UnitCell& cell) : m_m{} {
    const double ca = std::cos(cell.alpha * kDegree);
    const double cb = std::cos(cell.beta * kDegree);
    const double cg = std::cos(cell.gamma * kDegree);
    const double sg = std::sin(cell.gamma * kDegree);
    m_m[0][0] = cell.a;
    m_m[0][1] = cell.b * cg;
    m_m[0][2] = cell.c * cb;
    m_m[1][1] = cell.b * sg;
    // Follows from b.c = bc cos(alpha), once the x components' share, bc cos(beta) cos(gamma), is
    // taken off.
    m_m[1][2] = cell.c * (ca - cb * cg) / sg;
    // V / (a b sin(gamma)) = c sqrt(volume factor) / sin(gamma).
    m_m[2][2] = cell.c * std::sqrt(VolumeFactor(cell)) / sg;
}

Vector3 Orthogonalisation::ToCartesian(const Vector3& f) const {
    return {m_m[0][0] * f[0] + m_m[0][1] * f[1] + m_m[0][2] * f[2],
            m_m[1][1] * f[1] + m_m[1][2] * f[2], m_m[2][2] * f[2]};
}

// Solves from the last row upwards, since y needs z and x needs both.
Vector3 Orthogonalisation::ToFractional(const Vector3& r) const {
    const double z = r[2] / m_m[2][2];
    const double y = (r[1] - m_m[1][2] * z) / m_m[1][1];
    return {(r[0] - m_m[0][1] * y - m_m[0][2] * z) / m_m[0][0], y, z};
}

std::optional<double> BraggTwoTheta(double q, double wavelength) {
    // With q = 0.25 (d = 2) and a wavelength of 1, the sine is 0.25 and two-theta about 28.96
    // degrees.
    const double sinTheta = 0.5 * wavelength * std::sqrt(q);
    // Written as a negation so that NaN, as from a negative q, also gives no angle.
    if (!(sinTheta <= 1.0)) return std::nullopt;
    return 2.0 * std::asin(sinTheta) / kDegree;
}

double QFromTwoTheta(double twoTheta, double wavelength) {
    const double s = 2.0 * std::sin(0.5 * twoTheta * kDegree) / wavelength;
    return s * s;
}

}  // namespace Numerics
