// The extension's logics and where their state definitions come from.
#include "host/extension_states.h"

#include "host/powder_indexing_definitions.h"
#include "host/state_definitions.h"

namespace Host {

void DefineExtensionStates() {
    DefineQuarzelState();
    DefineQuellanState();
    DefineDiffJobTemplateState();
    DefinePowderRefinementState();
    DefinePowderIndexingState();
    DefineTRJAnalysisState();
}

}  // namespace Host
