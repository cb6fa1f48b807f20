// The writer: new files byte for byte as the independent writer makes them, values that persist
// from frame to frame, the setters' refusals, appending and updating in place, and every rule
// that keeps a written header and its frames in agreement.
#include <fstream>
#include <functional>

#include "trj_test_support.h"

namespace trj_test {
namespace {

using TrjWrite = TrjTest;

// Drives the writer in its create, append and update modes and checks the statuses it returns as
// well as the bytes it leaves on disk. Small helpers wrap the library calls so that a status or
// value can be compared in place; the value readers record a failure themselves when a read is
// refused. Setters change what the handle holds, and a frame write carries that to the file, so a
// test sets values, writes, and then goes back to a frame, opens the file again or compares its
// bytes. Tests that change a fixture work on a copy in their temporary folder.
std::int32_t Open(const std::string& path, std::int32_t mode, std::int32_t& id) {
    std::int32_t status;
    TrjOpen(path.c_str(), mode, id, status);
    return status;
}
std::int32_t SetReal(std::int32_t id, std::int32_t item, std::vector<double> values) {
    std::int32_t status;
    TrjSetFrameValue(id, item, values.data(), std::int32_t(values.size()), status);
    return status;
}
// The count passed is the vector's size, so an empty list asks for zero values, which the setters'
// refusals rely on.
std::int32_t SetInts(std::int32_t id, std::int32_t item, std::vector<std::int32_t> values) {
    std::int32_t status;
    TrjSetHeaderInt(id, item, values.data(), std::int32_t(values.size()), status);
    return status;
}
std::int32_t SetSwitch(std::int32_t id, std::int32_t item, std::int32_t value) {
    std::int32_t status;
    TrjSetFlag(id, item, &value, 1, status);
    return status;
}
// The pointers borrow the strings' own characters, which live until the call returns.
std::int32_t SetText(std::int32_t id, std::int32_t item, std::vector<std::string> lines) {
    std::vector<const char*> pointers;
    for (const std::string& line : lines) pointers.push_back(line.c_str());
    std::int32_t status;
    TrjSetString(id, item, pointers.data(), std::int32_t(lines.size()), status);
    return status;
}
std::int32_t Write(std::int32_t id) {
    std::int32_t status;
    TrjWriteNextFrame(id, status);
    return status;
}
std::int32_t Close(std::int32_t id) {
    std::int32_t status;
    TrjClose(id, status);
    return status;
}
std::int32_t GoTo(std::int32_t id, std::int32_t frame) {
    std::int32_t status;
    TrjGoToFrame(id, frame, status);
    return status;
}
// The capacity has to cover the whole item: a triple of three atoms needs 9. The result is cut to
// the count the getter gave, and is empty after a refusal, so the caller's comparison fails as
// well.
std::vector<double> Real(std::int32_t id, std::int32_t item, std::int32_t capacity = 1) {
    std::vector<double> values(static_cast<std::size_t>(capacity));
    std::int32_t count, status;
    TrjGetFrameValue(id, item, values.data(), capacity, count, status);
    EXPECT_EQ(kTrjOk, status) << "item " << item;
    values.resize(status == kTrjOk ? std::size_t(count) : 0);
    return values;
}
// Switches have a getter of their own; items from kTrjFirstSwitch upward go there, the others to
// the header integers.
std::vector<std::int32_t> Ints(std::int32_t id, std::int32_t item, std::int32_t capacity = 1) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(capacity));
    std::int32_t count, status;
    if (item >= kTrjFirstSwitch)
        TrjGetFlag(id, item, values.data(), capacity, count, status);
    else
        TrjGetHeaderInt(id, item, values.data(), capacity, count, status);
    EXPECT_EQ(kTrjOk, status) << "item " << item;
    values.resize(status == kTrjOk ? std::size_t(count) : 0);
    return values;
}
// For reads that are expected to fail: it returns the status without recording a failure, which
// Ints would do.
std::int32_t IntStatus(std::int32_t id, std::int32_t item) {
    std::int32_t values[64], count, status;
    TrjGetHeaderInt(id, item, values, 64, count, status);
    return status;
}

// Steps of a quarter are exact in float32 and in float64, so values read back can be compared for
// equality. Two atoms from 1.0 give 1, 1.25, 1.5, 1.75, 2 and 2.25.
std::vector<double> Coordinates(int atoms, double base) {
    std::vector<double> values;
    for (int i = 0; i < 3 * atoms; ++i) values.push_back(base + 0.25 * i);
    return values;
}

// copy_file throws when the target exists, so each copy within a test needs its own name.
std::string CopyFixture(TrjTest& test, const std::string& name, const std::string& as) {
    const std::string path = test.TempPath(as);
    std::filesystem::copy_file(FixturePath(name), path);
    return path;
}

