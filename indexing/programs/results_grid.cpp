// The results grid's titles and the sheet accessors its writer and readers share.
#include "indexing/programs/results_grid.h"

#include <charconv>
#include <string_view>

#include "indexing/programs/numeric_fields.h"

// Holds the column titles and the one set of calls through which grid documents and sheets are
// read. Each accessor refuses a null interface before calling the host and passes the returned
// status to CheckStatus, so callers get plain values and handle no status codes. Cell is the
// single path to a cell's value; CellText, CellNumber and SolutionNumber differ only in how they
// convert it.
const char* const kSummaryTitles[kSummaryColumns] = {
    "  #  ", "F O M",     "Peaks Found", "System",   "a",      "b",
    "c",     "  alpha  ", "    beta  ",  " gamma  ", "Volume", "Program"};
const char* const kSolutionSheetTitles[kSolutionSheetColumns] = {
    "  h  ", "  k  ", "  l  ", "2-theta obs.", "2-theta calc.", "Difference"};

namespace GridAccess {

LONG SheetCount(IPKGridDocument* grid) {
    LONG count = 0;
    CheckStatus(Qor::CheckNullDereference(grid)->get_SheetCount(&count));
    return count;
}

QorComPtr<IPKGridSheet> Sheet(IPKGridDocument* grid, LONG index) {
    QorComPtr<IPKGridSheet> sheet;
    CheckStatus(Qor::CheckNullDereference(grid)->get_Sheet(index, sheet.Out()));
    Qor::CheckNullDereference(sheet.Get());
    return sheet;
}

QorComPtr<IPKGridSheet> ActiveSheet(IPKGridDocument* grid) {
    QorComPtr<IPKGridSheet> sheet;
    CheckStatus(Qor::CheckNullDereference(grid)->get_ActiveSheet(sheet.Out()));
    Qor::CheckNullDereference(sheet.Get());
    return sheet;
}

// The preset stands as the first row if the host leaves that value unwritten; the other four
// fields start at 0.
Selection GetSelection(IPKGridDocument* grid, LONG presetFirstRow) {
    Selection selection;
    selection.firstRow = presetFirstRow;
    CheckStatus(Qor::CheckNullDereference(grid)->GetSelection(
        &selection.sheet, &selection.firstRow, &selection.lastRow, &selection.firstColumn,
        &selection.lastColumn));
    return selection;
}

LONG RowCount(IPKGridSheet* sheet) {
    LONG count = 0;
    CheckStatus(Qor::CheckNullDereference(sheet)->get_RowCount(&count));
    return count;
}

LONG ColumnCount(IPKGridSheet* sheet) {
    LONG count = 0;
    CheckStatus(Qor::CheckNullDereference(sheet)->get_ColumnCount(&count));
    return count;
}

std::string Name(IPKGridSheet* sheet) {
    QorBSTR name;
    CheckStatus(Qor::CheckNullDereference(sheet)->get_Name(name.Out()));
    return name.ToString();
}

namespace {
QorVariant Cell(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value;
    CheckStatus(Qor::CheckNullDereference(sheet)->get_Cell(column, row, value.Out()));
    return value;
}
}  // namespace

std::string CellText(IPKGridSheet* sheet, LONG column, LONG row) {
    return Cell(sheet, column, row).Text();
}

// Text must be a number from end to end: " +7.5 " gives 7.5, while "7.5 A" and a blank cell give
// 0, so a caller cannot tell an unreadable cell from a real zero.
double CellNumber(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value = Cell(sheet, column, row);
    if (!value.IsText()) return value.Double();
    std::string text = value.Text();
    std::string_view field(text);
    std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0.0;
    field = field.substr(first, field.find_last_not_of(' ') - first + 1);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped first.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    double number = 0.0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    return error == std::errc() && end == field.data() + field.size() ? number : 0.0;
}

// Unlike CellNumber, text that is no whole number raises here instead of counting as 0.
std::int32_t SolutionNumber(IPKGridSheet* sheet, LONG row) {
    QorVariant value = Cell(sheet, 1, row);
    if (value.IsInteger()) return value.GetInteger();
    std::int32_t number = 0;
    ParseIntField(value.Text(), number);
    return number;
}

}  // namespace GridAccess
