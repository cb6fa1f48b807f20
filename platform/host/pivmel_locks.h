// What the host does with the result locks of its live-update utilities (pivmel.h) when a job is
// detached.
#pragma once

#include <string>

namespace Host {

// Drops every lock that Pivmel::DocumentLock took on documents whose files lie in the results
// folder.
void DropResultLocks(const std::string& resultsFolder);

}  // namespace Host
