// The label or raw value of an enumerated property of a host state.
#pragma once

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

HRESULT GetEnumerationLabel(IHFState* state, QorBSTR name, QorBSTR& label);
HRESULT GetEnumerationValue(IHFState* state, QorBSTR name, VARIANT* value);
