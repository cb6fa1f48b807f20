// The steps of the ITO15 parser (ParseIto15Output in output_parsers.h), each anchored on the
// text that opens its section of the listing. The parser is layered one way: these block steps
// call the derived lattices (ito15_lattices.h), and both call the reflection tables
// (ito15_reflections.h); the table of the most probable solutions (ito15_summary.h) stands
// beside them.
#pragma once

#include <optional>
#include <string>

#include "indexing/programs/indexing_results.h"
#include "indexing/programs/output_line_reader.h"

// What the last "LINES INDEXED ... FIGURE OF MERIT" line of a block could not print: a field of
// nothing but asterisks, whose value the table of the most probable solutions gives.
struct Ito15Overflow {
    bool fom = false;
    std::string indexedField;  // the lines-indexed field when it overflowed, else empty
    std::optional<double> pedigree;
    bool Any() const { return fom || !indexedField.empty(); }
};

// One "SOLUTION NR" block; true once its first refinement marker was met. The overflow of its
// last refinement's figures is left in overflow.
bool ReadIto15Solution(OutputLineReader& reader, IndexingResults::IndexingSolution& solution,
                       int lineLimit, Ito15Overflow& overflow);
// The constants line after a refinement marker and the "LINES INDEXED ... FIGURE OF MERIT"
// line after it; false when the constants give no valid cell (nothing of the solution set). A
// figure printed as asterisks is left as it was and named in overflow.
bool ReadRefinedConstants(OutputLineReader& reader, IndexingResults::IndexingSolution& solution,
                          Ito15Overflow& overflow);
// Direct cell, volume and crystal system from the six Q-constants (units of 1e-4, in ITO's order
// h², k², l², kl, hl, hk); false, with nothing set, when they describe no finite cell.
bool ReciprocalToDirectCell(const double constants[6], IndexingResults::IndexingSolution& solution);
double CellVolume(double a, double b, double c, double cosAlpha, double cosBeta, double cosGamma);
std::string CrystalSystemFromCosines(double cosAlpha, double cosBeta, double cosGamma);
