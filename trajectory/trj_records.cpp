// Record framing and byte order of trajectory files. Every record is a big-endian int32 length L,
// L bytes of payload and L again; every number is big-endian (int32 two's complement, IEEE 754
// float32 and float64). Values are assembled from their bytes, so no field is ever read through a
// cast of an unaligned pointer (a float64 sits at +12 of the main record).
#include <cstring>
#include <new>
#include <stdexcept>

#include "trajectory/trj_handle.h"

namespace {

std::uint64_t BigEndian(const unsigned char* at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | at[i];
    return value;
}

}  // namespace

// Decoding an element as big-endian and storing it in host order is its own inverse, so the one
// function serves both directions on any host.
void TrjSwapCopy(void* destination, const void* source, std::int64_t count, int elementSize,
                 std::int32_t swap) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (count <= 0) return;
    if (swap != 1 || (elementSize != 4 && elementSize != 8)) {
        std::memmove(to, from, std::size_t(count) * std::size_t(elementSize));
        return;
    }
    for (std::int64_t i = 0; i < count; ++i, to += elementSize, from += elementSize) {
        if (elementSize == 4) {
            auto value = static_cast<std::uint32_t>(BigEndian(from, 4));
            std::memcpy(to, &value, 4);
        } else {
            std::uint64_t value = BigEndian(from, 8);
            std::memcpy(to, &value, 8);
        }
    }
}

int TrjWidthBytes(TrjWidth width) {
    switch (width) {
        case TrjWidth::kFloat64:
            return 8;
        case TrjWidth::kFloat32:
        case TrjWidth::kInt32:
            return 4;
        case TrjWidth::kNone:
            return 0;
    }
    return 0;
}

std::int32_t TrjLoadInt32(const unsigned char* at, std::int32_t swap) {
    std::int32_t value;
    TrjSwapCopy(&value, at, 1, 4, swap);
    return value;
}

double TrjLoadValue(const unsigned char* at, TrjWidth width, std::int32_t swap) {
    switch (width) {
        case TrjWidth::kFloat64: {
            double value;
            TrjSwapCopy(&value, at, 1, 8, swap);
            return value;
        }
        case TrjWidth::kFloat32: {
            float value;
            TrjSwapCopy(&value, at, 1, 4, swap);
            return value;
        }
        case TrjWidth::kInt32:
            return TrjLoadInt32(at, swap);
        case TrjWidth::kNone:
            return 0;
    }
    return 0;
}

void TrjStoreInt32(unsigned char* at, std::int32_t value, std::int32_t swap) {
    TrjSwapCopy(at, &value, 1, 4, swap);
}

void TrjStoreValue(unsigned char* at, TrjWidth width, double value, std::int32_t swap) {
    switch (width) {
        case TrjWidth::kFloat64:
            TrjSwapCopy(at, &value, 1, 8, swap);
            return;
        case TrjWidth::kFloat32: {
            auto narrow = static_cast<float>(value);
            TrjSwapCopy(at, &narrow, 1, 4, swap);
            return;
        }
        case TrjWidth::kInt32:
            TrjStoreInt32(at, static_cast<std::int32_t>(value), swap);
            return;
        case TrjWidth::kNone:
            return;
    }
}

// A short read is the end of the file: a frame cut anywhere reads as the end of the file, which a
// search that is still writing its trajectory produces.
void TrjReadRecord(TrjFile& file, std::vector<unsigned char>& buffer, std::int64_t expectedSize,
                   std::int32_t swap, std::int32_t& status) {
    unsigned char length[4];
    if (file.Read(length, 4) < 4) {
        status = kTrjEndOfFile;
        return;
    }
    if (TrjLoadInt32(length, swap) != expectedSize) {
        status = kTrjFailed;
        return;
    }
    if (std::int64_t(buffer.size()) < expectedSize) {
        if (!file.Holds(expectedSize + 4)) {
            status = kTrjEndOfFile;
            return;
        }
        try {
            buffer.resize(std::size_t(expectedSize));
        } catch (const std::bad_alloc&) {
            status = kTrjNoTripleMemory;
            return;
        } catch (const std::length_error&) {
            status = kTrjNoTripleMemory;
            return;
        }
    }
    if (file.Read(buffer.data(), expectedSize) < expectedSize || file.Read(length, 4) < 4) {
        status = kTrjEndOfFile;
        return;
    }
    status = kTrjOk;
}

void TrjWriteRecord(TrjFile& file, const unsigned char* buffer, std::int64_t size,
                    std::int32_t swap, std::int32_t& status) {
    unsigned char length[4];
    TrjStoreInt32(length, static_cast<std::int32_t>(size), swap);
    bool written = file.Write(length, 4) && file.Write(buffer, size) && file.Write(length, 4);
    status = written ? kTrjOk : kTrjFailed;
}
