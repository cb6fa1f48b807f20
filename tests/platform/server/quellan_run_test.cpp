// The structure search as the server runs it on a folder: its products, each read back by its
// reader (the module's message readers and trajectory library compiled in, the output file's own
// reader), the geometry of a reported trial against the model stand-in, determinism, and failures.
#include "server/quellan_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "host/host_call.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "platform/server/numerics/search_problems.h"
#include "qor/qor_types.h"
#include "server/quellan_input.h"
#include "solve/live_messages.h"
#include "trajectory/trj_handle.h"

namespace {

namespace fs = std::filesystem;
using namespace NumericsTest;

// Reads a whole file unchanged: binary mode keeps line breaks and the trajectory's raw bytes as
// they are. A file that cannot be opened gives an empty string, not an error.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder that exists as long as the object does. The path ends in "/", so callers append file
// names to it directly; the process ID and the given name keep processes and tests apart.
struct Folder {
    explicit Folder(const std::string& name)
        : path((fs::temp_directory_path() /
                ("quarzel-run-" + std::to_string(::getpid()) + "-" + name))
                   .string() +
               "/") {
        // A process that ended before its destructor ran may have left a folder of the same name,
        // and its files would show up in Files().
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // The order of a directory iterator is unspecified, so the names are sorted before they
        // are compared. Sorting goes by character code, capitals first, which is why Status.txt
        // stands before dcInFile.dat in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

// The recovery molecule with its torsion, as qlExeMain writes it, with a small budget.
Server::QuellanInput RecoveryInput(std::int32_t type = 0, std::int32_t seed = 3) {
    const Numerics::SearchProblem problem =
        RecoveryProblem(TruthPattern(RecoveryPatternSettings()), true, 70.0);
    Server::QuellanInput input;
    // A full path with backslashes, of which the run may use only the last part: the trajectory is
    // expected in the folder as Run.trj.
    input.trajectoryFile = "C:\\Users\\someone\\Run.trj";
    // This budget fixes the counts the tests rely on: 2 cycles of 150 trials with a report every
    // 50 give 3 reports a cycle, 6 in all, and 300 trials.
    input.solutionState = {{"WriteTrajectory", QorVariant::Boolean(true)},
                           {Server::kFigureOfMeritType, QorVariant::Int(type)},
                           {Server::kNumberOfCycles, QorVariant::Int(2)},
                           {Server::kTrialsPerCycle, QorVariant::Int(150)},
                           {Server::kReportInterval, QorVariant::Int(50)},
                           {Server::kRandomSeed, QorVariant::Int(seed)}};
    input.periodicity = 3;
    input.cell = problem.cell;
    input.symmetryOperators = {"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"};
    input.atoms = problem.atoms;
    // All atoms form one motion group, so a structure message has a single transform beside the
    // torsion.
    std::vector<long> all;
    for (long i = 0; i < static_cast<long>(problem.atoms.size()); ++i) all.push_back(i);
    input.motionGroups = {all};
    // The axis is the bond between atoms 0 and 6, and atoms 7 and 8 move. Indices count from 0;
    // the geometry test gives the model the same twister counted from 1.
    input.torsionTwisters = {{1, 0, 6, 7, {7, 8}}};
    input.patternSettings = problem.pattern;
    input.twoTheta = problem.twoTheta;
    input.intensity = problem.observed;
    return input;
}

// What one run handed to its callbacks. messages has two entries for each report r, the statistics
// at 2r and the structure at 2r + 1, while reported has one set of Cartesian positions at r; the
// tests pair them by these indices.
struct RunRecord {
    std::vector<std::string> messages;
    std::vector<std::string> files;  // as written, in order
    std::vector<std::vector<Numerics::Vector3>> reported;
    std::vector<std::vector<std::string>> statuses;
    bool succeeded = false;
};

// Writes the input into the folder, runs the program there and collects what it reports. The check
// is an EXPECT because ASSERT needs a function that returns void, so callers look at succeeded
// before they use the lists.
RunRecord RunOn(const Folder& folder, const Server::QuellanInput& input) {
    EXPECT_EQ(Host::WriteWholeFile(folder.path + "dcInFile.dat", Server::WriteQuellanInput(input)),
              S_OK);
    RunRecord run;
    Server::QuellanRecorder::Callbacks callbacks;
    callbacks.message = [&](const std::string& text) { run.messages.push_back(text); };
    callbacks.fileWritten = [&](const std::string& name) { run.files.push_back(name); };
    callbacks.report = [&](const Numerics::SearchStructure& s) {
        run.reported.push_back(s.cartesian);
    };
    callbacks.status = [&](const std::vector<std::string>& lines) {
        run.statuses.push_back(lines);
    };
    // The second argument names the grid: with "Seed" the run writes Seed.xgd.
    run.succeeded = Server::RunQuellanProgram(folder.path, "Seed", callbacks);
    return run;
}

// The products of a run, each read back: the live messages through the module's message readers,
// the trajectory through the module's library, the output file through its reader, the grid and
// the status; the folder holds them and nothing else.
TEST(QuellanProgram, ASearchOfTheFolderWritesItsProducts) {
    Folder folder("products");
    const Server::QuellanInput input = RecoveryInput();
    const RunRecord run = RunOn(folder, input);
    ASSERT_TRUE(run.succeeded);
    EXPECT_EQ(folder.Files(),
              (std::vector<std::string>{"Quellan_Log.txt", "Run.trj", "Seed.xgd", "Status.txt",
                                        "dcInFile.dat", "dcOutFile.dat"}));
    // The output file and the log are written before the last status, so a reader who finds
    // 'finished' there finds both in place; the grid comes after it. The trajectory is in the
    // folder but is not announced through this callback.
    EXPECT_EQ(run.files, (std::vector<std::string>{"Status.txt", "Status.txt", "dcOutFile.dat",
                                                   "Quellan_Log.txt", "Status.txt", "Seed.xgd"}));

    // Six reports (steps 50, 100 and 150 of two cycles), each a statistics and a structure message.
    ASSERT_EQ(run.messages.size(), 12u);
    const double steps[] = {50, 100, 150};
    // r / 3 gives the cycle and r % 3 the report within it: r = 4 is step 100 of cycle 2, as steps
    // begin again with each cycle.
    for (std::size_t r = 0; r < 6; ++r) {
        StatisticsValues values;
        ParseStatisticsValues(run.messages[2 * r], values);
        EXPECT_EQ(values.size(), 7u);  // all but LowestnCC
        EXPECT_EQ(values["Step"], steps[r % 3]);
        EXPECT_EQ(values["Cycle"], static_cast<double>(r / 3 + 1));
        // The reported trial may itself be the best one, so equality has to pass; the 1e-12 makes
        // room for it in the strict comparison.
        EXPECT_GT(values["Rwp"], values["Best Rwp"] - 1e-12);
        EXPECT_GE(values["Acceptance Ratio"], 0.0);
        std::vector<MoveText> moves;
        ReadModelMoves(run.messages[2 * r + 1], [&](const MoveText& m) { moves.push_back(m); });
        // One transform and one torsion, as the input has one group and one twister. Their indices
        // count from 1 in the message.
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0].kind, kTransformation);
        EXPECT_EQ(moves[0].index, 1);
        EXPECT_EQ(moves[0].values.size(), 12u);
        EXPECT_EQ(moves[1].kind, kTorsion);
        EXPECT_EQ(moves[1].index, 1);
    }

