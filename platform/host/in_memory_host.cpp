// The in-memory host: container root, managers, module manager and the module's extension.
#include "host/in_memory_host.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "host/chart_document.h"
#include "host/doc_event_handlers.h"
#include "host/document_manager.h"
#include "host/extension_states.h"
#include "host/file_marks.h"
#include "host/grid_document.h"
#include "host/host_call.h"
#include "host/host_file.h"
#include "host/host_log.h"
#include "host/host_state.h"
#include "host/memory_stream.h"
#include "host/model_document.h"
#include "host/module_state.h"
#include "host/scope_manager.h"
#include "host/state_definitions.h"
#include "host/study_table_document.h"
#include "host/text_document.h"
#include "host/variant_data_dimension.h"
#include "interfaces/simulation_server.h"
#include "qor/qor_result.h"
#include "server/refinement_server.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// HandOut gets this text together with E_NOINTERFACE, for an object the host does not hold. The
// job manager is such a case until SetJobManager has been called, because the host's constructor
// makes none.
constexpr char kNoSuchObject[] = "The host has no such object.";

// Logic names of the extension and the components that serve them.
struct LogicRow {
    const char* name;
    const char* progId;
};
// The row order is the collection's order: index 1 is "QuarzelState", index 11 is
// "PowderDiffractionServer". LogicStates lists its states in this order too, so moving a row
// changes what callers see by number. Names are compared exactly, capitals included.
const LogicRow kLogics[] = {
    {"QuarzelState", "KTXQuarzel.QuarzelStateHolder"},
    {"PowderIndexing", "KTXQuarzel.PowderIndexing"},
    {"DiffJobTemplate", "KTXQuarzel.DiffractionJobTemplate"},
    {"PowderRefinement", "KTXQuarzel.PowderRefinement"},
    {"PowderRefinementJobLauncher", "KTXQuarzel.PowderRefinementJobLauncher"},
    {"PowderRefinementJobHandler", "KTXQuarzel.PowderRefinementJobHandler"},
    {"TRJAnalysis", "KTXQuarzel.TRJAnalysis"},
    {"QuellanJob", "KTXQuarzel.QuellanJob"},
    {"Quellan", "KTXQuarzel.Quellan"},
    {"PowderDiffraction", "KTXQuarzel.PowderDiffraction"},
    {"PowderDiffractionServer", "KTXQuarzel.PowderDiffractionServer"},
};

class StatusBarObject final : public WemuObject<IHFStatusBar> {
public:
    HRESULT put_Text(BSTR text) override {
        // The text is converted ahead of HOST_ENTER because the call's entry carries it. The same
        // order is used below wherever an argument appears in the entry.
        std::string value = WemuExports::BstrToUtf8(text);
        HOST_ENTER("IHFStatusBar::put_Text", value);
        m_text = value;
        return S_OK;
    }
    HRESULT get_Text(BSTR* text) override {
        HOST_ENTER("IHFStatusBar::get_Text");
        if (!text) return E_POINTER;
        *text = WemuExports::SysAllocStringUtf8(m_text);
        return S_OK;
    }
    // Read by the host itself, so it goes past HOST_ENTER and leaves no entry.
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

// Holds the creation reference of its one status bar from constructor to destructor. A caller that
// keeps the bar longer holds a reference of its own.
class GuiManagerObject final : public WemuObject<IHFGuiManager> {
public:
    GuiManagerObject() : m_statusBar(new StatusBarObject) {}
    ~GuiManagerObject() override { m_statusBar->Release(); }
    HRESULT get_StatusBar(IHFStatusBar** statusBar) override {
        HOST_ENTER("IHFGuiManager::get_StatusBar");
        return HandOut<IHFStatusBar>(m_statusBar, statusBar, E_NOINTERFACE, kNoSuchObject);
    }
    StatusBarObject* StatusBar() const { return m_statusBar; }

private:
    StatusBarObject* m_statusBar;
};

// A view is little more than a counted pointer to its document. The document therefore lives at
// least as long as a view that shows it.
class ViewObject final : public WemuObject<IHFView> {
public:
    HRESULT get_DocumentRoot(IHFDocumentRoot** document) override {
        HOST_ENTER("IHFView::get_DocumentRoot");
        if (!document) return E_POINTER;
        *document = m_document.Get();
        // The out pointer has already been set to null by the assignment above, so a refused
        // caller is not left with an old value.
        if (!*document) return Refuse(E_POINTER, "The active view shows no document.");
        (*document)->AddRef();
        return S_OK;
    }
    // Written directly by OpenView and by InMemoryHost::SetActiveDocument. Null means a view
    // without a document, which get_DocumentRoot refuses.
    QorComPtr<IHFDocumentRoot> m_document;
};

// Views opened on documents are recorded by the names of their documents; the active view stays
// as the host set it.
class ViewManagerObject final : public WemuObject<IHFViewManager> {
public:
    ViewManagerObject() : m_view(new ViewObject) {}
    ~ViewManagerObject() override { m_view->Release(); }
    HRESULT get_ActiveView(IHFView** view) override {
        HOST_ENTER("IHFViewManager::get_ActiveView");
        if (!view) return E_POINTER;
        *view = nullptr;
        // The view object itself stays while it is marked absent. Marking it present again brings
        // back the same view with the same document.
        if (!m_viewPresent) return Refuse(E_FAIL, "There is no active view.");
        return HandOut<IHFView>(m_view, view, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT OpenView(IHFDocumentRoot* document, IHFView** view) override {
        // Null when the document is not one of the host's own classes. The call is then entered as
        // "object", and the view is still opened.
        CDocumentBase* shown = DocumentOf(document);
        HOST_ENTER("IHFViewManager::OpenView", shown ? shown->Name() : std::string("object"));
        if (!view) return E_POINTER;
        *view = nullptr;
        if (!document) return Refuse(E_INVALIDARG, "A view shows a document.");
        // The caller receives the creation reference and the manager keeps none, so the view ends
        // with the caller's last release. What stays here is the name and a weak anchor.
        auto* opened = new ViewObject;
        opened->m_document = QorComPtr<IHFDocumentRoot>(document);
        *view = opened;
        // The two lists can differ in length: a foreign document adds an empty name here but no
        // anchor below. They must not be paired by index.
        m_opened.push_back(shown ? shown->Name() : std::string());
        if (shown) m_openedOn.push_back(shown->Anchor());
        return S_OK;
    }
    // Counts the views opened on the document since the last clearing, including views released
    // since then, because closing a view removes nothing from the list. A foreign document counts
    // 0.
    int ViewCount(IUnknown* document) const {
        CDocumentBase* shown = DocumentOf(document);
        int count = 0;
        // The anchor of a document that is gone locks to null and so does not equal the anchor of
        // a live one. Comparing anchors instead of addresses keeps a new document from inheriting
        // the count of an old one whose memory it reuses.
        for (const std::weak_ptr<DocumentAnchor>& anchor : m_openedOn)
            if (shown && anchor.lock() == shown->Anchor()) ++count;
        return count;
    }
    ViewObject* m_view;
    // Changed by InMemoryHost::SetActiveViewPresent. It affects get_ActiveView alone; OpenView
    // works without an active view.
    bool m_viewPresent = true;
    // Names as they were when the views were opened, in that order, with repeats. A later change
    // of a document's name does not reach them.
    std::vector<std::string> m_opened;
    // The documents of the views, without keeping them.
    std::vector<std::weak_ptr<DocumentAnchor>> m_openedOn;
};

// Last step of the chain from server entry to gateway to name. It works on its own copy of the
// settings, so a later SetDefaultServer does not alter a gateway already handed out.
class GatewayObject final : public WemuObject<IHFGateway> {
public:
    explicit GatewayObject(DefaultServer server) : m_server(std::move(server)) {}
    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFGateway::get_Name");
        if (!name) return E_POINTER;
        *name = nullptr;
        // A nameless gateway is a failure with a null string, not a success with an empty one.
        if (!m_server.hasName) return Refuse(E_FAIL, "The gateway has no name.");
        *name = WemuExports::SysAllocStringUtf8(m_server.gatewayName);
        return S_OK;
    }

private:
    DefaultServer m_server;
};

// Middle step of the chain. Each successful get_Gateway call makes a new gateway object, so two
// calls give two objects with equal answers.
class ServerEntryObject final : public WemuObject<IHFServerEntry> {
public:
    explicit ServerEntryObject(DefaultServer server) : m_server(std::move(server)) {}
    HRESULT get_Gateway(IHFGateway** gateway) override {
        HOST_ENTER("IHFServerEntry::get_Gateway");
        if (!gateway) return E_POINTER;
        *gateway = nullptr;
        if (!m_server.hasGateway) return Refuse(E_FAIL, "The server has no gateway.");
        *gateway = new GatewayObject(m_server);
        return S_OK;
    }

private:
    DefaultServer m_server;
};

// Answers default servers by task kind from a table the host fills. The flags hasServer,
// hasGateway and hasName in a row let the chain be broken at each of its three steps, and each
// break gives its own refusal text.
class DisconnectedServerManagerObject final : public WemuObject<IHFDisconnectedServerManager> {
public:
    HRESULT GetDefaultServer(BSTR taskKind, IHFServerEntry** server) override {
        std::string kind = WemuExports::BstrToUtf8(taskKind);
        HOST_ENTER("IHFDisconnectedServerManager::GetDefaultServer", kind);
        if (!server) return E_POINTER;
        *server = nullptr;
        // find is used rather than the index operator, which would add an empty row for an unknown
        // kind. A row with hasServer off is refused just like a missing one.
        auto found = m_servers.find(kind);
        if (found == m_servers.end() || !found->second.hasServer)
            return Refuse(E_FAIL, "No default server for " + kind + ".");
        *server = new ServerEntryObject(found->second);
        return S_OK;
    }
    // Keyed by task kind and edited directly by SetDefaultServer and RemoveDefaultServer.
    std::map<std::string, DefaultServer> m_servers;
};

// Operations are recorded in the order they end; an operation ends when its last reference goes.
class OperationManagerObject final : public WemuObject<IHFOperationManager> {
public:
    HRESULT BeginOperation(BSTR name, BSTR description, LONG mode,
                           IHFOperation** operation) override;

