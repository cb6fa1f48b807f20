// The refinement client component.
#pragma once

#include "frame/component_glue.h"

class CPowderRefinement : public CStateFollowingLogic<IKTPowderRefinement, CLSID_PowderRefinement,
                                                      IID_IKTPowderRefinement> {
public:
    HRESULT Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) override;
    HRESULT Operation1(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*,
                       LONG) override;
    HRESULT Operation2(IUnknown*, IUnknown*) override;
    HRESULT Operation3(IUnknown*, IUnknown*, IUnknown*) override;
    HRESULT Operation4(IUnknown*, IUnknown*, IUnknown*) override;
    HRESULT Operation5(IUnknown*, IUnknown*, IUnknown*) override;
    HRESULT Operation6(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*) override;
    HRESULT Operation7(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*) override;

protected:
    ~CPowderRefinement() override = default;
};
