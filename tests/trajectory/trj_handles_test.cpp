// Handles and getters: the reader's cases as one table of scripts over the fixtures, then the
// identifiers, the modes that cannot read, and the frames and counts that must never show one
// frame under another's number.
#include <functional>
#include <limits>

#include "trj_test_support.h"

namespace trj_test {
namespace {

using TrjHandles = TrjTest;

// A script and the fixture it runs on; the expected results stand in the script itself. After goto
// come the frame, the status and, where checked, the frame's offset and size. With equal frames,
// frame n starts at 232 + (n - 1) * 708, so frame 7 is at 232 + 4248 = 4480. Where frame 2 has a
// second triple it is 804 bytes long, which moves frame 3 from 1648 to 940 + 804 = 1744.
struct ReaderCase {
    const char* name;
    const char* fixture;
    const char* script;
};

// Five equal frames of 708 bytes after a header of 232; the ten-frame file likewise.
const ReaderCase kReaderCases[] = {
    {"frames 1 to 5, 6 is the end, then frame 1 again without a search", "v3000_five_frames",
     "open 0\n count 5\n index 2 2 940\n"
     "goto 1 0\n goto 2 0\n goto 3 0\n goto 4 0\n goto 5 0 3064 708\n seeks 0\n"
     "index 5 5 3064\n goto 6 50519\n get 2019 1 0 1 0\n get 1001 1 50517 -\n tell 232\n"
     "seeks 1\n index 5 5 3064\n goto 1 0 232 708\n seeks 0\n get 2011 1 0 1 100\n"
     "goto 2 0\n seeks 0\n get 2011 1 0 1 200"},
    {"a header without frames: count 0, frame 1 is the end every time", "v3000_header_only",
     "open 0\n count 0\n goto 1 50519\n goto 1 50519\n index 1 1 232\n get 2021 1 0 1 0\n"
     "get 1001 1 50517 -"},
    {"frame 7 of ten walks from entry 2, frame 3 then positions at entry 3", "v3000_ten_frames",
     "open 0\n count 10\n index 2\n goto 7 0 4480 708\n seeks 1\n index 7 7 4480\n"
     "get 2011 1 0 1 700\n goto 3 0 1648 708\n seeks 1\n index 7\n get 2011 1 0 1 300\n"
     "get 2019 1 0 1 3"},
    {"frame 9 of five right after opening: 50509, not 50519", "v3000_five_frames",
     "open 0\n goto 9 50509\n get 2019 1 0 1 0\n get 1001 1 50517 -\n goto 1 0 232 708\n"
     "get 2011 1 0 1 100"},
    {"frame numbers below 1", "v3000_five_frames",
     "open 0\n goto 0 50509\n goto -3 50509\n seek 0 50509\n seek -1 50509\n goto 2 0\n"
     "goto 0 50509\n get 2019 1 0 1 2"},
    {"getters before any frame, after the end, and their capacities", "v3000_all_flags_but_3005",
     "open 0\n get 1001 1 50517 -\n get 2011 1 50517 1\n get 2016 1 50517 1\n"
     "get 3008 1 50517 1\n get 1001 0 50511 -\n get 2001 0 50511 -\n get 3001 -1 50511 -\n"
     "get 999 1 50517 -\n goto 1 0\n get 999 1 50514 1\n get 1104 1 50514 1\n"
     "get 2000 1 50514 1\n get 2022 1 50514 1\n get 3000 1 50514 1\n get 3010 1 50514 1\n"
     "get 1071 5 50511 6\n get 1071 6 0 6 10.0 10.25 10.5 10.75 11.0 11.25\n"
     "get 1062 10 0 6 -1.0 -2.0 -3.0 -4.0 -5.0 -6.0\n get 1062 5 50511 6\n"
     "get 1063 10 50511 6\n get 1063 6 0 6 0.5 1.5 2.5 3.5 4.5 5.5\n get 1065 7 50511 6\n"
     "get 1058 6 0 6 58.0 58.25 58.5 58.75 59.0 59.25\n get 1048 1 50512 1\n"
     "get 2017 19 50511 20\n get 2008 1 50511 2\n goto 3 50519\n get 1001 1 50517 -\n"
     "get 3009 1 50517 1\n get 3001 1 0 1 1"},
    {"item 1103 of a version-2010 file is absent", "v2010_two_frames",
     "open 0\n goto 1 0\n get 1103 1 50512 1\n get 1001 1 0 1 100.0"},
    {"item 3009 of a version-2001 file answers 0, its second triple is absent", "v2001",
     "open 0\n goto 1 0\n get 3009 1 0 1 0\n get 3008 1 0 1 0\n get 1072 6 50512 6"},
    {"the HDR field and a string with one line of width 256", "v3000_two_molecules",
     "open 0\n text 4001 1 256 0 1 |QPTR|\n text 4001 1 3 50511 1\n text 4005 1 256 0 1 "
     "|two molecules|\n text 4005 1 3 0 1 |two|\n text 4004 1 8 50511 2\n"
     "text 4004 2 5 0 2 |WATER|ETHAN|\n text 4007 1 8 50514 1\n text 4001 0 8 50511 -\n"
     "get 2004 1 0 1 2\n get 2005 1 50511 2\n get 2005 2 0 2 2 2"},
    {"a seek by identifier, then the next frame read is the one asked for", "v3000_five_frames",
     "open 0\n goto 2 0\n seek 4 0\n get 2019 1 0 1 2\n get 2011 1 0 1 200\n goto 3 0 1648 708\n"
     "get 2011 1 0 1 300\n seek 5 0\n goto 4 0 2356 708\n get 2011 1 0 1 400\n seek 9 50509\n"
     "get 2019 1 0 1 4\n get 2011 1 0 1 400\n goto 5 0 3064 708"},
    {"counting by reading keeps the current frame, its values and the next read",
     "v3000_frame_2_second_triple",
     "open 0\n count -1\n goto 2 0 940 804\n get 2021 1 0 1 3\n get 2019 1 0 1 2\n"
     "get 2011 1 0 1 2\n get 1072 9 0 9 100.0 100.25 100.5 100.75 101.0 101.25 101.5 101.75 "
     "102.0\n goto 3 0 1744 708\n get 2011 1 0 1 3\n get 1072 9 50512 9"},
    {"closing an identifier that no handle has", "v3000_five_frames",
     "open 0\n close 0\n close 50501"},
};

// The last script alone closes its own file, so the count of 0 after the others checks that Script
// closes what it opened. A handle left behind is thus reported under the case that left it.
TEST_F(TrjHandles, ReaderCases) {
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.name);
        Script(FixturePath(c.fixture)).Run(c.script);
        EXPECT_EQ(0, TrjOpenHandleCount());
    }
}

