// Observed peaks read from the stand-in host's chart markers and peak grids.
#include "indexing/programs/observed_peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/chart_document.h"
#include "host/grid_document.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "qor/qor_types.h"
#include "support/status_of.h"

namespace {

// Checks how ReadPeaks turns a chart's markers or a grid's cells into the script's sorted peaks,
// used-peak count, intensity flag and largest used intensity. MakeChart and MakeGrid build the
// document, Read passes its root to ReadPeaks and gets the outcome as a status, and ExpectPeaks or
// ExpectError then looks at m_script or at the last error. ClassifyGridColumns, ReadGridRow and
// ReadPeaksFromGrid are also called directly. The script outlives a single Read within a test, and
// planned host faults are shared state, so the order of calls matters.
QorVariant R(double value) {
    return QorVariant::Real(value);
}
// Kept apart from R because the held type decides the outcome: I(20) as a marker's X is refused
// and a column that starts with I(7) is passed over for positions, while I(120) in a grid is
// accepted as an intensity.
QorVariant I(std::int32_t value) {
    return QorVariant::Int(value);
}
QorVariant T(const char* value) {
    return QorVariant::Text(value);
}
QorVariant B(bool value) {
    return QorVariant::Boolean(value);
}
// A default-constructed variant plays the empty cell. In row 1 it leaves its column unclassified;
// further down a position column it gives a row at 0.0 that is not used.
QorVariant E() {
    return QorVariant();
}

using Rows = std::vector<std::vector<QorVariant>>;

// The defaults describe a marker that counts, so a case spells out orientation and visibility only
// when it wants the marker left out.
struct Marker {
    QorVariant x;
    QorVariant y;
    char orientation = 'x';
    // Held as the raw VARIANT_BOOL, not as a bool, so that a case can pass 1, which is neither
    // VARIANT_TRUE nor VARIANT_FALSE.
    VARIANT_BOOL visible = VARIANT_TRUE;
};

// GoogleTest makes a new fixture object for each test, so m_script starts fresh there, but a
// second Read in the same test meets whatever the first one left in it.
class ObservedPeaksTest : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    // A one-sheet grid with as many columns as the longest row; missing cells stay empty.
    static QorComPtr<IPKGridDocument> MakeGrid(const Rows& rows, LONG columns = 0) {
        // The columns argument is only a lower bound. With no rows and columns = 3 the sheet is
        // three wide and empty; with 0 the longest row alone sets the width.
        for (const auto& row : rows) columns = std::max(columns, static_cast<LONG>(row.size()));
        auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
        EXPECT_EQ(S_OK, grid->AddSheets(1));
        QorComPtr<IPKGridSheet> sheet;
        EXPECT_EQ(S_OK, grid->get_Sheet(1, sheet.Out()));
        EXPECT_EQ(S_OK, sheet->put_ColumnCount(columns));
        EXPECT_EQ(S_OK, sheet->AddRows(static_cast<LONG>(rows.size())));
        // Sheets, columns and rows count from 1 in the host while the vectors count from 0, hence
        // the -1 on both indexes.
        for (LONG row = 1; row <= static_cast<LONG>(rows.size()); ++row)
            for (LONG column = 1; column <= static_cast<LONG>(rows[row - 1].size()); ++column)
                EXPECT_EQ(S_OK, sheet->put_Cell(column, row, rows[row - 1][column - 1].Get()));
        // Comes after the sheet is filled, so that what the host observed while building it is not
        // mixed with the reader's own calls.
        Host::ResetObservations();
        return grid;
    }

