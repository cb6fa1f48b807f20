// The library's collaborators that the pattern simulation is handed: the reflection list, which
// the simulation fills, and the powder utilities, which it only needs to be given.
#pragma once

#include <vector>

#include "wemu/wemu.h"

struct ListedReflection {
    LONG h, k, l;
    double d;         // angstrom
    double twoTheta;  // degrees
    LONG multiplicity;
    double fModulus;   // |F|, electrons
    double intensity;  // integrated intensity (area of the profile)
    LONG line;         // 0 for K-alpha-1 (or the one line), 1 for K-alpha-2
};

struct IQZReflectionList : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A80-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT Clear() = 0;
    virtual HRESULT Add(const ListedReflection& reflection) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, ListedReflection* reflection) = 0;  // 1-based

protected:
    ~IQZReflectionList() = default;
};

struct IQZPowderUtilities : IUnknown {
    static constexpr IID kIid = MakeGuid("{6B1E2A81-5D3C-4F7B-9A21-3C8E5F0D7A01}");
    virtual HRESULT get_Version(LONG* version) = 0;

protected:
    ~IQZPowderUtilities() = default;
};

inline constexpr IID IID_IQZReflectionList = IQZReflectionList::kIid;
inline constexpr IID IID_IQZPowderUtilities = IQZPowderUtilities::kIid;

namespace Server {
IQZReflectionList* NewReflectionList();
IQZPowderUtilities* NewPowderUtilities();
// The reflections a list holds, in order.
std::vector<ListedReflection> ReflectionsOf(IQZReflectionList* list);
}  // namespace Server
