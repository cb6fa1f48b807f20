// The host application's utilities, on the documents' own interfaces.
#include "interfaces/ruvex.h"

#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"
#include "host/study_table_document.h"

namespace Ruvex {
namespace Container {

QorComPtr<IHFDocumentInfo> GetDocumentInfo(IUnknown* document) {
    if (Host::Enter("Ruvex::Container::GetDocumentInfo") != S_OK) return nullptr;
    Host::CDocumentBase* known = Host::DocumentOf(document);
    if (!known) {
        QorResult::SetLastError(E_INVALIDARG, "The object is no document of the host.");
        return nullptr;
    }
    // A document no manager holds gets a record of its own.
    std::shared_ptr<Host::DocumentRecord> record = known->Record();
    if (!record)
        record = std::make_shared<Host::DocumentRecord>(Host::DocumentRecord{
            known->Identifier(), known->FilePath(), QorComPtr<IUnknown>(known->Unknown())});
    return QorComPtr<IHFDocumentInfo>::Adopt(Host::NewDocumentInfo(record));
}

}  // namespace Container

namespace Document {

CChartUpdateGuard::CChartUpdateGuard(IPKChart2dDocument* document) {
    if (!document) throw QorResult(E_POINTER, "There is no chart document to update.");
    HRESULT status = document->BeginUpdate(-1);
    if (FAILED(status)) throw QorResult::LastErrorCheckHRESULT(status);
    m_document = QorComPtr<IPKChart2dDocument>(document);
}

CChartUpdateGuard::~CChartUpdateGuard() {
    m_document->EndUpdate(-1);
}

HRESULT CopyChartData(IPKChart2dGraph* source, IPKChart2dGraph* target) {
    HOST_ENTER("Ruvex::Document::CopyChartData");
    if (!source || !target) return E_POINTER;
    using Getter = HRESULT (IPKChart2dGraph::*)(VARIANT*);
    using Setter = HRESULT (IPKChart2dGraph::*)(VARIANT);
    const std::pair<Getter, Setter> kParts[] = {
        {&IPKChart2dGraph::get_XValues, &IPKChart2dGraph::put_XValues},
        {&IPKChart2dGraph::get_YValues, &IPKChart2dGraph::put_YValues},
        {&IPKChart2dGraph::get_PointNumbers, &IPKChart2dGraph::put_PointNumbers},
    };
    for (const auto& [get, put] : kParts) {
        QorVariant values;
        HRESULT status = (source->*get)(values.Out());
        if (SUCCEEDED(status)) status = (target->*put)(values.Get());
        if (FAILED(status)) return status;
    }
    return S_OK;
}

HRESULT SaveDocument(IUnknown* document, IUnknown* containerRoot) {
    HOST_ENTER("Ruvex::Document::SaveDocument");
    QorComPtr<IHFDocumentRoot> saved(document, IID_IHFDocumentRoot, false);
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
    if (!saved || !root) return E_POINTER;
    QorComPtr<IHFDocumentManager> documents;
    HRESULT status = root->get_DocumentManager(documents.Out());
    if (FAILED(status)) return status;
    QorVariant empty;
    return documents->SaveDocumentAs(saved.Get(), 0, empty.Get(), empty.Get(), empty.Get());
}

namespace {
// The texts of the list, in order; the first failing call's status.
HRESULT ReadNames(IHFArrayPropertyAccess* names, std::vector<std::string>* texts) {
    LONG count = 0;
    HRESULT status = names->get_Count(&count);
    if (FAILED(status)) return status;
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
    auto* table = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(studyTable));
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(trajectoryDocument));
    HOST_ENTER("Ruvex::Document::InsertTrajectory",
               (table ? Host::Quote(table->Name()) : std::string("object")) + " " +
                   (model ? Host::Quote(model->Name()) : std::string("object")));
    QorComPtr<IHFContainerRoot> root(containerRoot, IID_IHFContainerRoot, false);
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
    status = ReadNames(names, &texts);
    if (FAILED(status)) return status;

    const LONG documentColumn = table->Column("Document");
    const LONG frameColumn = table->Column("Frame");
    std::vector<LONG> columns;
    for (const std::string& text : texts) columns.push_back(table->Column(text));
    const Host::CTrajectoryObject& trajectory = *model->Trajectory();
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
    if (kind != "TorsionTwister")
        return Host::Refuse(E_INVALIDARG, "A model has no monitors of kind \"" + kind + "\".");
    for (LONG i = 1; i <= model->TorsionTwisterCount(); ++i)
        model->TorsionTwister(i)->SetMonitorVisible(visible);
    return S_OK;
}

}  // namespace DataModel
}  // namespace Ruvex
