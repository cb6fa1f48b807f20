// The stand-in host's documents: the base every document of this host shares (identity, name,
// read-only flag, locks, batch depth, saving and loading), the document manager that finds them by
// identifier, the document an object or scope belongs to, and their class registration by ProgID.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_call.h"
#include "host/host_log.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

class CDocumentBase;

// Host-side listeners of a value; each is told in the order added, and one may add or remove
// listeners while being told.
template <typename... Args>
class ListenerList {
public:
    using Listener = std::function<void(Args...)>;

    int Add(Listener listener) {
        m_listeners.emplace_back(m_nextCookie, std::move(listener));
        return m_nextCookie++;
    }
    void Remove(int cookie) {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
            if (it->first == cookie) {
                m_listeners.erase(it);
                return;
            }
        }
    }
    void Tell(Args... args) const {
        auto listeners = m_listeners;
        for (const auto& entry : listeners) entry.second(args...);
    }

private:
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextCookie = 1;
};

// Lets the objects of a document find it without keeping it alive: the document clears the
// anchor when it goes.
struct DocumentAnchor {
    CDocumentBase* document = nullptr;
};

class CDocumentBase {
public:
    CDocumentBase(const CDocumentBase&) = delete;
    CDocumentBase& operator=(const CDocumentBase&) = delete;

    const std::string& Identifier() const { return m_identifier; }
    void SetIdentifier(const std::string& identifier) { m_identifier = identifier; }
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    int UpdateDepth() const { return m_updateDepth; }

    // Locks are counted per owner; they are recorded, not enforced.
    void Lock(const std::string& owner) { m_lockOwners.push_back(owner); }
    // False when the owner holds no lock.
    bool Unlock(const std::string& owner);
    bool IsLockedBy(const std::string& owner) const;
    const std::vector<std::string>& LockOwners() const { return m_lockOwners; }

    virtual std::string ProgId() const = 0;
    // The extension of the document's files (".xcd"); empty for a document stored in none.
    virtual std::string FileExtension() const = 0;
    // The document as the import/export component of that ProgID writes it; E_NOTIMPL, with the
    // host's text, for a component that does not export this document.
    virtual HRESULT ExportText(const std::string& exporterProgId, std::string* text) const;
    // The document's identity (borrowed).
    virtual IUnknown* Unknown() = 0;
    // The top-level objects a content scope holds (borrowed).
    virtual std::vector<IUnknown*> ContentObjects() = 0;

    // The document in its text format; FromText replaces the content only when the whole text
    // reads, else answers E_FAIL with the reason as the last error and leaves the document as it
    // was.
    std::string ToText() const { return WriteText(); }
    HRESULT FromText(std::string_view text);
    HRESULT Save(const std::string& path) const;
    HRESULT Load(const std::string& path);

    const std::shared_ptr<DocumentAnchor>& Anchor() const { return m_anchor; }

protected:
    explicit CDocumentBase(const std::string& kind);
    virtual ~CDocumentBase();

    virtual std::string WriteText() const = 0;
    // Raises QorResult with "line N: ..." for text that does not read.
    virtual void ReadText(std::string_view text) = 0;

    // Shared bodies of the document root and batch-update faces.
    HRESULT EnterUpdate(const char* call, const std::string& flags);
    HRESULT LeaveUpdate(const char* call, const std::string& flags);
    HRESULT RootText(const char* call, const std::string& text, BSTR* out);
    HRESULT RootContentAsScope(IHFScope** scope);

private:
    std::shared_ptr<DocumentAnchor> m_anchor;
    std::string m_identifier;
    std::string m_name;
    bool m_readOnly = false;
    int m_updateDepth = 0;
    std::vector<std::string> m_lockOwners;
};

// A document object answering its main face, IHFDocumentRoot and IHFBatchUpdate.
template <typename MainFace, typename... MoreFaces>
class CHostDocument : public WemuObject<MainFace, IHFDocumentRoot, IHFBatchUpdate, MoreFaces...>,
                      public CDocumentBase {
public:
    IUnknown* Unknown() override { return static_cast<IHFDocumentRoot*>(this); }

    HRESULT get_ProgID(BSTR* progId) override {
        return RootText("IHFDocumentRoot::get_ProgID", ProgId(), progId);
    }
    HRESULT get_ContentAsScope(IHFScope** scope) override { return RootContentAsScope(scope); }
    HRESULT get_Name(BSTR* name) override {
        return RootText("IHFDocumentRoot::get_Name", Name(), name);
    }
    HRESULT get_Identifier(BSTR* identifier) override {
        return RootText("IHFDocumentRoot::get_Identifier", Identifier(), identifier);
    }
    HRESULT BeginUpdate(VARIANT_BOOL deferViews) override {
        return EnterUpdate("IHFBatchUpdate::BeginUpdate",
                           "deferViews=" + std::to_string(deferViews));
    }
    HRESULT EndUpdate() override { return LeaveUpdate("IHFBatchUpdate::EndUpdate", std::string()); }

protected:
    explicit CHostDocument(const std::string& kind) : CDocumentBase(kind) {}
};

// Objects that belong to a document (charts, graphs, markers, atoms, trajectories).
class CDocumentPart {
public:
    // Null once the document is gone.
    CDocumentBase* Document() const { return m_anchor ? m_anchor->document : nullptr; }

protected:
    explicit CDocumentPart(std::shared_ptr<DocumentAnchor> anchor) : m_anchor(std::move(anchor)) {}
    virtual ~CDocumentPart() = default;
    const std::shared_ptr<DocumentAnchor>& Anchor() const { return m_anchor; }

private:
    std::shared_ptr<DocumentAnchor> m_anchor;
};

// Finds documents by identifier for the module; the host adds and removes them.
class CDocumentManager final : public WemuObject<IHFDocumentManager> {
public:
    HRESULT FindDocument(BSTR identifier, IHFDocumentInfo** info) override;

    // Keeps a reference to the document (any object answering IHFDocumentRoot). E_INVALIDARG for
    // a document without an identifier or with one already present.
    HRESULT AddDocument(IUnknown* document);
    // S_FALSE when the document is not there.
    HRESULT RemoveDocument(IUnknown* document);
    LONG DocumentCount() const { return static_cast<LONG>(m_documents.size()); }

private:
    struct Entry {
        std::string identifier;  // as read when added, for documents not of this host
        QorComPtr<IUnknown> document;
    };
    std::string IdentifierOf(const Entry& entry) const;

    std::vector<Entry> m_documents;
};

CDocumentManager* NewDocumentManager();

// The document of this host that the object is, belongs to, or (for a scope) covers; null for
// anything else or for an object whose document is gone.
CDocumentBase* DocumentOf(IUnknown* object);

// The objects a scope, a document or a single object stands for, with documents replaced by their
// content (borrowed pointers, valid while the argument lives).
std::vector<IUnknown*> ScopeObjects(IUnknown* scopeOrObject);

// Registers a class whose instances the creator makes (with their creation reference), so that
// CoCreateInstance by ProgID or versioned ProgID gives one.
using DocumentCreator = IUnknown* (*)();
HRESULT RegisterDocumentClass(REFCLSID clsid, const char* progId, const char* versionedProgId,
                              DocumentCreator create);

}  // namespace Host
