// The input files of DICVOL91, TREOR90, ITO15 and Vormix, byte for byte.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "indexing/programs/indexing_script.h"
#include "qor/qor_result.h"
#include "support/status_of.h"

namespace {

// The trailing slash lets a test append a bare file name. The explicit std::string makes the + a
// string concatenation even when the macro expands to a plain literal.
const std::string kInputs = std::string(QUARZEL_TEST_DATA) + "/indexing/inputs/";

// Binary mode keeps line ends untranslated, so a comparison sees the bytes on disk. A file that
// cannot be opened fails the expectation but does not stop the test: the function then returns an
// empty string, and the comparison in the caller fails as well.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// getline drops the newline and adds no empty entry after a final one, so "a\nb\n" and "a\nb" both
// give two lines and an empty text gives none. A missing last newline therefore shows only where a
// whole text is compared.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The whole line must match, blanks included: "IMPURITY_LEVEL 0" is not found in a text that only
// holds "IMPURITY_LEVEL 01" or an indented copy.
bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : Lines(text))
        if (each == line) return true;
    return false;
}

// The result of one WriteInputFile call. The text is kept on failure too, because several tests
// check how much had been written before the program's input was refused.
struct Written {
    HRESULT status;
    std::string text;
    std::string message;  // what the caller raises on failure
};

// Runs WriteInputFile with its outcome turned into an HRESULT. The last error is shared by all
// tests in the process, so it is cleared first to keep an earlier refusal's text out of this
// result. After a success the message stays empty, which is why the case tables expect "" there.
Written Write(CIndexingScript& script, std::ostringstream& out) {
    QorResult::ClearLastError();
    HRESULT status = StatusOf([&] { script.WriteInputFile(out); });
    std::string message;
    if (FAILED(status)) {
        // The message is fetched through the last error, by setting the status and reading it
        // back, so the tests compare the text a caller would get and not just the code.
        QorResult::SetLastError(status);
        message = QorResult::LastError().Message();
    }
    return {status, out.str(), message};
}

Written Write(CIndexingScript& script) {
    // The stream is built anew for each call and so takes the global locale in force at that
    // moment. The decimal comma test depends on this.
    std::ostringstream out;
    return Write(script, out);
}

// Replaces the peaks together with the two values derived from them, which have to agree with the
// rows. Excluded rows affect neither: {10.0, 100, true} and {10.1, 900, false} give a count of 1
// and a maximum of 100. No used rows give 0 and 0.0.
void SetPeaks(CIndexingScript& script, const std::vector<PeakRow>& rows) {
    script.peaks = rows;
    script.usedPeakCount = 0;
    script.maxUsedIntensity = 0.0;
    for (const PeakRow& row : rows) {
        if (!row.use) continue;
        ++script.usedPeakCount;
        if (row.intensity > script.maxUsedIntensity) script.maxUsedIntensity = row.intensity;
    }
}

// Used peaks at 10, 10.5, 11, ... and, after every used one, `excludedEach` excluded rows.
void SetEvenPeaks(CIndexingScript& script, int used, int excludedEach = 0) {
    std::vector<PeakRow> rows;
    for (int i = 0; i < used; ++i) {
        // Position and intensity both rise with i, so 50 used peaks run from 10.0 to 34.5 with
        // intensities 100 to 149.
        rows.push_back({10.0 + 0.5 * i, 100.0 + i, true});
        for (int j = 0; j < excludedEach; ++j) rows.push_back({10.1 + 0.5 * i, 900.0, false});
    }
    SetPeaks(script, rows);
}

