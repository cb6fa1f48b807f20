// An ITO15 indexing job for the bundled rutile lines, run on the stand-in job manager and played
// back by the simulated job server from the genuine ITO15 listing.
#pragma once

#include <string>

#include "host/in_memory_host.h"

namespace demo {

// Installs a job manager in the host, shows a grid of the rutile lines read from
// <dataFolder>/itin in the active view, starts an ITO15 job on a pattern chart of them, prints the
// job's file-transfer items, server commands and import descriptor, then plays back
// <dataFolder>/itout and itcout as the program's output and prints where the results grid went.
void RunIndexingJob(Host::InMemoryHost& host, const std::string& dataFolder);

}  // namespace demo
