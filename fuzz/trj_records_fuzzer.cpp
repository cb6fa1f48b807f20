// Fuzzes the trajectory record reader on any bytes as a file: records read one after another,
// each with the size its leading length gives or, as the bytes choose, another one (a few bytes
// off, negative, or far beyond the file), into one buffer kept from read to read as the library
// keeps its frame buffers. Besides the sanitizers it checks that
//   - a read succeeds exactly when the leading length is the size asked for and the file holds
//     the payload and the trailing length, and its payload is then the file's bytes;
//   - a leading length other than the size asked for fails after the 4 bytes of the length, and
//     a record the file cannot hold reads as the end of the file;
//   - no size, the leading length's included, allocates anything the file cannot hold: no single
//     allocation exceeds 16 times the file's size (at least 1 MiB).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/capped_read.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_file.h"
#include "trajectory/trj_handle.h"

namespace {

std::int32_t LeadingLength(const std::uint8_t* at) {
    return std::int32_t(std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 |
                        std::uint32_t(at[2]) << 8 | std::uint32_t(at[3]));
}

// The size asked for: mostly the leading length, else one the bytes choose.
std::int64_t AskedSize(std::int32_t leading, std::uint8_t choice) {
    switch (choice % 8) {
        case 5:
            return std::int64_t(leading) + 1;
        case 6:
            return std::int64_t(leading) - 4;
        case 7:
            return std::int64_t(choice) << 24;
        default:
            return leading;
    }
}

void ReadRecords(const std::string& path, const std::uint8_t* data, std::size_t size) {
    TrjFile file;
    FUZZ_CHECK(file.Open(path, TrjFileMode::kRead), "the input file does not open");
    std::vector<unsigned char> buffer;
    const auto end = std::int64_t(size);
    std::int64_t at = 0;
    // The byte that chooses each record's size, taken from the end of the input.
    std::size_t chooser = size;
    for (int record = 0; record < 4096; ++record) {
        const std::uint8_t choice = chooser > 0 ? data[--chooser] : 0;
        const bool lengthHeld = at + 4 <= end;
        const std::int32_t leading = lengthHeld ? LeadingLength(data + at) : 0;
        const std::int64_t asked = AskedSize(leading, choice);
        std::int32_t status = -1;
        TrjReadRecord(file, buffer, asked, 1, status);
        const std::string which = "record " + std::to_string(record) + " at " + std::to_string(at) +
                                  " of length " + std::to_string(leading) + ", asked " +
                                  std::to_string(asked);
        if (!lengthHeld) {
            FUZZ_CHECK(status == kTrjEndOfFile,
                       which + ": no length, yet " + std::to_string(status));
            return;
        }
        if (asked != leading) {
            FUZZ_CHECK(status == kTrjFailed,
                       which + ": another size, yet " + std::to_string(status));
            FUZZ_CHECK(file.Position() == at + 4, which + ": read beyond its length");
            at += 4;
            continue;
        }
        // A negative length holds nothing, so the file holds it.
        const std::int64_t payload = asked < 0 ? 0 : asked;
        if (at + 8 + payload > end) {
            FUZZ_CHECK(status == kTrjEndOfFile,
                       which + ": beyond the file, yet " + std::to_string(status));
            return;
        }
        FUZZ_CHECK(status == kTrjOk, which + ": held by the file, yet " + std::to_string(status));
        FUZZ_CHECK(std::int64_t(buffer.size()) >= payload, which + ": a buffer short of it");
        FUZZ_CHECK(payload == 0 || std::memcmp(buffer.data(), data + at + 4, payload) == 0,
                   which + ": a payload other than its bytes");
        at += 8 + payload;
        FUZZ_CHECK(file.Position() == at, which + ": the stream stands elsewhere after it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::InputFile input(".records");
    const std::string& path = input.Write(data, size);
    fuzz::ReadUnderAllocationCap(size, [&] { ReadRecords(path, data, size); });
    return 0;
}