    // Called from the destructor of OperationObject and balances the increment in BeginOperation.
    // Beginning A, then B, then releasing B and A takes m_open through 1, 2, 1, 0 and leaves
    // m_done as B, A.
    void End(const std::string& name) {
        --m_open;
        m_done.push_back(name);
        CallLog::Record("IHFOperation ended " + name);
    }
    int m_open = 0;
    std::vector<std::string> m_done;
};

// The lifetime of this object is the operation: there is no call to end it. A reference kept too
// long keeps the operation open and out of the list of finished ones.
class OperationObject final : public WemuObject<IHFOperation> {
public:
    OperationObject(OperationManagerObject* manager, std::string name)
        : m_manager(manager), m_name(std::move(name)) {}
    // The body of a destructor runs before the members are destroyed, so m_manager still holds the
    // manager during this call.
    ~OperationObject() override { m_manager->End(m_name); }
    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFOperation::get_Name");
        if (!name) return E_POINTER;
        *name = WemuExports::SysAllocStringUtf8(m_name);
        return S_OK;
    }

private:
    // A counted reference, so an operation that outlives the container root can still report its
    // end.
    QorComPtr<OperationManagerObject> m_manager;
    std::string m_name;
};

// Defined here because it needs the complete OperationObject, whose destructor in turn needs the
// manager. The description and mode are entered in the log and not kept.
HRESULT OperationManagerObject::BeginOperation(BSTR name, BSTR description, LONG mode,
                                               IHFOperation** operation) {
    std::string text = WemuExports::BstrToUtf8(name);
    HOST_ENTER("IHFOperationManager::BeginOperation",
               text + " \"" + WemuExports::BstrToUtf8(description) + "\" " + std::to_string(mode));
    if (!operation) return E_POINTER;
    *operation = new OperationObject(this, text);
    // Counted here and not in the constructor of OperationObject, so each operation made must pass
    // this line once for End to bring the count back to zero.
    ++m_open;
    return S_OK;
}

// The disk works on the files of the project's folders, as the document manager does.
class FolderObject final : public WemuObject<IHFDiskManager, IHFFolderManager, IHFProject> {
public:
    // One object serves the disk manager, the folder manager and the project, so the three share
    // one set of folders. The list of folders goes to m_folders, which resolves the paths callers
    // give.
    FolderObject(std::string project, std::string installation, std::string name,
                 const std::vector<std::string>& folders)
        : m_project(std::move(project)),
          m_installation(std::move(installation)),
          m_name(std::move(name)),
          m_folders(folders) {}
    HRESULT get_ProjectFolder(BSTR* folder) override {
        HOST_ENTER("IHFDiskManager::get_ProjectFolder");
        return Text(m_project, folder);
    }
    HRESULT FileExists(BSTR path, VARIANT_BOOL* exists) override {
        std::string given = WemuExports::BstrToUtf8(path);
        HOST_ENTER("IHFDiskManager::FileExists", given);
        if (!exists) return E_POINTER;
        std::string file;
        HRESULT status = m_folders.Resolve(given, &file);
        if (FAILED(status)) return status;
        // The form of the test with an error code does not throw: a path that cannot be examined
        // reads as not existing. A folder also answers false, because a regular file is asked for.
        std::error_code ignored;
        *exists = std::filesystem::is_regular_file(file, ignored) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT CopyFile(BSTR from, BSTR to, LONG flags, BSTR* copied) override {
        namespace fs = std::filesystem;
        std::string source = WemuExports::BstrToUtf8(from);
        std::string target = WemuExports::BstrToUtf8(to);
        HOST_ENTER("IHFDiskManager::CopyFile", source + " " + target + " " + std::to_string(flags));
        // The result is optional. When it is wanted, it is cleared first so that a refused copy
        // leaves null behind.
        if (copied) *copied = nullptr;
        std::string sourceFile, targetFile;
        HRESULT status = m_folders.Resolve(source, &sourceFile);
        // The target is resolved only after the source succeeded, so with two bad paths the caller
        // gets the status of the source.
        if (SUCCEEDED(status)) status = m_folders.Resolve(target, &targetFile);
        if (FAILED(status)) return status;
        std::error_code error;
        if (!fs::is_regular_file(sourceFile, error))
            return Refuse(E_FAIL, "There is no file " + sourceFile + " to copy.");
        // Bit 1 of the flags permits replacing a file: flags 0 or 2 refuse an existing target,
        // flags 1 or 3 overwrite it. The other bits are logged and otherwise unused.
        if ((flags & 1) == 0 && fs::exists(targetFile, error))
            return Refuse(E_ACCESSDENIED, "The file " + targetFile + " exists already.");
        // copy_file makes no folders, so the target's parent is made first. If that fails, the
        // copy below fails as well and sets the error that is tested.
        fs::create_directories(fs::path(targetFile).parent_path(), error);
        // Overwriting can be asked for without a condition, since an existing target without bit 1
        // was refused above.
        fs::copy_file(sourceFile, targetFile, fs::copy_options::overwrite_existing, error);
        if (error) return Refuse(E_FAIL, "Cannot copy " + sourceFile + " to " + targetFile + ".");
        // The caller gets the resolved path of the copy, which may differ from the path it passed
        // in.
        return copied ? OutText(copied, targetFile) : S_OK;
    }
    HRESULT SetHidden(BSTR path, VARIANT_BOOL hidden) override {
        std::string given = WemuExports::BstrToUtf8(path);
        HOST_ENTER("IHFDiskManager::SetHidden", given + " " + std::to_string(hidden));
        std::string file;
        HRESULT status = MarkedFile(given, &file);
        if (FAILED(status)) return status;
        // Compared with VARIANT_FALSE, so a 1 from a caller counts as hidden just as VARIANT_TRUE,
        // which is -1, does.
        SetHiddenMark(file, hidden != VARIANT_FALSE);
        return S_OK;
    }
    HRESULT SetFileFlags(BSTR path, LONG flags) override {
        std::string given = WemuExports::BstrToUtf8(path);
        HOST_ENTER("IHFDiskManager::SetFileFlags", given + " " + std::to_string(flags));
        std::string file;
        HRESULT status = MarkedFile(given, &file);
        if (FAILED(status)) return status;
        SetFlagsMark(file, flags);
        return S_OK;
    }
    HRESULT CombinePath(BSTR folder, BSTR name, BSTR* path) override {
        const std::string base = WemuExports::BstrToUtf8(folder);
        const std::string part = WemuExports::BstrToUtf8(name);
        HOST_ENTER("IHFDiskManager::CombinePath", Quote(base) + " " + Quote(part));
        if (!path) return E_POINTER;
        *path = nullptr;
        // The copy with forward slashes serves the checks alone; the joined path keeps the name as
        // the caller spelled it. Without it, "a\..\b" would be a single segment on a platform
        // where the backslash is an ordinary character.
        std::string slashed = part;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        const std::filesystem::path relative(slashed);
        bool climbs = false;
        // Whole segments are compared, so "a..b" passes while "a/../b" is refused, although the
        // latter would end up inside the folder again.
        for (const std::filesystem::path& segment : relative)
            if (segment == "..") climbs = true;
        // The colon test catches drive forms such as "C:x", which is_absolute does not count as
        // absolute.
        if (part.empty() || relative.is_absolute() || climbs || (part.size() > 1 && part[1] == ':'))
            return Refuse(E_INVALIDARG, "The name " + Quote(part) +
                                            " cannot be joined to a folder: it is empty, absolute "
                                            "or leaves the folder.");
        // A separator is added only where one is lacking: "D" and "x" give "D/x", "D/" and "x"
        // stay "D/x", and an empty folder gives "x" alone. The folder is neither resolved nor
        // looked up on the disk.
        std::string joined = base;
        if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
        return OutText(path, joined + part);
    }
    HRESULT CreateFolder(BSTR folder, LONG flags, LONG options) override {
        const std::string given = WemuExports::BstrToUtf8(folder);
        HOST_ENTER("IHFDiskManager::CreateFolder",
                   Quote(given) + " " + std::to_string(flags) + " " + std::to_string(options));
        std::string resolved;
        HRESULT status = m_folders.Resolve(given, &resolved);
        if (FAILED(status)) return status;
        std::error_code error;
        // Parents are made too, and a folder that exists already is no error, so the call can be
        // repeated.
        std::filesystem::create_directories(resolved, error);
        // The second test covers a path that is still no folder although no error was reported.
        if (error || !std::filesystem::is_directory(resolved, error))
            return Refuse(E_FAIL, "Cannot make the folder " + resolved + ".");
        return S_OK;
    }
    HRESULT GetFile(BSTR path, IUnknown** file) override {
        const std::string given = WemuExports::BstrToUtf8(path);
        HOST_ENTER("IHFDiskManager::GetFile", Quote(given));
        if (!file) return E_POINTER;
        *file = nullptr;
        std::string resolved;
        // Unlike FileExists, a missing file is a failure here, and the out pointer stays null.
        HRESULT status = MarkedFile(given, &resolved);
        if (FAILED(status)) return status;
        *file = static_cast<IHFFile*>(NewHostFile(resolved));
        return S_OK;
    }
    HRESULT get_CoreFolder(BSTR* folder) override {
        HOST_ENTER("IHFFolderManager::get_CoreFolder");
        // Ends in a slash, so a caller can append a file name directly. get_ProjectFolder adds
        // none.
        return Text(m_installation + "/", folder);
    }
    HRESULT CompactPath(BSTR folder, BSTR* compacted) override {
        std::string text = WemuExports::BstrToUtf8(folder);
        HOST_ENTER("IHFFolderManager::CompactPath", text);
        // The documents folder itself, or a folder below it; "\\" reads as "/".
        std::string slashed = text;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // The prefix must end at a folder boundary. With the project "/p/documents", the path
        // "/p/documents/a" is inside, while "/p/documents2" is not, because the next character is
        // "2". The size test comes first, so the character after the prefix is read only when
        // there is one.
        bool inside = slashed.compare(0, m_project.size(), m_project) == 0 &&
                      (slashed.size() == m_project.size() || slashed[m_project.size()] == '/');
        // Inside the project, the rest of the path comes out with forward slashes, such as
        // "%PROJECT_DOCUMENTS_FOLDER%/a". A path outside is returned exactly as given, backslashes
        // included, and is not refused.
        return Text(inside ? "%PROJECT_DOCUMENTS_FOLDER%" + slashed.substr(m_project.size()) : text,
                    compacted);
    }
    // Turns the result of CompactPath back into a full path. Placeholders are replaced wherever
    // they stand in the text, and text without any comes back unchanged.
    HRESULT ExpandPath(BSTR text, BSTR* path) override {
        const std::string given = WemuExports::BstrToUtf8(text);
        HOST_ENTER("IHFFolderManager::ExpandPath", Quote(given));
        if (!path) return E_POINTER;
        *path = nullptr;
        static const std::string kDocuments = "%PROJECT_DOCUMENTS_FOLDER%";
        std::string expanded;
        // The position marks the first character not yet copied. Each pass moves it past at least
        // one percent sign or ends the loop, so the scan terminates.
        for (std::size_t at = 0; at < given.size();) {
            // A placeholder is "%" + capitals, digits or "_" + "%"; a lone "%" is a character.
            const std::size_t open = given.find('%', at);
            const std::size_t close =
                open == std::string::npos ? std::string::npos : given.find('%', open + 1);
            // Fewer than two percent signs are left, so no placeholder can follow and the rest is
            // copied as it is.
            if (close == std::string::npos) {
                expanded += given.substr(at);
                break;
            }
            const std::string word = given.substr(open, close - open + 1);
            // The size test keeps "%%" from counting as a placeholder with an empty name; it is
            // copied unchanged.
            const bool placeholder =
                word.size() > 2 && std::all_of(word.begin() + 1, word.end() - 1, [](char c) {
                    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                });
            expanded += given.substr(at, open - at);
            // Only the opening sign is consumed, because the closing one may open a real
            // placeholder. In "50%x%PROJECT_DOCUMENTS_FOLDER%/a" the word "%x%" is rejected for
            // its small letter, the scan resumes at "x", and the placeholder behind it is still
            // found.
            if (!placeholder) {
                expanded += '%';
                at = open + 1;
                continue;
            }
            // A well-formed placeholder with another name refuses the whole text, so "%TEMP%/a"
            // gives an error and a null path instead of a half-expanded one.
            if (word != kDocuments)
                return Refuse(E_INVALIDARG, "The placeholder " + word + " in " + Quote(given) +
                                                " names no folder of the project.");
            // The inserted folder is not scanned again, since the position moves on behind the
            // closing sign. Percent signs in the project's own path are thus left alone.
            expanded += m_project;
            at = close + 1;
        }
        return OutText(path, expanded);
    }
    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFProject::get_Name");
        return Text(m_name, name);
    }

private:
    // Marks are kept with a file of the project that exists.
    HRESULT MarkedFile(const std::string& given, std::string* file) const {
        // Resolves first and then looks at the disk, so a path outside the rules returns the
        // status of Resolve and not the text about a missing file. The result is filled in even
        // when the file turns out to be missing.
        HRESULT status = m_folders.Resolve(given, file);
        if (FAILED(status)) return status;
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(*file, ignored))
            return Refuse(E_FAIL, "There is no file " + *file + ".");
        return S_OK;
    }
    static HRESULT Text(const std::string& value, BSTR* out) {
        if (!out) return E_POINTER;
        *out = WemuExports::SysAllocStringUtf8(value);
        return S_OK;
    }
    std::string m_project;
    std::string m_installation;
    std::string m_name;
    ProjectFolders m_folders;
};

}  // namespace

