// The strict field readers shared by the output parsers and the results-grid readers, and the
// scanf-style matcher under them.
#include "indexing/programs/numeric_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "indexing/programs/scan_format.h"
#include "qor/qor_result.h"

namespace {

// Shared by the double and the integer tests, hence the double value, which the integer test casts
// back. It has no meaning when valid is false.
struct FieldCase {
    const char* name;
    const char* field;
    bool valid;
    double value;
};

TEST(NumericFieldsTest, DoubleFields) {
    // A blank or empty field is valid and reads as 0, so a caller that must tell a blank from a
    // printed zero has to use IsBlankField. Otherwise the whole field has to be one number: blanks
    // may surround it, but a trailing letter or a second number makes it invalid.
    const FieldCase kCases[] = {
        {"blanks around", "  3.25  ", true, 3.25},
        {"empty", "", true, 0},
        {"blanks only", "     ", true, 0},
        {"carriage return and tab are blanks", "\t 3.25\r", true, 3.25},
        {"plus sign", "+2.5", true, 2.5},
        {"exponent", "-1.5E-2", true, -0.015},
        {"leading point", " .006557", true, 0.006557},
        {"trailing letter", "3.25a", false, 0},
        {"two numbers", "3.25 4", false, 0},
        {"text", " abc ", false, 0},
        {"sign alone", " - ", false, 0},
        {"two signs", "+-1", false, 0},
        {"too large for a double", "1e999", false, 0},
        // Undefined values as Fortran runtimes print them are no numbers of a listing.
        {"nan", "      nan", false, 0},
        {"NaN with a sign", " -NaN", false, 0},
        {"inf", "  inf ", false, 0},
        {"Infinity", "Infinity", false, 0},
        {"nan with a payload", "nan(1)", false, 0},
    };
    for (const FieldCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // No case expects -7, so it reveals whether the reader wrote to the variable.
        double value = -7;
        if (c.valid) {
            EXPECT_TRUE(ParseDoubleField(c.field, value));
            EXPECT_DOUBLE_EQ(c.value, value);
            continue;
        }
        try {
            ParseDoubleField(c.field, value);
            // Reached only if nothing was thrown; without it, a reader that accepts a bad field
            // could go unnoticed here.
            ADD_FAILURE() << "no error raised";
        } catch (const QorResult& error) {
            EXPECT_EQ(E_INVALIDARG, error.Status());
            EXPECT_EQ(std::string("\nInvalid data in numeric field: ") + c.field, error.Message());
        }
        // A failed read leaves the caller's variable as it was.
        EXPECT_EQ(-7, value);
    }
}

TEST(NumericFieldsTest, IntFields) {
    // 4294967296 is 2 to the power 32; it must be refused, not wrapped round to 0. Reals are
    // refused even when whole, as 7.0, so nothing is rounded silently.
    const FieldCase kCases[] = {
        {"blanks around", "  7 ", true, 7},
        {"negative", "  -2", true, -2},
        {"blank", "    ", true, 0},
        {"a real is not an integer", " 7.0", false, 0},
        {"twelve and a half", "12.5", false, 0},
        {"beyond 32 bits", "4294967296", false, 0},
    };
    for (const FieldCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::int32_t value = -7;
        if (c.valid) {
            EXPECT_TRUE(ParseIntField(c.field, value));
            EXPECT_EQ(static_cast<std::int32_t>(c.value), value);
        } else {
            EXPECT_THROW(ParseIntField(c.field, value), QorResult);
        }
    }
}

TEST(NumericFieldsTest, BlankFields) {
    EXPECT_TRUE(IsBlankField(""));
    EXPECT_TRUE(IsBlankField(" \t\r\n"));
    // A field of asterisks, an overflowed number, is not blank and so cannot pass for 0.
    EXPECT_FALSE(IsBlankField("   *"));
}

TEST(ScanTextTest, CountsConversionsAsScanfDoes) {
    float a = 0, c = 0;
    EXPECT_EQ(2, ScanText("   4.59  C=   2.96", "%f C=%f", {&a, &c}));
    EXPECT_FLOAT_EQ(4.59f, a);
    EXPECT_FLOAT_EQ(2.96f, c);
    // A blank in the format matches any run of blanks, also none.
    EXPECT_EQ(2, ScanText("4.59C=2.96", "%f C=%f", {&a, &c}));
    // The count stops at the first mismatch: 4.59 is converted, then D differs from the C of the
    // format, so the result is 1.
    EXPECT_EQ(1, ScanText(" 4.59  D= 1", "%f C=%f", {&a, &c}));
    // Text that ends before the first conversion gives -1, while text that does not match gives 0,
    // as for "x" below.
    EXPECT_EQ(-1, ScanText("   ", "%f C=%f", {&a, &c}));
    EXPECT_EQ(0, ScanText("x", "%f", {&a}));

    std::int32_t indexed = 0, observed = 0;
    // Text left over once the format is used up, here " LI", does not matter.
    EXPECT_EQ(2, ScanText(" 30 FROM THE 30 LI", "%d FROM THE %d", {&indexed, &observed}));
    EXPECT_EQ(30, observed);

    double number = 0;
    EXPECT_TRUE(BeginsWithNumber("   12.34 degrees", number));
    EXPECT_DOUBLE_EQ(12.34, number);
    EXPECT_FALSE(BeginsWithNumber(" STOP LIMITS", number));
}

// Where scanf would read nan or inf the scanned text is refused, whole; a word that only begins
// with those letters fails to match as any other word.
TEST(ScanTextTest, RefusesUndefinedValuesButNotWords) {
    float values[6] = {};
    std::int32_t h = 0, k = 0, l = 0;
    const std::string row = "        inf     2.054     2   1   0  2369.5";
    try {
        ScanText(row, "%f %f %d %d %d %f", {&values[0], &values[1], &h, &k, &l, &values[2]});
        ADD_FAILURE() << "no error raised";
    } catch (const QorResult& error) {
        EXPECT_EQ(E_INVALIDARG, error.Status());
        // The message quotes the whole row, not just the offending word, unlike a field reader
        // that is given one field.
        EXPECT_EQ("\nInvalid data in numeric field: " + row, error.Message());
    }
    double number = 0;
    EXPECT_THROW(BeginsWithNumber("   nan", number), QorResult);
    EXPECT_THROW(BeginsWithNumber(" -Infinity, degrees", number), QorResult);
    // The underscore in inf_2 and the digit in Infinity2 continue the word, so these are no
    // undefined values. The comma after -Infinity above ends the word, so that one is refused.
    for (const char* word : {" INFORMATION ON THE RUN", "NANOMETRE", "inf_2", "Infinity2"}) {
        EXPECT_FALSE(BeginsWithNumber(word, number)) << word;
        EXPECT_EQ(0, ScanText(word, "%f", {&values[0]})) << word;
    }
}

}  // namespace
