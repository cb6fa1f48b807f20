// Scopes and object collections of the stand-in host.
#include "host/scope.h"

#include "host/host_call.h"
#include "host/host_log.h"

namespace Host {

// Hands out sets of objects through scopes and collections. A scope either holds references to a
// fixed document and objects or asks its live functions at each call. GetContents copies the
// current objects into a new collection, which holds its own references and so does not follow
// later changes of the document.
HRESULT CObjectCollection::get_Count(LONG* count) {
    HOST_ENTER("IHFObjectCollection::get_Count");
    return OutValue(count, static_cast<LONG>(m_objects.size()));
}

HRESULT CObjectCollection::Item(LONG index, IUnknown** object) {
    HOST_ENTER("IHFObjectCollection::Item", std::to_string(index));
    if (!object) return E_POINTER;
    *object = nullptr;
    // Indexes count from 1: with three objects, 0 and 4 are refused, and the caller's pointer is
    // already null.
    if (index < 1 || index > static_cast<LONG>(m_objects.size())) return E_INVALIDARG;
    *object = m_objects[index - 1].Get();
    (*object)->AddRef();
    return S_OK;
}

CScope::CScope(IUnknown* document, const std::vector<IUnknown*>& objects) : m_document(document) {
    for (IUnknown* object : objects) m_objects.emplace_back(object);
}

HRESULT CScope::GetContents(IHFObjectCollection** contents) {
    HOST_ENTER("IHFScope::GetContents");
    if (!contents) return E_POINTER;
    *contents = WemuNew<CObjectCollection>(Objects());
    return S_OK;
}

HRESULT CScope::get_Document(IUnknown** document) {
    HOST_ENTER("IHFScope::get_Document");
    if (!document) return E_POINTER;
    *document = DocumentUnknown();
    if (*document) (*document)->AddRef();
    return S_OK;
}

IUnknown* CScope::DocumentUnknown() const {
    // A live scope can answer null here, which get_Document passes on with S_OK.
    return m_live.document ? m_live.document() : m_document.Get();
}

std::vector<QorComPtr<IUnknown>> CScope::Objects() const {
    if (!m_live.objects) return m_objects;
    std::vector<QorComPtr<IUnknown>> objects;
    for (IUnknown* object : m_live.objects()) objects.emplace_back(object);
    return objects;
}

CScope* NewScope(IUnknown* document, const std::vector<IUnknown*>& objects) {
    return WemuNew<CScope>(document, objects);
}

}  // namespace Host
