// The stand-in memory streams: a stream over a file's bytes (binary or text mode, positions in
// stored bytes), and the host's persistence stream with its own reading and writing positions.
#include "host/memory_stream.h"

#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "host/document_manager.h"
#include "host/host_log.h"
#include "qor/qor_result.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// A stream's size as its 32-bit face reports it.
HRESULT OutSize(const std::string& bytes, ULONG* size) {
    if (!size) return E_POINTER;
    // A plain cast would wrap, reporting 4294967296 bytes as 0. A refused size leaves *size
    // untouched.
    if (bytes.size() > std::numeric_limits<ULONG>::max())
        return Refuse(E_UNEXPECTED, "The stream is too large for a 32-bit size.");
    *size = static_cast<ULONG>(bytes.size());
    return S_OK;
}

using MemoryStreamBase = WemuObject<IHFStream, IHFNamedStream>;

// Reading and writing share one position, so what was just written is read back only after a Seek,
// unlike in PersistenceStream. The mode, binary or text, is fixed at construction.
class MemoryStream final : public MemoryStreamBase {
public:
    MemoryStream(std::string bytes, bool binary, std::string name, bool named)
        : m_bytes(std::move(bytes)), m_binary(binary), m_name(std::move(name)), m_named(named) {}

    // The reference points into the stream, so it has to be copied before the stream is released,
    // as MemoryStreamBytes does.
    const std::string& Bytes() const { return m_bytes; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        // The class always implements IHFNamedStream, so an unnamed stream has to deny it here.
        // The out pointer is cleared, as COM expects of a failed query.
        if (!m_named && iid == IID_IHFNamedStream) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return MemoryStreamBase::QueryInterface(iid, out);
    }

    // The bytes stay; opening again starts from them.
    HRESULT Open(LONG mode, VARIANT) override {
        // The mode is logged but neither checked nor kept: an open stream of this class can be
        // both read and written.
        HOST_ENTER("IHFStream::Open", "mode=" + std::to_string(mode));
        m_position = 0;
        m_open = true;
        return S_OK;
    }
    // Only Read and Write look at m_open. The size, the bytes and Seek stay available on a closed
    // stream, and closing twice succeeds.
    HRESULT Close() override {
        HOST_ENTER("IHFStream::Close");
        m_open = false;
        return S_OK;
    }

    HRESULT get_Size(ULONG* size) override {
        HOST_ENTER("IHFStream::get_Size");
        return OutSize(m_bytes, size);
    }

