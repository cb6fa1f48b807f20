// The formatter and the variant wrapper.
#include "qor/qor_types.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qor_detail {

// General notation with up to 15 significant digits, whatever the process locale.
std::string FormatDouble(double value) {
    // Fifteen digits hide binary rounding: 0.1 + 0.2 prints as "0.3". The longest results, such as
    // "-1.23456789012345e-308" with 22 characters, fit the buffer easily.
    char text[64];
    auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    if (error != std::errc()) return "nan";
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    return std::string(text, end);
}

std::string Fill(std::string_view format, const std::string* args, std::size_t count) {
    std::string result;
    result.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A placeholder starts with a digit from 1 to 9, so "%0" and a lone or final percent sign
        // are copied as they stand.
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            // All following digits belong to the number: "%12" asks for argument 12, not for
            // argument 1 followed by a "2".
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                index = index * 10 + (format[j++] - '0');
            // Numbers count from 1 and the array from 0. With two arguments "%3" is out of range,
            // so it stays in the text, the percent sign now and the digit on the next pass.
            if (index >= 1 && index <= count) {
                result += args[index - 1];
                // The loop's own increment moves on to the character after the digits. Inserted
                // text is never scanned, so a "%1" inside an argument is not replaced.
                i = j - 1;
                continue;
            }
        }
        result.push_back(c);
    }
    return result;
}

}  // namespace qor_detail

QorVariant QorVariant::Int(std::int32_t value) {
    QorVariant v;
    v.m_value.vt = VT_I4;
    v.m_value.lVal = value;
    return v;
}
QorVariant QorVariant::Real(double value) {
    QorVariant v;
    v.m_value.vt = VT_R8;
    v.m_value.dblVal = value;
    return v;
}
QorVariant QorVariant::Boolean(bool value) {
    QorVariant v;
    v.m_value.vt = VT_BOOL;
    // VARIANT_TRUE is -1, with all bits set, not 1.
    v.m_value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
QorVariant QorVariant::Text(const std::string& value) {
    QorVariant v;
    v.m_value.vt = VT_BSTR;
    v.m_value.bstrVal = WemuExports::SysAllocStringUtf8(value);
    return v;
}
QorVariant QorVariant::Unknown(IUnknown* value) {
    QorVariant v;
    v.m_value.vt = VT_UNKNOWN;
    v.m_value.punkVal = value;
    // The destructor's VariantClear releases one reference, so the variant must take its own. A
    // null pointer is allowed and keeps the type VT_UNKNOWN.
    if (value) value->AddRef();
    return v;
}

namespace {
// A real truncated toward zero; NaN gives 0 and values beyond 32 bits the nearest limit.
std::int32_t TruncatedToInt32(double value) {
    if (std::isnan(value)) return 0;
    // The limits are tested first because converting an out-of-range real to an integer is
    // undefined in C++. So 3e9 gives 2147483647, while -2.7 gives -2.
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}
}  // namespace

bool QorVariant::IsInteger() const {
    switch (m_value.vt) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_UINT:
            return true;
        default:
            return false;
    }
}

bool QorVariant::IsReal() const {
    return m_value.vt == VT_R4 || m_value.vt == VT_R8;
}

double QorVariant::Double() const {
    // Signed and unsigned kinds share one field, and the casts restore the sign meant by the type:
    // the byte 0xFF is -1 as VT_I1 but 255 as VT_UI1. 64-bit integers beyond 2^53 may be rounded.
    // Text and empty values give 0.
    switch (m_value.vt) {
        case VT_R8:
            return m_value.dblVal;
        case VT_R4:
            return m_value.fltVal;
        case VT_I1:
            return static_cast<std::int8_t>(m_value.bVal);
        case VT_UI1:
            return m_value.bVal;
        case VT_I2:
            return m_value.iVal;
        case VT_UI2:
            return static_cast<std::uint16_t>(m_value.iVal);
        case VT_I4:
        case VT_INT:
            return m_value.lVal;
        case VT_UI4:
        case VT_UINT:
            return static_cast<std::uint32_t>(m_value.lVal);
        case VT_I8:
            return static_cast<double>(m_value.llVal);
        case VT_UI8:
            return static_cast<double>(static_cast<std::uint64_t>(m_value.llVal));
        case VT_BOOL:
            return m_value.boolVal ? 1.0 : 0.0;
        default:
            return 0.0;
    }
}

std::int32_t QorVariant::GetInteger() const {
    switch (m_value.vt) {
        case VT_I1:
            return static_cast<std::int8_t>(m_value.bVal);
        case VT_UI1:
            return m_value.bVal;
        case VT_I2:
            return m_value.iVal;
        case VT_UI2:
            return static_cast<std::uint16_t>(m_value.iVal);
        case VT_I4:
        case VT_INT:
        case VT_UI4:
        case VT_UINT:
            // Unsigned values keep their 32 bits, so 3000000000 comes back as -1294967296; Double
            // gives the unsigned value.
            return m_value.lVal;
        case VT_I8:
        case VT_UI8:
            // The low 32 bits are kept, so 4294967297 gives 1; reals, by contrast, stop at the
            // limits.
            return static_cast<std::int32_t>(m_value.llVal);
        case VT_R4:
            return TruncatedToInt32(m_value.fltVal);
        case VT_R8:
            return TruncatedToInt32(m_value.dblVal);
        case VT_BOOL:
            // True gives -1 here but 1.0 from Double.
            return m_value.boolVal;
        default:
            return 0;
    }
}

bool QorVariant::Bool() const {
    if (m_value.vt == VT_BOOL) return m_value.boolVal != VARIANT_FALSE;
    // Text goes through Double as 0, so even the text "true" is false.
    return Double() != 0.0;
}

QorBSTR QorVariant::Bstr() const {
    // Nothing is converted: a number gives empty text, not its digits.
    if (m_value.vt != VT_BSTR) return QorBSTR();
    return QorBSTR::CopyOf(m_value.bstrVal);
}

namespace Qor {

int bstrcmp(BSTR first, BSTR second) {
    // Lengths come from the strings' stored length, so embedded zero characters take part in the
    // comparison. It is case-sensitive, and a prefix comes first: "ab" orders before "abc".
    std::u16string_view a(first ? first : u"", WemuExports::SysStringLen(first));
    std::u16string_view b(second ? second : u"", WemuExports::SysStringLen(second));
    int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace Qor
