// Reading indexing solutions back from grid documents: the grid of an item, the chosen row, and
// the cell of that row in a results grid, a space-group grid or a Vormix grid. Cell texts are
// compared exactly and never trimmed; only the column titles of a Vormix grid are.
#include "indexing/programs/results_grid_readers.h"

#include <string_view>

#include "indexing/programs/angles.h"

namespace {

// Turns the user's selection in a grid into one row and reads that row's unit cell.
// FindSelectedSolution and ReadVormixGridCell work on the active sheet and raise when the grid has
// no sheets; the Summary and space-group readers take their sheet from the caller and clear found
// instead. Rows and columns count from 1, so row 0 serves as "nothing chosen". Angles are
// converted from degrees to radians on the way in, and crystal systems or plane groups are mapped
// to space-group symbols by small tables.
constexpr char kGridHasNoSheets[] = "Grid has no sheets";
constexpr char kNotAVormixGrid[] =
    " Unable to extract unit cell information.\n"
    "Please check that this is a valid results grid from Vormix.";

// The result is a view into the argument's characters, so the title's string must outlive it. A
// title of nothing but blanks gives an empty view.
std::string_view TrimmedTitle(std::string_view title) {
    constexpr std::string_view kStripped = " \n\t";
    std::size_t first = title.find_first_not_of(kStripped);
    if (first == std::string_view::npos) return std::string_view();
    std::size_t last = title.find_last_not_of(kStripped);
    return title.substr(first, last - first + 1);
}

std::string ColumnTitle(IPKGridSheet* sheet, LONG column) {
    QorBSTR title;
    CheckStatus(Qor::CheckNullDereference(sheet)->get_ColumnTitle(column, title.Out()));
    return title.ToString();
}

// The symbols handed to the crystal builder for the crystal systems the output parsers store.
std::string SpaceGroupOfSystem(const std::string& system) {
    struct Row {
        const char* system;
        const char* spaceGroup;
    };
    // The match is exact, case included, so these names have to stay the same as the system texts
    // in the grid.
    static const Row kRows[] = {{"Monoclinic", "P 2"}, {"Orthorhombic", "P 2 2 2"},
                                {"Tetragonal", "P 4"}, {"Hexagonal", "P 3"},
                                {"Cubic", "P 2 3"},    {"Rhombohedral", "R 3"}};
    for (const Row& row : kRows)
        if (system == row.system) return row.spaceGroup;
    // "Triclinic", an empty cell and any name not in the table end here.
    return "P 1";
}

// Vormix names the lattices of a one- or two-dimensional search by their plane groups; the
// crystal is built in the orthorhombic or monoclinic group that holds them.
void ApplyVormixSystem(const std::string& system, bool& threeDimensional, UnitCellOutputs& cell) {
    // Any other system text changes nothing: the search counts as three-dimensional and the
    // caller's space group and setting stay.
    if (system == "1D" || system == "2D -2") {
        threeDimensional = false;
        cell.spaceGroup = "P222";
    } else if (system == "2D -1") {
        threeDimensional = false;
        cell.spaceGroup = "P2";
        cell.setting = "C-Unique";
    }
}

void ApplyPlaneExtinctionClass(const std::string& extinction, UnitCellOutputs& cell) {
    struct Row {
        const char* extinction;
        const char* spaceGroup;
    };
    static const Row kRows[] = {
        {"p1", "P2"}, {"pm", "Pmmm"}, {"pmg", "Pma2"}, {"cm", "Cmmm"}, {"p2gg", "P21212"}};
    // A class not in the table keeps the group that the System column gave. For example, "2D -2"
    // sets P222 and "pm" then replaces it with Pmmm, while an unlisted class leaves P222.
    for (const Row& row : kRows)
        if (extinction == row.extinction) cell.spaceGroup = row.spaceGroup;
}

// Lengths and angles each take three adjacent columns from their first one: 5 and 8 mean a, b, c
// in 5 to 7 and the angles in 8 to 10. A blank or unreadable cell becomes 0.
void ReadCell(IPKGridSheet* sheet, LONG row, LONG firstLengthColumn, LONG firstAngleColumn,
              UnitCellOutputs& cell) {
    using GridAccess::CellNumber;
    cell.a = CellNumber(sheet, firstLengthColumn, row);
    cell.b = CellNumber(sheet, firstLengthColumn + 1, row);
    cell.c = CellNumber(sheet, firstLengthColumn + 2, row);
    cell.alpha = CellNumber(sheet, firstAngleColumn, row) / kDegreesPerRadian;
    cell.beta = CellNumber(sheet, firstAngleColumn + 1, row) / kDegreesPerRadian;
    cell.gamma = CellNumber(sheet, firstAngleColumn + 2, row) / kDegreesPerRadian;
}

}  // namespace

