// The indexing settings as the program rules keep them, and the peak grid an indexing run reads.
#pragma once

#include "host/in_memory_host.h"

namespace demo {

// Chooses each indexing program in turn in the "PowderIndexing" state and prints the settings
// an indexing run reads (program, crystal systems, cell edges, and whether the job may run
// synchronously), then prints the bundled rutile peak grid and leaves a copy in the project's
// documents folder.
void ShowIndexingSettings(Host::InMemoryHost& host);

}  // namespace demo
