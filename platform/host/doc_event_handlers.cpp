// The document-event-handler manager of the stand-in host.
#include "host/doc_event_handlers.h"

#include <string>

#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/model_document.h"

namespace Host {

// The container root as the handlers see it. The root owns the manager and the manager its
// handlers, so a handler that held the root itself would keep the whole host alive; this link
// forwards every call and fails them once the manager has gone.
class CContainerRootLink final : public WemuObject<IHFContainerRoot> {
public:
    // Takes no reference on the root, so the pointer is good only while the root lives or until
    // Cut is called.
    explicit CContainerRootLink(IHFContainerRoot* root) : m_root(root) {}
    // Handlers may keep their own reference to this object, so it can outlive the manager.
    // Clearing the pointer makes their later calls fail instead of reaching a root that may be
    // gone.
    void Cut() { m_root = nullptr; }

    HRESULT get_ModuleManager(IHFModuleManager** out) override {
        return Forward(&IHFContainerRoot::get_ModuleManager, out);
    }
    HRESULT get_DocumentManager(IHFDocumentManager** out) override {
        return Forward(&IHFContainerRoot::get_DocumentManager, out);
    }
    HRESULT get_ScopeManager(IHFScopeManager** out) override {
        return Forward(&IHFContainerRoot::get_ScopeManager, out);
    }
    HRESULT get_StateManager(IHFStateManager** out) override {
        return Forward(&IHFContainerRoot::get_StateManager, out);
    }
    HRESULT get_ViewManager(IHFViewManager** out) override {
        return Forward(&IHFContainerRoot::get_ViewManager, out);
    }
    HRESULT get_JobManager(IHFJobManager** out) override {
        return Forward(&IHFContainerRoot::get_JobManager, out);
    }
    HRESULT get_DocEventHandlerManager(IHFDocEventHandlerManager** out) override {
        return Forward(&IHFContainerRoot::get_DocEventHandlerManager, out);
    }
    HRESULT get_GuiManager(IHFGuiManager** out) override {
        return Forward(&IHFContainerRoot::get_GuiManager, out);
    }
    HRESULT get_DisconnectedServerManager(IHFDisconnectedServerManager** out) override {
        return Forward(&IHFContainerRoot::get_DisconnectedServerManager, out);
    }
    HRESULT get_OperationManager(IHFOperationManager** out) override {
        return Forward(&IHFContainerRoot::get_OperationManager, out);
    }
    HRESULT get_DiskManager(IHFDiskManager** out) override {
        return Forward(&IHFContainerRoot::get_DiskManager, out);
    }
    HRESULT get_FolderManager(IHFFolderManager** out) override {
        return Forward(&IHFContainerRoot::get_FolderManager, out);
    }
    HRESULT get_Project(IHFProject** out) override {
        return Forward(&IHFContainerRoot::get_Project, out);
    }

private:
    // T is deduced from the getter and its out parameter, so one body serves getters of different
    // interfaces and the check for a cut link stands in one place. With a root, the root's own
    // status comes back unchanged. Without one, the out pointer is set to null, if given, and the
    // call returns E_UNEXPECTED.
    template <typename T>
    HRESULT Forward(HRESULT (IHFContainerRoot::*call)(T**), T** out) {
        if (m_root) return (m_root->*call)(out);
        if (out) *out = nullptr;
        QorResult::SetLastError(E_UNEXPECTED, "The host has closed.");
        return E_UNEXPECTED;
    }

