// The structure-solution component.
#include "solve/quellan_exe.h"

#include "frame/component_table.h"

HRESULT CreateQuellanExe(CQorUnknown** out) {
    return CreateGuarded<CQuellanExe>(CLSID_QuellanExe, IID_IKTQuellan,
                                      "Coulld not create an instance of QuellanExe", out);
}

// The structure-solution job is not built in this module yet.
HRESULT CQuellanExe::Solve(IUnknown*, IUnknown*) {
    return E_NOTIMPL;
}