// Offsets at which two files differ.
std::vector<std::size_t> Differences(const std::string& a, const std::string& b) {
    std::vector<std::size_t> at;
    // Files of different lengths fail here, and only their common part is then compared.
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

// HDR is held in the handle until the header goes out with the first frame, so closing before any
// frame leaves nothing of it on disk.
TEST_F(TrjWrite, ACreatedFileWithoutFramesStaysEmpty) {
    const std::string path = TempPath("empty.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjCreate, id));
    EXPECT_EQ(kTrjOk, SetText(id, kTrjHdrField, {"QPTR"}));
    EXPECT_EQ(kTrjOk, Close(id));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(0u, std::filesystem::file_size(path));
}

// Mode 200, the atom list, nine coordinates, four items, a frame, item 1001 changed, a frame:
// the independent writer's file, byte for byte, with every other value repeated in frame 2.
TEST_F(TrjWrite, ARoundTripIsTheIndependentWritersFile) {
    const std::string path = TempPath("written.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjCreate, id));
    // The list comes before the coordinates and out of order, so the file must hold it as given
    // and not as 0, 1, 2. The nine coordinates that follow match its three atoms.
    EXPECT_EQ(kTrjOk, SetInts(id, kTrjAtomList, {2, 0, 1}));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(3, 1.0)));
    EXPECT_EQ(kTrjOk, SetReal(id, 1000, {0.5}));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjTemperature, {300.0}));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjEnergy, {-12.5}));
    EXPECT_EQ(kTrjOk, SetInts(id, kTrjStepNumber, {10}));
    EXPECT_EQ(kTrjModeCannotRead, IntStatus(id, kTrjFrameCount));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(std::vector<std::int32_t>{1}, Ints(id, kTrjFrameCount));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjTemperature, {290.0}));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(std::vector<std::int32_t>{2}, Ints(id, kTrjFrameCount));
    EXPECT_EQ(kTrjOk, Close(id));
    EXPECT_TRUE(ReadBytes(path) == ReadBytes(FixturePath("v3000_written_two_frames")));
}

// The call receives the identifier when the row is run. Anything it captures by reference has to
// outlive the rows.
struct SetterRow {
    const char* name;
    std::int32_t expected;
    std::function<std::int32_t(std::int32_t id)> call;
};

// Rows run in order on one handle, so an accepted row sets the state that later refusals must
// leave alone. A failing row does not stop the ones after it.
void RunRows(std::int32_t id, const std::vector<SetterRow>& rows) {
    for (const SetterRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.expected, row.call(id));
    }
}

// Twelve buffers of 256 characters and a terminator are offered, so the line asked for has to be
// below 12. The text comes back with its padding.
std::string Text(std::int32_t id, std::int32_t item, std::int32_t line = 0) {
    std::vector<std::vector<char>> buffers(12, std::vector<char>(257));
    std::vector<char*> pointers;
    for (auto& buffer : buffers) pointers.push_back(buffer.data());
    std::int32_t count, status;
    TrjGetString(id, item, pointers.data(), 12, 256, count, status);
    EXPECT_EQ(kTrjOk, status);
    return buffers[std::size_t(line)].data();
}

