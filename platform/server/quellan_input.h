// "dcInFile.dat", the input of a structure search, as qlExeMain writes it on the client and the
// search reads it on the server, and "dcOutFile.dat", the search's output, which
// qlCorvaneUpdateFromFile reads back: their content, writers and readers.
//
// A text file in the "C" locale, one item a line; every number is written in the shortest form
// that reads back as the same double. Each count is followed by exactly that many lines.
//
//   dcInFile 1                           header: the format and its version
//   trajectory Job1.trj                  the trajectory file to write, to the end of the line
//                                          (backslash escapes); "trajectory" alone for none
//   state QuarzelState 40                the diffraction state: its property count, then one line
//   RadiationType i4:0                     per property, its name and its value ("i4:", "r8:",
//   ...                                    "bool:", "text:" with %XX escapes, or "empty")
//   state Quellan 2                      the structure-solution state
//   state PowderRefinement 7             the refinement state
//   periodicity 3                        the model behind the job's scope
//   cell 4.594 4.594 2.959 90 90 90      a b c (ångström), alpha beta gamma (degrees)
//   symmetry 16                          the count of the space group's operators, one a line
//   x,y,z
//   atoms 2                              the atoms in the order of the model's atom scope (the
//   Ti 0 0 0 1 0.006                       order of the IDs 1..N of the trajectory's model):
//                                          element, fractional x y z, occupancy, U (Å²)
//   groups 1                             the motion groups in the model's order, one a line:
//   1 2                                    their atoms, numbered from 1 in atom-scope order
//   twisters 1                           the torsion twisters in the model's order, one a line:
//   2 1 7 8 : 8 9                          atoms a b c d, then the atoms that turn with d
//   settings 1 0.01 -0.005 0.005 0.5 0.5 0  the pattern settings of the diffraction state: the
//   1.5405929 1                            emission lines, Caglioti U V W, eta, the polarised
//                                          fraction in the plane and the monochromator's theta,
//                                          then per line its wavelength and weight; or
//                                          "settings unusable <reason>" when the state gives none
//   pattern 4251                         the experimental pattern: points, one "2θ y" a line
//   5 12.5
//   end                                  last line
//
// "dcOutFile.dat", what the search leaves for the client, in the same form:
//
//   dcOutFile 1                          header
//   rwp 12.5                             the best Rwp the search found, in percent
//   atoms 2                              the best structure: the atoms in the order of the input's
//   Ti 0 0 0                               atoms, element and Cartesian x y z (ångström) in the
//   O 1.4 1.4 0                            orthogonal frame of the input's cell (unit_cell.h)
//   pattern 4251                         the final curves: points, one "2θ observed calculated" a
//   5 12.5 11.75                           line, the calculated curve after the scale
//   search 7 0 12.5 -1                   what the search adds, when it wrote the file: its seed,
//                                          the figure of merit type, the best's cost (percent,
//                                          the contact penalty included) and its close contacts
//                                          (-1 when the type counts none)
//   moves 1                              each motion group's move from the reference, in the
//   1 0 0 0 1 0 0 0 1 0.5 0 0              model's order: R by rows, then t (p' = R p + t, Å)
//   torsions 1                           each torsion twister's angle (radians)
//   1.5708
//   end                                  last line
//
// The readers check every count against what is left of the text before they size anything, and
// refuse malformed or truncated text with a description naming the line; the output's reader also
// refuses a number that is not finite.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qor/qor_types.h"
#include "server/numerics/powder_pattern.h"
#include "server/numerics/unit_cell.h"

namespace Server {

struct QuellanInput {
    // A state's properties by name, in the state's order.
    using StateProperties = std::vector<std::pair<std::string, QorVariant>>;

    std::string trajectoryFile;  // UTF-8; empty for none
    StateProperties diffractionState;
    StateProperties solutionState;
    StateProperties refinementState;
    long periodicity = 0;
    Numerics::UnitCell cell;
    std::vector<std::string> symmetryOperators;  // coordinate triplets
    std::vector<Numerics::Atom> atoms;
    // Atoms numbered from 0 in atom-scope order.
    std::vector<std::vector<long>> motionGroups;
    struct Twister {
        long a = 0, b = 0, c = 0, d = 0;
        std::vector<long> moving;
    };
    std::vector<Twister> torsionTwisters;
    // The range of the settings is the pattern's; empty with the reason when there are none.
    std::optional<Numerics::PatternSettings> patternSettings;
    std::string patternSettingsProblem;
    std::vector<double> twoTheta;
    std::vector<double> intensity;
};

// The names under which the three states are written.
constexpr const char* kDiffractionStateName = "QuarzelState";
constexpr const char* kSolutionStateName = "Quellan";
constexpr const char* kRefinementStateName = "PowderRefinement";

std::string WriteQuellanInput(const QuellanInput& input);
// Raises QorResult (E_FAIL) with "line N: ..." for text that does not read.
QuellanInput ReadQuellanInput(std::string_view text);

struct QuellanOutput {
    struct Atom {
        std::string element;
        Numerics::Vector3 cartesian{};
    };
    double bestRwp = 0.0;  // percent
    std::vector<Atom> atoms;
    std::vector<double> twoTheta;
    std::vector<double> observed;
    std::vector<double> calculated;
    struct Search {
        std::uint64_t seed = 0;
        long figureOfMerit = 0;
        double cost = 0.0;
        long closeContacts = -1;
        std::vector<std::array<double, 12>> moves;
        std::vector<double> angles;
    };
    std::optional<Search> search;
};

// The three curves are written to the shortest of their lengths.
std::string WriteQuellanOutput(const QuellanOutput& output);
// Raises QorResult (E_FAIL) with "line N: ..." for text that does not read.
QuellanOutput ReadQuellanOutput(std::string_view text);

}  // namespace Server
