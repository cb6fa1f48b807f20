// Scopes of the stand-in host: a set of objects of one document or of several, and the
// collection that hands them out.
#pragma once

#include <functional>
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

// Where a document's own content scope reads from: the document (null once it is gone) and its
// objects as they stand at the moment of the call.
struct LiveContent {
    std::function<IUnknown*()> document;
    std::function<std::vector<IUnknown*>()> objects;
};

class CScope final : public WemuObject<IHFScope> {
public:
    // Keeps a reference to the document and to each object. The objects may belong to several
    // documents; such a scope belongs to none (a null document).
    CScope(IUnknown* document, const std::vector<IUnknown*>& objects);
    // A document's content scope: it keeps no reference to the document, which keeps the scope,
    // and reads the content afresh at each call.
    explicit CScope(LiveContent live) : m_live(std::move(live)) {}

    HRESULT GetContents(IHFObjectCollection** contents) override;
    HRESULT get_Document(IUnknown** document) override;

    IUnknown* DocumentUnknown() const;
    std::vector<QorComPtr<IUnknown>> Objects() const;

private:
    QorComPtr<IUnknown> m_document;
    std::vector<QorComPtr<IUnknown>> m_objects;
    LiveContent m_live;
};

// A new scope with its creation reference.
CScope* NewScope(IUnknown* document, const std::vector<IUnknown*>& objects);

}  // namespace Host