    IHFContainerRoot* m_root;
};

// One registered pair of documents with its handler. The listeners capture a reference to this
// object, so its address must not change while they are registered.
struct CDocEventHandlerManager::Link {
    QorComPtr<IHFDocumentRoot> first;
    QorComPtr<IHFDocumentRoot> second;
    QorComPtr<IHFDocEventHandler> handler;
    // Each entry pairs a source with the cookie that removes its listener. The reference keeps the
    // source alive for that removal even if its document has cleared its charts meanwhile.
    std::vector<std::pair<QorComPtr<CChartLinkedValue>, int>> linkedValues;
    std::vector<std::pair<QorComPtr<CTrajectoryObject>, int>> trajectories;
};

CDocEventHandlerManager::CDocEventHandlerManager(IHFContainerRoot* root)
    : m_rootLink(WemuNew<CContainerRootLink>(root)) {}

// The order matters: Clear calls OnDisconnect while the link still forwards, so handlers can reach
// the root for their last work. Only then is the link cut and the manager's reference released.
CDocEventHandlerManager::~CDocEventHandlerManager() {
    Clear();
    m_rootLink->Cut();
    m_rootLink->Release();
}

// Nothing is recorded until the handler exists and has accepted the container, so a failed call
// leaves no listener and no entry behind. Pairs are not compared with earlier ones: registering
// the same pair twice gives two handlers, and both hear each change.
HRESULT CDocEventHandlerManager::RegisterHandler(IHFDocumentRoot* first, IHFDocumentRoot* second,
                                                 BSTR handlerProgId) {
    std::string progId = WemuExports::BstrToUtf8(handlerProgId);
    HOST_ENTER("IHFDocEventHandlerManager::RegisterHandler", progId);
    if (!first || !second) return Refuse(E_POINTER, "A link needs two documents.");
    CLSID clsid;
    HRESULT status = WemuExports::CLSIDFromProgIDUtf8(progId, &clsid);
    if (FAILED(status)) return Refuse(status, "The handler " + progId + " is not registered.");
    auto link = std::make_unique<Link>();
    status = WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                           IID_IHFDocEventHandler, link->handler.OutVoid());
    if (FAILED(status)) return Refuse(status, "The handler " + progId + " cannot be made.");
    // This interface is optional. A handler without it is still linked, but gets neither OnConnect
    // nor OnDisconnect.
    QorComPtr<IHFContainerRootConsumer> consumer(link->handler.Get(), IID_IHFContainerRootConsumer,
                                                 false);
    if (consumer) {
        status = consumer->OnConnect(m_rootLink);
        if (FAILED(status))
            return Refuse(status, "The handler " + progId + " refused the container.");
    }
    link->first = QorComPtr<IHFDocumentRoot>(first);
    link->second = QorComPtr<IHFDocumentRoot>(second);
    Listen(*link, first, second);
    // Events run both ways: a change in the first document is sent as (first, second), one in the
    // second as (second, first). For a document linked to itself, a second pass would send each
    // change twice.
    if (second != first) Listen(*link, second, first);
    // Moving the unique_ptr leaves the Link at its heap address, so the references captured by
    // Listen stay valid, also when the vector grows.
    m_links.push_back(std::move(link));
    return S_OK;
}

void CDocEventHandlerManager::Clear() {
    for (const std::unique_ptr<Link>& link : m_links) {
        // Listeners go before OnDisconnect, so changes the handler makes to these sources while
        // disconnecting do not come back to it as events.
        for (auto& [value, cookie] : link->linkedValues) value->RemoveListener(cookie);
        for (auto& [trajectory, cookie] : link->trajectories) trajectory->RemoveListener(cookie);
        QorComPtr<IHFContainerRootConsumer> consumer(link->handler.Get(),
                                                     IID_IHFContainerRootConsumer, false);
        if (consumer) consumer->OnDisconnect(m_rootLink);
    }
    m_links.clear();
}

// The link keeps both documents, so the raw pointers the listeners hold stay valid while they are
// registered.
void CDocEventHandlerManager::Listen(Link& link, IHFDocumentRoot* document,
                                     IHFDocumentRoot* other) {
    // A document that is neither a chart document nor a trajectory model gets no listener here,
    // yet its registration succeeds and it can still be the other side of an event.
    CDocumentBase* base = DocumentOf(document);
    if (auto* chartDocument = dynamic_cast<CChartDocument*>(base)) {
        // Charts count from 1 and are taken as they stand at registration: with two charts,
        // indexes 1 and 2 each get a listener, and a chart added later gets none from this link.
        for (LONG index = 1; index <= chartDocument->ChartCount(); ++index) {
            CChartLinkedValue& value = chartDocument->Chart(index)->LinkedValue();
            int cookie = value.AddListener([this, &link, document, other](const QorVariant& moved) {
                Send(link, document, other, 1, moved);
            });
            link.linkedValues.emplace_back(QorComPtr<CChartLinkedValue>(&value), cookie);
        }
    } else if (auto* model = dynamic_cast<CModelDocument*>(base); model && model->IsTrajectory()) {
        CTrajectoryObject* trajectory = model->Trajectory();
        int cookie = trajectory->AddListener([this, &link, document, other](LONG frame) {
            // The frame is wrapped as a variant so both kinds of source share Send, and the code
            // tells them apart: 1 for a linked value, 2 for a frame. Frame 12 in the second
            // document arrives as (second, first, 2, 12).
            Send(link, document, other, 2, QorVariant::Int(frame));
        });
        link.trajectories.emplace_back(QorComPtr<CTrajectoryObject>(trajectory), cookie);
    }
}

void CDocEventHandlerManager::Send(Link& link, IHFDocumentRoot* changed, IHFDocumentRoot* other,
                                   LONG code, const QorVariant& value) {
    // When Enter fails, the event is dropped: the handler is not called and the last event status
    // keeps its earlier value.
    if (FAILED(Enter("IHFDocEventHandler::HandleEvent",
                     std::to_string(code) + " " + ValueField(value))))
        return;
    // Held for the call: the link may be dropped while the handler runs.
    QorComPtr<IHFDocEventHandler> handler = link.handler;
    // The listener has no result to return, so a handler's failure is only stored here, until the
    // next event from any link overwrites it.
    m_lastEventStatus = handler->HandleEvent(changed, other, code, value.Get());
}

CDocEventHandlerManager* NewDocEventHandlerManager(IHFContainerRoot* root) {
    return WemuNew<CDocEventHandlerManager>(root);
}

}  // namespace Host
