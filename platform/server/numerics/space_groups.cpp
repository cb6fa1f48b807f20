// Candidate space groups with their reflection conditions, by Laue class.
#include "server/numerics/space_groups.h"

#include <cctype>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace Numerics {
namespace {

using Rotation = std::array<int, 9>;

// Zones of reflections a condition applies to (International Tables notation).
const char* const kZones[] = {"hkl",  "0kl", "h0l", "hk0", "hhl",
                              "h-hl", "h00", "0k0", "00l", "hhh"};

// The zone number is an index into kZones, so the cases must keep that array's order. Zones
// overlap, and a reflection answers to the rules of each one it lies in: (0, 0, 3) belongs to 00l
// but also to 0kl, h0l, hhl and h-hl.
bool InZone(int zone, int h, int k, int l) {
    switch (zone) {
        case 0:
            return true;
        case 1:
            return h == 0;
        case 2:
            return k == 0;
        case 3:
            return l == 0;
        case 4:
            return h == k;
        case 5:
            return k == -h;
        case 6:
            return k == 0 && l == 0;
        case 7:
            return h == 0 && l == 0;
        case 8:
            return h == 0 && k == 0;
        case 9:
            return h == k && k == l;
    }
    return false;
}

// Blank text gives an empty string. The casts to unsigned char are needed because isspace is
// undefined for negative character values.
std::string Trim(const std::string& text) {
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
    return text.substr(from, to - from);
}

// Neighbouring or trailing separators give empty parts, and empty text gives one empty part, not
// none; the SpaceGroup constructor skips such clauses.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    // Running one step past the end closes the last part, which no separator follows.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            parts.push_back(Trim(text.substr(from, i - from)));
            from = i + 1;
        }
    }
    return parts;
}

// "-h+2k+l" -> {-1, 2, 1}.
std::array<int, 3> ParseLinearForm(const std::string& text, const std::string& context) {
    // Each pass reads an optional sign, optional digits and one of the letters h, k, l. Blanks
    // inside a form are not accepted, as callers trim only its ends.
    std::array<int, 3> c = {0, 0, 0};
    std::size_t i = 0;
    while (i < text.size()) {
        int sign = 1;
        if (text[i] == '+' || text[i] == '-') {
            sign = text[i] == '-' ? -1 : 1;
            ++i;
        }
        int factor = 0;
        bool digits = false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            factor = 10 * factor + (text[i] - '0');
            digits = true;
            ++i;
        }
        const std::string letters = "hkl";
        // A form that ends after a sign or a number has no letter and is treated like an unknown
        // character. The condition texts are built into the program, so a bad one is reported as a
        // logic error.
        const std::size_t index = i < text.size() ? letters.find(text[i]) : std::string::npos;
        if (index == std::string::npos)
            throw std::logic_error("unreadable reflection condition '" + context + "'");
        // The digits flag tells a missing factor, which means 1, from a written one. Adding rather
        // than assigning lets a letter appear twice.
        c[index] += sign * (digits ? factor : 1);
        ++i;
    }
    return c;
}

// The images become the rows, because the row (h, k, l) times the matrix is h times the first row
// plus k times the second plus l times the third.
Rotation FromImages(std::array<int, 3> h, std::array<int, 3> k, std::array<int, 3> l) {
    return {h[0], h[1], h[2], k[0], k[1], k[2], l[0], l[1], l[2]};
}

Rotation Compose(const Rotation& first, const Rotation& second) {
    // Row vectors: (hkl) first then second is (hkl) (first second).
    Rotation r{};
    // Composing kFourC with itself gives the rows (-1, 0, 0), (0, -1, 0), (0, 0, 1), which is
    // kTwoC.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int m = 0; m < 3; ++m) r[i * 3 + j] += first[i * 3 + m] * second[m * 3 + j];
        }
    }
    return r;
}

