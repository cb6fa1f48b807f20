// Fuzzes the stream adapter with a sequence of reads, writes, seeks and syncs over a host memory
// stream, checked against a model of the stored bytes and of the position of the next character
// not taken: what is read is what the stream holds there, a seek lands where it says, a sync
// leaves the stream at the reader's position and the writes end up stored.
//
// Bytes: the mode (odd: binary), a planned host fault (two bytes, see planned_fault.h), the
// stream's length (two bytes, % 3000) and bytes, then one operation per byte with its arguments.
#include <istream>
#include <limits>
#include <string>
#include <typeinfo>

#include "fuzz/fuzz_check.h"
#include "fuzz/planned_fault.h"
#include "host/memory_stream.h"
#include "indexing/programs/hf_stream_buf.h"

namespace {

using Traits = std::char_traits<char>;
constexpr std::size_t kMaxStored = 3000;  // a few adapter buffers
constexpr int kMaxOperations = 96;

// The stored bytes and the stored position of the next character the reader has not taken, as
// the host stream and the adapter promise them. In text mode a give-back is exact only while
// every '\n' handed over stood for a CR LF, so the position is forgotten (until the next seek
// from the start or the end) after a give-back over a text where that cannot be told.
class StreamModel {
public:
    StreamModel(std::string stored, bool binary) : m_stored(std::move(stored)), m_binary(binary) {}

    bool Known() const { return m_known; }
    bool StoredKnown() const { return m_storedKnown; }
    std::size_t Position() const { return m_position; }
    const std::string& Stored() const { return m_stored; }

    // The next character handed over (-1 at the end) and how many stored bytes it takes.
    int Peek(std::size_t* storedLength = nullptr) const {
        if (m_position >= m_stored.size()) return -1;
        bool pair = !m_binary && m_stored[m_position] == '\r' && m_position + 1 < m_stored.size() &&
                    m_stored[m_position + 1] == '\n';
        if (storedLength) *storedLength = pair ? 2 : 1;
        return Traits::to_int_type(pair ? '\n' : m_stored[m_position]);
    }
    int Take() {
        std::size_t length = 0;
        int c = Peek(&length);
        m_position += length;
        return c;
    }
    // The adapter may now hold read-ahead that a give-back must return.
    void NoteReadAhead() { m_readSinceSync = true; }
    void Write(const std::string& chars) {
        if (!m_known) {
            m_storedKnown = false;
            return;
        }
        std::string stored;
        for (char c : chars) {
            if (!m_binary && c == '\n') stored += '\r';
            stored += c;
        }
        if (m_position + stored.size() > m_stored.size())
            m_stored.resize(m_position + stored.size());
        m_stored.replace(m_position, stored.size(), stored);
        m_position += stored.size();
    }
    // Every seek and sync gives the read-ahead back first.
    void GiveBack() {
        if (m_readSinceSync && !m_binary && (m_landedInPair || Ambiguous())) m_known = false;
        m_readSinceSync = false;
    }
    // The position a seek asks for from its origin; false when the model cannot tell it.
    bool Target(long long offset, int origin, long long& target) const {
        long long base = origin == 0   ? 0
                         : origin == 2 ? static_cast<long long>(m_stored.size())
                                       : static_cast<long long>(m_position);
        if ((origin == 1 && !m_known) || !m_storedKnown) return false;
        target = base + offset;
        return true;
    }
    // The stream refuses a target before the start or beyond the end and stays where it was.
    bool Accepts(long long target) const {
        return target >= 0 && target <= static_cast<long long>(m_stored.size());
    }
    void Seek(long long target) {
        m_position = static_cast<std::size_t>(target);
        m_known = true;
        if (m_position > 0 && m_position < m_stored.size() && m_stored[m_position - 1] == '\r' &&
            m_stored[m_position] == '\n')
            m_landedInPair = true;
    }
    void Forget() { m_known = false; }

private:
    // A '\n' handed over in text mode that was no CR LF (a lone LF) or that follows a '\r' handed
    // over (CR CR LF): the give-back counts them as the adapter's rule says, not as they were.
    bool Ambiguous() const {
        for (std::size_t i = 0; i < m_stored.size(); ++i) {
            if (m_stored[i] != '\n') continue;
            if (i == 0 || m_stored[i - 1] != '\r') return true;
            if (i >= 2 && m_stored[i - 2] == '\r') return true;
        }
        return false;
    }

