// The structure a direct-space search moves: a reference crystal whose motion groups are placed
// and turned as rigid bodies and whose torsion twisters set dihedral angles, with the trial
// coordinates that a set of parameters gives and the close contacts of a trial.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/structure_factors.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

// Atoms are numbered from 0 in the crystal's order (the model's atom-scope order).
struct MotionGroup {
    std::vector<std::size_t> atoms;
};

// The dihedral a-b-c-d and the atoms that turn with d about the axis b->c (d among them; a, b
// and c not).
struct TorsionTwister {
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t c = 0;
    std::size_t d = 0;
    std::vector<std::size_t> moving;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

// A unit quaternion w + x i + y j + z k.
struct Quaternion {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The rotation matrix of a unit quaternion (normalised first).
Matrix3 RotationOf(const Quaternion& q);
// The rotation by `angle` radians about the unit axis, applied after q.
Quaternion Rotated(const Quaternion& q, const std::array<double, 3>& axis, double angle);

// Where a motion group stands: its centre (the centroid of its atoms in the reference) anywhere in
// the cell, in fractional coordinates, and its orientation relative to the reference.
struct GroupPlacement {
    Vector3 centre{};
    Quaternion orientation;
};

// The parameters of one trial: a placement per group and a dihedral angle (radians) per twister,
// in the order of the model's groups and twisters.
struct TrialParameters {
    std::vector<GroupPlacement> groups;
    std::vector<double> angles;
};

// A group's move from the reference, p' = R p + t with p in the Cartesian frame of the cell
// (Orthogonalisation, angstrom).
struct GroupMove {
    Matrix3 rotation{};
    Vector3 translation{};
};

class SearchModel {
public:
    // The reference atoms in fractional coordinates. Throws std::invalid_argument for an atom
    // number out of range, an atom in two groups, a group without atoms, a twister whose atoms
    // a, b, c, d are not four different atoms, a twister that moves a, b or c, or does not move d.
    SearchModel(const UnitCell& cell, const std::vector<Vector3>& reference,
                std::vector<MotionGroup> groups, std::vector<TorsionTwister> twisters);

    std::size_t AtomCount() const { return m_reference.size(); }
    std::size_t GroupCount() const { return m_groups.size(); }
    std::size_t TwisterCount() const { return m_twisters.size(); }
    const std::vector<MotionGroup>& Groups() const { return m_groups; }
    const std::vector<TorsionTwister>& Twisters() const { return m_twisters; }
    const Orthogonalisation& Frame() const { return m_frame; }
    // The reference in Cartesian coordinates.
    const std::vector<Vector3>& Reference() const { return m_reference; }
    // The group each atom belongs to, or GroupCount() for none.
    std::size_t GroupOf(std::size_t atom) const { return m_groupOf[atom]; }

    // The parameters of the reference itself: each group at its own centre, unturned, and each
    // twister at the reference's dihedral.
    TrialParameters ReferenceParameters() const;

    GroupMove MoveOf(std::size_t group, const GroupPlacement& placement) const;

    // The trial: the reference with every group moved (MoveOf), then every twister's dihedral set
    // in order, the side it moves turned about b->c by the difference; atoms in no group stay
    // unless a twister moves them. Cartesian coordinates.
    void Coordinates(const TrialParameters& parameters, std::vector<Vector3>& cartesian) const;

    // The dihedral a-b-c-d in radians, in (-pi, pi], by IUPAC's convention as the model documents
    // measure it: with b1 = b - a, b2 = c - b, b3 = d - c,
    // phi = atan2(|b2| b1.(b2 x b3), (b1 x b2).(b2 x b3)), positive when d, seen along b->c, lies
    // counter-clockwise of a (0 when the atoms make no angle).
    static double Dihedral(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);

private:
    Orthogonalisation m_frame;
    std::vector<Vector3> m_reference;
    std::vector<MotionGroup> m_groups;
    std::vector<TorsionTwister> m_twisters;
    std::vector<std::size_t> m_groupOf;
    std::vector<Vector3> m_centres;  // Cartesian centroid of each group in the reference
};

// Close contacts of a trial: pairs of an atom and an image of an atom (any operator, any lattice
// translation) nearer than a distance, where the two are not one rigid unit in place (the same
// group, or both in no group, under the identity without translation). The count is the number
// of close neighbours summed over the atoms of the asymmetric unit, so a contact between two of
// its atoms counts twice and one between an atom and its own image once from each side.
class CloseContacts {
public:
    CloseContacts(const SearchModel& model, const std::vector<SymmetryOperator>& operators,
                  double distance);
    std::size_t Count(const std::vector<Vector3>& cartesian) const;

private:
    const SearchModel* m_model;
    std::vector<SymmetryOperator> m_operators;
    std::vector<bool> m_identity;  // whether each operator is x, y, z
    double m_distance;
};

}  // namespace Numerics
