// "dcInFile.dat", the input of a structure search, as qlExeMain writes it on the client and the
// search reads it on the server: its content, its writer and its reader.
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
//   state PowderRefinement 3             the refinement state
//   periodicity 3                        the model behind the job's scope
//   cell 4.594 4.594 2.959 90 90 90      a b c (ångström), alpha beta gamma (degrees)
//   symmetry 16                          the count of the space group's operators, one a line
//   x,y,z
//   atoms 2                              the atoms in the order of the model's atom scope (the
//   Ti 0 0 0 1 0.006                       order of the IDs 1..N of the trajectory's model):
//                                          element, fractional x y z, occupancy, U (Å²)
//   pattern 4251                         the experimental pattern: points, one "2θ y" a line
//   5 12.5
//   end                                  last line
//
// The reader checks every count against what is left of the text before it sizes anything, and
// refuses malformed or truncated text with a description naming the line.
#pragma once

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

}  // namespace Server
