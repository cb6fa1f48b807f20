// The structure-solution component "Quellan": Solve describes a structure search as a job of the
// host, file by file, has the server library write its input file and submits it.
#pragma once

#include <string>

#include "frame/component_glue.h"
#include "interfaces/pk_chart.h"

class CQuellanExe : public CStateFollowingLogic<IKTQuellan, CLSID_QuellanExe, IID_IKTQuellan> {
public:
    HRESULT Solve(IUnknown* modelScope, IUnknown* experimentalGraph) override;

    // The launch and its steps, in the launch's order; each raises its failures. A failing step
    // leaves the job and what the steps before it made with the host, unsubmitted.
    void LaunchQuellanJob(IUnknown* modelScope, IPKChart2dGraph* pattern,
                          IHFState* diffractionState);
    void CreateQuellanJob(QorComPtr<IHFManagedJob>& job, IUnknown* modelScope);
    void ReadServerVersion(IHFManagedJob* job);
    void AddModelTransferItems(IHFManagedJob* job);
    void AddExperimentTransferItem(IPKChart2dGraph* pattern, IHFManagedJob* job);
    void AddTrajectoryTransferItems(IHFManagedJob* job);
    void WriteBinaryInputFile(IHFManagedJob* job, IPKChart2dGraph* pattern,
                              IHFState* diffractionState);
    void AddOutputTransferItems(IHFManagedJob* job);
    void SetSeedName(IHFManagedJob* job);
    // The steps from the model items to the server command on a job the caller made; nothing in
    // the module calls it.
    void ConfigureQuellanJob(IPKChart2dGraph* pattern, IHFState* diffractionState,
                             IHFManagedJob* job);
    // The own state's "DaemonName"; nothing in the module calls it.
    void ReadDaemonName(std::string& name);

protected:
    ~CQuellanExe() override = default;
};
