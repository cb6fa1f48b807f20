// Publishing indexing results: merge of the observed peaks, sorting, the results grid's cells and
// shape, appending to a grid written before, and host failures on the way.
#include "indexing/programs/indexing_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/host_log.h"
#include "indexing/programs/results_grid.h"
#include "output_test_support.h"
#include "support/status_of.h"

namespace {

using output_test::Cell;
using output_test::NewGrid;
using output_test::RowCount;
using output_test::SheetCount;
using Peak = IndexingResults::IndexingPeak;
using Solution = IndexingResults::IndexingSolution;

// A tetragonal cell without reflections: a solution that Publish keeps.
std::unique_ptr<Solution> MakeCell(double fom = 0, double a = 4.5937) {
    auto solution = std::make_unique<Solution>();
    solution->SetFom(fom);
    solution->SetCrystalSystem("Tetragonal");
    solution->SetA(a);
    solution->SetB(a);
    solution->SetC(2.9582);
    solution->SetAlpha(90);
    solution->SetBeta(90);
    solution->SetGamma(90);
    // The volume is a constant and does not follow a, so a caller that passes another edge length
    // still gets 62.4213.
    solution->SetVolume(62.4213);
    return solution;
}

// Adds one reflection to the cell: observed at 27.432, calculated at 27.436, with their difference
// of -0.004 given by hand. An observed line at 27.432 matches it, and one at 60 does not.
std::unique_ptr<Solution> MakeSolution(double fom, double a = 4.5937) {
    auto solution = MakeCell(fom, a);
    solution->AddPeak(std::make_unique<Peak>(1, -2, 0, 27.432, 27.436, -0.004));
    return solution;
}

// The sheets of GridDocumentAsText, one text each.
std::vector<std::string> Sheets(const std::string& text) {
    // A sheet begins at a "[" that follows a blank line. The first newline of the separator stays
    // with the sheet before it and the second is dropped, so "[a]\nx\n\n[b]\ny\n" gives "[a]\nx\n"
    // and "[b]\ny\n". Keeping the newline lets a shorter sheet be compared as a prefix of a longer
    // one.
    std::vector<std::string> sheets;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = text.find("\n\n[", start);
        std::size_t end = next == std::string::npos ? text.size() : next + 1;
        sheets.push_back(text.substr(start, end - start));
        // Skips both newlines so that the next search starts on the "[" itself. After the last
        // sheet, start reaches the text's end and the loop stops.
        start = next == std::string::npos ? text.size() : next + 2;
    }
    return sheets;
}

// Each test gets its own empty grid. The grid is made while the fixture is constructed, before
// SetUp resets the host's observations, so the calls counted by a test are those of publishing
// alone. The reset in TearDown keeps a planned fault from reaching the next test.
class PublishTest : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    // Publishes one solution per figure of merit, in the given order, and returns the outcome as a
    // status. The results object is new on each call while the grid stays, so a second call in one
    // test is a second run appended to the same grid.
    HRESULT Publish(std::initializer_list<double> foms, bool bestOnly = false,
                    const char* program = "DICVOL91") {
        IndexingResults results;
        for (double fom : foms) results.AddSolution(MakeSolution(fom));
        return StatusOf([&] { results.Publish(program, "out", m_grid.Get(), bestOnly); });
    }

    // Shared by the Publish calls of one test. Tests that go through several cases replace it or
    // use a grid of their own, since publishing into a used grid would append.
    QorComPtr<IPKGridDocument> m_grid = NewGrid();
};

