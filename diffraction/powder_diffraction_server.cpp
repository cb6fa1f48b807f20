// The figures-of-merit server component: a 3D-periodic structure against the experimental pattern
// that the diffraction state names.
#include "diffraction/powder_diffraction_server.h"

#include <string>
#include <vector>

#include "diffraction/diffraction_state_access.h"
#include "frame/chart_helpers.h"
#include "frame/component_table.h"
#include "interfaces/procedural.h"
#include "interfaces/scope_helper.h"
#include "server/server_library.h"

namespace {
// The identifier that names no experimental document.
const std::string kNullDocumentId = "NULL";
// What the three figures hold until a calculation has succeeded.
constexpr double kUnknownFigure = 9999.0;
}  // namespace

// Creates the component through the guarded factory, with its own message for a failure.
HRESULT CreatePowderDiffractionServer(CQorUnknown** out) {
    return CreateGuarded<CPowderDiffractionServer>(
        CLSID_PowderDiffractionServer, IID_IKTPowderDiffractionServer,
        "Could not create an instance of PowderDiffractionServer", out);
}

// Nothing is prepared at construction and nothing is followed: one guarded S_OK for all three.
HRESULT CPowderDiffractionServer::FinalConstruct() {
    return CaughtToResult(CLSID_PowderDiffractionServer, IID_IKTPowderDiffractionServer,
                          [] { return S_OK; });
}
HRESULT CPowderDiffractionServer::FinalActivation() {
    return FinalConstruct();
}
HRESULT CPowderDiffractionServer::FinalDeactivation() {
    return FinalConstruct();
}

// Raises unless the scope is present, periodic in three dimensions and holds at least one atom.
// The null test comes first because the later steps use the pointer.
void CPowderDiffractionServer::ValidateScope(IHFScope* scope) {
    QorComPtr<IHFScope> held(scope);
    if (!held)
        throw QorResult(
            E_INVALIDARG,
            std::string("Invalid scope pointer.\n ") +
                "Before starting a computation you need to provide a valid scope pointer.",
            0);
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    Nbu::CScopeHelper helper(root.Get());
    if (helper.GetSystemPeriodicity(held.Get()) != 3)
        throw QorResult(
            E_NOT_PERIODIC_3D,
            std::string("Invalid periodicity.\n") + "This task requires a 3D periodic structure.",
            0);
    QorComPtr<IHFScopeManager> scopes = Managers().ObtainScopeManager();
    LONG atoms = 0;
    LONG error = 0;
    // A reported error is treated like an empty model, so a count that could not be taken does not
    // pass.
    cvD_MOD_NumAtoms(held.Get(), scopes.Get(), 1, &atoms, &error);
    if (atoms < 1 || error != 0) throw QorResult(E_INVALIDARG, "Model is empty.", 0);
}

// Follows the state's ExpDocumentID to a chart document and its PatternID to a graph in that
// document's one chart. The result is null when no document is named or found, when the document
// does not hold exactly one chart, or when the pattern number is negative; the caller decides
// whether that is an error.
QorComPtr<IPKChart2dGraph> CPowderDiffractionServer::GetExperimentalPattern(IHFState* state) {
    QorComPtr<IPKChart2dGraph> graph;
    std::string id = CQuarzelCommon::GetPropertyValue("ExpDocumentID", state).Text();
    if (id != kNullDocumentId) {
        QorComPtr<IHFDocumentManager> documents = Managers().ObtainDocumentManager();
        QorComPtr<IHFDocumentInfo> info;
        QorBSTR identifier(id);
        CheckStatus(
            Qor::CheckNullDereference(documents.Get())->FindDocument(identifier.Get(), info.Out()));
        // A lookup can succeed without finding a document, so the pointer is tested apart from the
        // status.
        if (info) {
            QorComPtr<IHFDocumentRoot> content;
            QorVariant empty;
            CheckStatus(info->get_Content(empty.Get(), content.Out()));
            QorComPtr<IPKChart2dDocument> chartDocument;
            if (content)
                chartDocument =
                    QorComPtr<IPKChart2dDocument>(content.Get(), IID_IPKChart2dDocument, true);
            if (GetDocumentChartCount(chartDocument.Get()) == 1) {
                QorComPtr<IPKChart2d> chart = GetChart(chartDocument.Get(), 1);
                if (!chart)
                    throw QorResult(E_UNEXPECTED, "Unable to retrieve experimental data chart.", 0);
                LONG patternId = CQuarzelCommon::GetPropertyValue("PatternID", state).GetInteger();
                if (patternId >= 0)
                    CheckStatus(chart->get_GraphByPatternID(patternId, graph.Out()));
            }
        }
    }
    // Called for a null graph too, which it ignores.
    ReadExperimentalLimits(state, graph.Get());
    return graph;
}

