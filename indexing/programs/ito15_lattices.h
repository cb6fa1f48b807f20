// The derived lattices of ITO15's listing (the middle layer of the parser, over
// ito15_reflections.h): the lattices of higher symmetry ITO15 proposes for a solution, and the
// reflections it may list for one of them.
#pragma once

#include "indexing/programs/ito15_reflections.h"

// A derived lattice of higher symmetry, from its type line on; false when a line does not scan.
bool ReadSymmetricLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadHexagonalLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadTetragonalLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadCubicLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
bool ReadRhombohedralLattice(OutputLineReader& reader, IndexingResults::IndexingSolution& solution);
// Attaches the reflection table printed after the user-responsibility banner to the derived
// lattice whose constants it names, when that lattice has no reflections yet.
void ReadSymmetricReflections(OutputLineReader& reader, Ito15Solutions& solutions);
