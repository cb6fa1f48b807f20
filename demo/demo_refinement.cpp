// The refinements of the demo.
#include "demo/demo_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "frame/module_interfaces.h"
#include "host/host_log.h"
#include "host/job_manager.h"
#include "host/job_server.h"
#include "host/study_table_document.h"
#include "host/whole_file.h"

namespace demo {
namespace {

// Edges in angstrom and angles in degrees, in the order GetCell and SetCell take them.
struct Cell {
    double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
};

// The result is a snapshot that does not follow later changes of the model, so a starting cell has
// to be read before the refinement changes it.
Cell CellOf(IPKAtomistic3dDocument* model) {
    Cell cell;
    Check(model->GetCell(&cell.a, &cell.b, &cell.c, &cell.alpha, &cell.beta, &cell.gamma),
          "a cell");
    return cell;
}

// A new model "Rutile" with the crystal's symmetry and atoms and its cell's edge a 1% longer.
QorComPtr<IPKAtomistic3dDocument> StretchedCopy(Host::InMemoryHost& host,
                                                IPKAtomistic3dDocument* rutile) {
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentRoot> made;
    Check(documents->CreateDocument(QorBSTR("VORovodozar.Atomistic3dDocument").Get(), 0,
                                    QorVariant::Text("Rutile").Get(), made.Out()),
          "a new model");
    QorComPtr<IPKAtomistic3dDocument> copy(made.Get(), IID_IPKAtomistic3dDocument, true);
    const Cell cell = CellOf(rutile);
    Check(copy->put_Periodicity(3), "the copy's periodicity");
    // Edges a and b are stretched together because the fourfold operators copied below need them
    // equal: 4.594 becomes 4.63994 for both, while c stays at 2.959.
    Check(copy->SetCell(cell.a * 1.01, cell.b * 1.01, cell.c, cell.alpha, cell.beta, cell.gamma),
          "the copy's cell");
    LONG operators = 0;
    Check(rutile->get_SymmetryOperatorCount(&operators), "rutile's symmetry");
    // Operators, like the atoms below, are counted from 1, so the loop includes the count itself.
    for (LONG i = 1; i <= operators; ++i) {
        QorBSTR triplet;
        Check(rutile->GetSymmetryOperator(i, triplet.Out()), "a symmetry operator");
        Check(copy->AddSymmetryOperator(triplet.Get()), "the copy's symmetry");
    }
    LONG atoms = 0;
    Check(rutile->get_AtomCount(&atoms), "rutile's atoms");
    for (LONG i = 1; i <= atoms; ++i) {
        QorBSTR element;
        double x = 0, y = 0, z = 0, occupancy = 0, uIso = 0;
        Check(rutile->GetAtom(i, element.Out(), &x, &y, &z, &occupancy, &uIso), "an atom");
        // The coordinates are fractions of the edges and are copied unchanged, so the atoms spread
        // with the cell: an O at x = 0.3049 moves from 1.4007 to 1.4147 angstrom along a.
        Check(copy->AddAtom(element.Get(), x, y, z, occupancy, uIso), "the copy's atom");
    }
    return copy;
}

// Refine works on a scope, not on a document; this gives the one that covers the model's content.
QorComPtr<IHFScope> ScopeOf(IPKAtomistic3dDocument* model) {
    QorComPtr<IHFDocumentRoot> document(model, IID_IHFDocumentRoot, true);
    QorComPtr<IHFScope> scope;
    Check(document->get_ContentAsScope(scope.Out()), "the model's scope");
    return scope;
}

// Only a is read for the "a = b" text, so the cell must be one whose first two edges are equal.
void PrintCell(const char* title, const Cell& cell) {
    std::printf("    %s a = b = %.5f, c = %.5f angstrom\n", title, cell.a, cell.c);
}

// The refinement leaves its figures in the same state its settings came from, so this is to be
// read after Refine and before the next run replaces them.
double Result(IHFStateValues* settings, const char16_t* name) {
    double value = 0;
    Check(settings->GetDouble(name, &value), "a refinement result");
    return value;
}

std::string ReadText(const std::string& path) {
    std::string text;
    Check(Host::ReadWholeFile(path, &text), path);
    return text;
}

// The key and its value as the report spells them: HREF="...".
std::string Attribute(const std::string& report, const std::string& key) {
    // A failed search passes npos on to the next, so testing close alone covers a missing key and
    // a missing quote. In <a HREF="x.htm"> the three positions are 3, 8 and 14, and the 12
    // characters from 3 are HREF="x.htm". The search is case-sensitive and takes the first match.
    const std::size_t at = report.find(key);
    const std::size_t open = at == std::string::npos ? at : report.find('"', at);
    const std::size_t close = open == std::string::npos ? open : report.find('"', open + 1);
    return close == std::string::npos ? key + " (missing)" : report.substr(at, close + 1 - at);
}

// The simulated server plays the submitted job; what the job's handler answered to each event,
// and what it made of the job's files.
void FollowRefinementJob(Host::InMemoryHost& host, Host::CManagedJob& job) {
    // Clearing the views first makes the list printed at the end show only what this job opened.
    host.ClearOpenedViews();
    Host::CallLog::Clear();
    // Recording covers just the run. The entries are copied out before the log is cleared, and the
    // run's status is checked only after recording is off, so a failed job does not leave it on.
    Host::CallLog::SetRecording(true);
    const HRESULT played = Host::RunSubmittedJob(job);
    const std::vector<std::string> events = Host::CallLog::EntriesOf("IHFManagedJobEvents::");
    Host::CallLog::SetRecording(false);
    Host::CallLog::Clear();
    Check(played, "the refinement job on the server");
    std::printf("    the server ran it; the events and the handler's answers:\n");
    const std::string moniker = " ModuleManager!KTXQuarzel.Extension!PowderRefinementJobHandler";
    for (std::string event : events) {
        // The handler's moniker is cut out to keep the lines short; the event prefix is then
        // dropped by its length, which relies on the entry starting with it.
        const std::size_t at = event.find(moniker);
        if (at != std::string::npos) event.erase(at, moniker.size());
        std::printf("      %s\n",
                    event.substr(std::string("IHFManagedJobEvents::").size()).c_str());
    }

    const std::string prefix = job.Prefix();
    std::istringstream status(ReadText(job.ResultsPath(prefix + " Status.txt")));
    // Searching backwards from position 0 can match only at the start of the line, so a line that
    // mentions Rwp further on is passed over.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Rwp ", 0) == 0) std::printf("    %s\n", line.c_str());
    // The refined cell is read from the structure file in the job's results, not from the model
    // given to Refine.
    QorComPtr<IUnknown> refined;
    Check(Host::OpenDocumentFile(job.ResultsPath(prefix + ".xsd"), &refined),
          "the job's structure");
    QorComPtr<IPKAtomistic3dDocument> structure(refined.Get(), IID_IPKAtomistic3dDocument, true);
    const Cell cell = CellOf(structure.Get());
    PrintCell("refined:", cell);
    // The start had a at 4.63994, about 0.046 too long, so a "yes" for a means that the job
    // brought it back. c started at its true value, so its "yes" means that it stayed there.
    std::printf("    (a within 0.001 angstrom of 4.594: %s; c of 2.959: %s)\n",
                std::fabs(cell.a - 4.594) <= 0.001 ? "yes" : "no",
                std::fabs(cell.c - 2.959) <= 0.001 ? "yes" : "no");

    // The report exists under one name in both folders: the server's copy still has the links as
    // first written, the results copy has the rewritten ones.
    const std::string before = ReadText(job.ServerPath(prefix + ".htm"));
    const std::string after = ReadText(job.ResultsPath(prefix + ".htm"));
    std::printf("    the report's links, as the server wrote them and as rewritten:\n");
    for (const char* key : {"HREF=", "src="})
        std::printf("      %s\n      %s\n", Attribute(before, key).c_str(),
                    Attribute(after, key).c_str());

    QorComPtr<IUnknown> opened;
    Check(Host::OpenDocumentFile(job.ResultsPath(prefix + ".std"), &opened), "the study table");
    auto* table = dynamic_cast<Host::CStudyTableDocument*>(Host::DocumentOf(opened.Get()));
    if (!table) Fail("the study table is not the host's");
    std::printf("    the study table %s.std, %ld rows; its head:\n     ", prefix.c_str(),
                static_cast<long>(table->RowCount()));
    for (LONG column = 1; column <= table->ColumnCount(); ++column)
        std::printf(" | %s", table->ColumnTitle(column).c_str());
    std::printf("\n");
    // At most three rows are shown, fewer for a shorter table. Rows and columns count from 1, and
    // Cell takes the column first.
    for (LONG row = 1; row <= std::min<LONG>(3, table->RowCount()); ++row) {
        std::printf("     ");
        for (LONG column = 1; column <= table->ColumnCount(); ++column)
            std::printf(" | %s", Host::LoggedValue(table->Cell(column, row)).c_str());
        std::printf("\n");
    }

    std::printf("    the results folder:\n");
    for (const Host::ResultFile& file : job.FolderFiles())
        std::printf("      %s%s\n", std::filesystem::path(file.path).filename().string().c_str(),
                    file.visible ? "" : " (hidden)");
    std::printf("    documents shown in a view:");
    for (const std::string& name : host.OpenedViews()) std::printf(" \"%s\"", name.c_str());
    std::printf("\n");
}

}  // namespace

// The "PowderRefinement" state carries data both ways: mode and method go in before Refine, the
// cycles and Rwp values come out after it. In process, Refine changes the copy itself, so its cell
// is read again afterwards; as a job, the outcome lies in files that FollowRefinementJob opens.
void RefineRutile(Host::InMemoryHost& host, IPKAtomistic3dDocument* rutile,
                  IPKChart2dDocument* pattern) {
    QorComPtr<IKTPowderRefinement> refinement(host.Logic("PowderRefinement").Get(),
                                              IID_IKTPowderRefinement, true);
    QorComPtr<IHFStateValues> settings = host.StateValues("PowderRefinement");
    QorComPtr<IPKChart2dGraph> graph = PatternGraph(pattern);
    std::printf(
        "\nRefinements of rutile against its simulated pattern, each from a copy of the crystal\n"
        "with its edge a 1%% longer, in process (\"IsSynchronousJob\" true):\n");
    const struct {
        LONG type;
        const char* name;
    } kMethods[] = {{1, "Pawley"}, {2, "Rietveld"}};
    for (const auto& method : kMethods) {
        // A new copy for each method gives Rietveld the same stretched start as Pawley, not the
        // cell that Pawley has already refined.
        QorComPtr<IPKAtomistic3dDocument> copy = StretchedCopy(host, rutile);
        Check(settings->SetBool(u"IsSynchronousJob", VARIANT_TRUE), "IsSynchronousJob");
        Check(settings->SetLong(u"RefineType", method.type), "RefineType");
        const Cell start = CellOf(copy.Get());
        Check(refinement->Refine(ScopeOf(copy.Get()).Get(), graph.Get(), nullptr), "Refine");
        LONG cycles = 0;
        Check(settings->GetLong(u"RefinementCycles", &cycles), "RefinementCycles");
        std::printf("  %s (\"RefineType\" %ld), %ld cycles:\n", method.name,
                    static_cast<long>(method.type), static_cast<long>(cycles));
        PrintCell("start:  ", start);
        // The state holds Rwp as a fraction, so 0.05 prints as 5%.
        std::printf("    Rwp %.4f%% before, %.5f%% after\n",
                    100.0 * Result(settings.Get(), u"InitialRwp"),
                    100.0 * Result(settings.Get(), u"FinalRwp"));
        PrintCell("refined:", CellOf(copy.Get()));
    }

    QorComPtr<IHFJobManager> manager;
    Check(host.ContainerRoot()->get_JobManager(manager.Out()), "the job manager");
    // Jobs is a member of the host's class and not of the interface, hence the cast and its test.
    auto* jobs = dynamic_cast<Host::CJobManager*>(manager.Get());
    if (!jobs) Fail("the host's job manager is not the stand-in's");
    QorComPtr<IPKAtomistic3dDocument> copy = StretchedCopy(host, rutile);
    Check(settings->SetBool(u"IsSynchronousJob", VARIANT_FALSE), "IsSynchronousJob");
    Check(settings->SetLong(u"RefineType", 1), "RefineType");
    Check(refinement->Refine(ScopeOf(copy.Get()).Get(), graph.Get(), nullptr), "Refine");
    // The newest job is at the back of the list, so it has to be taken right after Refine. The
    // main road runs the structure solution before this, so earlier jobs may stand in front of it.
    Host::CManagedJob& job = *jobs->Jobs().back().Get();
    QorVariant taskType;
    Check(host.StateValues("PowderRefinementJobLauncher")
              ->GetValue(u"TaskTypeDescription", taskType.Out()),
          "TaskTypeDescription");
    std::printf(
        "  and, with \"IsSynchronousJob\" false, a Pawley job (\"RefineType\" 1) from another "
        "such copy:\n"
        "    job %s \"%s\", task type \"%s\"\n",
        job.Prefix().c_str(), job.ItemName().c_str(), taskType.Text().c_str());
    // Refine has returned, but the job has not been played yet, so the copy still has its starting
    // cell.
    PrintCell("start:  ", CellOf(copy.Get()));
    for (const Host::CManagedJob::InputFile& input : job.InputFiles())
        std::printf("    input file \"%s\" from %s\n", input.name.c_str(), input.path.c_str());
    std::istringstream lines(job.Script());
    for (std::string line; std::getline(lines, line);)
        if (line.find("<<") != std::string::npos) std::printf("    script: %s\n", line.c_str());
    // Playing the job comes last, so the input files and script above are shown as they were at
    // launch.
    FollowRefinementJob(host, job);
}

}  // namespace demo
