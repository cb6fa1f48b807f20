// The server's writer of a structure search's trajectory file (the layout is in the header).
#include "server/trajectory_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Server {
namespace {

using namespace TrajectoryLayout;
// Lays out a trajectory file in memory one block at a time and hands each block to a buffered C
// stream. The constructor builds the header records and only then opens the file; each WriteFrame
// rebuilds one frame in a buffer that is reused from frame to frame, and Close gives up the
// stream. Records does the framing for both: a record is opened with Begin, filled and sealed with
// End, which goes back to fill in the leading length. Stream failures become exceptions through
// Fail, which names the path.
constexpr std::size_t kTitleWidth = 80;
constexpr std::size_t kNameWidth = 8;

// Shifting the unsigned bits puts the highest byte first whatever the host's byte order: 500 is
// stored as 00 00 01 F4.
void PutInt32(unsigned char* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
}

void PutFloat64(unsigned char* at, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
}

// Builds records into a byte buffer: each one framed by its length before and after.
class Records {
public:
    explicit Records(std::vector<unsigned char>& bytes) : m_bytes(bytes) { m_bytes.clear(); }

    // Remembers where the record starts and reserves four bytes there, since the payload's length
    // is known only at End. Records cannot nest, as there is one start position.
    void Begin() {
        m_start = m_bytes.size();
        Int32(0);
    }
    void End() {
        // The 4 taken off is the leading length field itself. An atom list for 3 atoms has a
        // payload of 4 + 3 * 4 = 16, so 16 stands on both sides of it and the record takes 24
        // bytes.
        const std::size_t length = m_bytes.size() - m_start - 4;
        if (length > 0x7FFFFFFF) throw std::length_error("a record of more than 2 GiB");
        PutInt32(m_bytes.data() + m_start, static_cast<std::int32_t>(length));
        Int32(static_cast<std::int32_t>(length));
    }
    void Int32(std::int32_t value) { PutInt32(Grow(4), value); }
    void Float64(double value) { PutFloat64(Grow(8), value); }
    // The text padded with blanks to the width (the caller keeps it within).
    void Text(const std::string& text, std::size_t width) {
        unsigned char* at = Grow(width);
        std::memset(at, ' ', width);
        std::memcpy(at, text.data(), std::min(text.size(), width));
    }
    void Zeros(std::size_t count) { std::memset(Grow(count), 0, count); }
    unsigned char* At(std::size_t offset) { return m_bytes.data() + offset; }
    std::size_t Size() const { return m_bytes.size(); }

private:
    // The returned pointer holds only until the next growth, which may move the vector's storage;
    // that is why the start of a record is kept as an offset.
    unsigned char* Grow(std::size_t count) {
        m_bytes.resize(m_bytes.size() + count);
        return m_bytes.data() + m_bytes.size() - count;
    }

    std::vector<unsigned char>& m_bytes;
    std::size_t m_start = 0;
};

}  // namespace

TrajectoryWriter::TrajectoryWriter(const std::string& path, const TrajectoryHeader& header)
    : m_path(path), m_atomCount(header.atomCount) {
    // The header is checked and built before the file is opened, so a header refused here leaves
    // an existing file at that path untouched.
    if (header.atomCount < 0) throw std::invalid_argument("a negative atom count");
    if (header.title.size() > kTitleWidth)
        throw std::invalid_argument("a title line of more than 80 characters");
    // The limit is 0x7FFFFFFF less the 4 bytes of the count that precedes the characters in the
    // same record.
    if (header.firstString.size() > 0x7FFFFFFB || header.secondString.size() > 0x7FFFFFFB)
        throw std::invalid_argument("a string of more than 2 GiB");
    std::vector<unsigned char> bytes;
    Records records(bytes);
    records.Begin();
    records.Text("QPTR", 4);
    records.Int32(kVersion);
    records.Zeros(19 * 4);
    records.End();
    records.Begin();
    records.Int32(1);
    records.Text(header.title, kTitleWidth);
    records.End();
    records.Begin();
    records.Int32(0);
    records.End();
    records.Begin();
    records.Zeros(8 * 4);
    records.End();
    records.Begin();
    records.Int32(1);
    records.Int32(header.atomCount);
    records.Int32(0);
    records.Text("", kNameWidth);
    records.End();
    records.Begin();
    // The reader finds this record by its place, the fifth after the tag record, and requires its
    // size to be 4 + 4 * atomCount, so the order of the header records matters.
    records.Int32(header.atomCount);
    for (std::int32_t atom = 0; atom < header.atomCount; ++atom) records.Int32(atom);
    records.End();
    for (const std::string* text : {&header.firstString, &header.secondString}) {
        records.Begin();
        records.Int32(static_cast<std::int32_t>(text->size()));
        records.Text(*text, text->size());
        records.End();
    }
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) Fail("cannot be created");
    // The 1 MiB buffer has to be set before the first write on the stream.
    std::setvbuf(m_file, nullptr, _IOFBF, std::size_t(1) << 20);
    try {
        Write(bytes);
    } catch (const std::runtime_error&) {
        // A constructor that throws gets no destructor call, so the stream is closed here before
        // the error goes on.
        std::fclose(m_file);
        m_file = nullptr;
        throw;
    }
}

TrajectoryWriter::~TrajectoryWriter() {
    if (m_file) std::fclose(m_file);
}

void TrajectoryWriter::WriteFrame(const TrajectoryFrame& frame) {
    const auto atoms = static_cast<std::size_t>(m_atomCount);
    if (frame.x.size() != atoms || frame.y.size() != atoms || frame.z.size() != atoms)
        throw std::invalid_argument("a frame's coordinates are not one per atom");
    if (!m_file) Fail("is closed");
    Records records(m_record);
    records.Begin();
    // The places in the main record count from its payload, which starts after the 4-byte length:
    // the step at +8 lands at byte 12 of the buffer.
    const std::size_t main = records.Size();
    records.Zeros(kMainRecordSize);
    PutInt32(records.At(main + kStepAt), frame.stepNumber);
    PutFloat64(records.At(main + kTemperatureAt), frame.temperature);
    PutFloat64(records.At(main + kEnergyAt), frame.energy);
    PutFloat64(records.At(main + kRwpAt), frame.rwp);
    records.End();
    records.Begin();
    records.Zeros(kRecord2Size);
    records.End();
    for (const std::vector<double>* axis : {&frame.x, &frame.y, &frame.z}) {
        records.Begin();
        for (double value : *axis) records.Float64(value);
        records.End();
    }
    Write(m_record);
    // Reached only when Write did not throw, so a frame that failed is not counted.
    ++m_frames;
}

void TrajectoryWriter::Close() {
    if (!m_file) return;
    std::FILE* file = m_file;
    // Cleared before fclose because the stream is gone even when closing fails; the destructor
    // then does not close it twice, and a second Close does nothing.
    m_file = nullptr;
    if (std::fclose(file) != 0) Fail("cannot be written out");
}

void TrajectoryWriter::Write(const std::vector<unsigned char>& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        Fail("cannot be written");
}

void TrajectoryWriter::Fail(const std::string& what) const {
    throw std::runtime_error("the trajectory file " + m_path + " " + what);
}

}  // namespace Server
