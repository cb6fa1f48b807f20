// The demo's linked documents: a chart's marker and a trajectory's frame kept in step by the
// module's document event handler.
#pragma once

#include "host/in_memory_host.h"

namespace demo {

// Links a small chart to a three-frame trajectory, moves each in turn and prints where the other
// went; exits on failure.
void ShowLinkedDocuments(Host::InMemoryHost& host);

}  // namespace demo
