// Crystal systems and their metric constraints: free cell parameters, the cell they give, and the
// system a cell belongs to.
#include "server/numerics/crystal_system.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/numerics/input_checks.h"
#include "server/numerics/linear_solve.h"

namespace Numerics {
namespace {

constexpr double kEdgeTolerance = 1e-3;   // relative
constexpr double kAngleTolerance = 0.02;  // degrees

// The tolerance scales with the longer edge: 4.590 and 4.594 differ by 0.004, within 0.0046, and
// count as equal. The relation is not transitive, so a = b and b = c together still allow a and c
// to differ by about twice the tolerance.
bool SameEdge(double x, double y) {
    return std::fabs(x - y) <= kEdgeTolerance * std::fmax(x, y);
}

bool SameAngle(double x, double y) {
    return std::fabs(x - y) <= kAngleTolerance;
}

// The order must match the entries of a MetricModel column, because Parameters pairs the two by
// index.
std::vector<double> Entries(const ReciprocalMetric& g) {
    return {g.g11, g.g22, g.g33, g.g12, g.g13, g.g23};
}

}  // namespace

const char* CrystalSystemName(CrystalSystem system) {
    switch (system) {
        case CrystalSystem::Unknown:
            return "unknown";
        case CrystalSystem::Triclinic:
            return "triclinic";
        case CrystalSystem::Monoclinic:
            return "monoclinic";
        case CrystalSystem::Orthorhombic:
            return "orthorhombic";
        case CrystalSystem::Tetragonal:
            return "tetragonal";
        case CrystalSystem::Rhombohedral:
            return "rhombohedral";
        case CrystalSystem::Hexagonal:
            return "hexagonal";
        case CrystalSystem::Cubic:
            return "cubic";
    }
    return "unknown";
}

// The tests run from special to general and the first match returns, so the order matters: a
// hexagonal cell also has two right angles and would pass as monoclinic if that test came first.
LatticeSymmetry DeriveLatticeSymmetry(const UnitCell& cell) {
    ValidateCell(cell);
    // Only a = b and b = c are compared, because the tetragonal and hexagonal columns of
    // MetricModel tie g11 to g22 and leave g33 free. A right-angled cell with edges 4, 6, 4 is
    // therefore reported as orthorhombic.
    const bool ab = SameEdge(cell.a, cell.b);
    const bool bc = SameEdge(cell.b, cell.c);
    const bool right[3] = {SameAngle(cell.alpha, 90.0), SameAngle(cell.beta, 90.0),
                           SameAngle(cell.gamma, 90.0)};
    const int rightAngles = right[0] + right[1] + right[2];
    if (rightAngles == 3) {
        if (ab && bc) {
            return {CrystalSystem::Cubic, UniqueAxis::None};
        }
        return {ab ? CrystalSystem::Tetragonal : CrystalSystem::Orthorhombic, UniqueAxis::None};
    }
    if (ab && right[0] && right[1] && SameAngle(cell.gamma, 120.0)) {
        return {CrystalSystem::Hexagonal, UniqueAxis::None};
    }
    // Equal edges with three right angles have already returned as cubic, so the common angle here
    // is not 90 degrees within the tolerance.
    if (ab && bc && SameAngle(cell.alpha, cell.beta) && SameAngle(cell.beta, cell.gamma)) {
        return {CrystalSystem::Rhombohedral, UniqueAxis::None};
    }
    if (rightAngles == 2) {
        const UniqueAxis axis = !right[0]   ? UniqueAxis::A
                                : !right[1] ? UniqueAxis::B
                                            : UniqueAxis::C;
        return {CrystalSystem::Monoclinic, axis};
    }
    return {CrystalSystem::Triclinic, UniqueAxis::None};
}

LatticeSymmetry ResolveLatticeSymmetry(const UnitCell& cell, CrystalSystem requested) {
    const LatticeSymmetry derived = DeriveLatticeSymmetry(cell);
    // A match returns the derived value rather than the bare request, so a monoclinic cell keeps
    // the unique axis found from its angles.
    if (requested == CrystalSystem::Unknown || requested == derived.system) return derived;
    LatticeSymmetry symmetry{requested, UniqueAxis::None};
    if (requested == CrystalSystem::Monoclinic) {
        const double off[3] = {std::fabs(cell.alpha - 90.0), std::fabs(cell.beta - 90.0),
                               std::fabs(cell.gamma - 90.0)};
        // The comparisons are strict, so ties fall through: angles 90, 90, 90.5 give C, and three
        // right angles give B.
        symmetry.uniqueAxis = off[0] > off[1] && off[0] > off[2] ? UniqueAxis::A
                              : off[2] > off[1]                  ? UniqueAxis::C
                                                                 : UniqueAxis::B;
    }
    // Projects the cell onto the requested system: its metric is reduced to the free parameters
    // and expanded again. For a tetragonal request with a = 4.00 and b = 4.02, g11 = 0.0625 and
    // g22 = 0.06188 average to 0.06219, so both edges of the nearest cell are about 4.01 and the 1
    // % check below passes.
    const MetricModel model(symmetry);
    const UnitCell nearest =
        CellFromReciprocalMetric(model.Metric(model.Parameters(ReciprocalMetricOf(cell))));
    const double edges[3][2] = {{cell.a, nearest.a}, {cell.b, nearest.b}, {cell.c, nearest.c}};
    const double angles[3][2] = {
        {cell.alpha, nearest.alpha}, {cell.beta, nearest.beta}, {cell.gamma, nearest.gamma}};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(edges[i][0] - edges[i][1]) > 0.01 * edges[i][0] ||
            std::fabs(angles[i][0] - angles[i][1]) > 1.0) {
            throw std::invalid_argument("the cell " + FormatNumber(cell.a) + ", " +
                                        FormatNumber(cell.b) + ", " + FormatNumber(cell.c) + ", " +
                                        FormatNumber(cell.alpha) + ", " + FormatNumber(cell.beta) +
                                        ", " + FormatNumber(cell.gamma) + " is not " +
                                        CrystalSystemName(requested));
        }
    }
    // The request stands even when the cell is more symmetric: a cubic cell requested as
    // orthorhombic passes the check exactly and leaves three edges free to refine.
    return symmetry;
}