TEST_F(TrjWrite, SettersRefuseWhatTheHeaderCannotHold) {
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(TempPath("refusals.trj"), kTrjCreate, id));
    // One character more than the 80 of a title line.
    const std::string line81(81, 'a');
    const std::vector<std::string> eleven(11, "line");
    RunRows(id, {
                    {"HDR of four characters", kTrjOk,
                     [](std::int32_t i) { return SetText(i, kTrjHdrField, {"QPTR"}); }},
                    {"HDR of five characters", kTrjCapacity,
                     [](std::int32_t i) { return SetText(i, kTrjHdrField, {"QPTRS"}); }},
                    {"HDR of two lines", kTrjCapacity,
                     [](std::int32_t i) {
                         return SetText(i, kTrjHdrField, {"QPTR", "QPTR"});
                     }},
                    {"two title lines", kTrjOk,
                     [](std::int32_t i) {
                         return SetText(i, kTrjTitle1, {"first", "second"});
                     }},
                    {"eleven title lines", kTrjCapacity,
                     [&](std::int32_t i) { return SetText(i, kTrjTitle1, eleven); }},
                    {"a title line of 81", kTrjCapacity,
                     [&](std::int32_t i) {
                         // The first line fits and the second does not, so looking at the first
                         // alone would let this through.
                         return SetText(i, kTrjTitle1, {"x", line81});
                     }},
                    {"a negative line count", kTrjCapacity,
                     [](std::int32_t i) {
                         std::int32_t status;
                         // SetText cannot express a negative count, so the library is called
                         // directly. The lines are null: the count has to be refused before they
                         // are looked at.
                         TrjSetString(i, kTrjTitle1, nullptr, -1, status);
                         return status;
                     }},
                    {"text item 4007", kTrjItemOutOfRange,
                     [](std::int32_t i) { return SetText(i, 4007, {"x"}); }},
                    {"a molecule name of nine", kTrjCapacity,
                     [](std::int32_t i) { return SetText(i, kTrjMoleculeNames, {"ABCDEFGHI"}); }},
                    {"a string of 81", kTrjCapacity,
                     [&](std::int32_t i) { return SetText(i, kTrjString1, {line81}); }},
                    {"2018 of 4", kTrjValueOutOfRange,
                     [](std::int32_t i) { return SetInts(i, kTrjHeaderFlag, {4}); }},
                    {"2018 of -1", kTrjValueOutOfRange,
                     [](std::int32_t i) { return SetInts(i, kTrjHeaderFlag, {-1}); }},
                    {"2017 is read-only", kTrjCannotSet,
                     [](std::int32_t i) { return SetInts(i, kTrjControlBlockItem, {1}); }},
                    {"2001 is read-only", kTrjCannotSet,
                     [](std::int32_t i) { return SetInts(i, kTrjVersion, {1}); }},
                    {"2021 is outside the setter's range", kTrjItemOutOfRange,
                     [](std::int32_t i) { return SetInts(i, kTrjFrameCount, {1}); }},
                    {"2011 with two values", kTrjCapacity,
                     [](std::int32_t i) {
                         return SetInts(i, kTrjStepNumber, {1, 2});
                     }},
                    {"2020 with two values", kTrjCapacity,
                     [](std::int32_t i) {
                         return SetInts(i, kTrjMoleculeSum, {1, 2});
                     }},
                    {"no values", kTrjCapacity,
                     [](std::int32_t i) { return SetInts(i, kTrjStepNumber, {}); }},
                    {"3008 follows from the triples", kTrjCannotSet,
                     [](std::int32_t i) { return SetSwitch(i, kTrjSecondTripleSwitch, 1); }},
                    {"switch 3010", kTrjItemOutOfRange,
                     [](std::int32_t i) { return SetSwitch(i, 3010, 1); }},
                    {"item 1062 with five values", kTrjCapacity,
                     [](std::int32_t i) {
                         return SetReal(i, 1062, {1, 2, 3, 4, 5});
                     }},
                    {"item 999", kTrjItemOutOfRange,
                     [](std::int32_t i) { return SetReal(i, 999, {1}); }},
                    {"item 1103 of version 3000", kTrjOk,
                     [](std::int32_t i) { return SetReal(i, kTrjRwp, {0.5}); }},
                });
    // The refused rows came after the accepted ones, so HDR and the two title lines must still be
    // those first set.
    EXPECT_EQ("QPTR", Text(id, kTrjHdrField));
    EXPECT_EQ(std::vector<std::int32_t>{2}, Ints(id, kTrjTitleLineCount1));
    // Title lines are padded with blanks to 80 characters: 6 of text and 74 blanks.
    EXPECT_EQ("second" + std::string(74, ' '), Text(id, kTrjTitle1, 1));
    EXPECT_EQ(kTrjOk, Close(id));

    // A handle opened for reading takes no setter.
    ASSERT_EQ(kTrjOk, Open(FixturePath("v3000_five_frames"), kTrjRead, id));
    // Each kind of setter is tried, since each is a separate entry into the library. Writing a
    // frame is refused too, but with the status for a header that could not be written and not
    // with kTrjReadOnly.
    RunRows(id,
            {
                {"frame value", kTrjReadOnly, [](std::int32_t i) { return SetReal(i, 1001, {1}); }},
                {"header integer", kTrjReadOnly,
                 [](std::int32_t i) { return SetInts(i, kTrjStepNumber, {1}); }},
                {"switch", kTrjReadOnly, [](std::int32_t i) { return SetSwitch(i, 3001, 1); }},
                {"text", kTrjReadOnly,
                 [](std::int32_t i) { return SetText(i, kTrjHdrField, {"ABCD"}); }},
                {"float frame value", kTrjReadOnly,
                 [](std::int32_t i) {
                     // SetReal goes through the double setter only, so the float one is called
                     // directly.
                     float value = 1;
                     std::int32_t status;
                     TrjSetFrameValueFloat(i, 1001, &value, 1, status);
                     return status;
                 }},
                {"writing a frame", kTrjHeaderWriteFailed, Write},
            });
    EXPECT_EQ(kTrjOk, Close(id));
    // The identifier names no open file after the close, and that is reported before the item or
    // value matters.
    EXPECT_EQ(kTrjNoSuchFile, SetReal(id, 1001, {1}));
}

