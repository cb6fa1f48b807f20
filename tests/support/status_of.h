// The status that an operation which raises its failures comes to through the framework's guard,
// with the failure's message recorded as the last error: what the component member that calls
// it answers the host.
#pragma once

#include "qor/qor_result.h"

template <typename Body>
HRESULT StatusOf(Body&& body) {
    return CaughtToResult([&] {
        body();
        return S_OK;
    });
}