    // The trajectory: version 3000, six frames of 24N + 636 bytes, item 2011 restarting with each
    // cycle, the coordinates those reported.
    const std::size_t n = input.atoms.size();
    const std::string trj = Bytes(folder.path + "Run.trj");
    std::int32_t id = 0, status = 0;
    TrjOpen((folder.path + "Run.trj").c_str(), 100, id, status);
    ASSERT_EQ(status, 0);
    std::int32_t frames = 0, count = 0;
    TrjGetHeaderInt(id, 2021, &frames, 1, count, status);
    // The loop below uses the frame number to index messages and reported, so any other count has
    // to stop the test here.
    ASSERT_EQ(frames, 6);
    std::int32_t version = 0;
    TrjGetHeaderInt(id, 2001, &version, 1, count, status);
    EXPECT_EQ(version, 3000);
    // Frames count from 1 and reports from 0: frame f belongs to the statistics message 2 * (f -
    // 1) and to reported[f - 1].
    for (std::int32_t f = 1; f <= frames; ++f) {
        TrjGoToFrame(id, f, status);
        ASSERT_EQ(status, 0);
        std::int32_t step = 0;
        TrjGetHeaderInt(id, 2011, &step, 1, count, status);
        EXPECT_EQ(step, steps[(f - 1) % 3]);
        // Room for the three coordinates of the molecule's 13 atoms. The library hands them out
        // atom by atom, though the file stores all X, then all Y, then all Z.
        double rwp = 0.0, xyz[3 * 13] = {};
        TrjGetFrameValue(id, 1103, &rwp, 1, count, status);
        StatisticsValues values;
        ParseStatisticsValues(run.messages[2 * (f - 1)], values);
        // Exact equality: the message must give Rwp with enough digits to restore the double that
        // the trajectory holds.
        EXPECT_EQ(rwp, values["Rwp"]);
        TrjGetFrameValue(id, 1071, xyz, 3 * 13, count, status);
        ASSERT_EQ(count, 3 * 13);
        for (std::size_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) EXPECT_EQ(xyz[3 * i + a], run.reported[f - 1][i][a]);
    }
    TrjClose(id, status);
    // Each record stands between two copies of its length, 4 bytes each: 500 + 8, 96 + 8 and three
    // times 8N + 8 add up to 24N + 636. For 13 atoms a frame is 948 bytes.
    const std::size_t frameBytes = 24 * n + 636;
    // The frames from the end: the main record framed by 500 with item 2011 at +8, record 2 by
    // 96, X, Y and Z by 8N, big-endian; before them the header, its strings last.
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(trj[at])) << 24) |
               (std::uint32_t(std::uint8_t(trj[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(trj[at + 2])) << 8) | std::uint8_t(trj[at + 3]);
    };
    // The frames are found by counting back from the end, which makes the length of the header
    // irrelevant. On a shorter file the unsigned subtraction below would wrap around, so the size
    // is checked first.
    ASSERT_GT(trj.size(), 6 * frameBytes);
    for (std::size_t f = 0; f < 6; ++f) {
        const std::size_t at = trj.size() - (6 - f) * frameBytes;
        EXPECT_EQ(be32(at), 500u);
        // 4 skips the leading length of the record and 8 is the offset of the step within it.
        EXPECT_EQ(be32(at + 4 + 8), static_cast<std::uint32_t>(steps[f % 3]));
        EXPECT_EQ(be32(at + 504), 500u);
        // The main record takes 4 + 500 + 4 bytes, so record 2 starts at 508, and its closing
        // length is at 508 + 4 + 96 = 608.
        EXPECT_EQ(be32(at + 508), 96u);
        EXPECT_EQ(be32(at + 608), 96u);
        for (std::size_t c = 0; c < 3; ++c) {
            // The coordinate records start at 612 and are 8N + 8 bytes long. For 13 atoms they
            // begin at 612, 724 and 836, and the last one ends at 948, exactly where the frame
            // does.
            EXPECT_EQ(be32(at + 612 + c * (8 * n + 8)), 8u * n);
            EXPECT_EQ(be32(at + 612 + c * (8 * n + 8) + 4 + 8 * n), 8u * n);
        }
    }
    EXPECT_EQ(trj.substr(4, 4), "QPTR");

    // The output file: the best structure, its Rwp that of the final curves.
    const std::string out = Bytes(folder.path + "dcOutFile.dat");
    const Server::QuellanOutput output = Server::ReadQuellanOutput(out);
    ASSERT_TRUE(output.search);
    EXPECT_EQ(output.search->seed, 3u);
    // With figure of merit 0 the cost is the Rwp itself, and -1 stands in place of a number of
    // close contacts.
    EXPECT_EQ(output.search->closeContacts, -1);
    EXPECT_EQ(output.search->cost, output.bestRwp);
    EXPECT_EQ(output.search->moves.size(), 1u);
    EXPECT_EQ(output.search->angles.size(), 1u);
    EXPECT_EQ(output.atoms.size(), n);
    EXPECT_EQ(output.twoTheta, input.twoTheta);
    EXPECT_EQ(output.observed, input.intensity);
    // The last report of a cycle falls on its last trial, 150, so no improvement can come after
    // it. The smallest Best Rwp of all messages is therefore that of the whole run, and it must
    // equal the output file's value exactly.
    double bestOfMessages = 1e9;
    for (std::size_t r = 0; r < 6; ++r) {
        StatisticsValues values;
        ParseStatisticsValues(run.messages[2 * r], values);
        bestOfMessages = std::min(bestOfMessages, values["Best Rwp"]);
    }
    EXPECT_EQ(output.bestRwp, bestOfMessages);

    // Status and grid.
    EXPECT_EQ(run.statuses.size(), 3u);
    EXPECT_EQ(run.statuses.back().back(), "finished");
    EXPECT_EQ(run.statuses.back()[1], "Cycle 2 of 2");
    EXPECT_EQ(run.statuses.back()[2], "Trials 300 of 300");
    const std::string grid = Bytes(folder.path + "Seed.xgd");
    EXPECT_NE(grid.find("rows 3\n"), std::string::npos);
    // The text stops before the cycle number, since either of the two cycles may have found the
    // best structure.
    EXPECT_NE(grid.find("cell 1 3 text \"Best (cycle "), std::string::npos);
    const std::string log = Bytes(folder.path + "Quellan_Log.txt");
    EXPECT_NE(log.find("Cycle 2: best Rwp "), std::string::npos);
    EXPECT_NE(log.find("taken as background-free"), std::string::npos);
}

