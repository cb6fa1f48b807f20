// The linked-document event handler.
#include "frame/quarzel_event_handler.h"

#include "frame/component_table.h"

const InterfaceMapEntry<CQuarzelEventHandler> CQuarzelEventHandler::kInterfaceMap[3] = {
    {&IID_IHFDocEventHandler, [](Self* c) -> IUnknown* { return static_cast<IHFDocEventHandler*>(c); }},
    {&IID_ISupportErrorInfo, [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFContainerRootConsumer, [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreateQuarzelEventHandler(CQorUnknown** out) { return CreatePlain<CQuarzelEventHandler>(out); }

HRESULT CQuarzelEventHandler::DelegatedQueryInterface(REFIID iid, void** out) {
    return InterfaceMapQuery(this, kInterfaceMap, 0, iid, out);
}
HRESULT CQuarzelEventHandler::InterfaceSupportsErrorInfo(REFIID iid) {
    return InterfaceMapQuery(this, kInterfaceMap, 1, iid, nullptr);
}

HRESULT CQuarzelEventHandler::HandleEvent(IHFDocumentRoot*, IHFDocumentRoot*, LONG, VARIANT) { return E_NOTIMPL; }