// Generators as maps of (h, k, l), given by the images of 100, 010, 001.
const Rotation kTwoA = FromImages({1, 0, 0}, {0, -1, 0}, {0, 0, -1});              // (h, -k, -l)
const Rotation kTwoB = FromImages({-1, 0, 0}, {0, 1, 0}, {0, 0, -1});              // (-h, k, -l)
const Rotation kTwoC = FromImages({-1, 0, 0}, {0, -1, 0}, {0, 0, 1});              // (-h, -k, l)
const Rotation kFourC = FromImages({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});              // (-k, h, l)
const Rotation kTwoDiagonal = FromImages({0, 1, 0}, {1, 0, 0}, {0, 0, -1});        // (k, h, -l)
const Rotation kTwoAntiDiagonal = FromImages({0, -1, 0}, {-1, 0, 0}, {0, 0, -1});  // (-k,-h,-l)
// On hexagonal axes this cycles h, k and -h-k: (1, 0, 0) goes to (0, -1, 0), then to (-1, 1, 0)
// and back.
const Rotation kThreeHex = FromImages({0, -1, 0}, {1, -1, 0}, {0, 0, 1});          // (k, -h-k, l)
// Three steps reverse h and k: (1, 0, 0) passes through (1, -1, 0) and (0, -1, 0) to (-1, 0, 0).
const Rotation kSixHex = FromImages({1, -1, 0}, {1, 0, 0}, {0, 0, 1});             // (h+k, -h, l)
// The cyclic exchange of the indices serves both the cubic groups and the trigonal ones on
// rhombohedral axes.
const Rotation kThreeBody = FromImages({0, 0, 1}, {1, 0, 0}, {0, 1, 0});           // (k, l, h)

// Proper rotations suffice and the inversion is left out: negating hkl keeps it in its zone and
// only changes the sign of each linear form, so h and -h pass or fail together.
std::vector<Rotation> Generators(SpaceGroup::Laue laue) {
    using L = SpaceGroup::Laue;
    switch (laue) {
        case L::Triclinic:
            return {};
        case L::Monoclinic:
            return {kTwoB};
        case L::Orthorhombic:
            return {kTwoA, kTwoB, kTwoC};
        case L::Tetragonal4m:
            return {kFourC};
        case L::Tetragonal4mmm:
            return {kFourC, kTwoDiagonal};
        case L::Trigonal3:
            return {kThreeHex};
        case L::Trigonal3m1:
            // The twofold must suit the zone named in the conditions. This one takes (h, -h, l) to
            // its own negative and goes with the h-hl clauses of the 3m1 groups; kTwoAntiDiagonal
            // does the same for (h, h, l) and goes with the hhl clauses of the 31m groups.
            return {kThreeHex, kTwoDiagonal};
        case L::Trigonal31m:
            return {kThreeHex, kTwoAntiDiagonal};
        case L::Hexagonal6m:
            return {kSixHex};
        case L::Hexagonal6mmm:
            return {kSixHex, kTwoDiagonal};
        case L::CubicM3:
            return {kTwoA, kTwoB, kTwoC, kThreeBody};
        case L::CubicM3m:
            return {kTwoA, kTwoB, kTwoC, kThreeBody, kFourC};
        case L::Rhombohedral3:
            return {kThreeBody};
        case L::Rhombohedral3m:
            // On rhombohedral axes the glide condition is written for hhl, hence the antidiagonal
            // twofold here.
            return {kThreeBody, kTwoAntiDiagonal};
    }
    return {};
}

// The rotation group the generators span (closure under composition).
std::vector<Rotation> RotationGroup(SpaceGroup::Laue laue) {
    std::vector<Rotation> group = {FromImages({1, 0, 0}, {0, 1, 0}, {0, 0, 1})};
    const std::vector<Rotation> generators = Generators(laue);
    // The group grows while it is walked, so the loop goes by index and reads the size anew each
    // time. It ends when no product is new: with kFourC alone the list reaches four members, and
    // the next product is the identity again. Inverses need no step of their own, being powers in
    // a finite group.
    for (std::size_t i = 0; i < group.size(); ++i) {
        for (const Rotation& generator : generators) {
            const Rotation next = Compose(group[i], generator);
            bool known = false;
            for (const Rotation& r : group) known = known || r == next;
            if (!known) group.push_back(next);
        }
    }
    return group;
}

// One row of a table. Conditions are clauses parted by ";", each a zone, a colon, linear forms
// parted by commas and a modulus such as "=2n"; an empty text means no condition. Only this text
// decides which reflections are allowed, while the extinction symbol is merely reported.
struct Entry {
    int number;
    const char* symbol;
    const char* extinction;
    const char* conditions;
    SpaceGroup::Laue laue;
};

