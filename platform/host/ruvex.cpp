// The host application's utilities, on the documents' own interfaces.
#include "interfaces/ruvex.h"

#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/scope.h"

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
