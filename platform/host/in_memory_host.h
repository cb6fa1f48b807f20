// The in-memory host application: a project in a folder, its container root with the managers,
// and the module manager with the extension "KTXQuarzel.Extension" whose logics are the module's
// components, created by ProgID, connected and activated on first use.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"

namespace Host {

class ContainerRootObject;
class ExtensionObject;

constexpr const char* kExtensionName = "KTXQuarzel.Extension";

// How the disconnected-server manager answers for a kind of task; each step can be missing.
struct DefaultServer {
    bool hasServer = true;
    bool hasGateway = true;
    bool hasName = true;
    std::string gatewayName;
};

class InMemoryHost {
public:
    // The project lives in the folder (made when missing): documents/ (the jobs' results folders
    // among them), server/ and installation/ beneath it. The installation holds the host's chart
    // templates under Resources/Analytical/Quellan/ and the reports' stylesheet and banner under
    // Graphics/; the server has its own copy of Graphics/, which its reports link to.
    explicit InMemoryHost(const std::string& projectFolder);
    ~InMemoryHost();
    InMemoryHost(const InMemoryHost&) = delete;
    InMemoryHost& operator=(const InMemoryHost&) = delete;

    IHFContainerRoot* ContainerRoot() const;
    IHFExtension* Extension() const;
    const std::string& ProjectFolder() const { return m_projectFolder; }
    std::string DocumentsFolder() const { return m_projectFolder + "/documents"; }
    std::string ServerFolder() const { return m_projectFolder + "/server"; }
    std::string InstallationFolder() const { return m_projectFolder + "/installation"; }

    // The named logic of the module's extension; null (with the last error recorded) when the
    // module's component cannot be made or connected.
    QorComPtr<IHFLogic> Logic(const std::string& name);
    QorComPtr<IHFState> State(const std::string& logic);
    QorComPtr<IHFStateValues> StateValues(const std::string& logic);
    // Disconnects and lets go of every logic made so far.
    void DisconnectLogics();
    // A step the host takes when it closes, before it disconnects its logics; steps run in the
    // order added.
    void AtClose(std::function<void()> step);
    // The extension answers the name with the logic (one of a test's own) instead of the module's
    // component; null gives the component back, made anew on first use.
    void SetLogic(const std::string& name, IHFLogic* logic);
    // The simulation-server lookup hands out, under "PowderRefinement", a component of the server
    // library that lacks the refinement interface (true), or the refinement component (false).
    void SetBareRefinementServer(bool bare);

    // Managers whose objects live elsewhere in the stand-in; null leaves the root answering
    // E_NOINTERFACE for them.
    void SetDocumentManager(IHFDocumentManager* manager);
    void SetScopeManager(IHFScopeManager* manager);
    void SetJobManager(IHFJobManager* manager);
    void SetDocEventHandlerManager(IHFDocEventHandlerManager* manager);
    void SetStateManager(IHFStateManager* manager);
    // The document shown in the active view; null leaves the view without a document, and
    // SetActiveViewPresent(false) leaves the view manager without an active view.
    void SetActiveDocument(IHFDocumentRoot* document);
    void SetActiveViewPresent(bool present);
    void SetDefaultServer(const std::string& taskKind, const DefaultServer& server);
    void RemoveDefaultServer(const std::string& taskKind);
    std::string StatusBarText() const;
    // The operations ended so far, by name, in the order they ended; and those still open.
    std::vector<std::string> Operations() const;
    int OpenOperationCount() const;
    // Forgets the operations ended so far (a long run keeps no record of them).
    void ClearOperations();
    // The names of the documents that views were opened on, in order.
    std::vector<std::string> OpenedViews() const;
    void ClearOpenedViews();
    // How many views were opened on the document (a document of this host) since the last clear.
    int ViewCount(IUnknown* document) const;
    // The user closes the document: the document manager tells its sinks the document is
    // closing, then lets it go and keeps knowing its file, so that its info answers get_IsLoaded
    // 0 and get_Content opens the file again. A document bound to no file is forgotten. S_FALSE
    // for a document the manager does not know.
    HRESULT CloseDocument(IUnknown* document);

private:
    std::string m_projectFolder;
    ContainerRootObject* m_root;
    ExtensionObject* m_extension;
    std::vector<std::function<void()>> m_closeSteps;
};

// A new instance of the logic that the moniker "ModuleManager!<extension>!<name>" names: made from
// the logic's component, connected to the container root and to the extension (so that it is
// activated) and held by the caller alone. A failure is recorded as the last error. Logged as
// "Host::NewLogicInstance <moniker>", and breakable.
HRESULT NewLogicInstance(IHFContainerRoot* root, const std::string& moniker, IHFLogic** logic);

// The state of the extension's named logic under a root of this host, as the host itself reads it
// (the simulated server taking a job's settings): nothing logged, no fault planned. A failure is
// recorded as the last error.
HRESULT ExtensionLogicState(IHFContainerRoot* root, const std::string& logic, IHFState** state);

}  // namespace Host