// Every setting a distinct value, 20 used peaks with intensities and one excluded peak (16.2,
// stronger than any used one); the goldens full_settings.* are written from it by hand.
std::unique_ptr<CIndexingScript> FullySpecifiedScript(const std::string& label) {
    std::unique_ptr<CIndexingScript> script = CreateIndexingScript(label);
    CIndexingScript& s = *script;
    // The number has to match the label given to CreateIndexingScript. The last branch takes in
    // whatever is not one of the first three labels, here Vormix.
    s.indexingProgram = label == "DICVOL91" ? 1 : label == "TREOR90" ? 2 : label == "ITO15" ? 3 : 4;
    s.Wavelength1 = 1.54056;
    s.DeWolffFOM = 7.5;
    s.MaxPeakError = 0.03;
    s.NumberOfBasesets = 4;
    // Cubic, orthorhombic and monoclinic are on, the other three off. The two summary flags below
    // are separate fields that nothing here derives from the six switches, so they must be changed
    // along with them.
    s.UseCubic = true;
    s.UseTetragonal = false;
    s.UseHexagonal = false;
    s.UseOrthorhombic = true;
    s.UseMonoclinic = true;
    s.UseTriclinic = false;
    s.allSystemsSelected = false;
    s.anySystemSelected = true;
    s.MinCellVolume = 150.0;
    s.MaxCellVolume = 1250.5;
    s.MinAEdge = 2.1;
    s.MaxAEdge = 12.25;
    s.MinBEdge = 2.2;
    // The b edge is the longest of the three maxima, so TREOR90 is expected to write CEM=14.50.
    // The edge variants further down move the longest one elsewhere.
    s.MaxBEdge = 14.5;
    s.MinCEdge = 2.3;
    s.MaxCEdge = 9.75;
    s.MinBetaAngle = 91.5;
    s.MaxBetaAngle = 118.25;
    s.UseCrystalDensity = true;
    s.CrystalDensity = 1.4321;
    s.ABSDensityError = 0.012;
    s.FormulaWeight = 252.34;
    s.MaxSolutions = 7;
    s.MinLinesIndexed = 16.0;
    // ITO15's card carries this value times 100 with four decimals: 0.00065 becomes 0.0650.
    s.ItoTolerance = 0.00065;
    s.ZeroPointCorrection = 0.0125;
    s.ItoTol2d = 0.04;
    s.ItoTol3d = 0.08;
    s.ComboLine1 = 3;
    s.ComboLine2 = 5;
    s.ComboZone1 = 6;
    s.ComboZone2 = 8;
    s.RefineZPC = true;
    // Two known parameters is the starting point for the Vormix variants: with 1 they expect the A
    // lines but no B or gamma lines, and with 0 no parameter lines.
    s.KnownParameters = 2;
    s.AParam = 5.431;
    s.AError = 0.005;
    s.BParam = 7.62;
    s.BError = 0.008;
    s.Gamma = 104.5;
    s.GammaError = 0.25;
    s.ImpurityMode = 1;
    // Level 2 is the highest that a 1D or 2D search accepts, so other tests can lower
    // SearchDimension on this script without running into the impurity check.
    s.ImpurityLevel = 2;
    s.DetectionLevel = 4.5;
    s.ZeroPointError = 0.035;
    s.SearchDimension = 3;
    s.AvgPeakWidth = 0.085;
    s.hasIntensities = true;
    // The 20 used peaks are exactly ITO15's minimum. The excluded one at 16.2 has intensity 3600
    // against 2400 for the strongest used peak, so a relative scale taken over all rows would
    // differ from one taken over used rows.
    SetPeaks(s,
             {{8.842, 1200, true}, {10.5, 340.5, true}, {12.3137, 88, true},   {14.05, 2400, true},
              {16.2, 3600, false}, {17.6, 610, true},   {18.912, 45.25, true}, {20.0, 996, true},
              {21.47, 1500, true}, {22.8047, 12, true}, {24.125, 300, true},   {25.9, 78, true},
              {27.333, 480, true}, {28.61, 2050, true}, {30.05, 34, true},     {31.7, 160, true},
              {33.25, 720, true},  {34.875, 5, true},   {36.4, 260, true},     {38.0117, 140, true},
              {41.666, 95, true}});
    return script;
}

// Pairs a program label with the name of its expected file, which is looked up under kInputs.
struct Golden {
    const char* label;
    const char* file;
};
const Golden kGoldens[] = {
    {"DICVOL91", "full_settings.dvin"},
    {"TREOR90", "full_settings.trin"},
    // Card 1 by columns: 1 "9", 2-3 blanks, 4 MaxSolutions, 5-10 orthorhombic, monoclinic and
    // triclinic switches, 11-15 and 16-20 the 2D and 3D tolerances, 21-30 wavelength, 33 the
    // zero refinement "1", 35-42 the four combination limits, 47-48 MaxSolutions again, 51-60
    // formula weight, 61-70 density, 71-78 ItoTolerance x 100. Card 2: 1-10 zero point, 11-20
    // figure of merit, 21-29 and the point in 30 the lines indexed, 31-40 the 0.0 of refinement.
    {"ITO15", "full_settings.itin"},
    {"Vormix", "full_settings.vmin"},
};

TEST(InputFiles, FullySpecifiedScriptsWriteTheirGoldens) {
    for (const Golden& golden : kGoldens) {
        SCOPED_TRACE(golden.label);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript(golden.label);
        Written written = Write(*script);
        EXPECT_EQ(written.status, S_OK) << written.message;
        // The whole text is compared, so trailing blanks and the final newline count as well. The
        // status expectation above it does not stop the loop, and a refusal shows its message
        // before the text difference.
        EXPECT_EQ(written.text, ReadFile(kInputs + golden.file));
    }
}

// Installs a global locale that writes 1.250,5 for 1250.5, and puts the previous one back.
struct DecimalCommaLocale {
    // Overrides only the punctuation of numbers. The grouping string "\3" puts a separator after
    // each three digits counted from the decimal point, which turns 1250.5 into 1.250,5.
    struct Punctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the locale it replaces, and that is what the member keeps. The
    // new locale owns the facet and deletes it, so the bare new needs no matching delete.
    DecimalCommaLocale()
        : previous(std::locale::global(std::locale(std::locale::classic(), new Punctuation))) {}
    // Restoring in the destructor also covers a test that a failed ASSERT leaves early; otherwise
    // the comma locale would stay in force for the tests that run after it.
    ~DecimalCommaLocale() { std::locale::global(previous); }
    std::locale previous;
};