    // Reaching the end is no error: the call succeeds with a smaller *read, and with 0 once
    // nothing is left.
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        HOST_ENTER("IHFStream::Read", "count=" + std::to_string(count));
        if (read) *read = 0;
        if (!buffer && count > 0) return E_POINTER;
        if (!m_open) return Refuse(E_UNEXPECTED, "The stream is closed.");
        char* out = static_cast<char*>(buffer);
        ULONG delivered = 0;
        while (delivered < count && m_position < m_bytes.size()) {
            // In text mode a stored "\r\n" is delivered as one "\n" and counts once towards count.
            // From "a\r\nb", a read of 2 delivers "a\n" and moves the position to 3. A lone "\r"
            // passes unchanged, and the bounds test keeps the look-ahead inside the bytes.
            bool pair = !m_binary && m_bytes[m_position] == '\r' &&
                        m_position + 1 < m_bytes.size() && m_bytes[m_position + 1] == '\n';
            out[delivered++] = pair ? '\n' : m_bytes[m_position];
            m_position += pair ? 2 : 1;
        }
        if (read) *read = delivered;
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        HOST_ENTER("IHFStream::Write", "count=" + std::to_string(count));
        if (written) *written = 0;
        if (!buffer && count > 0) return E_POINTER;
        if (!m_open) return Refuse(E_UNEXPECTED, "The stream is closed.");
        // Running out of memory is turned into an HRESULT here, because an exception must not
        // leave a COM method.
        try {
            const char* in = static_cast<const char*>(buffer);
            std::string stored;
            stored.reserve(count);
            for (ULONG i = 0; i < count; ++i) {
                if (!m_binary && in[i] == '\n') stored += '\r';
                stored += in[i];
            }
            // Growing first lets replace overwrite exactly as many bytes as it puts in, so bytes
            // behind them stay in place. With 10 bytes stored, 4 bytes at position 8 grow the
            // stream to 12, while at position 2 the size stays 10.
            if (m_position + stored.size() > m_bytes.size())
                m_bytes.resize(m_position + stored.size());
            m_bytes.replace(m_position, stored.size(), stored);
            m_position += stored.size();
        } catch (const std::bad_alloc&) {
            return Refuse(E_OUTOFMEMORY, "The memory stream ran out of memory.");
        }
        // The caller is told of its own bytes, not the stored ones: in text mode "a\nb" reports 3
        // although 4 bytes were stored.
        if (written) *written = count;
        return S_OK;
    }

    HRESULT Seek(LONG offset, DWORD origin, ULONG* position) override {
        HOST_ENTER("IHFStream::Seek",
                   "offset=" + std::to_string(offset) + " origin=" + std::to_string(origin));
        // Signed 64-bit arithmetic lets a negative offset give a negative target, which the range
        // test can catch; unsigned arithmetic would wrap to a huge position.
        long long size = static_cast<long long>(m_bytes.size());
        long long target = 0;
        switch (origin) {
            case 0:
                target = offset;
                break;
            case 1:
                target = static_cast<long long>(m_position) + offset;
                break;
            case 2:
                target = size + offset;
                break;
            default:
                return Refuse(E_INVALIDARG, QorFormat("Seek origin %1 is not 0, 1 or 2.", origin));
        }
        // The end itself is allowed, so a write can append there. With 10 bytes, offset -3 from
        // the end gives 7, and offset 1 from the end gives 11 and is refused. The position
        // therefore never passes the size, which Read and Write rely on.
        if (target < 0 || target > size)
            return Refuse(
                E_INVALIDARG,
                QorFormat("Seek target %1 lies outside the stream (0 to %2).", target, size));
        m_position = static_cast<std::size_t>(target);
        if (position) *position = static_cast<ULONG>(m_position);
        return S_OK;
    }

    HRESULT get_Binary(VARIANT_BOOL* binary) override {
        HOST_ENTER("IHFStream::get_Binary");
        return OutValue(binary, m_binary ? VARIANT_TRUE : VARIANT_FALSE);
    }

    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFNamedStream::get_Name");
        return OutText(name, m_name);
    }

private:
    // Private, so that a stream cannot be put on the stack or deleted from outside; its life is
    // governed by its reference count.
    ~MemoryStream() override = default;

    std::string m_bytes;
    bool m_binary;
    std::string m_name;
    // Kept apart from m_name, so a stream can be a named one even when its name is empty.
    bool m_named;
    bool m_open = true;
    std::size_t m_position = 0;  // in stored bytes
};

