// Host managers reached from the container root: views, GUI and status bar, disconnected servers,
// operations, disk, folders, project, states and the document-event handlers.
#pragma once

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"

struct IHFView : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8620-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_DocumentRoot(IHFDocumentRoot** document) = 0;

protected:
    ~IHFView() = default;
};

struct IHFViewManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8621-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_ActiveView(IHFView** view) = 0;
    // A new view showing the document.
    virtual HRESULT OpenView(IHFDocumentRoot* document, IHFView** view) = 0;

protected:
    ~IHFViewManager() = default;
};

struct IHFStatusBar : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8622-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT put_Text(BSTR text) = 0;
    virtual HRESULT get_Text(BSTR* text) = 0;

protected:
    ~IHFStatusBar() = default;
};

struct IHFGuiManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8623-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_StatusBar(IHFStatusBar** statusBar) = 0;

protected:
    ~IHFGuiManager() = default;
};

struct IHFGateway : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8624-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~IHFGateway() = default;
};

struct IHFServerEntry : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8625-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Gateway(IHFGateway** gateway) = 0;

protected:
    ~IHFServerEntry() = default;
};

struct IHFDisconnectedServerManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8626-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT GetDefaultServer(BSTR taskKind, IHFServerEntry** server) = 0;

protected:
    ~IHFDisconnectedServerManager() = default;
};

// A named change of the project (one undo step); it ends when its last reference goes.
struct IHFOperation : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D862D-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~IHFOperation() = default;
};

struct IHFOperationManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8627-0C31-F2FC-F0F7-49EEBF134F8D}");
    // Operations may nest.
    virtual HRESULT BeginOperation(BSTR name, BSTR description, LONG mode,
                                   IHFOperation** operation) = 0;

protected:
    ~IHFOperationManager() = default;
};

// A file of the project, as the disk manager hands it out.
struct IHFFile : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D862E-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Path(BSTR* path) = 0;  // full path

protected:
    ~IHFFile() = default;
};

struct IHFDiskManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8628-0C31-F2FC-F0F7-49EEBF134F8D}");
    // The project's documents folder on disk.
    virtual HRESULT get_ProjectFolder(BSTR* folder) = 0;
    // VARIANT_TRUE (-1) when a file lies at the path, else 0. Paths are those of the document
    // manager: inside the project's folders, "\" read as "/".
    virtual HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) = 0;
    // Copies a file; the out text (may be null) receives the full path of the copy. Flags 0 never
    // replace a file that lies at the target (a failure); flag 1 does.
    virtual HRESULT CopyFile(BSTR from, BSTR to, LONG flags, BSTR* copied) = 0;
    // Whether the project lists the file as hidden (non-zero) or visible (0).
    virtual HRESULT SetHidden(BSTR path, VARIANT_BOOL hidden) = 0;
    // Keeps the flag word with the file; its bits are the host's.
    virtual HRESULT SetFileFlags(BSTR path, LONG flags) = 0;
    // The folder joined with the name by a separator; a name that is absolute or has a ".."
    // segment is refused.
    virtual HRESULT CombinePath(BSTR folder, BSTR name, BSTR* path) = 0;
    // Makes the folder and those above it inside the project's folders; the flags are the host's.
    virtual HRESULT CreateFolder(BSTR folder, LONG flags, LONG options) = 0;
    // A file object (IHFFile) for the existing file at the path.
    virtual HRESULT GetFile(BSTR path, IUnknown** file) = 0;

protected:
    ~IHFDiskManager() = default;
};

struct IHFFolderManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D8629-0C31-F2FC-F0F7-49EEBF134F8D}");
    // The host's installation folder; ends with a separator.
    virtual HRESULT get_CoreFolder(BSTR* folder) = 0;
    // A folder inside the project's documents folder as "%PROJECT_DOCUMENTS_FOLDER%" followed by
    // the rest of it ("%PROJECT_DOCUMENTS_FOLDER%/Job1/"); any other folder unchanged.
    virtual HRESULT CompactPath(BSTR folder, BSTR* compacted) = 0;
    // The text with "%PROJECT_DOCUMENTS_FOLDER%" replaced by the documents folder, the rest as
    // given; any other placeholder ("%NAME%") is refused with E_INVALIDARG.
    virtual HRESULT ExpandPath(BSTR text, BSTR* path) = 0;

