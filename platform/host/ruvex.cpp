// The host application's utilities, on the documents' own interfaces.
#include "interfaces/ruvex.h"

#include <algorithm>
#include <filesystem>

#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/study_table_document.h"
#include "host/utility_call.h"
#include "host/whole_file.h"
#include "interfaces/hf_managers.h"

namespace Ruvex {
namespace Container {

// Works on documents, states, charts and study tables through the host's interfaces. Nearly every
// function first passes an entry call of the host with its own name, and a failed entry ends it
// before any document is touched. Failures then leave by one of three routes: a status, a null or
// empty result with the reason as QorResult's last error, or an exception; some functions take a
// flag that chooses the exception. The document manager is never kept here but fetched from the
// container root on each call, so a caller must have a root at hand to create, find or save
// documents.
QorComPtr<IHFDocumentInfo> GetDocumentInfo(IUnknown* document) {
    // Compared with S_OK and not tested with FAILED, so a planned S_FALSE also ends here with
    // null.
    if (Host::Enter("Ruvex::Container::GetDocumentInfo") != S_OK) return nullptr;
    Host::CDocumentBase* known = Host::DocumentOf(document);
    if (!known) {
        QorResult::SetLastError(E_INVALIDARG, "The object is no document of the host.");
        return nullptr;
    }
    // A document no manager holds gets a record of its own.
    std::shared_ptr<Host::DocumentRecord> record = known->Record();
    // The new record is not handed back to the document, so two calls on such a document describe
    // it through two separate records.
    if (!record)
        record = std::make_shared<Host::DocumentRecord>(Host::DocumentRecord{
            known->Identifier(), known->FilePath(), QorComPtr<IUnknown>(known->Unknown())});
    // Adopt takes over the reference that comes with the new object; a pointer that added its own
    // would keep the object alive for good.
    return QorComPtr<IHFDocumentInfo>::Adopt(Host::NewDocumentInfo(record));
}

namespace {
// Null means that the state offers no values to work on; the reason is then already the last
// error, and both callers turn the null into E_POINTER.
QorComPtr<IHFStateValues> ValuesOf(IHFState* state) {
    QorComPtr<IHFStateValues> values(state, IID_IHFStateValues, false);
    if (!values) QorResult::SetLastError(E_POINTER, "There is no state to read or write.");
    return values;
}

// Callers test the pointer alone, so it is released when the getter fails, whatever the getter
// left in it. Only a missing root sets an error text here; a failing getter's error is left as it
// stands.
QorComPtr<IHFDocumentManager> DocumentsOf(IUnknown* containerRoot) {
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    QorComPtr<IHFDocumentManager> documents;
    if (!root)
        QorResult::SetLastError(E_POINTER, "There is no container root.");
    else if (FAILED(root->get_DocumentManager(documents.Out())))
        documents.Release();
    return documents;
}

// The part after the last separator.
std::string LastPart(const std::string& path) {
    // Both separators count, also mixed in one path: "Jobs\Run/Job1.xsd" gives "Job1.xsd". A path
    // that ends in a separator gives an empty text.
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
}  // namespace

// With raise off, a failure looks like an empty value, so a caller that must tell the two apart
// has to look at the last error.
QorVariant GetStatePropertyValue(const std::string& name, IHFState* state, bool raise) {
    QorVariant value;
    // The status is carried through the steps so that a failed entry, a missing state and a failed
    // read all end in the one block below, which reports or throws.
    HRESULT status = Host::Enter("Ruvex::Container::GetStatePropertyValue", name);
    QorComPtr<IHFStateValues> values;
    if (SUCCEEDED(status)) {
        values = ValuesOf(state);
        status = values ? values->GetValue(WemuExports::Utf8ToUtf16(name).c_str(), value.Out())
                        : E_POINTER;
    }
    if (FAILED(status)) {
        QorResult::SetLastError(status);
        if (raise) throw QorResult::LastErrorCheckNotS_OK();
        // A fresh variant is returned and not the local one, so that nothing a failing read may
        // have written reaches the caller.
        return QorVariant();
    }
    return value;
}

// Takes the same path as GetStatePropertyValue, but the status is returned too, so with raise off
// the caller learns of the failure directly.
HRESULT SetStatePropertyValue(const std::string& name, IHFState* state, const QorVariant& value,
                              bool raise) {
    HRESULT status = Host::Enter("Ruvex::Container::SetStatePropertyValue",
                                 name + " " + Host::ValueField(value));
    if (SUCCEEDED(status)) {
        QorComPtr<IHFStateValues> values = ValuesOf(state);
        status = values ? values->SetValue(WemuExports::Utf8ToUtf16(name).c_str(), value.Get())
                        : E_POINTER;
    }
    if (FAILED(status)) {
        QorResult::SetLastError(status);
        if (raise) throw QorResult::LastErrorCheckNotS_OK();
    }
    return status;
}

std::string FileName(const std::string& path) {
    return LastPart(path);
}

std::string FileSeed(const std::string& path) {
    const std::string name = LastPart(path);
    const std::size_t period = name.rfind('.');
    // Only the last period cuts, so "Job1.old.xsd" gives "Job1.old". A period in front starts the
    // name and does not cut it: ".xsd" stays whole. Periods in folder names do not matter, as the
    // folders are gone by now.
    return period == std::string::npos || period == 0 ? name : name.substr(0, period);
}

// Creates the document through the manager and then saves it once under its name. The caller gets
// the document only when both steps succeed, and null otherwise.
QorComPtr<IHFDocumentRoot> NewDocument(const std::string& name, const std::string& progId,
                                       IUnknown* containerRoot) {
    QorComPtr<IHFDocumentRoot> document;
    if (FAILED(Host::Enter("Ruvex::Container::NewDocument", Host::Quote(name) + " " + progId)))
        return document;
    QorComPtr<IHFDocumentManager> documents = DocumentsOf(containerRoot);
    if (!documents) return document;
    QorVariant location = QorVariant::Text(name);
    // The raw pointers from Get() are valid only while their owners live. The temporary QorBSTR
    // lasts until the end of this full expression, which covers the call, so it must not be taken
    // apart into a stored pointer.
    if (FAILED(documents->CreateDocument(QorBSTR(progId).Get(), 0, location.Get(), document.Out())))
        return QorComPtr<IHFDocumentRoot>();
    // Bound to its file in the documents folder from the start, so that it saves to it.
    QorBSTR extension;
    QorVariant empty;
    QorVariant file;
    // The extension comes from the new document itself and must be read before the file name is
    // built; the || keeps that order and skips the save if the read fails. "Job1" with the
    // extension "xsd" is saved as "Job1.xsd", so the name is passed without an extension.
    if (FAILED(document->get_FileExtension(extension.Out())) ||
        FAILED(
            documents->SaveDocumentAs(document.Get(), 0, empty.Get(), empty.Get(),
                                      QorVariant::Text(name + "." + extension.ToString()).Get())))
        return QorComPtr<IHFDocumentRoot>();
    return document;
}

// Creates the object straight from its class, without the document manager. Unlike NewDocument it
// therefore saves nothing and binds the document to no file.
QorComPtr<IHFDocumentRoot> NewPrivateDocument(const std::string& progId, IUnknown* containerRoot) {
    QorComPtr<IHFDocumentRoot> document;
    if (FAILED(Host::Enter("Ruvex::Container::NewPrivateDocument", progId))) return document;
    if (!containerRoot) {
        QorResult::SetLastError(E_POINTER, "There is no container root.");
        return document;
    }
    CLSID clsid;
    HRESULT status = WemuExports::CLSIDFromProgIDUtf8(progId, &clsid);
    if (SUCCEEDED(status))
        status = WemuExports::CoCreateInstance(clsid, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                               IID_IHFDocumentRoot, document.OutVoid());
    // Creation alone is not enough: an object that has the interface but is no document of the
    // host is refused as well. Its status would still be a success, so E_INVALIDARG stands in for
    // it.
    if (FAILED(status) || !Host::DocumentOf(document.Get())) {
        Host::Refuse(FAILED(status) ? status : E_INVALIDARG,
                     "The host makes no document " + Host::Quote(progId) + ".");
        return QorComPtr<IHFDocumentRoot>();
    }
    return document;
}

// The raising helpers deal with failure, which is why the root is used at once without a null
// check. Callers need exception handling here, where NewDocument would answer null.
QorComPtr<IHFDocumentManager> GetDocumentManager(IUnknown* containerRoot) {
    Host::EnterRaising("Ruvex::Container::GetDocumentManager", "");
    QorComPtr<IHFDocumentManager> documents;
    Host::RaiseIfFailed(Host::RaisingRoot(containerRoot)->get_DocumentManager(documents.Out()));
    return documents;
}

QorComPtr<IHFLogic> GetLogic(const std::string& name, IHFExtension* extension) {
    QorComPtr<IHFLogic> logic;
    // A planned success (S_FALSE) answers no logic.
    if (Host::Enter("Ruvex::Container::GetLogic", name) != S_OK) return logic;
    return Host::NamedLogic(extension, name);
}

}  // namespace Container

namespace Document {

// A failed entry, a scope without a document and a null from GetDocumentInfo all meet in the one
// test at the end. The second parameter is ignored.
QorComPtr<IHFDocumentInfo> DocumentInfoFromScope(IUnknown* scope, IUnknown*, int throwFlag) {
    QorComPtr<IHFDocumentInfo> info;
    if (SUCCEEDED(Host::Enter("Ruvex::Document::DocumentInfoFromScope"))) {
        Host::CDocumentBase* document = Host::DocumentOf(scope);
        if (document)
            info = Container::GetDocumentInfo(document->Unknown());
        else
            QorResult::SetLastError(E_INVALIDARG, "The scope belongs to no document of the host.");
    }
    if (!info && throwFlag) throw QorResult::LastErrorCheckNotS_OK();
    return info;
}

CChartUpdateGuard::CChartUpdateGuard(IPKChart2dDocument* document) {
    if (!document) throw QorResult(E_POINTER, "There is no chart document to update.");
    HRESULT status = document->BeginUpdate(-1);
    if (FAILED(status)) throw QorResult::LastErrorCheckHRESULT(status);
    // Stored only after BeginUpdate has succeeded. When the constructor throws, the destructor
    // does not run, so EndUpdate is called only for an update that began, and the pointer needs no
    // null check there.
    m_document = QorComPtr<IPKChart2dDocument>(document);
}

// Ends the update on every way out of the scope, exceptions included. The status is dropped, as a
// destructor has no way to return it.
CChartUpdateGuard::~CChartUpdateGuard() {
    m_document->EndUpdate(-1);
}

HRESULT CopyChartData(IPKChart2dGraph* source, IPKChart2dGraph* target) {
    HOST_ENTER("Ruvex::Document::CopyChartData");
    if (!source || !target) return E_POINTER;
    using Getter = HRESULT (IPKChart2dGraph::*)(VARIANT*);
    using Setter = HRESULT (IPKChart2dGraph::*)(VARIANT);
    // Each pair reads one part from the source and writes it to the target; a further part needs
    // only a further pair.
    const std::pair<Getter, Setter> kParts[] = {
        {&IPKChart2dGraph::get_XValues, &IPKChart2dGraph::put_XValues},
        {&IPKChart2dGraph::get_YValues, &IPKChart2dGraph::put_YValues},
        {&IPKChart2dGraph::get_PointNumbers, &IPKChart2dGraph::put_PointNumbers},
    };
    for (const auto& [get, put] : kParts) {
        QorVariant values;
        HRESULT status = (source->*get)(values.Out());
        if (SUCCEEDED(status)) status = (target->*put)(values.Get());
        // Parts already written stay: if the Y values fail, the target has the new X values beside
        // its old Y values.
        if (FAILED(status)) return status;
    }
    return S_OK;
}

HRESULT SaveDocument(IUnknown* document, IUnknown* containerRoot) {
    HOST_ENTER("Ruvex::Document::SaveDocument");
    QorComPtr<IHFDocumentRoot> saved(document, IID_IHFDocumentRoot, false);
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    // A null argument and an object without the needed interface end alike in E_POINTER.
    if (!saved || !root) return E_POINTER;
    QorComPtr<IHFDocumentManager> documents;
    HRESULT status = root->get_DocumentManager(documents.Out());
    if (FAILED(status)) return status;
    QorVariant empty;
    // No file name is given, unlike in NewDocument, which passes one here to bind the document to
    // its file.
    return documents->SaveDocumentAs(saved.Get(), 0, empty.Get(), empty.Get(), empty.Get());
}

std::string RelativeFileURL(const std::string& path, IUnknown* containerRoot) {
    namespace fs = std::filesystem;
    Host::EnterRaising("Ruvex::Document::RelativeFileURL", Host::Quote(path));
    QorComPtr<IHFDiskManager> disk;
    Host::RaiseIfFailed(Host::RaisingRoot(containerRoot)->get_DiskManager(disk.Out()));
    QorBSTR documents;
    Host::RaiseIfFailed(disk->get_ProjectFolder(documents.Out()));
    std::string slashed = path;
    // Outside Windows, std::filesystem takes a backslash for an ordinary character, so without
    // this step "Sub\Job1.htm" would be a single name.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    fs::path inside;
    // Normalizing works on the text alone: "Sub/../Job1.htm" becomes "Job1.htm" before the
    // comparison, and the file need not exist.
    if (!Host::PathBelow(fs::path(slashed).lexically_normal(),
                         fs::path(documents.ToString()).lexically_normal(), &inside))
        Host::RaiseRefusal(E_INVALIDARG, "The path " + Host::Quote(path) +
                                             " lies outside the project's documents.");
    std::string address = inside.generic_string();
    if (!slashed.empty() && slashed.back() == '/' && address.back() != '/') address += '/';
    return address;
}

namespace {
// The texts of the list, in order; the first failing call's status.
HRESULT ReadNames(IHFArrayPropertyAccess* names, std::vector<std::string>* texts) {
    LONG count = 0;
    HRESULT status = names->get_Count(&count);
    if (FAILED(status)) return status;
    // The list counts from 1, so the last index is the count itself. An empty list succeeds and
    // adds no text.
    for (LONG index = 1; index <= count; ++index) {
        QorVariant item;
        status = names->get_Item(index, item.Out());
        if (FAILED(status)) return status;
        if (!item.IsText())
            return Host::Refuse(DISP_E_TYPEMISMATCH, "A name of the list is a text.");
        texts->push_back(item.Text());
    }
    return S_OK;
}
}  // namespace

HRESULT InsertTrajectory(IUnknown* studyTable, IUnknown* trajectoryDocument,
                         IHFArrayPropertyAccess* names, IUnknown* containerRoot) {
    // The casts come before the entry because its text names both documents. Either may be null
    // until the checks below.
    auto* table = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(studyTable));
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(trajectoryDocument));
    HOST_ENTER("Ruvex::Document::InsertTrajectory",
               (table ? Host::Quote(table->Name()) : std::string("object")) + " " +
                   (model ? Host::Quote(model->Name()) : std::string("object")));
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    // Tested before the casts' results, so that a null argument gives E_POINTER and a foreign
    // object E_INVALIDARG.
    if (!studyTable || !trajectoryDocument || !names || !root) return E_POINTER;
    if (!table) return Host::Refuse(E_INVALIDARG, "The host fills only its own study tables.");
    if (!model || !model->Trajectory())
        return Host::Refuse(E_INVALIDARG, "The object is no trajectory document of the host.");
    QorComPtr<IHFDocumentManager> documents;
    HRESULT status = root->get_DocumentManager(documents.Out());
    if (FAILED(status)) return status;
    QorComPtr<IHFDocumentInfo> known;
    status = documents->FindDocument(QorBSTR(model->Identifier()).Get(), known.Out());
    if (FAILED(status)) return status;
    if (!known)
        return Host::Refuse(E_INVALIDARG, "The trajectory document " + Host::Quote(model->Name()) +
                                              " is no document of the project.");
    std::vector<std::string> texts;
    // Read before the table is touched, so a list with an item that is no text leaves the table as
    // it was.
    status = ReadNames(names, &texts);
    if (FAILED(status)) return status;

