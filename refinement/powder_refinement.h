// The refinement client component: a refinement run at once by the server library's refinement
// component, or handed to the job launcher; and the server's other operations passed on.
#pragma once

#include "frame/component_glue.h"
#include "interfaces/pk_chart.h"
#include "interfaces/simulation_server.h"

class CPowderRefinement : public CStateFollowingLogic<IKTPowderRefinement, CLSID_PowderRefinement,
                                                      IID_IKTPowderRefinement> {
public:
    HRESULT Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) override;
    HRESULT Operation1(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6, LONG a7) override;
    HRESULT Operation2(IUnknown* a1, IUnknown* a2) override;
    HRESULT Operation3(IUnknown* a1, IUnknown* a2, IUnknown* a3) override;
    HRESULT Operation4(IUnknown* a1, IUnknown* a2, IUnknown* a3) override;
    HRESULT Operation5(IUnknown* a1, IUnknown* a2, IUnknown* a3) override;
    HRESULT Operation6(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6) override;
    HRESULT Operation7(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6) override;

    // Offered to the module's own code (no caller yet); both raise on failure.
    // The address of the document that holds the scope.
    QorBSTR GetScopeDocumentURL(IUnknown* scope);
    // A new chart document "<seed of name> Experiment" holding a copy of the graph, saved; its
    // address.
    QorBSTR CreateExperimentChart(IPKChart2dGraph* experimentalData, QorBSTR name);

    // The server library's component, looked up once: a success is kept for the component's
    // life, a failure asked again next time.
    QorComPtr<IKTPowderRefinementServer> GetRefinementServer();
    // "IsSynchronousJob" set and the server's "RefineType" 1 (Pawley) or 2 (Rietveld).
    bool IsSynchronousRefinement();

protected:
    ~CPowderRefinement() override = default;

private:
    void LaunchJob(IUnknown* scope, IUnknown* experimentalData);

    QorComPtr<IKTPowderRefinementServer> m_server;
};
