// Scopes of the stand-in host: a set of objects of one document, and the collection that hands
// them out.
#pragma once

#include <vector>

#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

class CObjectCollection final : public WemuObject<IHFObjectCollection> {
public:
    explicit CObjectCollection(std::vector<QorComPtr<IUnknown>> objects)
        : m_objects(std::move(objects)) {}

    HRESULT get_Count(LONG* count) override;
    HRESULT Item(LONG index, IUnknown** object) override;

private:
    std::vector<QorComPtr<IUnknown>> m_objects;
};

class CScope final : public WemuObject<IHFScope> {
public:
    // Keeps a reference to the document and to each object.
    CScope(IUnknown* document, const std::vector<IUnknown*>& objects);

    HRESULT GetContents(IHFObjectCollection** contents) override;
    HRESULT get_Document(IUnknown** document) override;

    IUnknown* DocumentUnknown() const { return m_document.Get(); }
    const std::vector<QorComPtr<IUnknown>>& Objects() const { return m_objects; }

private:
    QorComPtr<IUnknown> m_document;
    std::vector<QorComPtr<IUnknown>> m_objects;
};

// A new scope with its creation reference.
CScope* NewScope(IUnknown* document, const std::vector<IUnknown*>& objects);

}  // namespace Host
