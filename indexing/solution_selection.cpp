// The solution the user has chosen in the grid an item shows: which grid, and which solution
// number. Answering with no grid (S_OK, null) tells the caller that nothing usable is chosen.
#include "indexing/powder_indexing.h"
#include "indexing/programs/results_grid_readers.h"

namespace {

constexpr char kSearchCancelled[] = "Space group search canceled before any results found";
constexpr char kSummaryRowDeleted[] =
    " The solution row in question has been deleted from the summary sheet.";

using namespace GridAccess;

// A results grid (Summary of 12 columns, every further sheet of 6) or a space-group grid that
// holds results (one sheet of 14 columns, not cancelled).
bool HasSolutionGridShape(IPKGridDocument* grid, LONG sheetCount, IPKGridSheet* first,
                          LONG columnCount) {
    if (columnCount == kSummaryColumns) {
        for (LONG index = 2; index <= sheetCount; ++index)
            if (ColumnCount(Sheet(grid, index).Get()) != kSolutionSheetColumns) return false;
        return true;
    }
    return sheetCount == 1 && columnCount == kSpaceGroupColumns &&
           CellText(first, 3, 1) != kSearchCancelled;
}

// The solution number the grid's selection stands for, or 0 when no row is chosen.
std::int32_t ChosenSolutionNumber(IPKGridDocument* grid, IPKGridSheet* first, LONG rowCount) {
    Selection selection = GetSelection(grid);
    if (selection.sheet <= 1) {
        LONG row = 0;
        if (selection.IsOneRow(rowCount))
            row = selection.firstRow;
        else if (rowCount == 1)
            row = 1;
        return row > 0 ? SolutionNumber(first, row) : 0;
    }
    // A selection inside a solution sheet: the summary row that names the sheet; the last one
    // counts.
    std::string name = Name(Sheet(grid, selection.sheet).Get());
    std::int32_t number = 0;
    for (LONG row = 1; row <= rowCount; ++row)
        if (CellText(first, 1, row) == name) number = SolutionNumber(first, row);
    if (number < 1) throw QorResult(E_FAIL, kSummaryRowDeleted, 0);
    return number;
}

}  // namespace

HRESULT CPowderIndexing::GetSelectedSolution(IUnknown* item, IPKGridDocument** grid,
                                             LONG selectionFlag, LONG* number) {
    return CaughtToResult([&] {
        if (!item) throw QorResult::Standard(E_INVALIDARG);
        if (!grid || !number) throw QorResult::Standard(E_POINTER);
        *grid = nullptr;
        *number = 0;

        QorComPtr<IPKGridDocument> found = GetResultsGridOfItem(Managers(), item);
        if (!found) return S_OK;
        LONG vormixMark = 0;
        FindSelectedSolution(found.Get(), number, &vormixMark);
        // A Vormix grid is handed back as it is, with the number of its chosen row.
        if (vormixMark) {
            *grid = found.Detach();
            return S_OK;
        }

        LONG sheetCount = SheetCount(found.Get());
        if (sheetCount < 1) return S_OK;
        QorComPtr<IPKGridSheet> first = Sheet(found.Get(), 1);
        LONG rowCount = RowCount(first.Get());
        LONG columnCount = ColumnCount(first.Get());
        if (!HasSolutionGridShape(found.Get(), sheetCount, first.Get(), columnCount)) return S_OK;
        if (!selectionFlag) {
            *grid = found.Detach();
            return S_OK;
        }
        std::int32_t chosen = ChosenSolutionNumber(found.Get(), first.Get(), rowCount);
        if (chosen > 0) {
            *number = chosen;
            *grid = found.Detach();
        }
        return S_OK;
    });
}
