// Candidate space groups with their reflection conditions, by Laue class.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "server/numerics/crystal_system.h"

namespace Numerics {

// A candidate space group and its reflection conditions, written as in International Tables
// Vol. A (e.g. "0kl: k+l=2n; h00: h=2n", hexagonal zones in three indices: hhl for hh-2hl,
// h-hl for h-h0l) for one representative of each class of equivalent zones; the group's Laue
// rotations carry them to the equivalent zones, so an hkl is allowed when every image of it
// under those rotations meets every condition of its zone.
class SpaceGroup {
public:
    enum class Laue {
        Triclinic,     // -1
        Monoclinic,    // 2/m, unique axis b in the frame the conditions are written in
        Orthorhombic,  // mmm
        Tetragonal4m,  // 4/m
        Tetragonal4mmm,
        Trigonal3,  // -3, hexagonal axes
        Trigonal3m1,
        Trigonal31m,
        Hexagonal6m,
        Hexagonal6mmm,
        CubicM3,  // m-3
        CubicM3m,
        Rhombohedral3,  // -3, rhombohedral axes
        Rhombohedral3m,
    };

    // `frame` maps an hkl of the setting to the frame of the conditions: the conditions see
    // (hkl[frame[0]], hkl[frame[1]], hkl[frame[2]]) (a monoclinic group written with unique axis
    // b used with unique axis c or a). Throws std::logic_error for unreadable conditions.
    SpaceGroup(int number, std::string symbol, std::string setting, std::string extinction,
               const std::string& conditions, Laue laue, std::array<int, 3> frame = {0, 1, 2});

    int Number() const { return m_number; }                         // International Tables
    const std::string& Symbol() const { return m_symbol; }          // "P4_2/mnm"
    const std::string& Setting() const { return m_setting; }        // "", "C-Unique", ...
    const std::string& Extinction() const { return m_extinction; }  // "P - n -"
    bool Allows(int h, int k, int l) const;

private:
    struct Rule {
        int zone;
        int coefficients[3];
        int modulus;
    };
    int m_number;
    std::string m_symbol;
    std::string m_setting;
    std::string m_extinction;
    std::vector<Rule> m_rules;
    std::vector<std::array<int, 9>> m_rotations;  // row i: the image of the i-th unit index
    std::array<int, 3> m_frame;
};

// A modest list of candidates for the lattice, in order of International Tables number:
// tetragonal 33 groups, cubic 10, orthorhombic 11, hexagonal and trigonal (hexagonal axes,
// R obverse) 12, monoclinic 7 in the setting of the unique axis, rhombohedral axes 4,
// triclinic 2. Orthorhombic groups are in their standard settings only.
std::vector<SpaceGroup> CandidateSpaceGroups(const LatticeSymmetry& symmetry);

}  // namespace Numerics