// The id starts at -1, so the 0 expected for a refused mode must have been written by TrjOpen.
// Nothing is asserted here, which lets opens that are meant to fail use this helper too; the
// caller checks status.
std::int32_t OpenRead(const std::string& path, std::int32_t& status, std::int32_t mode = 100) {
    std::int32_t id = -1;
    TrjOpen(path.c_str(), mode, id, status);
    return id;
}

// Identifiers count from 1 and are never reused; an open that allocated its handle takes one,
// whether it succeeds or not; a mode outside the table allocates nothing.
TEST_F(TrjHandles, IdentifiersAreTakenByEveryOpenThatAllocated) {
    const std::string good = FixturePath("v3000_five_frames");
    std::int32_t status;
    // Later identifiers are compared with this one and not with 1, because tests run earlier in
    // the same process may already have taken some.
    const std::int32_t first = OpenRead(good, status);
    ASSERT_EQ(kTrjOk, status);
    EXPECT_EQ(0, OpenRead(good, status, 150));
    EXPECT_EQ(kTrjBadMode, status);
    std::int32_t refused = -1;
    TrjOpenVersion(good.c_str(), 0, 3000, refused, status);
    EXPECT_EQ(kTrjBadMode, status);
    const std::int32_t second = OpenRead(good, status);
    // The two refused modes in between took no number, so the second good open follows the first
    // directly.
    EXPECT_EQ(first + 1, second);
    EXPECT_EQ(2, TrjOpenHandleCount());
    // This open and the next fail after their handles were allocated: each uses up a number, yet
    // the count stays at 2 because neither handle remains open.
    OpenRead(TempPath("missing.trj"), status);
    EXPECT_EQ(kTrjOpenFailed, status);
    OpenRead(FixturePath("damaged_cut_in_header"), status);
    EXPECT_EQ(kTrjOpenFailed, status);
    EXPECT_EQ(2, TrjOpenHandleCount());
    TrjClose(first, status);
    EXPECT_EQ(kTrjOk, status);
    const std::int32_t third = OpenRead(good, status);
    // If second is 2, the missing file took 3 and the damaged one 4, so this open gets 5. The
    // number of first, closed just before, is not handed out again.
    EXPECT_EQ(second + 3, third);
    // Were numbers reused, a stale identifier could close another caller's file; here it is
    // refused.
    TrjClose(first, status);
    EXPECT_EQ(kTrjNoSuchFile, status);
    for (std::int32_t id : {second, third}) {
        TrjClose(id, status);
        EXPECT_EQ(kTrjOk, status);
    }
    EXPECT_EQ(0, TrjOpenHandleCount());
}

