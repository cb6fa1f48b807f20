// The pattern entries of the server library: a simulated pattern into a chart, peak widths over
// the state's range, and figures of merit against an experimental graph.
#include <stdexcept>

#include "interfaces/pk_chart.h"
#include "qor/qor_types.h"
#include "server/numerics/pattern_fit.h"
#include "server/numerics/peak_profile.h"
#include "server/numerics/powder_pattern.h"
#include "server/reflection_list.h"
#include "server/server_library.h"
#include "server/server_state.h"
#include "server/symmetry_expansion.h"

namespace {
// Three entry points turn a diffraction state and a periodic model into results for the caller: a
// simulated pattern drawn in a chart with its reflection list, a curve of peak widths, and figures
// of merit against a measured graph. Settings come from the state, and plain vectors go to the
// numerical code before anything is copied out. Helpers throw on bad input, and the entries pass
// the text of a caught exception to Server::Fail, so a zero status is written only as the last
// step. Nothing is kept between calls.
std::vector<double> ValuesOf(const VARIANT& variant) {
    // The type must match exactly because the data is read below as raw doubles; an array of
    // another element type is refused, not converted.
    if (variant.vt != (VT_ARRAY | VT_R8) || !variant.parray)
        throw std::invalid_argument("the graph holds no points");
    ULONG count = WemuExports::SafeArrayCount(variant.parray);
    const double* data = static_cast<const double*>(variant.parray->pvData);
    return std::vector<double>(data, data + count);
}

// The text completes the sentence, so "its graph count" is reported as "the chart refused its
// graph count".
void Check(HRESULT status, const char* what) {
    if (FAILED(status)) throw std::invalid_argument(std::string("the chart refused ") + what);
}

Server::ModelCrystal PeriodicCrystal(IUnknown* scope) {
    Server::ModelCrystal model = Server::ReadModelCrystal(scope);
    // Both entries that need a structure read it through here, so neither works on a molecule, a
    // slab or an empty cell.
    if (model.periodicity != 3)
        throw std::invalid_argument("the structure is not periodic in three dimensions");
    if (model.atoms.empty()) throw std::invalid_argument("the structure holds no atoms");
    return model;
}
}  // namespace

void dcMain(IHFState* state, IHFStateValues*, IUnknown*, IHFScopeManager*, IUnknown* scope,
            IUnknown*, IPKChart2d* chart, IUnknown* reflectionList, IUnknown*, LONG* status) {
    try {
        if (!chart) throw std::invalid_argument("no chart to draw the pattern into");
        QorComPtr<IQZReflectionList> reflections(reflectionList, IID_IQZReflectionList, false);
        if (!reflections)
            throw std::invalid_argument("the reflection list is not one of this library's");
        Numerics::PatternSettings settings = Server::PatternSettingsOf(state);
        Server::ModelCrystal crystal = PeriodicCrystal(scope);
        // The pattern is complete before the chart or the list is touched, so a structure or
        // settings that cannot be used leave both as they were.
        Numerics::PowderPattern pattern = Numerics::SimulatePowderPattern(
            crystal.cell, crystal.atoms, crystal.operators, settings);

        LONG graphs = 0;
        Check(chart->get_GraphCount(&graphs), "its graph count");
        // Graphs are numbered from 1. An empty chart gets one graph; otherwise the first graph is
        // overwritten and the others stay.
        if (graphs < 1) {
            QorVariant ignored;
            Check(chart->AddGraphs(1, ignored.Out()), "a new graph");
        }
        QorComPtr<IPKChart2dGraph> graph;
        Check(chart->get_Graph(1, graph.Out()), "its first graph");
        Check(graph->put_XValues(Server::DoubleArray(pattern.twoTheta).Get()),
              "the two-theta values");
        Check(graph->put_YValues(Server::DoubleArray(pattern.intensity).Get()), "the intensities");
        QorBSTR name("Simulated pattern");
        // The result is not checked: unlike the values, a refused name does not stop the entry.
        graph->put_Name(name.Get());

        // The old list goes only after the chart has taken both curves, and clearing it first
        // keeps repeated runs from adding up.
        reflections->Clear();
        for (const Numerics::Reflection& r : pattern.reflections)
            reflections->Add(ListedReflection{r.h, r.k, r.l, r.d, r.twoTheta, r.multiplicity,
                                              r.fModulus, r.intensity, static_cast<LONG>(r.line)});
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    } catch (const QorResult& error) {
        Server::Fail(status, error.Message());
    }
}

// The caller owns both arrays and must give each room for n values; n is taken as given, not
// worked out from the range.
void dcCalcFWHM(IHFState* state, double* twoTheta, double* fwhm, LONG n, LONG* status) {
    try {
        if (n < 1) throw std::invalid_argument("the two-theta range and step give no points");
        if (!twoTheta || !fwhm) throw std::invalid_argument("no arrays for the peak widths");
        double first = Server::StateDouble(state, "TwoThetaMin");
        double step = Server::StateDouble(state, "StepSize");
        std::vector<double> widths = Numerics::CagliotiFwhmCurve(
            first, step, static_cast<std::size_t>(n), Server::StateDouble(state, "ProfileU"),
            Server::StateDouble(state, "ProfileV"), Server::StateDouble(state, "ProfileW"));
        // Each angle comes from its index, not from a running sum, so rounding does not build up:
        // from 5 with a step of 0.02, point 2 is at 5.04. The widths were computed from the same
        // start and step, so the index pairs them.
        for (LONG i = 0; i < n; ++i) {
            twoTheta[i] = first + i * step;
            fwhm[i] = widths[static_cast<std::size_t>(i)];
        }
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    }
}

// The three figures are Rwp, Rp and the goodness of fit chi^2, after the least-squares scale.
void dcCalculateFOMs(IHFState* state, IHFStateValues*, IUnknown*, IHFScopeManager*, IUnknown* scope,
                     IPKChart2dGraph* graph, double* results, LONG length, LONG* count,
                     LONG* status) {
    try {
        // Zeroed before any check, so a failing call reports no figures.
        if (count) *count = 0;
        if (!results || length < 3)
            throw std::invalid_argument("room for three figures of merit is needed");
        if (!graph) throw std::invalid_argument("no experimental pattern was given");
        QorVariant xValues, yValues;
        Check(graph->get_XValues(xValues.Out()), "its two-theta values");
        Check(graph->get_YValues(yValues.Out()), "its intensities");
        std::vector<double> x = ValuesOf(xValues.Get());
        std::vector<double> y = ValuesOf(yValues.Get());
        // Angles and intensities are paired by index, so their lengths must agree, and fewer than
        // two points are refused.
        if (x.size() < 2 || x.size() != y.size())
            throw std::invalid_argument("the experimental pattern has too few points");

        Server::ModelCrystal crystal = PeriodicCrystal(scope);
        Numerics::FitFigures figures = Numerics::FitToPattern(
            crystal.cell, crystal.atoms, crystal.operators, Server::PatternSettingsOf(state), x, y);
        // Callers rely on this order; the results are written only once the fit has succeeded.
        results[0] = figures.rwp;
        results[1] = figures.rp;
        results[2] = figures.chi2;
        if (count) *count = 3;
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    }
}