using namespace GridAccess;

QorComPtr<IPKGridDocument> GetResultsGridOfItem(const CHFContainerRootConsumerBase& managers,
                                                IUnknown* item) {
    QorComPtr<IHFScopeManager> scopes = managers.ObtainScopeManager();
    QorComPtr<IHFScope> documentScope;
    QorBSTR processor("Filter:DocumentRoot");
    CheckStatus(Qor::CheckNullDereference(scopes.Get())
                    ->ProcessScope(item, processor.Get(), documentScope.Out()));
    QorComPtr<IHFObjectCollection> contents;
    CheckStatus(documentScope->GetContents(contents.Out()));
    LONG count = 0;
    CheckStatus(contents->get_Count(&count));
    // The item must resolve to exactly one document; none or several give null, not an error.
    if (count != 1) return QorComPtr<IPKGridDocument>();
    QorComPtr<IUnknown> document;
    CheckStatus(contents->Item(1, document.Out()));
    return QorComPtr<IPKGridDocument>(document.Get(), IID_IPKGridDocument, false);
}

void FindSelectedSolution(IPKGridDocument* grid, LONG* solutionNumber, LONG* vormixMark) {
    if (!solutionNumber || !vormixMark) throw QorResult::Standard(E_POINTER);
    if (SheetCount(grid) < 1) throw QorResult(E_UNEXPECTED, kGridHasNoSheets, 0);
    Selection selection = GetSelection(grid, 1);
    QorComPtr<IPKGridSheet> sheet = ActiveSheet(grid);
    LONG columns = ColumnCount(sheet.Get());
    LONG rows = RowCount(sheet.Get());
    // A selection of rows 3 to 5 is not one row and so falls back to row 1, whereas
    // ReadVormixGridCell would take row 3 for it.
    LONG row = selection.IsOneRow(rows) ? selection.firstRow : 1;
    for (LONG column = 1; column <= columns; ++column) {
        if (CellText(sheet.Get(), column, row) == "Vormix") {
            *vormixMark = 1;
            break;
        }
    }
    std::string name = Name(sheet.Get());
    // The mark is set before the solution number is read, so it stays set even if column 1 then
    // raises.
    if (name == "All" || name == "Best") *vormixMark = 1;
    *solutionNumber = SolutionNumber(sheet.Get(), row);
}