// A new file with 2018 = 0 and switch 3006 = 1 carries no record 7, and reads back frame by frame.
TEST_F(TrjWrite, NoRecordSevenWithoutTheFlagWord) {
    const std::string path = TempPath("no_record_7.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjCreate, id));
    EXPECT_EQ(kTrjOk, SetSwitch(id, kTrjSwitch3006, 1));
    EXPECT_EQ(kTrjOk, SetSwitch(id, kTrjSwitch3007, 5));
    EXPECT_EQ(kTrjOk, SetReal(id, 1067, {67.5}));
    EXPECT_EQ(kTrjOk, SetReal(id, 1070, {70.5}));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(2, 1.0)));
    for (int k = 1; k <= 3; ++k) {
        // The step number marks each frame, so a reader that took the wrong frame size would find
        // the wrong number, or none, from frame 2 on.
        EXPECT_EQ(kTrjOk, SetInts(id, kTrjStepNumber, {k}));
        EXPECT_EQ(kTrjOk, Write(id));
    }
    EXPECT_EQ(kTrjOk, Close(id));
    ASSERT_EQ(kTrjOk, Open(path, kTrjRead, id));
    TrjHandle* handle;
    std::int32_t status;
    TrjFindHandle(id, handle, status);
    // The reader works out the layout from the header alone, so an empty record here means that it
    // agrees with the writer about what was left out.
    EXPECT_EQ(0, handle->layout.recordSize[TrjRecordIndex(7)]);
    // Leaving out record 7 must not take record 8 with it.
    EXPECT_EQ(8, handle->layout.recordSize[TrjRecordIndex(8)]);
    EXPECT_EQ(3, handle->frameCount);
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(kTrjOk, GoTo(id, k));
        EXPECT_EQ(std::vector<std::int32_t>{k}, Ints(id, kTrjStepNumber));
        EXPECT_EQ(std::vector<double>{70.5}, Real(id, 1070));
        EXPECT_EQ(Coordinates(2, 1.0), Real(id, kTrjFirstTriple, 6));
    }
    // One past the last frame is the end of the file, not a damaged frame.
    EXPECT_EQ(kTrjEndOfFile, GoTo(id, 4));
    EXPECT_EQ(kTrjOk, Close(id));
}

TEST_F(TrjWrite, AppendNeedsAWritableVersion) {
    std::int32_t id;
    // Both modes open the file for writing, so even a case that is to be refused works on a copy.
    EXPECT_EQ(kTrjVersionNotWritable, Open(CopyFixture(*this, "v2001", "old.trj"), kTrjAppend, id));
    EXPECT_EQ(kTrjVersionNotWritable,
              Open(CopyFixture(*this, "v2500", "v2500.trj"), kTrjUpdate, id));
    const std::string missing = TempPath("missing.trj");
    // Append creates a missing file and then finds no header in it; the empty file stays behind.
    // Update creates nothing and fails at the opening.
    EXPECT_EQ(kTrjHeaderUnreadable, Open(missing, kTrjAppend, id));
    EXPECT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(0u, std::filesystem::file_size(missing));
    EXPECT_EQ(kTrjOpenFailed, Open(TempPath("missing too.trj"), kTrjUpdate, id));
    // None of the four failed openings may leave a handle listed.
    EXPECT_EQ(0, TrjOpenHandleCount());
}

// Modes 300 and 400: a read right after a write gives the frame asked for; appended frames start
// from cleared buffers, not from a frame the count read.
TEST_F(TrjWrite, AReadAfterAWriteGivesTheFrameAskedFor) {
    std::int32_t id;
    const std::string appended = CopyFixture(*this, "v3000_five_frames", "appended.trj");
    ASSERT_EQ(kTrjOk, Open(appended, kTrjAppend, id));
    // Opening for append has already counted the fixture's five frames, so the next write makes
    // frame 6.
    EXPECT_EQ(std::vector<std::int32_t>{5}, Ints(id, kTrjFrameCount));
    EXPECT_EQ(kTrjOk, SetInts(id, kTrjStepNumber, {600}));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(3, 6.0)));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(std::vector<std::int32_t>{6}, Ints(id, kTrjFrameCount));
    // The write left the file at its end; the read has to find frame 6 from there on the same
    // handle.
    ASSERT_EQ(kTrjOk, GoTo(id, 6));
    EXPECT_EQ(std::vector<std::int32_t>{600}, Ints(id, kTrjStepNumber));
    // Only the step number and the first triple were set since the opening, so these two items
    // must be zero in the new frame.
    EXPECT_EQ(std::vector<double>{0.0}, Real(id, kTrjTemperature));
    EXPECT_EQ(std::vector<double>{0.0}, Real(id, kTrjRwp));
    ASSERT_EQ(kTrjOk, GoTo(id, 2));
    EXPECT_EQ(std::vector<std::int32_t>{200}, Ints(id, kTrjStepNumber));
    // Frame 2 is loaded when this is set, yet in append mode the write goes to the end: the result
    // is frame 7, and frame 2 is not overwritten.
    EXPECT_EQ(kTrjOk, SetInts(id, kTrjStepNumber, {700}));
    EXPECT_EQ(kTrjOk, Write(id));
    ASSERT_EQ(kTrjOk, GoTo(id, 7));
    EXPECT_EQ(std::vector<std::int32_t>{700}, Ints(id, kTrjStepNumber));
    // Step numbers in the fixture are 100 times the frame number, so 300 shows that an old frame
    // is still found after two frames were added.
    ASSERT_EQ(kTrjOk, GoTo(id, 3));
    EXPECT_EQ(std::vector<std::int32_t>{300}, Ints(id, kTrjStepNumber));
    EXPECT_EQ(kTrjOk, Close(id));

    const std::string updated = CopyFixture(*this, "v3000_five_frames", "updated.trj");
    ASSERT_EQ(kTrjOk, Open(updated, kTrjUpdate, id));
    ASSERT_EQ(kTrjOk, GoTo(id, 4));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjEnergy, {99.5}));
    EXPECT_EQ(kTrjOk, Write(id));
    // Another frame is read in between, so that the second visit to frame 4 has to take its energy
    // from the file and not from the handle's buffers.
    ASSERT_EQ(kTrjOk, GoTo(id, 5));
    EXPECT_EQ(std::vector<std::int32_t>{500}, Ints(id, kTrjStepNumber));
    ASSERT_EQ(kTrjOk, GoTo(id, 4));
    EXPECT_EQ(std::vector<double>{99.5}, Real(id, kTrjEnergy));
    EXPECT_EQ(kTrjOk, Close(id));
}