TEST_F(PublishTest, SolutionsAreWrittenBestFirst) {
    ASSERT_EQ(S_OK, Publish({12.5, 40.0, 7.1}));
    // One Summary sheet and one sheet for each of the three solutions.
    ASSERT_EQ(4, SheetCount(m_grid.Get()));
    EXPECT_EQ("Summary", [&] {
        QorComPtr<IPKGridSheet> sheet;
        m_grid->get_Sheet(1, sheet.Out());
        QorBSTR name;
        sheet->get_Name(name.Out());
        return name.ToString();
    }());
    // Column 1 holds the rank given after sorting and column 2 the figure of merit, so the input
    // order 12.5, 40.0, 7.1 comes out as 40.0, 12.5, 7.1 with ranks 1 to 3.
    const char* const kFoms[] = {"40.0", "12.5", "7.1"};
    for (LONG row = 1; row <= 3; ++row) {
        EXPECT_EQ(std::to_string(row), Cell(m_grid.Get(), 1, 1, row));
        EXPECT_EQ(kFoms[row - 1], Cell(m_grid.Get(), 1, 2, row));
    }
    EXPECT_EQ(3, RowCount(m_grid.Get(), 1));
    // A depth of 0 means that the update begun for the writing has been ended again.
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
}

TEST_F(PublishTest, SummaryAndPeakCellsAreFormattedText) {
    ASSERT_EQ(S_OK, Publish({45.25}));
    // The cells are compared with their padding. 45.25 is exact in binary, so one decimal is a tie
    // that goes to the even digit, 45.2. Edges take five decimals, angles three and the volume
    // two, all filled to nine characters. No observed lines were added, hence "0 of 0".
    const char* const kSummary[] = {"1",         "45.2",      "0 of 0",    "Tetragonal",
                                    "  4.59370", "  4.59370", "  2.95820", "   90.000",
                                    "   90.000", "   90.000", "    62.42", "DICVOL91"};
    for (LONG column = 1; column <= 12; ++column)
        EXPECT_EQ(kSummary[column - 1], Cell(m_grid.Get(), 1, column, 1));
    // The blanks around some titles are part of the text that is written, so trimming them would
    // fail here.
    const char* const kTitles[] = {"  #  ",      "F O M",    "Peaks Found", "System",
                                   "a",          "b",        "c",           "  alpha  ",
                                   "    beta  ", " gamma  ", "Volume",      "Program"};
    QorComPtr<IPKGridSheet> summary;
    ASSERT_EQ(S_OK, m_grid->get_Sheet(1, summary.Out()));
    for (LONG column = 1; column <= 12; ++column) {
        QorBSTR title;
        summary->get_ColumnTitle(column, title.Out());
        EXPECT_EQ(kTitles[column - 1], title.ToString());
    }
    // Starts at 0 so that a call that fails and leaves it alone shows up in the comparison below,
    // as its status is not checked.
    LONG format = 0;
    summary->GetColumnFormat(3, &format);
    EXPECT_EQ(4, format);

    // Sheet 2 belongs to the first solution. Its cells carry one leading blank before the indices
    // and before the angles with three decimals, in the order h, k, l, observed, calculated,
    // difference.
    const char* const kPeak[] = {" 1", " -2", " 0", " 27.432", " 27.436", " -0.004"};
    for (LONG column = 1; column <= 6; ++column)
        EXPECT_EQ(kPeak[column - 1], Cell(m_grid.Get(), 2, column, 1));
}

TEST_F(PublishTest, BestOnlyWritesOneSolution) {
    // The best solution stands second in the input, so the cut to one solution has to come after
    // the sort. Cutting first would publish 12.5.
    ASSERT_EQ(S_OK, Publish({12.5, 40.0, 7.1}, true));
    EXPECT_EQ(2, SheetCount(m_grid.Get()));
    EXPECT_EQ(1, RowCount(m_grid.Get(), 1));
    EXPECT_EQ("40.0", Cell(m_grid.Get(), 1, 2, 1));
}

TEST_F(PublishTest, NoSolutionsGiveTheNoSolutionsRow) {
    ASSERT_EQ(S_OK, Publish({}));
    EXPECT_EQ(1, SheetCount(m_grid.Get()));
    ASSERT_EQ(1, RowCount(m_grid.Get(), 1));
    // The text goes into the third column, and the other eleven cells are empty strings rather
    // than blanks.
    for (LONG column = 1; column <= 12; ++column)
        EXPECT_EQ(column == 3 ? "No Solutions" : "", Cell(m_grid.Get(), 1, column, 1));
    // A grid holding only that row is not appended to.
    EXPECT_EQ(E_UNEXPECTED, Publish({5}));
    EXPECT_EQ("Grid file does not seem to contain Powder Indexing Results",
              QorResult::LastDescription());
}

