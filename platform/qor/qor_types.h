// The framework's value types: the placeholder formatter, strings, variants and the
// reference-holding interface pointer.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qor/qor_result.h"
#include "wemu/wemu.h"

namespace qor_detail {
std::string FormatDouble(double value);
inline std::string ToText(const std::string& value) {
    return value;
}
inline std::string ToText(std::string_view value) {
    return std::string(value);
}
inline std::string ToText(const char* value) {
    return value ? value : "";
}
inline std::string ToText(double value) {
    return FormatDouble(value);
}
inline std::string ToText(float value) {
    return FormatDouble(value);
}
template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
std::string ToText(T value) {
    return std::to_string(value);
}
std::string Fill(std::string_view format, const std::string* args, std::size_t count);
}  // namespace qor_detail

// Fills "%1", "%2", ... in placeholder order. Integers are decimal, doubles in general notation
// with up to 15 significant digits, in the "C" locale.
template <typename... Args>
std::string QorFormat(std::string_view format, const Args&... args) {
    const std::string texts[] = {std::string(), qor_detail::ToText(args)...};
    return qor_detail::Fill(format, texts + 1, sizeof...(Args));
}

// Owns one BSTR; a null BSTR is empty text.
class QorBSTR {
public:
    QorBSTR() = default;
    QorBSTR(const char* text) : m_bstr(WemuExports::SysAllocStringUtf8(text ? text : "")) {}
    QorBSTR(const std::string& text) : m_bstr(WemuExports::SysAllocStringUtf8(text)) {}
    QorBSTR(const QorBSTR& other) : m_bstr(Copy(other.m_bstr)) {}
    QorBSTR(QorBSTR&& other) noexcept : m_bstr(other.Detach()) {}
    QorBSTR& operator=(QorBSTR other) noexcept {
        std::swap(m_bstr, other.m_bstr);
        return *this;
    }
    ~QorBSTR() { WemuExports::SysFreeString(m_bstr); }

    static QorBSTR Adopt(BSTR text) {
        QorBSTR result;
        result.m_bstr = text;
        return result;
    }
    static QorBSTR CopyOf(BSTR text) { return Adopt(Copy(text)); }

    BSTR Get() const { return m_bstr; }
    // Frees the current text and hands out the slot for a host call to fill.
    BSTR* Out() {
        WemuExports::SysFreeString(m_bstr);
        m_bstr = nullptr;
        return &m_bstr;
    }
    BSTR Detach() {
        BSTR text = m_bstr;
        m_bstr = nullptr;
        return text;
    }
    std::uint32_t Length() const { return WemuExports::SysStringLen(m_bstr); }
    bool Empty() const { return Length() == 0; }
    std::string ToString() const { return WemuExports::BstrToUtf8(m_bstr); }
    std::u16string ToWide() const { return std::u16string(m_bstr ? m_bstr : u"", Length()); }

private:
    static BSTR Copy(BSTR text) {
        return text ? WemuExports::SysAllocStringLen(text, WemuExports::SysStringLen(text))
                    : nullptr;
    }
    BSTR m_bstr = nullptr;
};

namespace Qor {
// The framework's narrowing of a text: UTF-8, so that a file name keeps every letter.
inline std::string BSTRToString(BSTR text) {
    return WemuExports::BstrToUtf8(text);
}
}  // namespace Qor

// The framework's narrow string (UTF-8), with the wide form the host's calls take.
class QorString : public std::string {
public:
    using std::string::string;
    QorString(const std::string& text) : std::string(text) {}
    std::u16string Wide() const { return WemuExports::Utf8ToUtf16(*this); }
};

// Owns one VARIANT.
class QorVariant {
public:
    QorVariant() { WemuExports::VariantInit(&m_value); }
    QorVariant(const VARIANT& value) {
        WemuExports::VariantInit(&m_value);
        WemuExports::VariantCopy(&m_value, &value);
    }
    QorVariant(const QorVariant& other) : QorVariant(other.m_value) {}
    QorVariant& operator=(const QorVariant& other) {
        if (this != &other) {
            WemuExports::VariantClear(&m_value);
            WemuExports::VariantCopy(&m_value, &other.m_value);
        }
        return *this;
    }
    ~QorVariant() { WemuExports::VariantClear(&m_value); }

