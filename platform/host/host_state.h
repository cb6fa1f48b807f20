// The stand-in host's states: typed properties made from a state definition, read and written by
// name, with synchronous change notifications to the advised sinks.
#pragma once

#include <string>
#include <vector>

#include "host/state_definitions.h"
#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

namespace Host {

// A new state of the definition (empty when null), holding its creation reference.
IHFState* NewState(const std::string& name, const StateDefinition* definition);

// Host side, not logged: the properties of a state made here, in the order of its definition,
// each with its value (nothing for another state).
struct StateValue {
    std::string name;
    QorVariant value;
};
std::vector<StateValue> StateValuesOf(IHFState* state);
// Host side, not logged and telling no sink: stores the value in the property of that name,
// converted to its kind. E_INVALIDARG with the host's text for a property the state lacks or a
// value its kind refuses.
HRESULT StoreStateValue(IHFState* state, const std::string& name, const QorVariant& value);

}  // namespace Host
