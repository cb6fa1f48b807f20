// The host's bounded reader of the server's trajectory files.
#include "server/trajectory_reader.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "server/trajectory_writer.h"

namespace Server {
namespace {

using namespace TrajectoryLayout;
constexpr std::size_t kHeaderRecords = 7;  // two titles, flags, molecules, atoms, two strings

std::uint32_t Uint32At(const unsigned char* at) {
    return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) |
           (std::uint32_t(at[2]) << 8) | std::uint32_t(at[3]);
}

double Float64At(const unsigned char* at) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | at[i];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Records framed by their length before and after; a record is never longer than what is left.
class RecordFile {
public:
    explicit RecordFile(const std::string& path) : m_path(path), m_file(path, std::ios::binary) {
        if (!m_file) Fail("cannot be opened");
        m_file.seekg(0, std::ios::end);
        m_left = static_cast<std::uint64_t>(m_file.tellg());
        m_file.seekg(0);
    }

    // The next record's payload into the buffer (whole), or false when the file does not hold a
    // whole record there.
    bool Next(std::vector<unsigned char>& payload) {
        unsigned char length[4];
        if (!Take(length, 4)) return false;
        std::uint32_t size = Uint32At(length);
        if (size > 0x7FFFFFFF || std::uint64_t(size) + 4 > m_left) return false;
        payload.resize(size);
        return Take(payload.data(), size) && Take(length, 4);
    }
    // Steps over a record whose payload must be the size; false when it is not or is cut.
    bool Skip(std::uint64_t size) {
        unsigned char length[4];
        if (!Take(length, 4) || Uint32At(length) != size || size + 4 > m_left) return false;
        m_file.seekg(static_cast<std::streamoff>(size), std::ios::cur);
        m_left -= size;
        return Take(length, 4);
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("the trajectory file " + m_path + " " + what);
    }

private:
    bool Take(unsigned char* to, std::uint64_t count) {
        if (count > m_left) return false;
        m_file.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(count));
        if (!m_file) return false;
        m_left -= count;
        return true;
    }

    std::string m_path;
    std::ifstream m_file;
    std::uint64_t m_left = 0;
};

}  // namespace

std::vector<TrajectoryFrameValues> ReadTrajectoryValues(const std::string& path) {
    RecordFile file(path);
    std::vector<unsigned char> record;
    if (!file.Next(record) || record.size() < 8 || std::memcmp(record.data(), "QPTR", 4) != 0)
        file.Fail("does not begin with the tag QPTR");
    if (static_cast<std::int32_t>(Uint32At(record.data() + 4)) != kVersion)
        file.Fail("is not of version 3000");
    std::uint64_t atoms = 0;
    for (std::size_t header = 1; header <= kHeaderRecords; ++header) {
        if (!file.Next(record)) file.Fail("ends inside its header");
        if (header == 5) {  // the atom list: its count, then the atoms
            if (record.size() < 4) file.Fail("has no atom count");
            atoms = Uint32At(record.data());
            if (atoms > 0x7FFFFFFF || 4 + 4 * atoms != record.size())
                file.Fail("has an atom list that is not its count");
        }
    }
    std::vector<TrajectoryFrameValues> frames;
    while (file.Next(record) && record.size() == kMainRecordSize) {
        TrajectoryFrameValues values;
        values.stepNumber = static_cast<std::int32_t>(Uint32At(record.data() + kStepAt));
        values.temperature = Float64At(record.data() + kTemperatureAt);
        values.energy = Float64At(record.data() + kEnergyAt);
        values.rwp = Float64At(record.data() + kRwpAt);
        if (!file.Skip(kRecord2Size) || !file.Skip(8 * atoms) || !file.Skip(8 * atoms) ||
            !file.Skip(8 * atoms))
            break;
        frames.push_back(values);
    }
    return frames;
}

}  // namespace Server
