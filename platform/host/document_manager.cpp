// Documents of the stand-in host: shared base and persistence, document manager and infos, path
// rules, the document of an object, class registration and file formats.
#include "host/document_manager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "host/file_marks.h"
#include "host/scope.h"
#include "host/whole_file.h"

namespace Host {
namespace {

// Identifiers are GUID texts: a process-wide counter, and a random tail drawn once so that
// documents of an earlier session (loaded from files) do not meet the same identifiers.
std::string NewDocumentIdentifier() {
    // The counter fills the first field of the GUID and is incremented before use, so the first
    // document of a process gets 1. Two documents of one run differ in this field until 2^32
    // identifiers have been made.
    static std::atomic<std::uint32_t> counter{0};
    // A function-local static is initialised once, on the first call, so every identifier of the
    // run shares this tail. Two 32-bit draws are joined into 64 bits.
    static const std::uint64_t tail = [] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) | device();
    }();
    GUID guid{++counter, 0xD0C5, 0x4B1E, {}};
    // The lowest byte of the tail goes first: a tail of 0x1122334455667788 gives Data4[0] = 0x88
    // and Data4[7] = 0x11.
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(tail >> (8 * i));
    return GuidToString(guid);
}

// One count serves documents of every kind and is never lowered, so the number in a default name
// is the order of creation in the process: a first kind gets "A 1", the next document of another
// kind "B 2".
int& DocumentsMade() {
    static int count = 0;
    return count;
}

