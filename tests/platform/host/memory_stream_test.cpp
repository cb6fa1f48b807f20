// The stand-in memory stream: binary and text mode, positions, names, writes and the fault plan.
#include "host/memory_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host_log.h"
#include "qor/qor_types.h"

namespace {

// The log and the planned faults are shared by the whole process, so they are reset on both sides
// of each test.
class MemoryStreamTest : public ::testing::Test {
protected:
    void SetUp() override { Host::ResetObservations(); }
    void TearDown() override { Host::ResetObservations(); }

    // Adopt takes over the reference the new stream is born with, so the returned pointer is its
    // sole owner. The name is passed in both cases, and named decides whether the stream answers
    // to it.
    static QorComPtr<IHFStream> Stream(std::string bytes, bool binary, bool named = true) {
        return QorComPtr<IHFStream>::Adopt(
            Host::NewMemoryStream(std::move(bytes), binary, "C:\\runs\\out.dvout", named));
    }
    // The buffer is cut to what was delivered, so a short read gives a short string and the end of
    // the stream gives an empty one. The call must succeed in either case.
    static std::string Read(IHFStream* stream, ULONG count) {
        std::string buffer(count, '\0');
        ULONG read = 0;
        EXPECT_EQ(S_OK, stream->Read(buffer.data(), count, &read));
        buffer.resize(read);
        return buffer;
    }
    // For targets that must be accepted. Origin 0 counts from the start, 1 from the current
    // position and 2 from the end, so an offset of 0 with origin 1 just asks for the position.
    static ULONG Seek(IHFStream* stream, LONG offset, DWORD origin) {
        ULONG position = 0;
        EXPECT_EQ(S_OK, stream->Seek(offset, origin, &position));
        return position;
    }
};

TEST_F(MemoryStreamTest, BinaryModeHandsTheBytesOverUnchanged) {
    QorComPtr<IHFStream> stream = Stream("ab\r\ncd\r", true);
    EXPECT_EQ("ab\r\ncd\r", Read(stream.Get(), 100));
    // Reading at the end succeeds with zero bytes; it is not an error.
    EXPECT_EQ("", Read(stream.Get(), 100));
    VARIANT_BOOL binary = VARIANT_FALSE;
    ASSERT_EQ(S_OK, stream->get_Binary(&binary));
    EXPECT_EQ(VARIANT_TRUE, binary);
}

TEST_F(MemoryStreamTest, TextModeHandsCrLfOverAsOneLineFeed) {
    // The 12 stored bytes come out as 10 characters. In "\r\r\n" only the last two bytes fold into
    // a line feed, and the lone CR at the end stays.
    QorComPtr<IHFStream> stream = Stream("ab\r\ncd\r\r\n\ne\r", false);
    ULONG size = 0;
    ASSERT_EQ(S_OK, stream->get_Size(&size));
    EXPECT_EQ(12u, size);
    EXPECT_EQ("ab\ncd\r\n\ne\r", Read(stream.Get(), 100));
    // Positions count stored bytes: two for every CR LF handed over as '\n'.
    EXPECT_EQ(12u, Seek(stream.Get(), 0, 1));
    EXPECT_EQ(2u, Seek(stream.Get(), 2, 0));
    // From position 2 the two characters take three bytes, CR, LF and 'c', which leaves the
    // position at 5.
    EXPECT_EQ("\nc", Read(stream.Get(), 2));
    EXPECT_EQ(5u, Seek(stream.Get(), 0, 1));
}

TEST_F(MemoryStreamTest, ReadCountsDeliveredCharactersAcrossReads) {
    QorComPtr<IHFStream> stream = Stream("a\r\nb\r\nc", false);
    // The count limits characters delivered, not bytes consumed: two characters use up three bytes
    // here, and the next read starts at 'b'.
    EXPECT_EQ("a\n", Read(stream.Get(), 2));
    EXPECT_EQ("b\nc", Read(stream.Get(), 10));
}

TEST_F(MemoryStreamTest, SeekRefusesTargetsOutsideTheStream) {
    QorComPtr<IHFStream> stream = Stream("abcdef", true);
    // The end itself, position 6, is a valid target. From position 4 a further 3 gives 7, which is
    // refused.
    EXPECT_EQ(6u, Seek(stream.Get(), 0, 2));
    EXPECT_EQ(4u, Seek(stream.Get(), -2, 1));
    ULONG position = 99;
    EXPECT_EQ(E_INVALIDARG, stream->Seek(3, 1, &position));
    EXPECT_EQ("Seek target 7 lies outside the stream (0 to 6).", QorResult::LastDescription());
    EXPECT_EQ(E_INVALIDARG, stream->Seek(-1, 0, &position));
    EXPECT_EQ(E_INVALIDARG, stream->Seek(0, 3, &position));
    // Refused seeks leave both the caller's variable and the stream's position alone, so the next
    // read starts at 4.
    EXPECT_EQ(99u, position);
    EXPECT_EQ("ef", Read(stream.Get(), 10));
}

TEST_F(MemoryStreamTest, TextModeWritesStoreCrLf) {
    QorComPtr<IHFStream> stream = Stream("0123456789", false);
    ASSERT_EQ(2u, Seek(stream.Get(), 2, 0));
    ULONG written = 0;
    // Three characters are stored as the four bytes x, CR, LF, y over "2345", so the length stays
    // 10 and the position becomes 6. The count reported is that of the characters given.
    ASSERT_EQ(S_OK, stream->Write("x\ny", 3, &written));
    EXPECT_EQ(3u, written);
    EXPECT_EQ("01x\r\ny6789", Host::MemoryStreamBytes(stream.Get()));
    EXPECT_EQ(6u, Seek(stream.Get(), 0, 1));
    ASSERT_EQ(S_OK, stream->Seek(0, 2, nullptr));
    // Writing at the end makes the stream longer. The position and the count may both be passed as
    // null.
    ASSERT_EQ(S_OK, stream->Write("!", 1, nullptr));
    EXPECT_EQ("01x\r\ny6789!", Host::MemoryStreamBytes(stream.Get()));
}

TEST_F(MemoryStreamTest, NamedStreamsAnswerTheirName) {
    // The temporary stream is gone after this statement, and the named face keeps the object alive
    // through its own reference.
    QorComPtr<IHFNamedStream> named(Stream("x", true).Get(), IID_IHFNamedStream, true);
    QorBSTR name;
    ASSERT_EQ(S_OK, named->get_Name(name.Out()));
    EXPECT_EQ("C:\\runs\\out.dvout", name.ToString());

    QorComPtr<IHFStream> unnamed = Stream("x", true, false);
    // With false as the last argument a missing face leaves the pointer empty.
    QorComPtr<IHFNamedStream> none(unnamed.Get(), IID_IHFNamedStream, false);
    EXPECT_FALSE(none);
}

TEST_F(MemoryStreamTest, CallsAreLoggedAndCanBeMadeToFail) {
    QorComPtr<IHFStream> stream = Stream("abc", true);
    // The 2 makes the second read fail, so the first still delivers. The failed call is logged as
    // well.
    Host::PlanFault("IHFStream::Read", E_FAIL, "The disk went away.", 2);
    EXPECT_EQ("a", Read(stream.Get(), 1));
    char buffer[4];
    ULONG read = 7;
    EXPECT_EQ(E_FAIL, stream->Read(buffer, 4, &read));
    EXPECT_EQ("The disk went away.", QorResult::LastDescription());
    EXPECT_EQ(2u, Host::CallLog::EntriesOf("IHFStream::Read count=").size());
    EXPECT_TRUE(Host::CallLog::Contains("IHFStream::Read count=4"));
}

}  // namespace

