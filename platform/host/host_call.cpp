// The out slots and refusals of the stand-in host's methods.
#include "host/host_call.h"

#include "qor/qor_result.h"

namespace Host {

HRESULT OutText(BSTR* out, const std::string& text) {
    return OutValue(out, WemuExports::SysAllocStringUtf8(text));
}

HRESULT Refuse(HRESULT status, const std::string& text) {
    QorResult::SetLastError(status, text);
    return status;
}

}  // namespace Host
