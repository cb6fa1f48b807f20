// The server's trajectory writer, read back by the module's trajectory library (compiled in
// here): the two share no code, so the reader checks what the writer makes of the format.
#include "server/trajectory_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "trajectory/trj_handle.h"

namespace {

// Writes a small search with the server's writer and opens it with the trajectory library, going
// through the header items, then each frame, then the raw leading bytes. FrameOf computes a frame
// from its number alone, so the expected values are made again at reading time and need not be
// stored. Texts, Integers and Reals wrap the library's calls, which fill caller-owned buffers and
// report a count and a status. The writer must be finished before the library opens the path. A
// second test covers input the writer refuses and what is then left on disk.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("quarzel-writer-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// A search of three frames of two atoms; each value differs from frame to frame.
Server::TrajectoryFrame FrameOf(std::int32_t k) {
    Server::TrajectoryFrame frame;
    // The frame number k must not be 0, since rwp divides by it.
    frame.stepNumber = 100 * k;
    frame.temperature = 500.0 - 12.5 * k;
    frame.energy = -1250.0 + 0.125 * k;
    frame.rwp = 0.5 / k;
    frame.x = {1.0 * k, 2.0 * k};
    frame.y = {-0.5 * k, 0.25};
    frame.z = {3.0, 1e-3 * k};
    return frame;
}

std::vector<std::string> Texts(std::int32_t id, std::int32_t item, std::int32_t lines,
                               std::int32_t& status) {
    // Each buffer has one byte more than the 256 announced to the library and starts zeroed, so a
    // text that fills its space is still terminated.
    std::vector<std::vector<char>> buffers(std::size_t(lines), std::vector<char>(257));
    std::vector<char*> pointers;
    // The pointers stay valid because the buffers are not resized after this.
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    std::int32_t count = 0;
    TrjGetString(id, item, pointers.data(), lines, 256, count, status);
    std::vector<std::string> texts;
    // Bounded by both figures, so a reported count above the lines asked for cannot run past the
    // buffers.
    for (std::int32_t i = 0; i < count && i < lines; ++i) texts.emplace_back(buffers[i].data());
    return texts;
}

std::vector<std::int32_t> Integers(std::int32_t id, std::int32_t item) {
    std::int32_t values[20] = {}, count = 0, status = 0;
    TrjGetHeaderInt(id, item, values, 20, count, status);
    EXPECT_EQ(status, kTrjOk) << item;
    // A failed call gives an empty list, so the caller's comparison fails too and no leftover
    // zeros pass for data. Items read this way hold at most 20 values, which the control block
    // fills exactly.
    return std::vector<std::int32_t>(values, values + (status == kTrjOk ? count : 0));
}

std::vector<double> Reals(std::int32_t id, std::int32_t item) {
    double values[20] = {};
    std::int32_t count = 0, status = 0;
    TrjGetFrameValue(id, item, values, 20, count, status);
    EXPECT_EQ(status, kTrjOk) << item;
    // Same rule as for the header integers. The largest item read here is the coordinates, 6
    // values for two atoms.
    return std::vector<double>(values, values + (status == kTrjOk ? count : 0));
}

TEST(TrajectoryWriter, TheLibraryReadsBackEveryItemWritten) {
    const std::string path = TempPath("search.trj");
    Server::TrajectoryHeader header{"Demo search of rutile", 2, "first string", ""};
    {
        // The inner block destroys the writer before the library opens the file.
        Server::TrajectoryWriter writer(path, header);
        for (std::int32_t k = 1; k <= 3; ++k) writer.WriteFrame(FrameOf(k));
        EXPECT_EQ(writer.FrameCount(), 3);
        writer.Close();
    }
    // Records of a frame: main 500, record 2 96, X, Y and Z 16, each with two lengths.
    const std::int64_t frameSize = (8 + 500) + (8 + 96) + 3 * (8 + 16);
    std::int32_t id = 0, status = 0;
    TrjOpen(path.c_str(), kTrjRead, id, status);
    ASSERT_EQ(status, kTrjOk);
    // Straight after opening, the position is the end of the header, where the first frame begins.
    std::int64_t start = 0;
    TrjTell(id, start, status);
    // A frame takes 508 + 104 + 72 = 684 bytes, so three add 2052 to the header. A stray or
    // missing byte anywhere in the frames would show here.
    EXPECT_EQ(std::int64_t(std::filesystem::file_size(path)), start + 3 * frameSize);

    EXPECT_EQ(Texts(id, kTrjHdrField, 1, status), (std::vector<std::string>{"QPTR"}));
    // The control block is 20 integers: 3000 in the first and zeros in the rest.
    std::vector<std::int32_t> control(20, 0);
    control[0] = 3000;
    EXPECT_EQ(Integers(id, kTrjControlBlockItem), control);
    EXPECT_EQ(Integers(id, kTrjTitleLineCount1), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Integers(id, kTrjTitleLineCount2), (std::vector<std::int32_t>{0}));
    std::vector<std::string> title = Texts(id, kTrjTitle1, 1, status);
    ASSERT_EQ(title.size(), 1u);
    // The title has 21 characters and is padded with 59 blanks to a fixed line of 80.
    EXPECT_EQ(title[0], std::string("Demo search of rutile").append(59, ' '));
    EXPECT_EQ(Integers(id, kTrjHeaderFlag), (std::vector<std::int32_t>{0}));
    for (std::int32_t item = kTrjFirstSwitch; item <= kTrjSwitch3007; ++item) {
        // Starts at -1, so a flag the library did not fill in cannot pass for the expected 0.
        std::int32_t flag = -1, count = 0;
        TrjGetFlag(id, item, &flag, 1, count, status);
        EXPECT_EQ(flag, 0) << item;
    }
    // The writer describes all atoms as a single molecule: one entry holding the atom count 2, and
    // a name of eight blanks.
    EXPECT_EQ(Integers(id, kTrjMoleculeCount), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Integers(id, kTrjMoleculeArray1), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Integers(id, kTrjMoleculeArray2), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(Texts(id, kTrjMoleculeNames, 1, status), (std::vector<std::string>{"        "}));
    // Atoms are listed from 0, while frames are numbered from 1.
    EXPECT_EQ(Integers(id, kTrjAtomList), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(Texts(id, kTrjString1, 1, status), (std::vector<std::string>{"first string"}));
    EXPECT_EQ(Texts(id, kTrjString2, 1, status), (std::vector<std::string>{""}));
    EXPECT_EQ(Integers(id, kTrjFrameCount), (std::vector<std::int32_t>{3}));

    for (std::int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        TrjGoToFrame(id, k, status);
        ASSERT_EQ(status, kTrjOk);
        const Server::TrajectoryFrame frame = FrameOf(k);
        EXPECT_EQ(Integers(id, kTrjStepNumber), (std::vector<std::int32_t>{frame.stepNumber}));
        EXPECT_EQ(Reals(id, kTrjTemperature), (std::vector<double>{frame.temperature}));
        EXPECT_EQ(Reals(id, kTrjEnergy), (std::vector<double>{frame.energy}));
        EXPECT_EQ(Reals(id, kTrjRwp), (std::vector<double>{frame.rwp}));
        EXPECT_EQ(Reals(id, kTrjFirstRealItem), (std::vector<double>{0.0}));
        // The writer takes separate X, Y and Z lists, but the library returns them atom by atom.
        // For k = 2 the expected values are 2, -1, 3 and then 4, 0.25, 0.002.
        EXPECT_EQ(Reals(id, kTrjFirstTriple),
                  (std::vector<double>{frame.x[0], frame.y[0], frame.z[0], frame.x[1], frame.y[1],
                                       frame.z[1]}));
        std::int32_t flag = -1, count = 0;
        TrjGetFlag(id, kTrjSecondTripleSwitch, &flag, 1, count, status);
        EXPECT_EQ(flag, 0);
    }
    // One past the last frame is reported as the end of the file, and the handle can still be
    // closed normally afterwards.
    TrjGoToFrame(id, 4, status);
    EXPECT_EQ(status, kTrjEndOfFile);
    TrjClose(id, status);
    EXPECT_EQ(status, kTrjOk);

    // Big-endian on every host: record 1's length, 84, leads the file.
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The explicit size 8 is needed because the text begins with zero bytes. The length 84 is the
    // 4-byte tag plus 20 integers of 4 bytes.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\x54QPTR", 8));
    std::filesystem::remove(path);
}

TEST(TrajectoryWriter, WhatCannotBeWrittenIsRefused) {
    const std::string path = TempPath("refused.trj");
    Server::TrajectoryHeader header{"", 2, "", ""};
    {
        Server::TrajectoryWriter writer(path, header);
        Server::TrajectoryFrame frame = FrameOf(1);
        // Z now has one value for two atoms. The frame has to be refused as a whole, without being
        // counted.
        frame.z.pop_back();
        EXPECT_THROW(writer.WriteFrame(frame), std::invalid_argument);
        EXPECT_EQ(writer.FrameCount(), 0);
    }
    // The writer went out of scope without Close, yet the file opens as a valid header with no
    // frames, so the refused frame left nothing behind.
    std::int32_t id = 0, status = 0, count = 0, frames = -1;
    TrjOpen(path.c_str(), kTrjRead, id, status);
    ASSERT_EQ(status, kTrjOk);
    TrjGetHeaderInt(id, kTrjFrameCount, &frames, 1, count, status);
    EXPECT_EQ(frames, 0);
    TrjClose(id, status);
    // Removed before the refusals below, so that the last check can tell whether a refused
    // constructor created the file.
    std::filesystem::remove(path);

    // A path that cannot be opened is a runtime error, whereas bad header values are invalid
    // arguments.
    EXPECT_THROW(Server::TrajectoryWriter(TempPath("missing/folder/x.trj"), header),
                 std::runtime_error);
    // One character over the 80 a title line holds. The atom count 0 differs from the negative
    // count refused next.
    EXPECT_THROW(Server::TrajectoryWriter(path, {std::string(81, 'x'), 0, "", ""}),
                 std::invalid_argument);
    EXPECT_THROW(Server::TrajectoryWriter(path, {"", -1, "", ""}), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
