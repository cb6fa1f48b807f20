// The trajectory analysis of the demo.
#include "demo/demo_trajectory_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/model_document.h"
#include "host/study_table_document.h"
#include "interfaces/pk_model.h"
#include "server/trajectory_writer.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// Synthesises a finished two-atom search and plays it back through the "TRJAnalysis" component.
// FrameOf is the common source of values: WriteSearchFile turns it into a trajectory file and
// SaveTrajectoryDocument into a project document, so both describe the same run. AnalyseDemoSearch
// makes both before it calls the component; ChartSearch then reads the file by path, while
// ListSearch hands over the document itself. Both reach the component by member name through
// InvokeByName. At the end, trajectories found in the server's folder are charted too, with
// failures there only printed.
constexpr int kCycles = 2;
// Steps per cycle; the file and the document both hold kCycles * kSteps = 200 frames.
constexpr int kSteps = 100;

// The recorded values of frame k (from 1) of the demo search: Rwp falls within each cycle and
// starts lower in the second, the temperature falls throughout, the energy follows Rwp.
struct SearchFrame {
    // Counts from 1 to kSteps and starts again at 1 in the next cycle, so it does not identify a
    // frame by itself.
    std::int32_t step;
    double rwp, temperature, energy;
};

// Splits k into a cycle from 0 and a step from 1; k must be at least 1. Frame 100 is cycle 0, step
// 100, with Rwp 0.12 + 0.48 * exp(-5), about 0.123. Frame 101 is cycle 1, step 1, where Rwp jumps
// back up to 0.12 + 0.38 * exp(-0.05), about 0.481. The temperature depends on k and not on the
// step, so it does not jump there: about 66.3 at frame 101.
SearchFrame FrameOf(int k) {
    const int cycle = (k - 1) / kSteps;
    const int step = (k - 1) % kSteps + 1;
    const double rwp = 0.12 + (0.48 - 0.1 * cycle) * std::exp(-step / 20.0);
    return {step, rwp, 500.0 * std::pow(0.98, k - 1), -1520.0 + 150.0 * rwp};
}

// Ti at 2a and O near 4f, the oxygen settling towards (0.3048, 0.3048, 0) within each cycle.
void AtomsOf(int k, Server::TrajectoryFrame& frame) {
    // The step drives the decay, so the oxygen jumps back when a cycle begins: about 0.2287 at
    // step 1 and 0.3043 at step 100.
    const double oxygen = 0.3048 - 0.08 * std::exp(-FrameOf(k).step / 20.0);
    // Index 0 is Ti and index 1 is O in all three lists, the order in which SaveTrajectoryDocument
    // adds its atoms.
    frame.x = {0.0, oxygen};
    frame.y = {0.0, oxygen};
    frame.z = {0.0, 0.0};
}

// The server's part: the trajectory file of the finished search.
void WriteSearchFile(const std::string& path) {
    try {
        Server::TrajectoryWriter writer(path, {"Demo search of rutile", 2, "", ""});
        for (int k = 1; k <= kCycles * kSteps; ++k) {
            const SearchFrame values = FrameOf(k);
            Server::TrajectoryFrame frame;
            frame.stepNumber = values.step;
            frame.rwp = values.rwp;
            frame.temperature = values.temperature;
            frame.energy = values.energy;
            AtomsOf(k, frame);
            writer.WriteFrame(frame);
        }
        // Closed inside the try block, so that an exception while finishing the file is reported
        // like one from a write.
        writer.Close();
    } catch (const std::exception& error) {
        // Turns the writer's exceptions into the demo's own way of failing, so callers need no
        // handler.
        Fail(error.what());
    }
}

