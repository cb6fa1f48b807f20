// The stand-in host's states: typed properties made from a state definition, read and written by
// name, with synchronous change notifications to the advised sinks.
#pragma once

#include <string>

#include "host/state_definitions.h"
#include "interfaces/hf_core.h"

namespace Host {

// A new state of the definition (empty when null), holding its creation reference.
IHFState* NewState(const std::string& name, const StateDefinition* definition);

}  // namespace Host
