// The refinement client component. Refine runs a Pawley or Rietveld refinement in the server
// library's refinement component when "IsSynchronousJob" is set and the server's "RefineType" is 1
// or 2, and otherwise hands scope and pattern to the "PowderRefinementJobLauncher" logic, which
// submits a job. The seven other operations pass their arguments to the server unchanged.
#include "refinement/powder_refinement.h"

#include "frame/chart_helpers.h"
#include "frame/component_table.h"
#include "interfaces/bestan.h"
#include "interfaces/ruvex.h"
#include "server/server_library.h"

namespace {

constexpr const char kServerName[] = "PowderRefinement";
constexpr const char kLauncherLogic[] = "PowderRefinementJobLauncher";
constexpr const char kChartDocumentType[] = "VORovodozar.Chart2dDocument";
// These two types can run at once; every other value goes to the launcher. With "IsSynchronousJob"
// set and "RefineType" 9, for example, Refine still calls LaunchJob, and the launcher's task type
// for 9 is "Pareto".
constexpr LONG kPawley = 1;
constexpr LONG kRietveld = 2;

}  // namespace

HRESULT CreatePowderRefinement(CQorUnknown** out) {
    return CreateGuarded<CPowderRefinement>(CLSID_PowderRefinement, IID_IKTPowderRefinement,
                                            "Could not create an instance of PowderRefinement",
                                            out);
}

// Callers dereference the result without a null test, so an unusable server has to raise here and
// not come back empty. m_server is assigned last, after both the lookup and the interface query,
// so a raise from either leaves it empty and the next call starts over.
QorComPtr<IKTPowderRefinementServer> CPowderRefinement::GetRefinementServer() {
    if (m_server) return m_server;
    QorComPtr<IUnknown> found = Nbu::CSimBase::GetServer(ContainerRoot(true).Get(),
                                                         QorBSTR(kServerName), Extension().Get());
    if (!found) throw QorResult(E_UNEXPECTED, "No PowderRefinement server component found.", 0);
    QorComPtr<IKTPowderRefinementServer> server;
    const HRESULT status = found->QueryInterface(IID_IKTPowderRefinementServer, server.OutVoid());
    if (FAILED(status)) {
        // The branch counts on the failure call below not returning: server would still be empty
        // and would be handed to the callers.
        QorResult::SetLastError(status);
        Qor::QueryInterfaceFailure(status, IID_IKTPowderRefinementServer);
    }
    m_server = server;
    return m_server;
}

bool CPowderRefinement::IsSynchronousRefinement() {
    // A boolean reads as set for any non-zero value: the host writes VARIANT_TRUE as -1.
    const bool synchronous =
        CQuarzelCommon::GetPropertyValue("IsSynchronousJob", State().Get()).Bool();
    // The server is asked on both paths, so a missing server fails a job launch too.
    QorComPtr<IHFState> serverState;
    CheckStatus(GetRefinementServer()->get_State(serverState.Out()));
    const LONG type =
        Ruvex::Container::GetStatePropertyValue("RefineType", serverState.Get(), false)
            .GetInteger();
    // Both conditions must hold: set with type 2 gives true, set with type 8 gives false, and not
    // set gives false whatever the type.
    return synchronous && (type == kPawley || type == kRietveld);
}

// The choice of path is made inside the guarded body, so a server that cannot be found becomes the
// returned status. The third argument goes to the server alone; a job launch does not use it. Null
// arguments are refused only on the job path, while the synchronous path hands them to the server
// as they are.
HRESULT CPowderRefinement::Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        if (IsSynchronousRefinement()) {
            PassOnStatus(GetRefinementServer()->Refine(scope, experimentalData, third));
            return S_OK;
        }
        // LaunchJob returns nothing and raises on failure, so the S_OK below is reached only when
        // the launcher accepted the job.
        LaunchJob(scope, experimentalData);
        return S_OK;
    });
}

void CPowderRefinement::LaunchJob(IUnknown* scope, IUnknown* experimentalData) {
    // Both arguments are tested before any lookup, so a caller who left one out gets the message
    // that names it and not an error about the launcher.
    if (!scope) throw QorResult(E_FAIL, "No scope has been defined.", 0);
    if (!experimentalData) throw QorResult(E_FAIL, "No experimental data has been defined.", 0);
    // The four lookups are not examined one by one: whichever comes back empty is refused as the
    // framework's null dereference before it is used.
    QorComPtr<IHFExtension> extension;
    // The launcher is reached in steps: the extension gives its logic collection, the collection
    // gives the logic by name, and the logic gives the launcher interface.
    get_Extension(extension.Out());
    QorComPtr<IHFLogicCollection> logics;
    Qor::CheckNullDereference(extension.Get())->get_Logics(logics.Out());
    QorComPtr<IHFLogic> logic;
    QorVariant name = QorVariant::Text(kLauncherLogic);
    Qor::CheckNullDereference(logics.Get())->Item(name.Get(), logic.Out());
    QorComPtr<IKTPowderRefinementJobLauncher> launcher;
    Qor::CheckNullDereference(logic.Get())
        ->QueryInterface(IID_IKTPowderRefinementJobLauncher, launcher.OutVoid());
    const HRESULT status =
        Qor::CheckNullDereference(launcher.Get())->Launch(scope, experimentalData);
    // The status is recorded before the test because the raise below takes no argument and so
    // cannot be told which failure it reports. Only failure codes raise: S_FALSE, for one, counts
    // as launched.
    RecordStatus(status);
    if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
}