// COM promises a stable pointer for one object only for IUnknown, so two interface pointers are
// compared through this one. The result carries no reference and is good only while somebody else
// holds the object; whoever stores it must take a reference of their own. A null object gives
// null.
IUnknown* CanonicalUnknown(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (!object ||
        FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    identity->Release();  // only compared, never called
    return identity;
}

// The map is built on first use, so formats can be registered from the initialisers of other files
// whatever order those run in.
std::map<std::string, DocumentFormat>& Formats() {
    static std::map<std::string, DocumentFormat> formats;
    return formats;
}

// The dot is part of the result: "a/Run.XSD" gives ".xsd", and a name without an extension gives
// "". The cast to unsigned char is needed because tolower is undefined for negative values, which
// a plain char can hold.
std::string LowerExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A ProgID without its version: "VORovodozar.Chart2dDocument.1" is a "VORovodozar.Chart2dDocument".
std::string Unversioned(const std::string& progId) {
    // Only a last part made wholly of digits counts as a version: "A.Doc.12" becomes "A.Doc",
    // while "A.Doc" and "A.Doc." come back unchanged. The size check keeps a trailing dot from
    // passing as a version of no digits.
    std::size_t dot = progId.rfind('.');
    if (dot != std::string::npos && dot + 1 < progId.size() &&
        std::all_of(progId.begin() + dot + 1, progId.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return progId.substr(0, dot);
    return progId;
}

// The text a variant holds, "" for an empty one; false for anything else.
bool TextOrEmpty(const VARIANT& value, std::string* text) {
    QorVariant held(value);
    // The output is left untouched here, so callers hand in a string that is still empty.
    if (held.IsEmpty()) return true;
    if (!held.IsText()) return false;
    *text = held.Text();
    return true;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// An info shares its record with the manager and with other infos of the same document. A rename,
// a close or a reload is therefore seen at once through all of them, and the record outlives its
// removal from the manager while an info is held.
class CDocumentInfo final : public WemuObject<IHFDocumentInfo> {
public:
    explicit CDocumentInfo(std::shared_ptr<DocumentRecord> record) : m_record(std::move(record)) {}

    HRESULT get_Content(VARIANT, IHFDocumentRoot** content) override {
        HOST_ENTER("IHFDocumentInfo::get_Content", m_record->identifier);
        if (!content) return E_POINTER;
        *content = nullptr;
        // A closed document is loaded here on demand. The record receives it only after the file
        // has opened and been read, so a failure leaves the record closed and a later call tries
        // again.
        if (!m_record->document) {
            // Opened again from its file, under the identifier the project knows it by.
            QorComPtr<IUnknown> opened;
            HRESULT status = OpenDocumentFile(m_record->path, &opened);
            if (FAILED(status)) return status;
            CDocumentBase* document = DocumentOf(opened.Get());
            // Reading the file may have given the document another identifier; the one in the
            // record wins, because clients already know the document by it.
            document->SetIdentifier(m_record->identifier);
            document->BindToFile(m_record->path);
            document->SetRecord(m_record);
            m_record->document = QorComPtr<IUnknown>(CanonicalUnknown(opened.Get()));
        }
        return m_record->document->QueryInterface(IID_IHFDocumentRoot,
                                                  reinterpret_cast<void**>(content));
    }
    HRESULT get_Identifier(BSTR* identifier) override {
        HOST_ENTER("IHFDocumentInfo::get_Identifier");
        return OutText(identifier, m_record->identifier);
    }
    HRESULT get_IsLoaded(VARIANT_BOOL* loaded) override {
        HOST_ENTER("IHFDocumentInfo::get_IsLoaded");
        return OutValue(loaded, m_record->document ? VARIANT_TRUE : VARIANT_FALSE);
    }

    const std::shared_ptr<DocumentRecord>& Record() const { return m_record; }

private:
    std::shared_ptr<DocumentRecord> m_record;
};

struct ClassFactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

class CDocumentClassFactory final : public WemuObject<ClassFactoryFace> {
public:
    CDocumentClassFactory(std::string progId, DocumentCreator create)
        : m_progId(std::move(progId)), m_create(create) {}

    // The created object starts with one reference, which is dropped after QueryInterface. On
    // success only the caller's reference remains; if the interface is not offered, that release
    // lets the new object go.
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

// The default name is the kind followed by the process-wide number. The anchor is a separately
// owned back pointer, which lets other objects ask for this document without keeping it alive.
CDocumentBase::CDocumentBase(const std::string& kind)
    : m_anchor(std::make_shared<DocumentAnchor>()),
      m_identifier(NewDocumentIdentifier()),
      m_name(kind + " " + std::to_string(++DocumentsMade())) {
    m_anchor->document = this;
}

// Clearing the pointer tells anyone who still holds the anchor that the document is gone; without
// it they would be left with a dangling pointer.
CDocumentBase::~CDocumentBase() {
    m_anchor->document = nullptr;
}

// One entry is removed per call, so an owner listed twice is still reported by IsLockedBy after
// the first Unlock. An owner that holds no lock gets false and nothing changes.
bool CDocumentBase::Unlock(const std::string& owner) {
    auto found = std::find(m_lockOwners.begin(), m_lockOwners.end(), owner);
    if (found == m_lockOwners.end()) return false;
    m_lockOwners.erase(found);
    return true;
}

bool CDocumentBase::IsLockedBy(const std::string& owner) const {
    return std::find(m_lockOwners.begin(), m_lockOwners.end(), owner) != m_lockOwners.end();
}

// The base class knows no exporter at all. SaveDocumentAs passes this failure on before it touches
// the target file.
HRESULT CDocumentBase::ExportText(const std::string& exporterProgId, std::string*) const {
    QorResult::SetLastError(E_NOTIMPL, "The host cannot export a " + ProgId() +
                                           " document through \"" + exporterProgId + "\".");
    return E_NOTIMPL;
}

// A record that already names this document keeps the old identifier until FindDocument or
// AddDocument refreshes it from the document.
void CDocumentBase::TakeNewIdentifier() {
    m_identifier = NewDocumentIdentifier();
}

// Exceptions from ReadText are turned into a failure code here, so the load paths built on this
// method work with HRESULTs alone.
HRESULT CDocumentBase::FromText(std::string_view text) {
    return CaughtToResult([&] {
        ReadText(text);
        return S_OK;
    });
}

// Fills an existing document from a text without letting it become another document: the
// identifier is put back after the read, even a failed one, so the manager's record and the
// clients still find it.
HRESULT CDocumentBase::ContentFromText(std::string_view text) {
    std::string identifier = m_identifier;
    HRESULT status = FromText(text);
    m_identifier = identifier;
    return status;
}

HRESULT CDocumentBase::Save(const std::string& path) const {
    if (FAILED(WriteWholeFile(path, WriteText())))
        return Refuse(E_FAIL, QorFormat("Cannot write the document file '%1'.", path));
    return S_OK;
}

HRESULT CDocumentBase::Load(const std::string& path) {
    std::string text;
    if (FAILED(ReadWholeFile(path, &text)))
        return Refuse(E_FAIL, QorFormat("Cannot open the document file '%1'.", path));
    return FromFile(path, text);
}

// The path from file to document: the text is read first, then whatever lies beside the file,
// which is skipped when the text is unreadable. Unlike ContentFromText, this lets an identifier
// held in the text replace the current one.
HRESULT CDocumentBase::FromFile(const std::string& path, std::string_view text) {
    if (FAILED(FromText(text)))
        return Refuse(E_FAIL, QorFormat("%1: %2", path, QorResult::LastDescription()));
    ReadFilesBeside(path);
    return S_OK;
}

void CDocumentBase::ReadFilesBeside(const std::string&) {}

// The logged depth is the one that holds after the call, so the outermost update is logged as
// "depth=1".
HRESULT CDocumentBase::EnterUpdate(const char* call, const std::string& flags) {
    std::string depth = "depth=" + std::to_string(m_updateDepth + 1);
    HOST_ENTER(call, flags.empty() ? depth : flags + " " + depth);
    ++m_updateDepth;
    return S_OK;
}

// The logged depth is again the one after the call: leaving from depth 2 logs "depth=1". A call
// without a matching EnterUpdate logs "depth=0" and is refused, so the depth never goes below
// zero.
HRESULT CDocumentBase::LeaveUpdate(const char* call, const std::string& flags) {
    std::string depth = "depth=" + std::to_string(std::max(m_updateDepth - 1, 0));
    HOST_ENTER(call, flags.empty() ? depth : flags + " " + depth);
    if (m_updateDepth == 0) return Refuse(E_UNEXPECTED, "The document is not being updated.");
    --m_updateDepth;
    return S_OK;
}

HRESULT CDocumentBase::RootText(const char* call, const std::string& text, BSTR* out) {
    HOST_ENTER(call);
    return OutText(out, text);
}

// The scope is made on the first request and then kept, so each caller gets the same object with a
// reference of its own. It is live: it asks the document for its content through the two functions
// below instead of holding a copy.
HRESULT CDocumentBase::RootContentAsScope(IHFScope** scope) {
    HOST_ENTER("IHFDocumentRoot::get_ContentAsScope");
    if (!scope) return E_POINTER;
    if (!m_contentScope) {
        // The document owns the scope, so a strong reference back would form a cycle that keeps
        // both alive for good. A client may also hold the scope longer than the document; then the
        // weak anchor leads to null and the scope reports no document and no objects.
        std::weak_ptr<DocumentAnchor> anchor = m_anchor;
        LiveContent live;
        live.document = [anchor]() -> IUnknown* {
            std::shared_ptr<DocumentAnchor> held = anchor.lock();
            return held && held->document ? held->document->Unknown() : nullptr;
        };
        live.objects = [anchor]() {
            std::shared_ptr<DocumentAnchor> held = anchor.lock();
            return held && held->document ? held->document->ContentObjects()
                                          : std::vector<IUnknown*>();
        };
        m_contentScope = QorComPtr<IHFScope>::Adopt(WemuNew<CScope>(std::move(live)));
    }
    *scope = m_contentScope.Get();
    (*scope)->AddRef();
    return S_OK;
}

namespace {
constexpr const char kRecordHeader[] = "HFPersistence ";
// A record's header is short; a stream whose first line runs longer is no record of ours.
constexpr std::size_t kLongestHeader = 32;
// A document's text of more than this is no record of ours either.
constexpr std::size_t kLargestRecord = std::size_t(1) << 30;

// Read may succeed and still deliver fewer bytes than asked for. That counts as a failure here, so
// callers can rely on a full buffer after S_OK.
HRESULT ReadBytes(IHFStream* stream, char* buffer, ULONG count) {
    ULONG read = 0;
    HRESULT status = stream->Read(buffer, count, &read);
    if (FAILED(status)) return status;
    if (read != count) return Refuse(E_FAIL, "The stream ends inside a saved document.");
    return S_OK;
}
}  // namespace

HRESULT WritePersistenceRecord(IHFStream* stream, const std::string& text) {
    if (!stream) return E_POINTER;
    // The byte count comes before the text, so a reader knows where the record stops and more data
    // may follow in the same stream. The text "hello" is written as "HFPersistence 5", a newline
    // and then "hello".
    std::string record = kRecordHeader + std::to_string(text.size()) + "\n" + text;
    ULONG written = 0;
    HRESULT status = stream->Write(record.data(), static_cast<ULONG>(record.size()), &written);
    if (FAILED(status)) return status;
    if (written != record.size())
        return Refuse(E_FAIL, "The stream took only part of the document.");
    return S_OK;
}

HRESULT ReadPersistenceRecord(IHFStream* stream, std::string* text) {
    if (!stream) return E_POINTER;
    std::string header;
    // The header is read byte by byte because its length is unknown and nothing beyond the newline
    // may be taken from the stream. Without a newline the loop stops once 33 characters are held,
    // which the length check below then rejects.
    for (char c = 0; header.size() <= kLongestHeader;) {
        HRESULT status = ReadBytes(stream, &c, 1);
        if (FAILED(status)) return status;
        if (c == '\n') break;
        header.push_back(c);
    }
    // sizeof counts the closing zero byte, hence the subtraction: the prefix is 14 characters
    // long, and a header of at most 32 leaves 18 for the digits.
    const std::size_t prefix = sizeof kRecordHeader - 1;
    std::uint64_t length = 0;
    bool readable =
        header.size() <= kLongestHeader && header.compare(0, prefix, kRecordHeader) == 0;
    if (readable) {
        const char* last = header.data() + header.size();
        // The number must fill the rest of the header: "5" is accepted, while "5x", an empty rest
        // or a number too large for 64 bits is not. The upper limit is tested before the buffer is
        // made, so a damaged header cannot ask for a huge allocation.
        auto [end, failure] = std::from_chars(header.data() + prefix, last, length);
        readable = failure == std::errc() && end == last && length <= kLargestRecord;
    }
    if (!readable) return Refuse(E_FAIL, "The stream holds no saved document here.");
    // The buffer gets its full size first because ReadBytes writes straight into it. A length of 0
    // gives an empty text.
    text->assign(static_cast<std::size_t>(length), '\0');
    return ReadBytes(stream, text->data(), static_cast<ULONG>(text->size()));
}

HRESULT CDocumentBase::PersistSaveTo(IHFStream* stream, const VARIANT& flags) {
    HOST_ENTER("IHFPersistence::SaveTo", ValueField(QorVariant(flags)));
    return WritePersistenceRecord(stream, WriteText());
}

// The flags are only logged. The stream's text replaces the content, but the document keeps its
// own identifier, so loading a saved copy into it does not disturb its record.
HRESULT CDocumentBase::PersistLoadFrom(IHFStream* stream, const VARIANT& flags) {
    HOST_ENTER("IHFPersistence::LoadFrom", ValueField(QorVariant(flags)));
    std::string text;
    HRESULT status = ReadPersistenceRecord(stream, &text);
    if (FAILED(status)) return status;
    return ContentFromText(text);
}

HRESULT CDocumentBase::PersistInitNew() {
    HOST_ENTER("IHFPersistence::InitNew");
    ClearContent();
    return S_OK;
}

HRESULT CDocumentBase::PersistLoad() {
    HOST_ENTER("IHFPersistence::Load", m_sourcePath);
    return ReadSourceFile();
}

HRESULT CDocumentBase::RootReload(VARIANT_BOOL flag) {
    HOST_ENTER("IHFDocumentRoot::Reload", std::to_string(flag));
    return ReadSourceFile();
}

// The shared work of Load and Reload: the content is read anew from the source file under the
// unchanged identifier, then the files beside it. A text that cannot be read is reported with the
// path in front, since the parser's message alone would not tell which file is meant.
HRESULT CDocumentBase::ReadSourceFile() {
    if (m_sourcePath.empty())
        return Refuse(E_UNEXPECTED, "The document " + Quoted(m_name) + " has no file to load.");
    std::string text;
    HRESULT status = ReadWholeFile(m_sourcePath, &text);
    if (FAILED(status)) return status;
    status = ContentFromText(text);
    if (FAILED(status))
        return Refuse(E_FAIL, QorFormat("%1: %2", m_sourcePath, QorResult::LastDescription()));
    ReadFilesBeside(m_sourcePath);
    return S_OK;
}

HRESULT CDocumentBase::PersistSetModified(VARIANT_BOOL modified) {
    HOST_ENTER("IHFPersistence::SetModified", std::to_string(modified));
    // VARIANT_TRUE is -1, not 1, so any nonzero value counts as true.
    m_modified = modified != 0;
    return S_OK;
}

// The folders are normalised once here because Resolve compares them with normalised candidates.
// Their order matters: the first one is the base for relative paths.
ProjectFolders::ProjectFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders)
        m_folders.push_back(std::filesystem::path(folder).lexically_normal().string());
}

// Turns a client's path into a full, normalised one that lies below a project folder, or refuses
// it. The work is done on the path's text, so the file need not exist. The result is also the form
// in which record paths are compared.
HRESULT ProjectFolders::Resolve(const std::string& path, std::string* resolved) const {
    namespace fs = std::filesystem;
    std::string text = path;
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.find('\0') != std::string::npos || m_folders.empty())
        return Refuse(E_INVALIDARG, "The path " + Quoted(path) + " names no file of the project.");
    fs::path candidate(text);
    // With "/p/Docs" as the first folder, "sub\..\a.xsd" becomes "/p/Docs/a.xsd" and is accepted.
    // "..\a.xsd" becomes "/p/a.xsd" and is refused, unless another project folder contains it.
    // Normalising has to come before the comparison, or the ".." would still hide behind the
    // folder's name.
    if (candidate.is_relative()) candidate = fs::path(m_folders.front()) / candidate;
    candidate = candidate.lexically_normal();
    for (const std::string& folder : m_folders) {
        fs::path inside;
        if (PathBelow(candidate, folder, &inside)) {
            *resolved = candidate.string();
            return S_OK;
        }
    }
    return Refuse(E_INVALIDARG, "The path " + Quoted(path) + " leaves the project's folders.");
}

CDocumentManager::CDocumentManager(std::vector<std::string> folders) : m_folders(folders) {}

// Identities are compared, so any interface of the document finds its record. Records of closed
// documents hold null; the test of identity keeps a null argument from matching one of them.
std::shared_ptr<DocumentRecord> CDocumentManager::RecordOf(IUnknown* document) const {
    IUnknown* identity = CanonicalUnknown(document);
    for (const std::shared_ptr<DocumentRecord>& record : m_records)
        if (identity && record->document.Get() == identity) return record;
    return nullptr;
}

// Paths are compared as plain strings, so the argument must be in the form that Resolve produces.
// Documents without a file have an empty path and are never found this way.
std::shared_ptr<DocumentRecord> CDocumentManager::RecordAt(const std::string& path) const {
    for (const std::shared_ptr<DocumentRecord>& record : m_records)
        if (!record->path.empty() && record->path == path) return record;
    return nullptr;
}

// A null document makes a record for a file that is known but not loaded. The record holds a
// reference to an open document, which keeps it alive until the record lets go. Duplicates are not
// looked for here; AddDocument and ImportDocument deal with them before they call.
std::shared_ptr<DocumentRecord> CDocumentManager::Keep(IUnknown* document,
                                                       const std::string& identifier,
                                                       const std::string& path) {
    auto record = std::make_shared<DocumentRecord>(
        DocumentRecord{identifier, path, QorComPtr<IUnknown>(CanonicalUnknown(document))});
    if (CDocumentBase* own = DocumentOf(document)) own->SetRecord(record);
    m_records.push_back(record);
    return record;
}

// Each call makes a new info object, so two infos of one document are different pointers; what
// they have in common is the record.
HRESULT CDocumentManager::HandOutInfo(const std::shared_ptr<DocumentRecord>& record,
                                      IHFDocumentInfo** info) {
    *info = NewDocumentInfo(record);
    return S_OK;
}

// The text is tried as an identifier first and as a path only when no record answers to it.
// Finding nothing is no error: the result is S_FALSE with a null info.
HRESULT CDocumentManager::FindDocument(BSTR identifierOrPath, IHFDocumentInfo** info) {
    std::string wanted = WemuExports::BstrToUtf8(identifierOrPath);
    HOST_ENTER("IHFDocumentManager::FindDocument", wanted);
    if (!info) return E_POINTER;
    *info = nullptr;
    for (const std::shared_ptr<DocumentRecord>& record : m_records) {
        // A document of this host may have been given another identifier since it was added.
        CDocumentBase* own = DocumentOf(record->document.Get());
        if (own) record->identifier = own->Identifier();
        if (record->identifier == wanted) return HandOutInfo(record, info);
    }
    std::string path;
    // A text that is no usable path simply means "not found" here, so the error that the path
    // check left behind is cleared and does not reach the client.
    if (wanted.empty() || FAILED(ResolvePath(wanted, &path))) {
        QorResult::ClearLastError();
        return S_FALSE;
    }
    // The overload with an error code reports trouble as "no regular file" instead of throwing out
    // of a COM method.
    std::error_code ignored;
    const bool onDisk = std::filesystem::is_regular_file(path, ignored);
    std::shared_ptr<DocumentRecord> record = RecordAt(path);
    if (record && !record->document && !onDisk) {
        // A closed document whose file is gone is no longer the project's.
        m_records.erase(std::find(m_records.begin(), m_records.end(), record));
        record.reset();
    }
    // A file of the project is a document of it, not loaded until its content is asked for.
    if (!record && onDisk && Formats().count(LowerExtension(path)))
        record = Keep(nullptr, NewDocumentIdentifier(), path);
    return record ? HandOutInfo(record, info) : S_FALSE;
}

// Opens a file of the project. Bit 1 of the flags asks for a detached copy that the manager does
// not record; without it the file's open document is handed out if there is one, and otherwise the
// file is opened, bound and recorded. The importer and viewer must be texts or empty but do not
// influence the opening.
HRESULT CDocumentManager::ImportDocument(LONG flags, BSTR path, VARIANT documentType,
                                         VARIANT importer, VARIANT viewer,
                                         IHFDocumentRoot** document) {
    std::string given = WemuExports::BstrToUtf8(path);
    std::string type, importerProgId, viewerProgId;
    bool texts = TextOrEmpty(documentType, &type) && TextOrEmpty(importer, &importerProgId) &&
                 TextOrEmpty(viewer, &viewerProgId);
    HOST_ENTER("IHFDocumentManager::ImportDocument",
               std::to_string(flags) + " " + given + (type.empty() ? "" : " type=" + type));
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!texts) return Refuse(DISP_E_TYPEMISMATCH, "A document type and ProgIDs are texts.");
    std::string resolved;
    HRESULT status = ResolvePath(given, &resolved);
    if (FAILED(status)) return status;
    // Types are compared without their versions, so "A.Doc" accepts a document that calls itself
    // "A.Doc.1". An empty type accepts every kind.
    auto ofType = [&](CDocumentBase* made) {
        if (type.empty() || Unversioned(made->ProgId()) == Unversioned(type)) return S_OK;
        return Refuse(E_INVALIDARG, "The file " + Quoted(resolved) + " holds a " + made->ProgId() +
                                        ", not a " + type + ".");
    };
    const bool detached = (flags & 1) != 0;
    if (!detached) {
        std::shared_ptr<DocumentRecord> known = RecordAt(resolved);
        // An open document is the file's only when the file opens as a document of its kind: a
        // model exported into a ".xtd" with its trajectory object opens as a trajectory
        // document, and the model keeps no file.
        QorComPtr<IUnknown> fresh;
        if (known && known->document && SUCCEEDED(OpenDocumentFile(resolved, &fresh)) &&
            DocumentOf(fresh.Get())->ProgId() != DocumentOf(known->document.Get())->ProgId()) {
            // Both the document and its record lose the path, and with no known record left the
            // call goes on to open the file as a new document.
            DocumentOf(known->document.Get())->BindToFile("");
            known->path.clear();
            known = nullptr;
        }
        if (known) {
            // Going through an info covers both cases: get_Content returns a document that is open
            // and loads one that is closed, under its recorded identifier.
            auto info = QorComPtr<IHFDocumentInfo>::Adopt(NewDocumentInfo(known));
            QorComPtr<IHFDocumentRoot> open;
            status = info->get_Content(QorVariant().Get(), open.Out());
            if (SUCCEEDED(status)) status = ofType(DocumentOf(open.Get()));
            // An open document takes what was written beside its file since it was read.
            if (SUCCEEDED(status)) DocumentOf(open.Get())->ReadFilesBeside(resolved);
            if (SUCCEEDED(status)) *document = open.Detach();
            return status;
        }
    }
    QorComPtr<IUnknown> opened;
    status = OpenDocumentFile(resolved, &opened);
    if (FAILED(status)) return status;
    CDocumentBase* made = DocumentOf(opened.Get());
    status = ofType(made);
    if (FAILED(status)) return status;
    if (detached) {
        // The file's text may carry the identifier of the original, and a copy must not be taken
        // for it. After DetachFrom, SaveDocumentAs refuses to save the copy without an explicit
        // path.
        made->TakeNewIdentifier();
        made->DetachFrom(resolved);
    } else {
        if (made->Identifier().empty()) made->TakeNewIdentifier();
        // A file copied on disk can carry the identifier of a document already recorded. The
        // newcomer then gets a new one, so that a search by identifier stays unambiguous.
        for (const std::shared_ptr<DocumentRecord>& record : m_records)
            if (record->identifier == made->Identifier()) made->TakeNewIdentifier();
        // Binding and recording come after the identifier is settled, because Keep stores the
        // identifier as it is at that moment.
        made->BindToFile(resolved);
        Keep(opened.Get(), made->Identifier(), resolved);
    }
    return opened->QueryInterface(IID_IHFDocumentRoot, reinterpret_cast<void**>(document));
}

// The common step of NewDocument, CreateDocument and CreateDocumentInFolder: the class is looked
// up by ProgID, created in process and recorded without a file. A class that can be created but
// does not yield a document of this host is refused with E_INVALIDARG, since the callers go on to
// use the CDocumentBase.
HRESULT CDocumentManager::MakeDocument(const std::string& progId,
                                       QorComPtr<IHFDocumentRoot>* document) {
    CLSID clsid;
    if (FAILED(WemuExports::CLSIDFromProgIDUtf8(progId, &clsid)))
        return Refuse(E_INVALIDARG, "The host makes no document " + Quoted(progId) + ".");
    QorComPtr<IHFDocumentRoot> made;
    HRESULT status = WemuExports::CoCreateInstance(
        clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER, IID_IHFDocumentRoot, made.OutVoid());
    if (FAILED(status) || !DocumentOf(made.Get()))
        return Refuse(FAILED(status) ? status : E_INVALIDARG,
                      "The host makes no document " + Quoted(progId) + ".");
    CDocumentBase* own = DocumentOf(made.Get());
    if (own->Identifier().empty()) own->TakeNewIdentifier();
    Keep(made.Get(), own->Identifier(), std::string());
    *document = made;
    return S_OK;
}

HRESULT CDocumentManager::NewDocument(BSTR progId, VARIANT, IHFDocumentRoot** document) {
    std::string text = WemuExports::BstrToUtf8(progId);
    HOST_ENTER("IHFDocumentManager::NewDocument", text);
    if (!document) return E_POINTER;
    *document = nullptr;
    QorComPtr<IHFDocumentRoot> made;
    HRESULT status = MakeDocument(text, &made);
    if (SUCCEEDED(status)) *document = made.Detach();
    return status;
}

HRESULT CDocumentManager::CreateFolder(BSTR name, LONG flags, BSTR* reportedName) {
    namespace fs = std::filesystem;
    const std::string given = WemuExports::BstrToUtf8(name);
    HOST_ENTER("IHFProjectFolders::CreateFolder", Quoted(given) + " " + std::to_string(flags));
    if (!reportedName) return E_POINTER;
    *reportedName = nullptr;
    std::string slashed = given;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path documents = fs::path(m_folders.First()).lexically_normal();
    const fs::path wanted(slashed);
    fs::path inside;
    // Joining paths with "/" drops the left side when the right one is absolute or names another
    // drive, so such names are turned away before the join. PathBelow then refuses names that
    // climb out through ".." and gives the part below the documents folder, from which the final
    // name is built.
    if (m_folders.First().empty() || slashed.find('\0') != std::string::npos ||
        wanted.is_absolute() || wanted.has_root_name() ||
        !PathBelow((documents / wanted).lexically_normal(), documents, &inside))
        return Refuse(E_INVALIDARG, "The folder " + Quoted(given) +
                                        " does not lie below the project's documents folder.");
    // Flag 8 asks for the folder as named even when it exists; otherwise an existing name is
    // numbered, as when the user makes a second folder of one name.
    const bool reuse = (flags & 8) != 0;
    std::error_code error;
    // Numbering starts at 2 because the existing folder counts as the first: with "Run" and "Run
    // (2)" present, the new one becomes "Run (3)". With flag 8 the loop does not run.
    fs::path made = inside;
    for (int number = 2; !reuse && fs::exists(documents / made, error); ++number)
        made = fs::path(inside.string() + " (" + std::to_string(number) + ")");
    // Missing parent folders are made as well. Success is judged by whether a folder is there
    // afterwards, because an existing folder is fine under flag 8, while a plain file of that name
    // is not.
    fs::create_directories(documents / made, error);
    if (!fs::is_directory(documents / made, error))
        return Refuse(E_FAIL, "Cannot make the folder " + (documents / made).string() + ".");
    // The client gets the name relative to the documents folder and with backslashes: "A/B" is
    // reported as ".\A\B". This is the name actually made, number included.
    std::string reported = ".\\" + made.string();
    std::replace(reported.begin(), reported.end(), '/', '\\');
    return OutText(reportedName, reported);
}

HRESULT CDocumentManager::CreateDocument(BSTR progId, LONG flags, VARIANT location,
                                         IHFDocumentRoot** document) {
    std::string text = WemuExports::BstrToUtf8(progId);
    std::string place;
    bool isText = TextOrEmpty(location, &place);
    HOST_ENTER("IHFDocumentManager::CreateDocument",
               text + " " + std::to_string(flags) + (place.empty() ? "" : " " + place));
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!isText) return Refuse(DISP_E_TYPEMISMATCH, "A document's location is a text.");
    std::string name;
    // The location only supplies the document's name, here the last part of the path with its
    // extension. No file is written or bound. It is checked before the document is made, so a
    // refused location leaves no record behind.
    if (!place.empty()) {
        std::string resolved;
        HRESULT status = ResolvePath(place, &resolved);
        if (FAILED(status)) return status;
        name = std::filesystem::path(resolved).filename().string();
    }
    QorComPtr<IHFDocumentRoot> made;
    HRESULT status = MakeDocument(text, &made);
    if (FAILED(status)) return status;
    DocumentOf(made.Get())->SetName(name);
    *document = made.Detach();
    return S_OK;
}

