// Trajectory handles: the process-wide list of open files, opening for reading, closing, and
// moving from frame to frame through the frame index.
//
// The index holds entry k = the offset of frame k, so that revisiting a frame costs one
// positioning. A frame is read into the scratch buffers and taken over only once it has been read
// whole; the handle knows at which frame's start the stream stands, positions through the index
// whenever that is not the frame asked for, and so never reads one frame under another's number.
#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "trajectory/trj_handle.h"

namespace {

TrjHandle* g_firstHandle = nullptr;
std::int32_t g_nextIdentifier = 1;

constexpr std::int64_t kIndexGrowth = 1000;

bool CanReadFrames(const TrjHandle& handle) {
    return handle.mode == kTrjRead || handle.mode == kTrjAppend || handle.mode == kTrjUpdate;
}

// Where the stream stands, to return there after a count.
struct StreamPlace {
    std::int64_t position;
    std::int32_t frameAtPosition;
};

StreamPlace Remember(TrjHandle& handle) {
    return {handle.file.Position(), handle.frameAtPosition};
}

void Restore(TrjHandle& handle, const StreamPlace& place) {
    bool back = place.position >= 0 && handle.file.Seek(place.position);
    handle.frameAtPosition = back ? place.frameAtPosition : 0;
}

// Reads frame k into the scratch buffers at the stream's position and records its entry; the
// index count grows when frame k was not known. Shared by a read and a count.
std::int32_t ReadIndexedFrame(TrjHandle& handle, std::int32_t frame) {
    if (!TrjReserveIndexEntry(handle, frame)) return kTrjFailed;
    std::int64_t position = handle.file.Position();
    if (position < 0) return kTrjFailed;
    handle.frameIndex[std::size_t(frame - 1)] = position;
    std::int32_t status;
    TrjReadFrame(handle, status);
    if (status == kTrjOk) {
        handle.indexCount = std::max(handle.indexCount, frame);
        handle.frameAtPosition = frame + 1;
        return kTrjOk;
    }
    if (status == kTrjEndOfFile) {
        // Back to frame 1, dropping the entry of the frame that is not there.
        handle.frameAtPosition = handle.file.Seek(handle.frameIndex[0]) ? 1 : 0;
        if (frame <= handle.indexCount) handle.indexCount = std::max(1, frame - 1);
        return kTrjEndOfFile;
    }
    handle.frameAtPosition = 0;
    return status;
}

// Member by member: swapping the vectors' pointers, nothing copied or cleared.
void TakeOverScratch(TrjHandle& handle) {
    TrjFrameBuffers& frame = handle.frame;
    TrjFrameBuffers& scratch = handle.scratch;
    for (int r = 0; r < kTrjRecordCount; ++r) frame.record[r].swap(scratch.record[r]);
    for (int t = 0; t < 3; ++t) {
        std::swap(frame.triple[t].exists, scratch.triple[t].exists);
        for (int axis = 0; axis < 3; ++axis)
            frame.triple[t].axis[axis].swap(scratch.triple[t].axis[axis]);
    }
    std::swap(frame.bytes, scratch.bytes);
}

}  // namespace

void TrjFindHandle(std::int32_t identifier, TrjHandle*& handle, std::int32_t& status) {
    for (TrjHandle* h = g_firstHandle; h; h = h->next)
        if (h->identifier == identifier) {
            handle = h;
            status = kTrjOk;
            return;
        }
    handle = nullptr;
    status = kTrjFailed;
}

void TrjAppendHandle(TrjHandle* handle) {
    TrjHandle** link = &g_firstHandle;
    while (*link) link = &(*link)->next;
    handle->next = nullptr;
    *link = handle;
}

void TrjUnlinkHandle(TrjHandle* handle, std::int32_t& status) {
    for (TrjHandle** link = &g_firstHandle; *link; link = &(*link)->next)
        if (*link == handle) {
            *link = handle->next;
            handle->next = nullptr;
            status = kTrjOk;
            return;
        }
    status = kTrjFailed;
}

void TrjAllocHandle(TrjHandle*& handle, std::int32_t version, std::int32_t& status) {
    handle = nullptr;
    status = kTrjFailed;
    try {
        auto made = std::make_unique<TrjHandle>();
        made->version = version;
        made->control[0] = version;
        made->moleculeNames.assign(1, std::string(8, ' '));
        handle = made.release();
        status = kTrjOk;
    } catch (const std::bad_alloc&) {
    }
}

void TrjSetHandleName(TrjHandle* handle, const char* fileName) {
    handle->identifier = g_nextIdentifier++;
    handle->fileName = fileName ? fileName : "";
    handle->frameCount = -1;
}

