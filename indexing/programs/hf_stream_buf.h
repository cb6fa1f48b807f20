// A standard character stream buffer over a host stream, so that the output parsers read the
// host's file through an std::istream.
#pragma once

#include <memory>
#include <streambuf>
#include <string_view>

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

// Reads ahead in blocks of kBufferSize bytes; get and put areas share the one buffer, and a
// user does not switch between reading and writing without a sync or a seek in between. Read
// failures and the end of the stream both read as end of file; an offset, position or count that
// the stream's 32-bit interface cannot carry raises std::bad_cast.
class CHFStreamBuf : public std::streambuf {
public:
    static constexpr std::size_t kBufferSize = 1024;

    // Holds one reference to the stream; the stream may be null only for an adapter that is
    // never read, written or synchronised.
    explicit CHFStreamBuf(IHFStream* stream);
    // Gives the read-ahead back to the stream (sync); a failure there is dropped.
    ~CHFStreamBuf() override;
    CHFStreamBuf(const CHFStreamBuf&) = delete;
    CHFStreamBuf& operator=(const CHFStreamBuf&) = delete;

    // The characters read ahead and not yet taken (reading ahead first when none are held): at
    // most kBufferSize, empty at the end of the stream. Nothing is taken.
    std::string_view Lookahead();

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode mode) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
    // Writes what is pending, then seeks the stream back over the characters read ahead but not
    // taken, so that its own position is the next character the reader has not taken.
    int sync() override;

private:
    QorComPtr<IHFStream> m_stream;
    std::unique_ptr<char[]> m_buffer;
};