// Works in four steps: choose the target file, produce the text, write it, and only then change
// bindings. A failure in an earlier step therefore leaves the documents and records as they were.
// Without a path the document goes to its own file.
HRESULT CDocumentManager::SaveDocumentAs(IHFDocumentRoot* document, LONG mode, VARIANT exporter,
                                         VARIANT, VARIANT path) {
    std::string exporterProgId, given;
    bool texts = TextOrEmpty(exporter, &exporterProgId) && TextOrEmpty(path, &given);
    CDocumentBase* target = DocumentOf(document);
    HOST_ENTER("IHFDocumentManager::SaveDocumentAs",
               (target ? Quoted(target->Name()) : std::string("object")) + " " +
                   std::to_string(mode) + (exporterProgId.empty() ? "" : " " + exporterProgId) +
                   (given.empty() ? "" : " " + given));
    if (!texts) return Refuse(DISP_E_TYPEMISMATCH, "An exporter and a path are texts.");
    if (!target) return Refuse(E_INVALIDARG, "The host saves only its own documents.");
    std::string file;
    if (given.empty()) {
        if (target->IsDetached())
            return Refuse(E_ACCESSDENIED, "The document " + Quoted(target->Name()) +
                                              " is a copy of " + target->SourcePath() +
                                              " and is never written back.");
        if (target->FilePath().empty())
            return Refuse(E_INVALIDARG,
                          "The document " + Quoted(target->Name()) + " has no file to save to.");
        file = target->FilePath();
    } else {
        HRESULT status = ResolvePath(given, &file);
        if (FAILED(status)) return status;
    }
    std::string text;
    if (exporterProgId.empty()) {
        // An atomistic document's text is both an ".xsd" and an ".xtd" (with or without frames).
        const std::string extension = LowerExtension(file);
        const bool atomistic =
            (extension == ".xsd" || extension == ".xtd") &&
            (target->FileExtension() == ".xsd" || target->FileExtension() == ".xtd");
        if (extension != target->FileExtension() && !atomistic)
            return Refuse(E_INVALIDARG, "A " + target->ProgId() + " is not saved as " +
                                            Quoted(LowerExtension(file)) + " without an exporter.");
        text = target->ToText();
    } else {
        // The export fills a string and not the file, so a failing exporter leaves an existing
        // file untouched.
        HRESULT status = target->ExportText(exporterProgId, &text);
        if (FAILED(status)) return status;
    }
    // Mode 2 is "save as": the document moves to the file, taking it over from a document bound to
    // it, and takes the file's stem as its name.
    const bool saveAs = mode == 2 && !given.empty();
    std::shared_ptr<DocumentRecord> holder = RecordAt(file);
    // Only a different document that is open counts as a rival. A record whose document is closed
    // does not block the save, and neither does the document's own record.
    const bool other =
        holder && holder->document && holder->document.Get() != CanonicalUnknown(document);
    if (other && !saveAs)
        return Refuse(E_ACCESSDENIED, "Another open document is bound to " + file + ".");
    HRESULT status = WriteWholeFile(file, text);
    if (FAILED(status)) return status;
    if (other) {
        // Saved over, the file's former document stays open without a file.
        if (CDocumentBase* former = DocumentOf(holder->document.Get())) former->BindToFile("");
        // The record's path must go together with the document's binding; otherwise two records
        // would claim the file and RecordAt would return whichever comes first.
        holder->path.clear();
    }
    // A document without a file is bound to the first one it is saved to, whatever the mode. One
    // that already has a file stays with it when saved elsewhere in a mode other than 2, so that
    // save merely writes a copy.
    if (target->FilePath().empty() || saveAs) {
        target->BindToFile(file);
        if (saveAs) target->SetName(std::filesystem::path(file).stem().string());
        std::shared_ptr<DocumentRecord> record = RecordOf(document);
        if (record)
            record->path = file;
        else
            Keep(document, target->Identifier(), file);
    }
    return S_OK;
}

