// Text tests and conversions, independent of the process locale.
#include "frame/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "frame/leading_number.h"

// Recognises cell texts as numbers or yes/no words and converts them. The tests look at the whole
// text, while the number conversion reads only its start, so a successful conversion does not mean
// that the tests accept the text.
bool ScanLeadingDouble(const std::string& text, double* value) {
    std::size_t position = 0;
    // The cast is needed because isspace is undefined for a negative char.
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    // A cell reads as the host's own %lf reads it; the callers refuse a value that is not finite.
    return ReadLeadingNumber(text, position, *value, OutOfRange::Saturate);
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

// Everything but the three negative words is true, even an empty text, so IsBooleanText must be
// asked first where other texts can occur.
bool TextToBool(QorBSTR text) {
    std::string upper = ToUpper(text.ToString());
    return !(upper == "NO" || upper == "FALSE" || upper == "N");
}

// Tests characters and their counts instead of parsing: "-1.5e+3" passes, "1.2.3" fails on its
// second dot.
bool IsNumberText(QorBSTR text) {
    std::string compact = RemoveSpaces(text.ToString());
    if (compact.empty()) return false;
    if (compact.find_first_not_of("0123456789.eE-+") != std::string::npos) return false;
    auto count = [&](char c) { return std::count(compact.begin(), compact.end(), c); };
    return count('.') <= 1 && count('+') <= 1 && count('-') <= 1 && count('e') + count('E') <= 1;
}

// A dot is required: "1.0" is real, but "1e5" is neither real nor integer.
bool IsRealText(QorBSTR text) {
    return IsNumberText(text) && text.ToString().find('.') != std::string::npos;
}

bool IsIntegerText(QorBSTR text) {
    return IsNumberText(text) && text.ToString().find_first_of(".eE") == std::string::npos;
}
