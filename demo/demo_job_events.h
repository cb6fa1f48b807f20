// What the demo shows of a job that the module's job-events component follows: the events and
// what the component answered, the live updates switched, the module state saved at the start,
// the status text opened and reloaded, and the handlers and the job let go at the end.
#pragma once

#include <string>
#include <vector>

#include "host/in_memory_host.h"
#include "host/job_manager.h"
#include "host/job_server.h"

namespace demo {

// A status text of the server's own, reported as ready: its content is copied into the job's
// server folder (as the file it stands for) from a file of that folder named after the event.
Host::JobEvent StatusTextReady(const Host::CManagedJob& job, const std::string& content, int turn);

// The host writes down the calls it serves from here on (a user's host keeps no such log).
void ObserveHostCalls();
// Prints what the component did and asked of the host since ObserveHostCalls, and stops the log;
// without liveMessages, the live messages and what the component did with them are left out.
void PrintFollowedJob(Host::InMemoryHost& host, const Host::CManagedJob& job,
                      bool liveMessages = true);

}  // namespace demo
