// The chosen solution of a grid: GetSelectedSolution through the loaded module on results grids,
// space-group grids and Vormix grids, and the grid readers themselves (compiled in), with their
// found flags, cells, space-group and setting texts and messages.
#include <gtest/gtest.h>

#include <string>

#include "host/chart_document.h"
#include "host/host_log.h"
#include "indexing/programs/results_grid_readers.h"
#include "indexing_test_support.h"
#include "support/status_of.h"

namespace {

using namespace indexing_test;

// Checks how a selection in a grid leads to a solution number and a unit cell. One fixture asks
// the indexing object, the other calls the reader functions directly. A typical case loads its own
// copy of a fixture grid, changes it through an Arrange function, makes the call and compares
// outputs and messages. Both fixtures reset the host's observations and take any pending error
// description beforehand, so an old message cannot pass for a new one.
constexpr char kCancelled[] = "Space group search canceled before any results found";
constexpr char kVormixMessage[] =
    " Unable to extract unit cell information.\nPlease check that this is a valid results grid "
    "from Vormix.";

// Divides by this written constant because results are compared with EXPECT_EQ; an equivalent
// formula with pi could differ in the last digit and fail.
double Radians(double degrees) {
    return degrees / 57.2957795130823;
}

class SolutionSelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        indexing = PowderIndexingOf(project);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use indexing
        // without checking it.
        ASSERT_TRUE(indexing);
        Host::ResetObservations();
        TakeErrorDescription();
    }

    // Gathers everything one call gives back. The number is meaningful even when grid is null, as
    // in the cases that expect a number but no grid.
    struct Answer {
        HRESULT status;
        QorComPtr<IPKGridDocument> grid;
        LONG number;
        std::string message;
    };
    Answer Selected(IUnknown* item, LONG selectionFlag) {
        Answer answer;
        // No case expects -1, so an output the call leaves unwritten is noticed.
        answer.number = -1;
        answer.status =
            indexing->GetSelectedSolution(item, answer.grid.Out(), selectionFlag, &answer.number);
        // Taken straight after the call, which also clears it for the next one.
        answer.message = TakeErrorDescription();
        return answer;
    }

    // Declared before indexing, and therefore destroyed after it.
    TestProject project;
    QorComPtr<IKTPowderIndexing> indexing;
};

