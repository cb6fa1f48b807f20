// The pointer-argument forms, as one table in calling order: a file written and read back through
// them alone. Incoming fields are cut after their last non-blank; outgoing fields get at most
// their length in characters, padded with blanks to the smaller of width and field length.
#include <functional>

#include "trj_test_support.h"

namespace trj_test {
namespace {

using TrjByRef = TrjTest;

// One step of the sequence: form labels it in failure output, expected is the status it must end
// with, and call runs it and returns the shared status.
struct Row {
    const char* form;
    std::int32_t expected;
    std::function<std::int32_t()> call;
};

// The rows depend on each other: a file is created, filled, closed, reopened for reading and
// closed again through the one id. Moving or removing a row changes what later rows find.
TEST_F(TrjByRef, EveryFormPassesItsArgumentsByAddress) {
    const std::string path = TempPath("by_ref.trj");
    // The opens are given the length with the eight blanks included, so finding the end of the
    // name is left to them.
    const std::string nameField = path + "        ";
    std::int32_t id = 0, status = -1, count = -1;
    const std::int32_t create = kTrjCreate, read = kTrjRead, version = 3000, one = 1, two = 2,
                       three = 3;
    // The temporary pointer lives until the end of the full expression, so the address from get()
    // stays valid for the call it is passed to and must not be kept longer.
    auto item = [](std::int32_t value) { return std::make_unique<std::int32_t>(value); };
    // The # characters show what an outgoing string call leaves alone.
    std::string fields(30, '#');
    std::int64_t position = -1;
    double reals[9] = {};
    float floats[9] = {};
    std::int32_t ints[4] = {};

    // The lambdas capture by reference, so what one row writes, such as id, is what the next one
    // sees. In the short forms the comma operator makes the call first and then yields status.
    const Row rows[] = {
        {"TrjOpenByRef, name padded with blanks", kTrjOk,
         [&] {
             TrjOpenByRef(nameField.data(), &create, &id, &status, nameField.size());
             return status;
         }},
        {"TrjSetStringByRef, HDR field of 10", kTrjOk,
         [&] {
             // Ten characters go in and the cut leaves four, QPTR, which the reading rows expect
             // back.
             const std::string field = "QPTR      ";
             TrjSetStringByRef(&id, item(kTrjHdrField).get(), field.data(), &one, &status, 10);
             return status;
         }},
        {"TrjSetStringByRef, two title fields of 12, the second blank", kTrjOk,
         [&] {
             // The fields lie end to end without a terminator: characters 0 to 11, then 12 to 23.
             // The second is cut to nothing but still counts as a title line on reading back.
             const std::string field = "title one   " + std::string(12, ' ');
             TrjSetStringByRef(&id, item(kTrjTitle1).get(), field.data(), &two, &status, 12);
             return status;
         }},
        {"TrjSetStringByRef, a field that is too long once cut", kTrjCapacity,
         [&] {
             // The cut leaves five characters, one too many for HDR. The refusal must keep the
             // earlier QPTR, because the reading rows still expect it.
             const std::string field = "QPTRS ";
             TrjSetStringByRef(&id, item(kTrjHdrField).get(), field.data(), &one, &status, 6);
             return status;
         }},
        {"TrjSetHeaderIntByRef, atom list", kTrjOk,
         [&] {
             // The list is not ascending, so one returned in sorted order would fail the later
             // check that ints[1] is 2.
             const std::int32_t list[3] = {0, 2, 1}, three = 3;
             TrjSetHeaderIntByRef(&id, item(kTrjAtomList).get(), list, &three, &status);
             return status;
         }},
        {"TrjSetFrameValueByRef, first triple", kTrjOk,
         [&] {
             // Three values for each of three atoms. They all differ, so finding 8.0 at index 7 on
             // reading back also checks their order.
             const double xyz[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
             const std::int32_t nine = 9;
             TrjSetFrameValueByRef(&id, item(kTrjFirstTriple).get(), xyz, &nine, &status);
             return status;
         }},
        {"TrjSetFrameValueFloatByRef, temperature", kTrjOk,
         [&] {
             const float temperature = 312.5f;
             TrjSetFrameValueFloatByRef(&id, item(kTrjTemperature).get(), &temperature, &one,
                                        &status);
             return status;
         }},
        {"TrjSetFlagByRef, switch 3001", kTrjOk,
         [&] {
             // The number itself is not kept: 9 goes in here and 1 comes back from
             // TrjGetFlagByRef.
             const std::int32_t on = 9;
             TrjSetFlagByRef(&id, item(kTrjFirstSwitch).get(), &on, &one, &status);
             return status;
         }},
        {"TrjSeekFrameByRef in mode 200", kTrjModeCannotRead,
         [&] { return TrjSeekFrameByRef(&id, &one, &status), status; }},
        {"TrjWriteNextFrameByRef", kTrjOk,
         [&] { return TrjWriteNextFrameByRef(&id, &status), status; }},
        {"TrjFlushByRef", kTrjOk, [&] { return TrjFlushByRef(&id, &status), status; }},
        {"TrjCloseByRef", kTrjOk, [&] { return TrjCloseByRef(&id, &status), status; }},
        {"TrjOpenVersionByRef, mode 100 ignores the version", kTrjOk,
         [&] {
             TrjOpenVersionByRef(nameField.data(), &read, &version, &id, &status, nameField.size());
             return status;
         }},
        {"TrjGoToFrameByRef", kTrjOk,
         [&] { return TrjGoToFrameByRef(&id, &one, &status), status; }},
        {"TrjTellByRef", kTrjOk,
         [&] {
             // Reading frame 1 leaves the position at the end of that frame, not at its start.
             TrjTellByRef(&id, &position, &status);
             // A header of 392 bytes (two title lines, three atoms), a frame of 708.
             EXPECT_EQ(392 + 708, position);
             return status;
         }},
        {"TrjGetFrameValueByRef", kTrjOk,
         [&] {
             const std::int32_t capacity = 9;
             TrjGetFrameValueByRef(&id, item(kTrjFirstTriple).get(), reals, &capacity, &count,
                                   &status);
             EXPECT_EQ(9, count);
             EXPECT_EQ(8.0, reals[7]);
             return status;
         }},
        {"TrjGetFrameValueFloatByRef", kTrjOk,
         [&] {
             TrjGetFrameValueFloatByRef(&id, item(kTrjTemperature).get(), floats, &one, &count,
                                        &status);
             EXPECT_EQ(312.5f, floats[0]);
             return status;
         }},
        {"TrjGetHeaderIntByRef", kTrjOk,
         [&] {
             const std::int32_t capacity = 4;
             TrjGetHeaderIntByRef(&id, item(kTrjAtomList).get(), ints, &capacity, &count, &status);
             EXPECT_EQ(3, count);
             EXPECT_EQ(2, ints[1]);
             return status;
         }},
        {"TrjGetFlagByRef", kTrjOk,
         [&] {
             // The atom list left 0 in ints[0], so a 1 there must have been written by this call.
             TrjGetFlagByRef(&id, item(kTrjFirstSwitch).get(), ints, &one, &count, &status);
             EXPECT_EQ(1, ints[0]);
             return status;
         }},
        {"TrjGetStringByRef, HDR into a field of 6, width 256", kTrjOk,
         [&] {
             // The smaller of 256 and 6 is 6: QPTR and two blanks are written, and the other 24
             // characters stay as they were.
             const std::int32_t width = 256;
             TrjGetStringByRef(&id, item(kTrjHdrField).get(), fields.data(), &one, &width, &count,
                               &status, 6);
             EXPECT_EQ("QPTR  ", fields.substr(0, 6));
             EXPECT_EQ(std::string(24, '#'), fields.substr(6));
             return status;
         }},
        {"TrjGetStringByRef, HDR into a field of 10, width 5", kTrjOk,
         [&] {
             // Here the width is the smaller: 5 of the field's 10 characters are written, QPTR and
             // one blank.
             const std::int32_t width = 5;
             fields.assign(30, '#');
             TrjGetStringByRef(&id, item(kTrjHdrField).get(), fields.data(), &one, &width, &count,
                               &status, 10);
             EXPECT_EQ("QPTR #####", fields.substr(0, 10));
             return status;
         }},
        {"TrjGetStringByRef, HDR into a field of 3: refused, the field blank", kTrjCapacity,
         [&] {
             // Four characters do not fit in three, and the text is not shortened to fit: the
             // three characters become blanks, so no partial text is left to be taken for a value.
             const std::int32_t width = 256;
             fields.assign(30, '#');
             TrjGetStringByRef(&id, item(kTrjHdrField).get(), fields.data(), &one, &width, &count,
                               &status, 3);
             EXPECT_EQ("   ###", fields.substr(0, 6));
             return status;
         }},
        {"TrjGetStringByRef, two title lines into fields of 12, width 20", kTrjOk,
         [&] {
             // The smaller of 20 and 12 is 12, so the second line starts at offset 12 and 24 of
             // the 30 characters are written.
             const std::int32_t width = 20;
             fields.assign(30, '#');
             TrjGetStringByRef(&id, item(kTrjTitle1).get(), fields.data(), &two, &width, &count,
                               &status, 12);
             EXPECT_EQ(2, count);
             EXPECT_EQ("title one   " + std::string(12, ' ') + "######", fields);
             return status;
         }},
        {"TrjSeekFrameByRef", kTrjOk,
         [&] { return TrjSeekFrameByRef(&id, &one, &status), status; }},
        {"TrjSeekFrameByRef past the end", kTrjPositioningFailed,
         [&] { return TrjSeekFrameByRef(&id, &three, &status), status; }},
        {"TrjCloseByRef", kTrjOk, [&] { return TrjCloseByRef(&id, &status), status; }},
        {"TrjCloseByRef again", kTrjNoSuchFile,
         [&] { return TrjCloseByRef(&id, &status), status; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        // A mismatch does not stop the loop, so one failed open can make many later rows fail;
        // look at the first failure.
        EXPECT_EQ(row.expected, row.call());
    }
}

}  // namespace
}  // namespace trj_test
