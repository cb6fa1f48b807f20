// Scopes and object collections of the stand-in host.
#include "host/scope.h"

namespace Host {

HRESULT CObjectCollection::get_Count(LONG* count) {
    HOST_ENTER("IHFObjectCollection::get_Count");
    return OutValue(count, static_cast<LONG>(m_objects.size()));
}

HRESULT CObjectCollection::Item(LONG index, IUnknown** object) {
    HOST_ENTER("IHFObjectCollection::Item", std::to_string(index));
    if (!object) return E_POINTER;
    *object = nullptr;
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
    *contents = WemuNew<CObjectCollection>(m_objects);
    return S_OK;
}

HRESULT CScope::get_Document(IUnknown** document) {
    HOST_ENTER("IHFScope::get_Document");
    if (!document) return E_POINTER;
    *document = m_document.Get();
    if (*document) (*document)->AddRef();
    return S_OK;
}

CScope* NewScope(IUnknown* document, const std::vector<IUnknown*>& objects) {
    return WemuNew<CScope>(document, objects);
}

CDocumentBase* DocumentOf(IUnknown* object) {
    if (!object) return nullptr;
    if (auto* document = dynamic_cast<CDocumentBase*>(object)) return document;
    if (auto* part = dynamic_cast<CDocumentPart*>(object)) return part->Document();
    if (auto* scope = dynamic_cast<CScope*>(object)) return DocumentOf(scope->DocumentUnknown());
    return nullptr;
}

std::vector<IUnknown*> ScopeObjects(IUnknown* scopeOrObject) {
    std::vector<IUnknown*> members;
    if (auto* scope = dynamic_cast<CScope*>(scopeOrObject)) {
        for (const QorComPtr<IUnknown>& object : scope->Objects()) members.push_back(object.Get());
    } else if (scopeOrObject) {
        members.push_back(scopeOrObject);
    }
    std::vector<IUnknown*> objects;
    for (IUnknown* member : members) {
        if (auto* document = dynamic_cast<CDocumentBase*>(member)) {
            for (IUnknown* content : document->ContentObjects()) objects.push_back(content);
        } else {
            objects.push_back(member);
        }
    }
    return objects;
}

}  // namespace Host
