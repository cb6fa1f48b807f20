// A chart linked to a trajectory through the module's document event handler: moving the
// trajectory moves the chart's marker, and dragging the marker moves the trajectory.
#include "demo/demo_linked_documents.h"

#include <cstdio>

#include "demo/demo_host.h"
#include "host/chart_document.h"
#include "host/doc_event_handlers.h"
#include "host/model_document.h"
#include "qor/qor_types.h"

namespace demo {

// Links a chart and a trajectory through a handler registered with the host's document-event
// manager, then moves each side and prints where the other one went. The chart's side is the
// plot's linked value, which the marker follows; the trajectory's side is its current frame. Both
// documents get their starting values before they are linked, and both are saved after the last
// move.
void ShowLinkedDocuments(Host::InMemoryHost& host) {
    QorComPtr<Host::CChartDocument> chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->SetName("Linked chart");
    Host::CChart2d* plot = chart->Chart(1);
    plot->SetTitle("Rwp against frame");
    Host::CChartMarker* marker = plot->Markers().AddMarker();
    plot->LinkedValue().AddFollower(marker);
    plot->LinkedValue().SetValueQuietly(QorVariant::Int(1));
    marker->SetX(QorVariant::Real(1.0));
    QorComPtr<Host::CModelDocument> trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(3));
    trajectory->SetName("Linked trajectory");

    QorComPtr<IHFDocEventHandlerManager> manager;
    Check(host.ContainerRoot()->get_DocEventHandlerManager(manager.Out()),
          "document-event manager");
    // The handler is named by its program id and gets the chart first and the trajectory second.
    // The static_cast makes no interface query, so Unknown() has to return a pointer that really
    // is the document's IHFDocumentRoot.
    Check(manager->RegisterHandler(static_cast<IHFDocumentRoot*>(chart->Unknown()),
                                   static_cast<IHFDocumentRoot*>(trajectory->Unknown()),
                                   QorBSTR("KTXQuarzel.QuarzelEventHandler").Get()),
          "linking the chart and the trajectory");
    // The cast to the host's own class gives access to LastEventStatus, through which the loops
    // below learn whether the handler succeeded.
    auto* events = static_cast<Host::CDocEventHandlerManager*>(manager.Get());
    std::printf("\nLinked a chart (marker at %g) to a trajectory of %d frames (frame %d)\n",
                marker->X().Double(), static_cast<int>(trajectory->Trajectory()->FrameCount()),
                static_cast<int>(trajectory->Trajectory()->CurrentFrame()));

    // Frames count from one, so 3 is the last of the three. The positions in the next loop go back
    // to 1 and then to 2, which makes every step a real change.
    for (LONG frame : {2, 3}) {
        trajectory->Trajectory()->SetCurrentFrame(frame);
        Check(events->LastEventStatus(), "following the trajectory");
        std::printf("  trajectory moved to frame %d: the chart's marker is at %g\n",
                    static_cast<int>(frame), marker->X().Double());
    }
    for (std::int32_t position : {1, 2}) {
        // Two results are checked: this one for writing the value, and the event status below for
        // the handler's reaction to it.
        Check(plot->LinkedValue().put_Value(QorVariant::Int(position).Get()),
              "dragging the marker");
        Check(events->LastEventStatus(), "following the marker");
        std::printf("  marker dragged to %d: the trajectory is at frame %d\n",
                    static_cast<int>(position),
                    static_cast<int>(trajectory->Trajectory()->CurrentFrame()));
    }
    Check(chart->Save(host.DocumentsFolder() + "/Linked chart.xcd"), "saving Linked chart.xcd");
    Check(trajectory->Save(host.DocumentsFolder() + "/Linked trajectory.xtd"),
          "saving Linked trajectory.xtd");
    std::printf("  saved Linked chart.xcd and Linked trajectory.xtd\n");
}

}  // namespace demo
