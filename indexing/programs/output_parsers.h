// The parsers of the indexing programs' main output files. Each reads the text to its end (or
// to the first malformed field) and fills the results; true when it added a solution.
//
// Malformed input raises: a numeric field holding anything but one number or blanks is
// E_INVALIDARG "\nInvalid data in numeric field: %1"; a field that starts beyond the end of its
// line is std::out_of_range naming the line. The end of the text ends a parse in good order.
#pragma once

#include <istream>

#include "indexing/programs/indexing_results.h"

bool ParseDicvol91Output(std::istream& input, IndexingResults& results);
bool ParseTreor90Output(std::istream& input, IndexingResults& results);
bool ParseIto15Output(std::istream& input, IndexingResults& results);