// A reported trial is where the model stand-in puts the reference after that trial's structure
// message: the group's transform, then the twister's angle.
TEST(QuellanProgram, AReportedTrialIsTheReferenceMovedByItsMessage) {
    Folder folder("geometry");
    const Server::QuellanInput input = RecoveryInput();
    const RunRecord run = RunOn(folder, input);
    ASSERT_TRUE(run.succeeded);
    // A step of 5 takes the first and the last of the six reports. The model is built anew for
    // each, because a message gives the move from the reference and not from the trial before.
    for (std::size_t r = 0; r < run.reported.size(); r += 5) {
        auto document = QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
        Host::CModelDocument& model = *document.Get();
        model.SetPeriodicity(3);
        model.SetCell(input.cell);
        for (const Numerics::Atom& atom : input.atoms)
            model.AddAtom({atom.element, atom.x, atom.y, atom.z, atom.occupancy, atom.uIso, 0});
        std::vector<LONG> all;
        for (LONG i = 1; i <= static_cast<LONG>(input.atoms.size()); ++i) all.push_back(i);
        model.AddMotionGroup(all);
        // The model counts atoms from 1, so the input's 1, 0, 6, 7 with 7 and 8 moving becomes 2,
        // 1, 7, 8 with 8 and 9.
        model.AddTorsionTwister({2, 1, 7, 8, {8, 9}});
        // The moves are applied in the order in which the message lists them, and both are given
        // to the one group and the one twister defined above.
        ReadModelMoves(run.messages[2 * r + 1], [&](const MoveText& move) {
            if (move.kind == kTransformation) {
                auto matrix =
                    QorComPtr<Host::CTransformMatrix>::Adopt(WemuNew<Host::CTransformMatrix>());
                const auto& v = move.values;
                matrix->SetElements(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                                    v[10], v[11]);
                EXPECT_EQ(model.MotionGroup(1)->Transform(matrix.Get()), S_OK);
            } else {
                // The message gives the angle in radians, while SetAngle takes degrees.
                EXPECT_TRUE(model.TorsionTwister(1)->SetAngle(move.values[0] *
                                                              Numerics::kDegreesPerRadian));
            }
        });
        for (LONG i = 1; i <= model.AtomCount(); ++i) {
            const Numerics::Vector3 r1 = model.CartesianPosition(i);
            // The model works out the positions on its own from numbers that went through text, so
            // 1e-9 is allowed here where the trajectory had to match exactly.
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(r1[a], run.reported[r][i - 1][a], 1e-9);
        }
    }
}

