// The stream adapter over a host stream: block reads, the give-back of read-ahead in text and
// binary mode, writes, seeks and their range errors, and the destructor's sync.
#include "indexing/programs/hf_stream_buf.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <typeinfo>

#include "host/host_log.h"
#include "host/memory_stream.h"

namespace {

// The call log belongs to the host and outlives a test, so it is cleared on both sides; entries
// left by another test would spoil the exact counts below.
class HFStreamBufTest : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    static QorComPtr<IHFStream> Stream(std::string bytes, bool binary) {
        return QorComPtr<IHFStream>::Adopt(Host::NewMemoryStream(std::move(bytes), binary, "out"));
    }
    // Reading straight from the host stream, past any CHFStreamBuf, shows where the stream itself
    // stands. At most 100 bytes are returned, which is enough for the short texts used here.
    static std::string Rest(IHFStream* stream) {
        std::string buffer(100, '\0');
        ULONG read = 0;
        stream->Read(buffer.data(), 100, &read);
        buffer.resize(read);
        return buffer;
    }
};

// The 2500 bytes arrive as 1024 + 1024 + 452, and a fourth read that brings nothing marks the end.
// A short block is thus not taken for the end by itself.
TEST_F(HFStreamBufTest, ReadsInBlocksOf1024Bytes) {
    std::string bytes;
    for (int i = 0; i < 2500; ++i) bytes += static_cast<char>('a' + i % 26);
    QorComPtr<IHFStream> stream = Stream(bytes, true);
    std::string read;
    {
        // The buffer lives in an inner block so that its destructor, which syncs too, has run
        // before the log is examined.
        CHFStreamBuf buffer(stream.Get());
        std::istream input(&buffer);
        read.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(bytes, read);
    EXPECT_EQ(4u, Host::CallLog::EntriesOf("IHFStream::Read count=1024").size());
    // The shorter prefix matches reads of whatever size, so an equal count proves that no read
    // used another block length.
    EXPECT_EQ(4u, Host::CallLog::EntriesOf("IHFStream::Read").size());
    // Read to the end: nothing to give back.
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::get_Binary").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::Seek").empty());
}

