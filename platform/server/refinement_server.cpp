// The refinement component of the server library: the cell of the scope's crystal refined against
// an experimental graph by the Pawley or the Rietveld method ("RefineType" 1 or 2 of the
// extension's "PowderRefinement" state), with the radiation, line shapes and widths of the
// diffraction state. Operation1 to Operation7 have no work of their own here: they are logged
// with their arguments and answer S_OK.
#include "server/refinement_server.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_call.h"
#include "host/host_log.h"
#include "interfaces/hf_documents.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "qor/qor_result.h"
#include "server/numerics/pattern_refinement.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"
#include "wemu/wemu_object.h"

namespace {

// The values of the "RefineType" property that RefineCrystal accepts. The text of its error for
// other values spells out both numbers, so the two places must change together.
constexpr LONG kPawley = 1;
constexpr LONG kRietveld = 2;

// Pointers as the log shows them: whether an argument was given, and which.
std::string Arguments(std::initializer_list<const void*> arguments) {
    // Joins the pointers with single spaces: a set pointer followed by a null one gives its
    // address, a space and "null". The list holds untyped pointers, so interface pointers of
    // different types can stand in one call.
    std::ostringstream text;
    bool first = true;
    for (const void* argument : arguments) {
        if (!first) text << ' ';
        first = false;
        // Null is spelled out because the text a stream prints for a null pointer differs between
        // standard libraries.
        if (argument)
            text << argument;
        else
            text << "null";
    }
    return text.str();
}

// Copies a variant's array into a vector, so the points outlive the variant. The words in `what`
// complete the error message, telling the user which axis was at fault.
std::vector<double> PointsOf(const VARIANT& variant, const char* what) {
    // The type must match exactly: an array of VT_R4, a single VT_R8 or a by-reference array is
    // refused, since the data is read below as plain doubles.
    if (variant.vt != (VT_ARRAY | VT_R8) || !variant.parray)
        throw std::invalid_argument(std::string("the experimental graph holds no ") + what);
    const ULONG count = WemuExports::SafeArrayCount(variant.parray);
    const double* data = static_cast<const double*>(variant.parray->pvData);
    return std::vector<double>(data, data + count);
}

// Turns the caller's graph into the pattern the refinement fits, with x as two-theta and y as
// intensity. Each way this can fail has its own message, which ends up in the text Refine reports.
Numerics::ObservedPattern ObservedOf(IUnknown* experimentalData) {
    if (!experimentalData) throw std::invalid_argument("no experimental pattern was given");
    QorComPtr<IPKChart2dGraph> graph(experimentalData, IID_IPKChart2dGraph, false);
    if (!graph) throw std::invalid_argument("the experimental data is not a chart graph");
    QorVariant x, y;
    if (FAILED(graph->get_XValues(x.Out())) || FAILED(graph->get_YValues(y.Out())))
        throw std::invalid_argument("the experimental graph's points cannot be read");
    // Braces evaluate their entries from left to right, so when both axes are unusable the
    // two-theta error is the one thrown.
    Numerics::ObservedPattern observed{PointsOf(x.Get(), "two-theta values"),
                                       PointsOf(y.Get(), "intensities")};
    // An array of zero elements passes PointsOf as an empty vector, so emptiness is tested here.
    if (observed.twoTheta.empty()) throw std::invalid_argument("the experimental pattern is empty");
    return observed;
}

// The document of the model behind a scope (or the model document itself).
QorComPtr<IPKAtomistic3dDocument> ModelOf(IUnknown* scope) {
    // The direct query comes first, so a model document passed as the scope is used as it is.
    // Otherwise the scope is asked for its document, and that must be a 3D model. The result is
    // never empty, as failure throws, and RefineCrystal relies on this when it calls SetCell on it
    // unchecked.
    QorComPtr<IPKAtomistic3dDocument> model(scope, IID_IPKAtomistic3dDocument, false);
    if (model) return model;
    QorComPtr<IHFScope> asScope(scope, IID_IHFScope, false);
    QorComPtr<IUnknown> document;
    if (asScope && SUCCEEDED(asScope->get_Document(document.Out())) && document)
        model =
            QorComPtr<IPKAtomistic3dDocument>(document.Get(), IID_IPKAtomistic3dDocument, false);
    if (!model) throw std::invalid_argument("the structure is not a 3D model");
    return model;
}

// The component behind the refinement interface. Refine does the work through RefineCrystal, which
// signals trouble by throwing; Refine turns that into a failed HRESULT. Settings are read from the
// extension's state at each call and results go back there, so the object keeps nothing between
// calls but its two host pointers.
class PowderRefinementServer final
    : public WemuObject<IKTPowderRefinementServer, IKTServerComponent> {
public:
    PowderRefinementServer(IHFContainerRoot* containerRoot, IHFExtension* extension)
        : m_containerRoot(containerRoot), m_extension(extension) {}

    HRESULT Refine(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) override {
        HOST_ENTER("IKTPowderRefinementServer::Refine",
                   Arguments({scope, experimentalData, third}));
        // Callers of a COM method expect an HRESULT, so the errors thrown below are converted
        // here. QorResult has a handler of its own because its text comes from Message() rather
        // than what().
        try {
            RefineCrystal(scope, experimentalData, third);
            return S_OK;
        } catch (const std::exception& error) {
            return Failed(error.what());
        } catch (const QorResult& error) {
            return Failed(error.Message());
        }
    }
    HRESULT Reserved() override {
        HOST_ENTER("IKTPowderRefinementServer::Reserved");
        return S_OK;
    }
    HRESULT Operation1(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6, LONG a7) override {
        // The last argument is a number, which the pointer list cannot hold, so it is appended
        // separately.
        HOST_ENTER("IKTPowderRefinementServer::Operation1",
                   Arguments({a1, a2, a3, a4, a5, a6}) + " " + std::to_string(a7));
        return S_OK;
    }
    HRESULT Operation2(IUnknown* a1, IUnknown* a2) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation2", Arguments({a1, a2}));
        return S_OK;
    }
    HRESULT Operation3(IUnknown* a1, IUnknown* a2, IUnknown* a3) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation3", Arguments({a1, a2, a3}));
        return S_OK;
    }
    HRESULT Operation4(IUnknown* a1, IUnknown* a2, IUnknown* a3) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation4", Arguments({a1, a2, a3}));
        return S_OK;
    }
    HRESULT Operation5(IUnknown* a1, IHFState* diffractionState, IUnknown* a2,
                       IUnknown* a3) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation5",
                   Arguments({a1, diffractionState, a2, a3}));
        return S_OK;
    }
    HRESULT Operation6(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation6", Arguments({a1, a2, a3, a4, a5, a6}));
        return S_OK;
    }
    HRESULT Operation7(IUnknown* a1, IUnknown* a2, IUnknown* a3, IUnknown* a4, IUnknown* a5,
                       IUnknown* a6) override {
        HOST_ENTER("IKTPowderRefinementServer::Operation7", Arguments({a1, a2, a3, a4, a5, a6}));
        return S_OK;
    }
    HRESULT get_State(IHFState** state) override {
        HOST_ENTER("IKTPowderRefinementServer::get_State");
        if (!state) return E_POINTER;
        *state = nullptr;
        // The output was cleared first, so a caller who gets a failure sees null rather than a
        // stale pointer. On success Detach hands the reference to the caller, who must release it.
        QorComPtr<IHFState> own = RefinementState();
        if (!own) return Host::Refuse(E_FAIL, "The refinement settings cannot be reached.");
        *state = own.Detach();
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override { return Host::OutText(name, "PowderRefinement"); }

private:
    // Reports the bare reason to the server and a prefixed one to the host. It returns the
    // refusal's HRESULT, so a handler can return its result directly.
    static HRESULT Failed(const std::string& description) {
        Server::ReportFailure(description);
        return Host::Refuse(E_FAIL, "Powder refinement failed: " + description);
    }

    // Walks from the extension to its "PowderRefinement" logic and on to that logic's state. A
    // failure at any step gives an empty pointer instead of an exception; get_State and
    // RefineCrystal each test for it and word their own error.
    QorComPtr<IHFState> RefinementState() const {
        QorComPtr<IHFLogicCollection> logics;
        QorComPtr<IHFLogic> logic;
        QorComPtr<IHFState> state;
        if (FAILED(m_extension->get_Logics(logics.Out())) || !logics) return state;
        QorVariant name = QorVariant::Text("PowderRefinement");
        if (FAILED(logics->Item(name.Get(), logic.Out())) || !logic) return state;
        // The HRESULT is not looked at: a state left null is what tells the callers of failure.
        logic->get_State(state.Out());
        return state;
    }

    // Reads and checks the inputs, runs the refinement, then writes the results. The order
    // matters: the SetCell and property calls come after the refinement has returned, so bad input
    // or a failed fit ends the call before they are reached.
    void RefineCrystal(IUnknown* scope, IUnknown* experimentalData, IUnknown* third) {
        if (!scope) throw std::invalid_argument("no structure was given");
        const Numerics::ObservedPattern observed = ObservedOf(experimentalData);
        const Server::ModelCrystal crystal = Server::ReadModelCrystal(scope);
        if (crystal.periodicity != 3)
            throw std::invalid_argument("the structure is not periodic in three dimensions");
        // This holds for both methods, although RefinePawley is not given the atoms.
        if (crystal.atoms.empty()) throw std::invalid_argument("the structure holds no atoms");

        QorComPtr<IHFState> own = RefinementState();
        if (!own) throw std::invalid_argument("the refinement settings cannot be reached");
        QorComPtr<IHFLogic> holder = CQuarzelCommon::GetQuarzelStateHolderLogic(
            QorComPtr<IUnknown>(m_containerRoot, IID_IUnknown, false));
        QorComPtr<IHFState> diffraction;
        if (!holder || FAILED(holder->get_State(diffraction.Out())) || !diffraction)
            throw std::invalid_argument("the diffraction settings cannot be reached");
        const Numerics::PatternSettings settings = Server::PatternSettingsOf(diffraction.Get());

        // The type is judged only at the branch below, after the control has been read. With
        // RefineType 3 and MaxCycles 0, the error is therefore the one about MaxCycles.
        const LONG type = CQuarzelCommon::GetPropertyValue("RefineType", own.Get()).GetInteger();
        const Numerics::RefinementControl control = Server::RefinementControlOf(own.Get());

        Numerics::PatternRefinement result;
        if (type == kPawley)
            result = Numerics::RefinePawley(crystal.cell, crystal.operators, settings, observed,
                                            control);
        else if (type == kRietveld)
            result = Numerics::RefineRietveld(crystal.cell, crystal.atoms, crystal.operators,
                                              settings, observed, control);
        else
            throw std::invalid_argument("RefineType " + std::to_string(type) +
                                        " is no refinement this server runs (1 Pawley, "
                                        "2 Rietveld)");

        const Numerics::UnitCell& cell = result.cell;
        // The refined cell goes to the model before the figures go to the state, so a refused cell
        // leaves the earlier InitialRwp, FinalRwp and RefinementCycles in place.
        const HRESULT written =
            ModelOf(scope)->SetCell(cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma);
        if (FAILED(written)) throw std::invalid_argument("the model refused the refined cell");
        CQuarzelCommon::SetPropertyValue("InitialRwp", own.Get(),
                                         QorVariant::Real(result.initialRwp));
        CQuarzelCommon::SetPropertyValue("FinalRwp", own.Get(), QorVariant::Real(result.finalRwp));
        CQuarzelCommon::SetPropertyValue("RefinementCycles", own.Get(),
                                         QorVariant::Int(static_cast<std::int32_t>(result.cycles)));

        // The third argument is an optional output: if it yields no chart graph, the calculated
        // curve is dropped and Refine still succeeds.
        QorComPtr<IPKChart2dGraph> calculated(third, IID_IPKChart2dGraph, false);
        if (calculated) {
            // The curve is plotted at the observed two-theta values, so it lies point for point
            // over the experiment. The temporary arrays live until the whole condition has been
            // evaluated, which covers both calls. By then the cell and figures are already
            // written, and an error here does not undo them.
            if (FAILED(calculated->put_XValues(Server::DoubleArray(observed.twoTheta).Get())) ||
                FAILED(calculated->put_YValues(Server::DoubleArray(result.calculated).Get())))
                throw std::invalid_argument("the graph refused the calculated pattern");
        }
    }

    IHFContainerRoot* m_containerRoot;  // owned by the host, which outlives this component
    // Held as a plain pointer with no reference taken here. RefinementState uses it unchecked, so
    // it must be non-null and stay alive as long as this object.
    IHFExtension* m_extension;
};

