// The grids that hold indexing solutions, as the indexing component reads them back: the grid of
// an item, the user's chosen row, and the unit cell, space group and setting of that row in a
// results grid (Summary of 12 columns, 6-column solution sheets), a space-group grid (one sheet of
// 14 columns) or a grid brought back by Vormix (columns found by their titles).
//
// The readers raise their failures; the indexing component's members turn them into statuses.
#pragma once

#include <cstdint>
#include <string>

#include "indexing/programs/results_grid.h"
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

// The space-group grid is told apart by its one sheet of this many columns.
constexpr LONG kSpaceGroupColumns = 14;

// The grid document that holds the item ("Filter:DocumentRoot" of the scope manager), or null
// when the item's document is not a grid. Host failures are raised.
QorComPtr<IPKGridDocument> GetResultsGridOfItem(const CHFContainerRootConsumerBase& managers,
                                                IUnknown* item);

// The solution number in column 1 of the chosen row of the active sheet (row 1 when no single
// row is chosen there), and the Vormix mark, set to 1 when a cell of that row reads "Vormix" or
// the active sheet is named "All" or "Best" (never cleared).
void FindSelectedSolution(IPKGridDocument* grid, LONG* solutionNumber, LONG* vormixMark);

// The cell of the chosen Vormix solution; the texts keep what the caller put in unless the
// "System" or "Extinction Class" columns give them.
void ReadVormixGridCell(IPKGridDocument* grid, UnitCellOutputs& cell);

// The cell of the chosen row of a results grid, with the space group of its crystal system.
// Clears found when the solution sheets do not all have 6 columns or no row is chosen.
void ReadSummaryGridCell(IPKGridDocument* grid, IPKGridSheet* summary, LONG sheetCount,
                         LONG rowCount, bool& found, UnitCellOutputs& cell);

// The cell, symbol and setting of the chosen row of a space-group grid. Clears found when the
// selection is not on sheet 1, no row is chosen, or the sheet does not have 14 columns.
void ReadSpaceGroupGridCell(IPKGridDocument* grid, IPKGridSheet* sheet, LONG rowCount,
                            LONG columnCount, bool& found, UnitCellOutputs& cell);
