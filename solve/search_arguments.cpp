// The arguments of the server library's structure-search entries.
#include "solve/search_arguments.h"

#include "frame/component_glue.h"
#include "server/server_library.h"

// Gathers and checks what a structure search needs before it starts. The pattern and the
// diffraction state come from calls of their own; the state is then passed to the gathering step,
// which tests that it is there and takes the rest from the component. The functions share no
// state, and a failed check leaves by an exception.
QorComPtr<IPKChart2dGraph> RequireExperimentalPattern(IUnknown* graph) {
    if (!graph)
        throw QorResult(E_INVALIDARG,
                        "Please select an experimental powder\npattern using the Exp. Data tab.",
                        0);
    return QorComPtr<IPKChart2dGraph>(graph, IID_IPKChart2dGraph, true);
}

QorComPtr<IHFState> ReadDiffractionState(IHFContainerRoot* root) {
    QorComPtr<IHFLogic> logic =
        CQuarzelCommon::GetQuarzelStateHolderLogic(QorComPtr<IUnknown>(root));
    QorComPtr<IHFState> state;
    // Only the status is checked here: a call that succeeds without a state returns an empty
    // pointer, which GatherSearchArguments refuses with E_POINTER.
    CheckStatus(Qor::CheckNullDereference(logic.Get())->get_State(state.Out()), E_FAIL,
                "Couldn't get the quarzel state");
    return state;
}

SearchArguments GatherSearchArguments(const CQorLogicImpl& component, IHFState* diffractionState) {
    if (!diffractionState) throw QorResult(E_POINTER, "Invalid quarzel state component.", 0);
    SearchArguments arguments;
    QorComPtr<IHFLogic> refinementLogic =
        CQuarzelCommon::GetLogic(QorComPtr<IUnknown>(component.ContainerRoot(true).Get()),
                                 "KTXQuarzel.Extension", "PowderRefinement");
    CheckStatus(Qor::CheckNullDereference(refinementLogic.Get())
                    ->get_State(arguments.refinementState.Out()),
                E_FAIL, "Couldn't get the refinement state");
    // A successful get_State can still leave the pointer empty, so this differs from the E_FAIL
    // above.
    if (!arguments.refinementState)
        throw QorResult(E_POINTER, "Invalid powder refinement component.", 0);
    // Tested for presence only; it is not part of the result.
    if (!component.State()) throw QorResult(E_POINTER, "Invalid quellan state component.", 0);

    // The managers below are built on this root, so it is checked first.
    arguments.root = ObtainContainerRoot(component);
    if (!arguments.root) throw QorResult(E_POINTER, "Invalid container component.", 0);
    CHFContainerRootConsumerBase managers(arguments.root);
    if (!managers.ObtainDocumentManager())
        throw QorResult(E_POINTER, "Invalid document manager component.", 0);
    arguments.scopes = managers.ObtainScopeManager();
    if (!arguments.scopes) throw QorResult(E_POINTER, "Invalid scope manager component.", 0);
    return arguments;
}