// Named ahead because the collection points to the extension while the extension makes
// collections. The collection's methods follow below, where both types are complete.
class ExtensionObject;

// A view onto the extension without logics of its own. Two collections of one extension therefore
// answer the same logic for the same key.
class LogicCollectionObject final : public WemuObject<IHFLogicCollection> {
public:
    explicit LogicCollectionObject(ExtensionObject* extension);
    ~LogicCollectionObject() override;
    HRESULT get_Count(LONG* count) override;
    HRESULT Item(VARIANT index, IHFLogic** logic) override;

private:
    ExtensionObject* m_extension;
};

// Makes the module's logics on demand and keeps one of each name, connected to the root and to
// itself. Collection, moniker and host lookups meet in LogicByName and so share instances. The
// host may put its own logic in a place with SetLogic, and Disconnect ends the kept ones together.
class ExtensionObject final : public WemuObject<IHFExtension> {
public:
    explicit ExtensionObject(IHFContainerRoot* root) : m_root(root) {}

    HRESULT get_Name(BSTR* name) override {
        HOST_ENTER("IHFExtension::get_Name");
        if (!name) return E_POINTER;
        *name = WemuExports::SysAllocStringUtf8(kExtensionName);
        return S_OK;
    }
    HRESULT get_Logics(IHFLogicCollection** logics) override {
        HOST_ENTER("IHFExtension::get_Logics");
        if (!logics) return E_POINTER;
        *logics = new LogicCollectionObject(this);
        return S_OK;
    }
    // Gives a fresh state on each call, apart from the one a logic holds itself. A name without a
    // definition still succeeds, with an empty state.
    HRESULT CreateState(BSTR logicName, IHFState** state) override {
        std::string name = WemuExports::BstrToUtf8(logicName);
        HOST_ENTER("IHFExtension::CreateState", name);
        if (!state) return E_POINTER;
        // FindLogicState looks among the definitions, so they have to be in place before the next
        // line.
        DefineExtensionStates();
        *state = NewState(name, FindLogicState(name));
        return S_OK;
    }

