// Host interfaces of documents, scopes, bulk updates, streams, importers, grid documents and study
// tables.
#pragma once

#include "interfaces/hf_core.h"
#include "wemu/wemu.h"

struct IHFScope;
struct IHFDocumentInfo;
struct IHFDocumentRoot;
struct IHFStream;

struct IHFObjectCollection : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8610-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, IUnknown** object) = 0;  // 1-based

protected:
    ~IHFObjectCollection() = default;
};

struct IHFScope : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8611-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT GetContents(IHFObjectCollection** contents) = 0;
    // The document the scope belongs to.
    virtual HRESULT get_Document(IUnknown** document) = 0;

protected:
    ~IHFScope() = default;
};

struct IHFScopeManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8612-0C31-F2FC-F0F7-49EEBF134F8D}");
    // Applies a named scope processor ("Filter:DocumentRoot", "Filter:Model3d!Trajectory") to a
    // scope or to any object of a document; the result is a new scope.
    virtual HRESULT ProcessScope(IUnknown* scope, BSTR processor, IHFScope** result) = 0;

protected:
    ~IHFScopeManager() = default;
};

struct IHFDocumentRoot : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8613-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_ProgID(BSTR* progId) = 0;
    virtual HRESULT get_ContentAsScope(IHFScope** scope) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT get_Identifier(BSTR* identifier) = 0;
    // The file the document is bound to, as a full path; empty for a document bound to none.
    virtual HRESULT get_URL(BSTR* url) = 0;
    // Reads the document's file again, so that an open document shows what was written to it
    // since; the flag is the host's.
    virtual HRESULT Reload(VARIANT_BOOL flag) = 0;
    // The extension of the document type's files, without the period ("xcd" for charts).
    virtual HRESULT get_FileExtension(BSTR* extension) = 0;

protected:
    ~IHFDocumentRoot() = default;
};

// What the document manager knows of a document, loaded or not.
struct IHFDocumentInfo : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8614-0C31-F2FC-F0F7-49EEBF134F8D}");
    // The document, opened from its file again when it is not loaded.
    virtual HRESULT get_Content(VARIANT options, IHFDocumentRoot** content) = 0;
    virtual HRESULT get_Identifier(BSTR* identifier) = 0;
    // VARIANT_TRUE while the document is open, else VARIANT_FALSE.
    virtual HRESULT get_IsLoaded(VARIANT_BOOL* loaded) = 0;

protected:
    ~IHFDocumentInfo() = default;
};

// The project's documents. Paths read "\" as "/", a relative path lies in the project's documents
// folder, and a path that leaves the project's folders is refused.
struct IHFDocumentManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8615-0C31-F2FC-F0F7-49EEBF134F8D}");
    // S_OK with the info of the document that has that identifier or is bound to that path, or of
    // the project's file at that path (a document not loaded); S_FALSE with null when there is
    // none. A closed document whose file is gone is forgotten.
    virtual HRESULT FindDocument(BSTR identifierOrPath, IHFDocumentInfo** info) = 0;
    // The file as a document, by its extension. Flag 1 makes a detached copy that remembers its
    // source file and is never written back to it; otherwise (0, 16) the document is bound to
    // its file, and a file an open document is bound to gives that document. The variants: the
    // document type the file must give (a ProgID, or empty), the importer and the viewer.
    virtual HRESULT ImportDocument(LONG flags, BSTR path, VARIANT documentType, VARIANT importer,
                                   VARIANT viewer, IHFDocumentRoot** document) = 0;
    virtual HRESULT NewDocument(BSTR progId, VARIANT options, IHFDocumentRoot** document) = 0;
    // A new document of the class (its ProgID with or without the version), named by the last
    // part of the location, a path in the project's folders bound to no file yet; an empty
    // location gives an unnamed document. The flags are kept for the host.
    virtual HRESULT CreateDocument(BSTR progId, LONG flags, VARIANT location,
                                   IHFDocumentRoot** document) = 0;
    // Saves to the path (which binds a document bound to no file) or, with an empty path, to the
    // document's own file. The path's extension must be the document's unless an exporter is
    // named.
    virtual HRESULT SaveDocumentAs(IHFDocumentRoot* document, LONG mode, VARIANT exporter,
                                   VARIANT options, VARIANT path) = 0;
    // Renames the document's file within its folder; the new name is a bare file name.
    virtual HRESULT RenameDocument(IHFDocumentInfo* info, BSTR newName, LONG flags) = 0;
    // The scope manager that works on the project's documents.
    virtual HRESULT get_ScopeManager(IHFScopeManager** manager) = 0;
    // Closes the document when it is open, deletes its file and forgets it; the flags are kept.
    virtual HRESULT DeleteDocument(IHFDocumentInfo* info, LONG flags) = 0;
    // A new document of the class, named by the name variant's text and bound to the file of that
    // name with its type's extension in the folder (an address of Ruvex::Document::
    // RelativeFileURL), written there only when saved. The flags are kept for the host.
    virtual HRESULT CreateDocumentInFolder(BSTR progId, BSTR folder, LONG flags, VARIANT name,
                                           IHFDocumentRoot** document) = 0;