TEST(InputFiles, DecimalCommaGlobalLocaleLeavesTheFilesUnchanged) {
    // Has to stand before any stream is made, since a stream takes its locale when it is
    // constructed and later changes of the global one do not reach it.
    DecimalCommaLocale commaLocale;
    std::ostringstream probe;
    probe << 1250.5;
    // An ASSERT, because without a working comma locale the loop below would pass and prove
    // nothing.
    ASSERT_EQ(probe.str(), "1.250,5");  // a fresh stream does take the global locale
    for (const Golden& golden : kGoldens) {
        SCOPED_TRACE(golden.label);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript(golden.label);
        EXPECT_EQ(Write(*script).text, ReadFile(kInputs + golden.file));
    }
}

TEST(InputFiles, SlotOperationsAnswerThePrograms) {
    struct Case {
        const char* label;
        const char* names[4];  // kinds 0, 1, 2 and 7
        const char* importer;
    };
    const Case kCases[] = {
        {"DICVOL91", {"dvin", "dvout", "", ""}, "KTXQuarzel.QuarzelDicvol91Import"},
        {"TREOR90", {"trin", "trcout", "trout", ""}, "KTXQuarzel.QuarzelTreor90Import"},
        {"ITO15", {"itin", "itout", "itcout", "itcout"}, "KTXQuarzel.QuarzelIto15Import"},
        {"Vormix", {"vmin", "", "", ""}, "VORovodozar.GridDocXGDImportExport"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript(c.label);
        // Runs parallel to Case::names, so index 3 belongs to kind 7 and not to kind 3.
        const std::int32_t kinds[] = {0, 1, 2, 7};
        for (int i = 0; i < 4; ++i) {
            // The preset text shows that GetFileName overwrites its argument even where the answer
            // is empty. A call that left the string alone would return "left over" and fail
            // against "".
            std::string name = "left over";
            EXPECT_EQ(StatusOf([&] { script->GetFileName(name, kinds[i]); }), S_OK);
            EXPECT_EQ(name, c.names[i]) << "kind " << kinds[i];
        }
        std::string progId;
        EXPECT_EQ(StatusOf([&] { script->GetImporterProgID(progId); }), S_OK);
        EXPECT_EQ(progId, c.importer);
    }
}

const char kDicvolTitle[] = "DICVOL input file generated by Corvane.\n";
// TREOR90 and ITO15 write their title before they check the peak count, so a refused file consists
// of this one line. DICVOL91 checks first and leaves the text empty.
const char kTreorTitle[] = "TREOR input file generated by Corvane.\n";
const char kItoTitle[] = "ITO input file generated by Corvane.\n";

TEST(InputFiles, PeakCountLimits) {
    struct Case {
        const char* label;
        int searchDimension;
        int usedPeaks;
        HRESULT status;
        const char* message;
        const char* writtenBefore;  // null when the text is not checked
    };
    const char* kDicvolMin =
        "Minimum number of peaks is 5.\nPlease identify more peaks before running DICVOL91.";
    const char* kDicvolMax =
        "Maximum number of peaks is 50.\nPlease remove some peak markers before running DICVOL91.";
    const char* kTreorMin =
        "Minimum number of peaks is 3.\nPlease identify more peaks before running TREOR90.";
    const char* kTreorMax =
        "Maximum number of peaks is 100.\nPlease remove some peak markers "
        "before running TREOR90.";
    const char* kVormixMax =
        "Maximum number of peaks is 50.\nPlease remove peaks before running Vormix.";
    // The cases sit on both sides of each limit, such as 4 and 5 or 50 and 51 for DICVOL91. ITO15
    // has a lower limit here and is also expected to take 200 peaks. The Vormix minimum depends on
    // the search dimension: 3 peaks in 1D, 6 in 2D and 3D.
    const Case kCases[] = {
        {"DICVOL91", 3, 4, E_INVALIDARG, kDicvolMin, ""},
        {"DICVOL91", 3, 5, S_OK, "", nullptr},
        {"DICVOL91", 3, 50, S_OK, "", nullptr},
        {"DICVOL91", 3, 51, E_INVALIDARG, kDicvolMax, ""},
        {"TREOR90", 3, 2, E_INVALIDARG, kTreorMin, kTreorTitle},
        {"TREOR90", 3, 3, S_OK, "", nullptr},
        {"TREOR90", 3, 100, S_OK, "", nullptr},
        {"TREOR90", 3, 101, E_INVALIDARG, kTreorMax, kTreorTitle},
        {"ITO15", 3, 19, E_INVALIDARG,
         "Minimum number of peaks is 20.\nPlease identify more peaks before running ITO15.",
         kItoTitle},
        {"ITO15", 3, 20, S_OK, "", nullptr},
        {"ITO15", 3, 200, S_OK, "", nullptr},
        {"Vormix", 1, 2, E_INVALIDARG,
         "Minimum number of peaks for 1D search is 3.\nPlease identify more peaks before running "
         "Vormix.",
         nullptr},
        {"Vormix", 1, 3, S_OK, "", nullptr},
        {"Vormix", 2, 5, E_INVALIDARG,
         "Minimum number of peaks for 2D search is 6.\nPlease identify more peaks before running "
         "Vormix.",
         nullptr},
        {"Vormix", 3, 5, E_INVALIDARG,
         "Minimum number of peaks for 3D search is 6.\nPlease identify more peaks before running "
         "Vormix.",
         nullptr},
        {"Vormix", 3, 6, S_OK, "", nullptr},
        {"Vormix", 3, 50, S_OK, "", nullptr},
        {"Vormix", 3, 51, E_INVALIDARG, kVormixMax, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.label) + " with " + std::to_string(c.usedPeaks) + " peaks");
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript(c.label);
        // Set before writing because it selects the Vormix minimum. The other programs' cases keep
        // the 3 that the script already has.
        script->SearchDimension = c.searchDimension;
        SetEvenPeaks(*script, c.usedPeaks);
        Written written = Write(*script);
        EXPECT_EQ(written.status, c.status);
        EXPECT_EQ(written.message, c.message);
        if (c.writtenBefore) {
            EXPECT_EQ(written.text, c.writtenBefore);
        }
        // One line per used peak beside the lines the same script writes around 20 peaks.
        if (c.status == S_OK) {
            SetEvenPeaks(*script, 20);
            // The same script is written again with 20 peaks, so all other settings are equal and
            // the rest of the file has the same length. For DICVOL91, 25 lines less 20 leaves 5,
            // and 50 peaks must then give 55 lines.
            const std::size_t otherLines = Lines(Write(*script).text).size() - 20;
            EXPECT_EQ(Lines(written.text).size(), otherLines + c.usedPeaks);
        }
    }
}

