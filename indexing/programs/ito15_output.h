// The steps of the ITO15 parser (ParseIto15Output in output_parsers.h), each anchored on the
// text that opens its section of the listing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "indexing/programs/indexing_results.h"
#include "indexing/programs/output_line_reader.h"

using Ito15Solutions = std::vector<std::unique_ptr<IndexingResults::IndexingSolution>>;

// Set by the reflection-table reader when it stopped at a refinement marker, which the block
// reader then handles as if it had read the marker itself.
struct PendingLine {
    bool refinementPending = false;
};

// One "SOLUTION NR" block; true once its first refinement marker was met.
bool ReadIto15Solution(OutputLineReader& reader, IndexingResults::IndexingSolution& solution,
                       int lineLimit);
// The constants line after a refinement marker and the "LINES INDEXED ... FIGURE OF MERIT"
// line after it; false when the constants give no valid cell (nothing of the solution set).
bool ReadRefinedConstants(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
// Direct cell, volume and crystal system from the six Q-constants (units of 1e-4, in ITO's order
// h², k², l², kl, hl, hk); false, with nothing set, when they describe no finite cell.
bool ReciprocalToDirectCell(const double constants[6], IndexingResults::IndexingSolution& solution);
double CellVolume(double a, double b, double c, double cosAlpha, double cosBeta, double cosGamma);
std::string CrystalSystemFromCosines(double cosAlpha, double cosBeta, double cosGamma);
// A reflection table up to its lineLimit-th observed line, a refinement marker or the end.
void ReadIto15Reflections(OutputLineReader& reader, int lineLimit,
                          IndexingResults::IndexingSolution& solution, PendingLine& pending);
// A derived lattice of higher symmetry, from its type line on; false when a line does not scan.
bool ReadSymmetricLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadHexagonalLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadTetragonalLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadCubicLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadRhombohedralLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
// Attaches the reflection table printed after the user-responsibility banner to the derived
// lattice whose constants it names, when that lattice has no reflections yet.
void ReadSymmetricReflections(OutputLineReader& reader, Ito15Solutions& solutions);
// Index of the first solution whose six constants each lie within 0.005 of the values, or -1.
int FindSolutionByConstants(const double constants[6], const Ito15Solutions& solutions);