protected:
    ~IHFDocumentManager() = default;
};

// Folders below the project's documents folder, answered by the document manager.
struct IHFProjectFolders : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8618-0C31-F2FC-F0F7-49EEBF134F8D}");
    // Makes the folder named relative to the documents folder ("\" read as "/") and reports it
    // relative to that folder as ".\" + its name. Flag 8 uses a folder that exists already again;
    // without it an existing name is made unique by " (2)", " (3)"... A name that is absolute or
    // leaves the documents folder is refused with E_INVALIDARG.
    virtual HRESULT CreateFolder(BSTR name, LONG flags, BSTR* reportedName) = 0;

protected:
    ~IHFProjectFolders() = default;
};

// Saving and loading a document's content through a stream or from its file.
struct IHFPersistence : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8617-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT SaveTo(IHFStream* stream, VARIANT options, VARIANT flags) = 0;
    // Reads what one SaveTo wrote, from where the stream's reading stands.
    virtual HRESULT LoadFrom(IHFStream* stream, VARIANT options, VARIANT flags) = 0;
    // Empties the document.
    virtual HRESULT InitNew() = 0;
    // Reads the document's file again.
    virtual HRESULT Load(VARIANT options) = 0;
    // Marks the document as changed since it was saved (non-zero) or not (0).
    virtual HRESULT SetModified(VARIANT_BOOL modified) = 0;

protected:
    ~IHFPersistence() = default;
};

// Bulk update of a document; a true flag asks the views to wait for the end.
struct IHFBatchUpdate : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8616-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT BeginUpdate(VARIANT_BOOL deferViews) = 0;
    virtual HRESULT EndUpdate() = 0;

protected:
    ~IHFBatchUpdate() = default;
};

struct IHFStream : IUnknown {
    static constexpr IID kIid = MakeGuid("{16307EA5-AED8-62C0-8085-E227F363E8DF}");
    // Mode bits: 1 read, 2 write. A memory stream opens empty; a stream over a file's bytes opens
    // at their start.
    virtual HRESULT Open(LONG mode, VARIANT options) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT get_Size(ULONG* size) = 0;
    virtual HRESULT Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG count, ULONG* written) = 0;
    // origin 0 start, 1 current, 2 end.
    virtual HRESULT Seek(LONG offset, DWORD origin, ULONG* position) = 0;
    // True: bytes unchanged. False: text mode, a stored CR LF is handed over as one '\n'.
    virtual HRESULT get_Binary(VARIANT_BOOL* binary) = 0;

protected:
    ~IHFStream() = default;
};

struct IHFNamedStream : IUnknown {
    static constexpr IID kIid = MakeGuid("{16307EA6-AED8-62C0-8085-E227F363E8DF}");
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~IHFNamedStream() = default;
};

struct IHFImporter : IUnknown {
    static constexpr IID kIid = MakeGuid("{D4620F89-E556-93B1-20F6-5CE115B0DC0A}");
    virtual HRESULT Import(IHFStream* input, IUnknown* target) = 0;

protected:
    ~IHFImporter() = default;
};

// Document-manager events: opened, closing, closed and the active document changed; saved,
// renamed and reloaded.
struct IHFDocumentManagerEventsEx : IUnknown {
    static constexpr IID kIid = MakeGuid("{D4620F91-E556-93B1-20F6-5CE115B0DC0A}");
    virtual HRESULT OnDocumentOpened(IHFDocumentRoot* document) = 0;
    virtual HRESULT OnDocumentClosing(IHFDocumentRoot* document) = 0;
    virtual HRESULT OnDocumentClosed(IHFDocumentRoot* document) = 0;
    virtual HRESULT OnActiveDocumentChanged(IHFDocumentRoot* document) = 0;

protected:
    ~IHFDocumentManagerEventsEx() = default;
};

struct IHFDocumentManagerEventsEx2 : IUnknown {
    static constexpr IID kIid = MakeGuid("{D05936CD-7CDB-43F2-8E0D-ED99F1C68E4F}");
    virtual HRESULT OnDocumentSaved(IHFDocumentRoot* document) = 0;
    virtual HRESULT OnDocumentClosing(IHFDocumentRoot* document) = 0;
    virtual HRESULT OnDocumentRenamed(IHFDocumentRoot* document) = 0;

protected:
    ~IHFDocumentManagerEventsEx2() = default;
};

