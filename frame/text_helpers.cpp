// Text tests and conversions, independent of the process locale.
#include "frame/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <string_view>

namespace {

// A number too large or too small for a double: true when it is too large. Such a number lies
// beyond 1e308 or below 1e-324, so the decimal exponent of its leading digit ("123.4" 2,
// "0.00123" -3) plus its written exponent tells the two apart by its sign.
bool Overflows(std::string_view number) {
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

}  // namespace

bool ScanLeadingDouble(const std::string& text, double* value) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    bool negative = false;
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) {
        negative = text[start] == '-';
        ++start;
    }
    if (start < text.size() && (text[start] == '+' || text[start] == '-')) return false;
    double parsed = 0.0;
    auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), parsed);
    if (error != std::errc() && error != std::errc::result_out_of_range) return false;
    if (end == text.data() + start) return false;
    if (error == std::errc::result_out_of_range) {
        // As scanf reads it: a number too large gives infinity, one too small zero.
        std::string_view number(text.data() + start,
                                static_cast<std::size_t>(end - (text.data() + start)));
        parsed = Overflows(number) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    *value = negative ? -parsed : parsed;
    return true;
}

double StringToDouble(QorBSTR text) {
    double value = 0.0;
    if (!ScanLeadingDouble(text.ToString(), &value))
        throw QorResult(E_INVALIDARG, "Unable to convert string to a double precision number.", 0);
    return value;
}

std::string ToUpper(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string RemoveSpaces(const std::string& text) {
    std::string kept;
    std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
                 [](char c) { return c != ' '; });
    return kept;
}

bool IsBooleanText(QorBSTR text) {
    std::string upper = ToUpper(text.ToString());
    if (upper.empty()) return false;
    for (const char* word : {"YES", "NO", "TRUE", "FALSE", "Y", "N"})
        if (upper == word) return true;
    return false;
}

bool TextToBool(QorBSTR text) {
    std::string upper = ToUpper(text.ToString());
    return !(upper == "NO" || upper == "FALSE" || upper == "N");
}

bool IsNumberText(QorBSTR text) {
    std::string compact = RemoveSpaces(text.ToString());
    if (compact.empty()) return false;
    if (compact.find_first_not_of("0123456789.eE-+") != std::string::npos) return false;
    auto count = [&](char c) { return std::count(compact.begin(), compact.end(), c); };
    return count('.') <= 1 && count('+') <= 1 && count('-') <= 1 && count('e') + count('E') <= 1;
}

bool IsRealText(QorBSTR text) {
    return IsNumberText(text) && text.ToString().find('.') != std::string::npos;
}

bool IsIntegerText(QorBSTR text) {
    return IsNumberText(text) && text.ToString().find_first_of(".eE") == std::string::npos;
}
