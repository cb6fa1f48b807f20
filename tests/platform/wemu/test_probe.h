// A small counted object of the COM layer for the framework tests to hold, query and release.
#pragma once

#include "wemu/wemu_object.h"

struct ITestProbe : IUnknown {
    static constexpr IID kIid = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C21}");
    virtual int Value() = 0;

protected:
    ~ITestProbe() = default;
};

class TestProbe final : public WemuObject<ITestProbe> {
public:
    int Value() override { return 7; }
    // The references held right now, seen without changing them.
    ULONG References() {
        AddRef();
        return Release();
    }
};
