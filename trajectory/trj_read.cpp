// Reading a trajectory file's header and its frames.
//
// Header records, in file order (payload fields; each record framed by its length):
//   1          char[4] HDR field, int32[20] control block (element 0: the version)
//   title 1, 2 from 311: int32 n, n lines of char[80], anything up to the record's length
//   flags      151 to 299: int32 x 5 (2018, 3001-3004); from 300: int32 x 8 (2018, 3001-3007)
//   old system below 200: int32 x 4 (2020, N, two integers no item exposes)
//   molecules  from 200: int32 M, int32[M], int32[M], M names of char[8]
//   atoms      from 200: int32 N, int32[N]
//   string 1,2 int32 L, char[L]
// Every count and length is checked against its record's length and the bytes left in the file
// before anything is allocated or read: a damaged or hostile header is a status, not a resize.
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "trajectory/trj_handle.h"

namespace {

constexpr std::int64_t kTitleLineLength = 80;
constexpr std::int64_t kMoleculeNameLength = 8;

// Reads header fields in order, refusing to read past the end of the file.
class HeaderCursor {
public:
    HeaderCursor(TrjFile& file, std::int32_t swap) : m_file(file), m_swap(swap) {}

    bool Bytes(void* destination, std::int64_t count) {
        return m_file.Holds(count) && m_file.Read(destination, count) == count;
    }
    bool Skip(std::int64_t count) {
        unsigned char ignored[256];
        while (count > 0) {
            std::int64_t part = std::min<std::int64_t>(count, sizeof ignored);
            if (!Bytes(ignored, part)) return false;
            count -= part;
        }
        return true;
    }
    bool Int(std::int32_t& value) {
        unsigned char bytes[4];
        if (!Bytes(bytes, 4)) return false;
        value = TrjLoadInt32(bytes, m_swap);
        return true;
    }
    bool Ints(std::vector<std::int32_t>& values, std::int32_t count) {
        std::vector<unsigned char> bytes(std::size_t(count) * 4);
        if (!Bytes(bytes.data(), std::int64_t(bytes.size()))) return false;
        values.resize(std::size_t(count));
        TrjSwapCopy(values.data(), bytes.data(), count, 4, m_swap);
        return true;
    }
    bool Text(std::string& text, std::int64_t length) {
        text.assign(std::size_t(length), ' ');
        return Bytes(text.data(), length);
    }
    // Past the previous record's trailing length to this record's leading length, which must be
    // exactly `expected`: a misplaced count would misplace every later field.
    bool RecordOf(std::int64_t expected) {
        std::int32_t length;
        return Skip(4) && Int(length) && length == expected && m_file.Holds(expected);
    }
    // The same for a record whose length follows from its first integer: its count.
    bool CountedRecord(std::int32_t& count, std::int64_t bytesPerEntry) {
        std::int32_t length;
        if (!Skip(4) || !Int(length) || !Int(count) || count < 0) return false;
        std::int64_t body = bytesPerEntry * count;
        return length == 4 + body && m_file.Holds(body);
    }

private:
    TrjFile& m_file;
    std::int32_t m_swap;
};

bool ReadTitle(HeaderCursor& in, TrjFile& file, TrjTitle& title) {
    std::int32_t length, lineCount;
    if (!in.Int(length) || !in.Int(lineCount) || lineCount < 0) return false;
    std::int64_t lines = kTitleLineLength * lineCount;
    // A record shorter than its lines would make the skip after them negative.
    if (std::int64_t(length) < 4 + lines || !file.Holds(std::int64_t(length) - 4)) return false;
    title.lines.assign(std::size_t(lineCount), std::string());
    for (std::string& line : title.lines)
        if (!in.Text(line, kTitleLineLength)) return false;
    title.recordLength = length;
    title.extra.resize(std::size_t(length - 4 - lines));
    return in.Bytes(title.extra.data(), std::int64_t(title.extra.size()));
}

bool ReadFlags(HeaderCursor& in, TrjHandle& handle) {
    const int v = handle.version;
    handle.storedHeaderFlag = 0;
    handle.storedSwitches = {};
    if (v >= 151) {
        const int switchCount = v < 300 ? 4 : 7;
        if (!in.RecordOf(4 * (1 + switchCount)) || !in.Int(handle.storedHeaderFlag)) return false;
        for (int i = 0; i < switchCount; ++i)
            if (!in.Int(handle.storedSwitches[i])) return false;
    }
    for (int i = 0; i < 7; ++i) handle.switches[i] = handle.storedSwitches[i] != 0 ? 1 : 0;
    // Files below 2000 knew one kind of search statistics, 3; from 2000 the word is as stored.
    handle.headerFlag = handle.storedHeaderFlag;
    if (v < 2000 && handle.headerFlag != 0) handle.headerFlag = 3;
    return true;
}

bool ReadSystem(HeaderCursor& in, TrjHandle& handle) {
    handle.moleculeNames.assign(1, std::string(kMoleculeNameLength, ' '));
    handle.moleculeArray1.clear();
    handle.moleculeArray2.clear();
    handle.atomList.clear();
    if (handle.version < 200) {
        // One molecule whose atom list is 0 ... N-1: N sizes nothing here, and the coordinate
        // arrays only once a frame's records of that size are in the file.
        std::int32_t system[4];
        if (!in.RecordOf(16)) return false;
        for (std::int32_t& value : system)
            if (!in.Int(value)) return false;
        if (system[1] < 0) return false;
        handle.moleculeSum = system[0];
        handle.atomCount = system[1];
        handle.oldSystemIntegers = {system[2], system[3]};
        handle.moleculeCount = 1;
        handle.moleculeArraysPresent = false;
        handle.atomListImplicit = true;
        handle.atomListPresent = true;
        return true;
    }
    std::int32_t molecules;
    if (!in.CountedRecord(molecules, 4 + 4 + kMoleculeNameLength)) return false;
    if (!in.Ints(handle.moleculeArray1, molecules) || !in.Ints(handle.moleculeArray2, molecules))
        return false;
    handle.moleculeNames.assign(std::size_t(molecules), std::string());
    for (std::string& name : handle.moleculeNames)
        if (!in.Text(name, kMoleculeNameLength)) return false;
    std::int64_t sum = 0;
    for (std::int32_t value : handle.moleculeArray2) sum += value;
    if (sum < std::numeric_limits<std::int32_t>::min() ||
        sum > std::numeric_limits<std::int32_t>::max())
        return false;
    handle.moleculeCount = molecules;
    handle.moleculeSum = static_cast<std::int32_t>(sum);
    handle.moleculeArraysPresent = true;

    std::int32_t atoms;
    if (!in.CountedRecord(atoms, 4) || !in.Ints(handle.atomList, atoms)) return false;
    handle.atomCount = atoms;
    handle.atomListImplicit = false;
    handle.atomListPresent = true;
    return true;
}

bool ReadHeaderFields(TrjHandle& handle) {
    TrjFile& file = handle.file;
    HeaderCursor in(file, handle.swap);
    // Record 1's leading length is not read.
    if (!file.Seek(4) || !in.Bytes(handle.hdr, 4)) return false;
    handle.hdr[4] = '\0';
    for (std::int32_t& element : handle.control)
        if (!in.Int(element)) return false;
    handle.version = handle.control[0];

    for (TrjTitle& title : handle.titles) title = TrjTitle();
    if (handle.version >= 311) {
        if (!in.Skip(4) || !ReadTitle(in, file, handle.titles[0]) || !in.Skip(4) ||
            !ReadTitle(in, file, handle.titles[1]))
            return false;
    }
    if (!ReadFlags(in, handle) || !ReadSystem(in, handle)) return false;
    for (std::string& text : handle.strings) {
        std::int32_t length;
        if (!in.CountedRecord(length, 1) || !in.Text(text, length)) return false;
    }
    if (!in.Skip(4)) return false;

    // Frame 1 starts here.
    handle.indexCapacity = 0;
    handle.indexCount = 0;
    handle.frameIndex.clear();
    if (!TrjReserveIndexEntry(handle, 1)) return false;
    handle.frameIndex[0] = file.Position();
    handle.indexCount = 1;
    handle.frameAtPosition = 1;
    return true;
}

void ReadTriple(TrjHandle& handle, int which, std::int64_t valueBytes, std::int32_t& status) {
    TrjTriple& triple = handle.scratch.triple[which];
    const std::int64_t size = valueBytes * handle.atomCount;
    for (auto& axis : triple.axis) {
        TrjReadRecord(handle.file, axis, size, handle.swap, status);
        if (status != kTrjOk) return;
    }
    triple.exists = true;
}

bool SwitchSet(const TrjFrameBuffers& frame, const TrjPlace& place, std::int32_t swap) {
    return place.Present() &&
           TrjLoadInt32(frame.record[place.record].data() + place.offset, swap) != 0;
}

}  // namespace