// The new name replaces the whole file name, extension included, and the file stays in its folder.
// The record and the document change only after the file on disk has been renamed.
HRESULT CDocumentManager::RenameDocument(IHFDocumentInfo* info, BSTR newName, LONG flags) {
    namespace fs = std::filesystem;
    std::string name = WemuExports::BstrToUtf8(newName);
    HOST_ENTER("IHFDocumentManager::RenameDocument", name + " " + std::to_string(flags));
    auto* known = dynamic_cast<CDocumentInfo*>(info);
    if (!known) return Refuse(E_INVALIDARG, "The host renames only documents it knows.");
    const std::shared_ptr<DocumentRecord>& record = known->Record();
    if (record->path.empty()) return Refuse(E_INVALIDARG, "The document has no file to rename.");
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string::npos || name.find('\0') != std::string::npos)
        return Refuse(E_INVALIDARG, Quoted(name) + " is not a bare file name.");
    std::string renamed = (fs::path(record->path).parent_path() / name).string();
    std::error_code error;
    // On some platforms a rename silently replaces an existing target, so the name is tested
    // first.
    if (fs::exists(renamed, error))
        return Refuse(E_ACCESSDENIED, "A file " + Quoted(name) + " exists already.");
    fs::rename(record->path, renamed, error);
    if (error) return Refuse(E_FAIL, "Cannot rename " + record->path + ".");
    // Marks are kept by path, so they have to follow the file to its new name.
    MoveMarks(record->path, renamed);
    record->path = renamed;
    // A closed document needs no rebinding: get_Content binds it to the record's path when it is
    // next loaded.
    if (CDocumentBase* document = DocumentOf(record->document.Get())) document->BindToFile(renamed);
    return S_OK;
}

