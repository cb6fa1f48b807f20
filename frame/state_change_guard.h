// The opening of a change handler that writes into the state it follows: the changed property's
// name is read, then the handler's re-entrancy flag is set until the guard goes, on every way out.
#pragma once

#include <string>

#include "interfaces/hf_core.h"

class CStateChangeGuard {
public:
    // Raises E_UNEXPECTED "Unable to access state variable name" when the name cannot be read;
    // the flag is not set then.
    CStateChangeGuard(bool& inHandler, IHFStateProperty* property);
    ~CStateChangeGuard() { m_inHandler = false; }
    CStateChangeGuard(const CStateChangeGuard&) = delete;
    CStateChangeGuard& operator=(const CStateChangeGuard&) = delete;
    const std::string& Name() const { return m_name; }

private:
    bool& m_inHandler;
    std::string m_name;
};