TEST_F(HFStreamBufTest, SyncGivesTheReadAheadBack) {
    struct Case {
        const char* name;
        std::string stored;
        bool binary;
        const char* seek;
    };
    // After 'a' is taken, "b\ncd" is left in the buffer, four characters. In text mode its line
    // feed stands for two stored bytes, so the stream must go back 5; in binary mode it goes back
    // 4. Origin 1 is the current position.
    const Case kCases[] = {
        {"text mode counts a CR LF twice", "ab\r\ncd", false, "IHFStream::Seek offset=-5 origin=1"},
        {"binary mode", "ab\ncd", true, "IHFStream::Seek offset=-4 origin=1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        QorComPtr<IHFStream> stream = Stream(c.stored, c.binary);
        // Declared after the stream, the buffer is destroyed before it, as its destructor still
        // needs the stream.
        CHFStreamBuf buffer(stream.Get());
        std::istream input(&buffer);
        EXPECT_EQ('a', input.get());
        EXPECT_EQ(0, buffer.pubsync());
        EXPECT_EQ((std::vector<std::string>{c.seek}), Host::CallLog::EntriesOf("IHFStream::Seek"));
        // The stream's own position is the first character not taken.
        EXPECT_EQ("b\ncd", Rest(stream.Get()));
    }
}

TEST_F(HFStreamBufTest, TheDestructorGivesTheReadAheadBack) {
    QorComPtr<IHFStream> stream = Stream("first line\r\nsecond line\r\n", false);
    {
        CHFStreamBuf buffer(stream.Get());
        std::istream input(&buffer);
        std::string line;
        ASSERT_TRUE(std::getline(input, line));
        EXPECT_EQ("first line", line);
    }
    EXPECT_EQ("second line\n", Rest(stream.Get()));
}

// When the seek fails, the read-ahead cannot be handed back. Dropping it anyway would lose 'b', so
// sync returns -1 and the next read still finds it.
TEST_F(HFStreamBufTest, AFailingSeekKeepsTheGetArea) {
    QorComPtr<IHFStream> stream = Stream("abc", true);
    CHFStreamBuf buffer(stream.Get());
    std::istream input(&buffer);
    EXPECT_EQ('a', input.get());
    Host::PlanFault("IHFStream::Seek", E_FAIL);
    EXPECT_EQ(-1, buffer.pubsync());
    EXPECT_EQ('b', input.get());
}

TEST_F(HFStreamBufTest, AFailingGetBinaryIsRaised) {
    QorComPtr<IHFStream> stream = Stream("abc", true);
    CHFStreamBuf buffer(stream.Get());
    std::istream input(&buffer);
    EXPECT_EQ('a', input.get());
    Host::PlanFault("IHFStream::get_Binary", E_ACCESSDENIED, "No mode today.");
    try {
        // Sync is called on the buffer itself, because std::istream::sync would catch the
        // exception and merely set badbit. Unlike a failed seek, which returns -1, this failure
        // carries its status and text to the caller.
        buffer.pubsync();
        ADD_FAILURE() << "no error raised";
    } catch (const QorResult& error) {
        EXPECT_EQ(E_ACCESSDENIED, error.Status());
        EXPECT_EQ("No mode today.", error.Message());
    }
}

TEST_F(HFStreamBufTest, WritesGoOutOnSync) {
    QorComPtr<IHFStream> stream = Stream("", true);
    {
        CHFStreamBuf buffer(stream.Get());
        std::ostream output(&buffer);
        output << "dvin\n" << 42;
        EXPECT_EQ("", Host::MemoryStreamBytes(stream.Get()));
        output.flush();
        EXPECT_EQ("dvin\n42", Host::MemoryStreamBytes(stream.Get()));
        // A failed sync keeps what was pending; the destructor's sync writes it.
        output << "kept";
        Host::PlanFault("IHFStream::Write", E_FAIL);
        // Going through output.flush() would set badbit on the -1, and the "!" below would then be
        // refused by the stream.
        EXPECT_EQ(-1, buffer.pubsync());
        Host::ClearFaults();
        output << "!";
    }
    EXPECT_EQ("dvin\n42kept!", Host::MemoryStreamBytes(stream.Get()));
}

TEST_F(HFStreamBufTest, SeeksAndTheirRanges) {
    QorComPtr<IHFStream> stream = Stream("0123456789", true);
    CHFStreamBuf buffer(stream.Get());
    std::istream input(&buffer);
    EXPECT_EQ('0', input.get());
    // Three back from the end of ten bytes is position 7, whose character is '7'. The '1' that was
    // read ahead must not turn up after the seek.
    EXPECT_EQ(std::streampos(7), buffer.pubseekoff(-3, std::ios_base::end));
    EXPECT_EQ('7', input.get());
    EXPECT_EQ(std::streampos(2), buffer.pubseekpos(2));
    EXPECT_EQ('2', input.get());
    EXPECT_EQ(std::streampos(-1), buffer.pubseekoff(20, std::ios_base::beg));

    // With the log emptied, the last check proves that none of the requests below reaches the
    // stream. 2147483648 is one more than a signed 32-bit offset can hold, and a negative absolute
    // position is refused in the same way. An unknown direction returns -1 without an exception.
    Host::ResetObservations();
    EXPECT_THROW(buffer.pubseekoff(2147483648LL, std::ios_base::beg), std::bad_cast);
    EXPECT_THROW(buffer.pubseekpos(std::streampos(-1)), std::bad_cast);
    EXPECT_THROW(buffer.pubseekpos(std::streampos(2147483648LL)), std::bad_cast);
    auto other = static_cast<std::ios_base::seekdir>(7);
    EXPECT_EQ(std::streampos(-1), buffer.pubseekoff(0, other));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFStream::Seek").empty());
}

// A reader cannot tell a failed read from the end of the data: both give eof, and no exception
// gets out.
TEST_F(HFStreamBufTest, ReadFailuresReadAsTheEnd) {
    QorComPtr<IHFStream> stream = Stream("abc", true);
    Host::PlanFault("IHFStream::Read", E_FAIL);
    CHFStreamBuf buffer(stream.Get());
    std::istream input(&buffer);
    EXPECT_EQ(std::istream::traits_type::eof(), input.get());
    EXPECT_TRUE(input.eof());
}

}  // namespace
