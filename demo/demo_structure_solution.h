// The structure solution of the demo: a molecule of 13 atoms moved away from where it lies in its
// crystal, launched against the true crystal's pattern as a "Quellan" job on the stand-in job
// manager, whose server runs the structure search.
#pragma once

#include "host/in_memory_host.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"

namespace demo {

// Simulates the true crystal's pattern, saves "Molecule start" in the project, has the "Quellan"
// component solve it against the pattern's graph, prints the job (its prefix, items, server
// command, files and input file), and has the server run it to its end: every tenth statistics
// message, the best Rwp, the files left on the server and what the job did.
void LaunchStructureSolution(Host::InMemoryHost& host);

// The demo molecule, a model of the project: 3-chloro-5-nitrobenzoic acid where it lies in its
// P2_1/c crystal, one motion group of all of it and the carboxyl's torsion twister.
QorComPtr<IHFDocumentRoot> NewMoleculeModel(Host::InMemoryHost& host);
// The true crystal's pattern under the project's diffraction settings from 5 to 40 degrees, step
// 0.02, in a chart of the project.
QorComPtr<IPKChart2dDocument> SimulateMoleculePattern(Host::InMemoryHost& host,
                                                      IHFDocumentRoot* truth);
// Where a search starts: the molecule turned and moved away, its carboxyl turned to 70 degrees.
QorComPtr<IHFDocumentRoot> NewMoleculeStart(Host::InMemoryHost& host);

}  // namespace demo
