// The documents a structure-solution job is launched with: the experiment chart made from the
// installed template, the trajectory document (a copy of the job's model whose atoms are numbered
// and which carries a trajectory object), the named model-update operation, and the server-side
// name of a transfer item. The launch, the job-events component, the live model handler and the
// in-process run do these on objects of their own: each operation takes the container root it
// works through (the managers are fetched from it at the point of use) and raises its failures.
// Handed no job, no pattern graph or no model document, an operation raises a bare E_INVALIDARG.
#pragma once

#include <functional>
#include <string>

#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

// "Model updated": the name and description of the operation a change of a model runs in, made on
// first use and kept until the module unloads.
const QorBSTR& ModelUpdatedText();

// The open operation "Model updated"; releasing it ends the operation.
QorComPtr<IHFOperation> BeginModelUpdateOperation(IHFContainerRoot* root);

// A new memory stream ("HFPersistence.MemoryStream"), opened for reading and writing and holding
// the document's content, saved through its persistence with the flags; it reads on from where the
// save began. Failures: "Can't find clsid for Memory Stream", "Can't Create Memory Stream", "Can't
// Open file stream for writing. ", "Unable to save to stream" (E_UNEXPECTED).
QorComPtr<IHFStream> SaveToMemoryStream(IHFPersistence* source, const QorVariant& flags);

// A new atomistic document holding what the job's model holds, copied through a memory stream.
QorComPtr<IHFDocumentRoot> CloneJobModel(IHFContainerRoot* root, IHFManagedJob* job);

// The source's content put into the target through a memory stream: a target that holds a document
// is emptied and filled in place, an empty one is first made by makeTarget.
void CopyThroughMemoryStream(IHFDocumentRoot* source, QorComPtr<IHFDocumentRoot>& target,
                             const std::function<QorComPtr<IHFDocumentRoot>()>& makeTarget);

// The atoms' "ID" set to 1..N in the order of the model's atom scope, in one operation.
void SetAtomIDs(IHFContainerRoot* root, IHFDocumentRoot* model);

// A "Trajectory" object under the model's tree root, of type "trj", in one operation.
void AddTrajectoryObject(IHFContainerRoot* root, IHFDocumentRoot* model);

// The host's installation folder; a folder manager the root does not give, or a failing
// get_CoreFolder, raises the host's last error with "Unable to obtain core folder".
std::string CoreFolder(IHFContainerRoot* root);

// The installed experiment template, opened as a detached copy, its one chart's first graph
// holding the pattern's points and the chart titled; not saved.
QorComPtr<IHFDocumentRoot> MakeExperimentChart(IHFContainerRoot* root, IPKChart2dGraph* pattern,
                                               const std::string& title);

// The chart document's one chart, its first graph holding the pattern's points and the chart
// titled, in one update of the document.
void FillExperimentChart(IHFDocumentRoot* document, IPKChart2dGraph* pattern,
                         const std::string& title);

// The job's item "Experiment", with the experiment chart exported to its local location.
void AddExperimentTransferItem(IHFContainerRoot* root, IPKChart2dGraph* pattern,
                               IHFManagedJob* job);

// When the state's "WriteTrajectory" reads true (any value but 0), the job's items
// "TrajectoryFileXTD" and "TrajectoryFileTRJ", with the trajectory document exported to the first
// one's local location; otherwise nothing.
void AddTrajectoryTransferItems(IHFContainerRoot* root, IHFStateValues* ownState,
                                IHFManagedJob* job);

// The server-side name of the job's item of that key (narrow text, UTF-8); emptied first.
void GetTrajectoryServerFileName(IHFManagedJob* job, const std::string& key, std::string& name);
