// The trajectory format as the reader reads it: the fixtures are what the independent Python
// writer makes of the format's tables, every fixture reads back as its manifest says, every prefix
// of a good file ends in a clean status, and every version's layout keeps its items inside their
// records.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "trj_test_support.h"

namespace trj_test {
namespace {

using TrjRead = TrjTest;

// The committed fixtures are byte for byte what the independent writer writes now.
TEST_F(TrjRead, FixturesAreWhatTheIndependentWriterWrites) {
    const std::filesystem::path written = QUARZEL_WRITTEN_FIXTURES;
    std::filesystem::remove_all(written);
    const std::string command = std::string("\"") + QUARZEL_PYTHON + "\" \"" +
                                QUARZEL_FIXTURE_WRITER + "\" \"" + written.string() + "\"";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    const std::filesystem::path committed = std::string(QUARZEL_TEST_DATA) + "/trajectory";
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(written)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(committed / name)) << "not committed";
        EXPECT_TRUE(ReadBytes(entry.path().string()) == ReadBytes((committed / name).string()));
        ++compared;
    }
    int expected = 0;
    for (const auto& entry : std::filesystem::directory_iterator(committed))
        if (entry.path().extension() == ".trj" || entry.path().extension() == ".manifest") {
            ++expected;
            EXPECT_TRUE(std::filesystem::exists(written / entry.path().filename()))
                << entry.path().filename() << " is committed but not written";
        }
    EXPECT_EQ(expected, compared);
}

// One table: each fixture with the statements of its manifest (frame count at opening, each
// frame's place and size, every item it holds, the layout's record sizes, the statuses of damaged
// files), all under the allocation cap.
TEST_F(TrjRead, EveryFixtureReadsAsItsManifestSays) {
    const std::vector<std::string> names = FixtureNames();
    ASSERT_GE(names.size(), 40u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string manifest =
            ReadBytes(std::string(QUARZEL_TEST_DATA) + "/trajectory/" + name + ".manifest");
        ASSERT_FALSE(manifest.empty());
        Script(FixturePath(name)).Run(manifest);
        EXPECT_EQ(0, TrjOpenHandleCount());
    }
}

// Reads every frame of a file: each frame's status, then its main record and first triple.
struct Walk {
    std::int32_t end = kTrjOk;
    std::vector<std::vector<double>> frames;
};

Walk WalkFile(const std::string& path, std::int32_t& openStatus) {
    Walk walk;
    std::int32_t id;
    TrjOpen(path.c_str(), kTrjRead, id, openStatus);
    if (openStatus != kTrjOk) return walk;
    for (std::int32_t k = 1;; ++k) {
        TrjGoToFrame(id, k, walk.end);
        if (walk.end != kTrjOk) break;
        std::vector<double> values;
        for (std::int32_t item : {1000, 1001, 1032, int(kTrjFirstTriple)}) {
            double buffer[64];
            std::int32_t count, status;
            TrjGetFrameValue(id, item, buffer, 64, count, status);
            values.push_back(status);
            if (status == kTrjOk) values.insert(values.end(), buffer, buffer + count);
        }
        walk.frames.push_back(values);
    }
    std::int32_t status;
    TrjClose(id, status);
    return walk;
}

// Every prefix of a good file opens and reads a well-formed shorter file or fails cleanly: cut in
// the header 50503, cut in a frame 50519 after the whole frames before it.
TEST_F(TrjRead, EveryPrefixOfAGoodFileEndsCleanly) {
    for (const char* name : {"v3000_all_flags_but_3005", "v2500", "v152"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadBytes(FixturePath(name));
        std::int32_t fullOpen;
        const Walk full = WalkFile(FixturePath(name), fullOpen);
        ASSERT_EQ(kTrjOk, fullOpen);
        ASSERT_EQ(kTrjEndOfFile, full.end);
        const std::string path = TempPath("prefix.trj");
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            SCOPED_TRACE(length);
            WriteFile(path, bytes.substr(0, length));
            std::int32_t openStatus;
            const Walk walk = WalkFile(path, openStatus);
            if (openStatus != kTrjOk) {
                EXPECT_EQ(kTrjOpenFailed, openStatus);
                continue;
            }
            EXPECT_EQ(kTrjEndOfFile, walk.end);
            ASSERT_LT(walk.frames.size(), full.frames.size());
            for (std::size_t k = 0; k < walk.frames.size(); ++k)
                EXPECT_EQ(full.frames[k], walk.frames[k]);
        }
    }
}

