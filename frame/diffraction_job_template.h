// The job template of indexing jobs: its state holds the application settings, and it fills the
// daemon name from the default server when that is empty.
#pragma once

#include <string>

#include "frame/component_glue.h"

class CDiffractionJobTemplate
    : public CPlainLogic<IKTDiffractionJobTemplate, IID_IKTDiffractionJobTemplate> {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT FinalActivation() override;
    HRESULT FillDaemonName() override;

protected:
    ~CDiffractionJobTemplate() override = default;

private:
    std::string GetStateString(const char* name);
    void FillDaemonNameOnce();

    using Self = CDiffractionJobTemplate;
    static const InterfaceMapEntry<Self> kInterfaceMap[5];
};
