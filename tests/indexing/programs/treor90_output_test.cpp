// ParseTreor90Output on the genuine cimetidine listing and on listings built to TREOR90's grammar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexing/programs/output_parsers.h"
#include "output_test_support.h"

namespace {

using output_test::At;
using output_test::Fixture;
using output_test::Parse;

// Runs ParseTreor90Output over recorded fixtures and over short listings that Listing assembles
// from a cell block, a reflection table and a figure-of-merit line. Each parse fills its own
// IndexingResults, and the checks then compare observed peaks, solutions and the status or message
// that Parse brought back. The tolerance lies far below the last printed digit, so a single
// misread digit fails.
constexpr double kPrinted = 1e-9;

// Columns matter in this text: "A =" starts at column 3, counted from 0, and the same line
// starting at column 2 is ignored. The volume line completes the cell.
const std::string kCell =
    "   A = 10.479499   .001495 A   ALFA = 90.000000   .000000 DEG\n"
    "   B = 18.973003   .002641 A   BETA =106.454803   .009824 DEG\n"
    "   C =  6.879375   .000804 A  GAMMA = 90.000000   .000000 DEG\n"
    "   UNIT CELL VOLUME =   1311.79 A**3\n";
// The shortest table used here: a heading, one reflection and the closing count. Fields are read
// by position, so the blanks must stay as they are.
const std::string kTable =
    "    H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS 2TH-CALC D-OBS   FREE PARAM.\n"
    "    0   2   0  .006557  .006593  -.000037   9.289   9.315  9.5129\n"
    " NUMBER OF OBS. LINES =    1\n";
// "AV.EPS" begins at column 14 and the 68 stands in columns 10 and 11. Shifting either by one
// changes what the parser takes.
const std::string kMerit = " M( 20)=  68  AV.EPS.=  .0000095\n";

std::string Listing(const std::string& body) {
    return "  VERSION JANUARY 1990\n  title\n   9.31\n STOP\n" + body;
}

TEST(Treor90OutputTest, ReadsTheCimetidineListing) {
    IndexingResults results;
    // The file's CR LF line ends reach the parser unchanged: carriage returns count as blanks.
    auto parsed = Parse(ParseTreor90Output, Fixture("treor90/cimetidine.imp"), results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    ASSERT_TRUE(parsed.found);
    EXPECT_EQ(30u, results.GetObservedPeaks().size());
    EXPECT_DOUBLE_EQ(9.31, results.GetObservedPeaks().front());
    EXPECT_DOUBLE_EQ(26.610001, results.GetObservedPeaks().back());
    // The cell is printed again after the extra refinement cycles.
    ASSERT_EQ(2, results.GetSolutionCount());
    // Both entries must be identical, because the repeated printing is kept as a solution of its
    // own and not merged with the first.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const IndexingResults::IndexingSolution& s = *results.GetSolution(i);
        EXPECT_EQ("Monoclinic", s.GetCrystalSystem());
        EXPECT_NEAR(10.479499, s.GetA(), kPrinted);
        EXPECT_NEAR(18.973003, s.GetB(), kPrinted);
        EXPECT_NEAR(6.879375, s.GetC(), kPrinted);
        EXPECT_NEAR(90, s.GetAlpha(), kPrinted);
        EXPECT_NEAR(106.454803, s.GetBeta(), kPrinted);
        EXPECT_NEAR(90, s.GetGamma(), kPrinted);
        EXPECT_NEAR(1311.79, s.GetVolume(), kPrinted);
        EXPECT_EQ(68, s.GetFom());
        // More rows than the 30 observed peaks: reflections that were only calculated are kept
        // too, such as the one at index 24, whose missing observed angle reads as 0.
        ASSERT_EQ(34, s.GetPeakCount());
        const IndexingResults::IndexingPeak& calculatedOnly = *s.GetPeak(24);
        EXPECT_EQ(1, calculatedOnly.GetH());
        EXPECT_EQ(5, calculatedOnly.GetK());
        EXPECT_EQ(0.0, calculatedOnly.GetTwoThetaObs());
        EXPECT_NEAR(25.064, calculatedOnly.GetTwoThetaCalc(), kPrinted);
        EXPECT_EQ(-3, s.GetPeak(33)->GetH());
    }
}

// The crystal system carries over from the first solution to the second, which has no test line
// before it, while cell, table and figure of merit are its own: 3 peaks and 52 against 6 and 45.
TEST(Treor90OutputTest, ASolutionWithoutItsOwnTestLineKeepsTheSystem) {
    IndexingResults results;
    auto parsed = Parse(ParseTreor90Output, Fixture("treor90/treor90_two_solutions.out"), results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    EXPECT_EQ(5u, results.GetObservedPeaks().size());
    ASSERT_EQ(2, results.GetSolutionCount());
    const IndexingResults::IndexingSolution& first = *results.GetSolution(0);
    EXPECT_EQ("Tetragonal", first.GetCrystalSystem());
    EXPECT_EQ(6, first.GetPeakCount());
    EXPECT_EQ(45, first.GetFom());
    // The second cell comes from the condensed "A=" and "AL=" lines.
    const IndexingResults::IndexingSolution& second = *results.GetSolution(1);
    EXPECT_EQ("Tetragonal", second.GetCrystalSystem());
    EXPECT_NEAR(4.594, second.GetA(), kPrinted);
    EXPECT_NEAR(4.594, second.GetB(), kPrinted);
    EXPECT_NEAR(2.959, second.GetC(), kPrinted);
    EXPECT_NEAR(90, second.GetBeta(), kPrinted);
    EXPECT_NEAR(62.45, second.GetVolume(), kPrinted);
    EXPECT_EQ(3, second.GetPeakCount());
    EXPECT_EQ(52, second.GetFom());
}

// Finding nothing is not an error: the status stays S_OK, found is false, and the observed peaks
// read on the way remain available.
TEST(Treor90OutputTest, NoSolution) {
    IndexingResults results;
    auto parsed = Parse(ParseTreor90Output, Fixture("treor90/treor90_no_solution.out"), results);
    ASSERT_EQ(S_OK, parsed.status);
    EXPECT_FALSE(parsed.found);
    EXPECT_EQ(5u, results.GetObservedPeaks().size());
}

TEST(Treor90OutputTest, LineRules) {
    struct Case {
        const char* name;
        std::string body;
        const char* system;
        double a;
        double fom;
    };
    // Decoy lines carry a value of their own so that a wrong pick is visible: 99.000000 must not
    // replace 10.479499, and 71 must win because the 68 before it has "AV.EPS" one column too
    // early. In the last case the point after 68 sits at column 12, just outside the columns read.
    // "CUBIC OR TETRAGONAL" gives Cubic, and a test line without a system word gives Triclinic.
    const Case kCases[] = {
        {"no test line yet", kCell + kTable + kMerit, "", 10.479499, 68},
        {"first system word decides", " ** CUBIC OR TETRAGONAL TEST **\n" + kCell + kTable + kMerit,
         "Cubic", 10.479499, 68},
        {"no system word", " ** FREE TEST **\n" + kCell + kTable + kMerit, "Triclinic", 10.479499,
         68},
        {"A = at column 2 is passed over",
         "  A = 99.000000   .001495 A   ALFA = 90.000000\n" + kCell + kTable + kMerit, "",
         10.479499, 68},
        {"AV.EPS at column 13 is passed over",
         kCell + kTable + " M( 20)=  68 AV.EPS.=\n M( 20)=  71  AV.EPS.=\n", "", 10.479499, 71},
        {"figure of merit from columns 8 to 11 only", kCell + kTable + " M( 20)=  68. AV.EPS.= 1\n",
         "", 10.479499, 68},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        auto parsed = Parse(ParseTreor90Output, Listing(c.body), results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        // One solution exactly: a line that is passed over must not open a second cell either.
        ASSERT_EQ(1, results.GetSolutionCount());
        EXPECT_EQ(c.system, results.GetSolution(0)->GetCrystalSystem());
        EXPECT_NEAR(c.a, results.GetSolution(0)->GetA(), kPrinted);
        EXPECT_EQ(c.fom, results.GetSolution(0)->GetFom());
    }
}

TEST(Treor90OutputTest, AnIncompleteCellAtTheEndIsDropped) {
    IndexingResults results;
    // Keeps the three axis lines and cuts off the volume, so the second cell never becomes
    // complete.
    std::string cut = kCell.substr(0, kCell.find("   UNIT"));
    auto parsed = Parse(ParseTreor90Output, Listing(kCell + kTable + kMerit + cut), results);
    ASSERT_EQ(S_OK, parsed.status);
    EXPECT_EQ(1, results.GetSolutionCount());
}

TEST(Treor90OutputTest, ABlankRowInsideATableEndsTheParse) {
    IndexingResults results;
    std::string table = kTable;
    table.insert(table.find("    0   2   0"), "\n");
    auto parsed = Parse(ParseTreor90Output, Listing(kCell + table + kMerit), results);
    EXPECT_EQ(E_FAIL, parsed.status);
    EXPECT_EQ(
        "Line 10 of the output is too short: a field starts at column 1 (counted from 0), but the "
        "line has "
        "only 0 characters.",
        parsed.message);
}

}  // namespace
