// The document event handler that keeps a chart's marker and a trajectory's frame in step.
#pragma once

#include "frame/component_glue.h"

class CQuarzelEventHandler : public CQorUnknown,
                             public ISupportErrorInfo,
                             public IHFDocEventHandler,
                             public CHFContainerRootConsumerImpl {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT HandleEvent(IHFDocumentRoot* first, IHFDocumentRoot* second, LONG code, VARIANT value) override;

protected:
    CQuarzelEventHandler() = default;
    ~CQuarzelEventHandler() override = default;

private:
    using Self = CQuarzelEventHandler;
    static const InterfaceMapEntry<Self> kInterfaceMap[3];
};
