// State definition of the indexing component's logic "PowderIndexing".
#pragma once

namespace Host {

// Defines the "PowderIndexing" state: program, crystal systems, cell limits, density data, the
// ITO15 and Vormix options and the peak-search parameters, with their defaults.
void DefinePowderIndexingState();

}  // namespace Host