// Subscriptions to the document manager's events, answered by the document manager.
struct IHFDocumentManagerAdvise : IUnknown {
    static constexpr IID kIid = MakeGuid("{D4620F92-E556-93B1-20F6-5CE115B0DC0A}");
    // The sink answers IHFDocumentManagerEventsEx; the mask's bits are the host's. The cookie
    // names the subscription until Unadvise.
    virtual HRESULT Advise(IUnknown* sink, LONG mask, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IHFDocumentManagerAdvise() = default;
};

struct IPKGridSheet : IUnknown {
    static constexpr IID kIid = MakeGuid("{73A891CD-A42C-BE6A-8CBB-2A182CD56B6D}");
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT get_RowCount(LONG* count) = 0;
    virtual HRESULT get_ColumnCount(LONG* count) = 0;
    virtual HRESULT put_ColumnCount(LONG count) = 0;
    virtual HRESULT get_ColumnTitle(LONG column, BSTR* title) = 0;  // 1-based
    virtual HRESULT put_ColumnTitle(LONG column, BSTR title) = 0;   // 1-based
    virtual HRESULT AddRows(LONG count) = 0;                        // appended after the last row
    virtual HRESULT get_Cell(LONG column, LONG row, VARIANT* value) = 0;  // 1-based
    virtual HRESULT put_Cell(LONG column, LONG row, VARIANT value) = 0;   // 1-based
    virtual HRESULT LayoutColumn(LONG column) = 0;
    virtual HRESULT SetColumnFormat(LONG column, LONG format) = 0;
    virtual HRESULT GetColumnFormat(LONG column, LONG* format) = 0;

protected:
    ~IPKGridSheet() = default;
};

struct IPKGridDocument : IUnknown {
    static constexpr IID kIid = MakeGuid("{73A891CC-A42C-BE6A-8CBB-2A182CD56B6D}");
    virtual HRESULT get_SheetCount(LONG* count) = 0;
    virtual HRESULT AddSheets(LONG count) = 0;  // appended after the existing sheets
    virtual HRESULT get_Sheet(LONG index, IPKGridSheet** sheet) = 0;  // 1-based
    virtual HRESULT get_SheetByName(BSTR name, IPKGridSheet** sheet) = 0;
    virtual HRESULT get_ActiveSheet(IPKGridSheet** sheet) = 0;
    virtual HRESULT put_ActiveSheet(LONG index) = 0;
    // The user's selection: sheet index, first row, last row, first column, last column.
    virtual HRESULT GetSelection(LONG* sheet, LONG* firstRow, LONG* lastRow, LONG* firstColumn,
                                 LONG* lastColumn) = 0;
    virtual HRESULT SetSelection(LONG sheet, LONG firstRow, LONG lastRow, LONG firstColumn,
                                 LONG lastColumn) = 0;

protected:
    ~IPKGridDocument() = default;
};

// A table of studies: titled columns and rows of cells (texts, numbers or empty), filled by the
// host's utilities and read by index from 1.
struct IPKStudyTableDocument : IUnknown {
    static constexpr IID kIid = MakeGuid("{73A891D0-A42C-BE6A-8CBB-2A182CD56B6D}");
    virtual HRESULT get_ColumnCount(LONG* count) = 0;
    virtual HRESULT get_ColumnTitle(LONG column, BSTR* title) = 0;
    virtual HRESULT get_RowCount(LONG* count) = 0;
    virtual HRESULT get_Cell(LONG column, LONG row, VARIANT* value) = 0;

protected:
    ~IPKStudyTableDocument() = default;
};

inline constexpr IID IID_IHFScope = IHFScope::kIid;
inline constexpr IID IID_IHFObjectCollection = IHFObjectCollection::kIid;
inline constexpr IID IID_IHFScopeManager = IHFScopeManager::kIid;
inline constexpr IID IID_IHFDocumentRoot = IHFDocumentRoot::kIid;
inline constexpr IID IID_IHFDocumentInfo = IHFDocumentInfo::kIid;
inline constexpr IID IID_IHFDocumentManager = IHFDocumentManager::kIid;
inline constexpr IID IID_IHFProjectFolders = IHFProjectFolders::kIid;
inline constexpr IID IID_IHFBatchUpdate = IHFBatchUpdate::kIid;
inline constexpr IID IID_IHFStream = IHFStream::kIid;
inline constexpr IID IID_IHFPersistence = IHFPersistence::kIid;
inline constexpr IID IID_IHFNamedStream = IHFNamedStream::kIid;
inline constexpr IID IID_IHFImporter = IHFImporter::kIid;
inline constexpr IID IID_IHFDocumentManagerEventsEx = IHFDocumentManagerEventsEx::kIid;
inline constexpr IID IID_IHFDocumentManagerEventsEx2 = IHFDocumentManagerEventsEx2::kIid;
inline constexpr IID IID_IHFDocumentManagerAdvise = IHFDocumentManagerAdvise::kIid;
inline constexpr IID IID_IPKGridDocument = IPKGridDocument::kIid;
inline constexpr IID IID_IPKGridSheet = IPKGridSheet::kIid;
inline constexpr IID IID_IPKStudyTableDocument = IPKStudyTableDocument::kIid;
