// Documents of the stand-in host: shared base, document manager and class registration.
#include "host/document_manager.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "host/scope.h"

namespace Host {
namespace {

// Identifiers are GUID texts: a process-wide counter, and a random tail drawn once so that
// documents of an earlier session (loaded from files) do not meet the same identifiers.
std::string NewDocumentIdentifier() {
    static std::atomic<std::uint32_t> counter{0};
    static const std::uint64_t tail = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) | device();
    }();
    GUID guid{++counter, 0xD0C5, 0x4B1E, {}};
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(tail >> (8 * i));
    return GuidToString(guid);
}

int& DocumentsMade() {
    static int count = 0;
    return count;
}

IUnknown* CanonicalUnknown(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (!object ||
        FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    identity->Release();  // only compared, never called
    return identity;
}

class CDocumentInfo final : public WemuObject<IHFDocumentInfo> {
public:
    CDocumentInfo(IUnknown* document, std::string identifier)
        : m_document(document), m_identifier(std::move(identifier)) {}

    HRESULT get_Content(VARIANT, IUnknown** content) override {
        HOST_ENTER("IHFDocumentInfo::get_Content");
        if (!content) return E_POINTER;
        return m_document->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(content));
    }
    HRESULT get_Identifier(BSTR* identifier) override {
        HOST_ENTER("IHFDocumentInfo::get_Identifier");
        return OutText(identifier, m_identifier);
    }

private:
    QorComPtr<IUnknown> m_document;
    std::string m_identifier;
};

struct ClassFactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

class CDocumentClassFactory final : public WemuObject<ClassFactoryFace> {
public:
    CDocumentClassFactory(std::string progId, DocumentCreator create)
        : m_progId(std::move(progId)), m_create(create) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        HOST_ENTER("IClassFactory::CreateInstance", m_progId);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* created = m_create();
        if (!created) return E_OUTOFMEMORY;
        HRESULT status = created->QueryInterface(iid, out);
        created->Release();
        return status;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::string m_progId;
    DocumentCreator m_create;
};

}  // namespace

CDocumentBase::CDocumentBase(const std::string& kind)
    : m_anchor(std::make_shared<DocumentAnchor>()),
      m_identifier(NewDocumentIdentifier()),
      m_name(kind + " " + std::to_string(++DocumentsMade())) {
    m_anchor->document = this;
}

CDocumentBase::~CDocumentBase() {
    m_anchor->document = nullptr;
}

bool CDocumentBase::Unlock(const std::string& owner) {
    auto found = std::find(m_lockOwners.begin(), m_lockOwners.end(), owner);
    if (found == m_lockOwners.end()) return false;
    m_lockOwners.erase(found);
    return true;
}

bool CDocumentBase::IsLockedBy(const std::string& owner) const {
    return std::find(m_lockOwners.begin(), m_lockOwners.end(), owner) != m_lockOwners.end();
}

HRESULT CDocumentBase::ExportText(const std::string& exporterProgId, std::string*) const {
    QorResult::SetLastError(E_NOTIMPL, "The host cannot export a " + ProgId() +
                                           " document through \"" + exporterProgId + "\".");
    return E_NOTIMPL;
}

HRESULT CDocumentBase::FromText(std::string_view text) {
    return CaughtToResult([&] {
        ReadText(text);
        return S_OK;
    });
}

HRESULT CDocumentBase::Save(const std::string& path) const {
    return CaughtToResult([&] {
        // Written beside the target and renamed over it, so that a failed save leaves the
        // previous file whole.
        std::string partial = path + ".partial";
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << WriteText();
        file.close();
        if (!file || std::rename(partial.c_str(), path.c_str()) != 0) {
            std::remove(partial.c_str());
            throw QorResult(E_FAIL, QorFormat("Cannot write the document file '%1'.", path));
        }
        return S_OK;
    });
}

HRESULT CDocumentBase::Load(const std::string& path) {
    return CaughtToResult([&] {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw QorResult(E_FAIL, QorFormat("Cannot open the document file '%1'.", path));
        std::ostringstream content;
        content << file.rdbuf();
        try {
            ReadText(content.str());
        } catch (const QorResult& failure) {
            throw QorResult(E_FAIL, QorFormat("%1: %2", path, failure.Message()));
        }
        return S_OK;
    });
}