    // Markers all go on chart 1 whatever chartCount is, so the count must be at least 1 when there
    // are markers. Further charts stay without markers.
    static QorComPtr<Host::CChartDocument> MakeChart(const std::vector<Marker>& markers,
                                                     LONG chartCount = 1) {
        auto document = QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(chartCount));
        for (const Marker& marker : markers) {
            Host::CChartMarker* made = document->Chart(1)->Markers().AddMarker();
            made->SetX(marker.x);
            made->SetY(marker.y);
            made->SetOrientation(marker.orientation);
            made->SetVisible(marker.visible);
        }
        return document;
    }

    // The document is queried for its root interface because that is what ReadPeaks takes. Peaks
    // land in m_script, and the message of a failure stays with QorResult, where ExpectError picks
    // it up.
    template <typename Document>
    HRESULT Read(Document* document) {
        QorComPtr<IHFDocumentRoot> root(document, IID_IHFDocumentRoot, true);
        return StatusOf([&] { ReadPeaks(m_script, root.Get()); });
    }

    // The size is an ASSERT because the loop indexes both lists by the same i. It ends only this
    // helper on failure; the calling test runs on.
    void ExpectPeaks(const std::vector<PeakRow>& expected) {
        ASSERT_EQ(m_script.peaks.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("peak " + std::to_string(i));
            // Values pass through unchanged; only the order is the reader's.
            EXPECT_DOUBLE_EQ(m_script.peaks[i].position, expected[i].position);
            EXPECT_DOUBLE_EQ(m_script.peaks[i].intensity, expected[i].intensity);
            EXPECT_EQ(m_script.peaks[i].use, expected[i].use);
        }
    }

    // Callers pass the failing call itself as the status argument. It is evaluated before this
    // body runs, so the last status and description checked here are the ones that call left
    // behind.
    void ExpectError(HRESULT status, HRESULT expected, const std::string& message) {
        EXPECT_EQ(status, expected);
        EXPECT_EQ(QorResult::LastStatus(), expected);
        EXPECT_EQ(QorResult::LastDescription(), message);
    }

    CDicvol91Script m_script;
};

// The marker at 30.1 is added first and must come out last with its 50.0 still attached, which
// shows that whole peaks are sorted and not the positions alone.
TEST_F(ObservedPeaksTest, ChartMarkersAreSortedAndAllUsed) {
    auto chart = MakeChart({{R(30.1), R(50.0)}, {R(10.5), R(200.0)}, {R(20.0), R(75.0)}});
    ASSERT_EQ(S_OK, Read(chart.Get()));
    ExpectPeaks({{10.5, 200.0, true}, {20.0, 75.0, true}, {30.1, 50.0, true}});
    EXPECT_EQ(m_script.usedPeakCount, 3);
    EXPECT_TRUE(m_script.hasIntensities);
    EXPECT_DOUBLE_EQ(m_script.maxUsedIntensity, 200.0);
}

// The larger of -5.0 and -1.0 is -1.0, yet 0.0 is expected: the maximum starts at zero and only a
// greater height raises it. Both peaks still count as used.
TEST_F(ObservedPeaksTest, NegativeMarkerHeightsLeaveTheLargestIntensityAtZero) {
    auto chart = MakeChart({{R(30.1), R(-5.0)}, {R(10.5), R(-1.0)}});
    ASSERT_EQ(S_OK, Read(chart.Get()));
    EXPECT_EQ(m_script.usedPeakCount, 2);
    EXPECT_EQ(m_script.maxUsedIntensity, 0.0);
}

TEST_F(ObservedPeaksTest, OnlyVisibleXMarkersCountAndEarlierPeaksAreReplaced) {
    // A leftover peak. If the reader appended instead of replacing, the list would hold two
    // entries and the size check in ExpectPeaks would fail.
    m_script.peaks = {{99.0, 1.0, true}};
    auto chart = MakeChart({{R(12.0), R(9.0), 'y'},
                            {R(14.0), R(8.0), 'x', VARIANT_FALSE},
                            {R(16.0), R(7.0), 'x', 1},  // only VARIANT_TRUE (-1) is visible
                            {R(18.0), R(6.0)},
                            // Not counted, so its text values are never looked at.
                            {T("a"), T("b"), 'x', VARIANT_FALSE}});
    auto powder = QorComPtr<Host::CChartDocument>::Adopt(Host::NewPowderDocument());
    // Only X is set, and the expected peak is 5.0 with intensity 0.0, so a marker of a powder
    // document needs no height from the caller. This second read must also drop the 18.0 of the
    // first.
    powder->Chart(1)->Markers().AddMarker()->SetX(R(5.0));
    ASSERT_EQ(S_OK, Read(chart.Get()));
    ExpectPeaks({{18.0, 6.0, true}});
    ASSERT_EQ(S_OK, Read(powder.Get()));
    ExpectPeaks({{5.0, 0.0, true}});
}

