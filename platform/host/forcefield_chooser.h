// The suite's forcefield chooser as a logic the host can add to an extension ("ForcefieldChooser";
// the extension has none by default).
#pragma once

#include <string>

#include "interfaces/hf_core.h"

namespace Host {

// A logic answering IKTForcefieldChooser2 with the forcefield's name, with its creation reference.
IHFLogic* NewForcefieldChooser(const std::string& forcefield);

}  // namespace Host