// Each of these outcomes is S_OK. That no single solution was settled on shows only in the missing
// grid: with two summary rows and nothing chosen the number is still 1.
TEST_F(SolutionSelectionTest, HandsBackTheGridAndTheNumberOfTheChosenSolution) {
    struct Case {
        const char* name;
        const char* fixture;
        Arrange arrange;
        LONG selectionFlag;
        bool handedBack;
        LONG number;
    };
    // A selection inside a solution sheet is resolved by the sheet's name, not its position: the
    // third sheet is named 2 and yields 2. Once it is renamed to "3", with "3" also written into
    // summary row 2, the answer is 3. With flag 0 a results grid is handed back without a choice,
    // but the Vormix grid still answers with its chosen row 3. A Vormix grid is known by its sheet
    // name or by a cell that reads Vormix; without both, no grid comes back.
    const Case kCases[] = {
        {"one summary row, nothing chosen", kOneSolution, kAsLoaded, 1, true, 1},
        {"two summary rows, nothing chosen", kResults, kAsLoaded, 1, false, 1},
        {"second summary row chosen", kResults, [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 1,
         true, 2},
        {"two summary rows chosen", kResults, [](IPKGridDocument* g) { Select(g, 1, 1, 2); }, 1,
         false, 1},
        {"nothing chosen, the selection not asked for", kResults, kAsLoaded, 0, true, 1},
        {"rows inside the solution sheet named 2", kResults,
         [](IPKGridDocument* g) { Select(g, 3, 1, 3); }, 1, true, 2},
        {"the solution sheet named 3 and its summary row", kResults,
         [](IPKGridDocument* g) {
             Rename(g, 3, "3");
             PutText(g, 1, 1, 2, "3");
             Select(g, 3, 2, 2);
         },
         1, true, 3},
        {"a solution sheet of 5 columns, a row chosen", kResults,
         [](IPKGridDocument* g) {
             ASSERT_EQ(SheetOf(g, 3)->put_ColumnCount(5), S_OK);
             Select(g, 1, 2, 2);
         },
         1, false, 2},
        {"a solution sheet of 5 columns, the selection not asked for", kResults,
         [](IPKGridDocument* g) { ASSERT_EQ(SheetOf(g, 3)->put_ColumnCount(5), S_OK); }, 0, false,
         1},
        {"space groups, second row chosen", kSpaceGroups,
         [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 1, true, 2},
        {"space groups, nothing chosen among three rows", kSpaceGroups, kAsLoaded, 1, false, 1},
        {"space-group search cancelled", kSpaceGroups,
         [](IPKGridDocument* g) {
             PutText(g, 1, 3, 1, kCancelled);
             Select(g, 1, 2, 2);
         },
         1, false, 2},
        {"a 14-column sheet in a grid of two sheets", kSpaceGroups,
         [](IPKGridDocument* g) {
             ASSERT_EQ(g->AddSheets(1), S_OK);
             Select(g, 1, 2, 2);
         },
         1, false, 2},
        {"Vormix sheet All, third row chosen", kVormix,
         [](IPKGridDocument* g) { Select(g, 1, 3, 3); }, 1, true, 3},
        {"Vormix sheet All, the selection not asked for", kVormix,
         [](IPKGridDocument* g) { Select(g, 1, 3, 3); }, 0, true, 3},
        {"Vormix sheet Best active", kVormix,
         [](IPKGridDocument* g) { ASSERT_EQ(g->put_ActiveSheet(2), S_OK); }, 1, true, 7},
        {"a row that reads Vormix on a sheet of another name", kVormix,
         [](IPKGridDocument* g) {
             Rename(g, 1, "Solutions");
             Select(g, 1, 4, 4);
         },
         1, true, 4},
        {"another name and no Vormix cell: a grid of another shape", kVormix,
         [](IPKGridDocument* g) {
             Rename(g, 1, "Solutions");
             PutText(g, 1, 10, 4, "");
             Select(g, 1, 4, 4);
         },
         1, false, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(c.fixture);
        c.arrange(grid.Get());
        Answer answer = Selected(grid.Get(), c.selectionFlag);
        EXPECT_EQ(answer.status, S_OK) << answer.message;
        // Two checks are needed: when no grid is expected, this one alone would also accept some
        // other grid, and the next line demands null.
        EXPECT_EQ(answer.grid.Get() == grid.Get(), c.handedBack);
        EXPECT_EQ(static_cast<bool>(answer.grid), c.handedBack);
        EXPECT_EQ(answer.number, c.number);
    }
}

TEST_F(SolutionSelectionTest, FailuresComeBackWithTheirMessages) {
    struct Case {
        const char* name;
        const char* fixture;  // null: a grid without sheets
        Arrange arrange;
        HRESULT status;
        const char* message;
    };
    // In the first case the third sheet becomes "3" while the summary still lists its old numbers,
    // so no summary row belongs to the chosen sheet. "1a" is refused as a whole; its leading 1 is
    // not used.
    const Case kCases[] = {
        {"the summary row of the chosen sheet deleted", kResults,
         [](IPKGridDocument* g) {
             Rename(g, 3, "3");
             Select(g, 3, 1, 1);
         },
         E_FAIL, " The solution row in question has been deleted from the summary sheet."},
        {"a solution number that is not a whole number", kResults,
         [](IPKGridDocument* g) { PutText(g, 1, 1, 1, "1a"); }, E_INVALIDARG,
         "\nInvalid data in numeric field: 1a"},
        {"a grid without sheets", nullptr, kAsLoaded, E_UNEXPECTED, "Grid has no sheets"},
        {"the host refusing the selection", kResults,
         [](IPKGridDocument*) {
             Host::PlanFault("IPKGridDocument::GetSelection", E_FAIL, "Host says no.");
         },
         E_FAIL, "Host says no."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid =
            c.fixture ? LoadGrid(c.fixture)
                      : QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
        c.arrange(grid.Get());
        Answer answer = Selected(grid.Get(), 1);
        // Clears the planned refusal once the call is over, so that it cannot reach anything that
        // runs later.
        Host::ClearFaults();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.message, c.message);
        // Whatever the failure, the caller is left without a grid.
        EXPECT_FALSE(answer.grid);
    }
}

TEST_F(SolutionSelectionTest, AnItemOfAnotherDocumentShowsNoGrid) {
    QorComPtr<Host::CChartDocument> chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    // A chart is a valid item that merely leads to no grid: the status is S_OK and the number is
    // written as 0, replacing the -1 that Selected put there.
    Answer answer = Selected(static_cast<IPKChart2dDocument*>(chart.Get()), 1);
    EXPECT_EQ(answer.status, S_OK);
    EXPECT_FALSE(answer.grid);
    EXPECT_EQ(answer.number, 0);
    EXPECT_TRUE(Host::CallLog::Contains("IHFScopeManager::ProcessScope Filter:DocumentRoot"));

    // A null item, by contrast, is an error and carries the standard text of its status.
    answer = Selected(nullptr, 1);
    EXPECT_EQ(answer.status, E_INVALIDARG);
    EXPECT_EQ(answer.message, QorResult::StandardDescription(E_INVALIDARG));
}

TEST_F(SolutionSelectionTest, NoOperationChangesTheGridOrItsSelection) {
    QorComPtr<IPKGridDocument> grid = LoadGrid(kResults);
    // The selection is set before the first save, so the comparison starts from a grid that has
    // one.
    Select(grid.Get(), 3, 1, 3);
    std::string before;
    ASSERT_EQ(Host::SaveGridDocument(grid.Get(), &before), S_OK);
    // The call that goes through the module and the direct reader are both run between the two
    // saves, because either could disturb the document.
    ASSERT_EQ(Selected(grid.Get(), 1).number, 2);
    UnitCellOutputs cell;
    bool found = true;
    ASSERT_EQ(StatusOf([&] {
                  ReadSummaryGridCell(grid.Get(), SheetOf(grid.Get(), 1).Get(), 3, 2, found, cell);
              }),
              S_OK);
    std::string after;
    ASSERT_EQ(Host::SaveGridDocument(grid.Get(), &after), S_OK);
    // Compares the complete saved text, so any change that the host writes out is caught, not only
    // changes in cells the test thought of.
    EXPECT_EQ(after, before);
}

// The readers on their own: found flags, the eight outputs, and their messages.
struct ReadCell {
    // Angles are given in degrees, as the grid holds them; ExpectCell converts them to the radians
    // the readers return.
    double a, b, c, alpha, beta, gamma;
    const char* spaceGroup;
    const char* setting;
};

// Also covers the cases where nothing is found: 0 degrees converts to 0, so an all-zero
// expectation demands that the lengths and angles were left alone.
void ExpectCell(const UnitCellOutputs& cell, const ReadCell& expected) {
    // The lengths are the grid's numbers and the angles one division of them: exact.
    EXPECT_EQ(cell.a, expected.a);
    EXPECT_EQ(cell.b, expected.b);
    EXPECT_EQ(cell.c, expected.c);
    EXPECT_EQ(cell.alpha, Radians(expected.alpha));
    EXPECT_EQ(cell.beta, Radians(expected.beta));
    EXPECT_EQ(cell.gamma, Radians(expected.gamma));
    EXPECT_EQ(cell.spaceGroup, expected.spaceGroup);
    EXPECT_EQ(cell.setting, expected.setting);
}

TEST(GridReaders, ARightAngleIsTheWrittenConstantsQuotient) {
    // The double nearest to pi/2 prints as 1.5707963267948966. The quotient ends in 72, so this
    // line fails as soon as somebody replaces the constant with a more exact one.
    EXPECT_EQ(Radians(90.0), 1.5707963267948972);
}

// Needs no project or indexing object, since the reader functions are linked in and called
// directly.
class GridReadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Host::ResetObservations();
        TakeErrorDescription();
    }
};

TEST_F(GridReadersTest, SummaryReaderTakesTheChosenRowOfAResultsGrid) {
    struct Case {
        const char* name;
        Arrange arrange;
        bool found;
        ReadCell cell;
    };
    const ReadCell kFirst = {4.59, 4.59, 2.96, 90, 90, 90, "P 4", ""};
    const ReadCell kSecond = {4.5901, 4.5895, 2.9602, 90, 90, 90, "P 2 2 2", ""};
    // The setting is the caller's own text, which must survive when no solution is found.
    const ReadCell kUntouched = {0, 0, 0, 0, 0, 0, "", "caller's"};
    // A solution sheet whose summary row is gone only gives found = false here, while
    // GetSelectedSolution reports the same arrangement as E_FAIL with a message. The two therefore
    // have to be changed with both behaviours in mind.
    const Case kCases[] = {
        {"first row chosen", [](IPKGridDocument* g) { Select(g, 1, 1, 1); }, true, kFirst},
        {"second row chosen", [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, true, kSecond},
        {"inside the sheet named 2", [](IPKGridDocument* g) { Select(g, 3, 2, 3); }, true, kSecond},
        {"two rows chosen", [](IPKGridDocument* g) { Select(g, 1, 1, 2); }, false, kUntouched},
        {"nothing chosen among two rows", kAsLoaded, false, kUntouched},
        {"the chosen sheet's summary row deleted",
         [](IPKGridDocument* g) {
             Rename(g, 3, "3");
             Select(g, 3, 1, 1);
         },
         false, kUntouched},
        {"a solution sheet of 5 columns",
         [](IPKGridDocument* g) {
             ASSERT_EQ(SheetOf(g, 2)->put_ColumnCount(5), S_OK);
             Select(g, 1, 1, 1);
         },
         false, kUntouched},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(kResults);
        c.arrange(grid.Get());
        UnitCellOutputs cell;
        cell.setting = "caller's";
        // Starts as true, so the cases that expect false prove that the reader writes the flag.
        bool found = true;
        EXPECT_EQ(StatusOf([&] {
                      ReadSummaryGridCell(grid.Get(), SheetOf(grid.Get(), 1).Get(), 3, 2, found,
                                          cell);
                  }),
                  S_OK);
        EXPECT_EQ(found, c.found);
        ExpectCell(cell, c.cell);
        EXPECT_EQ(TakeErrorDescription(), "");
    }
}

TEST_F(GridReadersTest, SummaryReaderNamesTheSpaceGroupOfTheCrystalSystem) {
    struct Case {
        const char* system;
        const char* spaceGroup;
    };
    // The match is exact, in case and in blanks: "Tetragonal " and "tetragonal" both miss "P 4"
    // and fall back to "P 1".
    const Case kCases[] = {
        {"Triclinic", "P 1"},    {"Monoclinic", "P 2"},  {"Orthorhombic", "P 2 2 2"},
        {"Tetragonal", "P 4"},   {"Hexagonal", "P 3"},   {"Cubic", "P 2 3"},
        {"Rhombohedral", "R 3"}, {"Tetragonal ", "P 1"}, {"tetragonal", "P 1"}};
    // One grid serves the whole loop, because each case overwrites the same cell, column 4 of row
    // 1.
    QorComPtr<IPKGridDocument> grid = LoadGrid(kOneSolution);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.system);
        PutText(grid.Get(), 1, 4, 1, c.system);
        UnitCellOutputs cell;
        bool found = true;
        ASSERT_EQ(StatusOf([&] {
                      ReadSummaryGridCell(grid.Get(), SheetOf(grid.Get(), 1).Get(), 2, 1, found,
                                          cell);
                  }),
                  S_OK);
        EXPECT_TRUE(found);
        EXPECT_EQ(cell.spaceGroup, c.spaceGroup);
    }
}