// One seed gives the same bytes of messages, trajectory, output and grid; another seed another
// trajectory. The status and the log differ at most in their lines of time.
TEST(QuellanProgram, OneSeedOneRun) {
    // One folder for each run, because all three write files of the same names.
    Folder a("seed-a"), b("seed-b"), c("seed-c");
    const RunRecord first = RunOn(a, RecoveryInput(2, 5));
    const RunRecord second = RunOn(b, RecoveryInput(2, 5));
    const RunRecord other = RunOn(c, RecoveryInput(2, 6));
    ASSERT_TRUE(first.succeeded && second.succeeded && other.succeeded);
    EXPECT_EQ(first.messages, second.messages);
    // The statistics of type 2 include LowestnCC, which the products test found left out for type
    // 0. The blanks around the name keep it from matching part of a longer one.
    EXPECT_NE(first.messages[0].find(" LowestnCC "), std::string::npos);
    // Equal bytes from two folders also mean that neither the time nor the folder's path may get
    // into these files.
    for (const char* name : {"Run.trj", "dcOutFile.dat", "Seed.xgd"})
        EXPECT_EQ(Bytes(a.path + name), Bytes(b.path + name)) << name;
    EXPECT_NE(Bytes(a.path + "Run.trj"), Bytes(c.path + "Run.trj"));
    // Drops the lines that depend on the clock, those that begin with 'Time:' or 'Trials per
    // second'. rfind with position 0 can match only at the start of a line.
    const auto timeless = [](const std::string& text) {
        std::string kept;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            if (line.rfind("Time:", 0) != 0 && line.rfind("Trials per second", 0) != 0)
                kept += line + "\n";
            at = end + 1;
        }
        return kept;
    };
    for (const char* name : {"Status.txt", "Quellan_Log.txt"})
        EXPECT_EQ(timeless(Bytes(a.path + name)), timeless(Bytes(b.path + name))) << name;
}

