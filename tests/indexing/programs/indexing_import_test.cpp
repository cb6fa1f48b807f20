// The import shared by the four importers, through the host's stream and into a grid, on the
// genuine listings, on malformed and truncated ones, and on a huge one.
#include "indexing/programs/indexing_import.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "host/host_log.h"
#include "host/memory_stream.h"
#include "output_test_support.h"

namespace {

using output_test::Cell;
using output_test::Fixture;
using output_test::NewGrid;
using output_test::RowCount;
using output_test::SheetCount;

// Each test gets a new fixture object and with it an empty grid. Tests that import several times
// replace m_grid themselves, since the sheets of an earlier import would upset the counts.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    // The stream is released on return, so whatever a test examines afterwards must already be in
    // the grid or in QorResult::LastDescription().
    HRESULT Import(const ImporterTraits& traits, std::string bytes, bool binary = true) {
        QorComPtr<IHFStream> stream = QorComPtr<IHFStream>::Adopt(
            Host::NewMemoryStream(std::move(bytes), binary, "C:\\jobs\\run.1\\out.dvout"));
        return ImportIndexingOutput(traits, stream.Get(), m_grid.Get());
    }
    // The Summary row whose cells in the given columns read as given, or 0.
    LONG FindRow(std::initializer_list<std::pair<LONG, const char*>> cells) {
        // Rows count from 1, which leaves 0 free to mean that no row matched. Cells are compared
        // as text, leading blanks included, and the first match wins.
        for (LONG row = 1; row <= RowCount(m_grid.Get(), 1); ++row) {
            bool all = true;
            for (const auto& [column, text] : cells)
                all = all && Cell(m_grid.Get(), 1, column, row) == text;
            if (all) return row;
        }
        return 0;
    }

    QorComPtr<IPKGridDocument> m_grid = NewGrid();
};

TEST_F(ImportTest, CimetidineInBinaryAndTextMode) {
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        m_grid = NewGrid();
        ASSERT_EQ(S_OK, Import(kTreor90ImporterTraits, Fixture("treor90/cimetidine.imp"), binary))
            << QorResult::LastDescription();
        // TREOR90 publishes its best solution only, though the cell is printed twice.
        ASSERT_EQ(2, SheetCount(m_grid.Get()));
        // One solution gives two sheets, the Summary and a sheet of its own, and one row in the
        // Summary.
        ASSERT_EQ(1, RowCount(m_grid.Get(), 1));
        // A null entry marks a column this loop does not check; column 3 is checked separately
        // below. Constants, angles and volume are text padded on the left to nine characters, so
        // the blanks are part of the expected value.
        const char* const kSummary[] = {"1",         "68.0",      nullptr,     "Monoclinic",
                                        " 10.47950", " 18.97300", nullptr,     "   90.000",
                                        "  106.455", "   90.000", "  1311.79", "TREOR90"};
        for (LONG column = 1; column <= 12; ++column)
            if (kSummary[column - 1]) {
                EXPECT_EQ(kSummary[column - 1], Cell(m_grid.Get(), 1, column, 1)) << column;
            }
        // The echoed 9.310 lies 0.021 from the table's 9.289 and is not counted as indexed.
        EXPECT_EQ("29 of 30", Cell(m_grid.Get(), 1, 3, 1));
        // A depth of 0 means that each update begun on the grid was also ended; an open one would
        // leave the grid waiting.
        EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
    }
}

TEST_F(ImportTest, RutileItoListing) {
    ASSERT_EQ(S_OK, Import(kIto15ImporterTraits, Fixture("ito15/rutile/itout")))
        << QorResult::LastDescription();
    // Six solutions make six Summary rows and, with the Summary itself, seven sheets.
    ASSERT_EQ(6, RowCount(m_grid.Get(), 1));
    EXPECT_EQ(7, SheetCount(m_grid.Get()));
    LONG tetragonal = FindRow({{4, "Tetragonal"}, {5, "  4.59000"}, {7, "  2.96000"}});
    // The result serves as a row number below, so a search without a match has to stop the test
    // here.
    ASSERT_NE(0, tetragonal);
    EXPECT_EQ("276.3", Cell(m_grid.Get(), 1, 2, tetragonal));
    EXPECT_EQ("30 of 30", Cell(m_grid.Get(), 1, 3, tetragonal));
    EXPECT_EQ("ITO15", Cell(m_grid.Get(), 1, 12, tetragonal));
    // The derived lattice follows its parent, the primitive cell a = 4.594.
    EXPECT_EQ("Orthorhombic", Cell(m_grid.Get(), 1, 4, tetragonal - 1));
    EXPECT_EQ("  4.59364", Cell(m_grid.Get(), 1, 5, tetragonal - 1));
    // The C-centred setting a = 6.50 and its primitive solution.
    EXPECT_NE(0, FindRow({{4, "Tetragonal"}, {5, "  6.50000"}}));
    EXPECT_NE(0, FindRow({{4, "Orthorhombic"}, {5, "  6.49638"}}));
}