TEST_F(PublishTest, AppendingKeepsTheFirstRunIntact) {
    ASSERT_EQ(S_OK, Publish({12.5, 40.0, 7.1}));
    // Taken before the second run, as the reference for what appending must leave alone.
    std::string firstRun = Host::GridDocumentAsText(m_grid.Get());
    // The second run is sorted within itself and numbered on from the first: 30.0 becomes 4 and
    // 3.0 becomes 5, although 30.0 would rank second among all five.
    ASSERT_EQ(S_OK, Publish({3.0, 30.0}));
    ASSERT_EQ(6, SheetCount(m_grid.Get()));
    EXPECT_EQ(5, RowCount(m_grid.Get(), 1));
    EXPECT_EQ("4", Cell(m_grid.Get(), 1, 1, 4));
    EXPECT_EQ("30.0", Cell(m_grid.Get(), 1, 2, 4));
    EXPECT_EQ("5", Cell(m_grid.Get(), 1, 1, 5));
    // The first run's Summary rows and sheets are unchanged.
    std::vector<std::string> before = Sheets(firstRun);
    std::vector<std::string> after = Sheets(Host::GridDocumentAsText(m_grid.Get()));
    ASSERT_EQ(6u, after.size());
    // Found at position 0 means that the old Summary is a prefix of the new one: rows were added
    // at its end and nothing before them changed.
    EXPECT_EQ(0u, after[0].find(before[0]));
    // Indices 1 to 3 of the split text are the grid's sheets 2 to 4, the first run's solutions.
    for (std::size_t sheet = 1; sheet < 4; ++sheet) EXPECT_EQ(before[sheet], after[sheet]);
    for (LONG sheet = 5; sheet <= 6; ++sheet) {
        QorComPtr<IPKGridSheet> solutionSheet;
        ASSERT_EQ(S_OK, m_grid->get_Sheet(sheet, solutionSheet.Out()));
        QorBSTR name;
        solutionSheet->get_Name(name.Out());
        // A solution's sheet is named after its number in the Summary. The Summary takes the first
        // place, so sheet 5 is named "4" and sheet 6 is named "5".
        EXPECT_EQ(std::to_string(sheet - 1), name.ToString());
    }
}

TEST_F(PublishTest, AppendingARunWithoutSolutionsChangesNothing) {
    ASSERT_EQ(S_OK, Publish({12.5}));
    std::string before = Host::GridDocumentAsText(m_grid.Get());
    // An empty run writes the "No Solutions" row into an empty grid, but leaves a grid that
    // already holds results as it is. Adding the row here would make the grid one that later runs
    // are refused.
    ASSERT_EQ(S_OK, Publish({}));
    EXPECT_EQ(before, Host::GridDocumentAsText(m_grid.Get()));
    // The grid keeps its shape, so a later run still appends.
    ASSERT_EQ(S_OK, Publish({9.0}));
    EXPECT_EQ(2, RowCount(m_grid.Get(), 1));
}

TEST_F(PublishTest, GridsOfAnotherShapeAreRefusedUntouched) {
    ASSERT_EQ(S_OK, Publish({12.5, 40.0}));
    QorComPtr<IPKGridSheet> solutionSheet;
    ASSERT_EQ(S_OK, m_grid->get_Sheet(3, solutionSheet.Out()));
    // Narrows the second solution's sheet from its six columns to five. The Summary and the first
    // solution still have their proper shape, so this is caught only if the check goes on to the
    // later sheets.
    ASSERT_EQ(S_OK, solutionSheet->put_ColumnCount(5));
    std::string before = Host::GridDocumentAsText(m_grid.Get());
    EXPECT_EQ(E_UNEXPECTED, Publish({1.0}));
    EXPECT_EQ("Grid file does not seem to contain Powder Indexing Results",
              QorResult::LastDescription());
    // The shape has to be checked before the first write, because a refused grid must keep its
    // text exactly.
    EXPECT_EQ(before, Host::GridDocumentAsText(m_grid.Get()));
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
}

