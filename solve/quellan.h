// The in-process structure-solution component: Solve saves the user's model and pattern into a run
// folder of the project, opens them again, makes the output documents and runs the server
// library's structure search on them inside the host's process, then shows the results and saves
// them beside the inputs. It has a class id but no row in the component table: the host cannot
// create it by ProgID and nothing in the module creates it.
#pragma once

#include <string>

#include "frame/component_glue.h"
#include "interfaces/hf_managers.h"
#include "interfaces/pk_chart.h"
#include "solve/doc_io_helper.h"

HRESULT CreateQuellan(CQorUnknown** out);

class CQuellan : public CStateFollowingLogic<IKTQuellan, CLSID_Quellan, IID_IKTQuellan> {
public:
    HRESULT Solve(IUnknown* modelScope, IUnknown* experimentalGraph) override;

    // The run and its steps, in the run's order; each raises its failures. Nothing is undone
    // after a failure: the folder, the files saved and the documents opened stay.
    void RunLocalQuellan(IUnknown* modelScope, IPKChart2dGraph* pattern,
                         IHFState* diffractionState);
    // The absolute path of the run folder the host made (or kept) below the project's documents.
    std::string CreateLocalProjectFolder();
    std::string GetRunSeed() const;
    // The user's model and pattern on a document set of their own, saved into the folder.
    void SaveRunInputs(IUnknown* modelScope, IPKChart2dGraph* pattern, const std::string& folder,
                       const std::string& seed);
    // The outputs the own state asks for; the solution chart is left in a batch update for the
    // search to fill.
    void PrepareOutputDocuments(CqzDocIOHelper& set, const std::string& folder,
                                const std::string& seed);
    // Empty unless "WriteTrajectory" is set.
    std::string MakeTrajectoryPath(const CqzDocIOHelper& set, const std::string& folder);
    void RunInProcessSolve(RunDocumentList& list, IHFState* diffractionState,
                           const std::string& trajectoryPath);
    // Views on the status text, the solution model and the solution chart (whose batch update
    // ends first), then the outputs saved again.
    void ShowRunResults(CqzDocIOHelper& set, const std::string& folder, const std::string& seed);
    void ShowDocument(IHFDocumentRoot* document);
    // A boolean of the own state: set for any non-zero value, as the host answers VARIANT_TRUE.
    bool GetStateFlag(const std::string& name);
    QorComPtr<IHFViewManager> GetViewManager();
    QorComPtr<IHFOperation> BeginModelUpdateOperation();
    // Whether two version pairs go together; nothing in the module asks.
    static bool IsCompatibleVersion(USHORT firstMajor, USHORT firstMinor, USHORT secondMajor,
                                    USHORT secondMinor);

protected:
    ~CQuellan() override = default;
};