TEST(InputFiles, ExcludedPeaksAreNeitherCountedNorWritten) {
    // DICVOL91: 60 rows, 50 used; Vormix: 30 rows, 22 used.
    std::unique_ptr<CIndexingScript> dicvol = FullySpecifiedScript("DICVOL91");
    std::vector<PeakRow> rows;
    // Each sixth row is excluded, at 15, 21 and so on up to 65, which leaves 50 of the 60.
    // Counting all rows would exceed DICVOL91's maximum of 50 and have the file refused.
    for (int i = 0; i < 60; ++i) rows.push_back({10.0 + i, 50.0, i % 6 != 5});
    SetPeaks(*dicvol, rows);
    Written dicvolFile = Write(*dicvol);
    ASSERT_EQ(dicvolFile.status, S_OK) << dicvolFile.message;
    std::vector<std::string> lines = Lines(dicvolFile.text);
    // Five lines come before the peaks, so the first position is at index 5. An ASSERT is needed
    // because the fixed indexes below would otherwise run past the end of a short file.
    ASSERT_EQ(lines.size(), 5u + 50u);
    EXPECT_EQ(lines[1], "50 2 1 0 0 1 1 0");
    EXPECT_EQ(lines[5], "10");
    EXPECT_EQ(lines[9], "14");
    EXPECT_EQ(lines[10], "16");  // 15 is excluded

    std::unique_ptr<CIndexingScript> vormix = FullySpecifiedScript("Vormix");
    rows.clear();
    // Rows 0 to 21 are used, so the last peak written must be 10 + 21 = 31 and not the 39 of the
    // last row.
    for (int i = 0; i < 30; ++i) rows.push_back({10.0 + i, 50.0, i < 22});
    SetPeaks(*vormix, rows);
    Written vormixFile = Write(*vormix);
    ASSERT_EQ(vormixFile.status, S_OK) << vormixFile.message;
    lines = Lines(vormixFile.text);
    ASSERT_EQ(lines.size(), 18u + 22u);
    EXPECT_EQ(lines[17], "PEAK_NUMBER 22");
    // The middle value is the script's AvgPeakWidth, 0.085.
    EXPECT_EQ(lines.back(), "31.000 0.085 0");
}

