// The stream adapter: read-ahead, write-behind and seeks over IHFStream's 32-bit interface.
#include "indexing/programs/hf_stream_buf.h"

#include <cstdint>
#include <limits>
#include <typeinfo>

namespace {

// A count of pending characters as the stream's unsigned 32-bit count.
ULONG PendingCount(const char* first, const char* last) {
    std::ptrdiff_t count = last - first;
    if (count < 0 || static_cast<std::uint64_t>(count) > std::numeric_limits<ULONG>::max())
        throw std::bad_cast();
    return static_cast<ULONG>(count);
}

LONG SignedOffset(long long offset, long long lowest) {
    if (offset < lowest || offset > std::numeric_limits<LONG>::max()) throw std::bad_cast();
    return static_cast<LONG>(offset);
}

}  // namespace

CHFStreamBuf::CHFStreamBuf(IHFStream* stream) : m_stream(stream), m_buffer(new char[kBufferSize]) {}

CHFStreamBuf::~CHFStreamBuf() {
    // A destructor must not throw, and the stream's position is only a courtesy to the next
    // reader: a failure to give the read-ahead back is dropped here.
    try {
        sync();
    } catch (...) {
    }
}

CHFStreamBuf::int_type CHFStreamBuf::underflow() {
    if (gptr() && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ULONG read = 0;
    HRESULT status =
        Qor::CheckNullDereference(m_stream.Get())->Read(m_buffer.get(), kBufferSize, &read);
    if (FAILED(status) || read == 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    // A stream that claims more than it was asked for cannot push the get area past the buffer.
    if (read > kBufferSize) read = kBufferSize;
    setg(m_buffer.get(), m_buffer.get(), m_buffer.get() + read);
    return traits_type::to_int_type(*gptr());
}

std::string_view CHFStreamBuf::Lookahead() {
    if (traits_type::eq_int_type(sgetc(), traits_type::eof())) return std::string_view();
    return std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr()));
}

CHFStreamBuf::int_type CHFStreamBuf::overflow(int_type c) {
    if (pbase()) {
        ULONG count = PendingCount(pbase(), pptr());
        ULONG written = 0;
        HRESULT status = Qor::CheckNullDereference(m_stream.Get())->Write(pbase(), count, &written);
        if (FAILED(status) || written != count) {
            setp(nullptr, nullptr);
            return traits_type::eof();
        }
    }
    setp(m_buffer.get(), m_buffer.get() + kBufferSize);
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int CHFStreamBuf::sync() {
    if (pbase()) {
        ULONG count = PendingCount(pbase(), pptr());
        if (FAILED(Qor::CheckNullDereference(m_stream.Get())->Write(pbase(), count, nullptr)))
            return -1;
        setp(nullptr, nullptr);
    }
    if (!eback()) return 0;

    long long giveBack = -(egptr() - gptr());
    VARIANT_BOOL binary = VARIANT_FALSE;
    HRESULT status = Qor::CheckNullDereference(m_stream.Get())->get_Binary(&binary);
    RecordStatus(status);
    if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
    // In text mode a '\n' handed over stood for a stored CR LF: two positions to give back.
    if (binary == VARIANT_FALSE)
        for (const char* c = gptr(); c < egptr(); ++c)
            if (*c == '\n' && (c == gptr() || c[-1] != '\r')) --giveBack;

    if (FAILED(
            m_stream->Seek(SignedOffset(giveBack, std::numeric_limits<LONG>::min()), 1, nullptr)))
        return -1;
    setg(nullptr, nullptr, nullptr);
    return 0;
}

CHFStreamBuf::pos_type CHFStreamBuf::seekoff(off_type offset, std::ios_base::seekdir direction,
                                             std::ios_base::openmode) {
    sync();
    DWORD origin = 0;
    if (direction == std::ios_base::beg)
        origin = 0;
    else if (direction == std::ios_base::cur)
        origin = 1;
    else if (direction == std::ios_base::end)
        origin = 2;
    else
        return pos_type(off_type(-1));
    LONG distance = SignedOffset(offset, std::numeric_limits<LONG>::min());
    ULONG position = 0;
    if (FAILED(Qor::CheckNullDereference(m_stream.Get())->Seek(distance, origin, &position)))
        return pos_type(off_type(-1));
    // A sync that failed has kept its buffers, whose characters belong to the old position.
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return pos_type(off_type(position));
}

CHFStreamBuf::pos_type CHFStreamBuf::seekpos(pos_type position, std::ios_base::openmode) {
    sync();
    LONG target = SignedOffset(off_type(position), 0);
    ULONG reached = 0;
    if (FAILED(Qor::CheckNullDereference(m_stream.Get())->Seek(target, 0, &reached)))
        return pos_type(off_type(-1));
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return pos_type(off_type(reached));
}
