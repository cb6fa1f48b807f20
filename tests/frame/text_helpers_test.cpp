// The tests and conversions of grid-cell texts, on the odd texts users type.
#include "frame/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/qor/raised_error.h"

namespace {

// One text with the expected answer of each character test and of the conversion to bool. The
// tests are independent of each other: "yes" is a boolean text but no number, and "maybe" is
// neither, yet still converts to true.
struct TextCase {
    const char* text;
    bool isNumber;
    bool isReal;
    bool isInteger;
    bool isBoolean;
    bool toBool;
};

// The character tests look at which characters occur and how often, never at their order.
const TextCase kTexts[] = {
    {" 1 2 ", true, false, true, false, true},   {"1.5e-3", true, true, false, false, true},
    {"1e5E2", false, false, false, false, true}, {"", false, false, false, false, true},
    {"   ", false, false, false, false, true},   {"1,5", false, false, false, false, true},
    {"1-", true, false, true, false, true},      {"+-", true, false, true, false, true},
    {".", true, true, false, false, true},       {"e", true, false, false, false, true},
    {"3", true, false, true, false, true},       {"3.", true, true, false, false, true},
    {"-", true, false, true, false, true},       {"1..2", false, false, false, false, true},
    {"++1", false, false, false, false, true},   {"1\t2", false, false, false, false, true},
    {"yes", false, false, false, true, true},    {"n", false, false, false, true, false},
    {"False", false, false, false, true, false}, {"no", false, false, false, true, false},
    {"TRUE", false, false, false, true, true},   {"ON", false, false, false, false, true},
    {"maybe", false, false, false, false, true}, {" yes", false, false, false, false, true},
};

// The quotes in the trace make blank and empty texts visible in a failure. "1e5E2" is no number
// because the exponent letter occurs twice, while "1-" passes since position does not count.
TEST(TextHelpers, CharacterTestsOfGridTexts) {
    for (const TextCase& c : kTexts) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(IsNumberText(c.text), c.isNumber);
        EXPECT_EQ(IsRealText(c.text), c.isReal);
        EXPECT_EQ(IsIntegerText(c.text), c.isInteger);
        EXPECT_EQ(IsBooleanText(c.text), c.isBoolean);
        // Only "n", "no" and "False" give false in the table; a text that is not recognised, such
        // as "maybe" or "", gives true.
        EXPECT_EQ(TextToBool(c.text), c.toBool);
    }
}

// A default QorBSTR has to give the same answers as the "" row of the table, including true from
// the conversion to bool.
TEST(TextHelpers, ANullTextReadsAsEmpty) {
    EXPECT_FALSE(IsNumberText(QorBSTR()));
    EXPECT_FALSE(IsBooleanText(QorBSTR()));
    EXPECT_TRUE(TextToBool(QorBSTR()));
}

// Leading white space is skipped and reading stops at the first character that cannot continue the
// number: "1,5" gives 1 and "1e" gives 1, because an exponent letter without digits is not part of
// it.
TEST(TextHelpers, StringToDoubleReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    const Case kCases[] = {
        {" 7", 7.0}, {"2.5 deg", 2.5}, {"-1.5e2", -150.0}, {"+3", 3.0},     {".5", 0.5},
        {"1e", 1.0}, {"1,5", 1.0},     {"\t42\n", 42.0},   {"1e-3x", 1e-3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // The values are exactly representable or parsed from the same digits: bit-equal.
        EXPECT_EQ(StringToDouble(c.text), c.value);
    }
}

TEST(TextHelpers, StringToDoubleRaisesWhenNoNumberStartsTheText) {
    // A sign has to stand directly before the number and only once, so "- 1" and "--1" fail
    // although both contain a digit.
    for (const char* text : {"abc", "", "   ", "--1", "- 1", "+-2", "deg 2.5"}) {
        SCOPED_TRACE(std::string("'") + text + "'");
        QorResult error = RaisedBy([&] { StringToDouble(text); });
        EXPECT_EQ(error.Status(), E_INVALIDARG);
        EXPECT_EQ(error.Message(), "Unable to convert string to a double precision number.");
    }
}

TEST(TextHelpers, RemoveSpacesDropsOnlyBlanksAndToUpperChangesOnlyLatinLetters) {
    // The tab and the line feed stay; only the four blanks go.
    EXPECT_EQ(RemoveSpaces(" a\tb  c\n"), "a\tbc\n");
    // The last two bytes are one accented letter in UTF-8 and have to come through unchanged.
    EXPECT_EQ(ToUpper("abz AZ 09 _-\xC3\xA9"), "ABZ AZ 09 _-\xC3\xA9");
}

}  // namespace
