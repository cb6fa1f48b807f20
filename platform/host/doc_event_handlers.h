// The stand-in host's document-event-handler manager: links two documents through a handler
// component named by ProgID and tells the handler when either document moves (a chart's linked
// value, a trajectory's current frame).
#pragma once

#include <memory>
#include <vector>

#include "interfaces/hf_managers.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

class CContainerRootLink;

// Events sent to a link's handler, the changed document first:
// - 1, HandleEvent(chart, other, 1, value) when the linked value of a chart of a chart document
//   is put (charts present when the link was made);
// - 2, HandleEvent(trajectory, other, 2, VT_I4 frame) when the current frame of a trajectory
//   document changes.
// Each event is logged as "IHFDocEventHandler::HandleEvent <code> <value>"; a planned fault on that
// name drops the event.
class CDocEventHandlerManager final : public WemuObject<IHFDocEventHandlerManager> {
public:
    // The root owns the manager; it is borrowed here and handed to the handlers through a link
    // that does not keep it alive.
    explicit CDocEventHandlerManager(IHFContainerRoot* root);

    // Creates the handler by ProgID, connects it to the container root and links the documents.
    HRESULT RegisterHandler(IHFDocumentRoot* first, IHFDocumentRoot* second,
                            BSTR handlerProgId) override;

    // Host side.
    std::size_t LinkCount() const { return m_links.size(); }
    // What the handler answered to the last event sent; S_OK before any.
    HRESULT LastEventStatus() const { return m_lastEventStatus; }
    // Disconnects every handler and drops the links.
    void Clear();

private:
    struct Link;
    ~CDocEventHandlerManager() override;
    void Listen(Link& link, IHFDocumentRoot* document, IHFDocumentRoot* other);
    void Send(Link& link, IHFDocumentRoot* changed, IHFDocumentRoot* other, LONG code,
              const QorVariant& value);

    CContainerRootLink* m_rootLink;
    std::vector<std::unique_ptr<Link>> m_links;
    HRESULT m_lastEventStatus = S_OK;
};

// A new manager with its creation reference.
CDocEventHandlerManager* NewDocEventHandlerManager(IHFContainerRoot* root);

}  // namespace Host