// Chart values must already be reals: an integer X or the text "1.0" as Y is an error here,
// whereas a grid converts integer intensities and numeric texts.
TEST_F(ObservedPeaksTest, ChartFailures) {
    const char* noMarkers =
        "The chart document has no peak marker information.\n"
        "Please add peak markers using the automatic search \n"
        "on the Peaks tab, by hand using the Marker Mode \n"
        "tool or by pasting markers into the chart.";
    struct Case {
        const char* name;
        std::vector<Marker> markers;
        LONG chartCount;
        HRESULT status;
        const char* message;
    };
    // An empty marker collection and a collection in which no marker counts are told apart, by
    // E_INVALIDARG against E_UNEXPECTED, each with its own message. One bad marker is enough to
    // fail the read, even after a good one such as 10.0.
    const Case kCases[] = {
        {"no markers", {}, 1, E_INVALIDARG, noMarkers},
        {"all hidden or on the Y axis",
         {{R(10.0), R(1.0), 'x', VARIANT_FALSE}, {R(20.0), R(1.0), 'y'}},
         1,
         E_UNEXPECTED,
         "This chart document has no useable peak marker information."},
        {"X held as an integer",
         {{R(10.0), R(1.0)}, {I(20), R(1.0)}},
         1,
         E_UNEXPECTED,
         "Marker properties stored incorrectly"},
        {"Y held as a text",
         {{R(10.0), T("1.0")}},
         1,
         E_UNEXPECTED,
         "Marker properties stored incorrectly"},
        {"X not a number",
         {{R(std::nan("")), R(1.0)}},
         1,
         E_UNEXPECTED,
         "Marker properties stored incorrectly"},
        {"two charts",
         {{R(10.0), R(1.0)}},
         2,
         E_ABORT,
         "Chart document must contain one and only one chart"},
        {"no chart", {}, 0, E_ABORT, "Chart document must contain one and only one chart"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A count of 0 goes round MakeChart, which places its markers on chart 1.
        auto chart = c.chartCount > 0
                         ? MakeChart(c.markers, c.chartCount)
                         : QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(0));
        ExpectError(Read(chart.Get()), c.status, c.message);
    }
}

TEST_F(ObservedPeaksTest, AFailingMarkerCallPassesOnTheHostsError) {
    auto chart = MakeChart({{R(10.0), R(1.0)}, {R(20.0), R(1.0)}});
    // The last argument picks the second call, so the first marker is read normally before the
    // host refuses. Status and text must both arrive unchanged.
    Host::PlanFault("IPKChartMarker::get_Visible", E_ACCESSDENIED, "The chart is locked.", 2);
    ExpectError(Read(chart.Get()), E_ACCESSDENIED, "The chart is locked.");
    // Here the host's own error is replaced: E_NOTIMPL and its text become E_FAIL and the reader's
    // message about the marker collection.
    Host::PlanFault("IPKChart2d::get_Markers", E_NOTIMPL, "No markers here.");
    ExpectError(Read(chart.Get()), E_FAIL,
                "Unable to access the chart marker collection from this document.");
}

TEST_F(ObservedPeaksTest, DocumentsOtherThanChartsAndGridsAreRefused) {
    // Read cannot take nullptr, since its Document type could not be deduced from it, so ReadPeaks
    // is called directly.
    ExpectError(StatusOf([&] { ReadPeaks(m_script, nullptr); }), E_INVALIDARG,
                "Invalid peak position document.");
    auto model = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    ExpectError(Read(model.Get()), E_INVALIDARG,
                "Unsupported document type <VORovodozar.Atomistic3dDocument>.\n"
                "Expecting a Grid or Chart document");
}

// One row serves two checks: columns is what ClassifyGridColumns must answer, and the remaining
// fields are what a full read of the same grid must leave in the script.
struct GridCase {
    const char* name;
    Rows rows;
    // Column numbers count from 1, and 0 means that no such column was found.
    PeakColumns columns;
    std::vector<PeakRow> peaks;  // sorted
    std::int32_t usedPeakCount;
    // Taken over used rows only: in the case with booleans the 500.0 belongs to a row marked
    // false, so the answer is 120.0.
    double maxUsedIntensity;
};

