// The buffered binary stream under a trajectory handle.
#include "trajectory/trj_file.h"

#include <filesystem>
#include <limits>
#include <system_error>

namespace {

// The flags decide what happens to the file itself: with "in" and "out" alone the open fails when
// the file is missing, "trunc" creates or empties it, and "app" creates it when missing but keeps
// its contents.
std::ios::openmode OpenMode(TrjFileMode mode) {
    switch (mode) {
        case TrjFileMode::kRead:
            return std::ios::in | std::ios::binary;
        case TrjFileMode::kCreate:
            return std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary;
        case TrjFileMode::kAppend:
            return std::ios::in | std::ios::app | std::ios::binary;
        case TrjFileMode::kUpdate:
            return std::ios::in | std::ios::out | std::ios::binary;
    }
    return std::ios::in | std::ios::binary;
}

}  // namespace

// The buffer is handed over before any file is opened, since a file buffer may ignore one given
// later. It must outlive the stream, which may still write from it when destroyed; the order of
// the members in the class sees to that.
TrjFile::TrjFile() : m_buffer(new char[kBufferSize]) {
    m_stream.pubsetbuf(m_buffer.get(), kBufferSize);
}

bool TrjFile::Open(const std::string& path, TrjFileMode mode) {
    m_path = path;
    if (!m_stream.open(path, OpenMode(mode))) return false;
    // "a+b" stands at the end for writing but reads from wherever it is put; everything else
    // starts at byte 0.
    m_position = 0;
    m_positionKnown = mode != TrjFileMode::kAppend;
    // A first measure for Holds, which measures again when it does not suffice.
    m_knownSize = SizeByName();
    return true;
}

void TrjFile::Close() {
    if (m_stream.is_open()) m_stream.close();
    // With the position unknown, Read and Seek cannot rely on a stale one and have to ask the
    // closed stream, which fails.
    m_positionKnown = false;
}

std::int64_t TrjFile::Read(void* destination, std::int64_t bytes) {
    if (bytes <= 0) return 0;
    // After a write or a failed seek the position is asked for first, so that the count below
    // starts from a true value.
    if (!m_positionKnown && Position() < 0) return 0;
    if (m_stream.ReadBuffered(static_cast<char*>(destination), bytes)) {
        m_position += bytes;
        return bytes;
    }
    // Reached when the buffer holds less than was asked for: with 10 bytes left and 24 wanted,
    // sgetn hands out the 10 and fetches the rest from the file.
    std::int64_t got = m_stream.sgetn(static_cast<char*>(destination), bytes);
    if (got < 0) got = 0;
    // A short read moves the position by what was really read, so it stays right at the end of the
    // file.
    m_position += got;
    return got;
}

bool TrjFile::Write(const void* source, std::int64_t bytes) {
    // Every write makes the position unknown: in "a+b" the system puts it at the end.
    m_positionKnown = false;
    if (bytes <= 0) return true;
    // True means that the stream took the bytes; they may still be in its buffer until Flush.
    return m_stream.sputn(static_cast<const char*>(source), bytes) == bytes;
}

bool TrjFile::Seek(std::int64_t position) {
    // Skipping a seek to the present place keeps the bytes already buffered and leaves the seek
    // count alone.
    if (m_positionKnown && position == m_position) return true;
    ++m_seekCount;
    std::streampos reached = m_stream.pubseekpos(position, std::ios::in | std::ios::out);
    if (reached == std::streampos(std::streamoff(-1))) {
        m_positionKnown = false;
        return false;
    }
    m_position = position;
    m_positionKnown = true;
    return true;
}

bool TrjFile::SeekEnd() {
    ++m_seekCount;
    std::streampos reached = m_stream.pubseekoff(0, std::ios::end, std::ios::in | std::ios::out);
    if (reached == std::streampos(std::streamoff(-1))) {
        m_positionKnown = false;
        return false;
    }
    m_position = std::streamoff(reached);
    m_positionKnown = true;
    return true;
}

bool TrjFile::Flush() {
    return m_stream.pubsync() == 0;
}

std::int64_t TrjFile::Position() {
    if (m_positionKnown) return m_position;
    // Moving by 0 from the current place only asks where the stream stands, so it is not counted
    // as a seek.
    std::streampos at = m_stream.pubseekoff(0, std::ios::cur, std::ios::in | std::ios::out);
    if (at == std::streampos(std::streamoff(-1))) return -1;
    m_position = std::streamoff(at);
    m_positionKnown = true;
    return m_position;
}

bool TrjFile::Holds(std::int64_t bytes) {
    std::int64_t at = Position();
    if (at < 0 || bytes < 0) return false;
    // Subtracting avoids the overflow that at + bytes could give. With a known size of 1000 and a
    // position of 900, 100 bytes are held at once, while 101 lead to a new measurement.
    if (bytes <= m_knownSize - at) return true;
    // The file may have grown since it was measured.
    m_knownSize = SizeByName();
    // An unknown size of -1 makes the right side negative, so the answer is false even for 0
    // bytes.
    return bytes <= m_knownSize - at;
}

std::int64_t TrjFile::SizeByName() const {
    // Passing an error code keeps a missing or unreadable file from throwing; it ends as -1.
    std::error_code failed;
    std::uintmax_t size = std::filesystem::file_size(m_path, failed);
    if (failed || size > std::uintmax_t(std::numeric_limits<std::int64_t>::max())) return -1;
    return std::int64_t(size);
}
