// The diffraction state as the pattern simulation and the figures-of-merit server reach it: the
// state of the logic that the server library finds, and its typed values.
#pragma once

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

struct DiffractionState {
    QorComPtr<IHFLogic> logic;
    QorComPtr<IHFState> state;
    QorComPtr<IHFStateValues> values;  // null when the state has none
};

// From a container root or an extension. Raises E_FAIL "Couldn't get the quarzel state" when the
// logic's state cannot be had.
DiffractionState GetDiffractionState(IUnknown* rootOrExtension);