// Each case starts from the fully specified script, applies one change and looks for whole lines
// that must or must not be there. Only the lines named are checked; the goldens cover the complete
// text.
TEST(InputFiles, SettingVariants) {
    struct Case {
        const char* name;
        const char* label;
        std::function<void(CIndexingScript&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Sets the six switches and recomputes allSystemsSelected from them. anySystemSelected is left
    // at true, which holds as long as a case switches on at least one system, as those below do.
    auto systems = [](CIndexingScript& s, bool cubic, bool tetragonal, bool hexagonal,
                      bool orthorhombic, bool monoclinic, bool triclinic) {
        s.UseCubic = cubic;
        s.UseTetragonal = tetragonal;
        s.UseHexagonal = hexagonal;
        s.UseOrthorhombic = orthorhombic;
        s.UseMonoclinic = monoclinic;
        s.UseTriclinic = triclinic;
        s.allSystemsSelected =
            cubic && tetragonal && hexagonal && orthorhombic && monoclinic && triclinic;
    };
    // The system limits TREOR90 leaves out when all systems are searched. In that case the volume
    // is written with a minus sign, VOL=-1250.50, while triclinic alone gives a positive one.
    const std::vector<std::string> kSystemLines = {"TRIC=1,", "KS=0,",         "THS=0,",
                                                   "OS1=0,",  "MONO=118.250,", "MONOSET=4,"};
    const Case kCases[] = {
        {"DICVOL91 without density",
         "DICVOL91",
         [](CIndexingScript& s) { s.UseCrystalDensity = false; },
         {"1.54056 0 0 0"},
         {}},
        {"DICVOL91 general notation",
         "DICVOL91",
         [](CIndexingScript& s) {
             // Whole numbers are expected without a decimal point or trailing zeros: 900.0 appears
             // as 900 beside 14.5 and 118.25.
             s.MaxCellVolume = 900.0;
             s.Wavelength1 = 1.5418;
         },
         {"12.25 14.5 9.75 150 900 91.5 118.25", "1.5418 252.34 1.4321 0.012", "0.03 7.5"},
         {}},
        // With the golden's systems these give each flag of line 2 a pattern of its own.
        {"DICVOL91 tetragonal, orthorhombic, triclinic",
         "DICVOL91",
         [&](CIndexingScript& s) { systems(s, false, true, false, true, false, true); },
         {"20 2 0 1 0 1 0 1"},
         {}},
        {"DICVOL91 tetragonal, hexagonal, monoclinic",
         "DICVOL91",
         [&](CIndexingScript& s) { systems(s, false, true, true, false, true, false); },
         {"20 2 0 1 1 0 1 0"},
         {}},
        {"TREOR90 all systems",
         "TREOR90",
         [&](CIndexingScript& s) { systems(s, true, true, true, true, true, true); },
         {"VOL=-1250.50,"},
         kSystemLines},
        {"TREOR90 triclinic alone",
         "TREOR90",
         [&](CIndexingScript& s) { systems(s, false, false, false, false, false, true); },
         {"VOL=1250.50,", "TRIC=1,"},
         {"KS=0,", "THS=0,", "OS1=0,", "MONO=118.250,"}},
        {"TREOR90 cubic and tetragonal",
         "TREOR90",
         [&](CIndexingScript& s) { systems(s, true, true, false, false, false, false); },
         {"OS1=0,"},
         {"TRIC=1,", "KS=0,", "THS=0,", "MONO=118.250,", "MONOSET=4,"}},
        {"TREOR90 longest edge b",
         "TREOR90",
         [](CIndexingScript& s) {
             // The a and b maxima tie at 20 and c is just below, so CEM must be 20.00. A choice
             // that wrongly fell to c would show as 19.99.
             s.MaxAEdge = 20.0;
             s.MaxBEdge = 20.0;
             s.MaxCEdge = 19.99;
         },
         {"CEM=20.00,"},
         {}},
        {"TREOR90 longest edge c",
         "TREOR90",
         [](CIndexingScript& s) { s.MaxCEdge = 31.5; },
         {"CEM=31.50,"},
         {}},
        {"TREOR90 without density",
         "TREOR90",
         [](CIndexingScript& s) { s.UseCrystalDensity = false; },
         {"CEM=14.50,", "END*"},
         {"DENS=1.432,", "EDENS=0.012,", "MOLW=252.34,"}},
        {"TREOR90 positions only",
         "TREOR90",
         [](CIndexingScript& s) { s.hasIntensities = false; },
         {"        8.842000", "       41.666000"},
         {}},
        // No relative scale when every used peak is at zero height: positions alone.
        {"TREOR90 zero intensities",
         "TREOR90",
         [](CIndexingScript& s) {
             // The rows are changed directly and not through SetPeaks, so the stored maximum has
             // to be reset with them. hasIntensities stays true, which makes the zero maximum the
             // only reason to write positions alone.
             for (PeakRow& peak : s.peaks) peak.intensity = 0.0;
             s.maxUsedIntensity = 0.0;
         },
         {"        8.842000", "       41.666000"},
         {}},
        {"ITO15 without orthorhombic",
         "ITO15",
         [&](CIndexingScript& s) { systems(s, false, false, false, false, true, true); },
         {"9  7-1 1 1 0.04 0.08   1.54056  1  3 5 6 8     7   252.34000   1.43210  0.0650  "},
         {}},
        {"Vormix impurity level 0",
         "Vormix",
         [](CIndexingScript& s) { s.ImpurityLevel = 0; },
         {"IMPURITY_LEVEL 0"},
         {"IMPURITY_MODE 1"}},
        {"Vormix 2D",
         "Vormix",
         [](CIndexingScript& s) { s.SearchDimension = 2; },
         {"DIMENSION 2", "ZP_ERROR 0.035", "WAVELENGTH 1.54056"},
         {"SEARCH_TETRAGONAL 0", "SEARCH_HEXAGONAL 0", "SEARCH_TRICLINIC 0", "PARAMETER_NUMBER 2",
          "A_PARAM 5.431"}},
        {"Vormix a known",
         "Vormix",
         [](CIndexingScript& s) { s.KnownParameters = 1; },
         {"PARAMETER_NUMBER 1", "A_PARAM 5.431", "A_ERROR 0.005"},
         {"B_PARAM 7.62", "B_ERROR 0.008", "GAMMA_PARAM 104.5", "GAMMA_ERROR 0.25"}},
        {"Vormix nothing known",
         "Vormix",
         [](CIndexingScript& s) { s.KnownParameters = 0; },
         {"WAVELENGTH 1.54056"},
         {"PARAMETER_NUMBER 0", "A_PARAM 5.431"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript(c.label);
        c.change(*script);
        Written written = Write(*script);
        EXPECT_EQ(written.status, S_OK) << written.message;
        for (const std::string& line : c.present) EXPECT_TRUE(HasLine(written.text, line)) << line;
        // An absent line is matched with its value. If a value in FullySpecifiedScript changes,
        // the text here must follow, or the check passes because the old value no longer occurs
        // anywhere.
        for (const std::string& line : c.absent) EXPECT_FALSE(HasLine(written.text, line)) << line;
    }
}

TEST(InputFiles, VormixSearchesEverySystemNotSwitchedOff) {
    const char* kLines[] = {"SEARCH_CUBIC 0",        "SEARCH_TETRAGONAL 0", "SEARCH_HEXAGONAL 0",
                            "SEARCH_ORTHORHOMBIC 0", "SEARCH_MONOCLINIC 0", "SEARCH_TRICLINIC 0"};
    // Switches off one system at a time. The line for that system must be followed at once by the
    // impurity level, which shows that the five systems left on get no line of their own.
    for (int clear = 0; clear < 6; ++clear) {
        SCOPED_TRACE(kLines[clear]);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("Vormix");
        // The order must match kLines, because the same index picks both the flag to clear and the
        // line expected for it.
        bool* flags[] = {&script->UseCubic,        &script->UseTetragonal, &script->UseHexagonal,
                         &script->UseOrthorhombic, &script->UseMonoclinic, &script->UseTriclinic};
        for (int i = 0; i < 6; ++i) *flags[i] = i != clear;
        std::vector<std::string> lines = Lines(Write(*script).text);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1], kLines[clear]);
        EXPECT_EQ(lines[2], "IMPURITY_LEVEL 2");
    }
}

TEST(InputFiles, VormixImpurityLevels) {
    struct Case {
        int searchDimension;
        int impurityLevel;
        int usedPeaks;
        const char* message;  // empty when the file is written
    };
    const char* kUpTo3 =
        "Only impurity levels 0-3 are available for a system with less than 20 "
        "peaks";
    const char* kUpTo4 =
        "Only impurity levels 0-4 are available for a system with less than 30 "
        "peaks";
    const char* kLowDimension = "For a 1D or 2D search, only impurity levels 0-2 are available.";
    // In 3D the highest level depends on the peak count: 3 below 20 peaks, 4 below 30, while 30
    // peaks accept 5. So 19 peaks take level 3 but not 4. In 1D and 2D the limit is 2 whatever the
    // count, hence level 3 is refused even with 25 peaks.
    const Case kCases[] = {
        {3, 4, 25, ""}, {3, 5, 25, kUpTo4},        {3, 4, 19, kUpTo3}, {3, 3, 19, ""},
        {3, 5, 30, ""}, {2, 3, 25, kLowDimension}, {1, 2, 25, ""},     {1, 3, 25, kLowDimension},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.searchDimension << "D, level " << c.impurityLevel
                                          << ", " << c.usedPeaks << " peaks");
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("Vormix");
        script->SearchDimension = c.searchDimension;
        script->ImpurityLevel = c.impurityLevel;
        SetEvenPeaks(*script, c.usedPeaks);
        Written written = Write(*script);
        // A non-empty expected message stands for a refusal, so the table needs no status column.
        EXPECT_EQ(written.status, *c.message ? E_INVALIDARG : S_OK);
        EXPECT_EQ(written.message, c.message);
        // The level is checked before anything after the system lines is written.
        if (*c.message) {
            EXPECT_EQ(written.text.find("IMPURITY_LEVEL"), std::string::npos);
        }
    }
}

TEST(InputFiles, VormixRefusesAnUnknownSearchDimension) {
    // The values just outside the valid range of 1 to 3. The refusal comes before the first line
    // is written, so the text must be empty.
    for (int dimension : {0, 4}) {
        SCOPED_TRACE(dimension);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("Vormix");
        script->SearchDimension = dimension;
        Written written = Write(*script);
        EXPECT_EQ(written.status, E_INVALIDARG);
        EXPECT_EQ(written.message, "Unsupported search dimension " + std::to_string(dimension) +
                                       ".\nVormix searches in 1, 2 or 3 dimensions.");
        EXPECT_EQ(written.text, "");
    }
}

// The worked examples of ITO15's two control cards, field by field.
TEST(InputFiles, Ito15ControlCardExamples) {
    std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("ITO15");
    CIndexingScript& s = *script;
    s.MaxSolutions = 5;
    s.UseOrthorhombic = true;
    s.UseMonoclinic = true;
    s.UseTriclinic = false;
    s.ItoTol2d = 0.05;
    s.ItoTol3d = 0.10;
    s.Wavelength1 = 1.5418;
    s.RefineZPC = false;
    // Zero limits are still printed, as " 0" in each of the four two-column fields.
    s.ComboLine1 = s.ComboLine2 = s.ComboZone1 = s.ComboZone2 = 0;
    s.UseCrystalDensity = false;
    s.ItoTolerance = 0.0005;
    s.ZeroPointCorrection = 0.0;
    s.DeWolffFOM = 10.0;
    s.MinLinesIndexed = 20.0;
    // One string per field, with separate strings for the gaps. The 22 blanks cover columns 49 to
    // 70: the gap and the formula weight and density fields, which stay empty because
    // UseCrystalDensity is off. The tolerance 0.0005 appears times 100 as 0.0500.
    const std::string card1 = std::string("9") + "  " + "5" + " 1" + " 1" + "-1" + " 0.05" +
                              " 0.10" + "   1.54180" + "    " + " 0 0 0 0" + "    " + " 5" +
                              std::string(22, ' ') + "  0.0500" + "  ";
    // Tests the expectation itself: a slip in the blanks above would otherwise look like a fault
    // in the writer.
    ASSERT_EQ(card1.size(), 80u);
    std::vector<std::string> lines = Lines(Write(s).text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], card1);
    EXPECT_EQ(lines[2],
              std::string("    0.0000") + "      10.0" + "       20" + "." + "       1.0");

    s.RefineZPC = true;
    lines = Lines(Write(s).text);
    ASSERT_GE(lines.size(), 3u);
    // substr counts from 0, so this reads columns 31 to 34, with the refinement "1" in column 33.
    // Without refinement the four are blank. The last field of card 2 changes too, from 1.0 to
    // 0.0.
    EXPECT_EQ(lines[1].substr(30, 4), "  1 ");
    EXPECT_EQ(lines[2],
              std::string("    0.0000") + "      10.0" + "       20" + "." + "       0.0");
}