// No two columns of a system share a non-zero entry. They are therefore independent, which the
// linear solve in Parameters relies on, and the number of columns is the number of free
// parameters.
MetricModel::MetricModel(const LatticeSymmetry& symmetry) {
    // Columns over (g11, g22, g33, g12, g13, g23).
    switch (symmetry.system) {
        case CrystalSystem::Cubic:
            m_columns = {{1, 1, 1, 0, 0, 0}};
            break;
        case CrystalSystem::Tetragonal:
            m_columns = {{1, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
            break;
        case CrystalSystem::Hexagonal:
            // gamma* = 60 degrees: g12 = a*^2 / 2.
            m_columns = {{1, 1, 0, 0.5, 0, 0}, {0, 0, 1, 0, 0, 0}};
            break;
        case CrystalSystem::Rhombohedral:
            m_columns = {{1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 1, 1}};
            break;
        case CrystalSystem::Orthorhombic:
            m_columns = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
            break;
        case CrystalSystem::Monoclinic: {
            m_columns = {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
            const UniqueAxis axis = symmetry.uniqueAxis;
            // The angle between the two axes normal to the unique one: g23 for a, g13 for b, g12
            // for c.
            const std::size_t entry = axis == UniqueAxis::A ? 5 : axis == UniqueAxis::C ? 3 : 4;
            std::vector<double> column(6, 0.0);
            column[entry] = 1.0;
            m_columns.push_back(column);
            break;
        }
        case CrystalSystem::Triclinic:
        case CrystalSystem::Unknown:
            // One unit column per entry leaves the metric unconstrained; Unknown is treated like
            // Triclinic so that the model is never without parameters.
            for (std::size_t i = 0; i < 6; ++i) {
                std::vector<double> column(6, 0.0);
                column[i] = 1.0;
                m_columns.push_back(column);
            }
            break;
    }
}

// Each basis value is the dot product of x with one column. The cross terms carry a factor 2
// because each off-diagonal entry occurs twice in the symmetric metric. For hexagonal 110, x = (1,
// 1, 0, 2, 0, 0) and the first column gives 1 + 1 + 0.5 * 2 = 3, which is h^2 + hk + k^2.
std::vector<double> MetricModel::Basis(int h, int k, int l) const {
    // Q = x . g with x = (h^2, k^2, l^2, 2hk, 2hl, 2kl).
    const double x[6] = {static_cast<double>(h) * h,
                         static_cast<double>(k) * k,
                         static_cast<double>(l) * l,
                         2.0 * h * k,
                         2.0 * h * l,
                         2.0 * k * l};
    std::vector<double> row;
    row.reserve(m_columns.size());
    for (const std::vector<double>& column : m_columns) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 6; ++i) sum += x[i] * column[i];
        row.push_back(sum);
    }
    return row;
}

// Inverse of Parameters for a metric that obeys the constraints. The vector must hold at least
// ParameterCount() values in column order, since it is indexed without a size check.
ReciprocalMetric MetricModel::Metric(const std::vector<double>& parameters) const {
    double g[6] = {0, 0, 0, 0, 0, 0};
    for (std::size_t p = 0; p < m_columns.size(); ++p) {
        for (std::size_t i = 0; i < 6; ++i) g[i] += parameters[p] * m_columns[p][i];
    }
    return {g[0], g[1], g[2], g[3], g[4], g[5]};
}

// Builds and solves the normal equations (M^T M) p = M^T g, with M made of the columns. For
// tetragonal the matrix is diag(2, 1), so the first parameter is the mean of g11 and g22 and the
// second is g33; entries outside every column, such as g12 here, do not affect the result.
std::vector<double> MetricModel::Parameters(const ReciprocalMetric& g) const {
    const std::vector<double> target = Entries(g);
    const std::size_t n = m_columns.size();
    std::vector<double> normal(n * n, 0.0);
    std::vector<double> rhs(n, 0.0);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t i = 0; i < 6; ++i) {
            rhs[p] += m_columns[p][i] * target[i];
            for (std::size_t q = 0; q < n; ++q)
                normal[p * n + q] += m_columns[p][i] * m_columns[q][i];
        }
    }
    return SolveLinearSystem(std::move(normal), std::move(rhs));
}