    // The logic of that name, made and connected on first use.
    HRESULT LogicByName(const std::string& name, IHFLogic** logic) {
        *logic = nullptr;
        auto found = m_logics.find(name);
        if (found != m_logics.end()) {
            *logic = found->second.Get();
            (*logic)->AddRef();
            return S_OK;
        }
        // Kept only after MakeLogic has succeeded, so a logic that failed to connect is tried
        // afresh at the next request.
        QorComPtr<IHFLogic> made;
        HRESULT status = MakeLogic(name, &made);
        if (FAILED(status)) return status;
        m_logics[name] = made;
        // Logics that this one asked for while it was connecting have been entered before it.
        // Disconnect walks the list backwards and so reaches the dependent logic first.
        m_order.push_back(name);
        *logic = made.Detach();
        return S_OK;
    }

    // A new instance of the named logic's component, connected to the root and to this extension.
    HRESULT MakeLogic(const std::string& name, QorComPtr<IHFLogic>* logic) {
        // Stays null when no row matches. That also covers the empty name a moniker may yield.
        const char* progId = nullptr;
        for (const LogicRow& row : kLogics)
            if (name == row.name) progId = row.progId;
        if (!progId) return Refuse(E_INVALIDARG, "The extension has no logic \"" + name + "\".");
        CLSID clsid;
        HRESULT status = WemuExports::CLSIDFromProgIDUtf8(progId, &clsid);
        // The status of the lookup is kept and only the text is replaced, so the caller learns
        // which component is missing.
        if (FAILED(status))
            return Refuse(status, std::string("The component ") + progId + " is not registered.");
        QorComPtr<IHFLogic> made;
        status = WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                               IID_IHFLogic, made.OutVoid());
        if (FAILED(status)) return status;
        // The interface is optional: a component without it skips the connection to the root and
        // goes straight to the extension.
        QorComPtr<IHFContainerRootConsumer> consumer(made.Get(), IID_IHFContainerRootConsumer,
                                                     false);
        if (consumer) {
            // The root comes before the extension, so a logic can already use the root's managers
            // when its own OnConnect runs. A failure here has nothing to undo.
            status = consumer->OnConnect(m_root);
            if (FAILED(status)) return status;
        }
        QorVariant context = QorVariant::Text(name);
        // The logic's name travels as the context, which tells a component the name under which it
        // was made.
        status = made->OnConnect(this, context.Get());
        if (FAILED(status)) {
            // The root connection succeeded earlier and has to be taken back before the instance
            // is dropped. The caller's pointer is left untouched.
            if (consumer) consumer->OnDisconnect(m_root);
            return status;
        }
        *logic = made;
        return S_OK;
    }

    // A logic of the host's own in place of the module's component (null: the component again).
    void SetLogic(const std::string& name, IHFLogic* logic) {
        // The logic kept so far is disconnected from the root before it is removed. Callers still
        // holding it keep a live object, but later lookups no longer find it.
        auto kept = m_logics.find(name);
        if (kept != m_logics.end()) {
            QorComPtr<IHFContainerRootConsumer> consumer(kept->second.Get(),
                                                         IID_IHFContainerRootConsumer, false);
            if (consumer) consumer->OnDisconnect(m_root);
            m_logics.erase(kept);
            // The name is certain to be found, because m_logics and m_order are changed together
            // everywhere. An entry in the map alone would make this erase the end position, which
            // is not allowed.
            m_order.erase(std::find(m_order.begin(), m_order.end(), name));
        }
        if (!logic) return;
        // Stored as given, without an OnConnect call. The name is not checked against kLogics: one
        // outside the table can be found by name, but has no index and is missing from
        // LogicStates.
        m_logics[name] = QorComPtr<IHFLogic>(logic);
        m_order.push_back(name);
    }

    // Leaves the extension usable: a logic asked for afterwards is made and connected anew. A
    // second call finds both containers empty and does nothing, so the host's destructor may
    // repeat an earlier one.
    void Disconnect() {
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
            // A reference of its own keeps the logic alive through its OnDisconnect call.
            QorComPtr<IHFLogic> logic = m_logics[*it];
            QorComPtr<IHFContainerRootConsumer> consumer(logic.Get(), IID_IHFContainerRootConsumer,
                                                         false);
            if (consumer) consumer->OnDisconnect(m_root);
        }
        // The references are dropped after the whole walk, so a logic being disconnected can still
        // reach one that was disconnected before it.
        m_logics.clear();
        m_order.clear();
    }

    // The states of the logics that have a state definition, as they stand: a logic made so far
    // answers its own state; one not made yet, the state it would start with.
    HRESULT LogicStates(std::vector<LogicState>* states) {
        // Walks the table and not the map, so the result has a fixed order whatever was made
        // first. Rows without a definition are passed over.
        for (const LogicRow& row : kLogics) {
            const StateDefinition* definition = FindLogicState(row.name);
            if (!definition) continue;
            QorComPtr<IHFState> state;
            auto made = m_logics.find(row.name);
            if (made == m_logics.end()) {
                // Answering from the definition avoids creating the component just to read its
                // state. This state is not kept, so the next call makes another.
                state = QorComPtr<IHFState>::Adopt(NewState(row.name, definition));
            } else {
                // The first failure ends the walk, with the states gathered so far left in the
                // caller's list.
                HRESULT status = made->second->get_State(state.Out());
                if (FAILED(status)) return status;
            }
            states->push_back({row.name, state});
        }
        return S_OK;
    }
    // The server library's refinement component of this extension, made on first use; or, when
    // the host is told so, a component of the library's without the refinement interface.
    QorComPtr<IUnknown> RefinementServer() {
        // The bare component is new on each call and does not replace the kept one. Switching back
        // gives the earlier refinement component again, if there was one.
        if (m_bareRefinementServer)
            return QorComPtr<IUnknown>::Adopt(Server::NewBareServerComponent("PowderRefinement"));
        if (!m_refinementServer)
            m_refinementServer = QorComPtr<IKTPowderRefinementServer>::Adopt(
                Server::NewPowderRefinementServer(m_root, this));
        return QorComPtr<IUnknown>(m_refinementServer.Get());
    }
    void SetBareRefinementServer(bool bare) { m_bareRefinementServer = bare; }

    static std::size_t LogicCount() { return sizeof kLogics / sizeof kLogics[0]; }
    static const char* LogicName(std::size_t index) { return kLogics[index].name; }

