// The stand-in memory stream: binary or text mode, positions in delivered characters.
#include "host/memory_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "host/host_log.h"
#include "qor/qor_result.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

HRESULT Refuse(HRESULT status, const std::string& text) {
    QorResult::SetLastError(status, text);
    return status;
}

using MemoryStreamBase = WemuObject<IHFStream, IHFNamedStream>;

class MemoryStream final : public MemoryStreamBase {
public:
    MemoryStream(std::string bytes, bool binary, std::string name, bool named)
        : m_bytes(std::move(bytes)), m_binary(binary), m_name(std::move(name)), m_named(named) {}

    const std::string& Bytes() const { return m_bytes; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!m_named && iid == IID_IHFNamedStream) {
            if (out) *out = nullptr;
            return E_NOINTERFACE;
        }
        return MemoryStreamBase::QueryInterface(iid, out);
    }

    HRESULT get_Size(ULONG* size) override {
        HOST_ENTER("IHFStream::get_Size");
        if (!size) return E_POINTER;
        if (m_bytes.size() > std::numeric_limits<ULONG>::max())
            return Refuse(E_UNEXPECTED, "The stream is too large for a 32-bit size.");
        *size = static_cast<ULONG>(m_bytes.size());
        return S_OK;
    }

    HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
        HOST_ENTER("IHFStream::Read", "count=" + std::to_string(count));
        if (read) *read = 0;
        if (!buffer && count > 0) return E_POINTER;
        char* out = static_cast<char*>(buffer);
        ULONG delivered = 0;
        while (delivered < count && m_stored < m_bytes.size()) {
            if (PairAt(m_stored)) {
                out[delivered++] = '\n';
                m_stored += 2;
            } else {
                out[delivered++] = m_bytes[m_stored++];
            }
        }
        m_delivered += delivered;
        if (read) *read = delivered;
        return S_OK;
    }

    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
        HOST_ENTER("IHFStream::Write", "count=" + std::to_string(count));
        if (written) *written = 0;
        if (!buffer && count > 0) return E_POINTER;
        try {
            const char* in = static_cast<const char*>(buffer);
            std::string stored;
            stored.reserve(count);
            for (ULONG i = 0; i < count; ++i) {
                if (!m_binary && in[i] == '\n') stored += '\r';
                stored += in[i];
            }
            if (m_stored + stored.size() > m_bytes.size()) m_bytes.resize(m_stored + stored.size());
            m_bytes.replace(m_stored, stored.size(), stored);
            m_stored += stored.size();
        } catch (const std::bad_alloc&) {
            return Refuse(E_OUTOFMEMORY, "The memory stream ran out of memory.");
        }
        // An overwrite may join or split CR LF pairs before the position: count afresh.
        m_deliveredSize = kUnknown;
        m_delivered = 0;
        std::size_t position = 0;
        while (position < m_stored) {
            position = Forward(position);
            ++m_delivered;
        }
        m_stored = position;
        if (written) *written = count;
        return S_OK;
    }

    HRESULT Seek(LONG offset, DWORD origin, ULONG* position) override {
        HOST_ENTER("IHFStream::Seek", "offset=" + std::to_string(offset) + " origin=" + std::to_string(origin));
        long long size = static_cast<long long>(DeliveredSize());
        long long target = 0;
        switch (origin) {
        case 0: target = offset; break;
        case 1: target = static_cast<long long>(m_delivered) + offset; break;
        case 2: target = size + offset; break;
        default: return Refuse(E_INVALIDARG, QorFormat("Seek origin %1 is not 0, 1 or 2.", origin));
        }
        if (target < 0 || target > size)
            return Refuse(E_INVALIDARG,
                          QorFormat("Seek target %1 lies outside the stream (0 to %2).", target, size));
        MoveTo(static_cast<std::size_t>(target));
        if (position) *position = static_cast<ULONG>(m_delivered);
        return S_OK;
    }

    HRESULT get_Binary(VARIANT_BOOL* binary) override {
        HOST_ENTER("IHFStream::get_Binary");
        if (!binary) return E_POINTER;
        *binary = m_binary ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFNamedStream::get_Name");
        if (!name) return E_POINTER;
        *name = WemuExports::SysAllocStringUtf8(m_name);
        return S_OK;
    }

private:
    static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();

    ~MemoryStream() override = default;

    bool PairAt(std::size_t stored) const {
        return !m_binary && stored + 1 < m_bytes.size() && m_bytes[stored] == '\r' && m_bytes[stored + 1] == '\n';
    }
    // One delivered character forward or back from a stored position at a character boundary.
    // A '\n' belongs to a pair exactly when a '\r' precedes it, so both directions agree.
    std::size_t Forward(std::size_t stored) const { return PairAt(stored) ? stored + 2 : stored + 1; }
    std::size_t Backward(std::size_t stored) const {
        bool pair = !m_binary && stored >= 2 && m_bytes[stored - 1] == '\n' && m_bytes[stored - 2] == '\r';
        return pair ? stored - 2 : stored - 1;
    }

    std::size_t DeliveredSize() {
        if (m_binary) return m_bytes.size();
        if (m_deliveredSize == kUnknown) {
            std::size_t pairs = 0;
            for (std::size_t i = 0; i + 1 < m_bytes.size(); ++i)
                if (m_bytes[i] == '\r' && m_bytes[i + 1] == '\n') ++pairs;
            m_deliveredSize = m_bytes.size() - pairs;
        }
        return m_deliveredSize;
    }

    // Walks from the nearest of start, current position and end, so that giving back a
    // read-ahead costs only its own length.
    void MoveTo(std::size_t target) {
        std::size_t size = DeliveredSize();
        std::size_t stored = 0;
        std::size_t delivered = 0;
        std::size_t fromCurrent = target > m_delivered ? target - m_delivered : m_delivered - target;
        if (fromCurrent <= target && fromCurrent <= size - target) {
            stored = m_stored;
            delivered = m_delivered;
        } else if (size - target < target) {
            stored = m_bytes.size();
            delivered = size;
        }
        while (delivered < target) {
            stored = Forward(stored);
            ++delivered;
        }
        while (delivered > target) {
            stored = Backward(stored);
            --delivered;
        }
        m_stored = stored;
        m_delivered = delivered;
    }

    std::string m_bytes;
    bool m_binary;
    std::string m_name;
    bool m_named;
    std::size_t m_stored = 0;     // position in stored bytes
    std::size_t m_delivered = 0;  // the same position in delivered characters
    std::size_t m_deliveredSize = kUnknown;
};

}  // namespace

IHFStream* NewMemoryStream(std::string bytes, bool binary, std::string name, bool named) {
    return WemuNew<MemoryStream>(std::move(bytes), binary, std::move(name), named);
}

std::string MemoryStreamBytes(IUnknown* stream) {
    if (!stream) return std::string();
    IHFStream* face = nullptr;
    if (FAILED(stream->QueryInterface(IID_IHFStream, reinterpret_cast<void**>(&face))) || !face)
        return std::string();
    auto* memory = dynamic_cast<MemoryStream*>(face);
    std::string bytes = memory ? memory->Bytes() : std::string();
    face->Release();
    return bytes;
}

}  // namespace Host
