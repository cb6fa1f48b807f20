// Reaching the diffraction state through the server library's lookup of its holder logic.
#include "diffraction/diffraction_state_access.h"

#include "server/server_library.h"

DiffractionState GetDiffractionState(IUnknown* rootOrExtension) {
    DiffractionState found;
    found.logic = CQuarzelCommon::GetQuarzelStateHolderLogic(QorComPtr<IUnknown>(rootOrExtension));
    HRESULT status = Qor::CheckNullDereference(found.logic.Get())->get_State(found.state.Out());
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_FAIL, "Couldn't get the quarzel state", 0);
    found.values = QorComPtr<IHFStateValues>(found.state.Get(), IID_IHFStateValues, false);
    return found;
}