using L = SpaceGroup::Laue;

const char* const kI = "hkl: h+k+l=2n";
// All three sums must be even, as for hkl all odd or all even: (1, 1, 1) passes, while (1, 1, 0)
// fails on h+l.
const char* const kF = "hkl: h+k,h+l,k+l=2n";

// A condition is written for one zone of each equivalent family, since Allows tests every rotated
// hkl; 0kl thus covers h0l through the fourfold axis. Rows stand in order of number, in this table
// as in the others, and the ranking relies on that order among ties.
const Entry kTetragonal[] = {
    {75, "P4", "P - - -", "", L::Tetragonal4m},
    {76, "P4_1", "P 4_1 - -", "00l: l=4n", L::Tetragonal4m},
    {77, "P4_2", "P 4_2 - -", "00l: l=2n", L::Tetragonal4m},
    {79, "I4", "I - - -", kI, L::Tetragonal4m},
    {80, "I4_1", "I 4_1 - -", "hkl: h+k+l=2n; 00l: l=4n", L::Tetragonal4m},
    {83, "P4/m", "P - - -", "", L::Tetragonal4m},
    {84, "P4_2/m", "P 4_2 - -", "00l: l=2n", L::Tetragonal4m},
    {85, "P4/n", "P n - -", "hk0: h+k=2n", L::Tetragonal4m},
    {86, "P4_2/n", "P 4_2/n - -", "hk0: h+k=2n; 00l: l=2n", L::Tetragonal4m},
    {87, "I4/m", "I - - -", kI, L::Tetragonal4m},
    {88, "I4_1/a", "I 4_1/a - -", "hkl: h+k+l=2n; hk0: h,k=2n; 00l: l=4n", L::Tetragonal4m},
    {102, "P4_2nm", "P - n -", "0kl: k+l=2n", L::Tetragonal4mmm},
    {118, "P-4n2", "P - n -", "0kl: k+l=2n", L::Tetragonal4mmm},
    {123, "P4/mmm", "P - - -", "", L::Tetragonal4mmm},
    {124, "P4/mcc", "P - c c", "0kl: l=2n; hhl: l=2n", L::Tetragonal4mmm},
    {125, "P4/nbm", "P n b -", "hk0: h+k=2n; 0kl: k=2n", L::Tetragonal4mmm},
    {126, "P4/nnc", "P n n c", "hk0: h+k=2n; 0kl: k+l=2n; hhl: l=2n", L::Tetragonal4mmm},
    {127, "P4/mbm", "P - b -", "0kl: k=2n", L::Tetragonal4mmm},
    {128, "P4/mnc", "P - n c", "0kl: k+l=2n; hhl: l=2n", L::Tetragonal4mmm},
    {129, "P4/nmm", "P n - -", "hk0: h+k=2n", L::Tetragonal4mmm},
    {130, "P4/ncc", "P n c c", "hk0: h+k=2n; 0kl: l=2n; hhl: l=2n", L::Tetragonal4mmm},
    {131, "P4_2/mmc", "P - - c", "hhl: l=2n", L::Tetragonal4mmm},
    {132, "P4_2/mcm", "P - c -", "0kl: l=2n", L::Tetragonal4mmm},
    {133, "P4_2/nbc", "P n b c", "hk0: h+k=2n; 0kl: k=2n; hhl: l=2n", L::Tetragonal4mmm},
    {134, "P4_2/nnm", "P n n -", "hk0: h+k=2n; 0kl: k+l=2n", L::Tetragonal4mmm},
    {135, "P4_2/mbc", "P - b c", "0kl: k=2n; hhl: l=2n", L::Tetragonal4mmm},
    {136, "P4_2/mnm", "P - n -", "0kl: k+l=2n", L::Tetragonal4mmm},
    {137, "P4_2/nmc", "P n - c", "hk0: h+k=2n; hhl: l=2n", L::Tetragonal4mmm},
    {138, "P4_2/ncm", "P n c -", "hk0: h+k=2n; 0kl: l=2n", L::Tetragonal4mmm},
    {139, "I4/mmm", "I - - -", kI, L::Tetragonal4mmm},
    {140, "I4/mcm", "I - c -", "hkl: h+k+l=2n; 0kl: k,l=2n", L::Tetragonal4mmm},
    {141, "I4_1/amd", "I 4_1/a - d", "hkl: h+k+l=2n; hk0: h,k=2n; hhl: 2h+l=4n", L::Tetragonal4mmm},
    {142, "I4_1/acd", "I 4_1/a c d", "hkl: h+k+l=2n; hk0: h,k=2n; 0kl: k,l=2n; hhl: 2h+l=4n",
     L::Tetragonal4mmm},
};

