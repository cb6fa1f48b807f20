// The structure a direct-space search moves, and the close contacts of a trial.
#include "server/numerics/search_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "server/numerics/angles.h"

namespace Numerics {
namespace {

// Builds the atom positions of a trial structure and counts its short contacts, working in
// Cartesian coordinates and turning to fractional ones only where symmetry operators act. The
// SearchModel constructor checks every atom number and stores the reference with one centroid per
// group, which lets Coordinates index atoms without further checks. Coordinates starts afresh from
// that reference, places the groups rigidly and then sets the dihedrals one after another. Its
// output goes to CloseContacts::Count, which holds a pointer to the model for the frame and the
// group of each atom, so the model must outlive it.
Vector3 Difference(const Vector3& to, const Vector3& from) {
    return {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
}
// The order of the factors fixes the handedness: both the sign of Dihedral and the sense of the
// turn in Coordinates rest on it, and they must agree for a twister to reach its angle.
Vector3 Cross(const Vector3& u, const Vector3& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
double Dot(const Vector3& u, const Vector3& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}
// Multiplies a column vector from the left by a matrix held in rows, unlike the reflection code,
// where hkl is a row multiplied from the right.
Vector3 Times(const Matrix3& m, const Vector3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Messages count atoms from 1 although the indices start at 0: index 5 in a model of 5 atoms is
// reported as "atom 6 of 5".
void RequireAtom(std::size_t atom, std::size_t count, const char* what) {
    if (atom >= count) {
        throw std::invalid_argument(std::string(what) + " names atom " + std::to_string(atom + 1) +
                                    " of " + std::to_string(count));
    }
}

}  // namespace

// Every entry is quadratic in the components, so q and -q give the same matrix. With w = z =
// 0.7071 and x = y = 0 the rows come out as (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn
// taking x to y. The four components must not all be zero, as the norm divides them.
Matrix3 RotationOf(const Quaternion& q) {
    const double norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const double w = q.w / norm, x = q.x / norm, y = q.y / norm, z = q.z / norm;
    return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
             {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
             {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

// The product r q of the turn r = (cos(angle / 2), sin(angle / 2) axis) and q, renormalised so
// that rounding does not pile up over many turns.
Quaternion Rotated(const Quaternion& q, const std::array<double, 3>& axis, double angle) {
    // RotationOf uses the components in pairs, which doubles the angle, hence the half here. The
    // axis must have unit length: another length would survive the renormalisation as a different
    // angle.
    const double c = std::cos(0.5 * angle);
    const double s = std::sin(0.5 * angle);
    const double rw = c, rx = s * axis[0], ry = s * axis[1], rz = s * axis[2];
    // The new turn stands on the left, so its axis is fixed in the Cartesian frame; with the
    // factors swapped it would be carried along by q.
    Quaternion p{
        rw * q.w - rx * q.x - ry * q.y - rz * q.z, rw * q.x + rx * q.w + ry * q.z - rz * q.y,
        rw * q.y - rx * q.z + ry * q.w + rz * q.x, rw * q.z + rx * q.y - ry * q.x + rz * q.w};
    const double norm = std::sqrt(p.w * p.w + p.x * p.x + p.y * p.y + p.z * p.z);
    p.w /= norm;
    p.x /= norm;
    p.y /= norm;
    p.z /= norm;
    return p;
}

SearchModel::SearchModel(const UnitCell& cell, const std::vector<Vector3>& reference,
                         std::vector<MotionGroup> groups, std::vector<TorsionTwister> twisters)
    : m_frame(cell), m_groups(std::move(groups)), m_twisters(std::move(twisters)) {
    const std::size_t n = reference.size();
    m_reference.reserve(n);
    for (const Vector3& f : reference) {
        // A NaN makes every later comparison false, so a bad coordinate would otherwise pass
        // through Count as an atom without contacts.
        for (double coordinate : f) {
            if (!std::isfinite(coordinate)) {
                throw std::invalid_argument("a reference atom has a non-finite coordinate");
            }
        }
        m_reference.push_back(m_frame.ToCartesian(f));
    }
    // The number of groups, one past the last index, marks an atom in no group. GroupOf hands this
    // value out, and the duplicate test below relies on it.
    m_groupOf.assign(n, m_groups.size());
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        // An empty group would have its centroid divided by zero.
        if (m_groups[g].atoms.empty()) {
            throw std::invalid_argument("motion group " + std::to_string(g + 1) + " has no atoms");
        }
        Vector3 centre{};
        for (std::size_t atom : m_groups[g].atoms) {
            RequireAtom(atom, n, "a motion group");
            // An atom listed twice within one group is caught here too, since its entry was set
            // the first time.
            if (m_groupOf[atom] != m_groups.size()) {
                throw std::invalid_argument("atom " + std::to_string(atom + 1) +
                                            " is in two motion groups");
            }
            m_groupOf[atom] = g;
            for (int i = 0; i < 3; ++i) {
                centre[i] += m_reference[atom][i];
            }
        }
        // The centroid is unweighted and taken from the coordinates as given, without bringing
        // atoms to a common lattice image.
        for (double& coordinate : centre) {
            coordinate /= static_cast<double>(m_groups[g].atoms.size());
        }
        m_centres.push_back(centre);
    }
    for (std::size_t t = 0; t < m_twisters.size(); ++t) {
        const TorsionTwister& twister = m_twisters[t];
        const std::size_t ends[4] = {twister.a, twister.b, twister.c, twister.d};
        for (std::size_t atom : ends) {
            RequireAtom(atom, n, "a torsion twister");
        }
        // If b and c were one atom there would be no axis, and any other coincidence leaves the
        // dihedral without meaning.
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                if (ends[i] == ends[j]) {
                    throw std::invalid_argument("torsion twister " + std::to_string(t + 1) +
                                                " names one atom twice");
                }
            }
        }
        bool movesD = false;
        for (std::size_t atom : twister.moving) {
            RequireAtom(atom, n, "a torsion twister");
            // The turn computed in Coordinates is the change the dihedral needs while a, b and c
            // stand still. If a turned along with d, the angle would not change at all.
            if (atom == twister.a || atom == twister.b || atom == twister.c) {
                throw std::invalid_argument("torsion twister " + std::to_string(t + 1) +
                                            " moves an atom of its axis");
            }
            movesD = movesD || atom == twister.d;
        }
        if (!movesD) {
            throw std::invalid_argument("torsion twister " + std::to_string(t + 1) +
                                        " does not move its last atom");
        }
    }
}

// Given to Coordinates, these parameters return the reference up to rounding: the rotations are
// identities, the translations vanish and every twister finds its angle already set.
TrialParameters SearchModel::ReferenceParameters() const {
    TrialParameters parameters;
    for (const Vector3& centre : m_centres) {
        parameters.groups.push_back({m_frame.ToFractional(centre), Quaternion{}});
    }
    for (const TorsionTwister& t : m_twisters) {
        parameters.angles.push_back(
            Dihedral(m_reference[t.a], m_reference[t.b], m_reference[t.c], m_reference[t.d]));
    }
    return parameters;
}

// p' = R (p - c) + c' with c the reference centre and c' the placed one: t = c' - R c.
GroupMove SearchModel::MoveOf(std::size_t group, const GroupPlacement& placement) const {
    // With R a quarter turn about z, c = (1, 0, 0) and c' = (5, 0, 0), R c is (0, 1, 0) and t is
    // (5, -1, 0). An atom at (2, 0, 0) then lands on (5, 1, 0), still 1 from the centre.
    GroupMove move;
    move.rotation = RotationOf(placement.orientation);
    const Vector3 placed = m_frame.ToCartesian(placement.centre);
    const Vector3 turned = Times(move.rotation, m_centres.at(group));
    move.translation = Difference(placed, turned);
    return move;
}

void SearchModel::Coordinates(const TrialParameters& parameters,
                              std::vector<Vector3>& cartesian) const {
    if (parameters.groups.size() != m_groups.size() ||
        parameters.angles.size() != m_twisters.size()) {
        throw std::invalid_argument("the trial's parameters do not match the model");
    }
    // Starting from the reference each time keeps rounding from building up over trials, and gives
    // atoms in no group their positions.
    cartesian = m_reference;
    for (std::size_t g = 0; g < m_groups.size(); ++g) {
        const GroupMove move = MoveOf(g, parameters.groups[g]);
        for (std::size_t atom : m_groups[g].atoms) {
            const Vector3 turned = Times(move.rotation, m_reference[atom]);
            for (int i = 0; i < 3; ++i) {
                cartesian[atom][i] = turned[i] + move.translation[i];
            }
        }
    }
    // Rodrigues' formula about the unit axis u through b: v' = v cos(t) + (u x v) sin(t) +
    // u (u.v)(1 - cos(t)) for v = p - b, which raises the dihedral by t.
    for (std::size_t t = 0; t < m_twisters.size(); ++t) {
        // The four atoms are read as the groups and earlier twisters left them, so the order
        // matters: a later twister that moves only some of an earlier one's four atoms can change
        // the angle already set.
        const TorsionTwister& twister = m_twisters[t];
        const Vector3 b = cartesian[twister.b];
        const Vector3 axis = Difference(cartesian[twister.c], b);
        const double length = std::sqrt(Dot(axis, axis));
        // When b and c coincide there is no axis to turn about, and the twister is skipped.
        // Written as a negation, the test also catches a NaN length.
        if (!(length > 0.0)) {
            continue;
        }
        const Vector3 u{axis[0] / length, axis[1] / length, axis[2] / length};
        // The difference need not be brought into (-pi, pi], because only its sine and cosine are
        // used: from -170 to 170 degrees it is 340, the same turn as -20.
        const double turn =
            parameters.angles[t] -
            Dihedral(cartesian[twister.a], b, cartesian[twister.c], cartesian[twister.d]);
        const double cosine = std::cos(turn), sine = std::sin(turn);
        for (std::size_t atom : twister.moving) {
            const Vector3 v = Difference(cartesian[atom], b);
            const Vector3 uv = Cross(u, v);
            const double along = Dot(u, v) * (1.0 - cosine);
            for (int i = 0; i < 3; ++i) {
                // The part of v along the axis and its distance from the axis are both kept. For u
                // = (0, 0, 1), v = (1, 0, 2) and a quarter turn, v becomes (0, 1, 2).
                cartesian[atom][i] = b[i] + v[i] * cosine + uv[i] * sine + u[i] * along;
            }
        }
    }
}

double SearchModel::Dihedral(const Vector3& a, const Vector3& b, const Vector3& c,
                             const Vector3& d) {
    // For a = (1, 0, 0), b = (0, 0, 0), c = (0, 0, 1), d = (0, 1, 1), n2 is (-1, 0, 0) and b1 x b2
    // is (0, 1, 0), so atan2(1, 0) gives +pi/2. The factor |b2| puts both arguments on one scale,
    // which spares normalising the vectors.
    const Vector3 b1 = Difference(b, a), b2 = Difference(c, b), b3 = Difference(d, c);
    const Vector3 n2 = Cross(b2, b3);
    const double angle = std::atan2(std::sqrt(Dot(b2, b2)) * Dot(b1, n2), Dot(Cross(b1, b2), n2));
    // A flat trans arrangement can give a sine term of -0.0, for which atan2 returns -pi; folding
    // it keeps the range half open.
    return angle <= -kPi ? kPi : angle;
}

CloseContacts::CloseContacts(const SearchModel& model,
                             const std::vector<SymmetryOperator>& operators, double distance)
    : m_model(&model), m_operators(operators), m_distance(distance) {
    for (const SymmetryOperator& op : m_operators) {
        bool identity = true;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // The comparison is exact, so x+1,y,z is not marked as the identity even though it
                // differs by a lattice vector only.
                identity = identity && op.rotation[i][j] == (i == j ? 1.0 : 0.0);
            }
            identity = identity && op.translation[i] == 0.0;
        }
        m_identity.push_back(identity);
    }
}

// Every image of atom j near atom i: the image's fractional difference from i is brought to the
// nearest lattice point, and the 27 translations around it are tried, which finds every image
// within the distance unless a cell edge is shorter than it.
std::size_t CloseContacts::Count(const std::vector<Vector3>& cartesian) const {
    // The work grows with operators times atoms squared times 27: 8 operators and 20 atoms take
    // 86400 distances.
    const Orthogonalisation& frame = m_model->Frame();
    const std::size_t n = cartesian.size();
    std::vector<Vector3> fractional(n);
    for (std::size_t i = 0; i < n; ++i) {
        fractional[i] = frame.ToFractional(cartesian[i]);
    }
    const double limit = m_distance * m_distance;
    std::size_t contacts = 0;
    for (std::size_t o = 0; o < m_operators.size(); ++o) {
        const SymmetryOperator& op = m_operators[o];
        for (std::size_t j = 0; j < n; ++j) {
            Vector3 image;
            for (int r = 0; r < 3; ++r) {
                image[r] = op.rotation[r][0] * fractional[j][0] +
                           op.rotation[r][1] * fractional[j][1] +
                           op.rotation[r][2] * fractional[j][2] + op.translation[r];
            }
            for (std::size_t i = 0; i < n; ++i) {
                // Atoms in no group share the value GroupCount() and so count as one unit among
                // themselves.
                const bool sameUnit = m_model->GroupOf(i) == m_model->GroupOf(j);
                Vector3 nearest;
                for (int r = 0; r < 3; ++r) {
                    const double d = image[r] - fractional[i][r];
                    nearest[r] = d - std::round(d);
                }
                // The lattice vector that the rounding took out is needed again to tell which of
                // the 27 translations is the atom's own place. For atoms at 0.05 and 0.95 the
                // difference 0.9 gives nearest -0.1 and shift 1: u = 0 is the neighbour across the
                // cell face, u = 1 the untranslated atom.
                const Vector3 shift{std::round(image[0] - fractional[i][0]),
                                    std::round(image[1] - fractional[i][1]),
                                    std::round(image[2] - fractional[i][2])};
                for (int u = -1; u <= 1; ++u) {
                    for (int v = -1; v <= 1; ++v) {
                        for (int w = -1; w <= 1; ++w) {
                            // Whole numbers are compared here, so the equality of doubles is
                            // exact.
                            const bool inPlace = m_identity[o] && shift[0] - u == 0.0 &&
                                                 shift[1] - v == 0.0 && shift[2] - w == 0.0;
                            if (inPlace && sameUnit) {
                                continue;
                            }
                            // In an oblique cell, rounding each fraction need not give the
                            // shortest vector, which is why the neighbouring translations are
                            // measured too.
                            const Vector3 r =
                                frame.ToCartesian({nearest[0] + u, nearest[1] + v, nearest[2] + w});
                            // Squares are compared to save a root; a pair at exactly the distance
                            // is not a contact.
                            if (Dot(r, r) < limit) {
                                ++contacts;
                            }
                        }
                    }
                }
            }
        }
    }
    return contacts;
}

}  // namespace Numerics
