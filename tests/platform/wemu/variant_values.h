// Variants made in one line for the tests of the COM layer; each owns what it holds.
#pragma once

#include "wemu/wemu.h"

inline VARIANT TextValue(const char* text) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = WemuExports::SysAllocStringUtf8(text);
    return value;
}

inline VARIANT IntValue(LONG number) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

inline VARIANT ShortValue(SHORT number) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_I2;
    value.iVal = number;
    return value;
}

inline VARIANT RealValue(double number) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_R8;
    value.dblVal = number;
    return value;
}

// Holds a reference of its own to the object.
inline VARIANT UnknownValue(IUnknown* object) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = object;
    object->AddRef();
    return value;
}
