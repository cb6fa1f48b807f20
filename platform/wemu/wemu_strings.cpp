// BSTR as a length-prefixed UTF-16 buffer, task memory and the UTF-8/UTF-16 conversions.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "wemu/wemu.h"

namespace WemuExports {
namespace {
// The length in bytes sits in the 32 bits before the text, as a host BSTR keeps it.
std::uint32_t* Header(BSTR text) {
    // Undoes the block + 1 of SysAllocStringLen, so it is valid only for a non-null pointer that
    // came from there. The result is also the address malloc returned.
    return reinterpret_cast<std::uint32_t*>(text) - 1;
}
}  // namespace

// Here length counts UTF-16 units without the terminator. The caller owns the result and frees it
// with SysFreeString; null means that the allocation failed.
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    // One block holds header, text and terminator: for 3 units that is 4 + (3 + 1) * 2 = 12 bytes,
    // with 6 written to the header.
    auto* block = static_cast<std::uint32_t*>(
        std::malloc(sizeof(std::uint32_t) + (length + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    block[0] = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
    BSTR result = reinterpret_cast<BSTR>(block + 1);
    // Null text asks for a buffer of the given length to be filled in later; it starts zeroed.
    if (text)
        std::memcpy(result, text, length * sizeof(OLECHAR));
    else
        std::memset(result, 0, length * sizeof(OLECHAR));
    // The terminator is not counted in the header, so the text can be read as a zero-terminated
    // string while its stored length stays exact.
    result[length] = 0;
    return result;
}

// Null stays null, while an empty string yields an allocated BSTR of length 0. Text is measured up
// to its first zero unit; use SysAllocStringLen for text with zeros inside.
BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    std::uint32_t length = 0;
    while (text[length]) ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text) std::free(Header(text));
}

// Reads the header rather than scanning, so zeros inside the text count. The header holds bytes,
// hence the division; null counts as length 0.
std::uint32_t SysStringLen(BSTR text) {
    return text ? *Header(text) / static_cast<std::uint32_t>(sizeof(OLECHAR)) : 0;
}

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string result;
    // Enough for the whole result: a sequence of one to three bytes gives one unit and one of four
    // bytes gives two.
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The replacement character stands unless a lead byte is recognised below, so a stray
        // continuation byte or one from 0xF8 up becomes U+FFFD.
        std::uint32_t code = 0xFFFD;
        std::size_t extra = 0;
        if (byte < 0x80)
            code = byte;
        else if ((byte & 0xE0) == 0xC0) {
            // The mask keeps the payload bits of the lead byte. For C3 A9, 0xC3 & 0x1F is 3, and
            // the loop below makes (3 << 6) | 0x29 = 0xE9.
            code = byte & 0x1F;
            extra = 1;
        } else if ((byte & 0xF0) == 0xE0) {
            code = byte & 0x0F;
            extra = 2;
        } else if ((byte & 0xF8) == 0xF0) {
            code = byte & 0x07;
            extra = 3;
        }
        ++i;
        for (std::size_t k = 0; k < extra; ++k, ++i) {
            // A sequence cut short gives one U+FFFD, and the byte that broke it is not consumed.
            // C3 41 therefore yields U+FFFD followed by 'A'.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                code = 0xFFFD;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        if (code >= 0x10000) {
            // Beyond 16 bits the code is split into a surrogate pair. U+1F600 leaves 0xF600, whose
            // upper bits give 0xD83D and whose lower ten bits give 0xDE00.
            code -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

std::string Utf16ToUtf8(const OLECHAR* text, std::size_t length) {
    std::string result;
    result.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t code = text[i];
        // Units are joined only when a high surrogate is directly followed by a low one; the i + 1
        // test keeps the look-ahead inside length. D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low surrogate, which has just been used; otherwise it would be encoded a
            // second time.
            ++i;
        }
        if (code < 0x80)
            result.push_back(static_cast<char>(code));
        else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // Each continuation byte carries six bits. U+20AC comes out as E2 82 AC.
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

BSTR SysAllocStringUtf8(const std::string& text) {
    std::u16string wide = Utf8ToUtf16(text);
    // The size is passed explicitly, so zeros inside the text survive. Empty text gives an
    // allocated BSTR of length 0, not null.
    return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
    return text ? Utf16ToUtf8(text, SysStringLen(text)) : std::string();
}

void* CoTaskMemAlloc(std::size_t size) {
    // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
    return std::malloc(size ? size : 1);
}
void CoTaskMemFree(void* memory) {
    std::free(memory);
}

// The caller frees the copy with CoTaskMemFree. Unlike CoTaskMemAlloc, a failed allocation is
// reported by an exception, so the result is never null.
char* CoTaskMemStrDup(const std::string& text) {
    auto* copy = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace WemuExports

std::string GuidToString(const GUID& guid) {
    // The text form takes 38 characters and a terminator, 39 bytes in all.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                  guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

// Accepts only the braced form that GuidToString writes, with hex digits in either case. The guid
// pointer must not be null; its target is written only when the whole text has passed.
bool GuidFromString(const std::string& text, GUID* guid) {
    if (text.size() != 38) return false;
    for (std::size_t i = 1; i < 37; ++i) {
        char c = text[i];
        // Between the braces the groups of 8, 4, 4, 4 and 12 digits leave the dashes at positions
        // 9, 14, 19 and 24.
        bool dash = (i == 9 || i == 14 || i == 19 || i == 24);
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    if (text.front() != '{' || text.back() != '}') return false;
    *guid = MakeGuid(text.c_str());
    return true;
}
