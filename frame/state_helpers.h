// The label or raw value of an enumerated property of a host state.
#pragma once

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

// Both return a status and raise nothing, their errors recorded under the null identifiers: the
// shared helpers that every component reading an enumeration calls, so each keeps a guard of its
// own.
HRESULT GetEnumerationLabel(IHFState* state, QorBSTR name, QorBSTR& label);
HRESULT GetEnumerationValue(IHFState* state, QorBSTR name, VARIANT* value);
