// The indexing jobs of the demo: one job of each program described for the bundled peak grid, and
// an ITO15 job on the simulated pattern run on the stand-in job manager, whose simulated server
// plays back the genuine ITO15 run recorded for the job's own input.
#pragma once

#include <string>

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

namespace demo {

// Describes (without starting) one job of each program for the peaks of the grid, which the active
// view then shows, and saves and prints the input file each job would upload. Jobs that were only
// described leave no folders behind.
void WriteInputFiles(Host::InMemoryHost& host, IPKGridDocument* peaks);

// Installs a job manager in the host, shows the pattern with its peak markers in the active view,
// starts an ITO15 job on it, prints the job's file-transfer items, server commands and import
// descriptor, and has the server play back the run recorded in <recording> (its input "itin" and
// the program's outputs "itout" and "itcout"); prints the results grid's summary and hands the grid
// back. Fails when the job ends in a failure (its input is not the recorded one).
QorComPtr<IPKGridDocument> RunIndexingJob(Host::InMemoryHost& host, const std::string& recording,
                                          IPKChart2dDocument* pattern);

}  // namespace demo
