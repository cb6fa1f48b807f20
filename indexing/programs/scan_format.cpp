// The scanf-style matcher: blanks, literal characters and the %f, %lf and %d conversions.
#include "indexing/programs/scan_format.h"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#include "frame/leading_number.h"
#include "qor/qor_types.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t SkipBlanks(std::string_view text, std::size_t position) {
    while (position < text.size() && IsBlank(text[position])) ++position;
    return position;
}

// A listing field beyond its type's range is a corrupt field, refused so that the parser names it.
// "nan" and "inf" (as some Fortran runtimes print an undefined value) are no number of a listing:
// the text is invalid data. A word that merely begins so ("INFORMATION", "NANOMETRE") is no number
// either, and fails to match as any other word does.
template <typename Number>
bool ReadNumber(std::string_view text, std::size_t& position, Number& value) {
    std::size_t end = position;
    Number number{};
    if (!ReadLeadingNumber(text, end, number, OutOfRange::Fail)) return false;
    if constexpr (std::is_floating_point_v<Number>) {
        if (!std::isfinite(number)) {
            bool word = end < text.size() &&
                        (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_');
            if (word) return false;
            throw QorResult(E_INVALIDARG, QorFormat(kInvalidNumericField, text), 0);
        }
    }
    value = number;
    position = end;
    return true;
}

}  // namespace

int ScanText(std::string_view text, std::string_view format,
             std::initializer_list<ScanTarget> targets, std::size_t* consumed) {
    const ScanTarget* target = targets.begin();
    std::size_t position = 0;
    int stored = 0;
    bool inputFailure = false;
    for (std::size_t f = 0; f < format.size(); ++f) {
        char c = format[f];
        if (IsBlank(c)) {
            position = SkipBlanks(text, position);
        } else if (c != '%') {
            if (position >= text.size()) {
                inputFailure = true;
                break;
            }
            if (text[position] != c) break;
            ++position;
        } else {
            bool isLong = f + 1 < format.size() && format[f + 1] == 'l';
            if (isLong) ++f;
            if (f + 1 >= format.size()) throw std::logic_error("ScanText: incomplete conversion");
            char conversion = format[++f];
            if (target == targets.end())
                throw std::logic_error("ScanText: more conversions than targets");
            position = SkipBlanks(text, position);
            if (position >= text.size()) {
                inputFailure = true;
                break;
            }
            bool read = false;
            if (conversion == 'f' && !isLong && target->m_kind == ScanTarget::Kind::Float)
                read = ReadNumber(text, position, *target->m_float);
            else if (conversion == 'f' && isLong && target->m_kind == ScanTarget::Kind::Double)
                read = ReadNumber(text, position, *target->m_double);
            else if (conversion == 'd' && !isLong && target->m_kind == ScanTarget::Kind::Int)
                read = ReadNumber(text, position, *target->m_int);
            else
                throw std::logic_error("ScanText: conversion does not match its target");
            if (!read) break;
            ++target;
            ++stored;
        }
    }
    if (consumed) *consumed = position;
    return (inputFailure && stored == 0) ? -1 : stored;
}

bool IsScanBlank(std::string_view text) {
    return SkipBlanks(text, 0) == text.size();
}

bool BeginsWithNumber(std::string_view text, double& value) {
    return ScanText(text, "%lf", {&value}) == 1;
}
