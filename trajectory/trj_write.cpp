// Writing trajectory files: creating them (version 3000, or 2010), appending frames to files of
// version 2010 or 3000, and rewriting frames and header text in place.
//
// Header as written, always in the form of version 311 and above, each record framed:
//   1          84           HDR field, control block
//   title 1, 2 4 + 80n (+)  n, n lines of 80 characters (+ the bytes after them in a file read)
//   flags      32           item 2018, items 3001 to 3007
//   molecules  4 + 16M      M, the first array (N for a new file), the second (item 2020), names
//   atoms      4 + 4N       N, the atom list (0 ... N-1 when none was set)
//   string 1,2 4 + L        L, the text
// A frame carries exactly the records that a reader of the file's version and flags expects.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <vector>

#include "trajectory/trj_handle.h"

namespace {

// Builds the header's bytes in file order.
class HeaderBytes {
public:
    explicit HeaderBytes(std::int32_t swap) : m_swap(swap) {}

    void Begin() {
        m_start = m_bytes.size();
        Int(0);
    }
    void End() {
        const auto length = static_cast<std::int32_t>(m_bytes.size() - m_start - 4);
        TrjStoreInt32(m_bytes.data() + m_start, length, m_swap);
        Int(length);
    }
    void Int(std::int32_t value) {
        unsigned char bytes[4];
        TrjStoreInt32(bytes, value, m_swap);
        m_bytes.insert(m_bytes.end(), bytes, bytes + 4);
    }
    void Text(const std::string& text, std::size_t width) {
        std::string field = text.substr(0, width);
        field.resize(width, ' ');
        m_bytes.insert(m_bytes.end(), field.begin(), field.end());
    }
    void Raw(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::int32_t m_swap;
    std::vector<unsigned char> m_bytes;
    std::size_t m_start = 0;
};

bool BuildHeader(const TrjHandle& handle, HeaderBytes& out) {
    // One molecule at most: the first array is written as N, which describes only one.
    if (handle.moleculeCount > 1) return false;
    out.Begin();
    out.Raw(handle.hdr, 4);
    for (std::int32_t element : handle.control) out.Int(element);
    out.End();
    for (const TrjTitle& title : handle.titles) {
        out.Begin();
        out.Int(std::int32_t(title.lines.size()));
        for (const std::string& line : title.lines) out.Text(line, 80);
        out.Raw(title.extra.data(), title.extra.size());
        out.End();
    }
    out.Begin();
    out.Int(handle.storedHeaderFlag);
    for (std::int32_t value : handle.storedSwitches) out.Int(value);
    out.End();

    const std::int32_t molecules = handle.moleculeCount;
    out.Begin();
    out.Int(molecules);
    for (std::int32_t m = 0; m < molecules; ++m)
        out.Int(handle.moleculeArraysPresent ? handle.moleculeArray1[m] : handle.atomCount);
    for (std::int32_t m = 0; m < molecules; ++m)
        out.Int(handle.moleculeArraysPresent ? handle.moleculeArray2[m] : handle.moleculeSum);
    for (std::int32_t m = 0; m < molecules; ++m)
        out.Text(std::size_t(m) < handle.moleculeNames.size() ? handle.moleculeNames[m] : "", 8);
    out.End();

    // A first frame with atoms and no list writes 0 ... N-1, the rule of older files.
    const bool listed = handle.atomListPresent && !handle.atomListImplicit &&
                        handle.atomList.size() == std::size_t(handle.atomCount);
    out.Begin();
    out.Int(handle.atomCount);
    for (std::int32_t i = 0; i < handle.atomCount; ++i) out.Int(listed ? handle.atomList[i] : i);
    out.End();

    for (const std::string& text : handle.strings) {
        out.Begin();
        out.Int(std::int32_t(text.size()));
        out.Raw(text.data(), text.size());
        out.End();
    }
    return true;
}

// The records a frame carries, from the flags, in file order.
std::vector<int> WrittenRecords(const TrjHandle& handle) {
    const auto& on = handle.switches;
    const bool flagged = handle.headerFlag != 0;
    std::vector<int> records = {kTrjMainRecord, TrjRecordIndex(2)};
    if (on[1]) records.push_back(TrjRecordIndex(on[4] ? 3 : 4));
    if (flagged) {
        records.push_back(TrjRecordIndex(5));
        records.push_back(TrjRecordIndex(6));
    }
    if (flagged && on[5]) records.push_back(TrjRecordIndex(7));
    if (on[6]) records.push_back(TrjRecordIndex(8));
    if (on[3]) records.push_back(TrjRecordIndex(9));
    return records;
}

bool SwitchSet(const TrjHandle& handle, const TrjPlace& place) {
    return place.Present() &&
           TrjLoadInt32(handle.frame.record[place.record].data() + place.offset, handle.swap) != 0;
}

// The triples a frame carries: the first always, the others when their switch is set.
std::vector<int> WrittenTriples(const TrjHandle& handle) {
    std::vector<int> triples = {0};
    if (SwitchSet(handle, handle.layout.secondTripleSwitch)) triples.push_back(1);
    if (SwitchSet(handle, handle.layout.thirdTripleSwitch)) triples.push_back(2);
    return triples;
}

std::int64_t TripleValueBytes(const TrjHandle& handle, int which) {
    return which == 2 ? 8 : handle.layout.coordinateBytes;
}

// Arrays of the triples to write that were never set hold zeros.
bool MakeWrittenTriples(TrjHandle& handle) {
    try {
        for (int which : WrittenTriples(handle)) {
            TrjTriple& triple = handle.frame.triple[which];
            const std::size_t size =
                std::size_t(TripleValueBytes(handle, which) * handle.atomCount);
            if (triple.exists && triple.axis[0].size() == size) continue;
            for (auto& axis : triple.axis) axis.assign(size, 0);
            triple.exists = true;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void OpenForWriting(const char* fileName, std::int32_t mode, std::int32_t version,
                    bool countFromZero, std::int32_t& identifier, std::int32_t& status) {
    identifier = 0;
    TrjHandle* handle;
    TrjAllocHandle(handle, version, status);
    if (status != kTrjOk) {
        status = kTrjOpenFailed;
        return;
    }
    auto fail = [&](std::int32_t code) {
        TrjFreeHandle(handle);
        status = code;
    };
    try {
        TrjSetHandleName(handle, fileName);
        std::int32_t step;
        if (mode == kTrjCreate) {
            if (!handle->file.Open(handle->fileName, TrjFileMode::kCreate))
                return fail(kTrjOpenFailed);
            TrjPrepareWrite(*handle, step);
            if (step != kTrjOk) return fail(kTrjOpenFailed);
            handle->mode = kTrjCreate;
            handle->headerWritten = 0;
            if (countFromZero) handle->frameCount = 0;
        } else {
            const bool update = mode == kTrjUpdate;
            if (!handle->file.Open(handle->fileName,
                                   update ? TrjFileMode::kUpdate : TrjFileMode::kAppend))
                return fail(kTrjOpenFailed);
            TrjReadHeader(*handle, step);
            if (step != kTrjOk) return fail(kTrjHeaderUnreadable);
            if (handle->version != 3000 && handle->version != 2010)
                return fail(kTrjVersionNotWritable);
            TrjComputeFrameLayout(*handle, step);
            if (step != kTrjOk) return fail(kTrjOpenFailed);
            handle->mode = update ? kTrjUpdate : kTrjAppend;
            handle->headerWritten = 1;
            TrjCountFrames(handle, step);
            if (step == kTrjOk) TrjCountFramesByReading(handle, step);
            if (step != kTrjOk) return fail(kTrjOpenFailed);
            // Cleared after the count, which reads frames: the first frame written inherits
            // nothing from the file.
            TrjClearFrame(*handle, step);
            if (step != kTrjOk) return fail(kTrjOpenFailed);
            if (!update) {
                if (!handle->file.SeekEnd()) return fail(kTrjOpenFailed);
                handle->frameAtPosition = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        return fail(kTrjOpenFailed);
    }
    TrjAppendHandle(handle);
    identifier = handle->identifier;
    status = kTrjOk;
}

}  // namespace

void TrjOpenWrite(const char* fileName, std::int32_t mode, std::int32_t& identifier,
                  std::int32_t& status) {
    OpenForWriting(fileName, mode, 3000, false, identifier, status);
}

// A new file of a version whose frames the reader lays out differently from the writer (2011 to
// 2999: 500 bytes read, 492 written) is refused before the file is created or emptied.
void TrjOpenWriteVersion(const char* fileName, std::int32_t mode, std::int32_t version,
                         std::int32_t& identifier, std::int32_t& status) {
    if (mode == kTrjCreate && version != 2010 && version < 3000) {
        identifier = 0;
        status = kTrjOpenFailed;
        return;
    }
    OpenForWriting(fileName, mode, version, true, identifier, status);
}

void TrjWriteHeader(TrjHandle& handle, std::int32_t& status) {
    status = kTrjFailed;
    try {
        HeaderBytes header(handle.swap);
        if (!BuildHeader(handle, header)) return;
        const auto& bytes = header.Bytes();
        if (handle.file.Seek(0) && handle.file.Write(bytes.data(), std::int64_t(bytes.size())))
            status = kTrjOk;
    } catch (const std::bad_alloc&) {
    }
    handle.frameAtPosition = 0;
}

std::int64_t TrjWrittenFrameSize(const TrjHandle& handle) {
    std::int64_t size = 0;
    for (int r : WrittenRecords(handle)) size += 8 + handle.layout.recordSize[r];
    for (int which : WrittenTriples(handle))
        size += 3 * (8 + TripleValueBytes(handle, which) * handle.atomCount);
    return size;
}

void TrjWriteFrame(TrjHandle& handle, std::int32_t& status) {
    status = kTrjFailed;
    if (!MakeWrittenTriples(handle)) return;
    for (int r : WrittenRecords(handle)) {
        TrjWriteRecord(handle.file, handle.frame.record[r].data(), handle.layout.recordSize[r],
                       handle.swap, status);
        if (status != kTrjOk) return;
    }
    for (int which : WrittenTriples(handle)) {
        const TrjTriple& triple = handle.frame.triple[which];
        for (const auto& axis : triple.axis) {
            TrjWriteRecord(handle.file, axis.data(), std::int64_t(axis.size()), handle.swap,
                           status);
            if (status != kTrjOk) return;
        }
    }
    // In update mode the frame replaced one.
    if (handle.mode != kTrjUpdate) ++handle.frameCount;
    status = kTrjOk;
}

void TrjWriteNextFrame(std::int32_t identifier, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    // A file opened for reading takes no header and no frame.
    if (handle->mode == kTrjRead) {
        status = kTrjHeaderWriteFailed;
        return;
    }
    if (handle->mode == kTrjUpdate) {
        // The frame replaces the current one in place: there must be one, and the new frame
        // must be exactly as long, or it would overwrite the start of the next.
        if (handle->currentFrame == 0) {
            status = kTrjPositioningFailed;
            return;
        }
        if (TrjWrittenFrameSize(*handle) != handle->frame.bytes) {
            status = kTrjFrameWriteFailed;
            return;
        }
    }
    if (!handle->headerWritten) {
        TrjWriteHeader(*handle, status);
        if (status != kTrjOk) {
            status = kTrjHeaderWriteFailed;
            return;
        }
        handle->headerWritten = 1;
        if (handle->mode == kTrjCreate) handle->frameCount = 0;
    }
    if (handle->mode == kTrjUpdate) {
        TrjSeekFrame(*handle, handle->currentFrame, status);
        if (status != kTrjOk) {
            status = kTrjPositioningFailed;
            return;
        }
    } else if (handle->mode == kTrjAppend && !handle->file.SeekEnd()) {
        status = kTrjPositioningFailed;
        return;
    }
    TrjWriteFrame(*handle, status);
    // A stream may not read right after a write without a positioning: the next read positions.
    handle->frameAtPosition = 0;
    if (status != kTrjOk) status = kTrjFrameWriteFailed;
}