// Copies the pattern's point count, first and last two-theta and step into the state. Without a
// graph it returns at once, and the values of an earlier pattern stay there.
void CPowderDiffractionServer::ReadExperimentalLimits(IHFState* state, IPKChart2dGraph* graph) {
    if (!graph) return;
    LONG points = 0;
    LONG error = 0;
    double first = 0.0, last = 0.0, unused = 0.0, largest = 0.0, step = 0.0;
    cvD_CHT_GetLimits(graph, &points, &first, &last, &unused, &largest, &step, &error);
    if (error != 0)
        throw QorResult(E_UNEXPECTED,
                        CQuarzelCommon::GetErrorMessage("Error reading experimental data."), 0);
    // Written only after the error test, so limits that could not be read do not replace the
    // stored ones.
    CQuarzelCommon::SetPropertyValue("ExpNumPoints", state, QorVariant::Int(points));
    CQuarzelCommon::SetPropertyValue("ExpTwoThetaMin", state, QorVariant::Real(first));
    CQuarzelCommon::SetPropertyValue("ExpTwoThetaMax", state, QorVariant::Real(last));
    CQuarzelCommon::SetPropertyValue("ExpStepSize", state, QorVariant::Real(step));
}

// Gathers the state, container, scope manager and experimental graph, then has the library fill
// the three results. Unlike the pattern search, it treats a missing graph as an error. The scope
// is expected to have passed ValidateScope.
void CPowderDiffractionServer::ComputeFiguresOfMerit(IHFScope* scope,
                                                     std::vector<double>& results) {
    results.assign(3, kUnknownFigure);
    DiffractionState diffraction = GetDiffractionState(Extension().Get());
    if (!diffraction.state) throw QorResult(E_POINTER, "Invalid state component.", 0);
    if (!diffraction.values) throw QorResult(E_POINTER, "Invalid state values  component.", 0);
    QorComPtr<IHFContainerRoot> root = ContainerRoot(true);
    if (!root) throw QorResult(E_POINTER, "Invalid container component.", 0);
    QorComPtr<IHFScopeManager> scopes = Managers().ObtainScopeManager();
    if (!scopes) throw QorResult(E_POINTER, "Invalid scaope manager component.", 0);
    // Besides finding the graph, this stores its limits in the state, so it has to precede the
    // library call that is given the same state.
    QorComPtr<IPKChart2dGraph> graph = GetExperimentalPattern(diffraction.state.Get());
    if (!graph) throw QorResult(E_INVALIDARG, "No valid experimental data found.", 0);
    // Set before the calculation and not reset afterwards, so the state keeps using experimental
    // data once a graph has been found.
    CQuarzelCommon::SetPropertyValue("UseExpData", diffraction.state.Get(),
                                     QorVariant::Boolean(true));
    LONG status = 0;
    LONG count = 0;
    // The vector's size tells the library how much room it has, and count reports how many figures
    // it produced.
    dcCalculateFOMs(diffraction.state.Get(), diffraction.values.Get(), root.Get(), scopes.Get(),
                    scope, graph.Get(), results.data(), static_cast<LONG>(results.size()), &count,
                    &status);
    if (status != 0)
        throw QorResult(E_UNEXPECTED,
                        CQuarzelCommon::GetErrorMessage("Calculation of figures of merit failed."),
                        0);
    // Anything but three figures is refused, since the caller reads exactly three elements.
    if (count != static_cast<LONG>(results.size()))
        throw QorResult(E_UNEXPECTED, "Inconsistent number of results.", 0);
}

// Sets the outputs to 9999 before validating, so they are defined even when the call fails later.
// The figures are computed into a local vector and copied only after success, so the caller gets
// either all three or none.
HRESULT CPowderDiffractionServer::CalculateFOMs(IHFScope* scope, double* first, double* second,
                                                double* third) {
    return CaughtToResult(CLSID_PowderDiffractionServer, IID_IKTPowderDiffractionServer, [&] {
        if (!first || !second || !third) throw QorResult::Standard(E_POINTER);
        *first = *second = *third = kUnknownFigure;
        ValidateScope(scope);
        std::vector<double> results;
        ComputeFiguresOfMerit(scope, results);
        *first = results[0];
        *second = results[1];
        *third = results[2];
        return S_OK;
    });
}