// A listed reflection at 0.25 degrees: 0.27 - 0.25 is not below 0.02 in doubles, 0.269 - 0.25 is.
TEST_F(PublishTest, MergeCountsObservedPositionsWithinTwoHundredths) {
    // The listed reflection stays at 0.25 while the observed line and the calculated angle vary.
    // The last two fields are the count of indexed lines and the number of peaks after the merge,
    // where an unmatched line adds one to the listed reflection.
    struct Case {
        const char* name;
        double observed;
        double calculated;
        int indexed;
        int peaks;
    };
    const Case kCases[] = {
        {"0.019 away matches", 0.269, 0.25, 1, 1},
        {"0.02 away does not", 0.27, 0.25, 0, 2},
        {"a match with a calculated 2-theta of 0.02 is not indexed", 0.25, 0.02, 0, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        // A new grid for each case, as otherwise the second case would be appended and row 1 would
        // still show the first.
        QorComPtr<IPKGridDocument> grid = NewGrid();
        IndexingResults results;
        auto solution = MakeCell();
        solution->AddPeak(std::make_unique<Peak>(1, 0, 0, 0.25, c.calculated, 0.25 - c.calculated));
        results.AddSolution(std::move(solution));
        results.AddObservedPeak(c.observed);
        ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("TREOR90", "out", grid.Get(), false); }));
        // In the third case the line matches at a distance of 0, so no peak is appended, but its
        // calculated angle of 0.02 is not above 0.02. The result is "0 of 1" with one peak.
        EXPECT_EQ(std::to_string(c.indexed) + " of 1", Cell(grid.Get(), 1, 3, 1));
        EXPECT_EQ(c.peaks, results.GetSolution(0)->GetPeakCount());
    }
}

// The merge as the rule states it, one observed position after the other against every listed
// reflection in order: the reference of the sorted merge.
struct DirectMerge {
    // Observed positions whose match has a calculated angle above 0.02.
    int indexed = 0;
    // Positions without a match, in observed order and with duplicates kept.
    std::vector<double> appended;
};
// Listed holds pairs of observed and calculated angle. The cost is the product of both lengths,
// which is fine for the few dozen entries used here. A position that is not a number compares
// false with everything, so it finds no match and is appended.
DirectMerge MergeDirectly(const std::vector<std::pair<double, double>>& listed,
                          const std::vector<double>& observed) {
    DirectMerge merged;
    for (double position : observed) {
        // Set once and then kept, so the first reflection within reach decides even when a later
        // one is closer or has a calculated angle that would count.
        const std::pair<double, double>* match = nullptr;
        for (const auto& peak : listed)
            if (!match && std::fabs(peak.first - position) < 0.02) match = &peak;
        if (!match)
            merged.appended.push_back(position);
        else if (match->second > 0.02)
            ++merged.indexed;
    }
    return merged;
}

