// What lies under a trajectory-file identifier: the handle of an open file with its header, frame
// layout, frame buffers and frame index, the process-wide list of handles, and the steps that
// read and write the file's records. Inside the library and its tests only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "trajectory/trj_file.h"
#include "trajectory/trj_library.h"

using TrjControlBlock = std::array<std::int32_t, 20>;

// Frame records in file order: the main record, then records 2 to 9.
constexpr int kTrjMainRecord = 0;
constexpr int kTrjRecordCount = 9;
constexpr int TrjRecordIndex(int recordNumber) {
    return recordNumber - 1;
}

enum class TrjWidth : std::uint8_t { kNone, kFloat32, kFloat64, kInt32 };

// Where an item sits in the frame buffers: record, byte offset and width of each of its values.
struct TrjPlace {
    std::int8_t record = -1;
    TrjWidth width = TrjWidth::kNone;
    std::uint16_t offset = 0;
    bool Present() const { return record >= 0; }
};

// The frame layout of one version and set of header flags, decided in one place
// (TrjComputeFrameLayout, TrjPrepareWrite); everything else reads it.
struct TrjFrameLayout {
    std::array<std::int32_t, kTrjRecordCount> recordSize{};  // 0: not in the frame
    std::array<TrjPlace, kTrjLastRealItem - kTrjFirstRealItem + 1> real{};
    std::array<TrjPlace, kTrjRecord6Integer - kTrjStepNumber + 1> integer{};  // 2011-2016
    TrjPlace secondTripleSwitch;                                              // 3008
    TrjPlace thirdTripleSwitch;                                               // 3009
    std::int32_t coordinateBytes = 8;  // of the first and second triples; the third is float64
};

// Three coordinate arrays (X, Y, Z), N values each, bytes as in the file.
struct TrjTriple {
    bool exists = false;
    std::array<std::vector<unsigned char>, 3> axis;
};

// One frame as its records hold it (file byte order); values are converted on every access.
struct TrjFrameBuffers {
    std::array<std::vector<unsigned char>, kTrjRecordCount> record;
    std::array<TrjTriple, 3> triple;
    std::int64_t bytes = 0;  // the frame's size in the file, framing included
};

// A title record: its lines (80 characters each), its stored length and what follows its lines.
struct TrjTitle {
    std::vector<std::string> lines;
    std::int32_t recordLength = 4;
    std::vector<unsigned char> extra;
};

struct TrjHandle {
    TrjHandle* next = nullptr;
    TrjFile file;
    // Entry k (from 1) at [k - 1]: the offset of frame k; entries up to indexCount are known.
    std::vector<std::int64_t> frameIndex;
    std::int32_t identifier = 0;
    std::int32_t currentFrame = 0;  // 0: no frame read
    std::int32_t frameCount = -1;   // -1: not counted
    std::int32_t indexCapacity = 0;
    std::int32_t indexCount = 0;
    std::int32_t mode = 0;
    std::int32_t headerWritten = 0;
    std::int32_t swap = 1;
    std::string fileName;

    // The header in host order; the flag word and switches also as stored, which a header that
    // is written back keeps.
    TrjControlBlock control{};
    std::int32_t version = 0;
    std::int32_t headerFlag = 0;
    std::array<std::int32_t, 7> switches{};  // 3001-3007, 0 or 1
    std::int32_t storedHeaderFlag = 0;
    std::array<std::int32_t, 7> storedSwitches{};
    std::int32_t moleculeCount = 1;
    std::int32_t atomCount = 0;
    std::int32_t moleculeSum = 0;  // item 2020
    std::array<std::int32_t, 2> oldSystemIntegers{};
    bool moleculeArraysPresent = false;
    std::vector<std::int32_t> moleculeArray1, moleculeArray2;
    // Files below version 200 have no list: it is 0 ... N-1, produced when asked for.
    bool atomListImplicit = false;
    bool atomListPresent = false;
    std::vector<std::int32_t> atomList;
    char hdr[5] = "    ";
    std::array<std::string, 2> strings;
    std::array<TrjTitle, 2> titles;
    std::vector<std::string> moleculeNames;  // 8 characters each

    TrjFrameLayout layout;
    // The frame taken over by the last successful read (or being built by the writer), and the
    // scratch frame that reads and walks fill, so that a failed read never mixes two frames.
    TrjFrameBuffers frame;
    TrjFrameBuffers scratch;
    // The stream stands at the start of this frame; 0 when that is not known.
    std::int32_t frameAtPosition = 0;
};

// Conversion between file order and host order: count elements of elementSize bytes, each read
// as a big-endian number when swap is 1; elements of other sizes are copied unchanged.
void TrjSwapCopy(void* destination, const void* source, std::int64_t count, int elementSize,
                 std::int32_t swap);
std::int32_t TrjLoadInt32(const unsigned char* at, std::int32_t swap);
double TrjLoadValue(const unsigned char* at, TrjWidth width, std::int32_t swap);
void TrjStoreInt32(unsigned char* at, std::int32_t value, std::int32_t swap);
void TrjStoreValue(unsigned char* at, TrjWidth width, double value, std::int32_t swap);
int TrjWidthBytes(TrjWidth width);

// Records: the buffer grows to the expected size only once its leading length matches and the
// file holds the payload (50513 when it cannot grow).
void TrjReadRecord(TrjFile& file, std::vector<unsigned char>& buffer, std::int64_t expectedSize,
                   std::int32_t swap, std::int32_t& status);
void TrjWriteRecord(TrjFile& file, const unsigned char* buffer, std::int64_t size,
                    std::int32_t swap, std::int32_t& status);

void TrjReadHeader(TrjHandle& handle, std::int32_t& status);
void TrjComputeFrameLayout(TrjHandle& handle, std::int32_t& status);
void TrjClearFrame(TrjHandle& handle, std::int32_t& status);
// Reads the frame at the stream's position into the scratch frame.
void TrjReadFrame(TrjHandle& handle, std::int32_t& status);
// The place of a real item, and how many values it has (1, 6 or 0 for the triples).
const TrjPlace& TrjRealPlace(const TrjFrameLayout& layout, std::int32_t item);
int TrjRealValueCount(std::int32_t item);

// The handle list.
void TrjFindHandle(std::int32_t identifier, TrjHandle*& handle, std::int32_t& status);
void TrjAppendHandle(TrjHandle* handle);
void TrjUnlinkHandle(TrjHandle* handle, std::int32_t& status);
void TrjAllocHandle(TrjHandle*& handle, std::int32_t version, std::int32_t& status);
void TrjSetHandleName(TrjHandle* handle, const char* fileName);
void TrjFreeHandle(TrjHandle* handle);
int TrjOpenHandleCount();

// Frames through the index.
void TrjReadFrameAt(TrjHandle* handle, std::int32_t frame, std::int32_t& status);
void TrjSeekFrame(TrjHandle& handle, std::int32_t frame, std::int32_t& status);
void TrjCountFrames(TrjHandle* handle, std::int32_t& status);
void TrjCountFramesByReading(TrjHandle* handle, std::int32_t& status);
// Room in the index for entry `entry`, grown 1000 entries at a time; false when memory fails.
bool TrjReserveIndexEntry(TrjHandle& handle, std::int64_t entry);

// Writing.
void TrjPrepareWrite(TrjHandle& handle, std::int32_t& status);
void TrjWriteHeader(TrjHandle& handle, std::int32_t& status);
void TrjWriteFrame(TrjHandle& handle, std::int32_t& status);
// Size in the file of the frame the buffers hold, as TrjWriteFrame would write it.
std::int64_t TrjWrittenFrameSize(const TrjHandle& handle);