// The two genuine listings whose figures of merit overflow the solution blocks' F5.1 field: the
// demo's recorded run, whose best primitive solution and derived tetragonal lattice are rutile's,
// and the exact lines of a tetragonal lattice, whose figures run into the lines indexed in the
// table. Each solution has the figure the table prints for it.
TEST_F(ImportTest, ListingsWithOverflowedFiguresOfMerit) {
    using Row = std::array<const char*, 6>;  // figure of merit, peaks, system, a, b, c
    struct Listing {
        const char* name;
        std::string text;
        std::vector<Row> summary;
    };
    // An F5.1 field holds at most 999.9, so 1252.1 does not fit and Fortran fills the field with
    // asterisks; the value has to come from the table instead. Derived lattices have constants
    // rounded to two decimals, as 4.59398 becomes 4.59000. In the second listing the derived cell
    // also reorders the axes: 2.36640, 4.19631, 2.36640 becomes 2.37, 2.37, 4.20, with the unequal
    // axis last. At equal figures the parent solution stands above its derived lattice.
    const Listing kListings[] = {
        {"the demo's recorded run",
         output_test::DemoRecording("itout"),
         {{"1252.1", "20 of 20", "Triclinic", "  4.67746", "  6.63909", "  3.15510"},
          {"1155.6", "20 of 20", "Orthorhombic", "  4.59398", "  4.59398", "  2.95899"},
          {"1155.6", "22 of 22", "Tetragonal", "  4.59000", "  4.59000", "  2.96000"},
          {"671.3", "20 of 20", "Orthorhombic", "  5.91799", "  9.18786", "  4.59398"},
          {"668.0", "20 of 20", "Orthorhombic", "  5.91799", "  9.18786", "  4.59398"}}},
        {"exact lines of a tetragonal lattice",
         Fixture("ito15/tetragonal_exact/itout"),
         {{"1678283.4", "20 of 20", "Orthorhombic", "  2.36640", "  4.19631", "  2.36640"},
          {"1678283.4", "20 of 20", "Tetragonal", "  2.37000", "  2.37000", "  4.20000"},
          {"439960.6", "18 of 20", "Orthorhombic", "  5.38640", "  6.69319", "  2.36640"},
          // Two rows share its constants: the one of its pedigree, 161.
          {"306622.2", "18 of 20", "Monoclinic", "  4.23413", "  2.36640", "  2.64001"},
          {"18.5", "18 of 20", "Monoclinic", "  5.46812", "  6.68377", "  2.65593"}}},
    };
    for (const Listing& listing : kListings) {
        SCOPED_TRACE(listing.name);
        m_grid = NewGrid();
        ASSERT_EQ(S_OK, Import(kIto15ImporterTraits, listing.text)) << QorResult::LastDescription();
        // The loop below indexes the expected rows by Summary row, so unequal counts must end the
        // test first.
        ASSERT_EQ(static_cast<LONG>(listing.summary.size()), RowCount(m_grid.Get(), 1));
        // Summary columns 2 to 7 map to entries 0 to 5 of a Row; column 1 is left out.
        for (LONG row = 1; row <= RowCount(m_grid.Get(), 1); ++row)
            for (LONG column = 2; column <= 7; ++column)
                EXPECT_EQ(listing.summary[row - 1][column - 2], Cell(m_grid.Get(), 1, column, row))
                    << row << " " << column;
    }
}

TEST_F(ImportTest, BariteItoListing) {
    ASSERT_EQ(S_OK, Import(kIto15ImporterTraits, Fixture("ito15/barite/itout")))
        << QorResult::LastDescription();
    // Just the best solution is compared, up to its c axis. The null entry skips the count of
    // indexed lines.
    const char* const kBest[] = {"1",         "218.1",     nullptr,    "Orthorhombic",
                                 "  7.15730", "  8.88441", "  5.45553"};
    for (LONG column = 1; column <= 7; ++column)
        if (kBest[column - 1]) {
            EXPECT_EQ(kBest[column - 1], Cell(m_grid.Get(), 1, column, 1)) << column;
        }
}

