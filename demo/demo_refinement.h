// The refinements of the demo: rutile refined in process by the Pawley and the Rietveld method
// against its simulated pattern, each from a copy with its edge a 1% too long, and a Pawley
// refinement launched as a job that the simulated server runs and the job handler follows.
#pragma once

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

namespace demo {

// Prints for each in-process refinement the starting cell, Rwp before and after and the refined
// cell; then the job's task type, its input file and the script's line with the experiment path,
// each event of the job with the handler's answer, Rwp before and after and the refined cell of
// the job's structure, the report's links before and after their rewrite, the study table's head,
// the results folder and the documents shown. Uses the host's job manager.
void RefineRutile(Host::InMemoryHost& host, IPKAtomistic3dDocument* rutile,
                  IPKChart2dDocument* pattern);

}  // namespace demo
