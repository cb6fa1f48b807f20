// The trajectory analysis of the demo: a finished structure search played back, its trajectory
// charted and listed in a study table by the "TRJAnalysis" component.
#pragma once

#include "host/in_memory_host.h"

namespace demo {

// Plays the server's part of a finished search: writes "Demo search.trj" (version 3000, HDR
// "QPTR", two cycles of 100 steps) with the server's trajectory writer and the matching trajectory
// document "Demo search.xtd" with the same values per frame. Then has the component chart Rwp
// against the step number and the energy against the temperature through its dispatch interface,
// prints and saves both charts, and fills a study table from the trajectory document, printing its
// head. Last, charts Rwp against the step number of every trajectory that the structure-solution
// job's search left in the server folder (a failure there is printed, not fatal).
void AnalyseDemoSearch(Host::InMemoryHost& host);

}  // namespace demo
