// The raising side of the host's utilities.
#include "host/utility_call.h"

#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "qor/qor_result.h"

namespace Host {

void EnterRaising(const char* call, const std::string& arguments) {
    if (FAILED(Enter(call, arguments))) throw QorResult::LastErrorCheckNotS_OK();
}

void RaiseIfFailed(HRESULT status) {
    if (!FAILED(status)) return;
    // A manager that failed without a text of its own leaves its status alone on record.
    if (QorResult::LastStatus() != status) QorResult::SetLastError(status);
    throw QorResult::LastErrorCheckNotS_OK();
}

void RaiseRefusal(HRESULT status, const std::string& text) {
    Refuse(status, text);
    throw QorResult::LastErrorCheckNotS_OK();
}

QorComPtr<IHFContainerRoot> RaisingRoot(IUnknown* containerRoot) {
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    if (!root) RaiseRefusal(E_POINTER, "There is no container root.");
    return root;
}

CDocumentManager& RaisingDocuments(IUnknown* containerRoot,
                                   QorComPtr<IHFDocumentManager>& documents) {
    RaiseIfFailed(RaisingRoot(containerRoot)->get_DocumentManager(documents.Out()));
    auto* own = dynamic_cast<CDocumentManager*>(documents.Get());
    if (!own) RaiseRefusal(E_NOINTERFACE, "The project's documents are not this host's.");
    return *own;
}

QorComPtr<IHFLogic> NamedLogic(IHFExtension* extension, const std::string& name) {
    QorComPtr<IHFLogic> logic;
    if (!extension) return logic;
    QorComPtr<IHFLogicCollection> logics;
    QorVariant key = QorVariant::Text(name);
    // An extension without the logic answers none; that is no error of the caller's.
    const HRESULT before = QorResult::LastStatus();
    const std::string description = QorResult::LastDescription();
    if (FAILED(extension->get_Logics(logics.Out())) || !logics ||
        FAILED(logics->Item(key.Get(), logic.Out()))) {
        logic.Release();
        QorResult::SetLastError(before, description);
    }
    return logic;
}

}  // namespace Host