// The Laue class of a row changes what its conditions mean. In Pa-3, (0, 1, 2) fails 0kl: k=2n,
// but (1, 0, 2) passes, as the threefold axis only brings it to (0, 2, 1) in that zone. The
// fourfold axis of CubicM3m would make the two equivalent and reject both. A zone with two moduli,
// as in Fd-3m, takes two clauses.
const Entry kCubic[] = {
    {198, "P2_13", "P 2_1 - -", "h00: h=2n", L::CubicM3},
    {205, "Pa-3", "P a - -", "0kl: k=2n", L::CubicM3},
    {206, "Ia-3", "I a - -", "hkl: h+k+l=2n; 0kl: k,l=2n", L::CubicM3},
    {221, "Pm-3m", "P - - -", "", L::CubicM3m},
    {224, "Pn-3m", "P n - -", "0kl: k+l=2n", L::CubicM3m},
    {225, "Fm-3m", "F - - -", kF, L::CubicM3m},
    {227, "Fd-3m", "F d - -",
     "hkl: h+k,h+l,k+l=2n; 0kl: k,l=2n; 0kl: k+l=4n; hhl: h+l=2n; h00: h=4n", L::CubicM3m},
    {229, "Im-3m", "I - - -", kI, L::CubicM3m},
    {230, "Ia-3d", "I a - d", "hkl: h+k+l=2n; 0kl: k,l=2n; hhl: 2h+l=4n; h00: h=4n", L::CubicM3m},
};

// The twofold axes only change signs and never exchange indices, so each zone needs its own clause
// and the conditions hold for the axes in the order that the symbol implies. In Pbca, (0, 1, 2)
// fails on k while (1, 0, 2) passes.
const Entry kOrthorhombic[] = {
    {19, "P2_12_12_1", "P 2_1 2_1 2_1", "h00: h=2n; 0k0: k=2n; 00l: l=2n", L::Orthorhombic},
    {47, "Pmmm", "P - - -", "", L::Orthorhombic},
    {55, "Pbam", "P b a -", "0kl: k=2n; h0l: h=2n", L::Orthorhombic},
    {61, "Pbca", "P b c a", "0kl: k=2n; h0l: l=2n; hk0: h=2n", L::Orthorhombic},
    {62, "Pnma", "P n - a", "0kl: k+l=2n; hk0: h=2n", L::Orthorhombic},
    {63, "Cmcm", "C - c -", "hkl: h+k=2n; h0l: l=2n", L::Orthorhombic},
    {65, "Cmmm", "C - - -", "hkl: h+k=2n", L::Orthorhombic},
    {69, "Fmmm", "F - - -", kF, L::Orthorhombic},
    {70, "Fddd", "F d d d", "hkl: h+k,h+l,k+l=2n; 0kl: k+l=4n; h0l: h+l=4n; hk0: h+k=4n",
     L::Orthorhombic},
    {71, "Immm", "I - - -", kI, L::Orthorhombic},
    {72, "Ibam", "I b a -", "hkl: h+k+l=2n; 0kl: k,l=2n; h0l: h,l=2n", L::Orthorhombic},
};

// The centring condition on hexagonal axes in the obverse setting: (1, 0, 1) gives 0 and is
// allowed, (1, 0, 0) gives -1 and is not.
const char* const kR = "hkl: -h+k+l=3n";