private:
    IHFContainerRoot* m_root;  // the root owns the module manager, which owns this extension
    QorComPtr<IKTPowderRefinementServer> m_refinementServer;
    bool m_bareRefinementServer = false;
    std::map<std::string, QorComPtr<IHFLogic>> m_logics;
    // The names of m_logics in the order they were entered, which the sorted map cannot tell.
    std::vector<std::string> m_order;
};

LogicCollectionObject::LogicCollectionObject(ExtensionObject* extension) : m_extension(extension) {
    // Counted by hand, so a caller that keeps the collection and lets go of the extension can
    // still use it.
    m_extension->AddRef();
}
LogicCollectionObject::~LogicCollectionObject() {
    m_extension->Release();
}

HRESULT LogicCollectionObject::get_Count(LONG* count) {
    HOST_ENTER("IHFLogicCollection::get_Count");
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(ExtensionObject::LogicCount());
    return S_OK;
}

HRESULT LogicCollectionObject::Item(VARIANT index, IHFLogic** logic) {
    QorVariant key(index);
    std::string name;
    // Text is taken as a name; numbers count from 1, so 1 reads row 0 and 11 reads row 10. Both 0
    // and 12 leave the name empty. The lower bound matters, since 0 would pass the upper one and
    // read ahead of the table.
    if (key.IsText())
        name = key.Text();
    else if (key.IsInteger() && key.GetInteger() >= 1 &&
             static_cast<std::size_t>(key.GetInteger()) <= ExtensionObject::LogicCount())
        name = ExtensionObject::LogicName(key.GetInteger() - 1);
    HOST_ENTER("IHFLogicCollection::Item", key.IsText() ? name : std::to_string(key.GetInteger()));
    if (!logic) return E_POINTER;
    *logic = nullptr;
    // Catches a number out of range, an empty text and a key of another kind. A non-empty unknown
    // name goes on to LogicByName and is refused there with its own text.
    if (name.empty()) return Refuse(E_INVALIDARG, "No logic at that index.");
    return m_extension->LogicByName(name, logic);
}