// Update mode: frame 4's energy rewritten changes those eight bytes only; the count stays and
// frame 4 stays current.
TEST_F(TrjWrite, UpdatingAFrameChangesItsBytesOnly) {
    const std::string path = CopyFixture(*this, "v3000_five_frames", "update.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjUpdate, id));
    ASSERT_EQ(kTrjOk, GoTo(id, 4));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjEnergy, {-7.75}));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(std::vector<std::int32_t>{5}, Ints(id, kTrjFrameCount));
    // Writing in update mode does not move on to frame 5, so a second write would go to frame 4
    // again.
    EXPECT_EQ(std::vector<std::int32_t>{4}, Ints(id, kTrjCurrentFrame));
    EXPECT_EQ(std::vector<double>{-7.75}, Real(id, kTrjEnergy));
    EXPECT_EQ(kTrjOk, Close(id));
    // Frame 4 starts at 232 + 3 x 708; item 1032 at +436 of the main record's payload.
    const std::size_t energy = 232 + 3 * 708 + 4 + 436;
    const std::vector<std::size_t> changed =
        Differences(ReadBytes(FixturePath("v3000_five_frames")), ReadBytes(path));
    ASSERT_FALSE(changed.empty());
    // Only bounds are checked, because a byte of the new value may happen to equal the old one and
    // then is not listed.
    EXPECT_GE(changed.front(), energy);
    EXPECT_LT(changed.back(), energy + 8);
}

