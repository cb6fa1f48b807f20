// The results grid, the grid document an indexing run is published as: a "Summary" sheet of 12
// columns with one row per solution, then one 6-column sheet of reflections per solution, named
// by the number of its Summary row (sheet k + 1 for row k); every cell is written as text. This
// unit owns that layout and the sheet accessors that its writer (IndexingResults::WriteToGrid)
// and its readers (results_grid_readers.h) share.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

constexpr LONG kSummaryColumns = 12;
constexpr LONG kSolutionSheetColumns = 6;
// The cells of one published run over all its sheets: some 170,000 reflection rows, a hundred
// times what any run of the programs lists, and a few tens of MB in a host's grid.
constexpr std::int32_t kMaxResultsGridCells = 1 << 20;
// As many observed lines as one solution's sheet has rows.
constexpr std::int32_t kMaxObservedPeaks = kMaxResultsGridCells / kSolutionSheetColumns;
extern const char* const kSummaryTitles[kSummaryColumns];
extern const char* const kSolutionSheetTitles[kSolutionSheetColumns];

// Thin readers of grid documents and sheets; a failing host call raises the recorded last error.
namespace GridAccess {

// The five values of IPKGridDocument::GetSelection.
struct Selection {
    LONG sheet = 0;
    LONG firstRow = 0;
    LONG lastRow = 0;
    LONG firstColumn = 0;
    LONG lastColumn = 0;
    // One chosen row on a sheet of rowCount rows (the sheet index is the caller's to test).
    bool IsOneRow(LONG rowCount) const {
        return firstRow >= 1 && firstRow <= rowCount && firstRow == lastRow;
    }
};

LONG SheetCount(IPKGridDocument* grid);
QorComPtr<IPKGridSheet> Sheet(IPKGridDocument* grid, LONG index);
QorComPtr<IPKGridSheet> ActiveSheet(IPKGridDocument* grid);
Selection GetSelection(IPKGridDocument* grid, LONG presetFirstRow = 0);
LONG RowCount(IPKGridSheet* sheet);
LONG ColumnCount(IPKGridSheet* sheet);
std::string Name(IPKGridSheet* sheet);
// The cell as text: a text cell as it stands, any other kind as empty text.
std::string CellText(IPKGridSheet* sheet, LONG column, LONG row);
// The cell as a number: a number of any kind, or a text cell that holds one number with blanks
// around it (the results grid stores every value as text); anything else is 0.
double CellNumber(IPKGridSheet* sheet, LONG column, LONG row);
// The solution number of column 1: an integer cell is its value; of a text, blank is 0, a whole
// number its value, anything else raises E_INVALIDARG "\nInvalid data in numeric field: %1".
std::int32_t SolutionNumber(IPKGridSheet* sheet, LONG row);

}  // namespace GridAccess
