// quarzel-in-process: the demo's in-process structure solution. The in-process component has no
// registered path (no ProgID, nothing in the module makes it), so this companion of quarzel-host is
// linked with the module's sources, makes the component itself and connects it as the host
// connects a logic. quarzel-host starts it on its project folder after the main road.
//
// usage: quarzel-in-process MODULE PROJECT_FOLDER
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "demo/demo_host.h"
#include "demo/demo_structure_solution.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/host_log.h"
#include "host/model_document.h"
#include "host/whole_file.h"
#include "qor/qor_unknown.h"
#include "server/numerics/unit_cell.h"
#include "server/quellan_run.h"
#include "server/server_library.h"
#include "solve/quellan.h"

namespace demo {
namespace {

namespace fs = std::filesystem;

// A CQuellan, connected to the container root and, as "Quellan", to the extension.
class InProcessQuellan {
public:
    // Builds the component in a fixed order: construction, interface pointer, container root,
    // extension. A failed step exits the process, so no half-connected object is ever seen. The
    // host is kept by reference and used again in the destructor, so it must outlive this object.
    explicit InProcessQuellan(Host::InMemoryHost& host) : m_host(host) {
        CQorUnknown* made = nullptr;
        Check(CreateQuellan(&made), "CreateQuellan");
        Check(made->FinalConstruct(), "the component's construction");
        // An unchecked downcast: it relies on CreateQuellan making a CQuellan.
        m_component = static_cast<CQuellan*>(made);
        m_face = QorComPtr<IKTQuellan>(made->GetInnerUnknown(), IID_IKTQuellan, true);
        // Gives up the creation reference only once m_face holds the component; released earlier,
        // the component could be destroyed before anything else owned it.
        made->GetInnerUnknown()->Release();
        Check(Consumer()->OnConnect(m_host.ContainerRoot()), "the container root's connection");
        QorVariant context = QorVariant::Text("Quellan");
        Check(m_face->OnConnect(m_host.Extension(), context.Get()), "the extension's connection");
    }
    // The body runs before the members are destroyed, so m_face can still supply the consumer
    // interface.
    ~InProcessQuellan() { Consumer()->OnDisconnect(m_host.ContainerRoot()); }
    InProcessQuellan(const InProcessQuellan&) = delete;
    InProcessQuellan& operator=(const InProcessQuellan&) = delete;

    IKTQuellan* Face() const { return m_face.Get(); }
    IHFState* State() const { return m_component->State().Get(); }

private:
    QorComPtr<IHFContainerRootConsumer> Consumer() const {
        return QorComPtr<IHFContainerRootConsumer>(m_face.Get(), IID_IHFContainerRootConsumer,
                                                   true);
    }