namespace {

// The host's memory stream: closed until opened, empty when opened, with a reading and a writing
// position of its own.
TEST_F(MemoryStreamTest, ThePersistenceStreamReadsBackWhatWasWrittenWithoutASeek) {
    // The registration outlives the stream, so the test revokes it at its end, after releasing the
    // stream.
    ASSERT_EQ(Host::RegisterMemoryStreamClass(), S_OK);
    CLSID clsid;
    ASSERT_EQ(WemuExports::CLSIDFromProgIDUtf8("HFPersistence.MemoryStream", &clsid), S_OK);
    EXPECT_EQ(clsid, Host::CLSID_HFMemoryStream);
    QorComPtr<IHFStream> stream;
    ASSERT_EQ(WemuExports::CoCreateInstance(clsid, nullptr, 21, IID_IHFStream, stream.OutVoid()),
              S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), E_ACCESSDENIED);  // not open yet
    // Mode 4 is refused, 3 allows reading and writing, and 1 allows reading only.
    EXPECT_EQ(stream->Open(4, QorVariant().Get()), E_INVALIDARG);
    ASSERT_EQ(stream->Open(3, QorVariant().Get()), S_OK);
    ASSERT_EQ(stream->Write("abc\n", 4, &written), S_OK);
    ASSERT_EQ(stream->Write("def", 3, &written), S_OK);
    // Seven bytes have been written, yet reading starts at the first one, since writing does not
    // move the reading position.
    EXPECT_EQ(Read(stream.Get(), 2), "ab");
    EXPECT_EQ(Read(stream.Get(), 100), "c\ndef");  // bytes as they are: no text mode
    EXPECT_EQ(Seek(stream.Get(), 1, 0), 1u);
    EXPECT_EQ(Read(stream.Get(), 2), "bc");
    // The read has moved only the reading position, to 3. The writing position is still 1, so X
    // replaces 'b'.
    ASSERT_EQ(stream->Write("X", 1, &written), S_OK);  // the seek moved the writing position too
    EXPECT_EQ(Seek(stream.Get(), 0, 0), 0u);
    EXPECT_EQ(Read(stream.Get(), 100), "aXc\ndef");

    ASSERT_EQ(stream->Open(1, QorVariant().Get()), S_OK);  // opened again: empty, read only
    EXPECT_EQ(Read(stream.Get(), 100), "");
    EXPECT_EQ(stream->Write("x", 1, &written), E_ACCESSDENIED);
    ASSERT_EQ(stream->Close(), S_OK);
    // Closing twice is an error, not a silent success.
    EXPECT_EQ(stream->Close(), E_UNEXPECTED);
    stream.Release();
    WemuExports::RevokeClassObject(clsid);
}

TEST_F(MemoryStreamTest, AStreamOverBytesOpensAtTheirStartAndRefusesReadingOnceClosed) {
    QorComPtr<IHFStream> stream = Stream("abc", true);
    EXPECT_EQ(Read(stream.Get(), 2), "ab");
    // Opening goes back to the start and keeps the bytes, whereas the stream made from the
    // registered class is emptied by it.
    ASSERT_EQ(stream->Open(1, QorVariant().Get()), S_OK);
    EXPECT_EQ(Read(stream.Get(), 100), "abc");
    ASSERT_EQ(stream->Close(), S_OK);
    char byte = 0;
    ULONG read = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &read), E_UNEXPECTED);
}

}  // namespace
