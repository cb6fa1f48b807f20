// The demo host, quarzel-host, run as a user runs it: each command line with its exit code and
// what it prints, its failures on one line, and the main road played into a fresh project folder,
// which holds what the run reports and nothing else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A scratch folder of the test's own, removed at the end.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quarzel-host-XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    const fs::path& Folder() const { return m_folder; }

private:
    fs::path m_folder;
};

// quarzel-host with the arguments (each quoted for the shell), in the scratch folder, after the
// shell's commands that set its limits, if any ("ulimit -v 90000").
HostRun RunHost(const Scratch& scratch, const std::string& arguments,
                const std::string& limits = std::string()) {
    const fs::path out = scratch.Folder() / "stdout.txt";
    const fs::path err = scratch.Folder() / "stderr.txt";
    const std::string command = "cd '" + scratch.Folder().string() + "' && " +
                                (limits.empty() ? "" : limits + " && ") + "'" + QUARZEL_HOST_PATH +
                                "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() +
                                "'";
    const int status = std::system(command.c_str());
    HostRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

constexpr char kUsageStart[] = "usage: quarzel-host [PROJECT_FOLDER]";

TEST(QuarzelHost, CommandLine) {
    Scratch scratch;
    std::ofstream(scratch.Folder() / "a file") << "not a folder\n";
    std::ofstream(scratch.Folder() / "notes.txt") << "no listing of any program\n";
    ASSERT_EQ(0, mkfifo((scratch.Folder() / "pipe").c_str(), 0600));
    // One byte beyond the 64 MiB a listing may have, without the disk space.
    std::ofstream(scratch.Folder() / "big.out").close();
    fs::resize_file(scratch.Folder() / "big.out", (std::uintmax_t(64) << 20) + 1);
    const std::string itout = std::string(QUARZEL_DEMO_DATA) + "/ito15_rutile_job/itout";
    struct Case {
        const char* arguments;
        int exitCode;
        const char* out;     // the start of standard output
        const char* err;     // the first line of standard error, exactly; "" for none
        bool usage = false;  // a refused command line: the usage follows its reason
    };
    const Case kCases[] = {
        {"--help", 0, kUsageStart, ""},
        {"-h", 0, kUsageStart, ""},
        {"help", 0, kUsageStart, ""},
        {"--version", 0, "Quarzel " QUARZEL_VERSION "\n", ""},
        {"--frobnicate", 2, "", "quarzel-host: unknown option \"--frobnicate\"", true},
        {"-x", 2, "", "quarzel-host: unknown option \"-x\"", true},
        {"one two", 2, "", "quarzel-host: one project folder at most", true},
        {"import ITO15", 2, "", "quarzel-host: import needs a program and a file", true},
        {"import FOO notes.txt", 2, "",
         "quarzel-host: unknown program \"FOO\": DICVOL91, TREOR90 or ITO15"},
        {"components extra", 2, "", "quarzel-host: components takes no argument", true},
        // A file argument that is no listing to read is refused before anything is read.
        {"import ITO15 .", 2, "", "quarzel-host: . is a folder, not an output file"},
        {"import ITO15 /dev/zero", 2, "",
         "quarzel-host: /dev/zero is a device, not an output file"},
        {"import ITO15 pipe", 2, "", "quarzel-host: pipe is a pipe, not an output file"},
        {"import DICVOL91 big.out", 2, "",
         "quarzel-host: big.out is larger than the 64 MiB a listing may have"},
        {"import ITO15 missing.itout", 1, "",
         "quarzel-host: cannot read missing.itout: No such file or directory"},
        // Readable by name, but every read fails (whoever runs the test, root included).
        {"import ITO15 /proc/self/mem", 1, "",
         "quarzel-host: cannot read /proc/self/mem: Input/output error"},
        {"import ITO15 notes.txt", 1, "[Summary]\n",
         "quarzel-host: notes.txt holds no ITO15 listing (its banner \"PROGRAMMED BY VISSER\" is "
         "absent); the grid above is what the importer made of it"},
        {"import DICVOL91 notes.txt", 1, "[Summary]\n",
         "quarzel-host: notes.txt holds no DICVOL91 listing (its banner \"DICVOL91\" is absent); "
         "the grid above is what the importer made of it"},
        {"'a file'", 1, "",
         "quarzel-host: the project folder {scratch}/a file is a file, not a folder"},
        {"'a file/project'", 1, "",
         "quarzel-host: cannot make the project folder {scratch}/a file/project: Not a "
         "directory"},
        {"/proc/self", 1, "",
         "quarzel-host: cannot write in the project folder /proc/self: No such file or "
         "directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = RunHost(scratch, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(StartsWith(run.out, c.out)) << run.out;
        std::string err = c.err;
        const std::string placeholder = "{scratch}";
        if (err.find(placeholder) != std::string::npos)
            err.replace(err.find(placeholder), placeholder.size(), scratch.Folder().string());
        const std::vector<std::string> errLines = Lines(run.err);
        if (err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_FALSE(errLines.empty());
            EXPECT_EQ(errLines.front(), err);
        }
        // A refused command line shows the usage after its reason; every other failure is the one
        // line.
        if (c.usage) {
            ASSERT_GE(errLines.size(), 2u);
            EXPECT_EQ(errLines[1].rfind(kUsageStart, 0), 0u);
        } else if (c.exitCode != 0) {
            EXPECT_EQ(errLines.size(), 1u) << run.err;
        }
    }
    // No command made a project folder.
    for (const char* name : {"--help", "-h", "help", "--version", "--frobnicate", "one"})
        EXPECT_FALSE(fs::exists(scratch.Folder() / name)) << name;

    // A genuine listing imports without a word on standard error.
    const HostRun listing = RunHost(scratch, "import ITO15 '" + itout + "'");
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_EQ(listing.err, "");
    EXPECT_TRUE(StartsWith(listing.out, "[Summary]\n")) << listing.out;
    const HostRun components = RunHost(scratch, "components");
    EXPECT_EQ(components.exitCode, 0);
    EXPECT_NE(components.out.find("The module's 16 components"), std::string::npos);
}

// The listing's bytes as UTF-16 or UTF-32 text (ASCII only), with or without a byte-order mark.
std::string Widened(const std::string& text, int unitBytes, bool bigEndian, bool mark) {
    std::string wide;
    auto put = [&](unsigned code) {
        for (int i = 0; i < unitBytes; ++i)
            wide += static_cast<char>((code >> (8 * (bigEndian ? unitBytes - 1 - i : i))) & 0xFF);
    };
    if (mark) put(0xFEFF);
    for (char c : text) put(static_cast<unsigned char>(c));
    return wide;
}

// The host reads a listing as a text file: in UTF-16 or UTF-32, with or without its byte-order
// mark, or with carriage returns alone for line ends, it imports as the same listing in 8-bit text
// with line feeds does; text that does not decode is refused, naming its encoding.
TEST(QuarzelHost, ImportReadsAListingAsItsText) {
    Scratch scratch;
    const std::string rutile =
        ReadFile(std::string(QUARZEL_TEST_DATA) + "/indexing/ito15/rutile/itout");
    std::ofstream(scratch.Folder() / "rutile.itout", std::ios::binary) << rutile;
    const HostRun plain = RunHost(scratch, "import ITO15 rutile.itout");
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    ASSERT_TRUE(StartsWith(plain.out, "[Summary]\n")) << plain.out;
    std::string oldMac = rutile;
    std::replace(oldMac.begin(), oldMac.end(), '\n', '\r');
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case kCases[] = {
        {"old Mac line ends", oldMac},
        {"UTF-16, little-endian, with its mark", Widened(rutile, 2, false, true)},
        {"UTF-16, big-endian", Widened(rutile, 2, true, false)},
        {"UTF-32, little-endian", Widened(rutile, 4, false, false)},
        {"UTF-32, big-endian, with its mark", Widened(rutile, 4, true, true)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::ofstream(scratch.Folder() / "rutile.itout", std::ios::binary | std::ios::trunc)
            << c.bytes;
        const HostRun run = RunHost(scratch, "import ITO15 rutile.itout");
        EXPECT_EQ(0, run.exitCode);
        EXPECT_EQ("", run.err);
        EXPECT_EQ(plain.out, run.out);
    }
    std::ofstream(scratch.Folder() / "rutile.itout", std::ios::binary | std::ios::trunc)
        << Widened(rutile, 2, false, true) << 'x';
    const HostRun odd = RunHost(scratch, "import ITO15 rutile.itout");
    EXPECT_EQ(1, odd.exitCode);
    EXPECT_EQ("", odd.out);
    EXPECT_EQ(
        "quarzel-host: rutile.itout is UTF-16 (little-endian) text that does not decode: its "
        "length is no whole number of characters\n",
        odd.err);
}

// A listing that holds garbage fails in one line; one whose solutions are partly broken prints the
// grid of the others and says, in one line and with exit 1, what was dropped.
TEST(QuarzelHost, ImportOfDamagedListings) {
    Scratch scratch;
    const std::string hostile = std::string(QUARZEL_TEST_DATA) + "/indexing/hostile/";
    struct Case {
        const char* arguments;
        const char* out;  // the start of standard output
        const char* err;  // standard error, exactly
    };
    const Case kCases[] = {
        {"import DICVOL91 'HOSTILE/dicvol91_c_nan.out'", "",
         "quarzel-host: importing HOSTILE/dicvol91_c_nan.out as DICVOL91 failed: 0x80070057 "
         "Invalid data in numeric field: nan\n"},
        {"import ITO15 'HOSTILE/ito15_rutile_refinement_marker_twice.itout'",
         "[Summary]\n  #  \tF O M\tPeaks Found\tSystem\ta\tb\tc\t  alpha  \t    beta  \t gamma  "
         "\tVolume\tProgram\n1\t297.4\t20 of 20\tOrthorhombic\t",
         "quarzel-host: HOSTILE/ito15_rutile_refinement_marker_twice.itout: Solutions dropped: 1 "
         "of 5, whose cells are incomplete or out of range (an edge or the volume not above 0, an "
         "angle not between 0 and 180 degrees); the grid above holds the others\n"},
        {"import TREOR90 'HOSTILE/treor90_without_A_line.out'",
         "[Summary]\n  #  \tF O M\tPeaks Found\tSystem\ta\tb\tc\t  alpha  \t    beta  \t gamma  "
         "\tVolume\tProgram\n\t\tNo Solutions\t",
         "quarzel-host: HOSTILE/treor90_without_A_line.out: Solutions dropped: 1 of 1, whose cells "
         "are incomplete or out of range (an edge or the volume not above 0, an angle not between "
         "0 and 180 degrees); the grid above holds the others\n"},
    };
    auto placed = [&](std::string text) {
        for (std::size_t at = text.find("HOSTILE/"); at != std::string::npos;
             at = text.find("HOSTILE/", at + hostile.size()))
            text.replace(at, 8, hostile);
        return text;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = RunHost(scratch, placed(c.arguments));
        EXPECT_EQ(1, run.exitCode);
        EXPECT_TRUE(StartsWith(run.out, c.out)) << run.out;
        EXPECT_EQ(placed(c.err), run.err);
    }
}

// An exhausted heap is one line too. The address-space limit that exhausts it would stop the
// sanitizers' own start, so this case runs in the ordinary build only.
TEST(QuarzelHost, ImportOutOfMemoryIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit stops AddressSanitizer";
#endif
    Scratch scratch;
    std::ofstream(scratch.Folder() / "sixty.out").close();
    fs::resize_file(scratch.Folder() / "sixty.out", std::uintmax_t(60) << 20);
    const HostRun run = RunHost(scratch, "import DICVOL91 sixty.out", "ulimit -v 90000");
    EXPECT_EQ(1, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("quarzel-host: out of memory\n", run.err);
}

// The main road into a fresh folder: it opens with the science, ends with the list of what it
// left, and the folder holds exactly that list, with no empty folder of a job never started.
TEST(QuarzelHost, MainRoadLeavesWhatItReports) {
    Scratch scratch;
    const HostRun run = RunHost(scratch, "project");
    // The simulated server plays back the recorded run only for its own input.
    const std::string recorded = std::string(QUARZEL_DEMO_DATA) + "/ito15_rutile_job/itin";
    ASSERT_EQ(ReadFile(scratch.Folder() / "project/server/Job1/Job1.itin"), ReadFile(recorded))
        << "The demo's job input differs from " << recorded
        << ", the input of the demo's recorded ITO15 run: record the run again with the real "
           "ITO15 (demo/data/ito15_rutile_job/README.md says how).";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path project = fs::canonical(scratch.Folder() / "project");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Project folder: " + project.string());
    EXPECT_EQ(run.out.find("components (ProgID"), std::string::npos)
        << "the component table is behind its own command";

    const std::string heading = "The project folder " + project.string() + " now holds:";
    auto listed = std::find(lines.begin(), lines.end(), heading);
    ASSERT_NE(listed, lines.end()) << run.out;
    std::set<std::string> reported;
    for (auto line = listed + 1; line != lines.end() && StartsWith(*line, "  "); ++line)
        reported.insert(line->substr(2));
    std::set<std::string> present;
    for (const auto& entry : fs::recursive_directory_iterator(project)) {
        const std::string relative = fs::relative(entry.path(), project).string();
        if (!entry.is_directory())
            present.insert(relative);
        else if (fs::is_empty(entry.path()))
            present.insert(relative + "/ (empty)");
    }
    EXPECT_EQ(reported, present);
    for (const std::string& entry : present)
        EXPECT_EQ(entry.find("(empty)"), std::string::npos) << entry;
    EXPECT_TRUE(present.count("documents/Job1/Job1.xgd")) << run.out;
}

// The crystal the demo chooses is rutile from the job's own run: after the space-group step's
// refinement on the pattern's peaks, P4_2/mnm explains every peak with rutile's cell.
TEST(QuarzelHost, MainRoadEndsOnRutile) {
    Scratch scratch;
    const HostRun run = RunHost(scratch, "project");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    bool found = false;
    for (const std::string& line : Lines(run.out)) {
        std::istringstream fields(line);
        std::string rank, group, lattice, screw, glide, other, explained, of, total;
        double a = 0, c = 0;
        // "  1     P4_2/mnm      P - n -           22 of 22         4.59398   2.95900"
        if (!(fields >> rank >> group >> lattice >> screw >> glide >> other >> explained >> of >>
              total >> a >> c) ||
            group != "P4_2/mnm")
            continue;
        found = true;
        EXPECT_EQ(explained, total);
        EXPECT_NEAR(a, 4.594, 0.005);
        EXPECT_NEAR(c, 2.959, 0.005);
    }
    EXPECT_TRUE(found) << run.out;
}

// The played-back search: both charts with one graph of 100 points per cycle, both saved, and a
// study table of the trajectory document's 200 frames.
TEST(QuarzelHost, MainRoadAnalysesThePlayedBackSearch) {
    Scratch scratch;
    const HostRun run = RunHost(scratch, "project");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char* line :
         {"    chart \"Quellan Analysis: Rwp vs. Step Number\", x axis \"Step Number\", y axis "
          "\"Rwp\"",
          "    chart \"Quellan Analysis: Energy vs. Temperature\", x axis \"Temperature\", y "
          "axis \"Energy\"",
          "  CreateStudyTable(the study table \"Demo search table\", \"Demo search.xtd\"): 200 "
          "rows,",
          "    Document       Frame          Rwp            Step Number    Temperature    Energy"})
        EXPECT_TRUE(has(line)) << line << "\n" << run.out;
    int cycles = 0;
    for (const std::string& line : lines)
        if (StartsWith(line, "    graph \"Cycle ") &&
            line.find("\": 100 points, first (") != std::string::npos)
            ++cycles;
    EXPECT_EQ(cycles, 4) << run.out;
    const fs::path documents = scratch.Folder() / "project/documents";
    for (const char* file : {"Demo search.trj", "Demo search.xtd", "Demo Temp RWPvsStep.xcd",
                             "Demo Energy vs Temperature.xcd", "Demo search table.std"})
        EXPECT_TRUE(fs::exists(documents / file)) << file;
}

// Both jobs are followed by the job-events component: every event answered S_OK, the module
// state saved with the job's presentation, the status text shown once and then reloaded.
TEST(QuarzelHost, MainRoadFollowsBothJobs) {
    Scratch scratch;
    const HostRun run = RunHost(scratch, "project");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    int events = 0;
    int statusTexts = 0;
    for (const std::string& line : lines) {
        if (StartsWith(line, "    IHFManagedJobEvents::")) {
            ++events;
            EXPECT_EQ(line.substr(line.size() - 6), "-> 0x0") << line;
        }
        if (StartsWith(line, "  status text ") &&
            line.find(": 1 view, reloaded ") != std::string::npos)
            ++statusTexts;
    }
    EXPECT_GT(events, 20);
    EXPECT_EQ(statusTexts, 2) << run.out;
    for (const char* line :
         {"    IHFStateManager::SaveModuleState ./Job1/ Job1 1 text:KTPPowderIndexing.Presentation",
          "    IHFStateManager::SaveModuleState ./Job2/ Job2 1 text:KTPQuellan.Presentation",
          "  160 live messages reached the job, 80 of them statistics", "  best Rwp 0.084 %",
          // The structure-solution job's end: its files, the link both ways.
          "    Job2 Solution.xcd", "    Job2.txt", "    Job2_Reference.xsd (flags 16)",
          "    dcOutFile.dat (hidden) (flags 16)",
          "  \"Job2 RWP vs Step.xcd\": 20 graphs, one per cycle, (step, Rwp %):",
          "  \"Job2.xtd\": 80 frames, frame 1 current",
          "    the chart's linked value put at 37: the trajectory shows frame 37",
          "    frame 12 made current: the chart's linked value is 12",
          "  \"Job2 Solution.xsd\", the target model: 13 atoms, 1 motion group, 1 torsion "
          "twister at 20.0 degrees, its monitor shown",
          "  Rwp of the target from CalculateFOMs 0.084288 %, the best the search recorded "
          "0.084288 %"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << run.out;
    for (const char* line : {"    Quellan_Log.txt", "    Quellan_Log.txt (hidden)"})
        EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Every found atom lies within 0.3 A of a true atom of its element.
    const auto largest = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return StartsWith(line, "  largest distance ");
    });
    ASSERT_NE(largest, lines.end()) << run.out;
    EXPECT_LT(std::stod(largest->substr(19)), 0.3) << *largest;
}

// After the main road, the in-process companion solves the molecule again inside the host's
// process: its run folder's files, the found Rwp (at most 5 %, as the search's recovery asks) and
// the largest deviation from the true structure (at most 0.3 A).
TEST(QuarzelHost, MainRoadEndsWithTheInProcessSolution) {
    Scratch scratch;
    const HostRun run = RunHost(scratch, "project");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    double statusRwp = -1, figuresRwp = -1, deviation = -1;
    for (const std::string& line : Lines(run.out)) {
        std::sscanf(line.c_str(),
                    "  best Rwp as the status text prints it: %*s %%, to four "
                    "decimals %lf",
                    &statusRwp);
        std::sscanf(line.c_str(),
                    "  Rwp of \"Test Solution.xsd\" against the pattern (CalculateFOMs): %lf",
                    &figuresRwp);
        std::sscanf(line.c_str(), "  largest atom deviation from the true structure: %lf",
                    &deviation);
    }
    EXPECT_GE(statusRwp, 0.0) << run.out;
    EXPECT_LE(statusRwp, 5.0);
    EXPECT_EQ(statusRwp, figuresRwp);
    EXPECT_GE(deviation, 0.0) << run.out;
    EXPECT_LE(deviation, 0.3);
    const fs::path folder = scratch.Folder() / "project/documents/LocalQuellanTest";
    for (const char* file :
         {"Test_Reference.xsd", "Test Experiment.xcd", "Test Solution.xsd", "Test Solution.xcd",
          "Test.txt", "Test.xtd", "Test.trj", "KTXQuarzel_Extension_Test.xcv"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
}

}  // namespace