namespace {

// Whether R G R^T = G for the metric g, R integral by rows.
bool KeepsMetric(const SymmetryOperator& op, const ReciprocalMetric& g) {
    // Expands the six entries to the full symmetric matrix, so that each element of R G R^T is a
    // plain double sum over k and l.
    const double m[3][3] = {{g.g11, g.g12, g.g13}, {g.g12, g.g22, g.g23}, {g.g13, g.g23, g.g33}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double image = 0.0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    image += op.rotation[i][k] * m[k][l] * op.rotation[j][l];
            // An absolute tolerance is enough because the caller passes unit-parameter metrics,
            // whose entries are 0, 0.5 or 1.
            if (std::fabs(image - m[i][j]) > 1e-9) return false;
        }
    }
    return true;
}

bool IntegralRotation(const SymmetryOperator& op) {
    // The negated comparison makes a NaN entry count as not integral.
    for (const auto& row : op.rotation)
        for (const double entry : row)
            if (!(std::fabs(entry - std::round(entry)) < 1e-6)) return false;
    return true;
}

}  // namespace

LatticeSymmetry RequiredLatticeSymmetry(const std::vector<SymmetryOperator>& operators) {
    // From the most free parameters to the fewest: the first system all of whose metrics the
    // rotations keep is the least symmetric one they require.
    const LatticeSymmetry kCandidates[] = {
        {CrystalSystem::Triclinic, UniqueAxis::None},
        {CrystalSystem::Monoclinic, UniqueAxis::A},
        {CrystalSystem::Monoclinic, UniqueAxis::B},
        {CrystalSystem::Monoclinic, UniqueAxis::C},
        {CrystalSystem::Orthorhombic, UniqueAxis::None},
        {CrystalSystem::Tetragonal, UniqueAxis::None},
        {CrystalSystem::Hexagonal, UniqueAxis::None},
        {CrystalSystem::Rhombohedral, UniqueAxis::None},
        {CrystalSystem::Cubic, UniqueAxis::None},
    };
    // A four-fold rotation about c turns the metric with only g11 = 1 into one with only g22 = 1.
    // That rejects every candidate up to orthorhombic, which all have g11 as a parameter of its
    // own; the tetragonal column (1, 1, 0, 0, 0, 0) is kept, so Tetragonal is returned.
    for (const LatticeSymmetry& candidate : kCandidates) {
        const MetricModel model(candidate);
        bool kept = true;
        // The metric is linear in the parameters: each parameter's own metric must be kept.
        for (std::size_t p = 0; p < model.ParameterCount() && kept; ++p) {
            std::vector<double> unit(model.ParameterCount(), 0.0);
            unit[p] = 1.0;
            const ReciprocalMetric g = model.Metric(unit);
            // With no operators, or none that are integral, nothing clears the flag and the first
            // candidate, Triclinic, is returned.
            for (const SymmetryOperator& op : operators)
                if (IntegralRotation(op) && !KeepsMetric(op, g)) kept = false;
        }
        if (kept) return candidate;
    }
    // Reached when even the single cubic column is not kept. The caller cannot tell this from a
    // triclinic result found in the loop.
    return {CrystalSystem::Triclinic, UniqueAxis::None};
}

}  // namespace Numerics