    std::string m_stored;
    bool m_binary;
    std::size_t m_position = 0;
    bool m_known = true;
    bool m_storedKnown = true;
    bool m_readSinceSync = false;
    bool m_landedInPair = false;
};

// std::streambuf's protected seeks and sync are reached through its public wrappers.
class Driver {
public:
    Driver(fuzz::ByteCursor& bytes, CHFStreamBuf& buffer, StreamModel& model, bool checked)
        : m_bytes(bytes), m_buffer(buffer), m_model(model), m_checked(checked) {}

    void Run() {
        for (int operation = 0; operation < kMaxOperations && !m_bytes.Empty(); ++operation) {
            try {
                Step(m_bytes.Byte() % 9);
            } catch (const std::bad_cast&) {
                // An offset the stream's 32-bit interface cannot carry: the sync before it has
                // happened, the seek has not.
                FUZZ_CHECK(m_expectBadCast || !m_checked, "std::bad_cast from a seek in range");
                m_writing = false;
            } catch (const QorResult& error) {
                // Only a failing get_Binary raises, inside a sync.
                FUZZ_CHECK(!m_checked, "the adapter raised " + error.Message());
                m_model.Forget();
            }
            m_expectBadCast = false;
        }
    }

private:
    void Check(bool condition, const std::string& what) {
        if (m_checked) FUZZ_CHECK(condition, what);
    }
    // Reads and writes are not mixed without a sync in between, as the adapter asks.
    void Switch(bool writing) {
        if (m_writing == writing) return;
        Sync();
        m_writing = writing;
    }
    void Sync() {
        m_model.GiveBack();
        int answer = m_buffer.pubsync();
        // Where the text-mode rule gives back more than was read ahead, the stream refuses the
        // seek and the sync keeps its read-ahead.
        Check(answer == 0 || !m_model.Known(), "sync answered " + std::to_string(answer));
    }
    void ReadOne(bool take) {
        Switch(false);
        m_model.NoteReadAhead();
        int c = take ? m_buffer.sbumpc() : m_buffer.sgetc();
        if (!m_model.Known()) return;
        int expected = take ? m_model.Take() : m_model.Peek();
        Check(c == expected, "read " + std::to_string(c) + " where the stream holds " +
                                 std::to_string(expected) + " at " +
                                 std::to_string(m_model.Position()));
    }
    void ReadMany() {
        Switch(false);
        m_model.NoteReadAhead();
        std::streamsize count = (m_bytes.Byte() * 9) % 1500;
        std::string read(static_cast<std::size_t>(count), '\0');
        read.resize(static_cast<std::size_t>(m_buffer.sgetn(read.data(), count)));
        if (!m_model.Known()) return;
        std::string expected;
        for (std::streamsize i = 0; i < count; ++i) {
            int c = m_model.Take();
            if (c == -1) break;
            expected += Traits::to_char_type(c);
        }
        Check(read == expected, "sgetn of " + std::to_string(count) + " read other bytes");
    }
    void WriteMany(std::string chars) {
        Switch(true);
        std::streamsize written =
            m_buffer.sputn(chars.data(), static_cast<std::streamsize>(chars.size()));
        Check(written == static_cast<std::streamsize>(chars.size()),
              "sputn wrote " + std::to_string(written));
        m_model.Write(chars);
    }
    long long Offset() {
        switch (m_bytes.Byte() % 4) {
            case 0:
                return static_cast<std::int8_t>(m_bytes.Byte());
            case 1:
                return static_cast<std::int32_t>(m_bytes.U32());
            case 2:
                return static_cast<long long>(m_bytes.U64());
            default:
                return static_cast<long long>(m_bytes.U16() % 3100);
        }
    }
    void Seek(bool fromOrigin) {
        long long offset = Offset();
        int origin = m_bytes.Byte() % 4;  // 3 is no direction at all
        if (!fromOrigin) origin = 0;
        m_model.GiveBack();
        bool fits = offset >= (fromOrigin ? std::numeric_limits<std::int32_t>::min() : 0) &&
                    offset <= std::numeric_limits<std::int32_t>::max();
        m_expectBadCast = !fits && origin != 3;
        static const std::ios_base::seekdir kDirections[] = {
            std::ios_base::beg, std::ios_base::cur, std::ios_base::end,
            static_cast<std::ios_base::seekdir>(3)};
        long long answer =
            fromOrigin ? static_cast<long long>(m_buffer.pubseekoff(offset, kDirections[origin]))
                       : static_cast<long long>(m_buffer.pubseekpos(offset));
        Check(fits || origin == 3, "a seek beyond 32 bits answered without std::bad_cast");
        m_writing = false;
        if (origin == 3) {
            Check(answer == -1, "a seek in no direction answered " + std::to_string(answer));
            return;
        }
        long long target = 0;
        if (!m_model.Target(offset, origin, target)) return;  // still unknown
        if (m_model.Accepts(target)) {
            Check(answer == target,
                  "a seek to " + std::to_string(target) + " answered " + std::to_string(answer));
            m_model.Seek(target);
        } else {
            Check(answer == -1, "a refused seek answered " + std::to_string(answer));
        }
    }
    void Step(int operation) {
        switch (operation) {
            case 0:
                ReadOne(false);
                break;
            case 1:
                ReadOne(true);
                break;
            case 2:
                ReadMany();
                break;
            case 3:
                Seek(true);
                break;
            case 4:
                Seek(false);
                break;
            case 5:
                Sync();
                break;
            case 6:
                WriteMany(m_bytes.Text(m_bytes.Byte() % 40));
                break;
            case 7:
                WriteMany(std::string(1, static_cast<char>(m_bytes.Byte())));
                break;
            default: {
                std::streamsize available = m_buffer.in_avail();
                Check(available >= 0 &&
                          available <= static_cast<std::streamsize>(CHFStreamBuf::kBufferSize),
                      "in_avail answered " + std::to_string(available));
            }
        }
    }