namespace {
// Offers a second way to a logic, by moniker, which ends in LogicByName like the collection does.
// Both ways therefore give the same instance.
class ModuleManagerObject final : public WemuObject<IHFModuleManager> {
public:
    explicit ModuleManagerObject(ExtensionObject* extension) : m_extension(extension) {}
    HRESULT GetExtension(BSTR name, IHFExtension** extension) override {
        std::string text = WemuExports::BstrToUtf8(name);
        HOST_ENTER("IHFModuleManager::GetExtension", text);
        if (!extension) return E_POINTER;
        *extension = nullptr;
        if (text != kExtensionName)
            return Refuse(E_INVALIDARG, "No extension \"" + text + "\" is loaded.");
        return HandOut<IHFExtension>(m_extension, extension, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT ObjectFromMoniker(BSTR moniker, IUnknown** object) override {
        std::string text = WemuExports::BstrToUtf8(moniker);
        HOST_ENTER("IHFModuleManager::ObjectFromMoniker", text);
        if (!object) return E_POINTER;
        *object = nullptr;
        std::string name;
        HRESULT status = LogicNameOf(text, &name);
        if (FAILED(status)) return status;
        // LogicByName wants a pointer to a logic, while the caller's is an IUnknown. The reference
        // received here passes on to the caller; after a failure the pointer is null, because
        // LogicByName clears it first.
        IHFLogic* logic = nullptr;
        status = m_extension->LogicByName(name, &logic);
        *object = logic;
        return status;
    }

    // The logic's name in a moniker "ModuleManager!KTXQuarzel.Extension!<name>".
    static HRESULT LogicNameOf(const std::string& moniker, std::string* name) {
        const std::string prefix = std::string("ModuleManager!") + kExtensionName + "!";
        // For "ModuleManager!KTXQuarzel.Extension!Quellan" the name is "Quellan". A moniker ending
        // right after the prefix succeeds with an empty name, which MakeLogic then refuses.
        if (moniker.compare(0, prefix.size(), prefix) != 0)
            return Refuse(E_INVALIDARG,
                          "The moniker \"" + moniker + "\" names nothing of this host.");
        *name = moniker.substr(prefix.size());
        return S_OK;
    }

private:
    ExtensionObject* m_extension;  // owned by the root
};
}  // namespace

// The hub from which callers reach the managers. The raw members are made and owned here; the
// QorComPtr members are filled by InMemoryHost afterwards and can be replaced through its setters,
// so their getters answer whatever is set at the time of the call.
class ContainerRootObject final : public WemuObject<IHFContainerRoot> {
public:
    // The project's name is the last part of its path. The extension receives this root before it
    // is fully built, which works because it only stores the pointer.
    ContainerRootObject(const std::string& project, const std::string& installation,
                        const std::vector<std::string>& folders)
        : m_extension(new ExtensionObject(this)),
          m_moduleManager(new ModuleManagerObject(m_extension)),
          m_gui(new GuiManagerObject),
          m_views(new ViewManagerObject),
          m_servers(new DisconnectedServerManagerObject),
          m_operations(new OperationManagerObject),
          m_folders(new FolderObject(project, installation,
                                     std::filesystem::path(project).filename().string(), folders)) {
    }

    // Releases in the reverse order of construction, so the module manager goes before the
    // extension it points to without a reference. The QorComPtr members follow after this body.
    ~ContainerRootObject() override {
        m_folders->Release();
        m_operations->Release();
        m_servers->Release();
        m_views->Release();
        m_gui->Release();
        m_moduleManager->Release();
        m_extension->Release();
    }

