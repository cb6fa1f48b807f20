// The linked-document event handler: a chart's linked value and a trajectory's current frame kept
// in step, in whichever direction the host reports a change.
#include "frame/quarzel_event_handler.h"

#include "frame/chart_update_lock.h"
#include "frame/component_table.h"
#include "frame/scope_objects.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "interfaces/scope_helper.h"

namespace {

// Mirrors one integer between two linked documents, a chart's linked value and a trajectory's
// current frame. HandleEvent picks the direction from the change code and both ProgIDs, then has
// MoveTrajectory or MoveLinkedValue update the second document. Each of these reads the present
// value first and writes only a different one, which keeps the two sides from triggering each
// other without end. RegisterQuarzelEventHandler sets up the link by giving the host's manager
// both documents and the handler's ProgID, not a handler object.
constexpr const char* kChartDocumentProgId = "VORovodozar.Chart2dDocument.1";
// Document ProgIDs are compared as whole strings, version suffix included, so a document that
// reports another suffix is not matched.
constexpr const char* kTrajectoryDocumentProgId = "VORovodozar.AtomisticTrajectory3dDocument.1";
constexpr const char* kHandlerProgId = "KTXQuarzel.QuarzelEventHandler";
// The code tells which side changed. The first document of the event is then the source and the
// second the one to move.
constexpr LONG kChartChanged = 1;
constexpr LONG kTrajectoryChanged = 2;

// A null document is refused here, before anything is read through it.
std::string ProgIdOf(IHFDocumentRoot* document) {
    QorBSTR progId;
    CheckStatus(Qor::CheckNullDereference(document)->get_ProgID(progId.Out()));
    return progId.ToString();
}

}  // namespace

// Each base has its own place inside the object, so the casts matter: they adjust the pointer to
// the face that the id stands for.
const InterfaceMapEntry<CQuarzelEventHandler> CQuarzelEventHandler::kInterfaceMap[3] = {
    {&IID_IHFDocEventHandler,
     [](Self* c) -> IUnknown* { return static_cast<IHFDocEventHandler*>(c); }},
    {&IID_ISupportErrorInfo,
     [](Self* c) -> IUnknown* { return static_cast<ISupportErrorInfo*>(c); }},
    {&IID_IHFContainerRootConsumer,
     [](Self* c) -> IUnknown* { return static_cast<IHFContainerRootConsumer*>(c); }},
};

HRESULT CreateQuarzelEventHandler(CQorUnknown** out) {
    return CreatePlain<CQuarzelEventHandler>(out);
}

HRESULT CQuarzelEventHandler::HandleEvent(IHFDocumentRoot* first, IHFDocumentRoot* second,
                                          LONG code, VARIANT value) {
    return CaughtToResult([&] {
        // Both ProgIDs are read before the value is looked at, so a null document fails the call
        // even when the value would have been ignored.
        const std::string firstProgId = ProgIdOf(first);
        const std::string secondProgId = ProgIdOf(second);
        const QorVariant linked(value);
        // S_FALSE marks a value that is not an integer; it is no error, and neither document is
        // touched.
        if (!linked.IsInteger()) return S_FALSE;
        const std::int32_t n = linked.GetInteger();
        // With code 1, a chart, a trajectory and the value 12, the trajectory moves to frame 12.
        // The same code with the documents swapped matches neither branch and still returns S_OK.
        if (code == kChartChanged && firstProgId == kChartDocumentProgId &&
            secondProgId == kTrajectoryDocumentProgId)
            MoveTrajectory(second, n);
        else if (code == kTrajectoryChanged && firstProgId == kTrajectoryDocumentProgId &&
                 secondProgId == kChartDocumentProgId)
            MoveLinkedValue(second, n);
        return S_OK;
    });
}

void CQuarzelEventHandler::MoveTrajectory(IHFDocumentRoot* trajectoryDocument, std::int32_t frame) {
    QorComPtr<IHFScope> content;
    CheckStatus(trajectoryDocument->get_ContentAsScope(content.Out()));
    Nbu::CScopeHelper scopeHelper(ContainerRoot(true).Get());
    QorComPtr<IHFScope> trajectoryScope =
        scopeHelper.UseNamedScopeProcessor(content.Get(), "Filter:Model3d!Trajectory");
    // A missing trajectory is raised as an error here, before the scope is searched for its
    // object.
    if (!trajectoryScope) throw QorResult(E_UNEXPECTED, "Cannot get trajectory from scope", 0);

    QorComPtr<IUnknown> object;
    GetSingleScopeObject(this, object, trajectoryScope.Get());
    // The last argument makes a refused query raise, so the pointer can be used below without a
    // test.
    QorComPtr<IPKModelObject> trajectory(Qor::CheckNullDereference(object.Get()),
                                         IID_IPKModelObject, true);

    // The property statuses are not read: a frame the trajectory refuses leaves it where it was.
    const QorBSTR property("CurrentFrame");
    LONG propertyStatus = 0;
    QorVariant current;
    CheckStatus(trajectory->GetProperty(property.Get(), &propertyStatus, current.Out()));
    // Writing only a different frame ends the echo of our own write coming back from the host.
    if (current.GetInteger() == frame) return;
    CheckStatus(
        trajectory->SetProperty(property.Get(), &propertyStatus, QorVariant::Int(frame).Get()));
}

void CQuarzelEventHandler::MoveLinkedValue(IHFDocumentRoot* chartDocument, std::int32_t value) {
    QorComPtr<IPKChart2dDocument> document(chartDocument, IID_IPKChart2dDocument, true);
    QorComPtr<IPKChart2dCollection> charts;
    CheckStatus(document->get_Charts(charts.Out()));
    QorComPtr<IPKChart2d> chart;
    // Only this one chart is kept in step; linked values in the document's other charts are left
    // alone.
    CheckStatus(charts->Item(1, chart.Out()));
    QorComPtr<IPKChartLinkedValue> linkedValue;
    CheckStatus(chart->get_LinkedValue(linkedValue.Out()));
    QorVariant current;
    CheckStatus(linkedValue->get_Value(current.Out()));
    // Ends the round trip: a chart set to 12 moves the trajectory to 12, the host reports that
    // frame back with 12, the chart already holds 12, and nothing is written.
    if (current.GetInteger() == value) return;
    // Taken only once a write is certain, and held to the end of the function so that it covers
    // put_Value.
    CChartUpdateLock update(document.Get(), CChartUpdateLock::ForLinkedValue{});
    CheckStatus(linkedValue->put_Value(QorVariant::Int(value).Get()));
}

void RegisterQuarzelEventHandler(QorComPtr<IHFContainerRoot> containerRoot,
                                 QorComPtr<IHFDocumentRoot> first,
                                 QorComPtr<IHFDocumentRoot> second) {
    // Checked first because the manager is reached through the container; without one there is
    // nowhere to register.
    if (!containerRoot) throw QorResult(E_INVALIDARG, "Cannot access Container.", 0);
    QorComPtr<IHFDocEventHandlerManager> manager;
    CheckStatus(containerRoot->get_DocEventHandlerManager(manager.Out()));
    // The temporary string lives until the whole statement ends, so the raw text stays valid
    // during the call.
    CheckStatus(manager->RegisterHandler(first.Get(), second.Get(), QorBSTR(kHandlerProgId).Get()));
}
