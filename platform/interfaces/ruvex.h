// The host application's utilities as the module uses them: the document manager's info of a
// document, a batch update of a chart document held for a scope, the copy of a graph's data, the
// save of a document to its file, the rows of a trajectory in a study table, and the visibility
// of a model's monitors.
#pragma once

#include <string>

#include "interfaces/hf_documents.h"
#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"

namespace Ruvex {
namespace Container {

// What the project's document manager knows of the document; null, with the last error recorded,
// for an object that is no document of the host.
QorComPtr<IHFDocumentInfo> GetDocumentInfo(IUnknown* document);

}  // namespace Container

namespace Document {

// BeginUpdate(-1) on construction, raising the host's error (QorResult) when it fails;
// EndUpdate(-1) on destruction, whose failure stays recorded as the last error.
class CChartUpdateGuard {
public:
    explicit CChartUpdateGuard(IPKChart2dDocument* document);
    ~CChartUpdateGuard();
    CChartUpdateGuard(const CChartUpdateGuard&) = delete;
    CChartUpdateGuard& operator=(const CChartUpdateGuard&) = delete;

private:
    QorComPtr<IPKChart2dDocument> m_document;
};

// The target graph takes the source's points and point numbers; the first failing call's status
// is returned, E_POINTER for a null graph.
HRESULT CopyChartData(IPKChart2dGraph* source, IPKChart2dGraph* target);

// Saves the document to the file it is bound to, through the document manager of the container
// root; the manager's status is returned (E_POINTER for a null argument).
HRESULT SaveDocument(IUnknown* document, IUnknown* containerRoot);

// Appends one row per frame of the trajectory document to the study table, with the columns
// "Document" (the trajectory document's name), "Frame" and one per name of the list (each added
// when the table has none of that title); a cell holds the value the document holds under that
// name for that frame, or nothing. The trajectory document must be one of the project of the
// container root. The host's status is returned (E_POINTER for a null argument).
HRESULT InsertTrajectory(IUnknown* studyTable, IUnknown* trajectoryDocument,
                         IHFArrayPropertyAccess* names, IUnknown* containerRoot);

}  // namespace Document

namespace DataModel {

// Shows (visible) or hides the monitors of the model's objects of the kind ("TorsionTwister": the
// angle each twister shows); the container root is accepted and not needed here. E_INVALIDARG for
// an object of no model or a kind without monitors.
HRESULT EnsureMonitorVisibility(IUnknown* document, bool visible, const std::string& kind,
                                IUnknown* containerRoot);

}  // namespace DataModel
}  // namespace Ruvex