// Mode 200 cannot read frames; its frame count is -1 after TrjOpenWrite (and counting refuses),
// 0 after TrjOpenWriteVersion.
TEST_F(TrjHandles, ACreatedFileCannotBeRead) {
    std::int32_t plain, versioned, status, count, values[1];
    TrjOpen(TempPath("plain.trj").c_str(), kTrjCreate, plain, status);
    ASSERT_EQ(kTrjOk, status);
    // Both files are in mode 200 and differ in the call that opened them, which decides the frame
    // count they report below.
    TrjOpenVersion(TempPath("versioned.trj").c_str(), kTrjCreate, 3000, versioned, status);
    ASSERT_EQ(kTrjOk, status);
    struct Row {
        const char* name;
        std::int32_t expected;
        std::function<std::int32_t()> call;
    };
    // The frame value row passes a null buffer with a capacity of 1, so kTrjNoFrame has to be
    // decided before a value is stored. The last row adds 100 to the newest identifier; since
    // numbers count upwards, no handle has that one yet.
    const Row rows[] = {
        {"go to frame 1", kTrjModeCannotRead,
         [&] { return TrjGoToFrame(plain, 1, status), status; }},
        {"seek frame 1", kTrjModeCannotRead,
         [&] { return TrjSeekFrameById(plain, 1, status), status; }},
        {"frame count after TrjOpenWrite", kTrjModeCannotRead,
         [&] {
             // The refusal still stores a value: -1 is written along with the error status.
             TrjGetHeaderInt(plain, kTrjFrameCount, values, 1, count, status);
             EXPECT_EQ(-1, values[0]);
             return status;
         }},
        {"frame count after TrjOpenWriteVersion", kTrjOk,
         [&] {
             TrjGetHeaderInt(versioned, kTrjFrameCount, values, 1, count, status);
             EXPECT_EQ(0, values[0]);
             return status;
         }},
        {"a frame value", kTrjNoFrame,
         [&] { return TrjGetFrameValue(plain, 1001, nullptr, 1, count, status), status; }},
        {"flushing", kTrjOk, [&] { return TrjFlush(plain, status), status; }},
        {"flushing an unknown identifier", kTrjNoSuchFile,
         [&] { return TrjFlush(versioned + 100, status), status; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, row.call());
    }
    // Both files stay open until the table is done, because its rows use both identifiers.
    TrjClose(plain, status);
    TrjClose(versioned, status);
}

// Frame numbers below 1 are refused by the internal seek before any index entry is read.
TEST_F(TrjHandles, TheSeekRefusesFramesBelowOneBeforeTheIndex) {
    std::int32_t status;
    const std::int32_t id = OpenRead(FixturePath("v3000_five_frames"), status);
    TrjHandle* handle;
    // The handle behind the identifier is needed to call the internal seek directly and to read
    // the file's own seek counter.
    TrjFindHandle(id, handle, status);
    ASSERT_EQ(kTrjOk, status);
    const std::int64_t seeks = handle->file.SeekCount();
    // The smallest 32-bit value is included because subtracting 1 from it would overflow, so the
    // range check must come before any such arithmetic.
    for (std::int32_t frame : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        TrjSeekFrame(*handle, frame, status);
        EXPECT_EQ(kTrjFailed, status);
    }
    // An unchanged counter shows that the refused frames caused no seek in the file.
    EXPECT_EQ(seeks, handle->file.SeekCount());
    // A read handle flushes nothing.
    TrjFlush(id, status);
    EXPECT_EQ(kTrjOk, status);
    TrjClose(id, status);
}

// The internal list functions: unlinking a handle that is not listed changes nothing.
TEST_F(TrjHandles, UnlinkingAnUnlistedHandleFails) {
    TrjHandle* handle;
    std::int32_t status;
    // Allocation alone does not put the handle in the list, which is the state this test needs;
    // the checks that follow pin down the defaults of a new handle.
    TrjAllocHandle(handle, 2010, status);
    ASSERT_EQ(kTrjOk, status);
    EXPECT_EQ(2010, handle->version);
    EXPECT_EQ(2010, handle->control[0]);
    // The count starts as -1, not 0, so a file whose frames were not counted differs from one
    // known to have none.
    EXPECT_EQ(-1, handle->frameCount);
    EXPECT_EQ(1, handle->moleculeCount);
    // One molecule is assumed from the start, so the list of names already holds one entry, eight
    // blanks long.
    EXPECT_EQ(std::vector<std::string>{"        "}, handle->moleculeNames);
    EXPECT_STREQ("    ", handle->hdr);
    TrjUnlinkHandle(handle, status);
    EXPECT_EQ(kTrjFailed, status);
    TrjHandle* found;
    // The failed unlink did not free the handle, so its identifier can still be read here. The
    // lookup fails because it finds listed handles only.
    TrjFindHandle(handle->identifier, found, status);
    EXPECT_EQ(kTrjFailed, status);
    // No identifier leads to this handle, so TrjClose could not release it and the test must free
    // it directly.
    TrjFreeHandle(handle);
}

}  // namespace
}  // namespace trj_test