HRESULT CDocumentBase::EnterUpdate(const char* call, const std::string& flags) {
    std::string depth = "depth=" + std::to_string(m_updateDepth + 1);
    HOST_ENTER(call, flags.empty() ? depth : flags + " " + depth);
    ++m_updateDepth;
    return S_OK;
}

HRESULT CDocumentBase::LeaveUpdate(const char* call, const std::string& flags) {
    std::string depth = "depth=" + std::to_string(std::max(m_updateDepth - 1, 0));
    HOST_ENTER(call, flags.empty() ? depth : flags + " " + depth);
    return CaughtToResult([&] {
        if (m_updateDepth == 0) throw QorResult(E_UNEXPECTED, "The document is not being updated.");
        --m_updateDepth;
        return S_OK;
    });
}

HRESULT CDocumentBase::RootText(const char* call, const std::string& text, BSTR* out) {
    HOST_ENTER(call);
    return OutText(out, text);
}

HRESULT CDocumentBase::RootContentAsScope(IHFScope** scope) {
    HOST_ENTER("IHFDocumentRoot::get_ContentAsScope");
    return OutValue(scope, NewScope(Unknown(), ContentObjects()));
}

HRESULT CDocumentManager::FindDocument(BSTR identifier, IHFDocumentInfo** info) {
    std::string wanted = WemuExports::BstrToUtf8(identifier);
    HOST_ENTER("IHFDocumentManager::FindDocument", wanted);
    if (!info) return E_POINTER;
    *info = nullptr;
    for (const Entry& entry : m_documents) {
        if (IdentifierOf(entry) == wanted) {
            *info = WemuNew<CDocumentInfo>(entry.document.Get(), wanted);
            return S_OK;
        }
    }
    return S_FALSE;
}

std::string CDocumentManager::IdentifierOf(const Entry& entry) const {
    // A document of this host may have been given another identifier since it was added.
    if (CDocumentBase* document = DocumentOf(entry.document.Get())) return document->Identifier();
    return entry.identifier;
}

HRESULT CDocumentManager::AddDocument(IUnknown* document) {
    return CaughtToResult([&] {
        QorComPtr<IHFDocumentRoot> root(document, IID_IHFDocumentRoot, true);
        std::string identifier;
        if (CDocumentBase* own = DocumentOf(document)) {
            identifier = own->Identifier();
        } else {
            QorBSTR text;
            CheckStatus(root->get_Identifier(text.Out()));
            identifier = text.ToString();
        }
        if (identifier.empty()) throw QorResult(E_INVALIDARG, "The document has no identifier.");
        for (const Entry& entry : m_documents)
            if (IdentifierOf(entry) == identifier)
                throw QorResult(
                    E_INVALIDARG,
                    QorFormat("A document with the identifier %1 is already open.", identifier));
        m_documents.push_back(Entry{identifier, QorComPtr<IUnknown>(CanonicalUnknown(document))});
        return S_OK;
    });
}

HRESULT CDocumentManager::RemoveDocument(IUnknown* document) {
    IUnknown* identity = CanonicalUnknown(document);
    auto found = std::find_if(m_documents.begin(), m_documents.end(),
                              [&](const Entry& entry) { return entry.document.Get() == identity; });
    if (!identity || found == m_documents.end()) return S_FALSE;
    m_documents.erase(found);
    return S_OK;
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

CDocumentManager* NewDocumentManager() {
    return WemuNew<CDocumentManager>();
}

HRESULT RegisterDocumentClass(REFCLSID clsid, const char* progId, const char* versionedProgId,
                              DocumentCreator create) {
    if (!create) return E_POINTER;
    auto* factory = WemuNew<CDocumentClassFactory>(versionedProgId ? versionedProgId : "", create);
    HRESULT status = WemuExports::RegisterClassObject(clsid, progId, versionedProgId, factory);
    factory->Release();
    return status;
}

}  // namespace Host
