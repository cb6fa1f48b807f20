// The buffered binary stream under a trajectory handle. It keeps count of where it stands, so that
// a sequential read never asks the system for its position, and can tell whether the file as it
// stands now (a running search may still be writing it) holds a number of bytes more.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

enum class TrjFileMode {
    kRead,    // "rb"
    kCreate,  // "w+b": created or emptied
    kAppend,  // "a+b": created when missing, every write at the end
    kUpdate,  // "r+b"
};

class TrjFile {
public:
    TrjFile();
    TrjFile(const TrjFile&) = delete;
    TrjFile& operator=(const TrjFile&) = delete;

    bool Open(const std::string& path, TrjFileMode mode);
    void Close();
    bool IsOpen() const { return m_stream.is_open(); }

    // Bytes read: fewer at the end of the file or on a read error.
    std::int64_t Read(void* destination, std::int64_t bytes);
    bool Write(const void* source, std::int64_t bytes);
    bool Seek(std::int64_t position);
    bool SeekEnd();
    bool Flush();

    // -1 when the stream cannot tell.
    std::int64_t Position();
    // Whether the file holds this many bytes after the current position.
    bool Holds(std::int64_t bytes);
    // Size of the file by its name; -1 when it cannot be had.
    std::int64_t SizeByName() const;

    // Repositionings so far (a sequential read makes none).
    std::int64_t SeekCount() const { return m_seekCount; }

private:
    // Large enough that a frame of a few kilobytes costs a fraction of a system call.
    static constexpr std::size_t kBufferSize = 256 * 1024;

    // A file buffer whose small reads are served from its get area without a virtual call: a
    // frame is a dozen records of a few bytes to a few kilobytes.
    class Buffer : public std::filebuf {
    public:
        bool ReadBuffered(char* destination, std::streamsize bytes) {
            if (egptr() - gptr() < bytes) return false;
            std::memcpy(destination, gptr(), std::size_t(bytes));
            gbump(static_cast<int>(bytes));
            return true;
        }
    };

    std::unique_ptr<char[]> m_buffer;
    Buffer m_stream;
    std::string m_path;
    std::int64_t m_position = 0;
    bool m_positionKnown = false;
    std::int64_t m_knownSize = 0;
    std::int64_t m_seekCount = 0;
};