// Holds the trigonal groups on hexagonal axes as well as the hexagonal ones, because their
// lattices have the same metric and peak positions alone cannot tell them apart.
const Entry kHexagonal[] = {
    {147, "P-3", "P - - -", "", L::Trigonal3},
    {148, "R-3", "R(obv) - -", kR, L::Trigonal3},
    {162, "P-31m", "P - - -", "", L::Trigonal31m},
    {163, "P-31c", "P - - c", "hhl: l=2n", L::Trigonal31m},
    {164, "P-3m1", "P - - -", "", L::Trigonal3m1},
    {165, "P-3c1", "P - c -", "h-hl: l=2n", L::Trigonal3m1},
    {166, "R-3m", "R(obv) - -", kR, L::Trigonal3m1},
    {167, "R-3c", "R(obv) - c", "hkl: -h+k+l=3n; h-hl: l=2n", L::Trigonal3m1},
    {173, "P6_3", "P 6_3 - -", "00l: l=2n", L::Hexagonal6m},
    {176, "P6_3/m", "P 6_3 - -", "00l: l=2n", L::Hexagonal6m},
    {191, "P6/mmm", "P - - -", "", L::Hexagonal6mmm},
    {192, "P6/mcc", "P - c c", "h-hl: l=2n; hhl: l=2n", L::Hexagonal6mmm},
    {194, "P6_3/mmc", "P - - c", "hhl: l=2n", L::Hexagonal6mmm},
};

// On these axes the cell is primitive, so the centring condition that the same groups carry in
// kHexagonal falls away.
const Entry kRhombohedral[] = {
    {146, "R3", "R - -", "", L::Rhombohedral3},
    {148, "R-3", "R - -", "", L::Rhombohedral3},
    {166, "R-3m", "R - -", "", L::Rhombohedral3m},
    {167, "R-3c", "R - c", "hhl: l=2n; hhh: h=2n", L::Rhombohedral3m},
};

// Neither group restricts any reflection, so the two tie whatever the peaks.
const Entry kTriclinic[] = {
    {1, "P1", "P -", "", L::Triclinic},
    {2, "P-1", "P -", "", L::Triclinic},
};

// Monoclinic groups, conditions with unique axis b; extinction symbols for unique axis b, c, a
// (cell choice 1). Unique axis c: the setting's axes a, b, c are the b frame's c, a, b, so the
// setting's (h, k, l) is (k, l, h) in the b frame. Unique axis a: the setting's a, b, c are the
// b frame's b, c, a, and (h, k, l) is (l, h, k) there.
struct MonoclinicEntry {
    int number;
    const char* symbol;
    const char* conditions;
    // The columns follow the order b, c, a, the same as the settings and frames in
    // CandidateSpaceGroups.
    const char* extinction[3];
};

const MonoclinicEntry kMonoclinic[] = {
    {4, "P2_1", "0k0: k=2n", {"P 1 2_1 1", "P 1 1 2_1", "P 2_1 1 1"}},
    {10, "P2/m", "", {"P 1 - 1", "P 1 1 -", "P - 1 1"}},
    {11, "P2_1/m", "0k0: k=2n", {"P 1 2_1 1", "P 1 1 2_1", "P 2_1 1 1"}},
    {12, "C2/m", "hkl: h+k=2n", {"C 1 - 1", "A 1 1 -", "B - 1 1"}},
    {13, "P2/c", "h0l: l=2n", {"P 1 c 1", "P 1 1 a", "P b 1 1"}},
    {14, "P2_1/c", "h0l: l=2n; 0k0: k=2n", {"P 1 2_1/c 1", "P 1 1 2_1/a", "P 2_1/b 1 1"}},
    {15, "C2/c", "hkl: h+k=2n; h0l: l=2n", {"C 1 c 1", "A 1 1 a", "B b 1 1"}},
};

// Taking the array by reference lets the compiler supply its length. Each call parses the
// conditions and builds the rotation groups anew.
template <std::size_t N>
std::vector<SpaceGroup> FromTable(const Entry (&table)[N], const char* setting) {
    std::vector<SpaceGroup> groups;
    for (const Entry& e : table)
        groups.emplace_back(e.number, e.symbol, setting, e.extinction, e.conditions, e.laue);
    return groups;
}

}  // namespace

