// The simulated server's refinement program: what a submitted "PowderRefinement" job runs in its
// server folder, with the refinement numerics of the server library.
//
// What it reads: the method from the job state's "TaskTypeDescription" ("Pawley" or "Rietveld";
// no server here offers "Pareto"), the experiment from the input file that the script's first
// file marker named (an ".xcd" chart: graph 1 of chart 1), the structure from the job's task (its
// first module), the diffraction settings from the project's "QuarzelState" and the cycles and
// convergence limit from its "PowderRefinement" state, as they are when the job runs.
//
// What it writes, named after the job's prefix ("Job1"), Rwp in percent in every one:
//   "Job1 Status.txt"    the method, the cycles, Rwp before and after and the refined cell; or
//                        why nothing was refined, the only file of such a run
//   "Job1.xsd"           the refined structure
//   "Job1.xcd"           the observed and the calculated pattern
//   "Job1 E vs Rwp.xcd"  Rwp by cycle (the server has no energy model, as the chart's title says)
//   "Job1.xtd"           a trajectory document of one frame per cycle, each holding "Rwp" and
//                        "Step Number" (the cycle)
//   "Job1.trj"           the same cycles in the server's trajectory file (step number and Rwp,
//                        the atoms in the cell of each cycle), beside the ".xtd"
//   "Job1.htm"           the report, its stylesheet and banner those of the server's own
//                        Graphics folder (beside the jobs' folders)
#pragma once

#include <functional>
#include <string>

#include "host/job_manager.h"

namespace Host {

// Told of each file once it is whole in the server folder, but the ".trj" (the host opens no
// such kind): its server name, and whether it is the run's status text.
using RunFileWritten = std::function<void(const std::string& serverName, bool statusText)>;

// Runs the refinement of the submitted job. Every file written is a run file of the job
// (CManagedJob::RunFiles), to come back with the results. A run that refines nothing (a Pareto
// job, a job whose input does not serve) writes its status text alone and answers S_FALSE; a
// file that cannot be written ends the run with that failure, its reason the last error.
HRESULT RunRefinementProgram(CManagedJob& job, const RunFileWritten& written);

}  // namespace Host
