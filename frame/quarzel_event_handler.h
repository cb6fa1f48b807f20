// The document event handler that keeps a chart's marker and a trajectory's frame in step.
#pragma once

#include "frame/component_glue.h"

class CQuarzelEventHandler
    : public CInterfaceMapped<CQuarzelEventHandler, CQorUnknown, ISupportErrorInfo,
                              IHFDocEventHandler, CHFContainerRootConsumerImpl> {
public:
    HRESULT HandleEvent(IHFDocumentRoot* first, IHFDocumentRoot* second, LONG code,
                        VARIANT value) override;

protected:
    CQuarzelEventHandler() = default;
    ~CQuarzelEventHandler() override = default;

private:
    friend Mapped;
    using Self = CQuarzelEventHandler;
    static const InterfaceMapEntry<Self> kInterfaceMap[3];

    void MoveTrajectory(IHFDocumentRoot* trajectoryDocument, std::int32_t frame);
    void MoveLinkedValue(IHFDocumentRoot* chartDocument, std::int32_t value);
};

// Links a chart and a trajectory document through this handler in the host's document-event
// manager; raises on failure.
void RegisterQuarzelEventHandler(QorComPtr<IHFContainerRoot> containerRoot,
                                 QorComPtr<IHFDocumentRoot> first,
                                 QorComPtr<IHFDocumentRoot> second);
