// A rutile crystal, its simulated copper pattern in a chart document, its strongest reflections,
// and its figures of merit against its own pattern.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "demo/demo_host.h"
#include "frame/module_interfaces.h"
#include "host/chart_document.h"
#include "host/document_manager.h"
#include "host/model_document.h"
#include "qor/qor_types.h"
#include "server/reflection_list.h"

namespace demo {
namespace {
// The general positions of P4_2/mnm (No. 136), International Tables for Crystallography Vol. A.
const char* const kP42mnm[] = {
    "x,y,z",
    "-x,-y,z",
    "-y+1/2,x+1/2,z+1/2",
    "y+1/2,-x+1/2,z+1/2",
    "-x+1/2,y+1/2,-z+1/2",
    "x+1/2,-y+1/2,-z+1/2",
    "y,x,-z",
    "-y,-x,-z",
    "-x,-y,-z",
    "x,y,-z",
    "y+1/2,-x+1/2,-z+1/2",
    "-y+1/2,x+1/2,-z+1/2",
    "x+1/2,-y+1/2,z+1/2",
    "-x+1/2,y+1/2,z+1/2",
    "-y,-x,z",
    "y,x,z",
};

// Finds a logic component by name and asks it for interface I. An empty lookup may leave the last
// recorded status at S_OK, which Check would take for success, so E_FAIL stands in for it then;
// the component's name becomes the label of the failure.
template <typename I>
QorComPtr<I> LogicAs(Host::InMemoryHost& host, const char* logic) {
    QorComPtr<IHFLogic> found = host.Logic(logic);
    if (!found) Check(QorResult::LastStatus() ? QorResult::LastStatus() : E_FAIL, logic);
    return QorComPtr<I>(found.Get(), I::kIid, true);
}
}  // namespace

// Ti at 2a (0,0,0), O at 4f (x,x,0) with x = 0.3049; a = 4.594, c = 2.959 angstrom.
QorComPtr<IPKAtomistic3dDocument> BuildRutile(Host::InMemoryHost& host) {
    QorComPtr<Host::CModelDocument> model =
        QorComPtr<Host::CModelDocument>::Adopt(Host::NewModelDocument());
    model->SetName("Rutile");
    Check(model->put_Periodicity(3), "periodicity");
    Check(model->SetCell(4.594, 4.594, 2.959, 90.0, 90.0, 90.0), "cell");
    // The operators go in as coordinate triplets, and the two atoms below stand for the whole
    // cell. Ti at (0,0,0) gives only two distinct positions under the sixteen, the corner and
    // (1/2,1/2,1/2). O gives four: (0.3049,0.3049,0), (0.6951,0.6951,0), (0.1951,0.8049,1/2) and
    // (0.8049,0.1951,1/2).
    for (const char* triplet : kP42mnm)
        Check(model->AddSymmetryOperator(QorBSTR(triplet).Get()), "operator");
    Check(model->AddAtom(QorBSTR("Ti").Get(), 0.0, 0.0, 0.0, 1.0, 0.0060), "Ti");
    Check(model->AddAtom(QorBSTR("O").Get(), 0.3049, 0.3049, 0.0, 1.0, 0.0075), "O");
    QorComPtr<IHFDocumentManager> manager;
    Check(host.ContainerRoot()->get_DocumentManager(manager.Out()), "document manager");
    // AddDocument is called on the host's own class, not on the interface, so the downcast relies
    // on the container root handing out a CDocumentManager.
    static_cast<Host::CDocumentManager*>(manager.Get())->AddDocument(model->Unknown());
    Check(model->Save(host.DocumentsFolder() + "/Rutile.xsd"), "saving Rutile.xsd");
    std::printf(
        "\nBuilt rutile (TiO2, P4_2/mnm, a = 4.594, c = 2.959; Ti 2a, O 4f x = 0.3049): saved "
        "Rutile.xsd\n");
    return QorComPtr<IPKAtomistic3dDocument>(model.Get(), IID_IPKAtomistic3dDocument, true);
}

// The component gets the crystal's scope together with a new chart document, reflection list and
// utilities object. The chart is saved and the list read back only after CalculatePattern has
// succeeded.
QorComPtr<IPKChart2dDocument> SimulatePattern(Host::InMemoryHost& host,
                                              IPKAtomistic3dDocument* crystal) {
    QorComPtr<IHFDocumentRoot> root(crystal, IID_IHFDocumentRoot, true);
    QorComPtr<IHFScope> scope;
    Check(root->get_ContentAsScope(scope.Out()), "the crystal's scope");
    QorComPtr<Host::CChartDocument> chart =
        QorComPtr<Host::CChartDocument>::Adopt(Host::NewChartDocument(1));
    chart->SetName("Rutile simulated");
    QorComPtr<IQZReflectionList> reflections =
        QorComPtr<IQZReflectionList>::Adopt(Server::NewReflectionList());
    QorComPtr<IQZPowderUtilities> utilities =
        QorComPtr<IQZPowderUtilities>::Adopt(Server::NewPowderUtilities());

    QorComPtr<IKTPowderDiffraction> diffraction =
        LogicAs<IKTPowderDiffraction>(host, "PowderDiffraction");
    Check(diffraction->CalculatePattern(scope.Get(), nullptr, chart.Get(), 0, reflections.Get(),
                                        utilities.Get()),
          "CalculatePattern");
    std::string path = host.DocumentsFolder() + "/Rutile simulated.xcd";
    Check(chart->Save(path), "saving the chart");

    std::vector<ListedReflection> listed = Server::ReflectionsOf(reflections.Get());
    std::vector<ListedReflection> first;
    for (const ListedReflection& r : listed)
        if (r.line == 0) first.push_back(r);
    std::sort(first.begin(), first.end(),
              [](const auto& a, const auto& b) { return a.intensity > b.intensity; });
    // The scale must be taken between the two sorts: here the front is the most intense
    // reflection, after the second sort it is the one at the lowest angle. The 1.0 for an empty
    // list is never divided by, as the printing loop then has no turns.
    double strongest = first.empty() ? 1.0 : first.front().intensity;
    // Without the size test, resize would pad a shorter list with blank reflections.
    if (first.size() > 10) first.resize(10);
    std::sort(first.begin(), first.end(),
              [](const auto& a, const auto& b) { return a.twoTheta < b.twoTheta; });
    std::printf("Simulated its Cu K-alpha pattern (%zu reflections) into \"%s\".\n", listed.size(),
                path.c_str());
    std::printf(
        "The ten strongest K-alpha-1 reflections:\n    2-theta        d    h  k  l  mult   "
        "I/Imax\n");
    // Intensities are relative to the strongest, which prints as 100.0; one a quarter as strong
    // prints as 25.0.
    for (const ListedReflection& r : first)
        std::printf("  %8.3f  %8.4f  %3ld%3ld%3ld  %4ld  %7.1f\n", r.twoTheta, r.d,
                    static_cast<long>(r.h), static_cast<long>(r.k), static_cast<long>(r.l),
                    static_cast<long>(r.multiplicity), 100.0 * r.intensity / strongest);
    return QorComPtr<IPKChart2dDocument>(chart.Get(), IID_IPKChart2dDocument, true);
}

// Walks from the document to its first chart and that chart's first graph, both counted from 1.
// The refinement and the structure solution use it too, so a pattern document must keep its curve
// in that place.
QorComPtr<IPKChart2dGraph> PatternGraph(IPKChart2dDocument* pattern) {
    QorComPtr<IPKChart2dCollection> charts;
    QorComPtr<IPKChart2d> chart;
    QorComPtr<IPKChart2dGraph> graph;
    Check(pattern->get_Charts(charts.Out()), "the pattern's charts");
    Check(charts->Item(1, chart.Out()), "the pattern's chart");
    Check(chart->get_Graph(1, graph.Out()), "the pattern's graph");
    return graph;
}

// CalculateFOMs is handed only the crystal's scope; the experiment reaches it through the
// diffraction state, which must therefore be filled first. The pattern has to be the host's own
// chart document, as the downcast is not tested. The state keeps these choices after the return.
void ShowFiguresOfMerit(Host::InMemoryHost& host, IPKAtomistic3dDocument* crystal,
                        IPKChart2dDocument* pattern) {
    // The simulated pattern serves as the experimental one: its document is found by identifier
    // and its graph by pattern identifier.
    auto* chart = static_cast<Host::CChartDocument*>(pattern);
    QorComPtr<IHFDocumentManager> manager;
    Check(host.ContainerRoot()->get_DocumentManager(manager.Out()), "document manager");
    static_cast<Host::CDocumentManager*>(manager.Get())->AddDocument(pattern);
    QorComPtr<IPKChart2dGraph> graph;
    Check(chart->Chart(1)->get_Graph(1, graph.Out()), "the simulated graph");
    // This number and the PatternID put in the state below must agree, since they tie the state to
    // this graph.
    Check(graph->put_PatternID(1), "pattern identifier");
    QorComPtr<IHFStateValues> state = host.StateValues("QuarzelState");
    Check(state->SetString(u"ExpDocumentID", chart->Identifier().c_str()), "ExpDocumentID");
    Check(state->SetLong(u"PatternID", 1), "PatternID");

    QorComPtr<IHFDocumentRoot> root(crystal, IID_IHFDocumentRoot, true);
    QorComPtr<IHFScope> scope;
    Check(root->get_ContentAsScope(scope.Out()), "the crystal's scope");
    QorComPtr<IKTPowderDiffractionServer> server =
        LogicAs<IKTPowderDiffractionServer>(host, "PowderDiffractionServer");
    double rwp = 0, rp = 0, chi2 = 0;
    // The figures come back as fractions, not per cent: an Rwp of 0.05 would mean 5%. They are
    // printed here unscaled.
    Check(server->CalculateFOMs(scope.Get(), &rwp, &rp, &chi2), "CalculateFOMs");
    std::printf(
        "Figures of merit of rutile against its own pattern: Rwp %.6f, Rp %.6f, chi^2 %.6g\n", rwp,
        rp, chi2);
}

}  // namespace demo
