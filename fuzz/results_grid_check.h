// What every import promises about the results grid it publishes into a fresh grid document: the
// shape that the results-grid readers accept, texts that read back as the numbers they show, and
// a chosen row that the readers turn back into the cell of that row.
#pragma once

#include <string>

#include "interfaces/hf_documents.h"

namespace fuzz {

// The program's name as published ("DICVOL91", "TREOR90", "ITO15") and the number of solutions
// written, or -1 for as many as the grid has sheets after the Summary; stops the run at the first
// broken promise.
void CheckPublishedGrid(IPKGridDocument* grid, const std::string& program, int solutionCount);

}  // namespace fuzz