// Positions drawn from a few values a hundredth apart, so that matches at the tolerance's edge,
// reflections of equal positions and several reflections within reach of one position are common;
// the earliest listed reflection within reach decides whether a position counts as indexed.
TEST_F(PublishTest, MergeMatchesTheEarliestListedReflectionWithinReach) {
    // The seed is fixed, so the trial number in a failure message leads back to the same data with
    // the same standard library.
    std::mt19937 random(20261219);
    std::uniform_int_distribution<int> step(0, 12);
    // Counts start at 0, so empty listings and runs without observed lines occur too.
    std::uniform_int_distribution<int> count(0, 40);
    std::bernoulli_distribution calculated(0.5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<std::pair<double, double>> listed;
        for (int i = count(random); i > 0; --i) {
            // One draw decides about not-a-number, with a chance of 1 in 13, and a second draw
            // gives the position, from 27.40 to 27.52.
            double position = step(random) == 12 ? nan : 27.40 + 0.01 * step(random);
            // A calculated angle of 27.4 makes a match count as indexed, and 0.01 makes it a match
            // that does not count. Mixing them shows which of several reachable reflections was
            // taken.
            listed.emplace_back(position, calculated(random) ? 27.4 : 0.01);
        }
        std::vector<double> observed;
        for (int i = count(random); i > 0; --i) observed.push_back(27.40 + 0.01 * step(random));
        if (trial % 10 == 0) observed.push_back(nan);

        Solution solution;
        for (const auto& [position, calc] : listed)
            solution.AddPeak(std::make_unique<Peak>(1, 0, 0, position, calc, 0.0));
        // The merge is called directly instead of through Publish, which would sort the peaks.
        // Here the appended ones still stand behind the listed ones in observed order.
        solution.MergeObservedPeaks(observed);
        DirectMerge expected = MergeDirectly(listed, observed);
        EXPECT_EQ(static_cast<int>(observed.size()), solution.GetNumObservedPeaks());
        EXPECT_EQ(expected.indexed, solution.GetNumIndexedPeaks());
        // Must hold before the loop below, which reads the appended peaks by index.
        ASSERT_EQ(listed.size() + expected.appended.size(),
                  static_cast<std::size_t>(solution.GetPeakCount()));
        for (std::size_t i = 0; i < expected.appended.size(); ++i) {
            const Peak& peak = *solution.GetPeak(static_cast<int>(listed.size() + i));
            // NaN is unequal to itself, so two NaN positions need their own comparison to count as
            // the same.
            EXPECT_TRUE(peak.GetTwoThetaObs() == expected.appended[i] ||
                        (std::isnan(peak.GetTwoThetaObs()) && std::isnan(expected.appended[i])));
            EXPECT_EQ(0, peak.GetH());
        }
    }
}

// A solution whose cell does not exist is no result: it is dropped and counted, whatever its
// figure of merit, and the others are published as they stand.
TEST_F(PublishTest, SolutionsWithoutACellAreDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The setter is a pointer to a member function, so each row spoils one value of an otherwise
    // good solution. Angles at both ends, 0 and 180, are refused, as are edges or a volume that
    // are zero, negative or not finite.
    struct Case {
        const char* name;
        void (Solution::*set)(double);
        double value;
    };
    const Case kCases[] = {
        {"a of 0", &Solution::SetA, 0},
        {"b below 0", &Solution::SetB, -4.59},
        {"c not a number", &Solution::SetC, nan},
        {"volume of 0", &Solution::SetVolume, 0},
        {"infinite volume", &Solution::SetVolume, inf},
        {"alpha of 0", &Solution::SetAlpha, 0},
        {"beta of 180", &Solution::SetBeta, 180},
        {"gamma not a number", &Solution::SetGamma, nan},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        m_grid = NewGrid();
        IndexingResults results;
        results.AddSolution(MakeSolution(12.5));
        // Its figure of merit beats the good solution's 12.5, and the run below publishes the best
        // one alone. If the drop came after that choice, the grid would show 99.0 or nothing.
        auto broken = MakeSolution(99.0);
        ((*broken).*c.set)(c.value);
        results.AddSolution(std::move(broken));
        ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("DICVOL91", "out", m_grid.Get(), true); }));
        EXPECT_EQ(1, results.GetDroppedSolutionCount());
        ASSERT_EQ(1, results.GetSolutionCount());
        EXPECT_EQ("12.5", Cell(m_grid.Get(), 1, 2, 1));
    }
    // ITO15's block whose constants never followed its refinement marker: nothing but "No
    // Solutions".
    m_grid = NewGrid();
    IndexingResults results;
    // A default solution has had none of its cell constants set, so it is dropped and the run ends
    // up like one without solutions.
    results.AddSolution(std::make_unique<Solution>());
    ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("ITO15", "itout", m_grid.Get(), false); }));
    EXPECT_EQ(1, results.GetDroppedSolutionCount());
    EXPECT_EQ(1, SheetCount(m_grid.Get()));
    EXPECT_EQ("No Solutions", Cell(m_grid.Get(), 1, 3, 1));
}

