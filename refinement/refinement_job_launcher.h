// The job launcher of refinements: the server job of one refinement, its module, forcefield,
// experiment file and script, submitted.
#pragma once

#include <optional>
#include <string>

#include "frame/component_glue.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/pk_chart.h"

// Owns the clean-up of the exported experiment file for one launch: on destruction the disk
// manager is handed the file's path with the flag word 16, whatever happened, and no error of it
// leaves.
class CExperimentFileHolder {
public:
    explicit CExperimentFileHolder(QorComPtr<IHFContainerRoot> containerRoot)
        : m_containerRoot(std::move(containerRoot)) {}
    ~CExperimentFileHolder();
    CExperimentFileHolder(const CExperimentFileHolder&) = delete;
    CExperimentFileHolder& operator=(const CExperimentFileHolder&) = delete;

    IHFContainerRoot* ContainerRoot() const { return m_containerRoot.Get(); }
    void SetPath(const QorBSTR& path) { m_path = path; }
    const QorBSTR& Path() const { return m_path; }

private:
    QorComPtr<IHFContainerRoot> m_containerRoot;
    QorBSTR m_path;
};

// "Pawley", "Rietveld" or "Pareto" for the refinement types that run as jobs (1, 2 and 8, 9);
// none for any other.
std::optional<std::string> RefineTaskType(LONG refineType);

class CPowderRefinementJobLauncher
    : public CPlainLogic<IKTPowderRefinementJobLauncher, IID_IKTPowderRefinementJobLauncher> {
public:
    HRESULT Launch(IUnknown* scope, IUnknown* experimentalData) override;

    // Offered to the module's own code (no caller yet): the script template's text.
    void ReadScriptTemplate(std::string& text);

    // The steps of Launch, for the module's own code and its tests.
    // A private chart document, unsaved and unnamed, holding a copy of the pattern.
    QorComPtr<IHFDocumentRoot> CopyExperimentChart(IPKChart2dGraph* experimentalData);
    std::string GetJobItemName(IHFCorServerJob* job);
    // The copy saved as <item folder>/Experiment/<base name>.<extension>; its path, or none when
    // the save failed.
    std::optional<std::string> ExportExperimentFile(CExperimentFileHolder& holder,
                                                    IHFCorServerJob* job,
                                                    const std::string& baseName,
                                                    IHFDocumentRoot* chartDocument);
    static void ReplaceExperimentUrl(std::string& script, const std::string& path);

protected:
    ~CPowderRefinementJobLauncher() override = default;
};
