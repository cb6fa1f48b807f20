// The number at the start of a text as scanf's %lf, %f and %d conversions read it, without the C
// library's locale: an optional sign, then digits with an optional point and exponent, or inf or
// nan; the longest such number is taken. Header-only, so that the output parsers use it without
// the rest of the frame.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <string_view>
#include <system_error>
#include <type_traits>

// What a number beyond its type's range reads as.
enum class OutOfRange {
    Fail,      // a matching failure
    Saturate,  // as glibc's scanf gives it: infinity when too large, zero when too small
};

namespace leading_number_detail {

// A number too large or too small for a double (its digits, sign taken off): true when it is too
// large. Such a number lies beyond 1e308 or below 1e-324, so the decimal exponent of its leading
// digit ("123.4" 2, "0.00123" -3) plus its written exponent tells the two apart by its sign.
inline bool Overflows(std::string_view number) {
    std::size_t exponentAt = number.find_first_of("eE");
    std::string_view digits = number.substr(0, exponentAt);
    std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    long long leading = 0;
    std::size_t firstWhole = whole.find_first_not_of('0');
    if (firstWhole != std::string_view::npos) {
        leading = static_cast<long long>(whole.size() - firstWhole) - 1;
    } else {
        std::size_t firstFraction = fraction.find_first_not_of('0');
        if (firstFraction == std::string_view::npos) return false;
        leading = -static_cast<long long>(firstFraction) - 1;
    }
    long long written = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view exponent = number.substr(exponentAt + 1);
        bool negative = !exponent.empty() && exponent.front() == '-';
        if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
            exponent.remove_prefix(1);
        // Saturates far beyond any double's range; the digits count is bounded by the text.
        for (char digit : exponent) written = std::min(written * 10 + (digit - '0'), 1000000000LL);
        if (negative) written = -written;
    }
    return leading + written > 0;
}

}  // namespace leading_number_detail

// Reads the number that starts at the position (blanks already skipped) and moves the position
// past it; false, with nothing changed, when no number starts there. Saturate applies to doubles.
template <typename Number>
bool ReadLeadingNumber(std::string_view text, std::size_t& position, Number& value,
                       OutOfRange outOfRange) {
    const char* start = text.data() + position;
    const char* last = text.data() + text.size();
    const char* first = start;
    // from_chars takes neither a plus sign nor a second sign; scanf takes one sign of either kind.
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return false;
    }
    Number number{};
    std::from_chars_result result{};
    if constexpr (std::is_floating_point_v<Number>)
        result = std::from_chars(first, last, number, std::chars_format::general);
    else
        result = std::from_chars(negative ? first - 1 : first, last, number, 10);
    if (result.ec == std::errc::invalid_argument) return false;
    if (result.ec == std::errc::result_out_of_range) {
        if (outOfRange == OutOfRange::Fail || !std::is_same_v<Number, double>) return false;
        std::string_view digits(first, static_cast<std::size_t>(result.ptr - first));
        number = leading_number_detail::Overflows(digits) ? std::numeric_limits<Number>::infinity()
                                                          : Number(0);
    } else if (result.ec != std::errc()) {
        return false;
    }
    if constexpr (std::is_floating_point_v<Number>)
        value = negative ? -number : number;
    else
        value = number;
    position = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}