    HRESULT get_ModuleManager(IHFModuleManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_ModuleManager");
        // The interface is named explicitly here because the member is a pointer to the concrete
        // class. The QorComPtr members already have the interface type.
        return HandOut<IHFModuleManager>(m_moduleManager, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_DocumentManager(IHFDocumentManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_DocumentManager");
        return HandOut(m_documents.Get(), manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_ScopeManager(IHFScopeManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_ScopeManager");
        return HandOut(m_scopes.Get(), manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_StateManager(IHFStateManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_StateManager");
        return HandOut(m_states.Get(), manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_ViewManager(IHFViewManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_ViewManager");
        return HandOut<IHFViewManager>(m_views, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_JobManager(IHFJobManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_JobManager");
        return HandOut(m_jobs.Get(), manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_DocEventHandlerManager(IHFDocEventHandlerManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_DocEventHandlerManager");
        return HandOut(m_docEvents.Get(), manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_GuiManager(IHFGuiManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_GuiManager");
        return HandOut<IHFGuiManager>(m_gui, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_DisconnectedServerManager(IHFDisconnectedServerManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_DisconnectedServerManager");
        return HandOut<IHFDisconnectedServerManager>(m_servers, manager, E_NOINTERFACE,
                                                     kNoSuchObject);
    }
    HRESULT get_OperationManager(IHFOperationManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_OperationManager");
        return HandOut<IHFOperationManager>(m_operations, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_DiskManager(IHFDiskManager** manager) override {
        // The disk manager, the folder manager and the project are one object behind three
        // interfaces.
        HOST_ENTER("IHFContainerRoot::get_DiskManager");
        return HandOut<IHFDiskManager>(m_folders, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_FolderManager(IHFFolderManager** manager) override {
        HOST_ENTER("IHFContainerRoot::get_FolderManager");
        return HandOut<IHFFolderManager>(m_folders, manager, E_NOINTERFACE, kNoSuchObject);
    }
    HRESULT get_Project(IHFProject** project) override {
        HOST_ENTER("IHFContainerRoot::get_Project");
        return HandOut<IHFProject>(m_folders, project, E_NOINTERFACE, kNoSuchObject);
    }

    // Members are initialised in the order of declaration, and the module manager is built from
    // the extension. This member must stay ahead of the next one.
    ExtensionObject* m_extension;
    ModuleManagerObject* m_moduleManager;
    GuiManagerObject* m_gui;
    ViewManagerObject* m_views;
    DisconnectedServerManagerObject* m_servers;
    OperationManagerObject* m_operations;
    FolderObject* m_folders;
    QorComPtr<IHFDocumentManager> m_documents;
    QorComPtr<IHFScopeManager> m_scopes;
    QorComPtr<IHFStateManager> m_states;
    QorComPtr<IHFJobManager> m_jobs;
    QorComPtr<IHFDocEventHandlerManager> m_docEvents;
};

InMemoryHost::InMemoryHost(const std::string& projectFolder) : m_projectFolder(projectFolder) {
    namespace fs = std::filesystem;
    // This form throws when a folder cannot be made, so no host exists without its folders.
    // Folders left from an earlier run are accepted.
    for (const char* folder : {"documents", "server", "installation"})
        fs::create_directories(fs::path(projectFolder) / folder);
    // The installation's own files (chart templates), as every installation of the host has them.
    std::error_code ignored;
    // Existing copies are overwritten, so a reused project folder starts with the current files.
    // An error is ignored here, unlike for the folders above.
    fs::copy(QUARZEL_HOST_INSTALLATION, InstallationFolder(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
    fs::copy(fs::path(QUARZEL_HOST_INSTALLATION) / "Graphics",
             fs::path(ServerFolder()) / "Graphics",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ignored);
    DefineExtensionStates();
    // The host's own document classes, made by ProgID.
    RegisterChartDocumentClasses();
    RegisterGridDocumentClass();
    RegisterModelDocumentClasses();
    RegisterStudyTableDocumentClass();
    RegisterMemoryStreamClass();
    RegisterVariantDataDimensionClass();
    RegisterTextDocumentClass();
    RegisterModuleStateFormat();
    // The root's disk and the document manager get the same list, so a path means the same file to
    // both.
    const std::vector<std::string> folders{DocumentsFolder(), InstallationFolder(), ServerFolder()};
    m_root = new ContainerRootObject(DocumentsFolder(), InstallationFolder(), folders);
    // A shortcut without a reference; the root owns the extension.
    m_extension = m_root->m_extension;
    // Must come before SetScopeManager, which hands the scope manager on to the document manager
    // already in place.
    m_root->m_documents = QorComPtr<IHFDocumentManager>::Adopt(NewDocumentManager(folders));
    // The temporary holds the creation reference until the call is over, by which time the root
    // has taken its own.
    SetScopeManager(QorComPtr<IHFScopeManager>::Adopt(NewScopeManager()).Get());
    m_root->m_docEvents =
        QorComPtr<IHFDocEventHandlerManager>::Adopt(NewDocEventHandlerManager(m_root));
    ContainerRootObject* root = m_root;  // the root owns the state manager
    // The root is consulted when the state manager asks, so logics made or replaced later are
    // included.
    auto extensionStates = [root](IHFExtension* extension, std::string* name,
                                  std::vector<LogicState>* states) {
        // Null stands for the host's own extension. The cast brings both sides to the same
        // interface pointer before they are compared.
        if (extension && extension != static_cast<IHFExtension*>(root->m_extension))
            return Refuse(E_INVALIDARG, "The extension is not one of this host.");
        *name = kExtensionName;
        return root->m_extension->LogicStates(states);
    };
    // The document manager is looked up at each use as well, so one set later is found. The answer
    // is null when it is not of the host's own class.
    m_root->m_states = QorComPtr<IHFStateManager>::Adopt(NewStateManager(
        DocumentsFolder(), extensionStates,
        [root] { return dynamic_cast<CDocumentManager*>(root->m_documents.Get()); }));
}

InMemoryHost::~InMemoryHost() {
    // The steps run in the order they were added, while the logics are still connected and the
    // root still works.
    for (const std::function<void()>& step : m_closeSteps) step();
    // Has to precede the release below, because the logics are handed the root in their
    // OnDisconnect calls.
    DisconnectLogics();
    m_root->Release();
}

void InMemoryHost::AtClose(std::function<void()> step) {
    m_closeSteps.push_back(std::move(step));
}

// Makes a logic apart from the one the extension shares, connected in the same way. It is not
// entered with the extension, so DisconnectLogics does not reach it.
HRESULT NewLogicInstance(IHFContainerRoot* root, const std::string& moniker, IHFLogic** logic) {
    HOST_ENTER("Host::NewLogicInstance", moniker);
    if (!logic) return E_POINTER;
    *logic = nullptr;
    // Gives null for a null root as well as for one of another class, so both are refused by the
    // next line.
    auto* own = dynamic_cast<ContainerRootObject*>(root);
    if (!own) return Refuse(E_INVALIDARG, "The container root is not this host's.");
    std::string name;
    HRESULT status = ModuleManagerObject::LogicNameOf(moniker, &name);
    if (FAILED(status)) return status;
    QorComPtr<IHFLogic> made;
    status = own->m_extension->MakeLogic(name, &made);
    if (SUCCEEDED(status)) *logic = made.Detach();
    return status;
}

// Reads the shared logic, making it if needed, in contrast to NewLogicInstance.
HRESULT ExtensionLogicState(IHFContainerRoot* root, const std::string& logic, IHFState** state) {
    if (!state) return E_POINTER;
    *state = nullptr;
    auto* own = dynamic_cast<ContainerRootObject*>(root);
    if (!own) return Refuse(E_INVALIDARG, "The container root is not this host's.");
    QorComPtr<IHFLogic> found;
    HRESULT status = own->m_extension->LogicByName(logic, found.Out());
    if (FAILED(status)) return status;
    status = found->get_State(state);
    // A logic may report success and yet give no state. That becomes a failure here, so callers
    // may rely on a pointer after success.
    if (SUCCEEDED(status) && !*state)
        status = Refuse(E_FAIL, "The logic \"" + logic + "\" has no state.");
    return status;
}

// The pointer carries no reference for the caller and is good while the host lives, unless the
// caller adds one. The same holds for Extension.
IHFContainerRoot* InMemoryHost::ContainerRoot() const {
    return m_root;
}
IHFExtension* InMemoryHost::Extension() const {
    return m_extension;
}

// Makes the logic on first use; a failure shows as an empty pointer and its status is lost.
QorComPtr<IHFLogic> InMemoryHost::Logic(const std::string& name) {
    QorComPtr<IHFLogic> logic;
    if (FAILED(m_extension->LogicByName(name, logic.Out()))) logic.Release();
    return logic;
}

// Asking for the state makes the logic if it does not exist yet. An unknown logic and a failing
// get_State both give an empty pointer.
QorComPtr<IHFState> InMemoryHost::State(const std::string& logic) {
    QorComPtr<IHFState> state;
    QorComPtr<IHFLogic> made = Logic(logic);
    if (made && FAILED(made->get_State(state.Out()))) state.Release();
    return state;
}

QorComPtr<IHFStateValues> InMemoryHost::StateValues(const std::string& logic) {
    QorComPtr<IHFState> state = State(logic);
    // Empty when the state does not offer this interface, so the result has to be tested before
    // use.
    return QorComPtr<IHFStateValues>(state.Get(), IID_IHFStateValues, false);
}

void InMemoryHost::DisconnectLogics() {
    m_extension->Disconnect();
}

void InMemoryHost::SetLogic(const std::string& name, IHFLogic* logic) {
    m_extension->SetLogic(name, logic);
}

void InMemoryHost::SetBareRefinementServer(bool bare) {
    m_extension->SetBareRefinementServer(bare);
}

// Together with SetScopeManager this keeps the root and its document manager on one scope manager,
// whichever of the two is replaced. A manager of another class is kept but not told.
void InMemoryHost::SetDocumentManager(IHFDocumentManager* manager) {
    m_root->m_documents = QorComPtr<IHFDocumentManager>(manager);
    if (auto* own = dynamic_cast<CDocumentManager*>(manager))
        own->SetScopeManager(m_root->m_scopes.Get());
}
// The document manager hands out the same scope manager as the root.
void InMemoryHost::SetScopeManager(IHFScopeManager* manager) {
    m_root->m_scopes = QorComPtr<IHFScopeManager>(manager);
    if (auto* own = dynamic_cast<CDocumentManager*>(m_root->m_documents.Get()))
        own->SetScopeManager(manager);
}
void InMemoryHost::SetJobManager(IHFJobManager* manager) {
    m_root->m_jobs = QorComPtr<IHFJobManager>(manager);
}
void InMemoryHost::SetDocEventHandlerManager(IHFDocEventHandlerManager* manager) {
    m_root->m_docEvents = QorComPtr<IHFDocEventHandlerManager>(manager);
}
void InMemoryHost::SetStateManager(IHFStateManager* manager) {
    m_root->m_states = QorComPtr<IHFStateManager>(manager);
}
// Changes the document of the one active view, so callers already holding that view see the new
// document too. Null leaves a view that shows none.
void InMemoryHost::SetActiveDocument(IHFDocumentRoot* document) {
    m_root->m_views->m_view->m_document = QorComPtr<IHFDocumentRoot>(document);
}
void InMemoryHost::SetActiveViewPresent(bool present) {
    m_root->m_views->m_viewPresent = present;
}
// Replaces the whole row for the kind. Entries handed out earlier keep the settings they were made
// with.
void InMemoryHost::SetDefaultServer(const std::string& taskKind, const DefaultServer& server) {
    m_root->m_servers->m_servers[taskKind] = server;
}
void InMemoryHost::RemoveDefaultServer(const std::string& taskKind) {
    m_root->m_servers->m_servers.erase(taskKind);
}
std::string InMemoryHost::StatusBarText() const {
    return m_root->m_gui->StatusBar()->Text();
}
std::vector<std::string> InMemoryHost::Operations() const {
    return m_root->m_operations->m_done;
}
int InMemoryHost::OpenOperationCount() const {
    return m_root->m_operations->m_open;
}
// Leaves the count of open operations alone, since those still running will lower it when they
// end.
void InMemoryHost::ClearOperations() {
    m_root->m_operations->m_done.clear();
}
std::vector<std::string> InMemoryHost::OpenedViews() const {
    return m_root->m_views->m_opened;
}
// Both lists are cleared, so ViewCount also starts again from 0, even for views that callers still
// hold.
void InMemoryHost::ClearOpenedViews() {
    m_root->m_views->m_opened.clear();
    m_root->m_views->m_openedOn.clear();
}
int InMemoryHost::ViewCount(IUnknown* document) const {
    return m_root->m_views->ViewCount(document);
}

HRESULT InMemoryHost::CloseDocument(IUnknown* document) {
    auto* manager = dynamic_cast<CDocumentManager*>(m_root->m_documents.Get());
    // A document manager set from outside that is not the host's class cannot unload this way, and
    // E_NOINTERFACE says so.
    return manager ? manager->UnloadDocument(document) : E_NOINTERFACE;
}

}  // namespace Host

// The host's definition of this function, which links a request for a server back to the extension
// that owns the component. The first argument is not used.
QorComPtr<IUnknown> Nbu::CSimBase::GetServer(IUnknown*, const QorBSTR& name,
                                             IHFExtension* extension) {
    const std::string text = name.ToString();
    // The function has no status to return, so a failing Enter shows as an empty pointer, as the
    // refusals below do.
    if (FAILED(Host::Enter("CSimBase::GetServer", text))) return QorComPtr<IUnknown>();
    // The library serves its components to the extensions of this host.
    auto* own = dynamic_cast<Host::ExtensionObject*>(extension);
    // One name is served, and the cast gives null for a null extension or one of another class.
    if (text != "PowderRefinement" || !own) return QorComPtr<IUnknown>();
    // The same component on repeated calls, unless the host has asked for the bare one.
    return own->RefinementServer();
}