HRESULT CPowderRefinement::Operation1(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4,
                                      IUnknown* a5, IUnknown* a6, LONG a7) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        // The server's status is read here, unlike in the operations that follow, so S_OK is
        // returned only once that status has been let through.
        PassOnStatus(GetRefinementServer()->Operation1(a1, a2, a3, a4, a5, a6, a7));
        return S_OK;
    });
}
// The server's own status of the six operations below is not the caller's business.
HRESULT CPowderRefinement::Operation2(IUnknown* a1, IUnknown* a2) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        // Only the status of the call itself is dropped. A server that cannot be found still
        // raises in GetRefinementServer, so the caller sees that failure; the same holds for the
        // other operations written this way.
        GetRefinementServer()->Operation2(a1, a2);
        return S_OK;
    });
}
HRESULT CPowderRefinement::Operation3(IUnknown* a1, IUnknown* a2, IUnknown* a3) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        GetRefinementServer()->Operation3(a1, a2, a3);
        return S_OK;
    });
}
HRESULT CPowderRefinement::Operation4(IUnknown* a1, IUnknown* a2, IUnknown* a3) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        GetRefinementServer()->Operation4(a1, a2, a3);
        return S_OK;
    });
}
// The server's operation takes one argument more than this one: the state of the state holder
// logic goes in as the second, so a1, a2, a3 arrive as the first, third and fourth.
HRESULT CPowderRefinement::Operation5(IUnknown* a1, IUnknown* a2, IUnknown* a3) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        QorComPtr<IHFLogic> holder = CQuarzelCommon::GetQuarzelStateHolderLogic(
            QorComPtr<IUnknown>(ContainerRoot(true).Get()));
        QorComPtr<IHFState> diffraction;
        // A missing holder or an unreadable state fails the operation before the server is called,
        // although the server's own status is ignored afterwards.
        CheckStatus(Qor::CheckNullDereference(holder.Get())->get_State(diffraction.Out()));
        GetRefinementServer()->Operation5(a1, diffraction.Get(), a2, a3);
        return S_OK;
    });
}
HRESULT CPowderRefinement::Operation6(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4,
                                      IUnknown* a5, IUnknown* a6) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        GetRefinementServer()->Operation6(a1, a2, a3, a4, a5, a6);
        return S_OK;
    });
}
HRESULT CPowderRefinement::Operation7(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4,
                                      IUnknown* a5, IUnknown* a6) {
    return CaughtToResult(CLSID_PowderRefinement, IID_IKTPowderRefinement, [&] {
        GetRefinementServer()->Operation7(a1, a2, a3, a4, a5, a6);
        return S_OK;
    });
}

QorBSTR CPowderRefinement::GetScopeDocumentURL(IUnknown* scope) {
    QorComPtr<IHFDocumentInfo> info =
        Ruvex::Document::DocumentInfoFromScope(scope, ContainerRoot(true).Get(), 0);
    // A scope that leads to no document is an error, so callers need not test for an empty
    // address.
    if (!info) throw QorResult(E_UNEXPECTED, "Could not obtain scope document root", 0);
    return Bestan::GetDocURL(info.Get());
}

QorBSTR CPowderRefinement::CreateExperimentChart(IPKChart2dGraph* experimentalData, QorBSTR name) {
    // The name is cut to its seed before the suffix is added: a seed "Sample" gives the document
    // "Sample Experiment".
    const std::string documentName = Ruvex::Container::FileSeed(name.ToString()) + " Experiment";
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    QorComPtr<IHFDocumentRoot> document =
        Ruvex::Container::NewDocument(documentName, kChartDocumentType, root.Get());
    if (!document) throw QorResult(E_UNEXPECTED, "Could not create new chart document", 0);
    QorComPtr<IPKChart2dDocument> chartDocument(document.Get(), IID_IPKChart2dDocument, true);
    // The guard is taken before the copy so that the chart's changes fall within it. It is
    // declared after chartDocument and is therefore destroyed first, while the chart is still
    // referenced.
    Ruvex::Document::CChartUpdateGuard update(chartDocument.Get());
    AddGraphCopy(chartDocument.Get(), experimentalData);
    // The save comes before the address is asked for, so an address is returned only for a
    // document whose save succeeded.
    CheckStatus(Ruvex::Document::SaveDocument(document.Get(), root.Get()));
    QorComPtr<IHFDocumentInfo> info = Ruvex::Container::GetDocumentInfo(document.Get());
    return Bestan::GetDocURL(Qor::CheckNullDereference(info.Get()));
}