// An input the program cannot read: the reason in the log and the status, no output file.
TEST(QuellanProgram, AnUnreadableInputFailsWithItsReasonAndNoOutput) {
    const std::string good = Server::WriteQuellanInput(RecoveryInput());
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // Only the count in the pattern line is replaced; the points stay, so the text is whole but
    // promises more than it holds. The search includes the line break in order to match at the
    // start of a line, and the replacement puts that break back.
    std::string beyond = good;
    const std::size_t pattern = beyond.find("\npattern ");
    beyond.replace(pattern, beyond.find('\n', pattern + 1) - pattern, "\npattern 999999999");
    // Well formed, as a file may have no groups and no twisters; it is the run that must refuse
    // it, having no move to try.
    Server::QuellanInput still = RecoveryInput();
    still.motionGroups.clear();
    still.torsionTwisters.clear();
    // The reason takes the place of the settings in the file and has to come out again in the log
    // and the status.
    Server::QuellanInput neutron = RecoveryInput();
    neutron.patternSettings.reset();
    neutron.patternSettingsProblem = "Only X-ray patterns can be simulated";
    // Each reason is a fragment, since the full messages go on with line numbers and counts that
    // depend on the sample.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "dcInFile.dat: unexpected end of text"},
        {"counts beyond the file", beyond, "lines announced, more than the"},
        {"nothing to move", Server::WriteQuellanInput(still), "nothing to move"},
        {"no pattern settings", Server::WriteQuellanInput(neutron), "Only X-ray patterns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew in each round, so the files listed below come from this case alone.
        Folder folder("failure");
        ASSERT_EQ(Host::WriteWholeFile(folder.path + "dcInFile.dat", c.text), S_OK);
        std::vector<std::string> written;
        Server::QuellanRecorder::Callbacks callbacks;
        // Only this callback is set, and the run without an input further down has none, so the
        // program has to cope with empty ones.
        callbacks.fileWritten = [&](const std::string& name) { written.push_back(name); };
        EXPECT_FALSE(Server::RunQuellanProgram(folder.path, "Seed", callbacks));
        EXPECT_EQ(folder.Files(),
                  (std::vector<std::string>{"Quellan_Log.txt", "Status.txt", "dcInFile.dat"}));
        // On failure the log is written first, so a reader who finds 'failed' in the status finds
        // the log in place. No earlier status is announced, unlike in a run that succeeds.
        EXPECT_EQ(written, (std::vector<std::string>{"Quellan_Log.txt", "Status.txt"}));
        const std::string status = Bytes(folder.path + "Status.txt");
        EXPECT_NE(status.find("failed: "), std::string::npos) << status;
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
        EXPECT_NE(Bytes(folder.path + "Quellan_Log.txt").find(c.reason), std::string::npos);
    }
    // Even with no input file in the folder, the run returns false and still writes a status that
    // names the file it could not read.
    Folder empty("no-input");
    EXPECT_FALSE(Server::RunQuellanProgram(empty.path, "Seed", {}));
    EXPECT_NE(Bytes(empty.path + "Status.txt").find("dcInFile.dat cannot be read"),
              std::string::npos);
}

}  // namespace
