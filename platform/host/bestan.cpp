// The host's document addresses.
#include "interfaces/bestan.h"

#include "host/host_log.h"
#include "qor/qor_result.h"

namespace Bestan {

namespace {
void Check(HRESULT status) {
    if (FAILED(status)) throw QorResult::LastErrorCheckHRESULT(status);
}
}  // namespace

// Check raises a failed status, so the address comes back only when logging and get_URL have both
// succeeded; a null document raises E_POINTER.
QorBSTR GetDocURL(IHFDocumentRoot* document) {
    Check(Host::Enter("Bestan::GetDocURL"));
    if (!document) throw QorResult(E_POINTER, "There is no document to give the address of.");
    QorBSTR url;
    Check(document->get_URL(url.Out()));
    return url;
}

// Fetches the document with default options and passes it on; the other overload's null test also
// covers content that came back null.
QorBSTR GetDocURL(IHFDocumentInfo* info) {
    if (!info) throw QorResult(E_POINTER, "There is no document to give the address of.");
    QorComPtr<IHFDocumentRoot> document;
    QorVariant options;
    Check(info->get_Content(options.Get(), document.Out()));
    return GetDocURL(document.Get());
}

}  // namespace Bestan