TEST_F(ObservedPeaksTest, GridColumnsAreFoundByTheirFirstCell) {
    // In the second case column 1 starts with an integer and cannot hold positions, so 25.5 makes
    // column 2 the position, 40.0 makes column 3 the intensity and "NO" makes column 4 the use
    // flag. "maybe" does not switch a peak off, which leaves 12.25 and 18.0 used and 90.0 as the
    // maximum. Empty texts differ from empty cells: the search goes on below them until "12.5"
    // decides, and their rows become unused peaks at 0.0 that sort to the front.
    const GridCase kCases[] = {
        {"one column of reals, unsorted",
         {{R(30.0)}, {R(10.0)}, {R(20.0)}},
         {1, 0, 0},
         {{10.0, 0.0, true}, {20.0, 0.0, true}, {30.0, 0.0, true}},
         3,
         0.0},
        {"integer column before the first real one is passed over; NO and YES texts",
         {{I(7), R(25.5), R(40.0), T("NO")},
          {I(8), R(12.25), R(90.0), T("yes")},
          {I(9), R(18.0), I(60), T("maybe")}},
         {2, 3, 4},
         {{12.25, 90.0, true}, {18.0, 60.0, true}, {25.5, 40.0, false}},
         2,
         90.0},
        {"use, position and integer intensity in another order, booleans as values",
         {{B(true), R(33.0), I(120)}, {B(false), R(21.0), I(500)}, {B(true), R(27.0), I(80)}},
         {2, 3, 1},
         {{21.0, 500.0, false}, {27.0, 80.0, true}, {33.0, 120.0, true}},
         2,
         120.0},
        {"a title in row 1 leaves its column unclassified",
         {{T("Peak list"), R(14.5), R(3.0)}, {R(99.0), R(11.0), R(4.0)}},
         {2, 3, 0},
         {{11.0, 4.0, true}, {14.5, 3.0, true}},
         2,
         4.0},
        {"an empty cell decides a column as unclassified",
         {{E(), R(14.5)}, {R(99.0), R(11.0)}},
         {2, 0, 0},
         {{11.0, 0.0, true}, {14.5, 0.0, true}},
         2,
         0.0},
        {"empty texts before a real written as text",
         {{T(""), T("")}, {T(""), T("")}, {T("12.5"), T("300")}, {T(" 7.25"), T("150")}},
         {1, 2, 0},
         {{0.0, 0.0, false}, {0.0, 0.0, false}, {7.25, 150.0, true}, {12.5, 300.0, true}},
         2,
         300.0},
        {"a single data row",
         {{R(44.0), R(10.0), T("N")}},
         {1, 2, 3},
         {{44.0, 10.0, false}},
         0,
         0.0},
        {"an empty position cell makes a row that is not used",
         {{R(31.0), R(5.0)}, {E(), R(900.0)}, {R(29.0), R(6.0)}},
         {1, 2, 0},
         {{0.0, 900.0, false}, {29.0, 6.0, true}, {31.0, 5.0, true}},
         2,
         6.0},
    };
    for (const GridCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(c.rows);
        QorComPtr<IPKGridSheet> sheet;
        ASSERT_EQ(S_OK, grid->get_ActiveSheet(sheet.Out()));
        // None of the cases expects 9 or a row count of -1, so a value the function fails to write
        // shows up.
        PeakColumns columns{9, 9, 9};
        std::int32_t rowCount = -1;
        ASSERT_EQ(S_OK,
                  StatusOf([&] { ClassifyGridColumns(m_script, sheet.Get(), columns, rowCount); }));
        EXPECT_EQ(columns.position, c.columns.position);
        EXPECT_EQ(columns.intensity, c.columns.intensity);
        EXPECT_EQ(columns.use, c.columns.use);
        EXPECT_EQ(rowCount, static_cast<std::int32_t>(c.rows.size()));

        // Set to the opposite of what the case expects, so the read has to write the flag in both
        // directions.
        m_script.hasIntensities = c.columns.intensity == 0;
        ASSERT_EQ(S_OK, Read(grid.Get())) << QorResult::LastDescription();
        ExpectPeaks(c.peaks);
        EXPECT_EQ(m_script.usedPeakCount, c.usedPeakCount);
        EXPECT_EQ(m_script.hasIntensities, c.columns.intensity != 0);
        EXPECT_DOUBLE_EQ(m_script.maxUsedIntensity, c.maxUsedIntensity);
    }
}