void ReadVormixGridCell(IPKGridDocument* grid, UnitCellOutputs& cell) {
    if (SheetCount(grid) < 1) throw QorResult(E_UNEXPECTED, kGridHasNoSheets, 0);
    Selection selection = GetSelection(grid);
    QorComPtr<IPKGridSheet> sheet = ActiveSheet(grid);
    LONG rows = RowCount(sheet.Get());
    // A selection of several rows stands for its first.
    LONG row = selection.firstRow >= 1 && selection.firstRow <= rows ? selection.firstRow : 1;
    // Column 1 decides whether this row is a solution at all: blank gives 0, which leads to sheet
    // 2 or to the error below, and text that is no whole number raises at once.
    std::int32_t number = SolutionNumber(sheet.Get(), row);
    // A Vormix grid may show its overview on sheet 1; the best solution then heads sheet 2.
    if (number == 0 && selection.sheet == 1) {
        sheet = Sheet(grid, 2);
        // The selected row belonged to sheet 1 and means nothing on sheet 2.
        row = 1;
        number = SolutionNumber(sheet.Get(), row);
    }
    if (number <= 0) throw QorResult(E_FAIL, kNotAVormixGrid, 0);

    // These defaults stand for whatever the row does not give, as a search in one or two
    // dimensions may leave axes open. A row with only a = 12.5 yields 12.5, 0.1, 0.1 and three
    // right angles.
    cell.a = cell.b = cell.c = 0.1;
    cell.alpha = cell.beta = cell.gamma = 90.0 / kDegreesPerRadian;
    bool threeDimensional = true;
    // Counted only now, because the sheet may have been switched above.
    LONG columns = ColumnCount(sheet.Get());
    for (LONG column = 1; column <= columns; ++column) {
        std::string fullTitle = ColumnTitle(sheet.Get(), column);
        // The view points into fullTitle, which therefore has to live as long as title does.
        std::string_view title = TrimmedTitle(fullTitle);
        if (title == "System") {
            ApplyVormixSystem(CellText(sheet.Get(), column, row), threeDimensional, cell);
        } else if (title == "a" || title == "b" || title == "c") {
            double length = CellNumber(sheet.Get(), column, row);
            double& target = title == "a" ? cell.a : title == "b" ? cell.b : cell.c;
            // Zero means "not given", which also covers blank and unreadable cells, so the default
            // length stays.
            if (length != 0.0) target = length;
        } else if (title == "alpha" || title == "beta" || title == "gamma") {
            double angle = CellNumber(sheet.Get(), column, row);
            double& target = title == "alpha"  ? cell.alpha
                             : title == "beta" ? cell.beta
                                               : cell.gamma;
            if (angle != 0.0) target = angle / kDegreesPerRadian;
        } else if (title == "Extinction Class") {
            std::string extinction = CellText(sheet.Get(), column, row);
            // The flag reflects only the columns already passed, so System has to stand to the
            // left of this column for a plane group to be translated.
            if (threeDimensional)
                cell.spaceGroup = extinction;
            else
                ApplyPlaneExtinctionClass(extinction, cell);
        }
    }
}

void ReadSummaryGridCell(IPKGridDocument* grid, IPKGridSheet* summary, LONG sheetCount,
                         LONG rowCount, bool& found, UnitCellOutputs& cell) {
    // Only ever clears found, so the caller must pass it in as true. Sheet 1 is the Summary and is
    // not tested here.
    for (LONG index = 2; index <= sheetCount; ++index)
        if (ColumnCount(Sheet(grid, index).Get()) != kSolutionSheetColumns) found = false;
    if (!found) return;

    Selection selection = GetSelection(grid);
    LONG row = 0;
    if (selection.sheet > 1) {
        // A selection inside a solution sheet stands for the summary row that names it.
        std::string name = Name(Sheet(grid, selection.sheet).Get());
        // With sheet "2" selected, the row whose first cell reads exactly "2" is taken. The loop
        // runs on after a match, so the last of several equal numbers wins; no match leaves row at
        // 0.
        for (LONG candidate = 1; candidate <= rowCount; ++candidate)
            if (CellText(summary, 1, candidate) == name) row = candidate;
    } else if (selection.IsOneRow(rowCount)) {
        row = selection.firstRow;
    } else if (rowCount == 1) {
        // With a single solution there is nothing to choose, so no selection is needed.
        row = 1;
    }
    // The output cell is still untouched at this point.
    if (row == 0) {
        found = false;
        return;
    }
    std::string system = CellText(summary, 4, row);
    ReadCell(summary, row, 5, 8, cell);
    // The symbols from the system table go without a setting, so one left by the caller must not
    // survive.
    cell.setting.clear();
    cell.spaceGroup = SpaceGroupOfSystem(system);
}

void ReadSpaceGroupGridCell(IPKGridDocument* grid, IPKGridSheet* sheet, LONG rowCount,
                            LONG columnCount, bool& found, UnitCellOutputs& cell) {
    Selection selection = GetSelection(grid);
    LONG row = 0;
    // A selection on another sheet is refused even when this sheet has only one row.
    if (selection.sheet == 1) {
        if (selection.IsOneRow(rowCount))
            row = selection.firstRow;
        else if (rowCount == 1)
            row = 1;
    }
    if (row == 0 || columnCount != kSpaceGroupColumns) {
        found = false;
        return;
    }
    // Lengths come from columns 8 to 10 and angles from 11 to 13, all within the 14 columns tested
    // above.
    ReadCell(sheet, row, 8, 11, cell);
    cell.spaceGroup = CellText(sheet, 4, row);
    cell.setting = CellText(sheet, 6, row);
}
