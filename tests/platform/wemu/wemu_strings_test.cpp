// Identifiers in their registry text form, BSTRs as length-prefixed UTF-16 and task memory.
#include <gtest/gtest.h>

#include <cstring>

#include "wemu/wemu.h"

namespace {

// Pins the text and memory contracts of the string functions by calling them directly, with no
// fixture or shared state. Identifiers must survive a round trip through text, strings are
// inspected down to the bytes in front of the pointer, and conversions are compared with literal
// UTF-16. The tests free what they allocate, because ownership passes to the caller. The assertion
// below runs while compiling, so MakeGuid has to stay usable in constant expressions.
static_assert(MakeGuid("{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}").Data4[7] == 0xF8,
              "parsed at compile time");

TEST(GuidText, TheRegistryFormRoundTrips) {
    for (const char* text :
         {"{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}", "{00000000-0000-0000-C000-000000000046}",
          "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{00000000-0000-0000-0000-000000000000}"}) {
        SCOPED_TRACE(text);
        GUID parsed = GUID_NULL;
        ASSERT_TRUE(GuidFromString(text, &parsed));
        EXPECT_EQ(parsed, MakeGuid(text));
        EXPECT_EQ(GuidToString(parsed), text);
    }
    GUID lower = GUID_NULL;
    ASSERT_TRUE(GuidFromString("{d84ea0d1-7df8-29ba-a7fa-a0e8c51091f8}", &lower));
    // Lower-case digits are accepted on input, but the text written back is upper case, so a round
    // trip normalises the case.
    EXPECT_EQ(GuidToString(lower), "{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}");
}

TEST(GuidText, MalformedTextIsRefusedAndLeavesTheGuid) {
    // The last four texts keep the correct length of 38 characters, so a length check alone would
    // not refuse them. In the sixth, a hyphen has moved one place: groups of 5 and 3 digits stand
    // where 4 and 4 belong.
    const char* kMalformed[] = {
        "",
        "D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8",
        "{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8",
        "{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8}}",
        "{D84EA0D1-7DF8-29BA-A7FA-A0E8C51091FG}",
        "{D84EA0D1-7DF8-29BAA-7FA-A0E8C51091F8}",
        "(D84EA0D1-7DF8-29BA-A7FA-A0E8C51091F8)",
        "{D84EA0D1 7DF8 29BA A7FA A0E8C51091F8}",
    };
    for (const char* text : kMalformed) {
        SCOPED_TRACE(text);
        // A non-zero starting value makes a partial write or a clearing of the output visible.
        GUID kept = IID_IUnknown;
        EXPECT_FALSE(GuidFromString(text, &kept));
        EXPECT_EQ(kept, IID_IUnknown);
    }
}

TEST(Bstr, NullAndEmptyBothReadAsEmptyText) {
    EXPECT_EQ(WemuExports::SysAllocString(nullptr), nullptr);
    EXPECT_EQ(WemuExports::SysStringLen(nullptr), 0u);
    EXPECT_EQ(WemuExports::BstrToUtf8(nullptr), "");
    WemuExports::SysFreeString(nullptr);

    BSTR empty = WemuExports::SysAllocString(u"");
    // An empty source still gets its own allocation, unlike a null one, so it has a terminator to
    // read and must be freed.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(WemuExports::SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], u'\0');
    EXPECT_EQ(WemuExports::BstrToUtf8(empty), "");
    WemuExports::SysFreeString(empty);
}

TEST(Bstr, TheLengthPrefixCountsBytesAndEmbeddedNulsAreKept) {
    const char16_t kText[] = {u'a', u'\0', u'b'};
    BSTR text = WemuExports::SysAllocStringLen(kText, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(WemuExports::SysStringLen(text), 3u);
    std::uint32_t prefix = 0;
    // The prefix sits in the four bytes before the first character and leaves out the terminator:
    // 3 units of 2 bytes give 6.
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - sizeof prefix, sizeof prefix);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(text[3], u'\0');
    // The explicit length is needed because a std::string built from the bare literal would stop
    // at the embedded NUL.
    EXPECT_EQ(WemuExports::BstrToUtf8(text), std::string("a\0b", 3));
    WemuExports::SysFreeString(text);

    BSTR blank = WemuExports::SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(WemuExports::SysStringLen(blank), 2u);
    EXPECT_EQ(blank[0], u'\0');
    WemuExports::SysFreeString(blank);
}

TEST(Bstr, Utf8AndUtf16ConvertBothWays) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case kCases[] = {
        {"KTXQuarzel", u"KTXQuarzel"},
        {"2\xCE\xB8 / \xC3\x85", u"2\u03B8 / \u00C5"},
        {"\xF0\x9D\x9B\x8C", u"\U0001D6CC"},  // outside the basic plane: a surrogate pair
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(WemuExports::Utf8ToUtf16(c.utf8), c.utf16);
        BSTR text = WemuExports::SysAllocStringUtf8(c.utf8);
        // The length is in UTF-16 units, not characters or UTF-8 bytes: the last case has four
        // bytes and one character, but a length of 2.
        EXPECT_EQ(WemuExports::SysStringLen(text), c.utf16.size());
        EXPECT_EQ(WemuExports::BstrToUtf8(text), c.utf8);
        WemuExports::SysFreeString(text);
    }
    // A broken sequence becomes the replacement character instead of running past the text.
    EXPECT_EQ(WemuExports::Utf8ToUtf16("a\xC3"), u"a\uFFFD");
}

TEST(TaskMemory, ACopiedTextIsFreedByTheCaller) {
    char* copy = WemuExports::CoTaskMemStrDup("DaemonName");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "DaemonName");
    WemuExports::CoTaskMemFree(copy);
    WemuExports::CoTaskMemFree(nullptr);
    // A request for zero bytes still yields a pointer that has to be freed.
    void* nothing = WemuExports::CoTaskMemAlloc(0);
    EXPECT_NE(nothing, nullptr);
    WemuExports::CoTaskMemFree(nothing);
}

}  // namespace
