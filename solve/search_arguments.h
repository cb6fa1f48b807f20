// What both structure-solution components hand the server library's search entries besides the
// documents: the experimental pattern, the diffraction state, the refinement state and the
// managers, each checked before the entry runs.
#pragma once

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"

struct SearchArguments {
    QorComPtr<IHFState> refinementState;
    QorComPtr<IHFContainerRoot> root;
    QorComPtr<IHFScopeManager> scopes;
};

// The graph handed to Solve, which must be there.
QorComPtr<IPKChart2dGraph> RequireExperimentalPattern(IUnknown* graph);
// The contained state of the logic "QuarzelState".
QorComPtr<IHFState> ReadDiffractionState(IHFContainerRoot* root);
// The checks of the states and managers, in the order the entries' callers make them; the
// document manager is required but not handed on.
SearchArguments GatherSearchArguments(const CQorLogicImpl& component, IHFState* diffractionState);