TEST_F(ImportTest, DicvolListingIsSortedByFigureOfMerit) {
    ASSERT_EQ(S_OK, Import(kDicvol91ImporterTraits, Fixture("dicvol91/dicvol91_six_systems.out")));
    // The parser delivers these solutions as 112.4, 45.3, 61.0, 20.7, 68.0 and 9.8. Sorting moves
    // the monoclinic one from fifth place to second and the tetragonal one from second to fourth,
    // which is why row 4 is examined below.
    const char* const kFoms[] = {"112.4", "68.0", "61.0", "45.3", "20.7", "9.8"};
    for (LONG row = 1; row <= 6; ++row) EXPECT_EQ(kFoms[row - 1], Cell(m_grid.Get(), 1, 2, row));
    // The tetragonal solution indexes the five observed lines it lists; 33.333 stays unindexed.
    EXPECT_EQ("5 of 6", Cell(m_grid.Get(), 1, 3, 4));
}

// The import succeeds and still writes a Summary row, with "No Solutions" in the column that
// otherwise holds counts such as "5 of 6".
TEST_F(ImportTest, NoSolutionStillPublishes) {
    ASSERT_EQ(S_OK, Import(kDicvol91ImporterTraits, Fixture("dicvol91/dicvol91_no_solution.out")));
    EXPECT_EQ("No Solutions", Cell(m_grid.Get(), 1, 3, 1));
}

// The input holds text, yet no read may be logged: with these traits the import succeeds without
// looking at the content, and the grid gets the Summary alone.
TEST_F(ImportTest, VormixReadsNothingAndPublishesAnEmptyResult) {
    ASSERT_EQ(S_OK, Import(kVormixImporterTraits, "anything at all\n"));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::Read").empty());
    EXPECT_EQ(1, SheetCount(m_grid.Get()));
    EXPECT_EQ("No Solutions", Cell(m_grid.Get(), 1, 3, 1));
}

TEST_F(ImportTest, SourceNames) {
    struct Case {
        const char* stored;
        const char* published;
    };
    // The expected names fit one rule: cut the path at its first dot, then take what follows the
    // last backslash. For the second path the cut leaves "C:\\runs\\job", hence "job" and not
    // "out". A name that starts with a dot gives an empty string.
    const Case kCases[] = {
        {"C:\\runs\\out.dvout", "out"},
        {"C:\\runs\\job.1\\out.dvout", "job"},
        {"results", "results"},
        {".hidden", ""},
    };
    for (const Case& c : kCases) {
        QorComPtr<IHFStream> stream =
            QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream("x", true, c.stored));
        EXPECT_EQ(c.published, SourceNameOfStream(stream.Get())) << c.stored;
    }
    // The last argument makes a stream that reports no name. The result is then a single blank,
    // which differs from the empty string for ".hidden".
    QorComPtr<IHFStream> unnamed =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream("x", true, "out.dvout", false));
    EXPECT_EQ(" ", SourceNameOfStream(unnamed.Get()));
}

TEST_F(ImportTest, Failures) {
    QorComPtr<IHFStream> good =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream("INPUT DATA\n", true, "out"));
    QorComPtr<IHFStream> empty =
        QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream("", true, "out"));
    struct Case {
        const char* name;
        IHFStream* input;
        IUnknown* target;
        const char* fault;
        HRESULT status;
        const char* message;
    };
    // Status and message are the importer's own where it has a text for the failure: the planned
    // E_FAIL of get_Size comes back as E_ABORT. Null arguments give E_INVALIDARG with an empty
    // description. In the last case a stream stands in for the target, and as it is no grid
    // document the import ends with E_POINTER.
    const Case kCases[] = {
        {"no input", nullptr, m_grid.Get(), nullptr, E_INVALIDARG, ""},
        {"no target", good.Get(), nullptr, nullptr, E_INVALIDARG, ""},
        {"empty input", empty.Get(), m_grid.Get(), nullptr, E_ABORT, "\nThe input is empty\n"},
        {"size unknown", good.Get(), m_grid.Get(), "IHFStream::get_Size", E_ABORT,
         "\nFailed to find the size of the input\n"},
        {"target not a grid", good.Get(), good.Get(), nullptr, E_POINTER,
         "Attempt to use a null reference."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        // The fault is planned after the reset, so it applies to this case alone.
        if (c.fault) Host::PlanFault(c.fault, E_FAIL);
        EXPECT_EQ(c.status, ImportIndexingOutput(kDicvol91ImporterTraits, c.input, c.target));
        EXPECT_EQ(c.message, QorResult::LastDescription());
        // The grid is shared by all cases and not renewed, which works because none of them may
        // write to it or even begin an update.
        EXPECT_EQ(0, SheetCount(m_grid.Get()));
        EXPECT_TRUE(Host::CallLog::EntriesOf("IHFBatchUpdate::BeginUpdate").empty());
    }
}