    fuzz::ByteCursor& m_bytes;
    CHFStreamBuf& m_buffer;
    StreamModel& m_model;
    bool m_checked;
    bool m_writing = false;
    bool m_expectBadCast = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host::ResetObservations();
    fuzz::ByteCursor bytes(data, size);
    bool binary = bytes.Byte() & 1;
    fuzz::ByteCursor faultBytes(data + (size > 0), size > 2 ? 2 : 0);
    bytes.Byte();
    bytes.Byte();
    std::size_t length = bytes.U16() % kMaxStored;
    std::string stored = bytes.Text(length);

    auto stream = QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(stored, binary, "out"));
    StreamModel model(stored, binary);
    fuzz::PlannedFault fault = fuzz::PlanFault(
        faultBytes,
        {"IHFStream::Read", "IHFStream::Write", "IHFStream::Seek", "IHFStream::get_Binary"});
    {
        CHFStreamBuf buffer(stream.Get());
        Driver(bytes, buffer, model, !fault.Active()).Run();
        model.GiveBack();
    }
    Host::ClearFaults();
    if (fault.Active()) return 0;

    // The destructor has given the read-ahead back and written what was pending.
    ULONG position = 0;
    FUZZ_CHECK(stream->Seek(0, 1, &position) == S_OK, "asking the stream's position");
    if (model.Known())
        FUZZ_CHECK(position == model.Position(), "the stream stands at " +
                                                     std::to_string(position) + ", the reader at " +
                                                     std::to_string(model.Position()));
    if (model.StoredKnown())
        FUZZ_CHECK(Host::MemoryStreamBytes(stream.Get()) == model.Stored(),
                   "the stream does not hold what was written");
    return 0;
}
