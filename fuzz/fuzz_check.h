// What the fuzz bodies share: a check that stops the run on a broken promise, so that libFuzzer
// (or the corpus replay in the test suite) reports the input that broke it, and a cursor over the
// fuzzer's bytes that reads zeros once they run out, so that every input decodes to something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(condition, what)                                                        \
    do {                                                                                   \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, std::string(what)); \
    } while (0)

namespace fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& what) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n  %s\n", file, line, condition,
                 what.c_str());
    std::abort();
}

class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_position >= m_size; }
    std::size_t Remaining() const { return Empty() ? 0 : m_size - m_position; }

    bool StartsWith(const char* prefix) const {
        std::size_t length = std::strlen(prefix);
        return Remaining() >= length && std::memcmp(m_data + m_position, prefix, length) == 0;
    }
    std::uint8_t Byte() { return Empty() ? 0 : m_data[m_position++]; }
    // Little-endian, assembled byte by byte in order (never two reads in one expression, whose
    // order the compilers may choose differently).
    std::uint32_t Unsigned(int bytes) {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 8 * bytes; shift += 8) value |= std::uint32_t(Byte()) << shift;
        return value;
    }
    std::uint32_t U16() { return Unsigned(2); }
    std::uint32_t U32() { return Unsigned(4); }
    std::uint64_t U64() {
        std::uint64_t low = U32();
        std::uint64_t high = U32();
        return low | (high << 32);
    }
    double Double() {
        std::uint64_t bits = U64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    float Float() {
        std::uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // At most length bytes, fewer when the input ends.
    std::string Text(std::size_t length) {
        std::size_t taken = length < Remaining() ? length : Remaining();
        std::string text(reinterpret_cast<const char*>(m_data + m_position), taken);
        m_position += taken;
        return text;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

}  // namespace fuzz