TEST_F(ImportTest, AnInvalidFieldFailsTheImportAndWritesNothing) {
    std::string listing = Fixture("dicvol91/dicvol91_six_systems.out");
    // The replacement has the same seven characters in length, so no column shifts and the letter
    // is the one thing wrong with the listing.
    listing.replace(listing.find("4.59370"), 7, "4.5x370");
    EXPECT_EQ(E_INVALIDARG, Import(kDicvol91ImporterTraits, listing));
    EXPECT_EQ("\nInvalid data in numeric field:   4.5x370", QorResult::LastDescription());
    // The other solutions in the listing are sound, but one invalid field rejects the whole
    // import, and nothing is published in part.
    EXPECT_EQ(0, SheetCount(m_grid.Get()));
    EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
}

// Every prefix of a good listing, cut at a line end or inside a line, ends in a clean error or a
// well-formed shorter result: the grid has the results shape and no update is left open.
TEST_F(ImportTest, EveryPrefixOfAGoodListing) {
    // The traits are held by reference, so the cases use the very objects the importers define and
    // copy nothing.
    struct Case {
        const ImporterTraits& traits;
        const char* fixture;
    };
    const Case kCases[] = {
        {kTreor90ImporterTraits, "treor90/cimetidine.imp"},
        {kIto15ImporterTraits, "ito15/rutile/itout"},
        {kDicvol91ImporterTraits, "dicvol91/dicvol91_six_systems.out"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fixture);
        std::string listing = Fixture(c.fixture);
        std::vector<std::size_t> cuts;
        std::size_t start = 0;
        // Each line gives two cuts, one in its middle and one right after its line feed. A line
        // from 0 with its line feed at 10 gives 5 and 11. For an empty line the middle equals the
        // previous cut, which merely repeats a prefix.
        for (std::size_t end = listing.find('\n'); end != std::string::npos;
             start = end + 1, end = listing.find('\n', start)) {
            cuts.push_back(start + (end - start) / 2);
            cuts.push_back(end + 1);
        }
        for (std::size_t cut : cuts) {
            Host::ResetObservations();
            m_grid = NewGrid();
            HRESULT status = Import(c.traits, listing.substr(0, cut));
            // Where a cut falls decides between success and failure, so both are accepted, each
            // with its own conditions: a failure must explain itself and leave the grid without
            // sheets.
            if (FAILED(status)) {
                EXPECT_FALSE(QorResult::LastDescription().empty()) << cut;
                EXPECT_EQ(0, SheetCount(m_grid.Get())) << cut;
            } else {
                ASSERT_GE(SheetCount(m_grid.Get()), 1) << cut;
                // With solutions, the rows equal the sheets less the Summary: 7 - 1 = 6. Without
                // solutions there is one sheet, and 1 - 1 = 0 is raised to 1 for the "No
                // Solutions" row.
                EXPECT_EQ(RowCount(m_grid.Get(), 1),
                          std::max<LONG>(1, SheetCount(m_grid.Get()) - 1))
                    << cut;
            }
            EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get())) << cut;
        }
    }
}