HRESULT CDocumentManager::get_ScopeManager(IHFScopeManager** manager) {
    HOST_ENTER("IHFDocumentManager::get_ScopeManager");
    return HandOut(m_scopes.Get(), manager, E_NOINTERFACE, "The host has no scope manager.");
}

HRESULT CDocumentManager::DeleteDocument(IHFDocumentInfo* info, LONG flags) {
    HOST_ENTER("IHFDocumentManager::DeleteDocument", std::to_string(flags));
    auto* known = dynamic_cast<CDocumentInfo*>(info);
    if (!known) return Refuse(E_INVALIDARG, "The host deletes only documents it knows.");
    std::shared_ptr<DocumentRecord> record = known->Record();
    // An info can outlive its record's place in the project, for example after an earlier delete.
    // Such a record is refused before the file is touched.
    auto kept = std::find(m_records.begin(), m_records.end(), record);
    if (kept == m_records.end())
        return Refuse(E_INVALIDARG, "The document " + Quoted(record->identifier) + " is gone.");
    if (!record->path.empty()) {
        std::error_code error;
        // Removing a file that no longer exists is not an error, so the record still goes. A real
        // failure stops here and leaves the document in the project.
        std::filesystem::remove(record->path, error);
        if (error) return Refuse(E_FAIL, "Cannot delete " + record->path + ".");
        ForgetMarks(record->path);
    }
    m_records.erase(kept);
    // Infos share this record and may live on, so the reference to the document is dropped
    // explicitly. The document itself survives if a client still holds it.
    record->document.Release();
    return S_OK;
}

