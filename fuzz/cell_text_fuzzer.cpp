// Fuzzes the tests and conversions of the texts that grid cells and fixed-column fields hold, one
// text per line of the input: the text tests agree with one another and with their own promises,
// the converters agree with the C library's strtod and strtoll in the "C" locale, and nothing but
// the module's own error is ever raised.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "frame/text_helpers.h"
#include "fuzz/fuzz_check.h"
#include "indexing/programs/numeric_fields.h"

namespace {

constexpr char kNotADouble[] = "Unable to convert string to a double precision number.";
constexpr char kInvalidField[] = "\nInvalid data in numeric field: ";
constexpr int kMaxTexts = 64;

bool SameNumber(double left, double right) {
    return left == right || (std::isnan(left) && std::isnan(right));
}

// What "%lf" reads from the start of the text: strtod's number, unless it is written in hex
// (which the module does not read) or does not fit a double (see below). False when none.
enum class Scan { None, Number, Hex, OutOfRange };
Scan ScanLikeStrtod(const std::string& text, double& value, std::size_t& used) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(start, &end);
    used = static_cast<std::size_t>(end - start);
    if (used == 0) return Scan::None;
    std::string_view number(start, used);
    if (number.find_first_of("xX") != std::string_view::npos) return Scan::Hex;
    return errno == ERANGE ? Scan::OutOfRange : Scan::Number;
}

void CheckTextTests(const std::string& raw) {
    QorBSTR text(raw);
    const std::string narrow = text.ToString();
    const bool number = IsNumberText(text), real = IsRealText(text), integer = IsIntegerText(text);
    const bool boolean = IsBooleanText(text);
    FUZZ_CHECK(!integer || number, "an integer text that is no number text");
    FUZZ_CHECK(!real || number, "a real text that is no number text");
    FUZZ_CHECK(!(integer && real), "a text both integer and real");
    FUZZ_CHECK(!(boolean && number), "a yes/no text that is a number text");
    FUZZ_CHECK(TextToBool(text) || boolean, "false from a text that is no yes/no word");
    // Blanks do not count in a number text, letter case not in a yes/no word.
    const std::string compact = RemoveSpaces(narrow);
    FUZZ_CHECK(compact.find(' ') == std::string::npos, "RemoveSpaces left a blank");
    FUZZ_CHECK(IsNumberText(QorBSTR(compact)) == number, "blanks changed a number text");
    const std::string upper = ToUpper(narrow);
    FUZZ_CHECK(ToUpper(upper) == upper && upper.size() == narrow.size(), "ToUpper");
    FUZZ_CHECK(
        IsBooleanText(QorBSTR(upper)) == boolean && TextToBool(QorBSTR(upper)) == TextToBool(text),
        "letter case changed a yes/no word");
}

void CheckStringToDouble(const std::string& raw) {
    QorBSTR text(raw);
    const std::string narrow = text.ToString();
    double value = 0;
    bool converted = false;
    try {
        value = StringToDouble(text);
        converted = true;
    } catch (const QorResult& error) {
        FUZZ_CHECK(error.Status() == E_INVALIDARG && error.Message() == kNotADouble,
                   "StringToDouble raised " + error.Message());
    } catch (...) {
        FUZZ_CHECK(false, "StringToDouble raised something other than QorResult");
    }
    double expected = 0;
    std::size_t used = 0;
    Scan scan = ScanLikeStrtod(narrow, expected, used);
    if (scan == Scan::Hex) return;
    // Too large a number reads as infinity and too small a one as zero, as strtod gives them.
    FUZZ_CHECK(converted == (scan != Scan::None),
               "StringToDouble and strtod disagree on \"" + narrow + "\"");
    if (converted)
        FUZZ_CHECK(SameNumber(value, expected), "StringToDouble of \"" + narrow + "\" is " +
                                                    std::to_string(value) + ", strtod's " +
                                                    std::to_string(expected));
}

template <typename Number>
bool Field(bool (*parse)(std::string_view, Number&), std::string_view text, Number& value) {
    try {
        parse(text, value);
        return true;
    } catch (const QorResult& error) {
        FUZZ_CHECK(
            error.Status() == E_INVALIDARG && error.Message() == kInvalidField + std::string(text),
            "a field reader raised " + error.Message());
        return false;
    } catch (...) {
        FUZZ_CHECK(false, "a field reader raised something other than QorResult");
    }
    return false;
}

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without the blanks that close it.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

void CheckFields(const std::string& raw) {
    const bool blank = IsBlankField(raw);
    double number = -1;
    bool parsed = Field(ParseDoubleField, raw, number);
    FUZZ_CHECK(!blank || (parsed && number == 0.0), "a blank double field");
    if (!blank) {
        // One number and nothing but blanks around it, as strtod reads one (a number that does
        // not fit a double is no field value, and neither is nan or inf).
        double expected = 0;
        std::size_t used = 0;
        Scan scan = ScanLikeStrtod(raw, expected, used);
        bool whole =
            used == WithoutTrailingBlanks(raw).size() && raw.find('\0') == std::string::npos;
        if (scan != Scan::Hex && scan != Scan::OutOfRange)
            FUZZ_CHECK(parsed == (scan == Scan::Number && whole && std::isfinite(expected)),
                       "ParseDoubleField and strtod disagree on \"" + raw + "\"");
        if (parsed) FUZZ_CHECK(SameNumber(number, expected), "ParseDoubleField's value");
    }

    std::int32_t integer = -1;
    parsed = Field(ParseIntField, raw, integer);
    FUZZ_CHECK(!blank || (parsed && integer == 0), "a blank integer field");
    if (parsed && !blank) {
        char* end = nullptr;
        errno = 0;
        long long expected = std::strtoll(raw.c_str(), &end, 10);
        FUZZ_CHECK(errno == 0 && expected == integer, "ParseIntField's value");
        // The value, written out with blanks around it, reads back as itself.
        std::int32_t again = -1;
        FUZZ_CHECK(
            Field(ParseIntField, "  " + std::to_string(integer) + " ", again) && again == integer,
            "ParseIntField does not read back " + std::to_string(integer));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Every whole number reads back, whatever the lines hold.
    fuzz::ByteCursor bytes(data, size);
    const std::int32_t any = static_cast<std::int32_t>(bytes.U32());
    std::int32_t again = -1;
    FUZZ_CHECK(Field(ParseIntField, std::to_string(any), again) && again == any,
               "ParseIntField does not read back " + std::to_string(any));

    for (int count = 0; count < kMaxTexts && !input.empty(); ++count) {
        std::size_t end = input.find('\n');
        std::string text(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        CheckTextTests(text);
        CheckStringToDouble(text);
        CheckFields(text);
    }
    return 0;
}
