// GUIDs, parsed at compile time from the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstdint>
#include <string>

// Holds 128-bit identifiers as plain values and builds them from their text form in constant
// expressions, so that interface and class identifiers can be compile-time constants. MakeGuid
// checks the punctuation and then reads each field through Hex and HexDigit. The comparisons work
// field by field, which lets identifiers be matched and used as keys in ordered containers.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
// The first differing field decides, in declaration order, and equal values give false, as a
// strict ordering requires.
inline bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
}

namespace wemu_detail {
constexpr std::uint32_t HexDigit(char c) {
    // A throw reached during constant evaluation is a compile error, so a bad digit in a constexpr
    // identifier stops the build; at run time it throws a const char*.
    return (c >= '0' && c <= '9')   ? std::uint32_t(c - '0')
           : (c >= 'a' && c <= 'f') ? std::uint32_t(c - 'a' + 10)
           : (c >= 'A' && c <= 'F') ? std::uint32_t(c - 'A' + 10)
                                    : throw "invalid hex digit in GUID text";
}
constexpr std::uint32_t Hex(const char* text, int first, int count) {
    std::uint32_t value = 0;
    // Each step shifts the value by one hex digit: "7DF8" goes 7, 125, 2015, 32248. Eight digits
    // just fill the 32 bits.
    for (int i = 0; i < count; ++i) value = value * 16 + HexDigit(text[first + i]);
    return value;
}
}  // namespace wemu_detail

// "{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}": 38 characters with braces.
inline constexpr GUID MakeGuid(const char* text) {
    using wemu_detail::Hex;
    // The text must reach index 37, where the closing brace is expected.
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}')
        throw "malformed GUID text";
    // The first three groups are read as whole numbers, the last two as single bytes in text
    // order, stepping over the dash at 24. The example above gives Data3 0x29BA and Data4 A7 FA A0
    // E8 C5 10 91 F8.
    return GUID{
        Hex(text, 1, 8),
        static_cast<std::uint16_t>(Hex(text, 10, 4)),
        static_cast<std::uint16_t>(Hex(text, 15, 4)),
        {static_cast<std::uint8_t>(Hex(text, 20, 2)), static_cast<std::uint8_t>(Hex(text, 22, 2)),
         static_cast<std::uint8_t>(Hex(text, 25, 2)), static_cast<std::uint8_t>(Hex(text, 27, 2)),
         static_cast<std::uint8_t>(Hex(text, 29, 2)), static_cast<std::uint8_t>(Hex(text, 31, 2)),
         static_cast<std::uint8_t>(Hex(text, 33, 2)), static_cast<std::uint8_t>(Hex(text, 35, 2))}};
}

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// Registry form, upper case, with braces.
std::string GuidToString(const GUID& guid);
// Parses the registry form at run time; false for malformed text.
bool GuidFromString(const std::string& text, GUID* guid);
