// The stand-in host's documents: the base every document of this host shares (identity, name,
// read-only flag, locks, batch depth, its file, saving and loading, persistence through streams),
// the document manager that knows the project's documents and files, the document an object or
// scope belongs to, their class registration by ProgID and their file formats by extension.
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

// What the document manager knows of a document: its identifier, the file it is bound to (empty
// for none) and, while it is open, the document (its IUnknown).
struct DocumentRecord {
    std::string identifier;
    std::string path;
    QorComPtr<IUnknown> document;
};

class CDocumentBase {
public:
    CDocumentBase(const CDocumentBase&) = delete;
    CDocumentBase& operator=(const CDocumentBase&) = delete;

    const std::string& Identifier() const { return m_identifier; }
    void SetIdentifier(const std::string& identifier) { m_identifier = identifier; }
    void TakeNewIdentifier();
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

    // The file the document is bound to, saved to and loaded from; empty for none.
    const std::string& FilePath() const { return m_filePath; }
    // The file IHFPersistence::Load reads: the bound file, or the source of a detached copy.
    const std::string& SourcePath() const { return m_sourcePath; }
    bool IsDetached() const { return m_filePath.empty() && !m_sourcePath.empty(); }
    void BindToFile(const std::string& path) { m_filePath = m_sourcePath = path; }
    void DetachFrom(const std::string& source) {
        m_filePath.clear();
        m_sourcePath = source;
    }
    // The manager's record of the document, when a manager holds one.
    std::shared_ptr<DocumentRecord> Record() const { return m_record.lock(); }
    void SetRecord(const std::shared_ptr<DocumentRecord>& record) { m_record = record; }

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
    // was. ContentFromText does the same but keeps the document's identifier: it loads content
    // into this document.
    std::string ToText() const { return WriteText(); }
    HRESULT FromText(std::string_view text);
    HRESULT ContentFromText(std::string_view text);
    HRESULT Save(const std::string& path) const;
    HRESULT Load(const std::string& path);
    // FromText of the text of the file at the path, then what the document reads beside it.
    HRESULT FromFile(const std::string& path, std::string_view text);
    // After the document read its file, or when it is opened again: what it takes from files
    // beside it (nothing by default); a companion that cannot be read leaves the document as its
    // own file made it.
    virtual void ReadFilesBeside(const std::string& path);

    const std::shared_ptr<DocumentAnchor>& Anchor() const { return m_anchor; }
    // Whether the document changed since it was saved, as IHFPersistence::SetModified says.
    bool Modified() const { return m_modified; }

protected:
    explicit CDocumentBase(const std::string& kind);
    virtual ~CDocumentBase();

    virtual std::string WriteText() const = 0;
    // Raises QorResult with "line N: ..." for text that does not read.
    virtual void ReadText(std::string_view text) = 0;
    // Empties the document, as a new one of its kind.
    virtual void ClearContent() = 0;

    // Shared bodies of the document root, batch-update and persistence faces.
    HRESULT EnterUpdate(const char* call, const std::string& flags);
    HRESULT LeaveUpdate(const char* call, const std::string& flags);
    HRESULT RootText(const char* call, const std::string& text, BSTR* out);
    HRESULT RootContentAsScope(IHFScope** scope);
    HRESULT RootReload(VARIANT_BOOL flag);
    // A stream holds each SaveTo as one record (WritePersistenceRecord).
    HRESULT PersistSaveTo(IHFStream* stream, const VARIANT& flags);
    HRESULT PersistLoadFrom(IHFStream* stream, const VARIANT& flags);
    HRESULT PersistInitNew();
    HRESULT PersistLoad();
    HRESULT PersistSetModified(VARIANT_BOOL modified);

private:
    // Replaces the content by the text of the file Load reads; the document stays as it was when
    // the file is missing or does not read.
    HRESULT ReadSourceFile();

    std::shared_ptr<DocumentAnchor> m_anchor;
    // One content scope for the document's life, as a host keeps it.
    QorComPtr<IHFScope> m_contentScope;
    std::weak_ptr<DocumentRecord> m_record;
    std::string m_identifier;
    std::string m_name;
    std::string m_filePath;
    std::string m_sourcePath;
    bool m_readOnly = false;
    bool m_modified = false;
    int m_updateDepth = 0;
    std::vector<std::string> m_lockOwners;
};