// A title line changed in place, in a file whose title records hold bytes after their lines: those
// 80 bytes change and nothing else (the record keeps its length and its extra bytes).
TEST_F(TrjWrite, UpdatingATitleLineChangesItsBytesOnly) {
    const std::string path = CopyFixture(*this, "v3000_title_extra_bytes", "title.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjUpdate, id));
    // The title has two lines in the file, and an update may not change their number, since that
    // would change the length of the header and move every frame. The string of another length is
    // refused as well.
    EXPECT_EQ(kTrjCapacity, SetText(id, kTrjTitle1, {"only one line"}));
    EXPECT_EQ(kTrjCapacity, SetText(id, kTrjString1, {"first string!"}));
    // The second line is given as it already stands, so that only the first one's bytes can
    // differ.
    EXPECT_EQ(kTrjOk, SetText(id, kTrjTitle1, {"Quellan run of famotidine", "second title line"}));
    // No frame is current yet, so there is nowhere to write. The new title stays in the handle and
    // reaches the file with the write after frame 2 is read.
    EXPECT_EQ(kTrjPositioningFailed, Write(id));
    ASSERT_EQ(kTrjOk, GoTo(id, 2));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(kTrjOk, Close(id));
    // The first line follows record 1 (8 + 84 bytes), the title record's length and its n.
    const std::size_t line = 92 + 4 + 4;
    const std::vector<std::size_t> changed =
        Differences(ReadBytes(FixturePath("v3000_title_extra_bytes")), ReadBytes(path));
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(changed.front(), line);
    EXPECT_LT(changed.back(), line + 80);
    ASSERT_EQ(kTrjOk, Open(path, kTrjRead, id));
    // 25 characters of text and 55 blanks make the 80 of the line.
    EXPECT_EQ("Quellan run of famotidine" + std::string(55, ' '), Text(id, kTrjTitle1));
    EXPECT_EQ(kTrjOk, Close(id));
}

// Once the header is written, nothing that shapes the frames can be set, in every mode; each
// refusal changes nothing.
TEST_F(TrjWrite, TheFrameLayoutIsFixedOnceTheHeaderIsWritten) {
    // Each entry gives back an open handle whose header is already on disk with no atoms and all
    // the checked switches at 0. The openings run one after another because each handle is closed
    // before the next is made.
    struct Opened {
        const char* name;
        std::function<std::int32_t()> open;
    };
    const Opened handles[] = {
        {"mode 200 after the first frame",
         [&] {
             std::int32_t id;
             EXPECT_EQ(kTrjOk, Open(TempPath("created.trj"), kTrjCreate, id));
             // A frame without any setter before it is enough to write the header, and that fixes
             // the atom count at 0.
             EXPECT_EQ(kTrjOk, Write(id));
             return id;
         }},
        {"mode 300",
         [&] {
             std::int32_t id;
             EXPECT_EQ(kTrjOk,
                       Open(CopyFixture(*this, "v3000_no_atoms", "append.trj"), kTrjAppend, id));
             return id;
         }},
        {"mode 400",
         [&] {
             std::int32_t id;
             EXPECT_EQ(kTrjOk,
                       Open(CopyFixture(*this, "v3000_no_atoms", "update.trj"), kTrjUpdate, id));
             EXPECT_EQ(kTrjOk, GoTo(id, 1));
             return id;
         }},
    };
    // The triples hold six values, a valid size for two atoms, and would set the count in a new
    // file. Here they are refused because the header already says N = 0.
    std::vector<SetterRow> refused = {
        {"2018", kTrjCannotSet, [](std::int32_t i) { return SetInts(i, kTrjHeaderFlag, {1}); }},
        {"2008", kTrjCannotSet,
         [](std::int32_t i) {
             return SetInts(i, kTrjAtomList, {0, 1});
         }},
        {"1071 while N = 0", kTrjCannotSet,
         [](std::int32_t i) { return SetReal(i, kTrjFirstTriple, Coordinates(2, 0)); }},
        {"1072 while N = 0", kTrjCannotSet,
         [](std::int32_t i) { return SetReal(i, kTrjSecondTriple, Coordinates(2, 0)); }},
        {"1073 while N = 0", kTrjCannotSet,
         [](std::int32_t i) { return SetReal(i, kTrjThirdTriple, Coordinates(2, 0)); }},
    };
    // The item is captured by value: the rows run after this loop has ended.
    for (std::int32_t item = kTrjSwitch3002; item <= kTrjSwitch3007; ++item)
        refused.push_back(
            {"a switch", kTrjCannotSet, [item](std::int32_t i) { return SetSwitch(i, item, 1); }});
    for (const Opened& opened : handles) {
        SCOPED_TRACE(opened.name);
        const std::int32_t id = opened.open();
        RunRows(id, refused);
        // The refused calls must not have touched the handle either, or a later frame would be
        // written in another layout than the header describes.
        EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, kTrjHeaderFlag));
        EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, kTrjAtomCount));
        for (std::int32_t item = kTrjSwitch3002; item <= kTrjSwitch3007; ++item)
            EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, item));
        EXPECT_EQ(kTrjOk, Close(id));
    }
}

