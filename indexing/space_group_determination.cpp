// The automatic space-group determination: the diffraction and refinement states, the host's
// managers and the caller's objects handed in one call to the server library, which leaves its
// ranked candidates in a one-sheet grid of 14 columns.
#include <array>

#include "indexing/powder_indexing.h"
#include "server/server_library.h"

namespace {

// The library's argument array: the scope at 0, the experimental data at 2, the rest unused.
constexpr LONG kArgumentCount = 8;
constexpr std::size_t kScopeArgument = 0;
constexpr std::size_t kExperimentalDataArgument = 2;

// The contained state of a logic the library looked up. A logic it cannot reach leaves the state
// missing, so that the check of that state reports which one.
QorComPtr<IHFState> StateOfLogic(const QorComPtr<IHFLogic>& logic, const char* failure) {
    QorComPtr<IHFState> state;
    if (!logic) return state;
    HRESULT status = logic->get_State(state.Out());
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_FAIL, failure, 0);
    return state;
}

void Require(const void* item, const char* message) {
    if (!item) throw QorResult(E_POINTER, message, 0);
}

QorComPtr<IUnknown> AsUnknown(const QorComPtr<IHFContainerRoot>& root) {
    return QorComPtr<IUnknown>(root.Get());
}

}  // namespace

HRESULT CPowderIndexing::DetermineSpaceGroup(IUnknown* scope, IUnknown* experimentalData,
                                             IUnknown* document) {
    return CaughtToResult(CLSID_PowderIndexing, IID_IKTPowderIndexing, [&] {
        QorComPtr<IHFLogic> diffractionLogic =
            CQuarzelCommon::GetQuarzelStateHolderLogic(AsUnknown(ContainerRoot(true)));
        QorComPtr<IHFState> diffractionState =
            StateOfLogic(diffractionLogic, "Couldn't get the quarzel state");
        QorComPtr<IHFLogic> refinementLogic = CQuarzelCommon::GetLogic(
            AsUnknown(ContainerRoot(true)), "KTXQuarzel.Extension", "PowderRefinement");
        QorComPtr<IHFState> refinementState =
            StateOfLogic(refinementLogic, "Couldn't get the refinement state");

        Require(diffractionState.Get(), "Invalid state component.");
        Require(refinementState.Get(), "Invalid refinement state component.");
        QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
        Require(root.Get(), "Invalid container component.");
        Require(Managers().ObtainDocumentManager().Get(), "Invalid document manager component.");
        QorComPtr<IHFScopeManager> scopeManager = Managers().ObtainScopeManager();
        Require(scopeManager.Get(), "Invalid scope manager component.");
        Require(scope, "Invalid scope component.");
        Require(experimentalData, "Invalid Experimental Data.");
        Require(document, "Invalid Graph Document.");

        // The library takes the pointers as they are; no references are added for it.
        std::array<IUnknown*, kArgumentCount> arguments{};
        arguments[kScopeArgument] = scope;
        arguments[kExperimentalDataArgument] = experimentalData;
        LONG status = 0;
        asgMain(diffractionState.Get(), refinementState.Get(), root.Get(), scopeManager.Get(),
                arguments.data(), kArgumentCount, document, &status);
        if (status != 0)
            throw QorResult(
                E_UNEXPECTED,
                CQuarzelCommon::GetErrorMessage("Powder Refinement calculation failed."), 0);
        return S_OK;
    });
}
