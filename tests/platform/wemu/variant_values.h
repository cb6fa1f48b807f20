// Variants made in one line for the tests of the COM layer; each owns what it holds.
#pragma once

#include "wemu/wemu.h"

inline VARIANT TypedValue(VARTYPE vt) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    value.vt = vt;
    return value;
}

inline VARIANT TextValue(const char* text) {
    VARIANT value = TypedValue(VT_BSTR);
    value.bstrVal = WemuExports::SysAllocStringUtf8(text);
    return value;
}

inline VARIANT IntValue(LONG number) {
    VARIANT value = TypedValue(VT_I4);
    value.lVal = number;
    return value;
}

inline VARIANT ShortValue(SHORT number) {
    VARIANT value = TypedValue(VT_I2);
    value.iVal = number;
    return value;
}

inline VARIANT RealValue(double number) {
    VARIANT value = TypedValue(VT_R8);
    value.dblVal = number;
    return value;
}

// Holds a reference of its own to the object.
inline VARIANT UnknownValue(IUnknown* object) {
    VARIANT value = TypedValue(VT_UNKNOWN);
    value.punkVal = object;
    object->AddRef();
    return value;
}
