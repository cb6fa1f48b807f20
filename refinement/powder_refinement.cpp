// The refinement client component. Refinement is not built in this module yet: its operations
// answer E_NOTIMPL.
#include "refinement/powder_refinement.h"

#include "frame/component_table.h"

HRESULT CreatePowderRefinement(CQorUnknown** out) {
    return CreateGuarded<CPowderRefinement>(CLSID_PowderRefinement, IID_IKTPowderRefinement,
                                            "Could not create an instance of PowderRefinement",
                                            out);
}

HRESULT CPowderRefinement::Refine(IUnknown*, IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation1(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*,
                                      IUnknown*, LONG) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation2(IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation3(IUnknown*, IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation4(IUnknown*, IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation5(IUnknown*, IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation6(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*,
                                      IUnknown*) {
    return E_NOTIMPL;
}
HRESULT CPowderRefinement::Operation7(IUnknown*, IUnknown*, IUnknown*, IUnknown*, IUnknown*,
                                      IUnknown*) {
    return E_NOTIMPL;
}