// The cells of the whole run are bounded, so that a listing of many solutions and many observed
// lines is refused with nothing written instead of growing as their product.
TEST_F(PublishTest, ResultsBeyondTheGridsBoundAreRefusedUnwritten) {
    IndexingResults results;
    for (int i = 0; i < 24; ++i) results.AddSolution(MakeSolution(10.0 + i));
    // Each solution keeps its one reflection and gains the 10922 unmatched lines, which is 10923
    // rows of six cells or 65538 cells. One such sheet fits, but 24 of them need 1572912 cells,
    // above the bound of 1048576.
    const int observed = kMaxObservedPeaks / 16;
    for (int i = 0; i < observed; ++i) results.AddObservedPeak(60.0);  // listed by none
    HRESULT status = StatusOf([&] { results.Publish("DICVOL91", "out", m_grid.Get(), false); });
    EXPECT_EQ(E_OUTOFMEMORY, status);
    EXPECT_EQ(
        "\nThe results are too large for a results grid: it would hold more than 1048576 "
        "cells\n",
        QorResult::LastDescription());
    // No sheet exists, so the size was worked out before the grid was touched.
    EXPECT_EQ(0, SheetCount(m_grid.Get()));
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));

    IndexingResults many;
    // Exactly the maximum is accepted, since an error thrown here would fail the test. The next
    // line is refused while it is being added, before any grid is involved. Equal positions count
    // separately.
    for (int i = 0; i < kMaxObservedPeaks; ++i) many.AddObservedPeak(27.432);
    EXPECT_EQ(E_OUTOFMEMORY, StatusOf([&] { many.AddObservedPeak(27.432); }));
    EXPECT_EQ(
        "\nThe output lists more observed lines than a results grid can show, more than "
        "174762\n",
        QorResult::LastDescription());
}

TEST_F(PublishTest, PeaksSortByCalculatedElseObservedTwoTheta) {
    IndexingResults results;
    auto solution = MakeCell();
    // Has no observed angle, so it sorts by its calculated 30.0. It is added first and must come
    // out last.
    solution->AddPeak(std::make_unique<Peak>(2, 0, 0, 0, 30.0, 0));
    solution->AddPeak(std::make_unique<Peak>(1, 0, 0, 20.1, 20.0, 0.1));
    results.AddSolution(std::move(solution));
    results.AddObservedPeak(25.0);  // unmatched: appended, then sorted between the two
    ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("DICVOL91", "out", m_grid.Get(), false); }));
    // The sort keys are 20.0, 25.0 and 30.0. The first row sorts by its calculated 20.0 and not by
    // its observed 20.1, and an angle of 0 is shown as one blank.
    const char* const kObserved[] = {" 20.100", " 25.000", " "};
    const char* const kCalculated[] = {" 20.000", " ", " 30.000"};
    for (LONG row = 1; row <= 3; ++row) {
        EXPECT_EQ(kObserved[row - 1], Cell(m_grid.Get(), 2, 4, row));
        EXPECT_EQ(kCalculated[row - 1], Cell(m_grid.Get(), 2, 5, row));
    }
    // The unindexed line shows blanks for its indices and difference.
    EXPECT_EQ(" ", Cell(m_grid.Get(), 2, 1, 2));
    EXPECT_EQ(" ", Cell(m_grid.Get(), 2, 6, 2));
    // Row 3 has a calculated angle but no observed one, so there is no difference to show.
    EXPECT_EQ(" ", Cell(m_grid.Get(), 2, 6, 3));
}

TEST_F(PublishTest, Ito15SolutionsKeepTheirOwnCounts) {
    IndexingResults results;
    results.AddSolution(MakeSolution(20));
    auto counted = MakeSolution(30);
    counted->SetNumObservedPeaks(20);
    counted->SetNumIndexedPeaks(18);
    results.AddSolution(std::move(counted));
    // Matches the reflection of both solutions. If ITO15's results were merged like the others,
    // the second row would read "1 of 1" instead of the unset counts "-1 of -1".
    results.AddObservedPeak(27.432);
    ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("ITO15", "itout", m_grid.Get(), false); }));
    EXPECT_EQ("18 of 20", Cell(m_grid.Get(), 1, 3, 1));
    EXPECT_EQ("-1 of -1", Cell(m_grid.Get(), 1, 3, 2));
    EXPECT_EQ("ITO15", Cell(m_grid.Get(), 1, 12, 1));
}