// A document object answering its main face, IHFDocumentRoot, IHFBatchUpdate and IHFPersistence.
template <typename MainFace, typename... MoreFaces>
class CHostDocument
    : public WemuObject<MainFace, IHFDocumentRoot, IHFBatchUpdate, IHFPersistence, MoreFaces...>,
      public CDocumentBase {
public:
    using CDocumentBase::Load;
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
    HRESULT get_URL(BSTR* url) override {
        return RootText("IHFDocumentRoot::get_URL", FilePath(), url);
    }
    HRESULT Reload(VARIANT_BOOL flag) override { return RootReload(flag); }
    HRESULT get_FileExtension(BSTR* extension) override {
        return RootText("IHFDocumentRoot::get_FileExtension", FileExtension().substr(1), extension);
    }
    HRESULT BeginUpdate(VARIANT_BOOL deferViews) override {
        return EnterUpdate("IHFBatchUpdate::BeginUpdate",
                           "deferViews=" + std::to_string(deferViews));
    }
    HRESULT EndUpdate() override { return LeaveUpdate("IHFBatchUpdate::EndUpdate", std::string()); }
    HRESULT SaveTo(IHFStream* stream, VARIANT, VARIANT flags) override {
        return PersistSaveTo(stream, flags);
    }
    HRESULT LoadFrom(IHFStream* stream, VARIANT, VARIANT flags) override {
        return PersistLoadFrom(stream, flags);
    }
    HRESULT InitNew() override { return PersistInitNew(); }
    HRESULT Load(VARIANT) override { return PersistLoad(); }
    HRESULT SetModified(VARIANT_BOOL modified) override { return PersistSetModified(modified); }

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

// The project's folders, the first of which holds relative paths. A path ("\" read as "/") is
// resolved inside one of them; one that leaves them all is refused.
class ProjectFolders {
public:
    explicit ProjectFolders(const std::vector<std::string>& folders);
    // E_INVALIDARG with the host's text for a path that names no file of the project.
    HRESULT Resolve(const std::string& path, std::string* resolved) const;
    // The folder of relative paths (the documents folder); empty without folders.
    std::string First() const { return m_folders.empty() ? std::string() : m_folders.front(); }

private:
    std::vector<std::string> m_folders;
};

// The project's documents: those the host added, made new, imported bound to their files, or
// bound by a save, each with the file it is bound to. Paths are resolved against the project's
// folders (the first holds relative paths) and refused when they leave them.
//
// Sinks advised to the manager (IHFDocumentManagerAdvise) are told IHFDocumentManagerEventsEx::
// OnDocumentClosing when the user closes a document (UnloadDocument); what each answers is logged
// and never stops the closing. The manager keeps a reference to each sink until it is unadvised.
//
// Its IHFProjectFolders makes folders below the documents folder (flag 8: use an existing one
// again).
class CDocumentManager final
    : public WemuObject<IHFDocumentManager, IHFDocumentManagerAdvise, IHFProjectFolders> {
public:
    explicit CDocumentManager(std::vector<std::string> folders);

    HRESULT FindDocument(BSTR identifierOrPath, IHFDocumentInfo** info) override;
    HRESULT ImportDocument(LONG flags, BSTR path, VARIANT documentType, VARIANT importer,
                           VARIANT viewer, IHFDocumentRoot** document) override;
    HRESULT NewDocument(BSTR progId, VARIANT options, IHFDocumentRoot** document) override;
    HRESULT CreateDocument(BSTR progId, LONG flags, VARIANT location,
                           IHFDocumentRoot** document) override;
    HRESULT SaveDocumentAs(IHFDocumentRoot* document, LONG mode, VARIANT exporter, VARIANT options,
                           VARIANT path) override;
    HRESULT RenameDocument(IHFDocumentInfo* info, BSTR newName, LONG flags) override;
    HRESULT get_ScopeManager(IHFScopeManager** manager) override;
    HRESULT DeleteDocument(IHFDocumentInfo* info, LONG flags) override;
    HRESULT CreateDocumentInFolder(BSTR progId, BSTR folder, LONG flags, VARIANT name,
                                   IHFDocumentRoot** document) override;
    HRESULT Advise(IUnknown* sink, LONG mask, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT CreateFolder(BSTR name, LONG flags, BSTR* reportedName) override;

    // Host side. The scope manager that get_ScopeManager hands out; null leaves it refusing.
    void SetScopeManager(IHFScopeManager* manager) {
        m_scopes = QorComPtr<IHFScopeManager>(manager);
    }
    // AddDocument keeps a reference to the document (any object answering IHFDocumentRoot);
    // E_INVALIDARG for a document without an identifier or with one already present.
    HRESULT AddDocument(IUnknown* document);
    // S_FALSE when the document is not there.
    HRESULT RemoveDocument(IUnknown* document);
    // Lets the document go while its file stays known, as when the user closes it; the sinks are
    // told first.
    HRESULT UnloadDocument(IUnknown* document);
    // The sinks advised now.
    std::size_t SinkCount() const { return m_sinks.size(); }
    // The identifier of the document the manager knows bound to the resolved path; empty for none.
    std::string IdentifierBoundTo(const std::string& path) const;
    // Binds the document to the resolved path and keeps it, in place of the document the manager
    // knew for that file, if any.
    void KeepBound(IUnknown* document, const std::string& path);
    LONG DocumentCount() const { return static_cast<LONG>(m_records.size()); }
    // Forgets the closed documents whose files are gone.
    void ForgetMissingFiles();
    // The open documents, in the order the manager came to know them.
    std::vector<QorComPtr<IUnknown>> OpenDocuments() const;
    // The path inside the project's folders, "\" read as "/"; E_INVALIDARG with the host's text
    // for one that leaves them.
    HRESULT ResolvePath(const std::string& path, std::string* resolved) const {
        return m_folders.Resolve(path, resolved);
    }

private:
    std::shared_ptr<DocumentRecord> RecordOf(IUnknown* document) const;
    std::shared_ptr<DocumentRecord> RecordAt(const std::string& path) const;
    std::shared_ptr<DocumentRecord> Keep(IUnknown* document, const std::string& identifier,
                                         const std::string& path);
    HRESULT HandOutInfo(const std::shared_ptr<DocumentRecord>& record, IHFDocumentInfo** info);
    // A new document of the class the ProgID names, kept by the manager.
    HRESULT MakeDocument(const std::string& progId, QorComPtr<IHFDocumentRoot>* document);

    struct Sink {
        DWORD cookie;
        LONG mask;
        QorComPtr<IHFDocumentManagerEventsEx> events;
    };

    ProjectFolders m_folders;
    QorComPtr<IHFScopeManager> m_scopes;
    std::vector<std::shared_ptr<DocumentRecord>> m_records;
    std::vector<Sink> m_sinks;
    DWORD m_lastCookie = 0;
};

// A manager of the project's folders; without folders every path is refused.
CDocumentManager* NewDocumentManager(std::vector<std::string> folders = {});

// An info of the record, for the manager and for the host's utilities.
IHFDocumentInfo* NewDocumentInfo(std::shared_ptr<DocumentRecord> record);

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

// Registers the file format of an extension (".xcd"): the creator makes, for a file's text, the
// empty document that the text then fills.
using DocumentFormat = IUnknown* (*)(std::string_view text);
void RegisterDocumentFormat(const std::string& extension, DocumentFormat create);
// The file as a new document of its extension's format, bound to nothing; a failure leaves the
// host's text as the last error.
HRESULT OpenDocumentFile(const std::string& path, QorComPtr<IUnknown>* document);

// What IHFPersistence::SaveTo puts into a stream: one record, a line "HFPersistence <byte
// count>" and the document's text. The reader takes one record from where the stream's reading
// stands, and refuses a stream that holds none there.
HRESULT WritePersistenceRecord(IHFStream* stream, const std::string& text);
HRESULT ReadPersistenceRecord(IHFStream* stream, std::string* text);

}  // namespace Host