TEST_F(ImportTest, HugeListings) {
    // Twenty thousand TREOR90 cells, some 8 MB: all parsed, the best one published.
    std::string listing = "  VERSION JANUARY 1990\n  title\n   9.31\n STOP\n";
    const std::string cell =
        "   A = 10.479499   .001495 A   ALFA = 90.000000   .000000 DEG\n"
        "   B = 18.973003   .002641 A   BETA =106.454803   .009824 DEG\n"
        "   C =  6.879375   .000804 A  GAMMA = 90.000000   .000000 DEG\n"
        "   UNIT CELL VOLUME =   1311.79 A**3\n"
        "    H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS 2TH-CALC D-OBS   FREE PARAM.\n"
        "    0   2   0  .006557  .006593  -.000037   9.289   9.315  9.5129\n"
        " NUMBER OF OBS. LINES =    1\n";
    // The figures run from 1000 to 9999 and then start again. 9999 comes up at i = 8999 and i =
    // 17999, while the last cell has 2999, so an import that kept the first or the last cell
    // instead of the best would fail the check below.
    for (int i = 0; i < 20000; ++i)
        listing += cell + " M( 20)=" + std::to_string(1000 + i % 9000).substr(0, 4) +
                   "  AV.EPS.=  .0000095\n";
    // This guards the test itself: if the cell text were shortened, the listing might no longer be
    // large enough to prove anything.
    ASSERT_GT(listing.size(), 8u << 20);
    ASSERT_EQ(S_OK, Import(kTreor90ImporterTraits, listing)) << QorResult::LastDescription();
    EXPECT_EQ("9999.0", Cell(m_grid.Get(), 1, 2, 1));

    // One line of 8 MB without a line feed.
    m_grid = NewGrid();
    // Without a line feed the whole input is one line. It matches nothing, which counts as a
    // listing without solutions and not as an error.
    ASSERT_EQ(S_OK, Import(kIto15ImporterTraits, std::string(8u << 20, 'x')));
    EXPECT_EQ("No Solutions", Cell(m_grid.Get(), 1, 3, 1));
}

// The listing's bytes as UTF-16 or UTF-32 text (ASCII only), with or without a byte-order mark.
std::string Widened(const std::string& text, int unitBytes, bool bigEndian, bool mark) {
    std::string wide;
    auto put = [&](unsigned code) {
        for (int i = 0; i < unitBytes; ++i) {
            // Little-endian puts the lowest byte first, big-endian the highest. The mark 0xFEFF
            // becomes FF FE in little-endian UTF-16 and 00 00 FE FF in big-endian UTF-32.
            int shift = 8 * (bigEndian ? unitBytes - 1 - i : i);
            wide += static_cast<char>((code >> shift) & 0xFF);
        }
    };
    if (mark) put(0xFEFF);
    // The cast keeps a byte above 0x7F from being sign-extended, which would fill the upper bytes
    // of the unit with ones.
    for (char c : text) put(static_cast<unsigned char>(c));
    return wide;
}

// The rutile listing cut right after the line of its n-th refinement marker.
std::string RutileCutAfterMarker(int n) {
    std::string listing = Fixture("ito15/rutile/itout");
    std::size_t at = 0;
    // Adding 1 moves past the start of the match, so the next search finds the following marker
    // and not the same one again. The listing must hold at least n markers, because a failed find
    // plus 1 wraps to 0 and the search would start over.
    for (int i = 0; i < n; ++i)
        at = listing.find("RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT", at) + 1;
    // The cut keeps the marker's line with its line feed and drops the refined constants that
    // would follow.
    return listing.substr(0, listing.find('\n', at) + 1);
}