// A value wider than its column field would shift every later field of the card.
TEST(InputFiles, Ito15RefusesValuesWiderThanTheirFields) {
    struct Case {
        const char* name;
        std::function<void(CIndexingScript&)> change;
        const char* message;  // empty when the card is written
    };
    // The width that counts is that of the formatted text, sign and rounding included. -9 fills
    // two columns and passes, -10 needs three; 99.996 is below 100 but rounds to 100.00, six
    // characters for a field of five. 9999.99999 takes exactly ten and passes.
    const Case kCases[] = {
        {"MaxSolutions 12", [](CIndexingScript& s) { s.MaxSolutions = 12; },
         "The value 12 of MaxSolutions does not fit its ITO15 field (width 1)."},
        {"MaxSolutions -1", [](CIndexingScript& s) { s.MaxSolutions = -1; },
         "The value -1 of MaxSolutions does not fit its ITO15 field (width 1)."},
        {"MaxSolutions 9", [](CIndexingScript& s) { s.MaxSolutions = 9; }, ""},
        {"ComboLine1 100", [](CIndexingScript& s) { s.ComboLine1 = 100; },
         "The value 100 of ComboLine1 does not fit its ITO15 field (width 2)."},
        {"ComboLine2 99", [](CIndexingScript& s) { s.ComboLine2 = 99; }, ""},
        {"ComboZone1 -10", [](CIndexingScript& s) { s.ComboZone1 = -10; },
         "The value -10 of ComboZone1 does not fit its ITO15 field (width 2)."},
        {"ComboZone2 -9", [](CIndexingScript& s) { s.ComboZone2 = -9; }, ""},
        {"ItoTol2d 100", [](CIndexingScript& s) { s.ItoTol2d = 100.0; },
         "The value 100.00 of ItoTol2d does not fit its ITO15 field (width 5)."},
        {"ItoTol3d rounds to 100", [](CIndexingScript& s) { s.ItoTol3d = 99.996; },
         "The value 100.00 of ItoTol3d does not fit its ITO15 field (width 5)."},
        {"FormulaWeight 10000", [](CIndexingScript& s) { s.FormulaWeight = 10000.0; },
         "The value 10000.00000 of FormulaWeight does not fit its ITO15 field (width 10)."},
        {"FormulaWeight 9999.99999", [](CIndexingScript& s) { s.FormulaWeight = 9999.99999; }, ""},
        {"CrystalDensity 12345.6", [](CIndexingScript& s) { s.CrystalDensity = 12345.6; },
         "The value 12345.60000 of CrystalDensity does not fit its ITO15 field (width 10)."},
        {"FormulaWeight without density data",
         [](CIndexingScript& s) {
             // Without density data the weight is not written, so a value too wide for its field
             // must not cause a refusal.
             s.UseCrystalDensity = false;
             s.FormulaWeight = 10000.0;
         },
         ""},
        {"ItoTolerance 10", [](CIndexingScript& s) { s.ItoTolerance = 10.0; },
         "The value 1000.0000 of ItoTolerance (x 100) does not fit its ITO15 field (width 8)."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("ITO15");
        c.change(*script);
        Written written = Write(*script);
        EXPECT_EQ(written.message, c.message);
        if (*c.message) {
            EXPECT_EQ(written.status, E_INVALIDARG);
            EXPECT_EQ(written.text, kItoTitle);  // no half-written card
        } else {
            EXPECT_EQ(written.status, S_OK);
            // at() throws if the card is missing instead of reading past the end. The length of 80
            // shows that a value filling its field completely has not shifted the card.
            EXPECT_EQ(Lines(written.text).at(1).size(), 80u);
        }
    }
}

// Hand-written inputs in this module's layout that the real ITO15 program accepted.
TEST(InputFiles, Ito15WritesTheAcceptedFixtures) {
    for (const char* name : {"rutile", "barite"}) {
        SCOPED_TRACE(name);
        const std::string expected =
            ReadFile(std::string(QUARZEL_TEST_DATA) + "/indexing/ito15/" + name + "/itin");
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("ITO15");
        CIndexingScript& s = *script;
        // Card 1: five solutions, the three lower systems tested, the program's default
        // tolerances (0), Cu K-alpha-1, no zero refinement, no combinations, no density.
        s.MaxSolutions = 5;
        s.UseOrthorhombic = s.UseMonoclinic = s.UseTriclinic = true;
        s.ItoTol2d = s.ItoTol3d = s.ItoTolerance = 0.0;
        s.Wavelength1 = 1.54059;
        s.RefineZPC = false;
        s.UseCrystalDensity = false;
        // Card 2: zero 0.0, de Wolff figure 5.0, at least 14 lines indexed.
        s.ZeroPointCorrection = 0.0;
        s.DeWolffFOM = 5.0;
        s.MinLinesIndexed = 14.0;
        // The peak lines sit between card 2 and the closing "0.0".
        std::vector<std::string> lines = Lines(expected);
        std::vector<PeakRow> rows;
        // Index 3 skips the title and the two cards. The size test comes first so that a file
        // without the closing "0.0" ends the loop and lines[i] is not read out of range.
        for (std::size_t i = 3; i < lines.size() && lines[i] != "0.0"; ++i) {
            const std::string& line = lines[i];
            // from_chars does not skip leading blanks, so parsing has to start at the first other
            // character. It also ignores the locale, unlike a stream.
            std::size_t start = line.find_first_not_of(' ');
            PeakRow row;
            auto parsed =
                std::from_chars(line.data() + start, line.data() + line.size(), row.position);
            // The number must reach to the end of the line. Leftover characters would mean that
            // the peak lines are laid out differently from what this loop reads.
            ASSERT_EQ(parsed.ptr, line.data() + line.size()) << line;
            rows.push_back(row);
        }
        // Catches a loop that stopped early or found nothing, before the comparison below reports
        // it as a difference in the whole text.
        ASSERT_EQ(rows.size(), 30u);
        SetPeaks(s, rows);
        // The positions were read from the expected text, so this checks that they are formatted
        // back to the same characters, along with both cards and the closing lines.
        EXPECT_EQ(Write(s).text, expected);
    }
}

TEST(InputFiles, InvalidStreams) {
    struct Case {
        const char* label;
        int usedPeaks;
        HRESULT status;
        const char* message;
    };
    // The peak counts show the order of the checks. TREOR90 with 2 peaks and ITO15 with 19 are
    // each below their minimum and still report the stream, while DICVOL91 with 4 reports the
    // count.
    const Case kCases[] = {
        {"DICVOL91", 20, E_POINTER, "Unable to write DICVOL91 input file. Invalid stream."},
        // DICVOL91 counts its peaks before it looks at the stream, TREOR90 the other way round.
        {"DICVOL91", 4, E_INVALIDARG,
         "Minimum number of peaks is 5.\nPlease identify more peaks before running DICVOL91."},
        {"TREOR90", 20, E_POINTER, "Unable to write TREOR90 input file. Invalid stream."},
        {"TREOR90", 2, E_POINTER, "Unable to write TREOR90 input file. Invalid stream."},
        {"ITO15", 19, E_POINTER, "Unable to write ITO15 input file. Invalid stream."},
        {"Vormix", 20, E_POINTER, "Unable to write Vormix input file. Invalid stream."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<CIndexingScript> script = FullySpecifiedScript(c.label);
        SetEvenPeaks(*script, c.usedPeaks);
        std::ostringstream out;
        // The stream is marked bad before the call, which is why these cases use the Write
        // overload that takes a stream.
        out.setstate(std::ios::badbit);
        Written written = Write(*script, out);
        EXPECT_EQ(written.status, c.status);
        EXPECT_EQ(written.message, c.message);
    }
}

TEST(InputFiles, PeakCountThatDisagreesWithTheRowsIsRefused) {
    std::unique_ptr<CIndexingScript> script = FullySpecifiedScript("DICVOL91");
    // 21 lies within DICVOL91's range of 5 to 50, so the limits cannot refuse it first and the
    // mismatch with the 20 used rows is what gets reported. It is set directly because SetPeaks
    // would keep the two in step.
    script->usedPeakCount = 21;  // one more than the rows marked for use
    Written written = Write(*script);
    EXPECT_EQ(written.status, E_UNEXPECTED);
    EXPECT_EQ(written.message, "The peak count 21 does not match the 20 peaks marked for use.");
    EXPECT_EQ(written.text, "");
}

}  // namespace