// In mode 200 after the first frame the other header items are accepted and not written.
TEST_F(TrjWrite, OtherHeaderItemsAreAcceptedAndNotWrittenAfterTheFirstFrame) {
    const std::string path = TempPath("accepted.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjCreate, id));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(1, 0)));
    EXPECT_EQ(kTrjOk, Write(id));
    std::int32_t status;
    // The header is read from the file while the handle is still open, so what was written has to
    // be pushed out first.
    TrjFlush(id, status);
    ASSERT_EQ(kTrjOk, status);
    // One atom: a header of 224 bytes.
    const std::string header = ReadBytes(path).substr(0, 224);
    // None of these shapes the frames, so they are taken without complaint. This is the difference
    // from the header flag and switches 3002 to 3007, which are refused once the header is
    // written.
    EXPECT_EQ(kTrjOk, SetInts(id, kTrjMoleculeSum, {5}));
    EXPECT_EQ(kTrjOk, SetSwitch(id, 3001, 1));
    EXPECT_EQ(kTrjOk, SetText(id, kTrjHdrField, {"QPTR"}));
    EXPECT_EQ(kTrjOk, SetText(id, kTrjTitle1, {"late"}));
    // A second frame is written after the setters, so a writer that put the header out again with
    // each frame would be caught by the comparison below.
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(kTrjOk, Close(id));
    EXPECT_EQ(header, ReadBytes(path).substr(0, 224));
    ASSERT_EQ(kTrjOk, Open(path, kTrjRead, id));
    EXPECT_EQ(std::vector<std::int32_t>{2}, Ints(id, kTrjFrameCount));
    // HDR was still unset when the header was written, which gives four blanks; the later text is
    // not in the file.
    EXPECT_EQ("    ", Text(id, kTrjHdrField));
    EXPECT_EQ(kTrjOk, Close(id));
}

// The atom list and the atom count agree: a list of another length is refused, a triple whose
// count is not 3N changes nothing, and a first frame without a list writes 0 ... N-1.
TEST_F(TrjWrite, TheAtomListAgreesWithTheAtomCount) {
    const std::string path = TempPath("atoms.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjCreate, id));
    // Seven values are not a whole number of atoms, so no count can be taken from them and N stays
    // 0.
    EXPECT_EQ(kTrjAbsent, SetReal(id, kTrjFirstTriple, {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, kTrjAtomCount));
    // While N is 0, the first accepted triple sets it: nine values give three atoms. From here on
    // lists and triples have to match it.
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(3, 2.0)));
    EXPECT_EQ(std::vector<std::int32_t>{3}, Ints(id, kTrjAtomCount));
    EXPECT_EQ(kTrjCapacity, SetInts(id, kTrjAtomList, {0, 1}));
    // The refused list was not kept, so the handle still has none and the first frame will write
    // the default.
    EXPECT_EQ(kTrjAbsent, IntStatus(id, kTrjAtomList));
    EXPECT_EQ(kTrjAbsent, SetReal(id, kTrjSecondTriple, Coordinates(2, 0)));
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjThirdTriple, Coordinates(3, -1.0)));
    EXPECT_EQ(kTrjOk, Write(id));
    // A triple can still be added after the header is written, since N = 3 already allows it and
    // each frame says for itself which triples it holds. Frame 2 is therefore larger than frame 1.
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjSecondTriple, Coordinates(3, 9.0)));
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(kTrjOk, Close(id));

    ASSERT_EQ(kTrjOk, Open(path, kTrjRead, id));
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), Ints(id, kTrjAtomList, 3));
    // Nothing was set here, so the writer filled in a single entry with all three atoms.
    EXPECT_EQ(std::vector<std::int32_t>{3}, Ints(id, kTrjMoleculeArray1));
    ASSERT_EQ(kTrjOk, GoTo(id, 1));
    EXPECT_EQ(Coordinates(3, 2.0), Real(id, kTrjFirstTriple, 9));
    EXPECT_EQ(Coordinates(3, -1.0), Real(id, kTrjThirdTriple, 9));
    // The switch belongs to the frame that was read: 0 in frame 1, although frame 2 holds the
    // second triple.
    EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, kTrjSecondTripleSwitch));
    ASSERT_EQ(kTrjOk, GoTo(id, 2));
    // The third triple, once set, stays in every later frame.
    EXPECT_EQ(Coordinates(3, -1.0), Real(id, kTrjThirdTriple, 9));
    EXPECT_EQ(Coordinates(3, 9.0), Real(id, kTrjSecondTriple, 9));
    // The two frames differ in size, so the count cannot come from dividing the file's length by
    // the size of the first.
    EXPECT_EQ(std::vector<std::int32_t>{2}, Ints(id, kTrjFrameCount));
    EXPECT_EQ(kTrjOk, Close(id));
}

// Update mode: a frame of another size, a header of another size, a header that cannot be written
// back and a write without a current frame are refused and write nothing.
TEST_F(TrjWrite, UpdatesThatWouldMisplaceFramesAreRefused) {
    const std::string path = CopyFixture(*this, "v3000_five_frames", "sizes.trj");
    const std::string before = ReadBytes(path);
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjUpdate, id));
    // No frame has been read since the opening, so none is current to be replaced.
    EXPECT_EQ(kTrjPositioningFailed, Write(id));
    ASSERT_EQ(kTrjOk, GoTo(id, 2));
    // The setter accepts the triple because its nine values fit N = 3. Only the write sees that
    // frame 2 would grow, and that it would then run over the start of frame 3.
    EXPECT_EQ(kTrjOk, SetReal(id, kTrjSecondTriple, Coordinates(3, 0)));
    EXPECT_EQ(kTrjFrameWriteFailed, Write(id));
    // These are refused by the setters already, before any write, because a header of another
    // length would move all the frames.
    EXPECT_EQ(kTrjCapacity, SetText(id, kTrjTitle1, {"a new title line"}));
    EXPECT_EQ(kTrjCapacity, SetText(id, kTrjString1, {"longer"}));
    EXPECT_EQ(kTrjCannotSet, SetInts(id, kTrjMoleculeSum, {1}));
    EXPECT_EQ(kTrjOk, Close(id));
    EXPECT_TRUE(before == ReadBytes(path));

    ASSERT_EQ(kTrjOk, Open(CopyFixture(*this, "v3000_two_molecules", "two.trj"), kTrjUpdate, id));
    // "ABCD" has the right length for HDR, so the refusal comes from the file's header, which
    // cannot be written back, and not from the text.
    for (std::int32_t item :
         {int(kTrjHdrField), int(kTrjTitle1), int(kTrjMoleculeNames), int(kTrjString1)})
        EXPECT_EQ(kTrjCannotSet, SetText(id, item, {"ABCD"})) << item;
    EXPECT_EQ(kTrjOk, Close(id));
}

