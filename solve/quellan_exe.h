// The structure-solution component that describes and submits a server job.
#pragma once

#include "frame/component_glue.h"

class CQuellanExe : public CStateFollowingLogic<IKTQuellan, CLSID_QuellanExe, IID_IKTQuellan> {
public:
    HRESULT Solve(IUnknown* modelScope, IUnknown* experimentalGraph) override;

protected:
    ~CQuellanExe() override = default;
};
