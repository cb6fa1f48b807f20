// The re-entrancy guard of the state-change handlers.
#include "frame/state_change_guard.h"

#include "qor/qor_types.h"

namespace {
// Reads the changed property's name while the guard's members are initialised, so a failed read
// throws before the flag is touched.
std::string ChangedName(IHFStateProperty* property) {
    QorBSTR name;
    HRESULT status = Qor::CheckNullDereference(property)->get_Name(name.Out());
    // Recorded here because the exception below carries E_UNEXPECTED instead.
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_UNEXPECTED, "Unable to access state variable name", 0);
    return name.ToString();
}
}  // namespace

CStateChangeGuard::CStateChangeGuard(bool& inHandler, IHFStateProperty* property)
    : m_inHandler(inHandler), m_name(ChangedName(property)) {
    m_inHandler = true;
}
