// The documents of one phase of an in-process structure-solution run, kept by kind: the run's
// model, its reference copy, the experiment and solution charts, the trajectory document, the
// status text and the working model. The set knows the file-name suffix of each kind, saves a
// kind's document into the run folder under the run's seed name and opens it from there again.
// The documents belong to the host's document manager: the set only holds references, and an
// entry, once recorded, stays until it is removed (a later document of the same kind stays open
// in the host, unrecorded).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_managers.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_text.h"
#include "qor/qor_types.h"

using DocumentKind = int32_t;

namespace DocumentKinds {
constexpr DocumentKind kSolutionModel = 0;
constexpr DocumentKind kReferenceModel = 1;
constexpr DocumentKind kExperimentChart = 2;
constexpr DocumentKind kSolutionChart = 3;
constexpr DocumentKind kTrajectory = 4;
constexpr DocumentKind kStatusText = 5;
constexpr DocumentKind kWorkingModel = 6;
constexpr DocumentKind kReport = 7;
}  // namespace DocumentKinds

// What the numerical run works on, indexed by kind: the solution model's content scope (0), the
// experiment graph (2), the solution chart (3), the status text (5) and the working model's content
// scope (6); every other entry, and that of a kind without a document, is null. The pointers hold
// no reference: each stays valid while the set holds its document.
using RunDocumentList = std::vector<IUnknown*>;

// What CreateOutputDocuments makes beside the solution chart, the status text and the solution
// model.
namespace CreateOutputFlags {
constexpr uint32_t kTrajectory = 4;
constexpr uint32_t kWorkingModel = 6;  // either bit
}  // namespace CreateOutputFlags

class CqzDocIOHelper {
public:
    // A root object that does not answer IHFContainerRoot leaves the set without managers.
    explicit CqzDocIOHelper(IUnknown* root);
    virtual ~CqzDocIOHelper();
    CqzDocIOHelper(const CqzDocIOHelper&) = delete;
    CqzDocIOHelper& operator=(const CqzDocIOHelper&) = delete;

    void GetDocumentManager(QorComPtr<IHFDocumentManager>& manager) const;
    void GetDiskManager(QorComPtr<IHFDiskManager>& manager) const;
    void GetScopeManager(QorComPtr<IHFScopeManager>& manager) const;

    // False when the kind has no entry; otherwise the entry, which may be null.
    bool GetDocument(DocumentKind kind, QorComPtr<IHFDocumentRoot>& document) const;
    // An entry that holds a document.
    bool HasDocument(DocumentKind kind, QorComPtr<IHFDocumentRoot>& document) const;
    // Empty for a kind without a suffix.
    std::string GetSuffix(DocumentKind kind) const;
    void RemoveDocument(DocumentKind kind);
    void NewDocument(const std::string& progId, QorComPtr<IHFDocumentRoot>& document) const;
    void AddNewDocument(const std::string& progId, DocumentKind kind);
    std::string GetDocumentName(IHFDocumentRoot* document) const;
    std::string GetSolutionModelName() const;
    std::string GetTrajectoryFileName() const;

    // Saved to folder + "\" + seed + suffix; a kind without an entry is skipped.
    void ExportDocument(const std::string& folder, const std::string& seed,
                        DocumentKind kind) const;
    // Opened from folder + "/" + seed + suffix and recorded under the kind.
    void LoadDocument(const std::string& folder, const std::string& seed, DocumentKind kind);

    // The contents: plain pointers, valid while the set holds the document (the host keeps one
    // content scope per open document). Null for a kind without a document.
    IHFScope* GetContentScope(DocumentKind kind) const;
    void GetChartOfKind(DocumentKind kind, QorComPtr<IPKChart2d>& chart) const;
    IPKTextDocument* GetTextDocument(DocumentKind kind) const;
    IPKChart2dGraph* GetExperimentGraph() const;
    IPKChart2d* GetSolutionChart() const;

    // Making the documents of each kind.
    void CopyDocument(IHFDocumentRoot* source, QorComPtr<IHFDocumentRoot>& target,
                      const std::string& progId) const;
    void CopyTemplate(QorComPtr<IPKChart2dDocument>& chart, const std::string& templateName) const;
    void MakeExperimentChart(QorComPtr<IHFDocumentRoot>& document, IPKChart2dGraph* pattern,
                             const std::string& title) const;
    void MakeFinalChart(QorComPtr<IHFDocumentRoot>& document) const;
    void SetAtomIDs(IHFDocumentRoot* model) const;
    void AddTrajectoryObject(IHFDocumentRoot* model) const;
    QorComPtr<IHFOperation> BeginModelUpdateOperation() const;
    void SaveModuleState(const std::string& folder, const std::string& name) const;
    static std::string MakeModuleStateFileName(const std::string& prefix);
    // The state saved for (folder, prefix), found at folder + "/" + its file name, put back into
    // the extension's logics.
    void ReloadModuleState(const std::string& folder, const std::string& prefix) const;

    void TakeModelFromScope(IUnknown* scope);
    void CreateReferenceModel();
    void AddExperimentChart(IPKChart2dGraph* pattern);
    void AddSolutionChart();
    void CreateTrajectoryDocument();
    void CreateWorkingModel();
    void CreateSolutionModel();

    // The run: kinds 0, 1 and 2 made from the user's model and pattern and saved; in the run phase
    // the outputs made and saved, and the list of what the numerical run works on.
    void SetReferenceModel(IUnknown* scope, IPKChart2dGraph* pattern);
    void SaveInputs(const std::string& folder, const std::string& seed) const;
    // The run phase's start: kinds 1 and 2 opened from the run folder, the module state applied.
    void ReloadAll(const std::string& folder, const std::string& seed);
    void CreateOutputDocuments(uint32_t flags, const std::string& folder, const std::string& seed);
    void CollectRunDocuments(RunDocumentList& list);
    void SaveOutputs(const std::string& folder, const std::string& seed) const;

protected:
    // Adds the entry when the kind has none; an entry already there stays.
    void Record(DocumentKind kind, IHFDocumentRoot* document);
    IHFContainerRoot* Root() const { return m_root.Get(); }

private:
    QorComPtr<IHFContainerRoot> m_root;
    std::map<DocumentKind, QorComPtr<IHFDocumentRoot>> m_documents;
    std::map<DocumentKind, std::string> m_suffixes;
};