TEST_F(GridReadersTest, SpaceGroupReaderTakesTheChosenCandidate) {
    struct Case {
        const char* name;
        Arrange arrange;
        // The reader goes by the counts it is given. The 13-column and one-row cases pass
        // different numbers for the very same fixture and leave the sheet itself as loaded.
        LONG rowCount;  // as the caller counted them
        LONG columnCount;
        bool found;
        ReadCell cell;
    };
    // The two candidates share their lengths and differ in where the 101.5 degrees sit: gamma for
    // C-Unique, beta for B-Unique. Mixing up rows or angles therefore cannot go unnoticed.
    const ReadCell kSecond = {5.1, 6.2, 7.3, 90, 90, 101.5, "P 2", "C-Unique"};
    const ReadCell kFirst = {5.1, 6.2, 7.3, 90, 101.5, 90, "P2/c", "B-Unique"};
    const ReadCell kUntouched = {0, 0, 0, 0, 0, 0, "", ""};
    // With a single row, a selection that merely lies on sheet 1 is enough, even with rows 0 to 0,
    // but having no selection at all is not. With three rows an actual row of sheet 1 must be
    // chosen; row 2 of sheet 2 does not count.
    const Case kCases[] = {
        {"second row chosen", [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 3, 14, true, kSecond},
        {"nothing chosen among three rows", kAsLoaded, 3, 14, false, kUntouched},
        {"one row, the selection on sheet 1", [](IPKGridDocument* g) { Select(g, 1, 0, 0); }, 1, 14,
         true, kFirst},
        {"one row, nothing selected", kAsLoaded, 1, 14, false, kUntouched},
        {"a row chosen on another sheet", [](IPKGridDocument* g) { Select(g, 2, 2, 2); }, 3, 14,
         false, kUntouched},
        {"a sheet of 13 columns", [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 3, 13, false,
         kUntouched},
        // The cancelled search is the caller's to notice: its row 1 is read like any other.
        {"a cancelled search",
         [](IPKGridDocument* g) {
             PutText(g, 1, 3, 1, kCancelled);
             Select(g, 1, 1, 1);
         },
         3, 14, true, kFirst},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(kSpaceGroups);
        c.arrange(grid.Get());
        UnitCellOutputs cell;
        bool found = true;
        EXPECT_EQ(StatusOf([&] {
                      ReadSpaceGroupGridCell(grid.Get(), SheetOf(grid.Get(), 1).Get(), c.rowCount,
                                             c.columnCount, found, cell);
                  }),
                  S_OK);
        EXPECT_EQ(found, c.found);
        ExpectCell(cell, c.cell);
    }
}

TEST_F(GridReadersTest, VormixReaderFindsItsColumnsByTitle) {
    struct Case {
        const char* name;
        Arrange arrange;
        ReadCell cell;
    };
    const double kDefault = 0.1;  // a length the grid leaves at 0
    // Rows 1 and Best expect a setting of their own, while the other rows expect the caller's text
    // back, so the reader must write the setting only when it has one to give.
    const ReadCell kRow1 = {5.1, 6.2, kDefault, 90, 90, 90, "Pmmm", "C-Unique"};
    const ReadCell kRow2 = {4.0, kDefault, kDefault, 90, 90, 90, "P222", "caller's setting"};
    const ReadCell kRow3 = {4.59, 4.59, 2.96, 90, 90, 90, "P4_2/mnm", "caller's setting"};
    const ReadCell kBest = {5.2, 6.3, kDefault, 90, 90, 100, "Cmmm", "C-Unique"};
    // The row is settled step by step. Of rows 2 to 4 the first is taken, and row 9, beyond the
    // sheet, becomes row 1. Row 5 has no number on sheet 1, so row 1 of sheet 2 is read instead
    // and gives the cell of Best.
    const Case kCases[] = {
        {"2D -1 with pm", [](IPKGridDocument* g) { Select(g, 1, 1, 1); }, kRow1},
        {"1D with a class outside the table", [](IPKGridDocument* g) { Select(g, 1, 2, 2); },
         kRow2},
        {"a system outside the table", [](IPKGridDocument* g) { Select(g, 1, 3, 3); }, kRow3},
        {"2D -2 with p2gg, angles under stray titles",
         [](IPKGridDocument* g) { Select(g, 1, 4, 4); },
         {3.9, 4.1, kDefault, 85, 90, 95, "P21212", "caller's setting"}},
        {"several rows chosen: the first", [](IPKGridDocument* g) { Select(g, 1, 2, 4); }, kRow2},
        {"a chosen row beyond the sheet: row 1", [](IPKGridDocument* g) { Select(g, 1, 9, 9); },
         kRow1},
        {"no number on sheet 1: row 1 of sheet 2", [](IPKGridDocument* g) { Select(g, 1, 5, 5); },
         kBest},
        {"the active sheet Best",
         [](IPKGridDocument* g) { ASSERT_EQ(g->put_ActiveSheet(2), S_OK); }, kBest},
        {"a whole-number cell as the solution number",
         [](IPKGridDocument* g) {
             // Stores the number as an integer variant to show that the solution number need not
             // be held as text.
             ASSERT_EQ(SheetOf(g, 1)->put_Cell(1, 3, QorVariant::Int(3).Get()), S_OK);
             Select(g, 1, 3, 3);
         },
         kRow3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(kVormix);
        c.arrange(grid.Get());
        UnitCellOutputs cell;
        // Both texts are preset so that it shows which of them the reader replaces: the space
        // group in each of these rows, the setting in some.
        cell.spaceGroup = "caller's group";
        cell.setting = "caller's setting";
        EXPECT_EQ(StatusOf([&] { ReadVormixGridCell(grid.Get(), cell); }), S_OK)
            << TakeErrorDescription();
        ExpectCell(cell, c.cell);
    }
}

// This reader has no found flag. When it cannot settle on a solution it raises an error, so
// callers must be ready for a failure instead of checking a result.
TEST_F(GridReadersTest, VormixReaderWithoutASolutionNumberReportsIt) {
    struct Case {
        const char* name;
        Arrange arrange;
        HRESULT status;
        const char* message;
    };
    // The first case also blanks the number on sheet 2, which would otherwise be the fallback.
    // With the selection on sheet 0 the same message comes although sheet 2 still has its number.
    // "-2" is a readable number but no solution, hence E_FAIL, while "two" already fails as a
    // number with E_INVALIDARG.
    const Case kCases[] = {
        {"blank on sheet 1 and on sheet 2",
         [](IPKGridDocument* g) {
             PutText(g, 2, 1, 1, " ");
             Select(g, 1, 5, 5);
         },
         E_FAIL, kVormixMessage},
        {"blank with the selection on no sheet", [](IPKGridDocument* g) { Select(g, 0, 5, 5); },
         E_FAIL, kVormixMessage},
        {"a negative number", [](IPKGridDocument* g) { PutText(g, 1, 1, 1, "-2"); }, E_FAIL,
         kVormixMessage},
        {"text that is no number", [](IPKGridDocument* g) { PutText(g, 1, 1, 1, "two"); },
         E_INVALIDARG, "\nInvalid data in numeric field: two"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(kVormix);
        c.arrange(grid.Get());
        UnitCellOutputs cell;
        EXPECT_EQ(StatusOf([&] { ReadVormixGridCell(grid.Get(), cell); }), c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);
    }
    // A grid without sheets fails earlier, with a status and message of its own.
    QorComPtr<IPKGridDocument> empty = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    UnitCellOutputs cell;
    EXPECT_EQ(StatusOf([&] { ReadVormixGridCell(empty.Get(), cell); }), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Grid has no sheets");
}

TEST_F(GridReadersTest, FindSelectedSolutionReadsTheActiveSheet) {
    struct Case {
        const char* name;
        const char* fixture;
        Arrange arrange;
        // The mark is both input and output: the function sets it to 1 for a Vormix grid and
        // otherwise leaves it as it was, so callers have to start it at 0.
        LONG presetMark;
        LONG number;
        LONG mark;
    };
    // On a sheet not named All, the cell must read exactly "Vormix". With "vormix" the mark stays
    // 0, though the number 4 is still found. As elsewhere, rows chosen on the third sheet give 2,
    // the sheet's name.
    const Case kCases[] = {
        {"results grid, second row chosen", kResults,
         [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 0, 2, 0},
        {"results grid, nothing chosen", kResults, kAsLoaded, 0, 1, 0},
        {"results grid, the selection on a solution sheet", kResults,
         [](IPKGridDocument* g) { Select(g, 3, 2, 2); }, 0, 2, 0},
        {"a mark already set stays", kResults, kAsLoaded, 1, 1, 1},
        {"Vormix sheet All", kVormix, [](IPKGridDocument* g) { Select(g, 1, 2, 2); }, 0, 2, 1},
        {"a cell reading Vormix", kVormix,
         [](IPKGridDocument* g) {
             Rename(g, 1, "Solutions");
             Select(g, 1, 4, 4);
         },
         0, 4, 1},
        {"a cell reading vormix", kVormix,
         [](IPKGridDocument* g) {
             Rename(g, 1, "Solutions");
             PutText(g, 1, 10, 4, "vormix");
             Select(g, 1, 4, 4);
         },
         0, 4, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IPKGridDocument> grid = LoadGrid(c.fixture);
        c.arrange(grid.Get());
        LONG number = -1;
        LONG mark = c.presetMark;
        EXPECT_EQ(StatusOf([&] { FindSelectedSolution(grid.Get(), &number, &mark); }), S_OK);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(mark, c.mark);
    }
}

}  // namespace