    const LONG documentColumn = table->Column("Document");
    const LONG frameColumn = table->Column("Frame");
    std::vector<LONG> columns;
    // Looked up once, ahead of the rows; columns[i] belongs to texts[i], and the loop below relies
    // on the two staying parallel.
    for (const std::string& text : texts) columns.push_back(table->Column(text));
    const Host::CTrajectoryObject& trajectory = *model->Trajectory();
    // One row for each frame, counted from 1: 20 frames with the names "Rwp" and "Step Number"
    // give 20 rows of up to four cells. A frame without a named value still gets its row, and that
    // cell is not written.
    for (LONG frame = 1; frame <= trajectory.FrameCount(); ++frame) {
        const LONG row = table->AddRow();
        table->SetCell(documentColumn, row, QorVariant::Text(model->Name()));
        table->SetCell(frameColumn, row, QorVariant::Int(frame));
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (std::optional<double> value = trajectory.FrameValue(frame, texts[i]))
                table->SetCell(columns[i], row, QorVariant::Real(*value));
    }
    return S_OK;
}

}  // namespace Document

namespace DataModel {

HRESULT EnsureMonitorVisibility(IUnknown* document, bool visible, const std::string& kind,
                                IUnknown*) {
    HOST_ENTER("Ruvex::DataModel::EnsureMonitorVisibility",
               std::string(visible ? "true " : "false ") + kind);
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(document));
    if (!model) return Host::Refuse(E_INVALIDARG, "The object belongs to no 3D model.");
    // The comparison is exact, case included, and comes before the loop, so an unknown kind is
    // refused even for a model without any twisters.
    if (kind != "TorsionTwister")
        return Host::Refuse(E_INVALIDARG, "A model has no monitors of kind \"" + kind + "\".");
    for (LONG i = 1; i <= model->TorsionTwisterCount(); ++i)
        model->TorsionTwister(i)->SetMonitorVisible(visible);
    return S_OK;
}

}  // namespace DataModel
}  // namespace Ruvex