// The host's part: the trajectory document of the same search, saved in the project.
QorComPtr<Host::CModelDocument> SaveTrajectoryDocument(Host::InMemoryHost& host,
                                                       IHFDocumentManager* documents) {
    // The document is created for this many frames, and the loop below fills frames 1 to 200,
    // counting from 1 as FrameOf does.
    const LONG frames = kCycles * kSteps;
    // Adopt takes over the new document's reference; the returned pointer keeps the document alive
    // for ListSearch.
    QorComPtr<Host::CModelDocument> trajectory =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewTrajectoryDocument(frames));
    trajectory->SetName("Demo search");
    Check(trajectory->put_Periodicity(3), "the trajectory's periodicity");
    Check(trajectory->SetCell(4.5937, 4.5937, 2.9587, 90, 90, 90), "the trajectory's cell");
    Check(trajectory->AddAtom(QorBSTR("Ti").Get(), 0, 0, 0, 1, 0.006), "Ti");
    // The atoms are placed once, outside the frame loop; per frame the document receives just the
    // four named values, while AtomsOf serves the file alone.
    Check(trajectory->AddAtom(QorBSTR("O").Get(), 0.22, 0.22, 0, 1, 0.007), "O");
    for (LONG k = 1; k <= frames; ++k) {
        const SearchFrame values = FrameOf(k);
        Host::CTrajectoryObject& object = *trajectory->Trajectory();
        object.SetFrameValue(k, "Rwp", values.rwp);
        object.SetFrameValue(k, "Step Number", values.step);
        object.SetFrameValue(k, "Temperature", values.temperature);
        object.SetFrameValue(k, "Energy", values.energy);
    }
    Check(static_cast<Host::CDocumentManager*>(documents)->AddDocument(trajectory->Unknown()),
          "listing the trajectory document");
    QorComPtr<IHFDocumentRoot> root(trajectory->Unknown(), IID_IHFDocumentRoot, true);
    QorVariant none, target = QorVariant::Text(host.DocumentsFolder() + "/Demo search.xtd");
    Check(documents->SaveDocumentAs(root.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the trajectory document");
    return trajectory;
}

// Calls a member of the component's dispatch interface by name, the arguments in their order.
HRESULT InvokeByName(IDispatch* dispatch, const char16_t* name, std::vector<VARIANT> arguments,
                     std::string* message) {
    // GetIDsOfNames takes pointers to non-const characters, so the name is copied into a writable
    // string that outlives the call.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    DISPID id = -1;
    HRESULT status = dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    // Returns before any call is made, leaving the caller's message as it was.
    if (FAILED(status)) return status;
    // Dispatch takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    // All arguments are positional, with no named ones. The vector is this function's own copy, so
    // reversing it does not disturb the caller.
    DISPPARAMS params{arguments.data(), nullptr, static_cast<std::uint32_t>(arguments.size()), 0};
    EXCEPINFO info{};
    std::uint32_t argumentError = 0;
    // The null result pointer drops the member's return value; a result has to come back through a
    // by-reference argument, as the chart does in ChartSearch.
    status = dispatch->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info,
                              &argumentError);
    *message = WemuExports::BstrToUtf8(info.bstrDescription);
    // The caller of Invoke owns the strings in EXCEPINFO, so they are freed here, after the
    // description has been copied. The structure starts zeroed, so a string that was not set is
    // null, which SysFreeString accepts.
    WemuExports::SysFreeString(info.bstrSource);
    WemuExports::SysFreeString(info.bstrDescription);
    WemuExports::SysFreeString(info.bstrHelpFile);
    return status;
}

// Returns only on success, so code after it may use what the call handed out.
void CheckInvoked(HRESULT status, const std::string& message, const std::string& what) {
    if (SUCCEEDED(status)) return;
    Fail(QorFormat("%1 failed: 0x%2 %3", what, HexStatus(status), message));
}

VARIANT Long(LONG value) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Borrows the string: nothing here copies or frees it, so the caller's QorBSTR must live until the
// call has returned.
VARIANT Text(BSTR text) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

// Borrows the interface pointer without adding a reference; the caller's smart pointer must
// outlive the call.
VARIANT Object(IUnknown* object) {
    VARIANT v{};
    v.vt = VT_UNKNOWN;
    v.punkVal = object;
    return v;
}

