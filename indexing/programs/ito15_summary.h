// The table of ITO15's most probable solutions ("THE  5 MOST PROBABLE SOLUTIONS"), which prints the
// figure of merit of each solution in a field wide enough for it, where a solution block's F5.1
// field shows asterisks.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "indexing/programs/output_line_reader.h"

struct Ito15SummaryRow {
    double constants[6] = {};  // Q(A) to Q(F), in the order of the solution blocks
    std::optional<double> indexed;
    std::optional<double> fom;  // none when the table's own field overflowed
    std::optional<double> pedigree;
};

// The largest figures of merit the two fields hold: F5.1 in a solution block, F9.1 in the table.
constexpr double kBlockFomLimit = 999.9;
constexpr double kSummaryFomLimit = 9999999.9;

// True for a numeric field that the program could not fill: nothing but asterisks (Fortran's mark
// of a value too wide for its edit descriptor).
bool IsOverflowField(std::string_view field);

// The rows of the table, from the line after the one that names it up to the first line that is no
// row (the blank line after them, or the end of the text). Read by their fixed columns, so that
// fields that run together ("      20.1433454.9", 20 lines and a figure of 1433454.9) read apart.
std::vector<Ito15SummaryRow> ReadIto15Summary(OutputLineReader& reader);

// The row whose six constants each lie within 0.005 of the solution's; of several, the one of the
// solution's pedigree when there is one, else the first. Null when none matches.
const Ito15SummaryRow* FindSummaryRow(const std::vector<Ito15SummaryRow>& rows,
                                      const double constants[6], std::optional<double> pedigree);
