// The promises of a published results grid, checked through the host's grid interface only.
#include "fuzz/results_grid_check.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "indexing/programs/angles.h"
#include "indexing/programs/results_grid_readers.h"
#include "qor/qor_types.h"

namespace fuzz {
namespace {

// Titles are compared character for character, padding spaces included, so a change of column
// width in the writer must be repeated here. Grid columns count from 1 and this array from 0:
// column 3 is matched with entry 2, "Peaks Found".
const char* const kSummaryTitles[] = {"  #  ",      "F O M",    "Peaks Found", "System",
                                      "a",          "b",        "c",           "  alpha  ",
                                      "    beta  ", " gamma  ", "Volume",      "Program"};
const char* const kPeakTitles[] = {"  h  ",        "  k  ",         "  l  ",
                                   "2-theta obs.", "2-theta calc.", "Difference"};
// Fixed angles are compared as text, so the nine-character width and the three decimals are
// checked along with the value.
constexpr char kRightAngle[] = "   90.000";
constexpr char kHexagonalAngle[] = "  120.000";
// The readers are asked for this many rows of each grid; enough to meet every kind of row.
constexpr LONG kRowsReadBack = 6;

// Sheets count from 1: sheet 1 is the Summary and sheet n + 1 belongs to solution n. The smart
// pointer returned keeps the sheet alive while the caller uses the raw pointer from Get().
QorComPtr<IPKGridSheet> SheetAt(IPKGridDocument* grid, LONG index) {
    QorComPtr<IPKGridSheet> sheet;
    FUZZ_CHECK(SUCCEEDED(grid->get_Sheet(index, sheet.Out())) && sheet,
               "sheet " + std::to_string(index));
    return sheet;
}

LONG Rows(IPKGridSheet* sheet) {
    // The count starts at -1, so a call that reports success without storing a count cannot pass
    // for a real one: the callers ask for at least one row or an exact number.
    LONG count = -1;
    FUZZ_CHECK(SUCCEEDED(sheet->get_RowCount(&count)), "row count");
    return count;
}

LONG Columns(IPKGridSheet* sheet) {
    LONG count = -1;
    FUZZ_CHECK(SUCCEEDED(sheet->get_ColumnCount(&count)), "column count");
    return count;
}

std::string Name(IPKGridSheet* sheet) {
    QorBSTR name;
    FUZZ_CHECK(SUCCEEDED(sheet->get_Name(name.Out())), "sheet name");
    return name.ToString();
}

std::string Title(IPKGridSheet* sheet, LONG column) {
    QorBSTR title;
    FUZZ_CHECK(SUCCEEDED(sheet->get_ColumnTitle(column, title.Out())), "column title");
    return title.ToString();
}

// Every cell of a results grid is written as text.
std::string Text(IPKGridSheet* sheet, LONG column, LONG row) {
    QorVariant value;
    FUZZ_CHECK(SUCCEEDED(sheet->get_Cell(column, row, value.Out())), "cell");
    FUZZ_CHECK(value.IsText(),
               "cell " + std::to_string(column) + "," + std::to_string(row) + " is not a text");
    return value.Text();
}

std::string Where(LONG sheet, LONG column, LONG row, const std::string& text) {
    return "sheet " + std::to_string(sheet) + " column " + std::to_string(column) + " row " +
           std::to_string(row) + ": \"" + text + "\"";
}

// A finite number as printf's "%f" shows one; false for any other text, "nan" and "inf" among
// them: nothing that is not a number reaches a results grid.
bool Shown(const std::string& text, double& value) {
    // Only leading blanks are skipped, and a text of blanks alone is no number. Since strtod must
    // stop at the terminator, "   12.500" passes but "12.500 " and "12.5x" do not. The value may
    // have been overwritten even when the result is false.
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const char* start = text.c_str() + first;
    char* end = nullptr;
    value = std::strtod(start, &end);
    return end != start && *end == '\0' && std::isfinite(value);
}

double ShownNumber(IPKGridSheet* sheet, LONG sheetIndex, LONG column, LONG row) {
    std::string text = Text(sheet, column, row);
    double value = 0;
    FUZZ_CHECK(Shown(text, value), "not a number at " + Where(sheetIndex, column, row, text));
    return value;
}

bool IsWholeNumber(const std::string& text) {
    // An optional minus sign needs at least one digit after it: "-12" and "0" pass, while "", "-"
    // and "+3" fail.
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

// "18 of 20"
void CheckPeaksFound(const std::string& text, bool merged, const std::string& where) {
    // In "18 of 20" the separator is found at 2, so the first part is "18" and the second, from 2
    // + 4 = 6, is "20". The digits are checked before std::stoll, which would throw on a text
    // without a number.
    std::size_t of = text.find(" of ");
    FUZZ_CHECK(of != std::string::npos, "peaks found at " + where);
    std::string indexed = text.substr(0, of), observed = text.substr(of + 4);
    FUZZ_CHECK(IsWholeNumber(indexed) && IsWholeNumber(observed), "peaks found at " + where);
    // The merge counts observed positions, and only those it finds indexed.
    if (merged)
        FUZZ_CHECK(0 <= std::stoll(indexed) && std::stoll(indexed) <= std::stoll(observed),
                   "peaks found at " + where);
}

// What each crystal system fixes of the cell, as DICVOL91 and ITO15's derived lattices set it.
void CheckSystemCell(IPKGridSheet* summary, LONG row, const std::string& system) {
    // Edges are compared as they are shown, not as numbers, so two cells that must be equal need
    // the same text. Columns 5 to 7 hold a, b and c, columns 8 to 10 the angles. A triclinic or
    // empty system matches no branch, as it fixes nothing.
    auto text = [&](LONG column) { return Text(summary, column, row); };
    std::string where = Where(1, 4, row, system);
    if (system == "Cubic") {
        FUZZ_CHECK(text(6) == text(5) && text(7) == text(5), "b = c = a for " + where);
    } else if (system == "Tetragonal" || system == "Hexagonal" || system == "Rhombohedral") {
        FUZZ_CHECK(text(6) == text(5), "b = a for " + where);
    }
    // These two systems share hexagonal axes: a = b with c free, alpha and beta 90 degrees, and
    // gamma 120 instead of 90.
    bool axial = system == "Hexagonal" || system == "Rhombohedral";
    if (system == "Cubic" || system == "Tetragonal" || system == "Orthorhombic" || axial) {
        FUZZ_CHECK(text(8) == kRightAngle && text(9) == kRightAngle, "angles of " + where);
        FUZZ_CHECK(text(10) == (axial ? kHexagonalAngle : kRightAngle), "gamma of " + where);
    } else if (system == "Monoclinic") {
        // Beta, in column 9, is the one free angle of a monoclinic cell, so it is left out here.
        FUZZ_CHECK(text(8) == kRightAngle && text(10) == kRightAngle, "angles of " + where);
    }
}

// ITO15 computes the cells of its main solutions from the Q-constants and keeps only cells that
// exist: finite, non-negative edges and volume, angles between 0 and 180 degrees.
void CheckComputedCell(IPKGridSheet* summary, LONG row) {
    // Columns 5 to 11 run from a to the volume; the upper limit of 180 applies to the angles in
    // columns 8 to 10 only.
    for (LONG column = 5; column <= 11; ++column) {
        double value = ShownNumber(summary, 1, column, row);
        bool angle = column >= 8 && column <= 10;
        FUZZ_CHECK(std::isfinite(value) && value >= 0 && (!angle || value <= 180),
                   "computed cell at " + Where(1, column, row, Text(summary, column, row)));
    }
}

void CheckSummaryRow(IPKGridSheet* summary, LONG row, const std::string& program) {
    auto where = [&](LONG column) { return Where(1, column, row, Text(summary, column, row)); };
    // Row numbers are written without padding and follow the grid's own rows, so they must run 1,
    // 2, 3 without a gap after sorting.
    FUZZ_CHECK(Text(summary, 1, row) == std::to_string(row), "row number at " + where(1));
    FUZZ_CHECK(Text(summary, 12, row) == program, "program at " + where(12));
    // For ITO15 only the form "n of m" is checked; for the other programs n must also lie between
    // 0 and m.
    CheckPeaksFound(Text(summary, 3, row), program != "ITO15", where(3));
    // Every solution written has a cell: edges and volume not below 0 as shown (above 0 in the
    // model), angles within 0 to 180 degrees.
    for (LONG column = 5; column <= 11; ++column) {
        double value = ShownNumber(summary, 1, column, row);
        bool angle = column >= 8 && column <= 10;
        FUZZ_CHECK(value >= 0 && (!angle || value <= 180),
                   "a cell out of range at " + where(column));
    }

    std::string system = Text(summary, 4, row);
    static const char* const kSystems[] = {"Cubic",        "Tetragonal",   "Hexagonal",
                                           "Rhombohedral", "Orthorhombic", "Monoclinic",
                                           "Triclinic"};
    bool named = false;
    for (const char* name : kSystems) named = named || system == name;
    // TREOR90 has no system before its first "TEST **" line, ITO15 none for a block whose
    // constants gave no cell; DICVOL91 always names one of its six banners.
    FUZZ_CHECK(named || (system.empty() && program != "DICVOL91"), "system at " + where(4));
    FUZZ_CHECK(!(program == "DICVOL91" && system == "Rhombohedral"), "system at " + where(4));
    // The cell check depends on who set the cell. An orthorhombic ITO15 row gets the range check
    // alone, since its angles come out of a computation and need not read exactly 90.000; a cubic
    // ITO15 row must show the fixed values. TREOR90 rows get neither check.
    bool computed = program == "ITO15" &&
                    (system == "Orthorhombic" || system == "Monoclinic" || system == "Triclinic");
    if (computed)
        CheckComputedCell(summary, row);
    else if (program != "TREOR90")
        CheckSystemCell(summary, row, system);
}

// Solutions are written best first.
void CheckMeritOrder(IPKGridSheet* summary, LONG rows) {
    // Starting at infinity lets the first row pass whatever its merit. Equal merits may follow
    // each other: 25, 25, 12 passes, 12, 25 does not.
    double previous = INFINITY;
    for (LONG row = 1; row <= rows; ++row) {
        double fom = ShownNumber(summary, 1, 2, row);
        FUZZ_CHECK(fom <= previous, "merit order at row " + std::to_string(row));
        previous = fom;
    }
}

void CheckPeakSheet(IPKGridSheet* sheet, LONG index) {
    // Peak sheets are named after their solution, not their position: sheet 2 is named "1".
    FUZZ_CHECK(Name(sheet) == std::to_string(index - 1), "name of sheet " + std::to_string(index));
    FUZZ_CHECK(Columns(sheet) == 6, "columns of sheet " + std::to_string(index));
    for (LONG column = 1; column <= 6; ++column)
        FUZZ_CHECK(Title(sheet, column) == kPeakTitles[column - 1], "title of a peak sheet");
    LONG rows = Rows(sheet);
    FUZZ_CHECK(rows >= 1, "rows of sheet " + std::to_string(index));
    // A solution without peaks has one row with this text in column 4 and empty texts elsewhere.
    // It must be recognised before the loop, which expects a single space in a blank cell and
    // would fail on the empty ones.
    if (rows == 1 && Text(sheet, 4, 1) == "No peak listing available.") {
        for (LONG column : {1, 2, 3, 5, 6})
            FUZZ_CHECK(Text(sheet, column, 1).empty(), "the no-listing row");
        return;
    }
    double previousKey = -INFINITY;
    for (LONG row = 1; row <= rows; ++row) {
        std::string h = Text(sheet, 1, row), k = Text(sheet, 2, row), l = Text(sheet, 3, row);
        // Indices are blank together or not at all. A row with only h blank fails, because " " is
        // too short for the form of a space followed by a whole number, such as " 2" or " -3".
        bool blank = h == " " && k == " " && l == " ";
        for (const std::string& index3 : {h, k, l})
            FUZZ_CHECK(
                blank || (index3.size() > 1 && index3[0] == ' ' && IsWholeNumber(index3.substr(1))),
                "indices at " + Where(index, 1, row, h + "|" + k + "|" + l));
        double shown[3] = {0, 0, 0};
        bool visible[3];
        for (LONG column = 4; column <= 6; ++column) {
            std::string text = Text(sheet, column, row);
            // A single space marks a value that is not shown. Its entry in shown stays 0 and must
            // not be read as an angle, which is why visibility is kept apart.
            visible[column - 4] = text != " ";
            FUZZ_CHECK(!visible[column - 4] || Shown(text, shown[column - 4]),
                       "2-theta at " + Where(index, column, row, text));
        }
        // The difference must be shown exactly when both angles are: a peak with only an observed
        // or only a calculated position has a blank there.
        FUZZ_CHECK(visible[2] == (visible[0] && visible[1]),
                   "difference at " + Where(index, 6, row, Text(sheet, 6, row)));
        // Peaks sort by calculated 2-theta where there is one, else by the observed; a key that
        // is not shown (0 or less) cannot be compared here.
        bool keyShown = visible[1] || visible[0];
        // A row with 20.30 observed and 20.10 calculated sorts by 20.10. A row without a shown key
        // is skipped and leaves previousKey alone, so the rows on either side of it are still
        // compared with each other.
        double key = visible[1] ? shown[1] : shown[0];
        if (!keyShown) continue;
        FUZZ_CHECK(key >= previousKey,
                   "peak order at " + Where(index, 5, row, std::to_string(key)));
        previousKey = key;
    }
}

// The readers of the chosen solution accept the grid: each Summary row, chosen on the Summary or
// inside its own sheet, gives back its number and the cell it shows.
void CheckReadBack(IPKGridDocument* grid, IPKGridSheet* summary, LONG sheets, LONG rows) {
    static const std::pair<const char*, const char*> kSpaceGroups[] = {
        {"Monoclinic", "P 2"}, {"Orthorhombic", "P 2 2 2"}, {"Tetragonal", "P 4"},
        {"Hexagonal", "P 3"},  {"Cubic", "P 2 3"},          {"Rhombohedral", "R 3"}};
    for (LONG row = 1; row <= rows && row <= kRowsReadBack; ++row) {
        std::string system = Text(summary, 4, row);
        // A triclinic or unnamed system has no entry in the table and keeps "P 1".
        std::string spaceGroup = "P 1";
        for (const auto& [name, symbol] : kSpaceGroups)
            if (system == name) spaceGroup = symbol;
        // Solution 3 is chosen once on the Summary and once on sheet 4, its own; both ways must
        // lead to the same cell.
        for (LONG selectedSheet : {LONG(1), row + 1}) {
            std::string where =
                "row " + std::to_string(row) + " chosen on sheet " + std::to_string(selectedSheet);
            // On its own sheet the first row is selected, which exists because CheckPeakSheet has
            // already required at least one row there.
            LONG chosenRow = selectedSheet == 1 ? row : 1;
            FUZZ_CHECK(SUCCEEDED(grid->SetSelection(selectedSheet, chosenRow, chosenRow, 1, 1)),
                       "selecting");
            if (selectedSheet == 1) {
                LONG number = 0, vormix = 0;
                FUZZ_CHECK(CaughtToResult([&] {
                               FindSelectedSolution(grid, &number, &vormix);
                               return S_OK;
                           }) == S_OK,
                           "FindSelectedSolution: " + QorResult::LastDescription());
                FUZZ_CHECK(number == row && vormix == 0, "FindSelectedSolution at " + where);
            }
            bool found = true;
            // A new cell for each selection, so that values from the previous read cannot hide a
            // field the reader left unset.
            UnitCellOutputs cell;
            FUZZ_CHECK(CaughtToResult([&] {
                           ReadSummaryGridCell(grid, summary, sheets, rows, found, cell);
                           return S_OK;
                       }) == S_OK,
                       "ReadSummaryGridCell: " + QorResult::LastDescription());
            FUZZ_CHECK(found, "ReadSummaryGridCell found nothing for " + where);
            FUZZ_CHECK(cell.spaceGroup == spaceGroup && cell.setting.empty(),
                       "space group of " + where + ": " + cell.spaceGroup);
            // The order must follow Summary columns 5 to 10, since the loop below pairs
            // read[column - 5] with each of them.
            const double read[6] = {cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma};
            for (LONG column = 5; column <= 10; ++column) {
                double shown = ShownNumber(summary, 1, column, row);
                // The Summary shows degrees and the reader gives radians, so a shown 90.000 is
                // compared as about 1.5708. The comparison is exact: a reader that converts by
                // another formula could differ in the last bit and fail.
                if (column >= 8) shown /= kDegreesPerRadian;
                FUZZ_CHECK(read[column - 5] == shown,
                           "cell read back at " + where + " column " + std::to_string(column));
            }
        }
    }
}

}  // namespace

// Checks run from the outside in: the number of sheets, the Summary's layout, its rows and their
// order, the peak sheets, and last the readers, which are tried only on a grid whose texts have
// passed. The readback changes the grid's selection and leaves it changed.
void CheckPublishedGrid(IPKGridDocument* grid, const std::string& program, int solutionCount) {
    LONG sheets = -1;
    FUZZ_CHECK(SUCCEEDED(grid->get_SheetCount(&sheets)), "sheet count");
    // A negative count means the caller does not know it; it is then taken from the sheets, so 4
    // sheets stand for 3 solutions, and the Summary must still have that many rows.
    if (solutionCount < 0) solutionCount = sheets - 1;
    FUZZ_CHECK(sheets == 1 + solutionCount, "one sheet per solution after the Summary");
    QorComPtr<IPKGridSheet> summary = SheetAt(grid, 1);
    FUZZ_CHECK(Name(summary.Get()) == "Summary", "name of the Summary");
    FUZZ_CHECK(Columns(summary.Get()) == 12, "columns of the Summary");
    for (LONG column = 1; column <= 12; ++column)
        FUZZ_CHECK(Title(summary.Get(), column) == kSummaryTitles[column - 1], "Summary title");
    LONG rows = Rows(summary.Get());
    // Without solutions the Summary keeps one row, with a text in column 3 and empty cells
    // elsewhere. The function returns here because that row has no number, merit or cell for the
    // later checks to read.
    if (solutionCount == 0) {
        FUZZ_CHECK(rows == 1, "one row without solutions");
        for (LONG column = 1; column <= 12; ++column)
            FUZZ_CHECK(Text(summary.Get(), column, 1) == (column == 3 ? "No Solutions" : ""),
                       "the no-solutions row");
        return;
    }
    FUZZ_CHECK(rows == solutionCount, "one Summary row per solution");
    for (LONG row = 1; row <= rows; ++row) CheckSummaryRow(summary.Get(), row, program);
    CheckMeritOrder(summary.Get(), rows);
    // The temporary that SheetAt returns lives until the end of the whole call, so the raw pointer
    // stays valid inside CheckPeakSheet.
    for (LONG index = 2; index <= sheets; ++index)
        CheckPeakSheet(SheetAt(grid, index).Get(), index);
    CheckReadBack(grid, summary.Get(), sheets, rows);
}

}  // namespace fuzz
