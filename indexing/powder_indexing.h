// The indexing component: program rules on its state, the indexing job, peak search, the chosen
// solution, its crystal and the space-group determination.
#pragma once

#include <string>

#include "frame/component_glue.h"

class CPowderIndexing
    : public CStateFollowingLogic<IKTPowderIndexing, CLSID_PowderIndexing, IID_IKTPowderIndexing> {
public:
    HRESULT OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) override;
    HRESULT OnStateRefresh(IHFState* state) override;
    HRESULT OnStateReplaced(IHFState* state, IHFState* previous) override;

    HRESULT ConfigureIndexingJob(IHFManagedJob* job, LONG flags) override;
    HRESULT StartIndexingJob(IUnknown* scope) override;
    HRESULT GetSelectedSolution(IUnknown* item, IPKGridDocument** grid, LONG selectionFlag,
                                LONG* number) override;
    HRESULT BuildCrystalFromSolution(IPKGridDocument* grid, IUnknown* targetModel,
                                     LONG symmetryFlag) override;
    HRESULT AutomaticPeakSearch(IUnknown* containerRoot, IHFState* state, IUnknown* chartData,
                                IPKChart2dDocument* chartDocument) override;
    HRESULT DetermineSpaceGroup(IUnknown* scope, IUnknown* experimentalData,
                                IUnknown* document) override;

    // The program rules; each raises its failure.
    void ApplyProgramRules(IHFState* state, IHFStateValues* values);
    void OnCrystalSystemChanged(const std::string& name, IHFState* state, IHFStateValues* values);
    void CoupleTreorCrystalSystems(const std::string& name, IHFStateValues* values);
    void SetMaxEdges(IHFStateValues* values, double value);
    std::string GetIndexingProgram(IHFState* state);

    // The application settings in the job template's state.
    QorComPtr<IHFStateValues> GetJobTemplateStateValues();
    LONG GetLiveUpdateInterval();
    double GetMaxCPUTime();
    void AddIndexingServerCommands(IHFManagedJob* job);

protected:
    ~CPowderIndexing() override = default;

private:
    bool m_inHandler = false;
};
