// The job handler of refinement jobs.
#pragma once

#include "frame/job_events_sink.h"

class CPowderRefinementJobHandler : public CJobEventsSink {
protected:
    ~CPowderRefinementJobHandler() override = default;
};
