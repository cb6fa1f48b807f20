// The indexing settings as the program rules keep them, and the peak grid an indexing run reads.
#pragma once

#include "host/in_memory_host.h"
#include "qor/qor_types.h"

namespace demo {

// Chooses each indexing program in turn in the "PowderIndexing" state and prints the settings
// an indexing run reads (program, crystal systems, cell edges, and whether the job may run
// synchronously), then prints the bundled rutile peak grid, leaves a copy in the project's
// documents folder and hands the grid back.
QorComPtr<IPKGridDocument> ShowIndexingSettings(Host::InMemoryHost& host);

}  // namespace demo
