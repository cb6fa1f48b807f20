// The indexing component: program rules on its state, the indexing job, peak search, the chosen
// solution, its crystal and the space-group determination.
#pragma once

#include "frame/component_glue.h"

class CPowderIndexing : public CStateFollowingLogic<IKTPowderIndexing, CLSID_PowderIndexing, IID_IKTPowderIndexing> {
public:
    HRESULT ConfigureIndexingJob(IHFManagedJob* job, LONG flags) override;
    HRESULT StartIndexingJob(IUnknown* scope) override;
    HRESULT GetSelectedSolution(IUnknown* item, IPKGridDocument** grid, LONG selectionFlag, LONG* number) override;
    HRESULT BuildCrystalFromSolution(IPKGridDocument* grid, IUnknown* targetModel, LONG symmetryFlag) override;
    HRESULT AutomaticPeakSearch(IUnknown* containerRoot, IHFState* state, IUnknown* chartData,
                                IPKChart2dDocument* chartDocument) override;
    HRESULT DetermineSpaceGroup(IUnknown* scope, IUnknown* experimentalData, IUnknown* document) override;

protected:
    ~CPowderIndexing() override = default;
};