// The host's "HFPersistence.MemoryStream": closed until opened, empty when opened. Reading goes on
// from where the last read or seek left it, writing from where the last write or seek left it, so
// that what a writer put in is read back without a seek; a seek moves both.
class PersistenceStream final : public WemuObject<IHFStream> {
public:
    HRESULT Open(LONG mode, VARIANT) override {
        HOST_ENTER("IHFStream::Open", "mode=" + std::to_string(mode));
        // The mode is a pair of bits: 1 allows reading, 2 writing, 3 both. A refused mode changes
        // nothing, while an accepted one discards the contents even if the stream was already
        // open.
        if (mode < 1 || mode > 3)
            return Refuse(E_INVALIDARG, QorFormat("Stream mode %1 is not 1, 2 or 3.", mode));
        m_mode = mode;
        m_bytes.clear();
        m_readPosition = m_writePosition = 0;
        return S_OK;
    }
    HRESULT Close() override {
        HOST_ENTER("IHFStream::Close");
        if (m_mode == 0) return Refuse(E_UNEXPECTED, "The stream is not open.");
        m_mode = 0;
        // The positions are left behind the now empty bytes. That does no harm, since mode 0 bars
        // Read, Write and Seek until Open sets both to 0.
        m_bytes.clear();
        return S_OK;
    }
    HRESULT get_Size(ULONG* size) override {
        HOST_ENTER("IHFStream::get_Size");
        return OutSize(m_bytes, size);
    }
    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        HOST_ENTER("IHFStream::Read", "count=" + std::to_string(count));
        if (read) *read = 0;
        if (!buffer && count > 0) return E_POINTER;
        if (!(m_mode & 1)) return Refuse(E_ACCESSDENIED, "The stream is not open for reading.");
        // While the stream is open the read position never exceeds the size, so the subtraction
        // cannot wrap. After 10 bytes are written, reads of 4, 20 and 20 deliver 4, 6 and 0, all
        // with success.
        std::size_t delivered = std::min<std::size_t>(count, m_bytes.size() - m_readPosition);
        m_bytes.copy(static_cast<char*>(buffer), delivered, m_readPosition);
        m_readPosition += delivered;
        if (read) *read = static_cast<ULONG>(delivered);
        return S_OK;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        HOST_ENTER("IHFStream::Write", "count=" + std::to_string(count));
        if (written) *written = 0;
        if (!buffer && count > 0) return E_POINTER;
        if (!(m_mode & 2)) return Refuse(E_ACCESSDENIED, "The stream is not open for writing.");
        try {
            // Bytes are stored as given, without the line-end translation of MemoryStream, so
            // count is also the number of bytes stored.
            if (m_writePosition + count > m_bytes.size()) m_bytes.resize(m_writePosition + count);
            m_bytes.replace(m_writePosition, count, static_cast<const char*>(buffer), count);
        } catch (const std::bad_alloc&) {
            return Refuse(E_OUTOFMEMORY, "The memory stream ran out of memory.");
        }
        // Moved only after the bytes are in place, so a write that ran out of memory leaves the
        // position where it was.
        m_writePosition += count;
        if (written) *written = count;
        return S_OK;
    }
    HRESULT Seek(LONG offset, DWORD origin, ULONG* position) override {
        HOST_ENTER("IHFStream::Seek",
                   "offset=" + std::to_string(offset) + " origin=" + std::to_string(origin));
        if (m_mode == 0) return Refuse(E_UNEXPECTED, "The stream is not open.");
        long long size = static_cast<long long>(m_bytes.size());
        // Origin 1 counts from the read position, even when writing stands elsewhere. After 8
        // bytes written and 3 read, offset 1 gives 4, and the next write overwrites from byte 4
        // instead of appending at 8. An unknown origin falls through to the size here and is
        // refused by the test below.
        long long base = origin == 0   ? 0
                         : origin == 1 ? static_cast<long long>(m_readPosition)
                                       : size;
        long long target = base + offset;
        if (origin > 2 || target < 0 || target > size)
            return Refuse(
                E_INVALIDARG,
                QorFormat("Seek target %1 lies outside the stream (0 to %2).", target, size));
        m_readPosition = m_writePosition = static_cast<std::size_t>(target);
        if (position) *position = static_cast<ULONG>(target);
        return S_OK;
    }
    HRESULT get_Binary(VARIANT_BOOL* binary) override {
        HOST_ENTER("IHFStream::get_Binary");
        return binary ? (*binary = VARIANT_TRUE, S_OK) : E_POINTER;
    }

private:
    ~PersistenceStream() override = default;

    LONG m_mode = 0;  // 0 while closed
    std::string m_bytes;
    std::size_t m_readPosition = 0;
    std::size_t m_writePosition = 0;
};

}  // namespace

HRESULT RegisterMemoryStreamClass() {
    // The factory makes a new stream on each call, still closed, so its user has to call Open
    // before reading or writing.
    return RegisterDocumentClass(
        CLSID_HFMemoryStream, "HFPersistence.MemoryStream", "HFPersistence.MemoryStream.1",
        [] { return static_cast<IUnknown*>(WemuNew<PersistenceStream>()); });
}

// The stream is open from the start with its position at 0, so it can be read without a call to
// Open.
IHFStream* NewMemoryStream(std::string bytes, bool binary, std::string name, bool named) {
    return WemuNew<MemoryStream>(std::move(bytes), binary, std::move(name), named);
}

// Gives an empty string for a null pointer, for an object that is no stream and for a stream of
// another class, PersistenceStream included. A caller cannot tell these from a memory stream that
// is empty.
std::string MemoryStreamBytes(IUnknown* stream) {
    if (!stream) return std::string();
    IHFStream* face = nullptr;
    if (FAILED(stream->QueryInterface(IID_IHFStream, reinterpret_cast<void**>(&face))) || !face)
        return std::string();
    auto* memory = dynamic_cast<MemoryStream*>(face);
    // The bytes are copied before Release gives back the reference that QueryInterface added,
    // since Bytes returns a reference into the stream.
    std::string bytes = memory ? memory->Bytes() : std::string();
    face->Release();
    return bytes;
}

}  // namespace Host