    Host::InMemoryHost& m_host;
    // Owns nothing; m_face keeps the component alive.
    CQuellan* m_component = nullptr;
    QorComPtr<IKTQuellan> m_face;
};

// The cast gives null both for another kind of document and for no document, and both end in Fail.
// The reference returned is borrowed from the document.
Host::CModelDocument& ModelOf(IHFDocumentRoot* document) {
    auto* model = dynamic_cast<Host::CModelDocument*>(Host::DocumentOf(document));
    if (!model) Fail("the document is not a model document of the host");
    return *model;
}

// The largest distance (angstrom) of an atom of the found molecule from the same atom of the true
// one, after the best of the space group's operators, of the origin shifts that keep P2_1/c (half
// an edge along any axis) and of the lattice translations, one of each for the whole molecule.
double LargestDeviation(const Host::CModelDocument& found, const Host::CModelDocument& truth) {
    // Differences are measured in the true structure's cell; the found model's own cell is not
    // consulted.
    const Numerics::Orthogonalisation frame(truth.Cell());
    // Atoms are paired by index, so the found model needs at least this many, in the same order.
    // With no atoms the result is 0; with no operators it stays infinite.
    const LONG n = truth.AtomCount();
    double best = std::numeric_limits<double>::infinity();
    for (const Host::SymmetryOperator& op : truth.Operators()) {
        for (int shift = 0; shift < 8; ++shift) {
            // The three bits of shift choose the axes to move by half an edge: 5, binary 101,
            // gives (0.5, 0, 0.5).
            const double origin[3] = {0.5 * (shift & 1), 0.5 * ((shift >> 1) & 1),
                                      0.5 * ((shift >> 2) & 1)};
            std::vector<std::array<double, 3>> image;
            std::array<double, 3> offset{};
            for (LONG i = 1; i <= n; ++i) {
                const Host::ModelAtom& a = found.Atom(i);
                const double f[3] = {a.x, a.y, a.z};
                std::array<double, 3> p{};
                for (int r = 0; r < 3; ++r) {
                    // Operator translations are counted in twelfths of an edge, so 6 means one
                    // half.
                    p[r] = op.rotation[r][0] * f[0] + op.rotation[r][1] * f[1] +
                           op.rotation[r][2] * f[2] + op.translation[r] / 12.0 + origin[r];
                    const double t[3] = {truth.Atom(i).x, truth.Atom(i).y, truth.Atom(i).z};
                    // Accumulates the mean difference between the true atoms and the image, which
                    // is the shift between the two centroids. One lattice translation is derived
                    // from it for the whole molecule; choosing one per atom could hide a broken
                    // molecule.
                    offset[r] += (t[r] - p[r]) / static_cast<double>(n);
                }
                image.push_back(p);
            }
            // Tries the rounded centroid shift and its 26 neighbours, since rounding can land one
            // cell off when the mean lies near a half. For t = 5 the steps added are (1, 0, -1).
            for (int t = 0; t < 27; ++t) {
                const double lattice[3] = {std::round(offset[0]) + (t % 3 - 1),
                                           std::round(offset[1]) + (t / 3 % 3 - 1),
                                           std::round(offset[2]) + (t / 9 - 1)};
                double worst = 0.0;
                for (LONG i = 1; i <= n; ++i) {
                    const Host::ModelAtom& a = truth.Atom(i);
                    const std::array<double, 3>& p = image[i - 1];
                    // The fractional difference is made Cartesian before its length is taken,
                    // because cell axes may be oblique and of unequal length.
                    const Numerics::Vector3 d =
                        frame.ToCartesian({p[0] + lattice[0] - a.x, p[1] + lattice[1] - a.y,
                                           p[2] + lattice[2] - a.z});
                    worst = std::max(worst, std::hypot(d[0], d[1], d[2]));
                }
                // The worst atom judges each placement and the best placement wins, so a single
                // misplaced atom shows in the result where an average would dilute it.
                best = std::min(best, worst);
            }
        }
    }
    return best;
}

// The value that follows the label on a line of the status text ("Best Rwp 3.1 %" gives "3.1").
std::string StatusValue(const std::string& status, const std::string& label) {
    // The newline and the space tie the label to the start of a line, so a label on the very first
    // line is not found. The first match counts: "Trials" also fits the start of a "Trials per
    // second" line, so the plain "Trials" line has to come first.
    const std::size_t at = status.find("\n" + label + " ");
    if (at == std::string::npos) Fail("the status text has no \"" + label + "\" line: " + status);
    // Skips the newline, the label and the space: for "\nBest Rwp 3.1 %" found at 0, begin is 0 +
    // 8 + 2 = 10, the "3". When no blank or newline follows, substr runs to the end of the text.
    const std::size_t begin = at + label.size() + 2;
    return status.substr(begin, status.find_first_of(" \n", begin) - begin);
}

// The true model serves only to simulate the pattern and to judge the answer; Solve gets the start
// model and the pattern's graph. The results are then read back from the files in the run folder,
// so the figures printed describe what was saved.
void SolveInProcess(Host::InMemoryHost& host) {
    QorComPtr<IHFDocumentRoot> truth = NewMoleculeModel(host);
    QorComPtr<IPKChart2dDocument> pattern = SimulateMoleculePattern(host, truth.Get());
    QorComPtr<IHFDocumentRoot> start = NewMoleculeStart(host);
    QorComPtr<IHFScope> scope;
    Check(start->get_ContentAsScope(scope.Out()), "the start model's scope");
    // Another unchecked cast, and a borrowed pointer: pattern must stay alive while chart is used.
    auto* chart = static_cast<Host::CChartDocument*>(pattern.Get());
    QorComPtr<IPKChart2dGraph> graph;
    Check(chart->Chart(1)->get_Graph(1, graph.Out()), "the pattern's graph");

    InProcessQuellan quellan(host);
    // The budget of the job launch's demo, whose seed finds the molecule within it: 20 cycles of
    // 2000 trials, reported every 500.
    CQuarzelCommon::SetPropertyValue(Server::kNumberOfCycles, quellan.State(), QorVariant::Int(20));
    CQuarzelCommon::SetPropertyValue(Server::kReportInterval, quellan.State(),
                                     QorVariant::Int(500));
    CQuarzelCommon::SetPropertyValue(Server::kRandomSeed, quellan.State(), QorVariant::Int(3));
    std::printf(
        "\nThe same molecule solved in process: the component made from the module's sources\n"
        "(it has no ProgID), its Solve run on the start model and the true pattern, the search\n"
        "inside the host's process on the run's own documents:\n");
    // Flushed so that the heading is visible while Solve runs.
    std::fflush(stdout);
    const auto begin = std::chrono::steady_clock::now();
    Check(quellan.Face()->Solve(scope.Get(), graph.Get()), "Solve");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    const std::string folder = host.DocumentsFolder() + "/LocalQuellanTest";
    std::vector<std::string> names;
    // Throws when the folder does not exist, which main reports. The order of iteration is
    // unspecified, hence the sort.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::printf("  the run folder documents/LocalQuellanTest holds:\n   ");
    // Counts the columns used, starting with the indent of three; each name adds its length plus a
    // space and two quotes. At width 90 a name of 10 characters would reach 103, beyond 100, and
    // starts a new line.
    std::size_t width = 3;
    for (const std::string& name : names) {
        if (width + name.size() + 3 > 100) {
            std::printf("\n   ");
            width = 3;
        }
        std::printf(" \"%s\"", name.c_str());
        width += name.size() + 3;
    }
    std::printf("\n");

    std::string status;
    Check(Host::ReadWholeFile(folder + "/Test.txt", &status), "the status text");
    const std::string printed = StatusValue(status, "Best Rwp");
    const std::string trials = StatusValue(status, "Trials");
    const std::string perSecond = StatusValue(status, "Trials per second");

    // The solution model from its file, its figures of merit against the pattern.
    QorComPtr<IHFDocumentManager> documents;
    Check(host.ContainerRoot()->get_DocumentManager(documents.Out()), "the document manager");
    QorComPtr<IHFDocumentRoot> solution;
    QorVariant none;
    Check(documents->ImportDocument(0, QorBSTR(folder + "/Test Solution.xsd").Get(), none.Get(),
                                    none.Get(), none.Get(), solution.Out()),
          "opening the solution model");
    // CalculateFOMs is handed only the solution's scope, so the pattern has to be named through
    // the state first: its document is added to the manager, and the graph's identifier 1 matches
    // the PatternID set below.
    static_cast<Host::CDocumentManager*>(documents.Get())->AddDocument(pattern.Get());
    Check(graph->put_PatternID(1), "the pattern's identifier");
    QorComPtr<IHFStateValues> diffraction = host.StateValues("QuarzelState");
    Check(diffraction->SetString(u"ExpDocumentID", chart->Identifier().c_str()), "ExpDocumentID");
    Check(diffraction->SetLong(u"PatternID", 1), "PatternID");
    QorComPtr<IKTPowderDiffractionServer> figures(host.Logic("PowderDiffractionServer").Get(),
                                                  IID_IKTPowderDiffractionServer, true);
    QorComPtr<IHFScope> solutionScope;
    Check(solution->get_ContentAsScope(solutionScope.Out()), "the solution's scope");
    double rwp = 0, rp = 0, chi2 = 0;
    Check(figures->CalculateFOMs(solutionScope.Get(), &rwp, &rp, &chi2), "CalculateFOMs");
    // The file keeps the positions to the digits it writes: the two agree to four decimals.
    std::printf("  best Rwp as the status text prints it: %s %%, to four decimals %.4f %%\n",
                printed.c_str(), std::stod(printed));
    // CalculateFOMs gives a fraction, while the status text already prints a percentage: 0.031
    // here corresponds to "3.1" there.
    std::printf("  Rwp of \"Test Solution.xsd\" against the pattern (CalculateFOMs): %.4f %%\n",
                100.0 * rwp);
    std::printf("  largest atom deviation from the true structure: %.3f A\n",
                LargestDeviation(ModelOf(solution.Get()), ModelOf(truth.Get())));
    // The search time is derived from the printed figures: 40000 trials at 20000 per second make
    // 2.00 s. A zero rate gives 0 and avoids the division; text that is no number makes stod
    // throw, which main reports.
    const double searchSeconds =
        std::stod(perSecond) > 0.0 ? std::stod(trials) / std::stod(perSecond) : 0.0;
    std::printf(
        "  %s trials at %s trials per second: the search took %.2f s of Solve's %.2f s "
        "(%.0f %%)\n",
        trials.c_str(), perSecond.c_str(), searchSeconds, seconds,
        seconds > 0.0 ? 100.0 * searchSeconds / seconds : 0.0);
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: quarzel-in-process MODULE PROJECT_FOLDER\n", stderr);
        return 2;
    }
    Host::CallLog::SetRecording(false);
    // Stays 1 unless the whole run completes, so an exception caught below yields a failing exit
    // code. A failed Check does not come back here: it exits directly, passing by both the handler
    // and the shutdown.
    int exitCode = 1;
    try {
        // The returned Module is dropped without unloading anything, as the struct has no
        // destructor; the library stays loaded for the run.
        demo::LoadModule(argv[1]);
        {
            // The inner block destroys the host, and with it the run's documents, before the
            // shutdown at the end; an exception unwinds it before the handler runs.
            Host::InMemoryHost host(argv[2]);
            demo::SolveInProcess(host);
        }
        exitCode = 0;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "quarzel-in-process: %s\n", demo::OneLine(error.what()).c_str());
    }
    // Runs after success and after a caught exception alike, when the host is already gone.
    QorShutdownCaller::GetSingleton().Shutdown();
    return exitCode;
}