// Six significant digits without trailing zeros, so 500.0 prints as "500" and -1433.5115 as
// "-1433.51".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// AnalyseProperties(x, y, path, location) through dispatch; prints the chart (the file shown by
// the name given) and, when asked, saves it in the project as location + ".xcd". A failure ends
// the demo, or with tolerate only prints the status and message.
void ChartSearch(Host::InMemoryHost& host, IDispatch* analysis, IHFDocumentManager* documents,
                 LONG x, LONG y, const std::string& path, const std::string& shown,
                 const std::string& location, bool save, bool tolerate = false) {
    QorBSTR file(path), place(location);
    VARIANT chart{};
    chart.vt = VT_EMPTY;
    VARIANT out{};
    // The last argument points at the local variant chart, which the component fills in. It starts
    // as VT_EMPTY, so the type check after the call can tell whether anything was handed out.
    out.vt = VT_BYREF | VT_VARIANT;
    out.pvarVal = &chart;
    std::string message;
    const std::string what = QorFormat("AnalyseProperties(%1, %2)", x, y);
    const HRESULT status =
        InvokeByName(analysis, u"AnalyseProperties",
                     {Long(x), Long(y), Text(file.Get()), Text(place.Get()), out}, &message);
    // Tolerance covers a failed call alone; a call that succeeds without giving a chart still ends
    // the demo below.
    if (FAILED(status) && tolerate) {
        std::printf("  AnalyseProperties(%ld, %ld, \"%s\", \"%s\") failed: 0x%s %s\n",
                    static_cast<long>(x), static_cast<long>(y), shown.c_str(), location.c_str(),
                    HexStatus(status).c_str(), OneLine(message).c_str());
        return;
    }
    CheckInvoked(status, message, what);
    if (chart.vt != VT_UNKNOWN || !chart.punkVal) Fail(what + " handed out no chart");
    // The smart pointer is built before VariantClear, because the clear releases the variant's own
    // reference and could otherwise destroy the chart.
    QorComPtr<IUnknown> made(chart.punkVal);
    WemuExports::VariantClear(&chart);
    // Goes from the COM pointer to the host's own class to read the chart directly; the cast gives
    // null for another kind of document. The raw pointer stays valid while made holds the
    // document.
    auto* document = dynamic_cast<Host::CChartDocument*>(Host::DocumentOf(made.Get()));
    if (!document || document->ChartCount() != 1) Fail(what + " made no chart document");
    const Host::CChart2d& drawn = *document->Chart(1);
    std::printf("  AnalyseProperties(%ld, %ld, \"%s\", \"%s\"):\n", static_cast<long>(x),
                static_cast<long>(y), shown.c_str(), location.c_str());
    std::printf("    chart \"%s\", x axis \"%s\", y axis \"%s\"\n", drawn.Title().c_str(),
                drawn.Look().xTitle.c_str(), drawn.Look().yTitle.c_str());
    // Graphs count from 1 but their points from 0, hence points - 1 for the last one.
    for (LONG g = 1; g <= drawn.GraphCount(); ++g) {
        const Host::CChartGraph& graph = *drawn.Graph(g);
        const std::size_t points = graph.PointCount();
        std::printf("    graph \"%s\": %zu points", graph.Name().c_str(), points);
        // An empty graph has no front element to read, so it prints its count alone; a graph of
        // one point prints that point as both first and last.
        if (points > 0)
            std::printf(", first (%s, %s), last (%s, %s)", Number(graph.X().front()).c_str(),
                        Number(graph.Y().front()).c_str(), Number(graph.X()[points - 1]).c_str(),
                        Number(graph.Y()[points - 1]).c_str());
        std::printf("\n");
    }
    if (!save) return;
    QorComPtr<IHFDocumentRoot> root(made.Get(), IID_IHFDocumentRoot, true);
    QorVariant none, target = QorVariant::Text(host.DocumentsFolder() + "/" + location + ".xcd");
    Check(documents->SaveDocumentAs(root.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the chart " + location);
    std::printf("    saved \"%s.xcd\"\n", location.c_str());
}

// Emptiness is tested first, so that a blank cell prints as nothing and is not read as a number.
std::string CellText(const QorVariant& cell) {
    if (cell.IsEmpty()) return "";
    if (cell.IsText()) return cell.Text();
    return Number(cell.Double());
}

// A study table made by the document manager, filled by CreateStudyTable through dispatch.
void ListSearch(Host::InMemoryHost& host, IDispatch* analysis, IHFDocumentManager* documents,
                Host::CModelDocument* trajectory) {
    QorComPtr<IHFDocumentRoot> made;
    QorVariant place = QorVariant::Text("Demo search table");
    Check(documents->CreateDocument(QorBSTR("VORovodozar.StudyTableDocument").Get(), 0, place.Get(),
                                    made.Out()),
          "a study table");
    QorComPtr<IPKStudyTableDocument> table(made.Get(), IID_IPKStudyTableDocument, true);
    QorComPtr<IPKAtomistic3dDocument> listed(trajectory->Unknown(), IID_IPKAtomistic3dDocument,
                                             true);
    std::string message;
    // Both pointers are lent for the call. The component fills the existing table in place, so
    // nothing is handed back, and the same document is saved and read afterwards.
    CheckInvoked(InvokeByName(analysis, u"CreateStudyTable",
                              {Object(table.Get()), Object(listed.Get())}, &message),
                 message, "CreateStudyTable");
    QorVariant none, target = QorVariant::Text(host.DocumentsFolder() + "/Demo search table.std");
    Check(documents->SaveDocumentAs(made.Get(), 0, none.Get(), none.Get(), target.Get()),
          "saving the study table");
    auto* filled = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(made.Get()));
    std::printf(
        "  CreateStudyTable(the study table \"Demo search table\", \"Demo search.xtd\"): %ld "
        "rows,\n  saved \"Demo search table.std\"; its head:\n",
        static_cast<long>(filled->RowCount()));
    // Each cell in a column of 14, the last one without trailing blanks.
    auto printRow = [&](auto cellOf) {
        std::string line = "   ";
        for (LONG column = 1; column <= filled->ColumnCount(); ++column) {
            std::string cell = cellOf(column);
            // The max keeps long cells whole, since resize to 14 would cut them: "Rwp" gains 11
            // blanks, while a 20-character title stays as it is and pushes the rest of its row to
            // the right.
            if (column < filled->ColumnCount())
                cell.resize(std::max<std::size_t>(cell.size(), 14), ' ');
            line += " " + cell;
        }
        std::printf("%s\n", line.c_str());
    };
    printRow([&](LONG column) { return filled->ColumnTitle(column); });
    // Prints at most five rows, or fewer if the table is shorter; row 1 is data, as the titles
    // come from ColumnTitle.
    for (LONG row = 1; row <= filled->RowCount() && row <= 5; ++row)
        printRow([&](LONG column) { return CellText(filled->Cell(column, row)); });
}

}  // namespace

