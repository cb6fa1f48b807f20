// The grids that hold indexing solutions, as the indexing component reads them back: the grid of
// an item, the user's chosen row, and the unit cell, space group and setting of that row in a
// results grid (Summary of 12 columns, 6-column solution sheets), a space-group grid (one sheet of
// 14 columns) or a grid brought back by Vormix (columns found by their titles).
//
// Each operation returning a status runs in a guard of its own: a failure comes back as the
// status with its message recorded; the caller raises it again to pass the message on.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"

// What every reader fills in; angles in radians, lengths as the grid holds them.
struct UnitCellOutputs {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double gamma = 0.0;
    std::string spaceGroup;
    std::string setting;  // empty: none
};

// The shapes the readers tell the grids apart by.
constexpr LONG kSummaryColumns = 12;
constexpr LONG kSolutionSheetColumns = 6;
constexpr LONG kSpaceGroupColumns = 14;

// The grid's degrees are turned into radians with this written constant, not one made from pi.
constexpr double kDegreesPerRadian = 57.2957795130823;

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

// The grid document that holds the item ("Filter:DocumentRoot" of the scope manager), or null
// when the item's document is not a grid. Host failures are raised.
QorComPtr<IPKGridDocument> GetResultsGridOfItem(const CHFContainerRootConsumerBase& managers,
                                                IUnknown* item);

// The solution number in column 1 of the chosen row of the active sheet (row 1 when no single
// row is chosen there), and the Vormix mark, set to 1 when a cell of that row reads "Vormix" or
// the active sheet is named "All" or "Best" (never cleared).
HRESULT FindSelectedSolution(IPKGridDocument* grid, LONG* solutionNumber, LONG* vormixMark);

// The cell of the chosen Vormix solution; the texts keep what the caller put in unless the
// "System" or "Extinction Class" columns give them.
HRESULT ReadVormixGridCell(IPKGridDocument* grid, UnitCellOutputs& cell);

// The cell of the chosen row of a results grid, with the space group of its crystal system.
// Clears found when the solution sheets do not all have 6 columns or no row is chosen.
HRESULT ReadSummaryGridCell(IPKGridDocument* grid, IPKGridSheet* summary, LONG sheetCount,
                            LONG rowCount, bool& found, UnitCellOutputs& cell);

// The cell, symbol and setting of the chosen row of a space-group grid. Clears found when the
// selection is not on sheet 1, no row is chosen, or the sheet does not have 14 columns.
HRESULT ReadSpaceGroupGridCell(IPKGridDocument* grid, IPKGridSheet* sheet, LONG rowCount,
                               LONG columnCount, bool& found, UnitCellOutputs& cell);