// Each hostile listing ends in a clear error, or imports the solutions it still holds without the
// broken one and says how many it dropped; none is a row of garbage reported as success.
TEST_F(ImportTest, HostileListings) {
    using Row = std::array<const char*, 3>;  // figure of merit, system, a
    // QorFormat puts the count in place of %1, as in "1 of 5".
    const char* const kDropped =
        "\nSolutions dropped: %1, whose cells are incomplete or out of range (an edge or the "
        "volume not above 0, an angle not between 0 and 180 degrees)\n";
    const char* const kWide =
        "\nThe input is %1 text; the importer reads an indexing program's output as 8-bit text\n";
    const std::string rutile = Fixture("ito15/rutile/itout");
    struct Case {
        const char* name;
        const ImporterTraits& traits;
        std::string listing;
        HRESULT status;
        std::string message;
        std::vector<Row> summary = {};  // the Summary's rows; "No Solutions" when none
    };
    // The texts nan and inf count as invalid data, although strtod would accept them as numbers.
    // In the case with the doubled marker, four published rows and one dropped solution make "1 of
    // 5"; the intact listing gives six rows, and the lost derived lattice is not counted. Cutting
    // after the fifth marker leaves two rows and one dropped, hence "1 of 3". Wide text is
    // recognised with or without its byte-order mark and refused with E_ABORT.
    const Case kCases[] = {
        {"dicvol91_c_nan.out", kDicvol91ImporterTraits, Fixture("hostile/dicvol91_c_nan.out"),
         E_INVALIDARG, "\nInvalid data in numeric field:       nan"},
        {"treor90_a_inf_beta_nan.imp", kTreor90ImporterTraits,
         Fixture("hostile/treor90_a_inf_beta_nan.imp"), E_INVALIDARG,
         "\nInvalid data in numeric field:        inf"},
        {"ito15_calc_twotheta_inf.itout", kIto15ImporterTraits,
         Fixture("hostile/ito15_calc_twotheta_inf.itout"), E_INVALIDARG,
         "\nInvalid data in numeric field:         inf     2.054     2   1   0  2369.5"},
        // The first solution is lost with its derived lattice; the others stand.
        {"ito15_rutile_refinement_marker_twice.itout",
         kIto15ImporterTraits,
         Fixture("hostile/ito15_rutile_refinement_marker_twice.itout"),
         S_FALSE,
         QorFormat(kDropped, "1 of 5"),
         {{"297.4", "Orthorhombic", "  6.49638"},
          {"297.4", "Tetragonal", "  6.50000"},
          {"258.5", "Monoclinic", "  4.66724"},
          {"34.6", "Triclinic", "  6.52750"}}},
        {"ito15_rutile_cut_after_refinement_marker.itout", kIto15ImporterTraits,
         Fixture("hostile/ito15_rutile_cut_after_refinement_marker.itout"), S_FALSE,
         QorFormat(kDropped, "1 of 1")},
        {"the rutile listing cut after its fifth refinement marker",
         kIto15ImporterTraits,
         RutileCutAfterMarker(5),
         S_FALSE,
         QorFormat(kDropped, "1 of 3"),
         {{"297.4", "Orthorhombic", "  6.49638"}, {"276.3", "Orthorhombic", "  4.59364"}}},
        {"treor90_without_A_line.out", kTreor90ImporterTraits,
         Fixture("hostile/treor90_without_A_line.out"), S_FALSE, QorFormat(kDropped, "1 of 1")},
        {"ito15_rutile_cr_only.itout", kIto15ImporterTraits,
         Fixture("hostile/ito15_rutile_cr_only.itout"), E_ABORT,
         "\nThe input ends its lines with carriage returns alone (old Mac line ends); the "
         "importer reads lines that end with a line feed\n"},
        {"UTF-16, little-endian, with its mark", kIto15ImporterTraits,
         Widened(rutile, 2, false, true), E_ABORT, QorFormat(kWide, "UTF-16 (little-endian)")},
        {"UTF-16, big-endian", kIto15ImporterTraits, Widened(rutile, 2, true, false), E_ABORT,
         QorFormat(kWide, "UTF-16 (big-endian)")},
        {"UTF-32, little-endian", kIto15ImporterTraits, Widened(rutile, 4, false, false), E_ABORT,
         QorFormat(kWide, "UTF-32 (little-endian)")},
        {"UTF-32, big-endian, with its mark", kDicvol91ImporterTraits,
         Widened(Fixture("dicvol91/dicvol91_six_systems.out"), 4, true, true), E_ABORT,
         QorFormat(kWide, "UTF-32 (big-endian)")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        m_grid = NewGrid();
        EXPECT_EQ(c.status, Import(c.traits, c.listing));
        // The description is compared after successful imports as well, because S_FALSE uses it to
        // report the dropped solutions.
        EXPECT_EQ(c.message, QorResult::LastDescription());
        EXPECT_EQ(0, Host::GridUpdateDepth(m_grid.Get()));
        // S_FALSE is a success code, so FAILED is false for it and those cases go on to the checks
        // of the grid.
        if (FAILED(c.status)) {
            EXPECT_EQ(0, SheetCount(m_grid.Get()));
            continue;
        }
        // An empty list of rows means that each solution was dropped. The grid must then look as
        // it does for a listing without solutions, with the Summary as its one sheet.
        if (c.summary.empty()) {
            ASSERT_EQ(1, SheetCount(m_grid.Get()));
            EXPECT_EQ("No Solutions", Cell(m_grid.Get(), 1, 3, 1));
            continue;
        }
        ASSERT_EQ(static_cast<LONG>(c.summary.size()), RowCount(m_grid.Get(), 1));
        for (LONG row = 1; row <= RowCount(m_grid.Get(), 1); ++row) {
            // The three entries of a Row belong to Summary columns 2, 4 and 5; the count of
            // indexed lines in column 3 is not compared.
            EXPECT_EQ(c.summary[row - 1][0], Cell(m_grid.Get(), 1, 2, row)) << row;
            EXPECT_EQ(c.summary[row - 1][1], Cell(m_grid.Get(), 1, 4, row)) << row;
            EXPECT_EQ(c.summary[row - 1][2], Cell(m_grid.Get(), 1, 5, row)) << row;
        }
    }
}

}  // namespace
