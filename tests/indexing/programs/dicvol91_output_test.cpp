// ParseDicvol91Output on listings built to DICVOL91's grammar: every crystal system, no solution,
// a listing cut inside a table, and the column rules of banners, cells and rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexing/programs/output_parsers.h"
#include "output_test_support.h"

namespace {

using output_test::At;
using output_test::Fixture;
using output_test::Parse;

// Cell and figure values are printed with at most five decimals: compared to 1e-9.
constexpr double kPrinted = 1e-9;

// The columns are counted from 0: the indices fill 3 to 14 as three cells of four characters, the
// observed 2-theta starts at 76 and the calculated one at 85. An observed value of nine characters
// therefore ends at column 84, right before the next field. Each index has to fit in four
// characters, since a longer one would push the cells after it to the right.
std::string Row(int h, int k, int l, const std::string& observed, const std::string& calculated) {
    char indices[16];
    std::snprintf(indices, sizeof indices, "%4d%4d%4d", h, k, l);
    return At({{3, indices}, {76, observed}, {85, calculated}});
}

// One tetragonal solution with the given rows and closing lines.
std::string Listing(const std::vector<std::string>& rows, const std::string& closing) {
    std::string text = " INPUT DATA\n\n\n\n\n   27.432\n END\n";
    text += At({{20, "T E T R A G O N A L   S Y S T E M"}}) + "\n\n";
    text += At({{1, "DIRECT PARAMETERS :"},
                {20, " A=  4.59370     C=  2.95820         VOLUME=    62.42"}}) +
            "\n";
    text += "    H   K   L\n\n";
    for (const std::string& row : rows) text += row + "\n";
    return text + closing;
}

TEST(Dicvol91OutputTest, ReadsASolutionInEveryCrystalSystem) {
    IndexingResults results;
    auto parsed = Parse(ParseDicvol91Output, Fixture("dicvol91/dicvol91_six_systems.out"), results);
    ASSERT_EQ(S_OK, parsed.status) << parsed.message;
    EXPECT_TRUE(parsed.found);
    // 33.333 stands last although four of the values before it are larger, so the observed lines
    // must keep the listing's order and not be sorted.
    EXPECT_EQ((std::vector<double>{27.432, 36.088, 39.186, 41.248, 44.039, 33.333}),
              results.GetObservedPeaks());

    struct Expected {
        const char* system;
        double a, b, c, alpha, beta, gamma, volume, fom;
        int peaks;
    };
    // Constants fixed by symmetry have to be filled in as well: the tetragonal cell has b = a =
    // 4.5937 and the hexagonal one gamma = 120. The solutions stay in listing order here, with
    // 45.3 ahead of 61.0 and 68.0; sorting by figure of merit shows up only in the imported
    // Summary.
    const Expected kSolutions[] = {
        {"Cubic", 5.6402, 5.6402, 5.6402, 90, 90, 90, 179.42, 112.4, 3},
        {"Tetragonal", 4.5937, 4.5937, 2.9582, 90, 90, 90, 62.42, 45.3, 5},
        {"Hexagonal", 3.2498, 3.2498, 5.2066, 90, 90, 120, 47.62, 61.0, 3},
        {"Orthorhombic", 8.8842, 5.4559, 7.1569, 90, 90, 90, 346.91, 20.7, 3},
        {"Monoclinic", 10.4795, 18.973, 6.8794, 90, 106.455, 90, 1311.79, 68.0, 4},
        {"Triclinic", 6.1234, 5.5321, 6.9876, 92.123, 101.456, 89.789, 229.54, 9.8, 3},
    };
    ASSERT_EQ(6, results.GetSolutionCount());
    for (int i = 0; i < 6; ++i) {
        const Expected& e = kSolutions[i];
        SCOPED_TRACE(e.system);
        const IndexingResults::IndexingSolution& s = *results.GetSolution(i);
        EXPECT_EQ(e.system, s.GetCrystalSystem());
        EXPECT_NEAR(e.a, s.GetA(), kPrinted);
        EXPECT_NEAR(e.b, s.GetB(), kPrinted);
        EXPECT_NEAR(e.c, s.GetC(), kPrinted);
        EXPECT_NEAR(e.alpha, s.GetAlpha(), kPrinted);
        EXPECT_NEAR(e.beta, s.GetBeta(), kPrinted);
        EXPECT_NEAR(e.gamma, s.GetGamma(), kPrinted);
        EXPECT_NEAR(e.volume, s.GetVolume(), kPrinted);
        EXPECT_NEAR(e.fom, s.GetFom(), kPrinted);
        EXPECT_EQ(e.peaks, s.GetPeakCount());
        // The parse leaves this number at -1 in all six systems, although the observed peaks
        // themselves are in the results.
        EXPECT_EQ(-1, s.GetNumObservedPeaks());
    }

    const IndexingResults::IndexingPeak& first = *results.GetSolution(1)->GetPeak(0);
    EXPECT_EQ(1, first.GetH());
    EXPECT_EQ(1, first.GetK());
    EXPECT_EQ(0, first.GetL());
    EXPECT_NEAR(27.432, first.GetTwoThetaObs(), kPrinted);
    EXPECT_NEAR(27.436, first.GetTwoThetaCalc(), kPrinted);
    // The difference is observed minus calculated: 27.432 - 27.436 = -0.004.
    EXPECT_NEAR(-0.004, first.GetDifference(), kPrinted);
    // A reflection printed without an observed 2-theta.
    const IndexingResults::IndexingPeak& unobserved = *results.GetSolution(4)->GetPeak(1);
    // A missing observed angle reads as 0, and the difference is then 0 too, not 0 - 14.201 =
    // -14.201.
    EXPECT_EQ(0.0, unobserved.GetTwoThetaObs());
    EXPECT_NEAR(14.201, unobserved.GetTwoThetaCalc(), kPrinted);
    EXPECT_EQ(0.0, unobserved.GetDifference());
    const IndexingResults::IndexingPeak& negative = *results.GetSolution(5)->GetPeak(2);
    EXPECT_EQ(-1, negative.GetH());
}

// Finding no solution is a normal outcome: the status stays S_OK and only the found flag tells the
// two apart.
TEST(Dicvol91OutputTest, NoSolutionKeepsTheObservedPeaks) {
    IndexingResults results;
    auto parsed = Parse(ParseDicvol91Output, Fixture("dicvol91/dicvol91_no_solution.out"), results);
    ASSERT_EQ(S_OK, parsed.status);
    EXPECT_FALSE(parsed.found);
    EXPECT_EQ(0, results.GetSolutionCount());
    EXPECT_EQ(6u, results.GetObservedPeaks().size());
}

// The figure of merit is printed after the table, so a listing that stops among the rows leaves it
// at 0 while the rows read so far are kept.
TEST(Dicvol91OutputTest, AListingCutInsideATableKeepsItsSolution) {
    IndexingResults results;
    auto parsed = Parse(ParseDicvol91Output, Fixture("dicvol91/dicvol91_truncated.out"), results);
    ASSERT_EQ(S_OK, parsed.status);
    ASSERT_TRUE(parsed.found);
    EXPECT_EQ(3, results.GetSolution(0)->GetPeakCount());
    EXPECT_EQ(0.0, results.GetSolution(0)->GetFom());
}

TEST(Dicvol91OutputTest, ColumnRules) {
    const std::string row = Row(1, 1, 0, "   27.432", "   27.436");
    struct Case {
        const char* name;
        std::string text;
        int solutions;
        int peaks;
        double fom;
    };
    // A figure of 0 in a case means that no figure line follows the table. In the blank-row case
    // the empty line and the one holding blanks and a carriage return add nothing, so the two real
    // rows give 2 peaks. In the asterisk case the mark at column 60 ends the table, and the second
    // row is not counted.
    const Case kCases[] = {
        {"figure of merit", Listing({row}, " ****\n" + At({{17, "1.- M( 20) =   45.3"}}) + "\n"), 1,
         1, 45.3},
        // The last line has no closing line feed; it is examined all the same.
        {"figure of merit on a last line without line feed",
         Listing({row}, " ****\n" + At({{17, "1.- M( 20) =   45.3"}})), 1, 1, 45.3},
        {"blank rows are skipped", Listing({"", row, "   \r", row}, " *\n"), 1, 2, 0},
        {"the table ends at the first asterisk anywhere", Listing({row, At({{60, "*"}}), row}, ""),
         1, 1, 0},
        {"banner one column late",
         " INPUT DATA\n\n\n\n\n END\n" + At({{21, "T E T R A G O N A L"}}) + "\n\n" +
             At({{20, " A=  4.59370     C=  2.95820         VOLUME=    62.42"}}) +
             "\n    H   K   L\n\n" + row + "\n*\n",
         0, 0, 0},
        {"table header never comes",
         Listing({}, "").substr(0, Listing({}, "").find("    H   K   L")), 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        auto parsed = Parse(ParseDicvol91Output, c.text, results);
        ASSERT_EQ(S_OK, parsed.status) << parsed.message;
        ASSERT_EQ(c.solutions, results.GetSolutionCount());
        // GetSolution(0) has nothing to return for a case without solutions, so the checks on the
        // first one are left out.
        if (c.solutions == 0) continue;
        EXPECT_EQ(c.peaks, results.GetSolution(0)->GetPeakCount());
        EXPECT_NEAR(c.fom, results.GetSolution(0)->GetFom(), kPrinted);
    }
}

TEST(Dicvol91OutputTest, MalformedFieldsStopTheParse) {
    struct Case {
        const char* name;
        std::string text;
        HRESULT status;
        const char* message;
    };
    // The first message quotes the whole field with its leading blanks. In the second case the
    // observed value has eight characters instead of nine, so the line ends after 76 + 8 = 84
    // characters and column 85 does not exist.
    const Case kCases[] = {
        {"text in a numeric field", Listing({Row(1, 1, 0, "   27.4x2", "   27.436")}, "*\n"),
         E_INVALIDARG, "\nInvalid data in numeric field:    27.4x2"},
        {"row too short for its calculated 2-theta",
         Listing({At({{3, "   1   1   0"}, {76, "  27.432"}})}, "*\n"), E_FAIL,
         "Line 13 of the output is too short: a field starts at column 85 (counted from 0), but "
         "the line has "
         "only 84 characters."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        IndexingResults results;
        auto parsed = Parse(ParseDicvol91Output, c.text, results);
        EXPECT_EQ(c.status, parsed.status);
        EXPECT_EQ(c.message, parsed.message);
    }
}

}  // namespace