// Takes in a document made elsewhere. One of this host is asked for its identifier directly and
// brings its file path along; any other object is asked through its interface and is recorded
// without a path. Errors are thrown inside and become the returned code.
HRESULT CDocumentManager::AddDocument(IUnknown* document) {
    return CaughtToResult([&] {
        QorComPtr<IHFDocumentRoot> root(document, IID_IHFDocumentRoot, true);
        std::string identifier;
        CDocumentBase* own = DocumentOf(document);
        if (own) {
            identifier = own->Identifier();
        } else {
            QorBSTR text;
            CheckStatus(root->get_Identifier(text.Out()));
            identifier = text.ToString();
        }
        if (identifier.empty()) throw QorResult(E_INVALIDARG, "The document has no identifier.");
        // The recorded identifiers are refreshed before the comparison, because a document may
        // have taken a new one since it was recorded.
        for (const std::shared_ptr<DocumentRecord>& record : m_records) {
            if (CDocumentBase* kept = DocumentOf(record->document.Get()))
                record->identifier = kept->Identifier();
            if (record->identifier == identifier)
                throw QorResult(
                    E_INVALIDARG,
                    QorFormat("A document with the identifier %1 is already open.", identifier));
        }
        Keep(document, identifier, own ? own->FilePath() : std::string());
        return S_OK;
    });
}

