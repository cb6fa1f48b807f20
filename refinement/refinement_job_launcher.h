// The job launcher of refinements.
#pragma once

#include "frame/component_glue.h"

class CPowderRefinementJobLauncher
    : public CPlainLogic<IKTPowderRefinementJobLauncher, IID_IKTPowderRefinementJobLauncher> {
public:
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT Launch(IUnknown* scope, IUnknown* experimentalData) override;

protected:
    ~CPowderRefinementJobLauncher() override = default;

private:
    using Self = CPowderRefinementJobLauncher;
    static const InterfaceMapEntry<Self> kInterfaceMap[5];
};
