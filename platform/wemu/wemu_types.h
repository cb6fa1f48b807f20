// Base types and status codes of the COM-emulation layer, with their Windows widths and values.
#pragma once

#include <cstddef>
#include <cstdint>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using VARTYPE = std::uint16_t;
using DISPID = std::int32_t;
using LCID = std::uint32_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using HMODULE = void*;

// All 16 bits set, unlike TRUE, which is 1. Comparing a VARIANT_BOOL with TRUE therefore fails for
// a true value; compare with VARIANT_FALSE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Failure codes have the top bit set and do not fit a signed 32-bit literal. The cast keeps the
// bits and makes the value negative: 0x80004005 becomes -2147467259, which is what FAILED tests
// for.
constexpr HRESULT MakeStatus(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
// A success code other than zero: SUCCEEDED accepts it, but a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002u);
constexpr HRESULT E_POINTER = MakeStatus(0x80004003u);
constexpr HRESULT E_ABORT = MakeStatus(0x80004004u);
constexpr HRESULT E_FAIL = MakeStatus(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeStatus(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeStatus(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeStatus(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = MakeStatus(0x800401F3u);
constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeStatus(0x8002801Du);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeStatus(0x8002802Bu);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeStatus(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeStatus(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeStatus(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeStatus(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeStatus(0x80020006u);
constexpr HRESULT DISP_E_EXCEPTION = MakeStatus(0x80020009u);
constexpr HRESULT DISP_E_BADINDEX = MakeStatus(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeStatus(0x8002000Eu);
constexpr HRESULT E_NOT_PERIODIC_3D = MakeStatus(0x80041202u);

// The sign alone decides, so positive codes count as success along with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

// VARIANT type tags (Windows values).
enum VARENUM : VARTYPE {
    // Being zero, this tag makes a VARIANT filled with zero bytes a valid empty one.
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    // Kept apart from VT_I4, but also four bytes wide and read through the same lVal field.
    VT_INT = 22,
    VT_UINT = 23,
    // A flag combined with an element tag: an array of strings is 0x2000 | 8 = 0x2008. Test it
    // with &, since a plain comparison with the element tag fails.
    VT_ARRAY = 0x2000,
    // A flag saying that the VARIANT points at storage owned by someone else, so copying shares
    // the pointer and clearing frees nothing.
    VT_BYREF = 0x4000,
};
