// Crystal systems and their metric constraints: free cell parameters, the cell they give, and the
// system a cell belongs to.
#pragma once

#include <vector>

#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

// The lattice metric classes used for cell refinement and space-group candidates. Trigonal
// lattices in hexagonal axes are Hexagonal; Rhombohedral is a rhombohedral lattice in
// rhombohedral axes (a = b = c, alpha = beta = gamma).
enum class CrystalSystem {
    Unknown,
    Triclinic,
    Monoclinic,
    Orthorhombic,
    Tetragonal,
    Rhombohedral,
    Hexagonal,
    Cubic,
};

// The unique (two-fold) axis of a monoclinic lattice; None for every other system.
enum class UniqueAxis { None, A, B, C };

struct LatticeSymmetry {
    CrystalSystem system = CrystalSystem::Triclinic;
    UniqueAxis uniqueAxis = UniqueAxis::None;
};

const char* CrystalSystemName(CrystalSystem system);  // "tetragonal", ...

// The highest-symmetry system the cell's metric shows: edges equal within a relative 1e-3 and
// angles equal to 90, 120 or each other within 0.02 degrees (a cell with two decimals keeps its
// symmetry). Validates the cell (std::invalid_argument).
LatticeSymmetry DeriveLatticeSymmetry(const UnitCell& cell);

// The requested system checked against the cell (Unknown: derived). A monoclinic cell's unique
// axis is the one whose angle is not 90 degrees (B when all are). Throws std::invalid_argument
// when the cell is more than 1 % in an edge or 1 degree in an angle away from the nearest cell of
// that system.
LatticeSymmetry ResolveLatticeSymmetry(const UnitCell& cell, CrystalSystem requested);

// The lattice system that the rotations of the operators require of the metric: the least
// symmetric system each of whose metrics they all keep, R G* R^T = G* for h' = h R (tetragonal for
// P4_2/mnm, cubic for Fd-3m, hexagonal for P3_121 in hexagonal axes, monoclinic with its unique
// axis for P2_1/c). Triclinic when they require nothing (the identity and the inversion alone, no
// operators) or keep no system's metrics; rotations that are not integral are passed over.
LatticeSymmetry RequiredLatticeSymmetry(const std::vector<SymmetryOperator>& operators);

// The reciprocal metric of the system as a linear model, Q(hkl) = sum_i p_i basis_i(hkl): for
// example tetragonal Q = A (h^2 + k^2) + C l^2, hexagonal Q = A (h^2 + hk + k^2) + C l^2,
// monoclinic (b unique) Q = A h^2 + B k^2 + C l^2 + D hl, triclinic the six entries of G*.
class MetricModel {
public:
    explicit MetricModel(const LatticeSymmetry& symmetry);

    std::size_t ParameterCount() const { return m_columns.size(); }
    // basis_i(hkl) for each parameter i.
    std::vector<double> Basis(int h, int k, int l) const;
    ReciprocalMetric Metric(const std::vector<double>& parameters) const;
    // The parameters whose metric is nearest to g (least squares on the six entries of G*).
    std::vector<double> Parameters(const ReciprocalMetric& g) const;

private:
    // Each parameter adds its column to (g11, g22, g33, g12, g13, g23).
    std::vector<std::vector<double>> m_columns;
};

}  // namespace Numerics