void TrjFreeHandle(TrjHandle* handle) {
    if (!handle) return;
    handle->file.Close();
    delete handle;
}

int TrjOpenHandleCount() {
    int count = 0;
    for (TrjHandle* h = g_firstHandle; h; h = h->next) ++count;
    return count;
}

bool TrjReserveIndexEntry(TrjHandle& handle, std::int64_t entry) {
    if (entry <= handle.indexCapacity) return true;
    std::int64_t capacity = handle.indexCapacity;
    while (capacity < entry) capacity += kIndexGrowth;
    if (capacity > std::numeric_limits<std::int32_t>::max()) return false;
    try {
        // Exactly the new capacity: resize alone would double it.
        handle.frameIndex.reserve(std::size_t(capacity));
        handle.frameIndex.resize(std::size_t(capacity), 0);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    handle.indexCapacity = static_cast<std::int32_t>(capacity);
    return true;
}

void TrjOpenRead(const char* fileName, std::int32_t& identifier, std::int32_t& status) {
    identifier = 0;
    TrjHandle* handle;
    TrjAllocHandle(handle, 3000, status);
    if (status != kTrjOk) {
        status = kTrjOpenFailed;
        return;
    }
    try {
        TrjSetHandleName(handle, fileName);
        std::int32_t step = kTrjFailed;
        if (handle->file.Open(handle->fileName, TrjFileMode::kRead)) TrjReadHeader(*handle, step);
        if (step == kTrjOk) TrjComputeFrameLayout(*handle, step);
        handle->mode = kTrjRead;
        if (step == kTrjOk) TrjCountFrames(handle, step);
        if (step != kTrjOk) {
            TrjFreeHandle(handle);
            status = kTrjOpenFailed;
            return;
        }
    } catch (const std::bad_alloc&) {
        TrjFreeHandle(handle);
        status = kTrjOpenFailed;
        return;
    }
    TrjAppendHandle(handle);
    identifier = handle->identifier;
    status = kTrjOk;
}

void TrjOpen(const char* fileName, std::int32_t mode, std::int32_t& identifier,
             std::int32_t& status) {
    if (mode == kTrjRead) {
        TrjOpenRead(fileName, identifier, status);
    } else if (mode == kTrjCreate || mode == kTrjAppend || mode == kTrjUpdate) {
        TrjOpenWrite(fileName, mode, identifier, status);
    } else {
        identifier = 0;
        status = kTrjBadMode;
    }
}

void TrjOpenVersion(const char* fileName, std::int32_t mode, std::int32_t version,
                    std::int32_t& identifier, std::int32_t& status) {
    if (mode == kTrjRead) {
        TrjOpenRead(fileName, identifier, status);
    } else if (mode == kTrjCreate || mode == kTrjAppend || mode == kTrjUpdate) {
        TrjOpenWriteVersion(fileName, mode, version, identifier, status);
    } else {
        identifier = 0;
        status = kTrjBadMode;
    }
}

void TrjClose(std::int32_t identifier, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    TrjUnlinkHandle(handle, status);
    TrjFreeHandle(handle);
    status = kTrjOk;
}

// Flushing an input stream means nothing: a handle opened for reading has nothing to flush.
void TrjFlush(std::int32_t identifier, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    status = handle->mode == kTrjRead || handle->file.Flush() ? kTrjOk : kTrjFailed;
}

void TrjTell(std::int32_t identifier, std::int64_t& position, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    position = handle->file.Position();
    status = position >= 0 ? kTrjOk : kTrjFailed;
}

void TrjSeekFrame(TrjHandle& handle, std::int32_t frame, std::int32_t& status) {
    status = kTrjFailed;
    // The index has no entry before frame 1.
    if (frame < 1) return;
    if (frame <= handle.indexCount) {
        if (!handle.file.Seek(handle.frameIndex[std::size_t(frame - 1)])) {
            handle.frameAtPosition = 0;
            return;
        }
        handle.frameAtPosition = frame;
        status = kTrjOk;
        return;
    }
    // Walk from the last known entry; the frames read on the way fill the scratch buffers only.
    const std::int32_t last = handle.indexCount;
    if (last < 1) return;
    if (!handle.file.Seek(handle.frameIndex[std::size_t(last - 1)])) {
        handle.frameAtPosition = 0;
        return;
    }
    handle.frameAtPosition = last;
    while (handle.indexCount < frame) {
        TrjReadFrame(handle, status);
        if (status != kTrjOk) {
            handle.frameAtPosition = 0;
            return;
        }
        const std::int32_t next = handle.indexCount + 1;
        std::int64_t position = handle.file.Position();
        if (position < 0 || !TrjReserveIndexEntry(handle, next)) {
            handle.frameAtPosition = 0;
            status = kTrjFailed;
            return;
        }
        handle.frameIndex[std::size_t(next - 1)] = position;
        handle.indexCount = next;
        handle.frameAtPosition = next;
    }
    status = kTrjOk;
}

void TrjReadFrameAt(TrjHandle* handle, std::int32_t frame, std::int32_t& status) {
    if (!handle) {
        status = kTrjNoSuchFile;
        return;
    }
    if (!CanReadFrames(*handle)) {
        status = kTrjModeCannotRead;
        return;
    }
    if (frame < 1) {
        status = kTrjPositioningFailed;
        return;
    }
    if (frame == handle->currentFrame) {
        status = kTrjOk;
        return;
    }
    if (handle->frameAtPosition != frame) {
        TrjSeekFrame(*handle, frame, status);
        if (status != kTrjOk) {
            status = kTrjPositioningFailed;
            return;
        }
    }
    status = ReadIndexedFrame(*handle, frame);
    if (status == kTrjOk) {
        TakeOverScratch(*handle);
        handle->currentFrame = frame;
    } else if (status == kTrjEndOfFile) {
        handle->currentFrame = 0;
    } else if (status == kTrjFailed) {
        status = kTrjFrameReadFailed;
    }
}

void TrjGoToFrame(std::int32_t identifier, std::int32_t frame, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    TrjReadFrameAt(handle, frame, status);
}

void TrjSeekFrameById(std::int32_t identifier, std::int32_t frame, std::int32_t& status) {
    TrjHandle* handle;
    TrjFindHandle(identifier, handle, status);
    if (status != kTrjOk) {
        status = kTrjNoSuchFile;
        return;
    }
    if (handle->mode == kTrjCreate) {
        status = kTrjModeCannotRead;
        return;
    }
    TrjSeekFrame(*handle, frame, status);
    if (status != kTrjOk) status = kTrjPositioningFailed;
}

// The count from the file size and the first frame's size holds whenever all frames have one
// size; frames of different sizes that happen to fill the file exactly can fool it.
void TrjCountFrames(TrjHandle* handle, std::int32_t& status) {
    status = kTrjFailed;
    if (!handle) return;
    if (handle->frameCount >= 0) {
        status = kTrjOk;
        return;
    }
    if (handle->currentFrame != 0) return;
    const std::int64_t size = handle->file.SizeByName();
    if (size < 0) return;
    const StreamPlace place = Remember(*handle);
    std::int32_t first, second = kTrjFailed;
    TrjSeekFrame(*handle, 1, first);
    const std::int64_t offset1 = handle->file.Position();
    if (first == kTrjOk) TrjSeekFrame(*handle, 2, second);
    const std::int64_t offset2 = handle->file.Position();
    if (first != kTrjOk || second != kTrjOk || offset1 < 0 || offset2 < 0) {
        handle->frameCount = 0;
    } else if (offset2 - offset1 > 1) {
        const std::int64_t frameSize = offset2 - offset1;
        const std::int64_t frames = (size - offset1) / frameSize;
        if (frames * frameSize == size - offset1 &&
            frames <= std::numeric_limits<std::int32_t>::max()) {
            handle->frameCount = static_cast<std::int32_t>(frames);
            // The index will hold every frame: one allocation now, not one per thousand frames.
            TrjReserveIndexEntry(*handle, frames + 1);
        }
    } else {
        handle->frameCount = 0;
    }
    Restore(*handle, place);
    status = kTrjOk;
}

// Counts by reading every frame into the scratch buffers; the current frame, the frame it holds
// and the stream's place stay as they were.
void TrjCountFramesByReading(TrjHandle* handle, std::int32_t& status) {
    status = kTrjFailed;
    if (!handle) return;
    if (handle->frameCount >= 0) {
        status = kTrjOk;
        return;
    }
    if (!CanReadFrames(*handle)) {
        status = kTrjModeCannotRead;
        return;
    }
    const StreamPlace place = Remember(*handle);
    std::int32_t frames = 0;
    for (std::int32_t k = 1; k < std::numeric_limits<std::int32_t>::max(); ++k) {
        std::int32_t step = kTrjOk;
        if (handle->frameAtPosition != k) TrjSeekFrame(*handle, k, step);
        if (step != kTrjOk || ReadIndexedFrame(*handle, k) != kTrjOk) break;
        frames = k;
    }
    handle->frameCount = frames;
    Restore(*handle, place);
    status = kTrjOk;
}
