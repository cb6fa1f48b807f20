// The refinements of the demo: rutile refined in process by the Pawley and the Rietveld method
// against its simulated pattern, each from a copy with its edge a 1% too long, and a Pawley
// refinement launched as a job.
#pragma once

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

namespace demo {

// Prints for each in-process refinement the starting cell, Rwp before and after and the refined
// cell; then the job's task type, its input file and the script's line with the experiment path.
// Uses the host's job manager.
void RefineRutile(Host::InMemoryHost& host, IPKAtomistic3dDocument* rutile,
                  IPKChart2dDocument* pattern);

}  // namespace demo
