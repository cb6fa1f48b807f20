// A scanf-style matcher for the fixed texts of indexing program output, without the C library's
// pitfalls: no locale, no unbounded strings, no variadic pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// Where one conversion stores its value: %f a float, %lf a double, %d a 32-bit integer.
class ScanTarget {
public:
    ScanTarget(float* value) : m_kind(Kind::Float), m_float(value) {}
    ScanTarget(double* value) : m_kind(Kind::Double), m_double(value) {}
    ScanTarget(std::int32_t* value) : m_kind(Kind::Int), m_int(value) {}

private:
    friend int ScanText(std::string_view, std::string_view, std::initializer_list<ScanTarget>,
                        std::size_t*);
    enum class Kind { Float, Double, Int };
    Kind m_kind;
    union {
        float* m_float;
        double* m_double;
        std::int32_t* m_int;
    };
};

// Matches the text against the format under the scanf rules: a blank in the format matches any
// run of blanks (carriage returns, tabs and line feeds included), also none; another character
// matches itself; a conversion skips leading blanks and reads the longest number it can (%f and
// %lf: an optional sign, digits with an optional point and exponent; %d: an optional sign and
// decimal digits). A number that does not fit its type is a matching failure. Where scanf would
// read nan or inf, the text is refused: E_INVALIDARG "\nInvalid data in numeric field: %1" with
// the whole text; a word that only begins with those letters is a matching failure. Returns the
// number of values stored, or -1 when the text ended before the first conversion; consumed, when
// given, receives the length of the text that was used.
int ScanText(std::string_view text, std::string_view format,
             std::initializer_list<ScanTarget> targets, std::size_t* consumed = nullptr);

// True when the text holds nothing but blanks (scanf's "%1s" would find nothing).
bool IsScanBlank(std::string_view text);

// The message of a numeric field or scanned text that holds no valid number.
constexpr char kInvalidNumericField[] = "\nInvalid data in numeric field: %1";

// True when the text begins with a number ("%lf", leading blanks skipped); stores it.
bool BeginsWithNumber(std::string_view text, double& value);