void TrjReadHeader(TrjHandle& handle, std::int32_t& status) {
    status = kTrjFailed;
    try {
        if (ReadHeaderFields(handle)) status = kTrjOk;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

void TrjReadFrame(TrjHandle& handle, std::int32_t& status) {
    TrjFrameBuffers& frame = handle.scratch;
    const TrjFrameLayout& layout = handle.layout;
    std::int64_t bytes = 0;
    for (int r = 0; r < kTrjRecordCount; ++r) {
        if (layout.recordSize[r] == 0) continue;
        TrjReadRecord(handle.file, frame.record[r], layout.recordSize[r], handle.swap, status);
        if (status != kTrjOk) return;
        bytes += 8 + layout.recordSize[r];
    }
    const std::int64_t triple = 3 * (8 + std::int64_t(layout.coordinateBytes) * handle.atomCount);
    ReadTriple(handle, 0, layout.coordinateBytes, status);
    if (status != kTrjOk) return;
    bytes += triple;
    if (SwitchSet(frame, layout.secondTripleSwitch, handle.swap)) {
        ReadTriple(handle, 1, layout.coordinateBytes, status);
        if (status != kTrjOk) return;
        bytes += triple;
    }
    if (SwitchSet(frame, layout.thirdTripleSwitch, handle.swap)) {
        ReadTriple(handle, 2, 8, status);
        if (status != kTrjOk) return;
        bytes += 3 * (8 + 8 * std::int64_t(handle.atomCount));
    }
    frame.bytes = bytes;
    status = kTrjOk;
}
