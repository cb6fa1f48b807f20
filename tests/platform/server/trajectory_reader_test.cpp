// The host's reader of the server's trajectory files, on files the server's writer made.
#include "server/trajectory_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "server/trajectory_writer.h"

namespace {

// Makes trajectory files with the server's writer, then reads them back whole, cut short and
// damaged. WrittenFile produces a good file of a given number of frames, Bytes and Write carry its
// content through memory so that single bytes can be changed, and the reader is then run on the
// result. The tests pin one rule: trouble in the header throws, while trouble in a frame ends the
// list and keeps the frames before it. File names carry the process id, so test processes running
// side by side do not share files.
std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("quarzel-reader-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string WrittenFile(const std::string& name, int frames) {
    const std::string path = TempPath(name);
    Server::TrajectoryWriter writer(path, {"search", 2, "one", "two"});
    // Counts from 1 because rwp divides by k. The coordinate lists have two entries each, matching
    // the atom count 2 in the header.
    for (int k = 1; k <= frames; ++k) {
        Server::TrajectoryFrame frame;
        frame.stepNumber = 100 * k;
        frame.temperature = 500.0 - 12.5 * k;
        frame.energy = -1250.0 + 0.125 * k;
        frame.rwp = 50.0 / k;
        frame.x = {1.0 * k, 2.0};
        frame.y = {-0.5, 0.25 * k};
        frame.z = {3.0, 1e-3};
        writer.WriteFrame(frame);
    }
    writer.Close();
    return path;
}

std::string Bytes(const std::string& path) {
    // Stream buffer iterators take the bytes as they are, without skipping white space as
    // formatted reading would.
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is closed before
    // the caller reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(TrajectoryReader, ReadsTheValuesOfEveryFrameTheWriterWrote) {
    const std::string path = WrittenFile("three.trj", 3);
    std::vector<Server::TrajectoryFrameValues> frames = Server::ReadTrajectoryValues(path);
    ASSERT_EQ(frames.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const Server::TrajectoryFrameValues& values = frames[std::size_t(k - 1)];
        // Exact comparison is right here: the expected values repeat the writer's arithmetic, and
        // a double stored in full returns bit for bit.
        EXPECT_EQ(values.stepNumber, 100 * k);
        EXPECT_EQ(values.temperature, 500.0 - 12.5 * k);
        EXPECT_EQ(values.energy, -1250.0 + 0.125 * k);
        EXPECT_EQ(values.rwp, 50.0 / k);
    }
    // A file with a header and no frames is valid and gives an empty list, not an exception.
    EXPECT_TRUE(Server::ReadTrajectoryValues(WrittenFile("none.trj", 0)).empty());
    std::filesystem::remove(TempPath("none.trj"));
    std::filesystem::remove(path);
}

// Every prefix of a good file either refuses its header or reads the whole frames before the cut;
// a damaged frame ends the frames, a damaged header refuses the file.
TEST(TrajectoryReader, CutOrDamagedFilesEndOrRefuseCleanly) {
    const std::string good = Bytes(WrittenFile("good.trj", 3));
    const std::string frameBytes = Bytes(WrittenFile("one.trj", 1));
    // The two files differ by two frames, so half of three times that difference is the size of
    // three frames, and what remains of the good file is the header. No layout figures are needed.
    const std::size_t headerSize = good.size() - 3 * (good.size() - frameBytes.size()) / 2;
    const std::size_t frameSize = (good.size() - headerSize) / 3;
    const std::string path = TempPath("cut.trj");
    Write(path, good);
    // The decrement happens in the test, so the body sees every length from the full size down to
    // 0 and the unsigned counter is never used after wrapping.
    for (std::size_t length = good.size() + 1; length-- > 0;) {
        std::filesystem::resize_file(path, length);
        if (length < headerSize) {
            EXPECT_THROW(Server::ReadTrajectoryValues(path), std::runtime_error) << length;
            continue;
        }
        // Integer division drops a partial frame: one byte short of the full file gives 2.
        EXPECT_EQ(Server::ReadTrajectoryValues(path).size(), (length - headerSize) / frameSize)
            << length;
    }
    struct Case {
        const char* name;
        std::size_t offset;
        std::string bytes;
        std::size_t frames;  // SIZE_MAX: refused
    };
    // Offsets 4 and 8 follow the first record's 4-byte length and 4-byte tag. The third frame's X
    // record starts after the main record (508 bytes with its lengths) and the second (104), and
    // its length 16 becomes 8. Strings with zero bytes need an explicit size, or they would end at
    // the first zero.
    const Case kCases[] = {
        {"tag", 4, "QPTX", SIZE_MAX},
        {"version", 8, std::string("\0\0\x07\xd0", 4), SIZE_MAX},
        {"absurd header length", 0, "\x7f\xff\xff\xff", SIZE_MAX},
        {"frame 2's main length", headerSize + frameSize, std::string("\0\0\x01\xf5", 4), 1},
        {"frame 3's X length", headerSize + 2 * frameSize + 508 + 104, std::string("\0\0\0\x08", 4),
         2},
        {"absurd frame length", headerSize + 2 * frameSize, "\x7f\xff\xff\xff", 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts from the good bytes each time, so damage does not add up, and the replacement has
        // the same length, so later offsets hold.
        std::string damaged = good;
        damaged.replace(c.offset, c.bytes.size(), c.bytes);
        Write(path, damaged);
        if (c.frames == SIZE_MAX)
            EXPECT_THROW(Server::ReadTrajectoryValues(path), std::runtime_error);
        else
            EXPECT_EQ(Server::ReadTrajectoryValues(path).size(), c.frames);
    }
    EXPECT_THROW(Server::ReadTrajectoryValues(TempPath("missing.trj")), std::runtime_error);
    for (const char* name : {"good.trj", "one.trj", "cut.trj"})
        std::filesystem::remove(TempPath(name));
}
