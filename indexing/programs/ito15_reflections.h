// The lowest layer of the ITO15 parser: the reflection tables and the lookup of a solution by its
// constants, used by the block reader (ito15_output.h) and the derived lattices (ito15_lattices.h).
#pragma once

#include <memory>
#include <vector>

#include "indexing/programs/indexing_results.h"
#include "indexing/programs/output_line_reader.h"

using Ito15Solutions = std::vector<std::unique_ptr<IndexingResults::IndexingSolution>>;

// The most solutions the working list holds: one run of ITO15 numbers its solutions with three
// digits and derives a few lattices of some of them. Every lookup by constants is a pass over the
// list, so a listing that claims more is refused rather than read in time growing as their square.
constexpr std::size_t kMaxIto15Solutions = 4096;
// Appends the solution; E_INVALIDARG "\nThe ITO15 listing holds more solutions than one run of
// ITO15 lists (more than %1)\n" when the list is full.
void AddToWorkingList(Ito15Solutions& solutions,
                      std::unique_ptr<IndexingResults::IndexingSolution> solution);

// Set by the reflection-table reader when it stopped at a refinement marker, which the block
// reader then handles as if it had read the marker itself.
struct PendingLine {
    bool refinementPending = false;
};

// A reflection table up to its lineLimit-th observed line, a refinement marker or the end.
void ReadIto15Reflections(OutputLineReader& reader, int lineLimit,
                          IndexingResults::IndexingSolution& solution, PendingLine& pending);
// True when each of the six Q-constants lies within 0.005 of the other's.
bool SameConstants(const double left[6], const double right[6]);
// The six Q-constants of a solution, qA to qF.
void ConstantsOf(const IndexingResults::IndexingSolution& solution, double constants[6]);
// Index of the first solution whose six constants each lie within 0.005 of the values, or -1.
int FindSolutionByConstants(const double constants[6], const Ito15Solutions& solutions);
