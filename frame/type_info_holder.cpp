// The type-information holder: loads its interface's type information once, from the registered
// type library, and lets go of it at the framework's shutdown.
#include "frame/type_info_holder.h"

#include "qor/qor_result.h"

namespace {
QorResult ResultFromHRESULT(HRESULT status) {
    if (status == S_OK) return QorResult();
    RecordLastResult(status);
    return QorResult::LastErrorCheckHRESULT(status);
}
}  // namespace

bool RecordLastResult(HRESULT status) {
    if (status != S_OK) QorResult::SetLastError(status, QorResult::StandardDescription(status));
    return SUCCEEDED(status);
}

_CTypeInfoHolder::~_CTypeInfoHolder() {
    // An unloaded module must never be called back by the framework's shutdown.
    QorShutdownCaller::GetSingleton().UnregisterCallback(this);
    if (m_typeInfo) m_typeInfo->Release();
}

void _CTypeInfoHolder::ObtainTypeInfo(ITypeInfo** info) {
    if (!m_typeInfo) {
        ITypeLib* library = nullptr;
        QorResult loaded =
            ResultFromHRESULT(WemuExports::LoadRegTypeLib(*m_libid, m_major, m_minor, 0, &library));
        if (!loaded.Failed() && library) {
            library->GetTypeInfoOfGuid(*m_iid, &m_typeInfo);
            library->Release();
        }
        if (m_typeInfo) QorShutdownCaller::GetSingleton().RegisterCallback(this);
    }
    *info = m_typeInfo;
    if (m_typeInfo) m_typeInfo->AddRef();
}

void _CTypeInfoHolder::OnShutdown() {
    if (m_typeInfo) m_typeInfo->Release();
    m_typeInfo = nullptr;
}
