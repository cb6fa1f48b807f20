// ParseIto15Output on the genuine rutile and barite listings and on blocks built to ITO15's
// 132-column grammar; the direct cell from the Q-constants against the program's own figures.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "indexing/programs/ito15_output.h"
#include "indexing/programs/ito15_reflections.h"
#include "indexing/programs/output_parsers.h"
#include "output_test_support.h"

namespace {

using output_test::At;
using output_test::Fixture;
using output_test::Parse;
using Solution = IndexingResults::IndexingSolution;

// All three doubles go to snprintf whatever the format uses; surplus arguments are ignored, so a
// format may have fewer conversions, but each must take a double. Text beyond 159 characters is
// cut.
std::string Format(const char* format, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// "SOLUTION NR" is 11 characters long, so column + 11 puts the number directly behind it: 110
// gives 121. Moving the column moves both texts together, which lets a test shift the whole
// heading by one.
std::string Header(const std::string& number, std::size_t column = 110) {
    return At({{10, "ITO input file"}, {column, "SOLUTION NR"}, {column + 11, number}}) + "\n";
}

// The numbers sit directly behind their labels: "LINES INDEXED" runs from 1 to 13 and the count
// takes 14 to 17, "FIGURE OF MERIT" runs from 21 to 35 and the figure takes 36 to 40. Callers
// therefore pass four characters for the count, as " 20.", and five for the figure, as " 25.3";
// another width would no longer mimic the fixed fields.
std::string Constants(const std::string& constants, const std::string& indexed,
                      const std::string& fom) {
    return " RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT\n" + constants + "\n" +
           At({{1, "LINES INDEXED"},
               {14, indexed},
               {21, "FIGURE OF MERIT"},
               {36, fom},
               {46, "LATTICE TYPE  6."}}) +
           "\n";
}

// The row is 11 + 10 + 6 + 4 + 4 + 8 = 43 characters wide. The second and last numbers are mere
// filler derived from the angle, not physical values; the tests compare just the indices and the
// angles.
std::string Calculated(double twoTheta, int h, int k, int l) {
    char text[80];
    std::snprintf(text, sizeof text, "%11.3f%10.3f%6d%4d%4d%8.1f", twoTheta, 1.54 / twoTheta, h, k,
                  l, twoTheta * 10);
    return text;
}
// Five blanks and "*OBSERVED" take 14 characters, the same as the 6 + 4 + 4 of the three indices
// in Calculated, so the marker stands where the indices would be and the last number stays in its
// column.
std::string Observed(double twoTheta) {
    return Format("%11.3f%10.3f     *OBSERVED%8.1f       ", twoTheta, 1.0, twoTheta * 10);
}

// A constant of 100 gives an edge of 100 / sqrt(100) = 10. The fields are 10 characters wide for
// the first and 9 for the other five, 55 in all, and Summary relies on that width when it appends
// its own fields.
const std::string kCubicConstants = "    100.00   100.00   100.00     0.00     0.00     0.00";
const std::string kTableHeader = "   TWOTHETA       D       H   K   L     Q    \n";

// A complete block: refined constants, a table of the given rows, the second refinement marker.
std::string Block(const std::string& number, const std::string& constants, const std::string& fom,
                  const std::vector<std::string>& rows) {
    // The count of lines indexed is fixed at 20 in both refinements, so tests built on Block vary
    // the constants, the figure of merit and the rows. With no rows, the table heading is followed
    // directly by the blank line.
    std::string text = Header(number) + "----\n" + Constants(constants, " 20.", fom) + kTableHeader;
    for (const std::string& row : rows) text += row + "\n";
    return text + "\n" + Constants(constants, " 20.", fom);
}

// A blank line closes a group. Within one group the observed line is matched against the
// calculated lines, so rows passed without this blank would run into the next group.
std::vector<std::string> Group(const std::vector<std::string>& lines) {
    std::vector<std::string> group = lines;
    group.push_back("");
    return group;
}

// "THE LATTICE WITH ..." and the tetragonal report that follows it.
std::string TetragonalReport(const std::string& parentConstants, const std::string& a,
                             const std::string& c, const std::string& symmetrical) {
    // The parent's constants continue the heading line itself, and the parser finds the parent by
    // them. "A=" stands at column 102, so the cell field proper starts at 104, the column named in
    // the short-line message of MalformedFieldsStopTheParse. The type word stands at column 14,
    // behind the 12 characters of "IS PROBABLY " that start at 2.
    return " THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS" + parentConstants + "\n" +
           At({{2, "IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS"},
               {79, "AND THE DIRECT CONSTANTS"},
               {102, "A=  " + a + "  C=" + c}}) +
           "\n THE SYMMETRICAL LATTICE WITH THE  CONSTANTS\n" + symmetrical +
           "  CAN INDEX 30 FROM THE 30 LINES \n ZEROSHIFT=   0.000  VOLUME=     62.42\n";
}

// Returns the first solution without checking the count, so a test that could get none should
// assert the count first. The reference points into results and must not outlive it.
const Solution& Only(const IndexingResults& results) {
    return *results.GetSolution(0);
}

TEST(Ito15OutputTest, RutileGivesSixSolutionsWithItsDerivedLattices) {
    IndexingResults results;
    auto parsed = Parse(ParseIto15Output, Fixture("ito15/rutile/itout"), results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    ASSERT_TRUE(parsed.found);
    ASSERT_EQ(6, results.GetSolutionCount());
    // The parser leaves the run's own list of observed peaks empty; observed angles appear in the
    // peaks of the separate solutions instead.
    EXPECT_TRUE(results.GetObservedPeaks().empty());

    // Blocks 1, 2, 4 and 5 in the order found, then the derived lattices of 2 and 1.
    const char* const kSystems[] = {"Orthorhombic", "Orthorhombic", "Triclinic",
                                    "Monoclinic",   "Tetragonal",   "Tetragonal"};
    // Blocks with a = b still come out as Orthorhombic, because the system of a block follows from
    // its six constants without comparing edges. Tetragonal comes from the report of a derived
    // lattice.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(kSystems[i], results.GetSolution(i)->GetCrystalSystem()) << i;

    // The C-centred cell of block 2 and its tetragonal report, a = 6.50.
    EXPECT_NEAR(6.4964, results.GetSolution(1)->GetA(), 1e-4);
    // The derived cell takes the two-decimal edge printed in the report, hence 6.50 here against
    // 6.4964 computed from the constants of its parent.
    EXPECT_NEAR(6.50, results.GetSolution(4)->GetA(), 1e-6);
    // A derived lattice gets its parent's figure less 0.00001, so it ranks directly below the
    // parent: 297.4 becomes 297.39999.
    EXPECT_NEAR(297.4 - 0.00001, results.GetSolution(4)->GetFom(), 1e-4);

    // Index 5 is the lattice derived from block 1, so its figure of merit below is that block's
    // 276.3 less 0.00001.
    const Solution& tetragonal = *results.GetSolution(5);
    EXPECT_NEAR(4.59, tetragonal.GetA(), 1e-6);  // read as single precision
    // A tetragonal report prints A and C alone; B is filled from A and the angles are set to 90.
    EXPECT_NEAR(4.59, tetragonal.GetB(), 1e-6);
    EXPECT_NEAR(2.96, tetragonal.GetC(), 1e-6);
    EXPECT_EQ(90, tetragonal.GetAlpha());
    EXPECT_EQ(90, tetragonal.GetGamma());
    // The volume is the printed one, not a product of the rounded edges: 4.59 x 4.59 x 2.96 would
    // give 62.36, far outside the tolerance.
    EXPECT_NEAR(62.42, tetragonal.GetVolume(), 1e-5);
    EXPECT_NEAR(276.29999, tetragonal.GetFom(), 1e-4);
    EXPECT_NEAR(473.889, tetragonal.GetQA(), 1e-4);
    EXPECT_NEAR(1142.759, tetragonal.GetQC(), 1e-4);
    // Its table follows the user-responsibility banner and covers all 30 lines.
    EXPECT_EQ(30, tetragonal.GetNumIndexedPeaks());
    EXPECT_EQ(30, tetragonal.GetNumObservedPeaks());
    // Calculated lines with no observed partner are stored as peaks too, so the peak count exceeds
    // the 30 observed lines.
    EXPECT_GT(tetragonal.GetPeakCount(), 30);

    // Block 4 printed no table (N20 above 100).
    EXPECT_EQ(20, results.GetSolution(2)->GetNumObservedPeaks());
    // Without a table the count of indexed lines stays the one from the refinement's "LINES
    // INDEXED" line, and the observed count is still 20.
    EXPECT_EQ(18, results.GetSolution(2)->GetNumIndexedPeaks());
    EXPECT_EQ(0, results.GetSolution(2)->GetPeakCount());
}

TEST(Ito15OutputTest, RutileFirstBlockTable) {
    IndexingResults results;
    ASSERT_EQ(S_OK, Parse(ParseIto15Output, Fixture("ito15/rutile/itout"), results).status);
    const Solution& first = *results.GetSolution(0);
    EXPECT_NEAR(276.3, first.GetFom(), 1e-4);
    EXPECT_EQ(20, first.GetNumObservedPeaks());
    EXPECT_EQ(20, first.GetNumIndexedPeaks());
    EXPECT_NEAR(4.5937, first.GetA(), 1e-4);
    EXPECT_NEAR(2.9581, first.GetC(), 1e-4);
    // The first group of the table has calculated lines only: 0 1 0 and 1 0 0 at 19.307.
    ASSERT_GT(first.GetPeakCount(), 3);
    // An observed angle of 0 marks a calculated line that has no observed partner. Both lines of
    // this first group become peaks of their own, which is why the first matched line is peak 2.
    EXPECT_EQ(0.0, first.GetPeak(0)->GetTwoThetaObs());
    EXPECT_NEAR(19.307, first.GetPeak(0)->GetTwoThetaCalc(), 1e-4);
    // Then 27.431 observed against 1 1 0 at 27.436.
    const IndexingResults::IndexingPeak& indexed = *first.GetPeak(2);
    EXPECT_EQ(1, indexed.GetH());
    EXPECT_EQ(1, indexed.GetK());
    EXPECT_EQ(0, indexed.GetL());
    EXPECT_NEAR(27.431, indexed.GetTwoThetaObs(), 1e-9);
    // The difference is observed minus calculated: 27.431 - 27.436 = -0.005. The sign matters to
    // whoever reads it. The tolerance is wider than for the observed angle, since the calculated
    // one passes through single precision.
    EXPECT_NEAR(-0.005, indexed.GetDifference(), 1e-5);
}

TEST(Ito15OutputTest, BariteGivesItsOrthorhombicCell) {
    IndexingResults results;
    auto parsed = Parse(ParseIto15Output, Fixture("ito15/barite/itout"), results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    // The listing may yield further solutions; the checks below concern just the first, so the
    // count is a lower bound that protects the access to index 0.
    ASSERT_GE(results.GetSolutionCount(), 1);
    const Solution& best = Only(results);
    EXPECT_EQ("Orthorhombic", best.GetCrystalSystem());
    // The tolerance is half a unit of the fifth decimal, so the cell must agree with the expected
    // edges to all five decimals written here.
    EXPECT_NEAR(7.15730, best.GetA(), 5e-6);
    EXPECT_NEAR(8.88441, best.GetB(), 5e-6);
    EXPECT_NEAR(5.45553, best.GetC(), 5e-6);
    EXPECT_NEAR(218.1, best.GetFom(), 1e-4);
}

TEST(Ito15OutputTest, BlockHeaders) {
    struct Case {
        const char* name;
        std::string header;
        // The number of solutions expected from the whole text. A header that is not accepted is
        // no error: the parse still succeeds, with nothing in the list.
        int solutions;
    };
    const Case kCases[] = {
        {"at column 110", Header("  1"), 1},
        {"at column 109", Header("  1", 109), 0},
        {"at column 111", Header("  1", 111), 0},
        {"solution number 0", Header("  0"), 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        // Two refinements follow the header with no table between them. When the header is one
        // column off or carries number 0, these constants belong to no solution and must not
        // create one.
        std::string text = c.header + Constants(kCubicConstants, " 20.", " 25.3") +
                           Constants(kCubicConstants, " 20.", " 25.3");
        auto parsed = Parse(ParseIto15Output, text, results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        EXPECT_EQ(c.solutions, results.GetSolutionCount());
    }
}

TEST(Ito15OutputTest, ARestartForgetsTheSolutionsBeforeIt) {
    IndexingResults results;
    // Both passes use number 1, so neither the number nor the constants tell them apart; the
    // figure of merit does. The 30.1 expected below can come only from the block behind the
    // restart line, and the count of 1 shows that both earlier blocks are gone.
    std::string text = Block("  1", kCubicConstants, " 25.3", {}) +
                       Block("  2", kCubicConstants, " 12.0", {}) +
                       " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***\n" +
                       Block("  1", kCubicConstants, " 30.1", {});
    ASSERT_EQ(S_OK, Parse(ParseIto15Output, text, results).status);
    ASSERT_EQ(1, results.GetSolutionCount());
    EXPECT_NEAR(30.1, Only(results).GetFom(), 1e-4);
}

TEST(Ito15OutputTest, DerivedLattices) {
    // The two strings hold the same six constants, once as the refinement prints them and once
    // with the extra leading blank of the report's heading line. Parent and report are matched by
    // value, not by comparing text.
    const std::string parent = "    473.90   473.90  1142.77     0.00     0.00     0.00";
    const std::string parentLine = "     473.90   473.90  1142.77     0.00     0.00     0.00";
    const std::string derived =
        TetragonalReport(parentLine, "   4.59", "   2.96", "      473.889    1142.759");
    // The parent's own constants: ITO15's orthorhombic solution with a = b, found tetragonal.
    const std::string sameAsParent =
        TetragonalReport(parentLine, "   4.59", "   2.96", "      473.900    1142.770");
    struct Case {
        const char* name;
        std::string report;
        int solutions;
        // Cases that leave this out get 473.889, the first symmetrical constant of the report.
        // Those built on sameAsParent give 473.9 instead.
        double qB = 473.889;  // of the derived lattice
    };
    // The solution counts include the parent. A second identical report adds nothing. Constants
    // equal to the parent's still make a new lattice when the system differs, Tetragonal against
    // Orthorhombic, yet repeating that report again adds none. A third constant of 1142.70 is 0.07
    // away from the listed 1142.77, so no parent is found and the report is skipped without an
    // error, as is one with an unknown type word.
    const Case kCases[] = {
        {"tetragonal report", derived, 2},
        {"reported twice", derived + derived, 2},
        {"parent not listed",
         TetragonalReport("     473.90   473.90  1142.70     0.00     0.00     0.00", "   4.59",
                          "   2.96", "      473.889    1142.759"),
         1},
        {"own constants the parent's, in another system", sameAsParent, 2, 473.9},
        {"that one reported twice", sameAsParent + sameAsParent, 2, 473.9},
        {"type word not known",
         " THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS" + parentLine +
             "\n  IS PROBABLY ORTHOGONAL\n",
         1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        auto parsed =
            Parse(ParseIto15Output, Block("  1", parent, " 25.3", {}) + c.report, results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        ASSERT_EQ(c.solutions, results.GetSolutionCount());
        // With a count of 1 there is just the parent, and index 1 must not be touched.
        if (c.solutions < 2) continue;
        const Solution& lattice = *results.GetSolution(1);
        EXPECT_EQ("Tetragonal", lattice.GetCrystalSystem());
        // The parent's 25.3 less 0.00001. The tight tolerance holds because the figure is kept in
        // double precision, unlike the edges below.
        EXPECT_NEAR(25.29999, lattice.GetFom(), 1e-9);
        EXPECT_NEAR(4.59, lattice.GetB(), 1e-6);
        // The report gives two symmetrical constants, for A and C; the one for A serves as B as
        // well.
        EXPECT_NEAR(c.qB, lattice.GetQB(), 1e-4);
        EXPECT_EQ(0, lattice.GetQD());
        // Taken from "CAN INDEX 30 FROM THE 30 LINES" in the report, not from the 20 lines of the
        // parent's refinement.
        EXPECT_EQ(30, lattice.GetNumObservedPeaks());
    }
}

TEST(Ito15OutputTest, CubicDerivedLatticeReadsOneEdgeAndOneConstant) {
    const std::string parent = "    100.00   100.00   100.00     0.00     0.00     0.00";
    // The filler in front of CUBIC has the length that brings the word to column 14, where
    // TetragonalReport has TETRAGONAL. Shortening it would move the type word out of its place.
    // The single edge is printed from column 100, right-aligned in ten characters.
    std::string report =
        " THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS" +
        std::string("     100.00   100.00   100.00     0.00     0.00     0.00") + "\n" +
        At({{1, "0123456789.X CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF"}, {100, "     10.01"}}) +
        "\n THE SYMMETRICAL LATTICE WITH THE  CONSTANTS\n       99.800      99.800  CAN INDEX 12 "
        "FROM THE 20 LINES \n" +
        " ZEROSHIFT=   0.000  VOLUME=   1003.00\n";
    IndexingResults results;
    auto parsed = Parse(ParseIto15Output, Block("  1", parent, " 25.3", {}) + report, results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    ASSERT_EQ(2, results.GetSolutionCount());
    const Solution& cubic = *results.GetSolution(1);
    EXPECT_EQ("Cubic", cubic.GetCrystalSystem());
    // A cubic report prints one edge, so a correct C shows that the edge was carried over to the
    // other axes.
    EXPECT_NEAR(10.01, cubic.GetC(), 1e-5);
    EXPECT_NEAR(99.8, cubic.GetQC(), 1e-4);
    // The first number of "CAN INDEX 12 FROM THE 20 LINES". It differs from the parent's count of
    // 20, so an inherited count would show up here.
    EXPECT_EQ(12, cubic.GetNumIndexedPeaks());
    // Again the printed value: 10.01 cubed is 1003.003, which is outside the tolerance of 0.001.
    EXPECT_NEAR(1003.0, cubic.GetVolume(), 1e-3);
}

TEST(Ito15OutputTest, ReflectionTables) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        // The expected order is part of the check: the matched line of a group comes first, then
        // its remaining calculated lines in the order printed.
        std::vector<std::vector<double>> peaks;  // h, k, l, observed, calculated, difference
        int indexed;
    };
    // In the first case the distances from 20.16 are 0.06, 0.01 and 0.14, so 0 1 0 takes the
    // observed line and the other two stay calculated only. The observed line may stand before or
    // after the calculated ones, as the first two cases show. An observed line alone becomes a
    // peak with indices 0 0 0 and calculated angle 0, and does not count as indexed.
    const Case kCases[] = {
        {"nearest of three",
         Group({Calculated(20.10, 1, 0, 0), Calculated(20.15, 0, 1, 0), Calculated(20.30, 0, 0, 1),
                Observed(20.16)}),
         {{0, 1, 0, 20.16, 20.15, 0.01}, {1, 0, 0, 0, 20.10, 0}, {0, 0, 1, 0, 20.30, 0}},
         1},
        {"lines with the nearest one's indices are dropped",
         Group({Observed(30.0), Calculated(30.01, 1, 1, 0), Calculated(30.01, 1, 1, 0),
                Calculated(30.2, 2, 0, 0)}),
         {{1, 1, 0, 30.0, 30.01, -0.01}, {2, 0, 0, 0, 30.2, 0}},
         1},
        {"observed line alone", Group({Observed(25.5)}), {{0, 0, 0, 25.5, 0, 0}}, 0},
        {"calculated line alone", Group({Calculated(18.0, 1, 1, 1)}), {{1, 1, 1, 0, 18.0, 0}}, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        // No second refinement block follows, so the counts are the table's.
        std::string text =
            Header("  1") + Constants(kCubicConstants, " 20.", " 25.3") + kTableHeader;
        // The rows come from Group and so end with a blank line, which closes the group before the
        // text ends.
        for (const std::string& row : c.rows) text += row + "\n";
        auto parsed = Parse(ParseIto15Output, text, results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        ASSERT_EQ(1, results.GetSolutionCount());
        const Solution& solution = Only(results);
        // This has to be an assertion that ends the test: the loop below uses the parser's count
        // to index the expected peaks, and a surplus peak would read past their end.
        ASSERT_EQ(static_cast<int>(c.peaks.size()), solution.GetPeakCount());
        for (int i = 0; i < solution.GetPeakCount(); ++i) {
            const IndexingResults::IndexingPeak& peak = *solution.GetPeak(i);
            const std::vector<double>& e = c.peaks[i];
            EXPECT_EQ(e[0], peak.GetH()) << i;
            EXPECT_EQ(e[1], peak.GetK()) << i;
            EXPECT_EQ(e[2], peak.GetL()) << i;
            // Calculated 2-theta is read as single precision.
            EXPECT_NEAR(e[3], peak.GetTwoThetaObs(), 1e-9) << i;
            EXPECT_NEAR(e[4], peak.GetTwoThetaCalc(), 1e-5) << i;
            EXPECT_NEAR(e[5], peak.GetDifference(), 1e-5) << i;
        }
        // The refinement line claims 20 indexed lines, but the table read after it replaces that
        // count by the number of its matched observed lines, 1 or 0 here.
        EXPECT_EQ(c.indexed, solution.GetNumIndexedPeaks());
        // The number of observed lines is not counted from the table; it stays 20 even for a table
        // with a single group.
        EXPECT_EQ(20, solution.GetNumObservedPeaks());
    }
}

TEST(Ito15OutputTest, ATableStopsAfterItsTwentiethObservedLine) {
    std::vector<std::string> rows;
    // Produces 22 groups at 20, 21, up to 41 degrees, two more than a table may deliver. Observed
    // and calculated angles coincide, so each group makes exactly one matched peak.
    for (int i = 0; i < 22; ++i)
        for (const std::string& line : Group({Calculated(20.0 + i, 1, 0, i), Observed(20.0 + i)}))
            rows.push_back(line);
    IndexingResults results;
    ASSERT_EQ(
        S_OK,
        Parse(ParseIto15Output, Block("  1", kCubicConstants, " 25.3", rows), results).status);
    // The peak count is the real evidence that reading stopped: the second refinement in Block
    // also states 20 indexed lines, so the next check would hold from that line alone.
    EXPECT_EQ(20, Only(results).GetPeakCount());
    EXPECT_EQ(20, Only(results).GetNumIndexedPeaks());

    // Cut short by the end of the text, it still reports 20 observed lines.
    std::string cut = Header("  1") + Constants(kCubicConstants, " 20.", " 25.3") + kTableHeader +
                      Calculated(20, 1, 0, 0) + "\n" + Observed(20) + "\n\n";
    IndexingResults shorter;
    ASSERT_EQ(S_OK, Parse(ParseIto15Output, cut, shorter).status);
    EXPECT_EQ(20, Only(shorter).GetNumObservedPeaks());
    // One matched group was read before the text ended and no second refinement follows, so the
    // count of the table stands.
    EXPECT_EQ(1, Only(shorter).GetNumIndexedPeaks());
}

TEST(Ito15OutputTest, NoListingKeepsTheCountsOfTheConstants) {
    // The indexed count of 17 differs from the usual 20, so it can be told apart from the observed
    // count, which is 20 without any table.
    std::string text = Header("  4") + Constants(kCubicConstants, " 17.", " 34.6") +
                       " THE NUMBER OF CALCULATED LINES (N20) IS  178\n NO LISTING IS PRINTED WHEN "
                       "N20 IS MORE THAN 100 \n";
    IndexingResults results;
    ASSERT_EQ(S_OK, Parse(ParseIto15Output, text, results).status);
    EXPECT_EQ(20, Only(results).GetNumObservedPeaks());
    EXPECT_EQ(17, Only(results).GetNumIndexedPeaks());
}

TEST(Ito15OutputTest, IndexedCountsRoundHalvesAwayFromZero) {
    // Only the first pair spells out its type; the other braces are converted to it. The value
    // -0.5 is the telling one: rounding halves to even or upwards would give 0, whereas 17.5
    // becomes 18 under all of these rules. Each field fills the four characters of its column.
    for (auto [field, count] :
         {std::pair<const char*, int>{"17.5", 18}, {"-0.5", -1}, {" 20.", 20}}) {
        SCOPED_TRACE(field);
        IndexingResults results;
        auto parsed = Parse(ParseIto15Output,
                            Header("  1") + Constants(kCubicConstants, field, " 25.3"), results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        EXPECT_EQ(count, Only(results).GetNumIndexedPeaks());
    }
}

// A refinement's "LINES INDEXED" line with its pedigree, as ITO15 ends it.
std::string ConstantsWithPedigree(const std::string& constants, const std::string& indexed,
                                  const std::string& fom, const std::string& pedigree) {
    // The columns are those of Constants, with the pedigree added: "PEDIGREE " is 9 characters
    // from column 65, so the number starts at 74. The pedigree is what tells apart table rows
    // whose constants are equal.
    return " RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT\n" + constants + "\n" +
           At({{1, "LINES INDEXED"},
               {14, indexed},
               {21, "FIGURE OF MERIT"},
               {36, fom},
               {46, "LATTICE TYPE  6."},
               {65, "PEDIGREE " + pedigree}}) +
           "\n";
}

// The table of the most probable solutions with rows of the six constants and the lines
// indexed, figure of merit and pedigree fields as ITO15 prints them (F9.0, F9.1, F9.0).
std::string Summary(const std::vector<std::array<std::string, 4>>& rows) {
    std::string text =
        "                              THE  5 MOST PROBABLE SOLUTIONS \n\n\n\n"
        "                                                          LINES  FIGURE OF           "
        "BRAVAIS\n"
        "    Q(A)     Q(B)     Q(C)      Q(D)     Q(E)     Q(F)   INDEXED   MERIT   PEDIGREE  "
        "LATTICE  ZEROSHIFT \n";
    // The fields are joined without separators, so each must be passed at full width: 55
    // characters of constants, then three fields of 9. A seven-digit figure such as 1433454.9 then
    // touches the count before it, and can be read by column but not by splitting at blanks.
    for (const auto& [constants, indexed, fom, pedigree] : rows)
        text += constants + indexed + fom + pedigree + "        P    0.0000\n";
    return text + "\n\n                     THE DIRECT CONSTANTS OF THESE LATTICES\n";
}

// A figure of merit that ITO15's F5.1 field cannot hold prints as asterisks; the solution then
// takes the figure the table prints for its constants (of its pedigree among equal rows), or,
// with no row for it, the largest the field holds. Any other text is invalid data.
TEST(Ito15OutputTest, OverflowedFiguresOfMeritComeFromTheTable) {
    const std::string mine = "    100.00   100.00   100.00     0.00     0.00     0.00";
    // Differs from the block's constants in the first value alone, which is enough to make a row
    // count as not matching.
    const std::string other = "    200.00   100.00   100.00     0.00     0.00     0.00";
    // Its two refinements; the second ends the block.
    auto block = [&](const std::string& indexed, const std::string& fom) {
        // Both refinements print the same fields and pedigree 261, so it makes no difference to
        // the expected values which of them supplies the figure.
        return Header("  1") + ConstantsWithPedigree(mine, indexed, fom, "261.") +
               ConstantsWithPedigree(mine, indexed, fom, "261.");
    };
    struct Case {
        const char* name;
        std::string text;
        // Compared only when the status is S_OK; the failing cases put 0 here and in the count as
        // placeholders.
        double fom;  // with S_OK
        int indexed;
        HRESULT status = S_OK;
        const char* message = "";
    };
    // The five-character field holds at most 999.9 and the table's nine-character field 9999999.9;
    // these are the values taken when nothing better is printed. A pedigree decides between equal
    // rows even if its row comes second, otherwise the first row wins. An overflowed count of
    // lines indexed can come from the row too, but has no such fallback: without a row its
    // asterisks are invalid data. A legible figure, 276.3, is never replaced by the table's
    // 1155.6.
    const Case kCases[] = {
        {"a matching row",
         block(" 20.", "*****") + Summary({{mine, "      20.", "   1155.6", "     261."}}), 1155.6,
         20},
        {"a matching row, fields run together",
         block(" 20.", "*****") + Summary({{mine, "      20.", "1433454.9", "     261."}}),
         1433454.9, 20},
        {"the row of its pedigree among equal constants",
         block(" 20.", "*****") + Summary({{mine, "      20.", "   1252.1", "     361."},
                                           {mine, "      20.", "   1155.6", "     261."}}),
         1155.6, 20},
        {"the first of equal rows when none has its pedigree",
         block(" 20.", "*****") + Summary({{mine, "      20.", "   1252.1", "     361."},
                                           {mine, "      20.", "   1155.6", "     461."}}),
         1252.1, 20},
        {"no matching row",
         block(" 20.", "*****") + Summary({{other, "      20.", "   1155.6", "     261."}}), 999.9,
         20},
        {"no table", block(" 20.", "*****"), 999.9, 20},
        {"the table's field overflowed too",
         block(" 20.", "*****") + Summary({{mine, "      20.", "*********", "     261."}}),
         9999999.9, 20},
        {"a printed figure is kept",
         block(" 20.", "276.3") + Summary({{mine, "      20.", "   1155.6", "     261."}}), 276.3,
         20},
        {"an overflowed count of lines indexed",
         block("****", "*****") + Summary({{mine, "     999.", "   1155.6", "     261."}}), 1155.6,
         999},
        {"an overflowed count without a row", block("****", "*****"), 0, 0, E_INVALIDARG,
         "\nInvalid data in numeric field: ****"},
        {"other junk in the field",
         block(" 20.", "**x**") + Summary({{mine, "      20.", "   1155.6", "     261."}}), 0, 0,
         E_INVALIDARG, "\nInvalid data in numeric field: **x**"},
        {"letters in the field", block(" 20.", "abc  "), 0, 0, E_INVALIDARG,
         "\nInvalid data in numeric field: abc  "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        auto parsed = Parse(ParseIto15Output, c.text, results);
        ASSERT_EQ(c.status, parsed.status) << parsed.message;
        // The error message must quote the field exactly, trailing blanks included, as in "abc  ".
        // A refused listing has no solution to compare, so the loop moves on.
        if (FAILED(c.status)) {
            EXPECT_EQ(c.message, parsed.message);
            continue;
        }
        ASSERT_EQ(1, results.GetSolutionCount());
        // The tolerance demands double precision: in single precision 1433454.9 would become
        // 1433454.875.
        EXPECT_NEAR(c.fom, Only(results).GetFom(), 1e-9);
        EXPECT_EQ(c.indexed, Only(results).GetNumIndexedPeaks());
    }
}

// A derived lattice follows its parent's figure as the table gives it; a restart forgets the
// first pass's table with its solutions.
TEST(Ito15OutputTest, DerivedLatticesAndRestartsTakeTheResolvedFigure) {
    const std::string parent = "    473.90   473.90  1142.77     0.00     0.00     0.00";
    const std::string parentLine = "     473.90   473.90  1142.77     0.00     0.00     0.00";
    // Used twice in a row below, since a block holds two refinements and the second ends it.
    const std::string refined = ConstantsWithPedigree(parent, " 20.", "*****", "336.");
    // The table comes after the block and before the derived lattice's report, so the parent's
    // asterisks can be resolved only from text further on in the listing.
    const std::string firstPass = Header("  1") + refined + refined +
                                  Summary({{parent, "      20.", "   1500.0", "     336."}});
    const std::string derived =
        TetragonalReport(parentLine, "   4.59", "   2.96", "      473.889    1142.759");
    IndexingResults results;
    auto parsed = Parse(ParseIto15Output, firstPass + derived, results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    ASSERT_EQ(2, results.GetSolutionCount());
    EXPECT_NEAR(1500.0, results.GetSolution(0)->GetFom(), 1e-9);
    // 1499.99999, the table's figure less the usual 0.00001. Had the lattice copied the parent
    // before the asterisks were resolved, it would not follow 1500.0.
    EXPECT_NEAR(1500.0 - 0.00001, results.GetSolution(1)->GetFom(), 1e-9);

    // Both passes have the same constants and the same pedigree, so a surviving row from the first
    // table would match the second block equally well and, being first, could supply 1500.0
    // instead of the expected 2500.0.
    IndexingResults rerun;
    parsed =
        Parse(ParseIto15Output,
              firstPass + " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***\n" +
                  Header("  1") + refined + refined +
                  Summary({{parent, "      20.", "   2500.0", "     336."}}),
              rerun);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    ASSERT_EQ(1, rerun.GetSolutionCount());
    EXPECT_NEAR(2500.0, Only(rerun).GetFom(), 1e-9);
}

TEST(Ito15OutputTest, ConstantsWithoutACellKeepTheBlockWithItsInitialValues) {
    // Three ways to have no cell: a zero constant, which means an infinite edge; a fourth constant
    // of 200, for which cos alpha* = 200 / (2 x sqrt(100 x 100)) = 1; and a line with two
    // constants instead of six.
    const std::string kNoCell[] = {"    100.00     0.00   100.00     0.00     0.00     0.00",
                                   "    100.00   100.00   100.00   200.00     0.00     0.00",
                                   "    100.00   100.00"};
    for (const std::string& constants : kNoCell) {
        SCOPED_TRACE(constants);
        IndexingResults results;
        ASSERT_EQ(S_OK,
                  Parse(ParseIto15Output, Block("  1", constants, " 25.3", {}), results).status);
        // The block is still listed, and the parse succeeds, although no cell could be computed.
        ASSERT_EQ(1, results.GetSolutionCount());
        EXPECT_EQ(0, Only(results).GetA());
        EXPECT_EQ(0, Only(results).GetQA());
        EXPECT_EQ(0, Only(results).GetFom());
        // -1 is the initial count. The refinement line does state 20 lines and a figure of 25.3,
        // but neither is stored when the constants give no cell.
        EXPECT_EQ(-1, Only(results).GetNumIndexedPeaks());
        EXPECT_EQ("", Only(results).GetCrystalSystem());
    }
}

TEST(Ito15OutputTest, MalformedFieldsStopTheParse) {
    IndexingResults results;
    auto parsed = Parse(ParseIto15Output,
                        Header(" x1") + Constants(kCubicConstants, " 20.", " 25.3"), results);
    EXPECT_EQ(E_INVALIDARG, parsed.status);
    // The message repeats the field with its leading blank, which accounts for the two blanks in
    // front of x1.
    EXPECT_EQ("\nInvalid data in numeric field:  x1", parsed.message);

    // A type line that ends before its cell field.
    IndexingResults shortType;
    // The number 12 in the message counts lines from 1: the header and the dashes, three lines of
    // constants, the table heading, the blank line, three more lines of constants, the lattice
    // line, then the type line. Its 24 characters are 2 blanks, "IS PROBABLY " and "TETRAGONAL".
    // Any change to the lines Block writes changes this number.
    parsed = Parse(ParseIto15Output,
                   Block("  1", kCubicConstants, " 25.3", {}) +
                       " THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS 100 100 100 0 0 0\n  IS "
                       "PROBABLY TETRAGONAL\n",
                   shortType);
    // A line too short for a field gives E_FAIL, while unreadable text inside a field gives
    // E_INVALIDARG as above.
    EXPECT_EQ(E_FAIL, parsed.status);
    EXPECT_EQ(
        "Line 12 of the output is too short: a field starts at column 104 (counted from 0), but "
        "the line has "
        "only 24 characters.",
        parsed.message);
}

// One run of ITO15 lists at most kMaxIto15Solutions solutions; a listing of more is refused, so
// that the lookups by constants never grow as the square of the listing.
TEST(Ito15OutputTest, AListingOfMoreSolutionsThanARunListsIsRefused) {
    // The notice that no listing is printed ends the block without a table or a second refinement,
    // which keeps thousands of copies small.
    std::string block = Header("  1") + Constants(kCubicConstants, " 20.", " 25.3") +
                        " NO LISTING IS PRINTED WHEN N20 IS MORE THAN 100\n";
    std::string listing;
    for (std::size_t i = 0; i < kMaxIto15Solutions; ++i) listing += block;
    IndexingResults full;
    ASSERT_EQ(S_OK, Parse(ParseIto15Output, listing, full).status);
    // All copies have the same number and constants, yet each counts as a solution: blocks are not
    // merged the way repeated reports of a derived lattice are.
    EXPECT_EQ(static_cast<int>(kMaxIto15Solutions), full.GetSolutionCount());

    // One block above the limit fails the whole parse rather than being dropped. The expected
    // message spells out 4096, so a change of kMaxIto15Solutions has to be carried over to that
    // text.
    IndexingResults beyond;
    auto parsed = Parse(ParseIto15Output, listing + block, beyond);
    EXPECT_EQ(E_INVALIDARG, parsed.status);
    EXPECT_EQ(
        "\nThe ITO15 listing holds more solutions than one run of ITO15 lists (more than "
        "4096)\n",
        parsed.message);
}

// Direct cells against the figures ITO15 prints for the same constants in the rutile listing
// ("THE DIRECT CONSTANTS OF THESE LATTICES"). The constants as printed carry two decimals, so the
// cell computed from them agrees with the program's three-decimal figures to about 1e-3.
TEST(ReciprocalToDirectCellTest, AgreesWithTheProgramsOwnDirectConstants) {
    struct Case {
        // In the order Q(A) to Q(F): three for the axes, then the cross terms belonging to alpha,
        // beta and gamma.
        double constants[6];
        double a, b, c, alpha, beta, gamma, volume;
        const char* system;
    };
    // With no cross terms an edge is 100 / sqrt(Q): 236.95 gives 6.496. In the monoclinic row cos
    // beta* = 236.95 / (2 x sqrt(473.88 x 947.76)) = 0.1768, so beta = 180 - 79.817 = 100.183, and
    // a = 100 / (sqrt(473.88) x sin beta) = 4.667. The system follows the cross terms: none gives
    // Orthorhombic even for three equal edges, the single fifth one Monoclinic, the fourth and
    // fifth together Triclinic.
    const Case kCases[] = {
        {{100, 100, 100, 0, 0, 0}, 10, 10, 10, 90, 90, 90, 1000, "Orthorhombic"},
        {{236.95, 236.95, 1142.77, 0, 0, 0},
         6.496,
         6.496,
         2.958,
         90,
         90,
         90,
         124.84,
         "Orthorhombic"},
        {{473.88, 1142.79, 947.76, 0, 236.95, 0},
         4.667,
         2.958,
         3.300,
         90,
         100.183,
         90,
         44.85,
         "Monoclinic"},
        {{236.94, 236.94, 1616.20, 118.26, 119.89, 0},
         6.527,
         6.527,
         2.511,
         95.509,
         95.584,
         89.465,
         105.97,
         "Triclinic"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.system);
        Solution solution;
        ASSERT_TRUE(ReciprocalToDirectCell(c.constants, solution));
        EXPECT_NEAR(c.a, solution.GetA(), 1e-3);
        EXPECT_NEAR(c.b, solution.GetB(), 1e-3);
        EXPECT_NEAR(c.c, solution.GetC(), 1e-3);
        EXPECT_NEAR(c.alpha, solution.GetAlpha(), 1e-3);
        EXPECT_NEAR(c.beta, solution.GetBeta(), 1e-3);
        EXPECT_NEAR(c.gamma, solution.GetGamma(), 1e-3);
        // The volumes are given to two decimals, so this tolerance is ten times that of the edges
        // and angles.
        EXPECT_NEAR(c.volume, solution.GetVolume(), 1e-2);
        EXPECT_EQ(c.system, solution.GetCrystalSystem());
    }
}

TEST(ReciprocalToDirectCellTest, RefusesConstantsWithoutACell) {
    // For the last two rows the cosine is Q(D) / (2 x sqrt(Q(B) x Q(C))): 200 / 200 = 1 and 250 /
    // 200 = 1.25. The limit itself is refused as well, because at 1 the cell has collapsed and has
    // no volume.
    const double kCases[][6] = {
        {-1, 100, 100, 0, 0, 0},     // negative
        {0, 100, 100, 0, 0, 0},      // a zero constant: an infinite edge
        {100, 100, 100, 200, 0, 0},  // cos alpha* exactly 1
        {100, 100, 100, 250, 0, 0},  // cos alpha* beyond 1
    };
    for (const auto& constants : kCases) {
        Solution solution;
        EXPECT_FALSE(ReciprocalToDirectCell(constants, solution))
            << constants[0] << " " << constants[3];
        // A refusal leaves the solution as constructed.
        // ConstantsWithoutACellKeepTheBlockWithItsInitialValues depends on this, since such a
        // block stays in the list.
        EXPECT_EQ(0, solution.GetA());
        EXPECT_EQ("", solution.GetCrystalSystem());
    }
}

TEST(FindSolutionByConstantsTest, MatchesWithinHalfAHundredth) {
    Ito15Solutions solutions;
    const double values[6] = {236.95, 236.95, 1142.77, 0, 0, 0};
    // An empty list is a valid argument and gives -1, the result for no match.
    EXPECT_EQ(-1, FindSolutionByConstants(values, solutions));
    // The first solution is off by 0.006 and the second by 0.004, on either side of the limit of
    // 0.005. The expected index 1 thus shows both that the first was passed over and that the
    // second was accepted.
    for (double shift : {0.006, 0.004}) {
        auto solution = std::make_unique<Solution>();
        solution->SetQA(236.95 + shift);
        solution->SetQB(236.95);
        solution->SetQC(1142.77);
        // The list owns its solutions, so the pointer is moved in and must not be used afterwards.
        solutions.push_back(std::move(solution));
    }
    EXPECT_EQ(1, FindSolutionByConstants(values, solutions));
}

}  // namespace