// Drops the whole record, so even a document with a file is forgotten; UnloadDocument keeps the
// record in that case. An unknown document gives S_FALSE.
HRESULT CDocumentManager::RemoveDocument(IUnknown* document) {
    std::shared_ptr<DocumentRecord> record = RecordOf(document);
    if (!record) return S_FALSE;
    m_records.erase(std::find(m_records.begin(), m_records.end(), record));
    return S_OK;
}

// The list holds its own references, so a caller can close documents while going through it
// without losing the ones still to come. Records of closed documents are left out.
std::vector<QorComPtr<IUnknown>> CDocumentManager::OpenDocuments() const {
    std::vector<QorComPtr<IUnknown>> documents;
    for (const std::shared_ptr<DocumentRecord>& record : m_records)
        if (record->document) documents.push_back(record->document);
    return documents;
}

// Leads from a document, a part of one or a scope to the document behind it. The pointer is
// borrowed. Null comes back for null, for objects of other kinds and for a scope whose document is
// gone, so callers test the result wherever those can occur.
CDocumentBase* DocumentOf(IUnknown* object) {
    if (!object) return nullptr;
    if (auto* document = dynamic_cast<CDocumentBase*>(object)) return document;
    if (auto* part = dynamic_cast<CDocumentPart*>(object)) return part->Document();
    if (auto* scope = dynamic_cast<CScope*>(object)) return DocumentOf(scope->DocumentUnknown());
    return nullptr;
}

// Works in two steps: a scope is taken apart into its members, then each document among them is
// replaced by its content objects. This goes one level deep, so a document inside that content is
// not opened up again. A null argument gives an empty list, and the pointers carry no references.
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

HRESULT CDocumentManager::CreateDocumentInFolder(BSTR progId, BSTR folder, LONG flags, VARIANT name,
                                                 IHFDocumentRoot** document) {
    const std::string type = WemuExports::BstrToUtf8(progId);
    const std::string place = WemuExports::BstrToUtf8(folder);
    std::string title;
    const bool isText = TextOrEmpty(name, &title);
    HOST_ENTER("IHFDocumentManager::CreateDocumentInFolder",
               type + " " + Quoted(place) + " " + std::to_string(flags) + " " + Quoted(title));
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!isText || title.empty() || title.find_first_of("/\\") != std::string::npos ||
        title == "." || title == "..")
        return Refuse(E_INVALIDARG, "A document in a folder is named by a plain file name.");
    std::string resolved;
    HRESULT status = ResolvePath(place, &resolved);
    if (FAILED(status)) return status;
    QorComPtr<IHFDocumentRoot> made;
    status = MakeDocument(type, &made);
    if (FAILED(status)) return status;
    CDocumentBase* own = DocumentOf(made.Get());
    own->SetName(title);
    const std::string path =
        (std::filesystem::path(resolved) / (title + own->FileExtension())).string();
    // The made document's record moves to its file.
    auto madeRecord = std::find(m_records.begin(), m_records.end(), RecordOf(made.Get()));
    // MakeDocument has just recorded the document without a path. That record must go first,
    // because KeepBound may place the document in a record that already exists for the path, and
    // the document would then have two. The local pointer keeps it alive in between.
    if (madeRecord != m_records.end()) m_records.erase(madeRecord);
    KeepBound(made.Get(), path);
    *document = made.Detach();
    return S_OK;
}

// Only closed documents with a path can be dropped. An open document keeps its record even when
// its file has vanished, since its content is still in memory.
void CDocumentManager::ForgetMissingFiles() {
    std::error_code ignored;
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](const std::shared_ptr<DocumentRecord>& record) {
                                       return !record->document && !record->path.empty() &&
                                              !std::filesystem::is_regular_file(record->path,
                                                                                ignored);
                                   }),
                    m_records.end());
}

