// The pattern-simulation component.
#include "diffraction/powder_diffraction.h"

#include "frame/component_table.h"

HRESULT CreatePowderDiffraction(CQorUnknown** out) {
    return CreateGuarded<CPowderDiffraction>(CLSID_PowderDiffraction, IID_IKTPowderDiffraction,
                                             "Could not create an instance of PowderDiffraction", out);
}

HRESULT CPowderDiffraction::CalculatePattern(IUnknown*, IUnknown*, IPKChart2dDocument*, LONG, IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}

HRESULT CPowderDiffraction::CalculateFWHM(SAFEARRAY**, SAFEARRAY**) { return E_NOTIMPL; }