    static QorVariant Int(std::int32_t value);
    static QorVariant Real(double value);
    static QorVariant Boolean(bool value);
    static QorVariant Text(const std::string& value);
    static QorVariant Unknown(IUnknown* value);

    VARTYPE Type() const { return m_value.vt; }
    bool IsEmpty() const { return m_value.vt == VT_EMPTY; }
    // Integer kinds: VT_I1, VT_I2, VT_I4, VT_I8, VT_INT and the unsigned ones.
    bool IsInteger() const;
    // Floating kinds: VT_R4, VT_R8.
    bool IsReal() const;
    bool IsText() const { return m_value.vt == VT_BSTR; }
    bool IsBool() const { return m_value.vt == VT_BOOL; }
    double Double() const;            // a number of any kind as a double; else 0
    std::int32_t GetInteger() const;  // an integer or a real truncated; else 0
    bool Bool() const;                // VT_BOOL, or a non-zero number
    QorBSTR Bstr() const;             // VT_BSTR copied; else empty
    std::string Text() const { return Bstr().ToString(); }

    const VARIANT& Get() const { return m_value; }
    VARIANT* Ptr() { return &m_value; }
    // Clears the value and hands out the slot for a host call to fill.
    VARIANT* Out() {
        WemuExports::VariantClear(&m_value);
        return &m_value;
    }

private:
    VARIANT m_value;
};

// Reference-holding interface pointer. Adopt takes over the reference handed out; the
// constructor from a raw pointer adds one.
template <typename T>
class QorComPtr {
public:
    QorComPtr() = default;
    QorComPtr(std::nullptr_t) {}
    explicit QorComPtr(T* pointer) : m_pointer(pointer) {
        if (m_pointer) m_pointer->AddRef();
    }
    // Query another interface; with throwOnFailure a failed query raises
    // Qor::QueryInterfaceFailure, else the pointer stays empty.
    template <typename U>
    QorComPtr(U* source, REFIID iid, bool throwOnFailure) {
        if (!source) {
            if (throwOnFailure) Qor::QueryInterfaceFailure(E_POINTER, iid);
            return;
        }
        HRESULT status = source->QueryInterface(iid, reinterpret_cast<void**>(&m_pointer));
        if (FAILED(status)) {
            m_pointer = nullptr;
            if (throwOnFailure) {
                QorResult::SetLastError(status);
                Qor::QueryInterfaceFailure(status, iid);
            }
        }
    }
    QorComPtr(const QorComPtr& other) : QorComPtr(other.m_pointer) {}
    QorComPtr(QorComPtr&& other) noexcept : m_pointer(other.m_pointer) {
        other.m_pointer = nullptr;
    }
    QorComPtr& operator=(QorComPtr other) noexcept {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~QorComPtr() { Release(); }

    static QorComPtr Adopt(T* pointer) {
        QorComPtr result;
        result.m_pointer = pointer;
        return result;
    }

    void Release() {
        if (m_pointer) {
            T* pointer = m_pointer;
            m_pointer = nullptr;
            pointer->Release();
        }
    }
    T* Get() const { return m_pointer; }
    T* operator->() const { return Qor::CheckNullDereference(m_pointer); }
    explicit operator bool() const { return m_pointer != nullptr; }
    // Releases the current interface and hands out the slot for a host call to fill.
    T** Out() {
        Release();
        return &m_pointer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* Detach() {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }

private:
    T* m_pointer = nullptr;
};

namespace Qor {

// Compares two texts code unit by code unit, a null text as empty: 0 when equal, else negative
// or positive as the first text orders before or after the second.
int bstrcmp(BSTR first, BSTR second);

}  // namespace Qor