std::string CDocumentManager::IdentifierBoundTo(const std::string& path) const {
    std::shared_ptr<DocumentRecord> record = RecordAt(path);
    return record ? record->identifier : std::string();
}

// Binds a document to a path. If the path is already recorded, the document takes over that
// record, so infos handed out earlier for the file now lead to it; otherwise a new record is made.
void CDocumentManager::KeepBound(IUnknown* document, const std::string& path) {
    CDocumentBase* own = DocumentOf(document);
    if (own) own->BindToFile(path);
    std::shared_ptr<DocumentRecord> record = RecordAt(path);
    if (!record) {
        Keep(document, own ? own->Identifier() : std::string(), path);
        return;
    }
    record->document = QorComPtr<IUnknown>(CanonicalUnknown(document));
    if (own) own->SetRecord(record);
}

HRESULT CDocumentManager::Advise(IUnknown* sink, LONG mask, DWORD* cookie) {
    HOST_ENTER("IHFDocumentManagerAdvise::Advise", std::to_string(mask));
    if (!cookie) return E_POINTER;
    *cookie = 0;
    QorComPtr<IHFDocumentManagerEventsEx> events;
    if (!sink || FAILED(sink->QueryInterface(IID_IHFDocumentManagerEventsEx, events.OutVoid())))
        return Refuse(E_NOINTERFACE, "A sink of the document manager takes its events.");
    // Cookies count upwards and are not reused after Unadvise, so an old cookie cannot end a later
    // subscription. The stored pointer holds a reference to the sink.
    m_sinks.push_back(Sink{++m_lastCookie, mask, events});
    *cookie = m_lastCookie;
    return S_OK;
}

HRESULT CDocumentManager::Unadvise(DWORD cookie) {
    HOST_ENTER("IHFDocumentManagerAdvise::Unadvise", std::to_string(cookie));
    auto held = std::find_if(m_sinks.begin(), m_sinks.end(),
                             [&](const Sink& sink) { return sink.cookie == cookie; });
    if (held == m_sinks.end())
        return Refuse(E_INVALIDARG,
                      QorFormat("The document manager holds no subscription %1.", cookie));
    // The sink may be released only after the list no longer names it.
    QorComPtr<IHFDocumentManagerEventsEx> released = held->events;
    m_sinks.erase(held);
    return S_OK;
}

// Tells the sinks that the document is closing, then lets go of it. A document with a file leaves
// a closed record behind, from which get_Content can load it again; one without a file is removed
// entirely, as nothing could bring it back.
HRESULT CDocumentManager::UnloadDocument(IUnknown* document) {
    std::shared_ptr<DocumentRecord> record = RecordOf(document);
    if (!record) return S_FALSE;
    // This reference keeps the document alive through the notifications, even if a sink removes it
    // from the manager.
    QorComPtr<IHFDocumentRoot> closing(record->document.Get(), IID_IHFDocumentRoot, false);
    CDocumentBase* own = DocumentOf(closing.Get());
    std::string name = own ? Quoted(own->Name()) : std::string("object");
    // A sink may unadvise, or advise another, while it is told.
    std::vector<Sink> told = m_sinks;
    for (const Sink& sink : told) {
        // The answer is only logged; a sink cannot stop the closing by returning a failure.
        HRESULT answer = sink.events->OnDocumentClosing(closing.Get());
        CallLog::Record("IHFDocumentManagerEventsEx::OnDocumentClosing " +
                        std::to_string(sink.cookie) + " " + name + " -> " +
                        FormatHex(static_cast<std::uint32_t>(answer)));
    }
    // The record is looked up again because a sink may have removed or unloaded the document
    // during the loop. If so, there is nothing left to do.
    record = RecordOf(document);
    if (!record) return S_FALSE;
    if (record->path.empty()) return RemoveDocument(document);
    record->document.Release();
    return S_OK;
}

CDocumentManager* NewDocumentManager(std::vector<std::string> folders) {
    return WemuNew<CDocumentManager>(std::move(folders));
}

IHFDocumentInfo* NewDocumentInfo(std::shared_ptr<DocumentRecord> record) {
    return WemuNew<CDocumentInfo>(std::move(record));
}

// The key must be in lower case and include the dot, as in ".xsd", because lookups use what
// LowerExtension returns. A second registration of an extension replaces the first.
void RegisterDocumentFormat(const std::string& extension, DocumentFormat create) {
    Formats()[extension] = create;
}

// Picks the format by extension, creates the document and fills it from the text. It neither binds
// nor records the document; the callers do that. The output is set only on success.
HRESULT OpenDocumentFile(const std::string& path, QorComPtr<IUnknown>* document) {
    auto format = Formats().find(LowerExtension(path));
    if (format == Formats().end())
        return Refuse(E_INVALIDARG, "The host opens no file like " + Quoted(path) + ".");
    std::string text;
    if (FAILED(ReadWholeFile(path, &text)))
        return Refuse(E_FAIL, QorFormat("Cannot open the document file '%1'.", path));
    // The creator is given the text as well, so one extension can lead to different kinds of
    // documents depending on the content. Adopt takes over the creation reference, so a failed
    // read below frees the new document.
    auto made = QorComPtr<IUnknown>::Adopt(format->second(text));
    CDocumentBase* opened = DocumentOf(made.Get());
    HRESULT status = opened->FromFile(path, text);
    if (FAILED(status)) return status;
    // A format that keeps no name of its own names the document after its file.
    if (opened->Name().empty()) opened->SetName(std::filesystem::path(path).stem().string());
    *document = made;
    return S_OK;
}

HRESULT RegisterDocumentClass(REFCLSID clsid, const char* progId, const char* versionedProgId,
                              DocumentCreator create) {
    if (!create) return E_POINTER;
    auto* factory = WemuNew<CDocumentClassFactory>(versionedProgId ? versionedProgId : "", create);
    HRESULT status = WemuExports::RegisterClassObject(clsid, progId, versionedProgId, factory);
    // The creation reference is given up whether or not the registration succeeded, so the factory
    // lives on only through a reference held by the class registration.
    factory->Release();
    return status;
}

}  // namespace Host