// Turns the condition text into rules of a zone, three coefficients and a modulus, all of which
// must hold. "hkl: h+k,h+l,k+l=2n" becomes three rules for zone 0 with modulus 2. The frame says
// which of the caller's indices stands for each index of the conditions.
SpaceGroup::SpaceGroup(int number, std::string symbol, std::string setting, std::string extinction,
                       const std::string& conditions, Laue laue, std::array<int, 3> frame)
    : m_number(number),
      m_symbol(std::move(symbol)),
      m_setting(std::move(setting)),
      m_extinction(std::move(extinction)),
      m_rotations(RotationGroup(laue)),
      m_frame(frame) {
    for (const std::string& clause : Split(conditions, ';')) {
        if (clause.empty()) continue;
        const std::vector<std::string> parts = Split(clause, ':');
        // A clause without exactly one colon gets no sides and is then refused by the check below.
        const std::vector<std::string> sides =
            parts.size() == 2 ? Split(parts[1], '=') : std::vector<std::string>{};
        int zone = -1;
        for (int z = 0; z < static_cast<int>(std::size(kZones)); ++z) {
            if (parts[0] == kZones[z]) zone = z;
        }
        // Requiring two characters that end in "n" ensures that something is left for stoi to read
        // once the "n" is cut off.
        if (zone < 0 || sides.size() != 2 || sides[1].size() < 2 || sides[1].back() != 'n')
            throw std::logic_error("unreadable reflection condition '" + clause + "'");
        const int modulus = std::stoi(sides[1].substr(0, sides[1].size() - 1));
        for (const std::string& form : Split(sides[0], ',')) {
            const std::array<int, 3> c = ParseLinearForm(form, clause);
            m_rules.push_back({zone, {c[0], c[1], c[2]}, modulus});
        }
    }
}

// The zones name one representative only, so every equivalent of hkl is tested and a single broken
// rule forbids it. For P4_2/mnm, (1, 0, 0) is outside 0kl as it stands, but the fourfold axis
// takes it to (0, 1, 0), where k+l = 1 is odd.
bool SpaceGroup::Allows(int h, int k, int l) const {
    const int setting[3] = {h, k, l};
    const int x[3] = {setting[m_frame[0]], setting[m_frame[1]], setting[m_frame[2]]};
    for (const Rotation& r : m_rotations) {
        // The row x times the matrix, so each result runs down a column of r.
        const int a = x[0] * r[0] + x[1] * r[3] + x[2] * r[6];
        const int b = x[0] * r[1] + x[1] * r[4] + x[2] * r[7];
        const int c = x[0] * r[2] + x[1] * r[5] + x[2] * r[8];
        for (const Rule& rule : m_rules) {
            // The remainder of a negative sum is negative or zero in C++, which does no harm since
            // it is compared with zero only: -3 % 2 is -1 and still breaks the rule.
            if (InZone(rule.zone, a, b, c) &&
                (rule.coefficients[0] * a + rule.coefficients[1] * b + rule.coefficients[2] * c) %
                        rule.modulus !=
                    0) {
                return false;
            }
        }
    }
    return true;
}

std::vector<SpaceGroup> CandidateSpaceGroups(const LatticeSymmetry& symmetry) {
    switch (symmetry.system) {
        case CrystalSystem::Cubic:
            return FromTable(kCubic, "");
        case CrystalSystem::Tetragonal:
            return FromTable(kTetragonal, "");
        case CrystalSystem::Orthorhombic:
            return FromTable(kOrthorhombic, "");
        case CrystalSystem::Hexagonal:
            return FromTable(kHexagonal, "");
        case CrystalSystem::Rhombohedral:
            return FromTable(kRhombohedral, "Rhombohedral axes");
        case CrystalSystem::Monoclinic: {
            const UniqueAxis axis = symmetry.uniqueAxis;
            // Any unique axis other than C or A falls back to the setting with b unique.
            const std::size_t column = axis == UniqueAxis::C ? 1 : axis == UniqueAxis::A ? 2 : 0;
            const char* const settings[3] = {"B-Unique", "C-Unique", "A-Unique"};
            // Each frame gives the positions of the b frame's h, k, l among the setting's indices.
            // With c unique, (0, 0, 3) is read as (0, 3, 0), so the condition 0k0: k=2n of P2_1
            // forbids it.
            const std::array<int, 3> frames[3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
            std::vector<SpaceGroup> groups;
            for (const MonoclinicEntry& e : kMonoclinic)
                groups.emplace_back(e.number, e.symbol, settings[column], e.extinction[column],
                                    e.conditions, L::Monoclinic, frames[column]);
            return groups;
        }
        // An unknown system gets the groups without conditions, which assume nothing about the
        // symmetry.
        case CrystalSystem::Triclinic:
        case CrystalSystem::Unknown:
            return FromTable(kTriclinic, "");
    }
    return {};
}

}  // namespace Numerics
