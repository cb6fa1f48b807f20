// What the stand-in host's methods share besides their log entry: out-parameter slots, handing out
// a reference, and a refusal that leaves the host's text as the framework's last error.
#pragma once

#include <string>

#include "wemu/wemu.h"

namespace Host {

// Out-parameter slots of host methods: E_POINTER for a null slot.
template <typename T, typename V>
HRESULT OutValue(T* out, const V& value) {
    if (!out) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
}
HRESULT OutText(BSTR* out, const std::string& text);

// Answers a refused call: the status, with the host's text recorded as the last error.
HRESULT Refuse(HRESULT status, const std::string& text);

// Hands out a reference to an object: E_POINTER for a null slot; for a null object the slot is
// cleared and the call answers E_INVALIDARG (an index out of range), or the given status with its
// host text.
template <typename Face>
HRESULT HandOut(Face* object, Face** out, HRESULT missing = E_INVALIDARG,
                const char* missingText = nullptr) {
    if (!out) return E_POINTER;
    *out = object;
    if (!object) return missingText ? Refuse(missing, missingText) : missing;
    object->AddRef();
    return S_OK;
}

}  // namespace Host