void AnalyseDemoSearch(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    const std::string path = host.DocumentsFolder() + "/Demo search.trj";
    // Has to come before the first two charts, which read this file from disk.
    WriteSearchFile(path);
    QorComPtr<Host::CModelDocument> trajectory = SaveTrajectoryDocument(host, documents.Get());
    std::printf(
        "\nA finished structure search played back: the server's trajectory writer recorded\n"
        "\"Demo search.trj\" (version 3000, HDR \"QPTR\", Ti and O of rutile, %d cycles of %d "
        "steps,\nRwp falling within each cycle, the temperature falling), and the host saved the "
        "trajectory\ndocument \"Demo search.xtd\" with the same values per frame. The "
        "\"TRJAnalysis\" component,\nthrough its dispatch interface:\n",
        kCycles, kSteps);
    QorComPtr<IHFLogic> logic = host.Logic("TRJAnalysis");
    // Check with a failing status ends the demo here, before the null pointer is asked for its
    // dispatch interface.
    if (!logic) Check(E_FAIL, "the TRJAnalysis logic");
    QorComPtr<IDispatch> analysis(logic.Get(), IID_IDispatch, true);
    ChartSearch(host, analysis.Get(), documents.Get(), 2, 1, path, "Demo search.trj",
                "Demo Temp RWPvsStep", true);
    ChartSearch(host, analysis.Get(), documents.Get(), 3, 5, path, "Demo search.trj",
                "Demo Energy vs Temperature", true);
    ListSearch(host, analysis.Get(), documents.Get(), trajectory.Get());

    // The trajectories that the structure search of the demo's job left on the server.
    std::vector<fs::path> searches;
    // With an error code, a folder that cannot be opened gives an empty walk and no exception, so
    // the demo then charts no server trajectories and still finishes.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(host.ServerFolder(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file() && it->path().extension() == ".trj") searches.push_back(*it);
    // Directory order is unspecified; sorting by path keeps the printed order the same from run to
    // run.
    std::sort(searches.begin(), searches.end());
    for (const fs::path& search : searches) {
        // The path is shown relative to the server's folder, so the output does not depend on
        // where that folder lies.
        const std::string shown = "server/" + fs::relative(search, host.ServerFolder()).string();
        std::printf(
            "\nThe trajectory that the demo job's structure search left in %s, charted the "
            "same way:\n",
            shown.c_str());
        // Here save is false and tolerate true: the chart is printed but not stored, and a file
        // the component rejects does not stop the remaining ones.
        ChartSearch(host, analysis.Get(), documents.Get(), 2, 1, search.string(), shown,
                    search.stem().string() + " server RWPvsStep", false, true);
    }
}

}  // namespace demo
