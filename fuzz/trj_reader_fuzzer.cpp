// Fuzzes the trajectory reader with any bytes as a file: open it, walk it from frame 1 to its end,
// revisit frames in an order the bytes choose, and ask every getter of every item on the way.
// Besides the sanitizers it checks that
//   - every status is one of the library's table;
//   - a failed open lists nothing; a walk ends with 50519 or 50510 (never 50513: counts are
//     bounded by the file, and no frame is read after a failed one);
//   - a revisited frame answers what it answered before, also after a seek by identifier;
//   - item 2021 answers the same number on every call, and leaves the current frame and its
//     values as they were; a count known at opening equals the frames a walk read whenever the
//     walk ended at the end of the file with frames of one size;
//   - every frame the walk reads answers the values its bytes hold at the layout's places;
//   - no single allocation exceeds 16 times the file's size (at least 1 MiB).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/capped_read.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_file.h"
#include "trajectory/trj_handle.h"

namespace {

bool InTable(std::int32_t status) {
    return status == kTrjOk || status == kTrjFailed || (status >= 50501 && status <= 50520);
}

void CheckStatus(std::int32_t status, const char* what) {
    FUZZ_CHECK(InTable(status), std::string(what) + ": status " + std::to_string(status));
}

class Reader {
public:
    Reader(std::int32_t id, std::uint64_t fileSize) : m_id(id), m_fileSize(fileSize) {}

    // Everything the getters answer about the current frame (and the header), statuses included.
    std::vector<double> Answers() {
        std::vector<double> out;
        out.reserve(1024);
        for (std::int32_t item = 999; item <= 1104; ++item) FrameItem(item, out);
        for (std::int32_t item = 2000; item <= 2022; ++item)
            if (item != kTrjFrameCount) IntItem(item, out);
        for (std::int32_t item = 3000; item <= 3010; ++item) IntItem(item, out);
        for (std::int32_t item = 4000; item <= 4007; ++item) TextItem(item, out);
        return out;
    }

    std::int32_t FrameCount() {
        std::int32_t value = -99, count, status;
        TrjGetHeaderInt(m_id, kTrjFrameCount, &value, 1, count, status);
        CheckStatus(status, "item 2021");
        FUZZ_CHECK(status == kTrjOk, "item 2021 refused on a read handle");
        return value;
    }
    std::int32_t Current() {
        std::int32_t value = -99, count, status;
        TrjGetHeaderInt(m_id, kTrjCurrentFrame, &value, 1, count, status);
        FUZZ_CHECK(status == kTrjOk, "item 2019");
        return value;
    }
    std::int32_t GoTo(std::int32_t frame) {
        std::int32_t status;
        TrjGoToFrame(m_id, frame, status);
        CheckStatus(status, "TrjGoToFrame");
        return status;
    }
    std::int32_t Seek(std::int32_t frame) {
        std::int32_t status;
        TrjSeekFrameById(m_id, frame, status);
        CheckStatus(status, "TrjSeekFrameById");
        return status;
    }
    std::int64_t Tell() {
        std::int64_t position = -1;
        std::int32_t status;
        TrjTell(m_id, position, status);
        FUZZ_CHECK(status == kTrjOk, "TrjTell");
        return position;
    }

private:
    // Whether an array of this many values is one the file can hold (the reader promises no more;
    // the fuzzer's own arrays stay under the allocation cap as well).
    bool Affordable(std::int64_t values) const {
        return values >= 0 && std::uint64_t(values) * 8 <= 2 * m_fileSize + 4096;
    }

    // Arrays of at least this many values, kept from call to call.
    template <typename T>
    T* Room(std::vector<T>& values, std::int32_t count, T fill) {
        if (values.size() < std::size_t(count)) values.resize(std::size_t(count));
        std::fill(values.begin(), values.begin() + count, fill);
        return values.data();
    }

    void FrameItem(std::int32_t item, std::vector<double>& out) {
        std::int32_t capacity = 6, count = -99, status;
        TrjGetFrameValue(m_id, item, Room(m_reals, capacity, 0.0), capacity, count, status);
        CheckStatus(status, "TrjGetFrameValue");
        if (status == kTrjCapacity && count > 6 && Affordable(count)) {
            capacity = count;
            TrjGetFrameValue(m_id, item, Room(m_reals, capacity, 0.0), capacity, count, status);
            CheckStatus(status, "TrjGetFrameValue");
        }
        out.push_back(status);
        if (status != kTrjOk) return;
        out.push_back(count);
        FUZZ_CHECK(count >= 0 && count <= capacity, "frame value count");
        // The float32 getter answers the same values, narrowed.
        std::int32_t floatCount, floatStatus;
        TrjGetFrameValueFloat(m_id, item, Room(m_floats, capacity, 0.0f), capacity, floatCount,
                              floatStatus);
        FUZZ_CHECK(floatStatus == kTrjOk && floatCount == count, "float getter");
        for (std::int32_t i = 0; i < count; ++i) {
            const double value = m_reals[std::size_t(i)];
            const float narrow = m_floats[std::size_t(i)];
            // NaN answers itself by its bits.
            out.push_back(value == value ? value : -1e300);
            FUZZ_CHECK(value != value || float(value) == narrow || narrow != narrow,
                       "float getter value");
        }
    }

