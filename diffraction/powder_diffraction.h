// The pattern-simulation component: a simulated pattern into a chart, and peak widths.
#pragma once

#include "frame/component_glue.h"

// Offers the simulated pattern and the peak widths as COM calls that report failure through their
// HRESULT.
class CPowderDiffraction
    : public CStateFollowingLogic<IKTPowderDiffraction, CLSID_PowderDiffraction,
                                  IID_IKTPowderDiffraction> {
public:
    HRESULT CalculatePattern(IUnknown* scope, IUnknown* passThrough,
                             IPKChart2dDocument* chartDocument, LONG unused,
                             IUnknown* reflectionList, IUnknown* powderUtilities) override;
    HRESULT CalculateFWHM(SAFEARRAY** twoTheta, SAFEARRAY** fwhm) override;

protected:
    // Being protected, it keeps outside code from deleting the object directly or placing it on
    // the stack.
    ~CPowderDiffraction() override = default;
};
