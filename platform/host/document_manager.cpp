// Documents of the stand-in host: shared base, document manager, class registration and the line
// reader of the document text formats.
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

// A whole field as a number of type T.
template <typename T>
std::optional<T> ParseField(std::string_view field) {
    T value{};
    auto [end, failure] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (failure != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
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

bool DocumentTextReader::Next() {
    while (m_position < m_text.size()) {
        std::size_t end = m_text.find('\n', m_position);
        if (end == std::string_view::npos) end = m_text.size();
        std::string_view line = m_text.substr(m_position, end - m_position);
        m_position = end + 1;
        ++m_lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        line.remove_prefix(first);
        std::size_t blank = line.find_first_of(" \t");
        m_keyword = line.substr(0, blank);
        m_rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        return true;
    }
    m_keyword = m_rest = std::string_view();
    return false;
}

void DocumentTextReader::Expect(const char* what) {
    if (!Next())
        throw QorResult(E_FAIL, QorFormat("unexpected end of text after line %1, expected %2",
                                          m_lineNumber, what));
}

bool DocumentTextReader::NextItem() {
    Expect("'end'");
    if (m_keyword != "end") return true;
    if (Next()) Fail("text after 'end'");
    return false;
}

std::vector<std::string_view> DocumentTextReader::Fields(std::size_t count) const {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < m_rest.size()) {
        std::size_t first = m_rest.find_first_not_of(" \t", position);
        if (first == std::string_view::npos) break;
        std::size_t end = m_rest.find_first_of(" \t", first);
        if (end == std::string_view::npos) end = m_rest.size();
        fields.push_back(m_rest.substr(first, end - first));
        position = end;
    }
    if (fields.size() != count)
        Fail(QorFormat("'%1' expects %2 fields, found %3", m_keyword, count, fields.size()));
    return fields;
}

double DocumentTextReader::Number(std::string_view field) const {
    std::optional<double> value = ParseField<double>(field);
    if (!value) Fail(QorFormat("'%1' is not a number", field));
    return *value;
}

LONG DocumentTextReader::Integer(std::string_view field) const {
    std::optional<LONG> value = ParseField<LONG>(field);
    if (!value) Fail(QorFormat("'%1' is not a whole number", field));
    return *value;
}

std::string DocumentTextReader::Text(std::string_view field) const {
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            decoded.push_back(field[i]);
            continue;
        }
        unsigned value = 0;
        const char* first = field.data() + i + 1;
        const char* last = first + std::min<std::size_t>(2, field.size() - i - 1);
        auto [end, failure] = std::from_chars(first, last, value, 16);
        if (failure != std::errc() || end != first + 2)
            Fail(QorFormat("bad escape in '%1'", field));
        decoded.push_back(static_cast<char>(value));
        i += 2;
    }
    return decoded;
}

QorVariant DocumentTextReader::Value(std::string_view field) const {
    if (field == "empty") return QorVariant();
    std::size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
        std::string_view kind = field.substr(0, colon);
        std::string_view text = field.substr(colon + 1);
        if (kind == "i4") return QorVariant::Int(Integer(text));
        if (kind == "r8") return QorVariant::Real(Number(text));
        if (kind == "text") return QorVariant::Text(Text(text));
        if (kind == "bool" && (text == "true" || text == "false"))
            return QorVariant::Boolean(text == "true");
    }
    Fail(QorFormat("'%1' is not a value", field));
}

void DocumentTextReader::Fail(const std::string& what) const {
    throw QorResult(E_FAIL, QorFormat("line %1: %2", m_lineNumber, what));
}

std::string FormatNumber(double value) {
    char text[32];
    auto [end, failure] = std::to_chars(text, text + sizeof text, value);
    return failure == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string EncodeField(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        } else {
            encoded.push_back(c);
        }
    }
    return encoded;
}

std::string ValueField(const QorVariant& value) {
    if (value.IsInteger()) return "i4:" + std::to_string(value.GetInteger());
    if (value.IsReal()) return "r8:" + FormatNumber(value.Double());
    if (value.IsBool()) return value.Bool() ? "bool:true" : "bool:false";
    if (value.IsText()) return "text:" + EncodeField(value.Text());
    return "empty";
}

std::string EscapeLine(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

std::string UnescapeLine(std::string_view text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain.push_back(text[i]);
            continue;
        }
        char code = text[++i];
        plain.push_back(code == 'n' ? '\n' : code == 'r' ? '\r' : code == 't' ? '\t' : code);
    }
    return plain;
}

}  // namespace Host