protected:
    ~IHFFolderManager() = default;
};

struct IHFProject : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D862A-0C31-F2FC-F0F7-49EEBF134F8D}");
    virtual HRESULT get_Name(BSTR* name) = 0;

protected:
    ~IHFProject() = default;
};

// A module state as it was saved: the extension, whose logics answer their states as they stood.
struct IHFModuleState : IUnknown {
    static constexpr IID kIid = MakeGuid("{54CECF00-DF56-11D5-95CD-00D0B72E0719}");
    virtual HRESULT get_Extension(IHFExtension** extension) = 0;
    // Puts the saved values back into the states of the loaded extension's logics; each state
    // that took values is then refreshed (its sinks told OnStateRefresh).
    virtual HRESULT RetrieveState() = 0;

protected:
    ~IHFModuleState() = default;
};

struct IHFStateManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D862B-0C31-F2FC-F0F7-49EEBF134F8D}");
    // The contained state of a logic of an extension.
    virtual HRESULT GetLogicState(BSTR extension, BSTR logic, IHFState** state) = 0;
    // Saves the states of the extension's logics, with the presentation (a text variant: the
    // ProgID of what shows the state), as the module-state document "<extension name with '_'
    // for '.'>_<name>.xcv" in the folder, which is relative to the project's documents folder.
    // The flags are the host's.
    virtual HRESULT SaveModuleState(IHFExtension* extension, BSTR folder, BSTR name, LONG flags,
                                    VARIANT presentation, IHFDocumentRoot** document) = 0;

protected:
    ~IHFStateManager() = default;
};

struct IHFDocEventHandler : IUnknown {
    static constexpr IID kIid = MakeGuid("{B40912A0-0C0D-11D5-89E7-00010255134A}");
    virtual HRESULT HandleEvent(IHFDocumentRoot* first, IHFDocumentRoot* second, LONG code,
                                VARIANT value) = 0;

protected:
    ~IHFDocEventHandler() = default;
};

struct IHFDocEventHandlerManager : IUnknown {
    static constexpr IID kIid = MakeGuid("{2A3D862C-0C31-F2FC-F0F7-49EEBF134F8D}");
    // Links two documents through the handler that the ProgID names.
    virtual HRESULT RegisterHandler(IHFDocumentRoot* first, IHFDocumentRoot* second,
                                    BSTR handlerProgId) = 0;

protected:
    ~IHFDocEventHandlerManager() = default;
};

inline constexpr IID IID_IHFFile = IHFFile::kIid;
inline constexpr IID IID_IHFView = IHFView::kIid;
inline constexpr IID IID_IHFViewManager = IHFViewManager::kIid;
inline constexpr IID IID_IHFStatusBar = IHFStatusBar::kIid;
inline constexpr IID IID_IHFGuiManager = IHFGuiManager::kIid;
inline constexpr IID IID_IHFGateway = IHFGateway::kIid;
inline constexpr IID IID_IHFServerEntry = IHFServerEntry::kIid;
inline constexpr IID IID_IHFDisconnectedServerManager = IHFDisconnectedServerManager::kIid;
inline constexpr IID IID_IHFOperation = IHFOperation::kIid;
inline constexpr IID IID_IHFModuleState = IHFModuleState::kIid;
inline constexpr IID IID_IHFStateManager = IHFStateManager::kIid;
inline constexpr IID IID_IHFDocEventHandler = IHFDocEventHandler::kIid;
inline constexpr IID IID_IHFDocEventHandlerManager = IHFDocEventHandlerManager::kIid;