    void IntItem(std::int32_t item, std::vector<double>& out) {
        std::int32_t capacity = 20, count = -99, status;
        auto get = [&] {
            std::int32_t* values = Room(m_ints, capacity, 0);
            if (item < 3000)
                TrjGetHeaderInt(m_id, item, values, capacity, count, status);
            else
                TrjGetFlag(m_id, item, values, capacity, count, status);
            CheckStatus(status, "integer getter");
        };
        get();
        if (status == kTrjCapacity && count > 20 && Affordable(count)) {
            capacity = count;
            get();
        }
        out.push_back(status);
        if (status != kTrjOk) return;
        FUZZ_CHECK(count >= 0 && count <= capacity, "integer count");
        out.push_back(count);
        if (item >= kTrjFirstSwitch && item < kTrjSecondTripleSwitch)
            FUZZ_CHECK(m_ints[0] == 0 || m_ints[0] == 1, "a switch other than 0 or 1");
        for (std::int32_t i = 0; i < count; ++i) out.push_back(m_ints[std::size_t(i)]);
    }

    void TextItem(std::int32_t item, std::vector<double>& out) {
        constexpr std::int32_t kWidth = 80, kStride = kWidth + 2;
        std::int32_t lines = 1, count = -99, status = kTrjOk;
        for (int pass = 0; pass < 2; ++pass) {
            char* text = Room(m_text, lines * kStride, 'x');
            m_lines.clear();
            for (std::int32_t i = 0; i < lines; ++i) m_lines.push_back(text + i * kStride);
            TrjGetString(m_id, item, m_lines.data(), lines, kWidth, count, status);
            CheckStatus(status, "TrjGetString");
            for (char* line : m_lines) FUZZ_CHECK(line[kWidth + 1] == 'x', "line overrun");
            if (status != kTrjCapacity || count <= lines || !Affordable(std::int64_t(count) * 11))
                break;
            lines = count;
        }
        FUZZ_CHECK(status != kTrjLineMissing, "a title line or name is missing");
        out.push_back(status);
        if (status != kTrjOk) return;
        out.push_back(count);
        for (std::int32_t i = 0; i < std::min(count, lines); ++i)
            for (const char* c = m_lines[std::size_t(i)]; *c; ++c) out.push_back(*c);
    }