// A component that offers nothing beyond its name.
class BareServerComponent final : public WemuObject<IKTServerComponent> {
public:
    explicit BareServerComponent(const char* name) : m_name(name) {}
    HRESULT get_Name(BSTR* name) override { return Host::OutText(name, m_name); }

private:
    // A copy of the constructor's text, so the caller's buffer need not outlive the object.
    std::string m_name;
};

}  // namespace

namespace Server {
// Builds the limits of a run from the refinement state, for both methods alike.
Numerics::RefinementControl RefinementControlOf(IHFState* refinementState) {
    Numerics::RefinementControl control;
    const LONG cycles = CQuarzelCommon::GetPropertyValue("MaxCycles", refinementState).GetInteger();
    // Tested before the cast to an unsigned type, where -1 would turn into an enormous cycle
    // limit. One cycle is the smallest accepted value.
    if (cycles < 1) throw std::invalid_argument("MaxCycles must be at least 1");
    control.maxCycles = static_cast<std::size_t>(cycles);
    control.convergenceLimit =
        CQuarzelCommon::GetPropertyValue("ConvergenceLimit", refinementState).Double();
    return control;
}

// The class is local to this file, so other code creates it here and sees only the interface. Both
// pointers are stored as given.
IKTPowderRefinementServer* NewPowderRefinementServer(IHFContainerRoot* containerRoot,
                                                     IHFExtension* extension) {
    return new PowderRefinementServer(containerRoot, extension);
}
IKTServerComponent* NewBareServerComponent(const char* name) {
    return new BareServerComponent(name);
}
}  // namespace Server
