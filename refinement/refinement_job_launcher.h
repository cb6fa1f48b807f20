// The job launcher of refinements.
#pragma once

#include "frame/component_glue.h"

class CPowderRefinementJobLauncher
    : public CPlainLogic<IKTPowderRefinementJobLauncher, IID_IKTPowderRefinementJobLauncher> {
public:
    HRESULT Launch(IUnknown* scope, IUnknown* experimentalData) override;

protected:
    ~CPowderRefinementJobLauncher() override = default;
};
