// The structure-solution launch of the demo: a start model of rutile with one oxygen misplaced,
// launched with the simulated pattern as a "Quellan" job on the stand-in job manager.
#pragma once

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

namespace demo {

// Saves "Rutile start" (rutile's cell and symmetry, Ti at 2a, O at (0.22, 0.22, 0)) in the
// project, has the "Quellan" component solve it against the pattern's graph, and prints the job:
// its prefix, items, server command, the files on the server and in the results folder, and the
// search's input file.
void LaunchStructureSolution(Host::InMemoryHost& host, IPKAtomistic3dDocument* rutile,
                             IPKChart2dDocument* pattern);

}  // namespace demo
