// The out slots and refusals of the stand-in host's methods.
#include "host/host_call.h"

#include "qor/qor_result.h"

namespace Host {

HRESULT OutText(BSTR* out, const std::string& text) {
    // The slot is checked before the text is allocated, so a null slot leaks nothing.
    if (!out) return E_POINTER;
    *out = WemuExports::SysAllocStringUtf8(text);
    return S_OK;
}

HRESULT Refuse(HRESULT status, const std::string& text) {
    QorResult::SetLastError(status, text);
    return status;
}

}  // namespace Host