// A refused text setter leaves the header written; a successful one has it written back first.
// Record 1 of this file has a leading length of 83, which only a header written back mends.
TEST_F(TrjWrite, OnlyASuccessfulTextSetterRewritesTheHeader) {
    const std::string path = CopyFixture(*this, "damaged_record_1_length_83", "rewrite.trj");
    std::int32_t id;
    ASSERT_EQ(kTrjOk, Open(path, kTrjUpdate, id));
    ASSERT_EQ(kTrjOk, GoTo(id, 1));
    // Three characters do not fill the four of HDR, so this is refused in update mode.
    EXPECT_EQ(kTrjCapacity, SetText(id, kTrjHdrField, {"QPT"}));
    EXPECT_EQ(kTrjOk, Write(id));
    // Lengths are big-endian, so byte 3 is the low byte of the first record's length. It is still
    // 83: the write replaced the frame and left the header alone.
    EXPECT_EQ(83, std::uint8_t(ReadBytes(path)[3]));
    EXPECT_EQ(kTrjOk, SetText(id, kTrjHdrField, {"QPTS"}));
    // The accepted text marks the header as changed, so this write puts the header back before the
    // frame, with the correct length of 84.
    EXPECT_EQ(kTrjOk, Write(id));
    EXPECT_EQ(kTrjOk, Close(id));
    const std::string after = ReadBytes(path);
    EXPECT_EQ(84, std::uint8_t(after[3]));
    EXPECT_EQ("QPTS", after.substr(4, 4));
    // Byte 3 is the length, 83 become 84. HDR takes bytes 4 to 7 and the old text already began
    // with QPT, so only its last character differs. The frame was written back unchanged.
    EXPECT_EQ((std::vector<std::size_t>{3, 7}),
              Differences(ReadBytes(FixturePath("damaged_record_1_length_83")), after));
}

// A new file of a version whose frames would read differently is refused before the file is
// touched, and takes no identifier; appending and updating ignore the version.
TEST_F(TrjWrite, OnlyWritableVersionsAreCreated) {
    const std::string path = CopyFixture(*this, "v3000_five_frames", "kept.trj");
    std::int32_t id, status;
    ASSERT_EQ(kTrjOk, Open(FixturePath("v3000_five_frames"), kTrjRead, id));
    // Identifiers go up by one with each successful opening. This one is kept to show later that
    // the refused openings used none.
    const std::int32_t before = id;
    EXPECT_EQ(kTrjOk, Close(id));
    // The path names a good file, so a refusal that came after the file was emptied for writing
    // would show in the comparison below.
    for (std::int32_t version : {2500, 2009, 150, -1}) {
        TrjOpenVersion(path.c_str(), kTrjCreate, version, id, status);
        EXPECT_EQ(kTrjOpenFailed, status) << version;
    }
    EXPECT_TRUE(ReadBytes(path) == ReadBytes(FixturePath("v3000_five_frames")));
    // The version given is one that create refuses, but append takes the version from the file,
    // which is 3000.
    TrjOpenVersion(path.c_str(), kTrjAppend, 2500, id, status);
    ASSERT_EQ(kTrjOk, status);
    // The four refused openings in between took no number.
    EXPECT_EQ(before + 1, id);
    EXPECT_EQ(std::vector<std::int32_t>{3000}, Ints(id, kTrjVersion));
    EXPECT_EQ(kTrjOk, Close(id));
    // 2010 is accepted while 2009 above is refused, which puts the lower limit between them.
    for (std::int32_t version : {2010, 3000, 4000}) {
        const std::string created = TempPath("v" + std::to_string(version) + ".trj");
        TrjOpenVersion(created.c_str(), kTrjCreate, version, id, status);
        ASSERT_EQ(kTrjOk, status) << version;
        EXPECT_EQ(std::vector<std::int32_t>{0}, Ints(id, kTrjFrameCount));
        // Item 1103 exists from version 3000 on. For 2010 the setter answers that it is absent,
        // and the file can still be written and read back.
        EXPECT_EQ(version >= 3000 ? kTrjOk : kTrjAbsent, SetReal(id, kTrjRwp, {0.25}));
        EXPECT_EQ(kTrjOk, SetReal(id, kTrjFirstTriple, Coordinates(1, 0)));
        EXPECT_EQ(kTrjOk, Write(id));
        EXPECT_EQ(kTrjOk, Close(id));
        ASSERT_EQ(kTrjOk, Open(created, kTrjRead, id));
        EXPECT_EQ(std::vector<std::int32_t>{version}, Ints(id, kTrjVersion));
        EXPECT_EQ(std::vector<std::int32_t>{1}, Ints(id, kTrjFrameCount));
        EXPECT_EQ(kTrjOk, GoTo(id, 1));
        EXPECT_EQ(kTrjOk, Close(id));
    }
}

}  // namespace
}  // namespace trj_test
