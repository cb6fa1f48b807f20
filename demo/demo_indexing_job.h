// An ITO15 indexing job for the bundled rutile lines, run on the stand-in job manager and played
// back by the simulated job server from the genuine ITO15 listing.
#pragma once

#include <string>

#include "host/in_memory_host.h"
#include "qor/qor_types.h"

namespace demo {

// Installs a job manager in the host, shows the peaks document in the active view (a grid of the
// rutile lines read from <dataFolder>/itin when none is given), starts an ITO15 job on the pattern
// (a chart of those lines when none is given), prints the job's file-transfer items, server
// commands and import descriptor, then plays back <dataFolder>/itout and itcout as the program's
// output, prints the results grid's summary and hands the grid back (null when the run failed).
QorComPtr<IPKGridDocument> RunIndexingJob(Host::InMemoryHost& host, const std::string& dataFolder,
                                          IHFDocumentRoot* peaksDocument = nullptr,
                                          IUnknown* pattern = nullptr);

// Describes (without starting) one job of each program for the rutile lines of
// <dataFolder>/itin and saves and prints the input file each job would upload.
void WriteInputFiles(Host::InMemoryHost& host, const std::string& dataFolder);

}  // namespace demo
