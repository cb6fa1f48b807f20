// The trajectory file a structure search records as it runs, written by the server: version 3000,
// every header flag 0, one molecule of the search's N atoms, and per frame the main record with
// the step number (item 2011), the temperature (1001), the energy (1032) and Rwp (1103), an empty
// record 2 and the atoms' X, Y and Z in float64.
//
// The layout, from the file format's tables: every record is framed by its payload's length in a
// big-endian int32 before and after it, and every number is big-endian.
//   record 1   "QPTR", then the control block, int32[20], element 0 the version 3000
//   title 1    int32 1, then one title line of 80 characters padded with blanks
//   title 2    int32 0 (no line)
//   flags      int32[8] of 0: item 2018 and the switches 3001 to 3007
//   molecules  int32 M = 1, int32 N (the molecule's atoms), int32 0, the name of 8 blanks
//   atoms      int32 N, then the atom list 0, 1, ..., N-1
//   string 1   int32 L, then L characters; string 2 likewise
// and per frame
//   main       500 bytes of zeros but the int32 step at +8 and the float64 temperature at +12,
//              energy at +436 and Rwp at +468
//   record 2   96 bytes of zeros
//   X, Y, Z    N float64 each
//
// The writer is written apart from the module's trajectory library and shares nothing with it,
// so that a reading of the library checks a file it did not write. Byte order is made by shifts:
// the file is the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Server {

// The layout above, for the writer and the host's reader (trajectory_reader.h).
namespace TrajectoryLayout {
constexpr std::int32_t kVersion = 3000;
constexpr std::size_t kMainRecordSize = 500;
constexpr std::size_t kRecord2Size = 96;
// Places in the main record.
constexpr std::size_t kStepAt = 8;
constexpr std::size_t kTemperatureAt = 12;
constexpr std::size_t kEnergyAt = 436;
constexpr std::size_t kRwpAt = 468;
}  // namespace TrajectoryLayout

struct TrajectoryHeader {
    std::string title;  // at most 80 characters
    std::int32_t atomCount = 0;
    std::string firstString;
    std::string secondString;
};

struct TrajectoryFrame {
    std::int32_t stepNumber = 0;
    double temperature = 0.0;
    double energy = 0.0;
    double rwp = 0.0;
    // The atoms' coordinates, atomCount each.
    std::vector<double> x, y, z;
};

// Writes one file, frame after frame; what it writes is buffered and reaches the file at the
// latest on Close. Failures raise std::runtime_error with a description naming the file.
class TrajectoryWriter {
public:
    // Creates the file (or empties it) and writes its header.
    TrajectoryWriter(const std::string& path, const TrajectoryHeader& header);
    // Closes the file when Close was not called; a failure then goes unreported.
    ~TrajectoryWriter();
    TrajectoryWriter(const TrajectoryWriter&) = delete;
    TrajectoryWriter& operator=(const TrajectoryWriter&) = delete;

    // A frame whose coordinates are not atomCount each is refused and not written.
    void WriteFrame(const TrajectoryFrame& frame);
    // Writes out what is buffered and closes the file.
    void Close();
    std::int64_t FrameCount() const { return m_frames; }

private:
    void Write(const std::vector<unsigned char>& bytes);
    [[noreturn]] void Fail(const std::string& what) const;

    std::string m_path;
    std::FILE* m_file = nullptr;
    std::int32_t m_atomCount = 0;
    std::int64_t m_frames = 0;
    std::vector<unsigned char> m_record;  // a frame's bytes, kept from frame to frame
};

}  // namespace Server
