// The field readers (the scanf tests " %lf%1s" and " %d%1s" must find exactly one item) and the
// number writers.
#include "indexing/programs/numeric_fields.h"

#include <charconv>
#include <cmath>

#include "indexing/programs/scan_format.h"
#include "qor/qor_types.h"

namespace {

// Never returns, so the callers go straight on to the accepted case after calling it.
[[noreturn]] void RefuseWidth(const std::string& text, std::size_t width, FieldName name) {
    throw QorResult(E_INVALIDARG,
                    QorFormat("The value %1 of %2 does not fit its %3 field "
                              "(width %4).",
                              text, name.setting, name.program, static_cast<std::int32_t>(width)));
}

// Text exactly as wide as the field passes without padding. The size test must come first, since
// width - text.size() is unsigned and would wrap round for longer text.
std::string RightAligned(const std::string& text, std::size_t width, FieldName name) {
    if (text.size() > width) RefuseWidth(text, width, name);
    return std::string(width - text.size(), ' ') + text;
}

std::string Written(double value, std::chars_format format, int precision) {
    char text[512];  // room for the largest double in full, 309 digits before the point
    std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, format, precision);
    // to_chars writes no terminating null, so written.ptr alone marks where the text ends.
    return std::string(text, written.ptr);
}

// The result goes through a local number, so a refused field leaves the caller's value as it was.
template <typename Number>
bool ParseField(std::string_view field, Number& value, const char* format) {
    // Blanks hold no item to scan, so without this branch they would be refused as invalid instead
    // of read as 0.
    if (IsScanBlank(field)) {
        value = 0;
        return true;
    }
    Number number{};
    std::size_t consumed = 0;
    // One item is not enough: "%d" takes 12 from "12.5" and stops, and the ".5" left after
    // consumed gets the field refused.
    if (ScanText(field, format, {&number}, &consumed) != 1 || !IsScanBlank(field.substr(consumed)))
        throw QorResult(E_INVALIDARG, QorFormat(kInvalidNumericField, field), 0);
    value = number;
    return true;
}

}  // namespace

bool ParseDoubleField(std::string_view field, double& value) {
    return ParseField(field, value, "%lf");
}

bool ParseIntField(std::string_view field, std::int32_t& value) {
    return ParseField(field, value, "%d");
}

bool IsBlankField(std::string_view field) {
    return IsScanBlank(field);
}

std::string FixedText(double value, int decimals, std::size_t width) {
    std::string text = Written(value, std::chars_format::fixed, decimals);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string GeneralText(double value) {
    return Written(value, std::chars_format::general, 6);
}

std::string FixedField(double value, int decimals, std::size_t width, FieldName name) {
    std::string text = Written(value, std::chars_format::fixed, decimals);
    // "inf" and "nan" are only three characters long and would pass the width test in most fields,
    // so they are refused separately.
    if (!std::isfinite(value)) RefuseWidth(text, width, name);
    return RightAligned(text, width, name);
}

std::string IntegerField(std::int32_t value, std::size_t width, FieldName name) {
    // A minus sign takes a column too: -12 needs a width of 3.
    return RightAligned(std::to_string(value), width, name);
}
