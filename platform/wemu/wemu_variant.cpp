// VARIANT copy and clear, and one-dimensional safe arrays.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "wemu/wemu.h"

namespace WemuExports {

// Overwrites without releasing anything, so it is meant for fresh storage or contents already
// given up. Use VariantClear on a VARIANT that may own a string, array or object.
void VariantInit(VARIANT* value) {
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_POINTER;
    // By-reference contents belong to the caller and are only forgotten, not freed.
    if (!(value->vt & VT_BYREF)) {
        // The array flag is tested before the plain tags because an array's vt also holds its
        // element type.
        if (value->vt & VT_ARRAY)
            SafeArrayDestroy(value->parray);
        else if (value->vt == VT_BSTR)
            SysFreeString(value->bstrVal);
        else if ((value->vt == VT_UNKNOWN || value->vt == VT_DISPATCH) && value->punkVal)
            value->punkVal->Release();
    }
    // Resetting to empty makes a second clear harmless, as no stale pointer is left to free again.
    VariantInit(value);
    return S_OK;
}

namespace {
// Bytes per array element. Zero means that the type cannot be stored in an array, and
// SafeArrayCreateVector refuses it.
std::size_t ElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_R4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return 4;
        case VT_R8:
        case VT_I8:
        case VT_UI8:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

// Makes an independent copy with the same lower bound: strings are duplicated and objects get a
// reference of their own, so both arrays can be destroyed separately. The copy starts unlocked,
// whatever the lock count of the source.
SAFEARRAY* CopyArray(const SAFEARRAY* source) {
    if (!source) return nullptr;
    SAFEARRAY* copy = SafeArrayCreateVector(source->vt, source->rgsabound[0].lLbound,
                                            source->rgsabound[0].cElements);
    if (!copy) return nullptr;
    ULONG count = source->rgsabound[0].cElements;
    if (source->vt == VT_BSTR) {
        auto* from = static_cast<BSTR*>(source->pvData);
        auto* to = static_cast<BSTR*>(copy->pvData);
        // Null strings stay null. The length comes from the BSTR header, so zeros inside the text
        // are copied too.
        for (ULONG i = 0; i < count; ++i)
            to[i] = from[i] ? SysAllocStringLen(from[i], SysStringLen(from[i])) : nullptr;
    } else if (source->vt == VT_VARIANT) {
        auto* from = static_cast<VARIANT*>(source->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        // VariantCopy clears its destination first; that works because SafeArrayCreateVector has
        // already set these elements to empty.
        for (ULONG i = 0; i < count; ++i) VariantCopy(&to[i], &from[i]);
    } else if (source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) {
        auto* from = static_cast<IUnknown**>(source->pvData);
        auto* to = static_cast<IUnknown**>(copy->pvData);
        for (ULONG i = 0; i < count; ++i) {
            to[i] = from[i];
            if (to[i]) to[i]->AddRef();
        }
    } else {
        // The remaining types are plain numbers that own nothing, so a byte copy is enough.
        std::memcpy(copy->pvData, source->pvData, count * source->cbElements);
    }
    return copy;
}
}  // namespace

// The destination must already be initialised, because its old contents are released. Afterwards
// the two values own their contents separately, except for by-reference ones.
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (!destination || !source) return E_POINTER;
    // Without this test, copying a value onto itself would free the contents before they are read.
    if (destination == source) return S_OK;
    VariantClear(destination);
    *destination = *source;
    if (source->vt & VT_BYREF) return S_OK;
    if (source->vt & VT_ARRAY) {
        destination->parray = CopyArray(source->parray);
        // The tag was already copied, so a failed array copy resets the destination to empty
        // rather than leaving an array tag with a null pointer.
        if (source->parray && !destination->parray) {
            VariantInit(destination);
            return E_OUTOFMEMORY;
        }
    } else if (source->vt == VT_BSTR) {
        destination->bstrVal =
            source->bstrVal ? SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal))
                            : nullptr;
    } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
        // The assignment above copied the pointer, so only the second owner's reference is
        // missing.
        source->punkVal->AddRef();
    }
    return S_OK;
}

// Creates a zeroed one-dimensional array, or returns null if the type is unsupported, the size too
// large or memory short. The caller frees it with SafeArrayDestroy.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
    std::size_t elementSize = ElementSize(vt);
    if (elementSize == 0) return nullptr;
    // The host refuses arrays beyond 1 GiB, as its allocator would.
    constexpr std::size_t kMaxArrayBytes = std::size_t(1) << 30;
    // Dividing the limit avoids the overflow that count * elementSize could cause. For 8-byte
    // elements the most allowed is 134217728.
    if (count > kMaxArrayBytes / elementSize) return nullptr;
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!array) return nullptr;
    array->cDims = 1;
    array->cbElements = static_cast<ULONG>(elementSize);
    array->vt = vt;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lowerBound;
    // An empty array still gets room for one element, so a null pvData always means failure. The
    // zeroing makes string and object slots null, and a partly filled array can then be destroyed.
    array->pvData = std::calloc(count ? count : 1, elementSize);
    if (!array->pvData) {
        std::free(array);
        return nullptr;
    }
    if (vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(array->pvData);
        for (ULONG i = 0; i < count; ++i) VariantInit(&items[i]);
    }
    return array;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (!array || !data) return E_INVALIDARG;
    // Locks are counted: each successful access needs its own SafeArrayUnaccessData, and until the
    // count is back at zero SafeArrayDestroy refuses.
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (!array) return E_INVALIDARG;
    // An unlock without a matching lock is refused, which keeps the unsigned count from wrapping
    // round.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    // A locked array is left whole, as someone may still be using the data pointer; the caller
    // still owns it.
    if (array->cLocks != 0) return MakeStatus(0x8002000Du);  // DISP_E_ARRAYISLOCKED
    ULONG count = array->rgsabound[0].cElements;
    // What the elements own is released first, since freeing the buffer loses the only pointers to
    // it.
    if (array->vt == VT_BSTR) {
        auto* items = static_cast<BSTR*>(array->pvData);
        for (ULONG i = 0; i < count; ++i) SysFreeString(items[i]);
    } else if (array->vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(array->pvData);
        for (ULONG i = 0; i < count; ++i) VariantClear(&items[i]);
    } else if (array->vt == VT_UNKNOWN || array->vt == VT_DISPATCH) {
        auto* items = static_cast<IUnknown**>(array->pvData);
        for (ULONG i = 0; i < count; ++i)
            if (items[i]) items[i]->Release();
    }
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

// The number of elements, not the upper bound: with a lower bound of 1 and a count of 3, the last
// index is 3.
ULONG SafeArrayCount(const SAFEARRAY* array) {
    return array ? array->rgsabound[0].cElements : 0;
}

}  // namespace WemuExports