TEST_F(PublishTest, ASolutionWithoutPeaksSaysSo) {
    IndexingResults results;
    // No observed lines are added either, so the peak list is empty. Its sheet is still written,
    // with one row whose fourth column carries the text.
    results.AddSolution(MakeCell());
    ASSERT_EQ(S_OK, StatusOf([&] { results.Publish("ITO15", "itout", m_grid.Get(), false); }));
    ASSERT_EQ(1, RowCount(m_grid.Get(), 2));
    EXPECT_EQ("No peak listing available.", Cell(m_grid.Get(), 2, 4, 1));
    EXPECT_EQ("", Cell(m_grid.Get(), 2, 1, 1));
}

TEST_F(PublishTest, FiguresThatAreNotNumbersSortLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The solutions are kept, as their cells are valid. With NaN a plain "greater than" is no
    // strict weak ordering, which std::sort requires, so the order has to place these figures
    // explicitly.
    ASSERT_EQ(S_OK, Publish({nan, 3.0, nan, 9.0, nan}));
    EXPECT_EQ("9.0", Cell(m_grid.Get(), 1, 2, 1));
    EXPECT_EQ("3.0", Cell(m_grid.Get(), 1, 2, 2));
    EXPECT_EQ("nan", Cell(m_grid.Get(), 1, 2, 5));
}

TEST_F(PublishTest, AFailingHostCallIsReturnedAndTheUpdateEnded) {
    // The third put_Cell fails, in the middle of the Summary's first row. The update is open by
    // then and must be ended on the way out, while the host's status and text reach the caller
    // unchanged.
    Host::PlanFault("IPKGridSheet::put_Cell", E_ACCESSDENIED, "The grid is read-only.", 3);
    EXPECT_EQ(E_ACCESSDENIED, Publish({12.5}));
    EXPECT_EQ("The grid is read-only.", QorResult::LastDescription());
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
}

TEST_F(PublishTest, AFailedBeginUpdateIsOnlyRecorded) {
    Host::PlanFault("IHFBatchUpdate::BeginUpdate", E_FAIL, "Views cannot wait.");
    EXPECT_EQ(S_OK, Publish({12.5}));
    // The update merely brackets the writing, so both sheets are written without it.
    EXPECT_EQ(2, SheetCount(m_grid.Get()));
    // An update that did not begin is not ended.
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFBatchUpdate::EndUpdate").empty());
}

TEST_F(PublishTest, ANullGridIsANullReference) {
    // Even with no solutions to write, the null grid is reported.
    IndexingResults results;
    EXPECT_EQ(E_POINTER, StatusOf([&] { results.Publish("DICVOL91", "out", nullptr, false); }));
    EXPECT_EQ("Attempt to use a null reference.", QorResult::LastDescription());
}

TEST_F(PublishTest, FormatsAndLayoutAsTheHostExpects) {
    ASSERT_EQ(S_OK, Publish({12.5}));
    auto layouts = Host::CallLog::EntriesOf("IPKGridSheet::LayoutColumn");
    // The Summary has columns 0 to 12 and the solution's sheet 0 to 6. Column 0 is laid out along
    // with the twelve and six columns that hold text.
    ASSERT_EQ(13u + 7u, layouts.size());
    EXPECT_EQ("IPKGridSheet::LayoutColumn column=0", layouts.front());
    EXPECT_EQ("IPKGridSheet::LayoutColumn column=12", layouts[12]);
    auto formats = Host::CallLog::EntriesOf("IPKGridSheet::SetColumnFormat");
    ASSERT_EQ(13u + 7u, formats.size());
    // The formats are not set in column order: the thirteenth call is for column 3, with the
    // format 4 that GetColumnFormat reports for a finished Summary.
    EXPECT_EQ("IPKGridSheet::SetColumnFormat column=3 format=4", formats[12]);
    EXPECT_EQ("IPKGridSheet::SetColumnFormat column=6 format=2", formats.back());
}

}  // namespace