    std::int32_t m_id;
    std::uint64_t m_fileSize;
    std::vector<double> m_reals;
    std::vector<float> m_floats;
    std::vector<std::int32_t> m_ints;
    std::vector<char> m_text;
    std::vector<char*> m_lines;
};

// The file's bytes as the format stores numbers: big-endian, assembled here on their own so that
// the check does not lean on the library's decoding.
std::uint64_t BigEndian(const std::uint8_t* at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
}

double Stored(const std::uint8_t* at, TrjWidth width) {
    switch (width) {
        case TrjWidth::kInt32:
            return double(std::int32_t(std::uint32_t(BigEndian(at, 4))));
        case TrjWidth::kFloat32: {
            const auto bits = std::uint32_t(BigEndian(at, 4));
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
        case TrjWidth::kFloat64: {
            const std::uint64_t bits = BigEndian(at, 8);
            double value;
            std::memcpy(&value, &bits, 8);
            return value;
        }
        default:
            return std::nan("");
    }
}

bool Same(double a, double b) {
    return a == b || (a != a && b != b);
}

// The frame just read answers what its bytes in the file hold: every real item and main integer
// at its place in its record, and every coordinate of the triples that follow the records. The
// frame starts at `start`; the library's layout says only where each item lies.
void CheckFrameBytes(std::int32_t id, const TrjHandle& handle, const std::uint8_t* data,
                     std::size_t size, std::int64_t start, std::int32_t frame) {
    const TrjFrameLayout& layout = handle.layout;
    const std::string which = "frame " + std::to_string(frame) + ": ";
    std::array<std::int64_t, kTrjRecordCount> payload{};
    std::int64_t at = start;
    for (int r = 0; r < kTrjRecordCount; ++r) {
        if (layout.recordSize[std::size_t(r)] == 0) continue;
        payload[std::size_t(r)] = at + 4;
        at += 8 + std::int64_t(layout.recordSize[std::size_t(r)]);
    }
    FUZZ_CHECK(at <= std::int64_t(size), which + "records beyond the file");
    auto field = [&](const TrjPlace& place) {
        return data + payload[std::size_t(place.record)] + place.offset;
    };

    std::int32_t count, status;
    double values[6];
    for (std::int32_t item = kTrjFirstRealItem; item <= kTrjLastRealItem; ++item) {
        const int expected = TrjRealValueCount(item);
        const TrjPlace& place = TrjRealPlace(layout, item);
        if (expected == 0 || !place.Present() || (item == kTrjRwp && handle.version < 3000))
            continue;
        TrjGetFrameValue(id, item, values, 6, count, status);
        FUZZ_CHECK(status == kTrjOk && count == expected,
                   which + "item " + std::to_string(item) + " answers " + std::to_string(status));
        const int step = TrjWidthBytes(place.width);
        for (int i = 0; i < expected; ++i)
            FUZZ_CHECK(Same(values[i], Stored(field(place) + i * step, place.width)),
                       which + "item " + std::to_string(item) + " is not its bytes");
    }
    for (std::int32_t item = kTrjStepNumber; item <= kTrjRecord6Integer; ++item) {
        const TrjPlace& place = layout.integer[std::size_t(item - kTrjStepNumber)];
        if (!place.Present()) continue;
        std::int32_t value = 0;
        TrjGetHeaderInt(id, item, &value, 1, count, status);
        FUZZ_CHECK(status == kTrjOk && double(value) == Stored(field(place), TrjWidth::kInt32),
                   which + "item " + std::to_string(item) + " is not its bytes");
    }

    const std::int64_t atoms = handle.atomCount;
    std::vector<double> coordinates;
    // The three axis records of a triple, each N values; the second triple of old versions is
    // scaled by the library (no such file holds one), so only its place is taken.
    auto triple = [&](int index, int valueBytes, bool compare) {
        std::array<std::int64_t, 3> axis{};
        for (std::int64_t& axisStart : axis) {
            axisStart = at + 4;
            at += 8 + valueBytes * atoms;
        }
        FUZZ_CHECK(at <= std::int64_t(size), which + "a triple beyond the file");
        if (!compare || atoms == 0) return;
        coordinates.assign(std::size_t(3 * atoms), 0.0);
        TrjGetFrameValue(id, kTrjFirstTriple + index, coordinates.data(), std::int32_t(3 * atoms),
                         count, status);
        FUZZ_CHECK(
            status == kTrjOk && count == 3 * atoms,
            which + "triple " + std::to_string(index + 1) + " answers " + std::to_string(status));
        const TrjWidth width = valueBytes == 8 ? TrjWidth::kFloat64 : TrjWidth::kFloat32;
        for (std::int64_t atom = 0; atom < atoms; ++atom)
            for (std::size_t a = 0; a < 3; ++a)
                FUZZ_CHECK(Same(coordinates[std::size_t(3 * atom) + a],
                                Stored(data + axis[a] + atom * valueBytes, width)),
                           which + "triple " + std::to_string(index + 1) + " is not its bytes");
    };
    auto switched = [&](const TrjPlace& place) {
        return place.Present() && BigEndian(field(place), 4) != 0;
    };
    triple(0, layout.coordinateBytes, true);
    if (switched(layout.secondTripleSwitch))
        triple(1, layout.coordinateBytes, handle.version > 2001);
    if (switched(layout.thirdTripleSwitch)) triple(2, 8, true);
}

// A small generator of revisit orders, seeded by the input.
class Choices {
public:
    Choices(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) m_state = (m_state ^ data[i]) * 1099511628211ull;
    }
    std::uint32_t Next(std::uint32_t bound) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return bound ? std::uint32_t((m_state >> 33) % bound) : 0;
    }

private:
    std::uint64_t m_state = 1469598103934665603ull;
};

void ReadFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::int32_t id = -1, status;
    TrjOpen(path.c_str(), kTrjRead, id, status);
    CheckStatus(status, "TrjOpen");
    if (status != kTrjOk) {
        FUZZ_CHECK(status == kTrjOpenFailed, "open failed with another status");
        FUZZ_CHECK(TrjOpenHandleCount() == 0, "a failed open left a handle listed");
        return;
    }
    TrjHandle* handle;
    TrjFindHandle(id, handle, status);
    const std::int32_t countAtOpening = handle->frameCount;
    Reader reader(id, size);
    Choices choices(data, size);

    // Item 2021 asked before, during or after the walk.
    const std::uint32_t askCountAt = choices.Next(3);
    std::int32_t frameCount = -2;
    auto askCount = [&] {
        const std::int32_t current = reader.Current();
        const std::vector<double> before = current ? reader.Answers() : std::vector<double>();
        const std::int32_t value = reader.FrameCount();
        if (frameCount != -2) FUZZ_CHECK(value == frameCount, "item 2021 changed its answer");
        frameCount = value;
        FUZZ_CHECK(reader.Current() == current, "item 2021 changed the current frame");
        if (current) FUZZ_CHECK(reader.Answers() == before, "item 2021 changed the frame's values");
    };
    if (askCountAt == 0) askCount();

    const std::vector<double> header = reader.Answers();
    std::vector<std::vector<double>> frames(1);
    std::vector<std::int64_t> sizes;
    std::int64_t end = reader.Tell();
    std::int32_t last = kTrjOk;
    for (std::int32_t k = 1;; ++k) {
        last = reader.GoTo(k);
        if (last != kTrjOk) break;
        FUZZ_CHECK(handle->indexCount >= k, "frame " + std::to_string(k) + " read unindexed");
        CheckFrameBytes(id, *handle, data, size, handle->frameIndex[std::size_t(k - 1)], k);
        frames.push_back(reader.Answers());
        const std::int64_t position = reader.Tell();
        sizes.push_back(position - end);
        end = position;
        if (askCountAt == 1 && k == 1) askCount();
    }
    const auto walked = std::int32_t(frames.size() - 1);
    FUZZ_CHECK(last == kTrjEndOfFile || last == kTrjFrameReadFailed,
               "the walk ended with " + std::to_string(last));
    FUZZ_CHECK(reader.Current() == (last == kTrjEndOfFile ? 0 : walked), "current after the walk");
    // After the end the getters answer as before any frame.
    if (last == kTrjEndOfFile) FUZZ_CHECK(reader.Answers() == header, "answers after the end");
    bool oneSize = true;
    for (std::int64_t frameSize : sizes) oneSize = oneSize && frameSize == sizes.front();
    if (countAtOpening >= 0 && last == kTrjEndOfFile && oneSize && std::uint64_t(end) == size)
        FUZZ_CHECK(countAtOpening == walked, "the count at opening is not the frames read");
    if (askCountAt == 2) askCount();
    askCount();
    FUZZ_CHECK(frameCount == (countAtOpening >= 0 ? countAtOpening : walked),
               "item 2021 is not the frames read");

    // Revisits, some after a seek by identifier: a frame the walk read answers as it did, one it
    // could not read stays unreadable.
    for (int visit = 0; visit < 12; ++visit) {
        const auto frame = std::int32_t(choices.Next(std::uint32_t(walked) + 3));
        if (choices.Next(3) == 0)
            reader.Seek(std::int32_t(choices.Next(std::uint32_t(walked) + 3)));
        const std::int32_t current = reader.Current();
        const std::int32_t revisit = reader.GoTo(frame);
        if (frame >= 1 && frame <= walked) {
            FUZZ_CHECK(revisit == kTrjOk, "frame " + std::to_string(frame) + " read once, then " +
                                              std::to_string(revisit));
            FUZZ_CHECK(reader.Answers() == frames[std::size_t(frame)],
                       "frame " + std::to_string(frame) + " answers otherwise on a revisit");
        } else {
            FUZZ_CHECK(revisit != kTrjOk && revisit != kTrjNoTripleMemory,
                       "frame " + std::to_string(frame) + " read beyond the walk");
            if (revisit == kTrjEndOfFile) {
                FUZZ_CHECK(reader.Current() == 0, "current after the end");
            } else {
                FUZZ_CHECK(reader.Current() == current, "a failed read changed the current frame");
                if (current)
                    FUZZ_CHECK(reader.Answers() == frames[std::size_t(current)],
                               "a failed read changed the current frame's values");
            }
        }
        if (choices.Next(4) == 0) askCount();
    }
    FUZZ_CHECK(reader.GoTo(1) != kTrjOk || walked >= 1, "frame 1 read after the walk found none");
    TrjClose(id, status);
    FUZZ_CHECK(status == kTrjOk && TrjOpenHandleCount() == 0, "close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::InputFile input(".trj");
    const std::string& path = input.Write(data, size);
    fuzz::ReadUnderAllocationCap(size, [&] { ReadFile(path, data, size); });
    return 0;
}