// Columns 1 to 3 fill the three roles, so 77.0 and "NO" are surplus. Had the "NO" been taken as
// the use flag, the peak would come out unused.
TEST_F(ObservedPeaksTest, OnlyTheFirstThreeSuitableColumnsAreRead) {
    auto grid = MakeGrid({{R(10.0), R(1.0), B(true), R(77.0), T("NO")}});
    ASSERT_EQ(S_OK, Read(grid.Get()));
    ExpectPeaks({{10.0, 1.0, true}});
    EXPECT_EQ(Host::CallLog::EntriesOf("IPKGridSheet::get_Cell column=4").size(), 0u);
}

TEST_F(ObservedPeaksTest, GridFailures) {
    struct Case {
        const char* name;
        Rows rows;
        // Passed on to MakeGrid as the least width. Only the case without rows needs it, since
        // there is no row to take a width from.
        LONG columns;
        HRESULT status;
        const char* message;
    };
    // The grid with neither columns nor rows gets the column message, so columns are checked
    // first. "10.5" in row 2 does not rescue its column because "Peak" above it has already
    // decided. Row numbers in the messages count from 1: "abc" in the third row gives row 3. Texts
    // that parse as infinity or not-a-number are refused like plain words.
    const Case kCases[] = {
        {"no columns",
         {},
         0,
         E_FAIL,
         "Expected at least one column of floating point data.\n"
         "<Peak position as floating point>\n"
         "<Peak intensity as floating point/integer>\n"
         "<Use Peak as boolean expression.>"},
        {"no rows", {}, 3, E_FAIL, "Insufficient data in Grid Document."},
        {"titles and integers only",
         {{T("Peak"), I(1)}, {T("10.5"), I(2)}},
         0,
         E_INVALIDARG,
         "No positional data could be extracted from the GridDocument."},
        {"a position text that is not a number",
         {{T("10.5"), R(1.0)}, {T("11.5"), R(1.0)}, {T("abc"), R(1.0)}},
         0,
         E_INVALIDARG,
         "Unable to read grid data on row 3"},
        {"an intensity text that is not a number",
         {{R(10.5), R(1.0)}, {R(11.5), T("high")}},
         0,
         E_INVALIDARG,
         "Unable to read grid data on row 2"},
        {"a position that reads as infinity",
         {{R(10.5)}, {R(11.5)}, {T("-inf")}},
         0,
         E_INVALIDARG,
         "Unable to read grid data on row 3"},
        {"a position that reads as not-a-number",
         {{R(10.5)}, {T("nan")}},
         0,
         E_INVALIDARG,
         "Unable to read grid data on row 2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(c.rows, c.columns);
        ExpectError(Read(grid.Get()), c.status, c.message);
    }
}

TEST_F(ObservedPeaksTest, FailingGridCallsAndNullArguments) {
    auto grid = MakeGrid({{R(10.5)}, {R(11.5)}});
    Host::PlanFault("IPKGridSheet::get_RowCount", E_ACCESSDENIED, "The grid is being edited.");
    ExpectError(Read(grid.Get()), E_ACCESSDENIED, "The grid is being edited.");
    // Removes the get_RowCount fault so that the next read gets as far as the cells.
    Host::ClearFaults();
    // With one column, the first get_Cell classifies it, the second reads row 1 and the third
    // reads row 2, so the error names row 2. Unlike the row count's error, the host's text is
    // replaced.
    Host::PlanFault("IPKGridSheet::get_Cell", E_ACCESSDENIED, "The grid is being edited.", 3);
    ExpectError(Read(grid.Get()), E_INVALIDARG, "Unable to read grid data on row 2");

    auto empty = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    ExpectError(Read(empty.Get()), E_FAIL, "The grid has no sheets.");
    ExpectError(StatusOf([&] { ReadPeaksFromGrid(m_script, nullptr); }), E_POINTER,
                "Invalid IPKGridDocument reference.");
    PeakColumns columns;
    // Starts at 5 so that the check for 0 below proves the count is cleared even though the call
    // fails on the null sheet.
    std::int32_t rowCount = 5;
    ExpectError(StatusOf([&] { ClassifyGridColumns(m_script, nullptr, columns, rowCount); }),
                E_POINTER, "Invalid IPKGridSheet reference.");
    EXPECT_EQ(rowCount, 0);
    PeakRow peak;
    ExpectError(StatusOf([&] {
                    ReadGridRow(m_script, nullptr, 1, PeakColumns{1, 0, 0}, peak);
                }),
                E_POINTER, "Invalid IPKGridSheet reference.");
}

}  // namespace
