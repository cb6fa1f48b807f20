// The state definitions of every logic of the module's extension "KTXQuarzel.Extension".
#pragma once

namespace Host {

// Defines the state of each logic, each from its own source (idempotent).
void DefineExtensionStates();

}  // namespace Host
