// The job template of indexing jobs: its state holds the application settings, and it fills the
// daemon name from the default server when that is empty.
#pragma once

#include <string>

#include "frame/component_glue.h"

// Its map lists the plain logic's faces in an order of its own.
class CDiffractionJobTemplate
    : public CInterfaceMapped<CDiffractionJobTemplate, CPlainLogic<IKTDiffractionJobTemplate,
                                                                   IID_IKTDiffractionJobTemplate>> {
public:
    HRESULT FinalActivation() override;
    HRESULT FillDaemonName() override;

protected:
    ~CDiffractionJobTemplate() override = default;

private:
    std::string GetStateString(const char* name);
    void FillDaemonNameOnce();

    friend Mapped;
    using Self = CDiffractionJobTemplate;
    static const InterfaceMapEntry<Self> kInterfaceMap[5];
};
