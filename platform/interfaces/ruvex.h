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

// A state property's value. A failure is recorded as the last error; with raise it is raised
// (QorResult), without it the value comes back empty.
QorVariant GetStatePropertyValue(const std::string& name, IHFState* state, bool raise);
// Writes a state property; the host's status is returned and, with raise, a failure raised.
HRESULT SetStatePropertyValue(const std::string& name, IHFState* state, const QorVariant& value,
                              bool raise);
// The last part of a path ("\" and "/" both separate): "C:\a\b.xcd" gives "b.xcd".
std::string FileName(const std::string& path);
// The file name without its extension: "C:\a\b.xcd" gives "b".
std::string FileSeed(const std::string& path);
// A new document of the type, listed by the project's document manager under the name and bound
// to the file name + "." + its type's extension in the documents folder; null, with the last error
// recorded, when the host makes none.
QorComPtr<IHFDocumentRoot> NewDocument(const std::string& name, const std::string& progId,
                                       IUnknown* containerRoot);
// A new document of the type that the document manager does not list: unnamed, bound to no
// file, gone when the last reference goes (SaveDocumentAs binds it, and lists it then). Null,
// with the last error recorded, when the host makes none.
QorComPtr<IHFDocumentRoot> NewPrivateDocument(const std::string& progId, IUnknown* containerRoot);
// The container root's document manager; a failure is raised (QorResult) with the host's text.
QorComPtr<IHFDocumentManager> GetDocumentManager(IUnknown* containerRoot);
// The extension's logic of that name; null, and nothing raised, when the extension has none.
QorComPtr<IHFLogic> GetLogic(const std::string& name, IHFExtension* extension);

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

// The document manager's info of the document the scope (or object) belongs to; null, with the
// last error recorded, for none. A non-zero throw flag raises that error instead.
QorComPtr<IHFDocumentInfo> DocumentInfoFromScope(IUnknown* scope, IUnknown* containerRoot,
                                                 int throwFlag);

// Saves the document to the file it is bound to, through the document manager of the container
// root; the manager's status is returned (E_POINTER for a null argument).
HRESULT SaveDocument(IUnknown* document, IUnknown* containerRoot);

// The address of a folder (or file) of the project's documents, as IHFDocumentManager::
// CreateDocumentInFolder takes it: the path relative to the documents folder, "/" between its
// parts ("Job1/" for <documents>/Job1/). A path outside the documents folder is refused, raised
// (QorResult) with the host's text.
std::string RelativeFileURL(const std::string& path, IUnknown* containerRoot);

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