// A length field set to an absurd value in each header record and in a frame: a clean status and
// no allocation of that size (the cap would refuse it and fail the test).
TEST_F(TrjRead, AbsurdLengthsAreRefusedBeforeAnythingIsAllocated) {
    const std::string bytes = ReadBytes(FixturePath("v3000_title_extra_bytes"));
    const std::string path = TempPath("absurd.trj");
    int opened = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::string damaged = bytes;
        damaged.replace(at, 4, "\x7f\xff\xff\xf0", 4);
        WriteFile(path, damaged);
        std::int32_t openStatus;
        const Walk walk = WalkFile(path, openStatus);
        EXPECT_TRUE(openStatus == kTrjOk || openStatus == kTrjOpenFailed) << at;
        if (openStatus == kTrjOk) {
            ++opened;
            EXPECT_TRUE(walk.end == kTrjEndOfFile || walk.end == kTrjFrameReadFailed) << at;
        }
    }
    EXPECT_GT(opened, 0);
}

// Every item of every layout lies inside its record, and no two items of a record overlap.
TEST_F(TrjRead, EveryVersionsItemsLieInsideTheirRecords) {
    for (std::int32_t version : {-5,   150,  152,  155,  210,  219,  220,  300,  311,  1999,
                                 2000, 2001, 2002, 2009, 2010, 2011, 2500, 2999, 3000, 4000}) {
        SCOPED_TRACE(version);
        TrjHandle handle;
        handle.version = version;
        handle.headerFlag = 1;
        handle.switches = {1, 1, 1, 1, 0, 1, 1};
        for (int pass = 0; pass < 2; ++pass) {
            std::int32_t status;
            TrjComputeFrameLayout(handle, status);
            ASSERT_EQ(kTrjOk, status);
            std::vector<std::vector<int>> owner(kTrjRecordCount);
            for (int r = 0; r < kTrjRecordCount; ++r)
                owner[r].assign(std::size_t(handle.layout.recordSize[r]), 0);
            auto claim = [&](const TrjPlace& place, int item, int values) {
                if (!place.Present()) return;
                const int bytes = TrjWidthBytes(place.width);
                for (int b = 0; b < bytes * values; ++b) {
                    const std::size_t at = std::size_t(place.offset) + std::size_t(b);
                    ASSERT_LT(at, owner[place.record].size()) << "item " << item;
                    EXPECT_EQ(0, owner[place.record][at]) << "item " << item << " overlaps";
                    owner[place.record][at] = item;
                }
            };
            for (int item = kTrjFirstRealItem; item <= kTrjLastRealItem; ++item)
                claim(TrjRealPlace(handle.layout, item), item, TrjRealValueCount(item));
            for (int i = 0; i < 6; ++i) claim(handle.layout.integer[i], kTrjStepNumber + i, 1);
            claim(handle.layout.secondTripleSwitch, kTrjSecondTripleSwitch, 1);
            claim(handle.layout.thirdTripleSwitch, kTrjThirdTripleSwitch, 1);
            EXPECT_EQ(version >= 2002, handle.layout.secondTripleSwitch.Present());
            EXPECT_EQ(version >= 2010, handle.layout.thirdTripleSwitch.Present());
            EXPECT_EQ(version >= 3000, TrjRealPlace(handle.layout, kTrjRwp).Present());
            // The second pass: record 3 in place of record 4.
            handle.switches[4] = 1;
        }
    }
}

// The conversion between file and host order reverses each element of 4 or 8 bytes and leaves
// other sizes as they are.
TEST_F(TrjRead, SwapCopyConvertsBigEndianElements) {
    const unsigned char file[8] = {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
    double pi;
    TrjSwapCopy(&pi, file, 1, 8, 1);
    EXPECT_DOUBLE_EQ(3.141592653589793, pi);
    unsigned char back[8];
    TrjSwapCopy(back, &pi, 1, 8, 1);
    EXPECT_EQ(0, std::memcmp(file, back, 8));
    const unsigned char ints[8] = {0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFE};
    std::int32_t values[2];
    TrjSwapCopy(values, ints, 2, 4, 1);
    EXPECT_EQ(258, values[0]);
    EXPECT_EQ(-2, values[1]);
    unsigned char pairs[4];
    TrjSwapCopy(pairs, ints, 2, 2, 1);
    EXPECT_EQ(0, std::memcmp(ints, pairs, 4));
}

}  // namespace
}  // namespace trj_test
