// Whole-pattern refinement of a crystal's cell against a measured powder pattern: Pawley and
// Rietveld fits by weighted least squares.
//
// Both fits are separable: the calculated pattern is yc = sum_j theta_j B_j(p), linear in theta
// (the Pawley intensities, or the one Rietveld scale) and non-linear in the metric parameters p of
// the cell. For each trial p the theta that fit best (never negative) are solved for exactly, and
// the cycles move p alone by Levenberg-Marquardt on the reduced problem, with the Jacobian of yc in
// p at fixed theta (variable projection with Kaufman's approximation: G. H. Golub & V. Pereyra,
// Inverse Problems 19 (2003) R1; L. Kaufman, BIT 15 (1975) 49). The Jacobian is taken by central
// differences of the pattern itself, so that it carries every dependence of the profiles on the
// cell (positions, widths, Lorentz-polarisation) and the window within which a peak is drawn.
//
// Getting there from a cell a per cent or two off. A peak of the starting cell then lies many
// widths from its observed peak at high angle (a relative error e moves a line by 2 tan(theta) e
// radians), beyond where least squares can pull it. So the first cycles draw the calculated peaks
// widened (kFirstWidening times the settings' widths) and fit only the low-angle part of the
// pattern where a cell kCellError off moves a line by less than its widened width; the width is
// halved each time a cycle no longer changes Rwp much (or after kCyclesPerWidth cycles), and the
// part of the pattern fitted grows as the widths narrow, until the settings' widths are fitted over
// the whole pattern. Only then does the convergence limit end the cycles.
#include "server/numerics/pattern_refinement.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "server/numerics/figures_of_merit.h"
#include "server/numerics/input_checks.h"
#include "server/numerics/linear_solve.h"
#include "server/numerics/peak_profile.h"

namespace Numerics {
namespace {

constexpr std::size_t kMinimumPoints = 10;
// Relative to the unit diagonal of the scaled normal equations: see SolveNonNegative.
constexpr double kRidge = 1e-9;
constexpr double kFirstWidening = 16.0;
constexpr double kCellError = 0.025;
constexpr std::size_t kCyclesPerWidth = 3;
constexpr double kWidthSettled = 0.02;  // relative change of Rwp
// The low-angle part first fitted holds at least this many reflection positions.
constexpr std::size_t kFirstPositions = 6;
// Relative step of the central differences of the metric parameters.
constexpr double kDifferenceStep = 1e-6;
constexpr double kFirstDamping = 1e-3;
constexpr int kDampingTries = 10;
constexpr double kLargestStep = 0.1;

void ValidateInput(const ObservedPattern& observed, const RefinementControl& control) {
    const std::size_t n = observed.twoTheta.size();
    if (n != observed.intensity.size())
        throw std::invalid_argument("the observed pattern has " + std::to_string(n) +
                                    " two-theta values and " +
                                    std::to_string(observed.intensity.size()) + " intensities");
    if (n < kMinimumPoints)
        throw std::invalid_argument("a refinement needs at least " +
                                    std::to_string(kMinimumPoints) + " observed points (got " +
                                    std::to_string(n) + ")");
    for (std::size_t i = 0; i < n; ++i) {
        RequireFinite(observed.twoTheta[i], "observed two-theta");
        RequireFinite(observed.intensity[i], "observed intensity");
    }
    if (control.maxCycles < 1) throw std::invalid_argument("a refinement needs at least one cycle");
    RequireNonNegative(control.convergenceLimit, "convergence limit");
}

// The observed two-theta values as a grid; they must be equally spaced.
PatternGrid ObservedGrid(const ObservedPattern& observed) {
    const std::vector<double>& x = observed.twoTheta;
    const std::size_t n = x.size();
    const double step = (x.back() - x.front()) / static_cast<double>(n - 1);
    if (!(step > 0.0)) throw std::invalid_argument("the observed two-theta values must increase");
    for (std::size_t i = 0; i < n; ++i) {
        if (std::fabs(x[i] - (x.front() + static_cast<double>(i) * step)) > 1e-3 * step)
            throw std::invalid_argument(
                "the observed two-theta values are not equally spaced (point " + std::to_string(i) +
                " at " + FormatNumber(x[i]) + ")");
    }
    return {x.front(), step, n};
}

// The settings on the observed grid, peak widths widened `widen` times (FWHM^2 scales by widen^2).
PatternSettings GridSettings(const PatternSettings& settings, const PatternGrid& grid,
                             double widen = 1.0) {
    PatternSettings s = settings;
    s.twoThetaMin = grid.first;
    s.twoThetaStep = grid.step;
    s.twoThetaMax = grid.first + static_cast<double>(grid.points - 1) * grid.step;
    s.scale = 1.0;
    s.cagliotiU *= widen * widen;
    s.cagliotiV *= widen * widen;
    s.cagliotiW *= widen * widen;
    return s;
}

UnitCell CellOf(const MetricModel& metric, const std::vector<double>& p) {
    return CellFromReciprocalMetric(metric.Metric(p));
}

// One linear parameter's part of the pattern: values at the grid points first, first + 1, ...
struct Column {
    std::size_t first = 0;
    std::vector<double> values;
};

// The pattern sum_j theta_j B_j(p) of a fit.
class LinearModel {
public:
    virtual ~LinearModel() = default;
    // Fixes the linear parameters for the cycles to come at the metric parameters p.
    virtual void Prepare(const std::vector<double>& p) = 0;
    // Two-theta of the reflections at the first line, ascending.
    virtual std::vector<double> Positions(const std::vector<double>& p) const = 0;
    // The columns at p with the peaks widened, for a fit of the points [0, end). Throws
    // std::domain_error for p that give no cell.
    virtual std::vector<Column> Columns(const std::vector<double>& p, double widen,
                                        std::size_t end) const = 0;
    // Fills in the result what the linear parameters at p are.
    virtual void Report(const std::vector<double>& p, const std::vector<double>& linear,
                        PatternRefinement& result) const = 0;
};

struct Evaluation {
    std::vector<double> linear;
    std::vector<double> calculated;  // over the whole grid
    double rwp = 0.0;                // over the points fitted
};

class Fitter {
public:
    Fitter(const ObservedPattern& observed, const PatternGrid& grid,
           const PatternSettings& settings, const MetricModel& metric, LinearModel& model)
        : m_observed(observed.intensity),
          m_grid(grid),
          m_settings(settings),
          m_metric(metric),
          m_model(model) {
        m_weight.reserve(m_observed.size());
        for (const double y : m_observed) m_weight.push_back(CountingWeight(y));
    }

    std::size_t Points() const { return m_grid.points; }

    Evaluation Evaluate(const std::vector<double>& p, double widen, std::size_t end) const {
        const std::vector<Column> columns = m_model.Columns(p, widen, end);
        const std::size_t n = columns.size();
        std::vector<double> normal(n * n, 0.0);
        std::vector<double> rhs(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            const Column& cj = columns[j];
            const std::size_t jEnd = std::min(end, cj.first + cj.values.size());
            for (std::size_t i = cj.first; i < jEnd; ++i)
                rhs[j] += m_weight[i] * m_observed[i] * cj.values[i - cj.first];
            for (std::size_t k = j; k < n; ++k) {
                const Column& ck = columns[k];
                const std::size_t from = std::max(cj.first, ck.first);
                const std::size_t to = std::min(jEnd, ck.first + ck.values.size());
                double sum = 0.0;
                for (std::size_t i = from; i < to; ++i)
                    sum += m_weight[i] * cj.values[i - cj.first] * ck.values[i - ck.first];
                normal[j * n + k] = normal[k * n + j] = sum;
            }
        }
        Evaluation evaluation;
        evaluation.linear = SolveNonNegative(normal, rhs, kRidge);
        evaluation.calculated = Sum(columns, evaluation.linear);
        evaluation.rwp = Rwp(evaluation.calculated, end);
        return evaluation;
    }

    // The reduced problem's step from p: Levenberg-Marquardt on the Jacobian at the evaluation,
    // the damping lowered after a step that lowers Rwp and raised until one does. Returns whether
    // p moved; `damping` carries over between cycles.
    bool Step(std::vector<double>& p, Evaluation& current, double widen, std::size_t end,
              double& damping) const {
        const std::size_t n = p.size();
        const std::vector<std::vector<double>> jacobian = Jacobian(p, current.linear, widen, end);
        std::vector<double> a(n * n, 0.0);
        std::vector<double> g(n, 0.0);
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t i = 0; i < end; ++i)
                g[k] += m_weight[i] * jacobian[k][i] * (m_observed[i] - current.calculated[i]);
            for (std::size_t l = k; l < n; ++l) {
                double sum = 0.0;
                for (std::size_t i = 0; i < end; ++i)
                    sum += m_weight[i] * jacobian[k][i] * jacobian[l][i];
                a[k * n + l] = a[l * n + k] = sum;
            }
        }
        // Marquardt's scaling: (A + mu diag A) d = g as a unit-diagonal system. A parameter the
        // points fitted do not determine stays.
        std::vector<double> root(n, 0.0);
        for (std::size_t k = 0; k < n; ++k)
            if (a[k * n + k] > 0.0) root[k] = std::sqrt(a[k * n + k]);
        // A trust region: no parameter moves by more than kLargestStep of its size (of the
        // largest for one near 0) in a step, so that no trial cell is far beyond the data.
        double largest = 0.0;
        for (const double value : p) largest = std::max(largest, std::fabs(value));
        std::vector<double> bound(n);
        for (std::size_t k = 0; k < n; ++k)
            bound[k] = kLargestStep * std::max(std::fabs(p[k]), 0.1 * largest);
        for (int attempt = 0; attempt < kDampingTries; ++attempt) {
            std::vector<double> scaled(n * n, 0.0);
            std::vector<double> rhs(n, 0.0);
            for (std::size_t k = 0; k < n; ++k) {
                if (root[k] == 0.0) {
                    scaled[k * n + k] = 1.0;
                    continue;
                }
                rhs[k] = g[k] / root[k];
                for (std::size_t l = 0; l < n; ++l)
                    if (root[l] != 0.0) scaled[k * n + l] = a[k * n + l] / (root[k] * root[l]);
                scaled[k * n + k] += damping;
            }
            std::vector<double> trial = p;
            try {
                std::vector<double> shift = SolveLinearSystem(scaled, rhs);
                double reach = 0.0;
                for (std::size_t k = 0; k < n; ++k) {
                    shift[k] = root[k] != 0.0 ? shift[k] / root[k] : 0.0;
                    reach = std::max(reach, std::fabs(shift[k]) / bound[k]);
                }
                for (std::size_t k = 0; k < n; ++k) trial[k] += shift[k] / std::max(reach, 1.0);
                Evaluation next = Evaluate(trial, widen, end);
                if (next.rwp < current.rwp) {
                    p = std::move(trial);
                    current = std::move(next);
                    damping = std::max(damping / 10.0, 1e-12);
                    return true;
                }
            } catch (const std::domain_error&) {
                // A step to no cell, or a singular system: damped harder, the step shortens.
            } catch (const std::invalid_argument&) {
                // A step to a cell beyond the limits of the pattern simulation, likewise.
            }
            damping *= 10.0;
        }
        return false;
    }

    double Rwp(const std::vector<double>& calculated, std::size_t end) const {
        double residual = 0.0;
        double total = 0.0;
        for (std::size_t i = 0; i < end; ++i) {
            const double r = m_observed[i] - calculated[i];
            residual += m_weight[i] * r * r;
            total += m_weight[i] * m_observed[i] * m_observed[i];
        }
        if (!(total > 0.0))
            throw std::domain_error("the observed pattern is zero everywhere: no R is defined");
        return std::sqrt(residual / total);
    }

    // The points [0, end) that a cycle with peaks widened `widen` times fits (see the opening
    // comment of this file).
    std::size_t FitEnd(const std::vector<double>& p, double widen) const {
        if (widen <= 1.0) return m_grid.points;
        const double error = kCellError * (widen / kFirstWidening) * (widen / kFirstWidening);
        std::size_t end = 0;
        while (end < m_grid.points) {
            const double twoTheta = m_grid.first + static_cast<double>(end) * m_grid.step;
            const double shift = 2.0 * std::tan(0.5 * twoTheta * kDegree) * error / kDegree;
            const double width = widen * CagliotiFwhm(twoTheta, m_settings.cagliotiU,
                                                      m_settings.cagliotiV, m_settings.cagliotiW);
            if (shift > width) break;
            ++end;
        }
        const std::vector<double> positions = m_model.Positions(p);
        if (!positions.empty()) {
            const double last = positions[std::min(positions.size(), kFirstPositions) - 1];
            const double margin = 2.0 * widen *
                                  CagliotiFwhm(last, m_settings.cagliotiU, m_settings.cagliotiV,
                                               m_settings.cagliotiW);
            const double index = std::ceil((last + margin - m_grid.first) / m_grid.step);
            end = std::max(end, static_cast<std::size_t>(std::max(index, 0.0)) + 1);
        }
        return std::min(std::max(end, kMinimumPoints), m_grid.points);
    }

private:
    std::vector<double> Sum(const std::vector<Column>& columns,
                            const std::vector<double>& linear) const {
        std::vector<double> y(m_grid.points, 0.0);
        for (std::size_t j = 0; j < columns.size(); ++j) {
            if (linear[j] == 0.0) continue;
            const Column& c = columns[j];
            const std::size_t to = std::min(m_grid.points, c.first + c.values.size());
            for (std::size_t i = c.first; i < to; ++i) y[i] += linear[j] * c.values[i - c.first];
        }
        return y;
    }

    std::vector<std::vector<double>> Jacobian(const std::vector<double>& p,
                                              const std::vector<double>& linear, double widen,
                                              std::size_t end) const {
        double largest = 0.0;
        for (const double value : p) largest = std::max(largest, std::fabs(value));
        std::vector<std::vector<double>> jacobian;
        for (std::size_t k = 0; k < p.size(); ++k) {
            const double h = kDifferenceStep * std::max(std::fabs(p[k]), 1e-3 * largest);
            std::vector<double> up = p;
            std::vector<double> down = p;
            up[k] += h;
            down[k] -= h;
            const std::vector<double> above = Sum(m_model.Columns(up, widen, end), linear);
            const std::vector<double> below = Sum(m_model.Columns(down, widen, end), linear);
            std::vector<double> column(m_grid.points);
            for (std::size_t i = 0; i < column.size(); ++i)
                column[i] = (above[i] - below[i]) / (2.0 * h);
            jacobian.push_back(std::move(column));
        }
        return jacobian;
    }

    const std::vector<double>& m_observed;
    std::vector<double> m_weight;
    PatternGrid m_grid;
    const PatternSettings& m_settings;
    const MetricModel& m_metric;
    LinearModel& m_model;
};

// The lattice system of the refinement: what the operators require, else what the cell shows.
LatticeSymmetry SymmetryToRefine(const UnitCell& start,
                                 const std::vector<SymmetryOperator>& operators) {
    const LatticeSymmetry required = RequiredLatticeSymmetry(operators);
    if (required.system == CrystalSystem::Triclinic) return DeriveLatticeSymmetry(start);
    const LatticeSymmetry resolved = ResolveLatticeSymmetry(start, required.system);
    return required.system == CrystalSystem::Monoclinic ? required : resolved;
}

// The cycles, from the starting parameters to the refined ones.
PatternRefinement Refine(
    const UnitCell& start, const std::vector<SymmetryOperator>& operators,
    const PatternSettings& settings, const ObservedPattern& observed,
    const RefinementControl& control,
    const std::function<std::unique_ptr<LinearModel>(const MetricModel&, const PatternGrid&)>&
        makeModel) {
    ValidateInput(observed, control);
    ValidateCell(start);
    const PatternGrid grid = ObservedGrid(observed);
    PatternRefinement result;
    result.symmetry = SymmetryToRefine(start, operators);
    const MetricModel metric(result.symmetry);
    std::vector<double> p = metric.Parameters(ReciprocalMetricOf(start));
    result.startCell = CellOf(metric, p);
    const std::unique_ptr<LinearModel> model = makeModel(metric, grid);
    Fitter fitter(observed, grid, settings, metric, *model);

    model->Prepare(p);
    const Evaluation first = fitter.Evaluate(p, 1.0, grid.points);
    if (std::all_of(first.calculated.begin(), first.calculated.end(),
                    [](double y) { return y == 0.0; }))
        throw std::domain_error(
            "the starting cell calculates nothing within the observed two-theta range");
    result.initialRwp = ComputeFitFigures(observed.intensity, first.calculated).rwp;

    double widen = kFirstWidening;
    std::size_t cyclesAtWidth = 0;
    double damping = kFirstDamping;
    for (std::size_t cycle = 1; cycle <= control.maxCycles; ++cycle) {
        model->Prepare(p);
        const std::size_t end = fitter.FitEnd(p, widen);
        Evaluation current = fitter.Evaluate(p, widen, end);
        const double before = current.rwp;
        const bool moved = fitter.Step(p, current, widen, end, damping);
        result.cycles = cycle;
        // The cycle's own Rwp is of the part fitted with widened peaks; what it reports is the
        // whole pattern's at the settings' widths.
        model->Prepare(p);
        result.history.push_back(
            {CellOf(metric, p),
             ComputeFitFigures(observed.intensity, fitter.Evaluate(p, 1.0, grid.points).calculated)
                 .rwp});
        const double change = moved && before > 0.0 ? (before - current.rwp) / before : 0.0;
        if (widen <= 1.0) {
            if (!moved || change < control.convergenceLimit) {
                result.converged = true;
                break;
            }
            continue;
        }
        ++cyclesAtWidth;
        if (change < kWidthSettled || cyclesAtWidth >= kCyclesPerWidth) {
            widen = std::max(1.0, widen / 2.0);
            cyclesAtWidth = 0;
            damping = kFirstDamping;
        }
    }

    result.cell = CellOf(metric, p);
    model->Prepare(p);
    const Evaluation last = fitter.Evaluate(p, 1.0, grid.points);
    result.finalRwp = ComputeFitFigures(observed.intensity, last.calculated).rwp;
    result.calculated = last.calculated;
    model->Report(p, last.linear, result);
    return result;
}

// Pawley: one column per reflection position, the lines of each tied by weight and LP.
class PawleyModel final : public LinearModel {
public:
    PawleyModel(const MetricModel& metric, const std::vector<SymmetryOperator>& operators,
                const PatternSettings& settings, const PatternGrid& grid)
        : m_metric(metric),
          m_operators(operators),
          m_settings(GridSettings(settings, grid)),
          m_grid(grid) {}

    void Prepare(const std::vector<double>& p) override {
        // Reflections grouped by their row of the metric model: equal rows, equal positions for
        // every cell of the system.
        const std::vector<ReflectionSet> sets =
            EnumerateReflectionSets(CellOf(m_metric, p), {}, m_settings);
        std::map<std::vector<double>, std::size_t> byBasis;
        std::vector<Position> positions;
        std::vector<bool> allowed;
        for (const ReflectionSet& set : sets) {
            std::vector<double> basis = m_metric.Basis(set.hkl.h, set.hkl.k, set.hkl.l);
            auto found = byBasis.find(basis);
            if (found == byBasis.end()) {
                found = byBasis.emplace(basis, positions.size()).first;
                positions.push_back({std::move(basis), set.hkl});
                allowed.push_back(false);
            }
            Position& position = positions[found->second];
            const Hkl& hkl = set.hkl;
            if (std::tie(hkl.h, hkl.k, hkl.l) >
                std::tie(position.hkl.h, position.hkl.k, position.hkl.l))
                position.hkl = hkl;
            if (!allowed[found->second])
                allowed[found->second] = !SystematicallyAbsent(m_operators, hkl.h, hkl.k, hkl.l);
        }
        m_positions.clear();
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (allowed[i]) m_positions.push_back(std::move(positions[i]));
        if (m_positions.size() > kMaxPawleyReflections)
            throw std::invalid_argument(
                std::to_string(m_positions.size()) +
                " reflection positions in the observed range are more than a Pawley fit takes (" +
                std::to_string(kMaxPawleyReflections) + ")");
        std::sort(m_positions.begin(), m_positions.end(),
                  [&](const Position& x, const Position& y) { return Q(x, p) < Q(y, p); });
    }

    std::vector<double> Positions(const std::vector<double>& p) const override {
        std::vector<double> twoTheta;
        for (const Position& position : m_positions)
            if (const std::optional<double> angle = FirstLine(Q(position, p)))
                twoTheta.push_back(*angle);
        std::sort(twoTheta.begin(), twoTheta.end());
        return twoTheta;
    }

    std::vector<Column> Columns(const std::vector<double>& p, double widen,
                                std::size_t end) const override {
        const double last = m_grid.first + static_cast<double>(end - 1) * m_grid.step;
        const double gridLast = m_grid.first + static_cast<double>(m_grid.points - 1) * m_grid.step;
        std::vector<Column> columns(m_positions.size());
        for (std::size_t j = 0; j < m_positions.size(); ++j) {
            const double q = Q(m_positions[j], p);
            struct Line {
                double twoTheta;
                double fwhm;
                double area;
                ProfileWindow window;
            };
            std::vector<Line> lines;
            bool inFit = false;
            for (const EmissionLine& emission : m_settings.lines) {
                if (emission.weight <= 0.0) continue;
                const std::optional<double> twoTheta = BraggTwoTheta(q, emission.wavelength);
                // As the simulation draws them: the lines within the observed range.
                if (!twoTheta || *twoTheta < m_grid.first || *twoTheta > gridLast) continue;
                inFit = inFit || *twoTheta <= last;
                const double fwhm =
                    widen * CagliotiFwhm(*twoTheta, m_settings.cagliotiU, m_settings.cagliotiV,
                                         m_settings.cagliotiW);
                const double area = emission.weight *
                                    LorentzPolarisation(*twoTheta, m_settings.polarisationFraction,
                                                        m_settings.monochromatorTheta);
                lines.push_back({*twoTheta, fwhm, area, ProfileWindowOf(m_grid, *twoTheta, fwhm)});
            }
            if (!inFit) continue;
            std::size_t low = m_grid.points;
            std::size_t high = 0;
            for (const Line& line : lines) {
                if (line.window.size() == 0) continue;
                low = std::min(low, line.window.first);
                high = std::max(high, line.window.last);
            }
            if (low > high) continue;
            Column& column = columns[j];
            column.first = low;
            column.values.assign(high - low + 1, 0.0);
            const PatternGrid span{m_grid.first + static_cast<double>(low) * m_grid.step,
                                   m_grid.step, high - low + 1};
            for (const Line& line : lines) {
                if (line.window.size() == 0) continue;
                const ProfileWindow window{line.window.first - low, line.window.last - low};
                AddPeakProfile(span, window, line.twoTheta, line.fwhm, m_settings.eta, line.area,
                               column.values.data());
            }
        }
        return columns;
    }

    void Report(const std::vector<double>& p, const std::vector<double>& intensities,
                PatternRefinement& result) const override {
        std::vector<PawleyReflection>& reflections = result.reflections;
        reflections.clear();
        for (std::size_t j = 0; j < m_positions.size(); ++j) {
            const std::optional<double> twoTheta = FirstLine(Q(m_positions[j], p));
            if (!twoTheta || *twoTheta < m_grid.first ||
                *twoTheta > m_grid.first + static_cast<double>(m_grid.points - 1) * m_grid.step)
                continue;
            reflections.push_back({m_positions[j].hkl, *twoTheta, intensities[j]});
        }
        std::sort(reflections.begin(), reflections.end(),
                  [](const PawleyReflection& x, const PawleyReflection& y) {
                      return x.twoTheta < y.twoTheta;
                  });
    }

private:
    struct Position {
        std::vector<double> basis;
        Hkl hkl;
    };

    static double Q(const Position& position, const std::vector<double>& p) {
        double q = 0.0;
        for (std::size_t i = 0; i < p.size(); ++i) q += position.basis[i] * p[i];
        return q;
    }

    // Two-theta at the first weighted line that reaches the position.
    std::optional<double> FirstLine(double q) const {
        for (const EmissionLine& emission : m_settings.lines) {
            if (emission.weight <= 0.0) continue;
            if (const std::optional<double> twoTheta = BraggTwoTheta(q, emission.wavelength))
                return twoTheta;
        }
        return std::nullopt;
    }

    const MetricModel& m_metric;
    std::vector<SymmetryOperator> m_operators;
    PatternSettings m_settings;
    PatternGrid m_grid;
    std::vector<Position> m_positions;
};

// Rietveld: one column, the structure's pattern at unit scale.
class RietveldModel final : public LinearModel {
public:
    RietveldModel(const MetricModel& metric, const std::vector<Atom>& atoms,
                  const std::vector<SymmetryOperator>& operators, const PatternSettings& settings,
                  const PatternGrid& grid)
        : m_metric(metric),
          m_atoms(atoms),
          m_operators(operators),
          m_settings(settings),
          m_grid(grid) {}

    void Prepare(const std::vector<double>&) override {}

    std::vector<double> Positions(const std::vector<double>& p) const override {
        std::vector<double> twoTheta;
        for (const Reflection& r : ComputeReflections(CellOf(m_metric, p), m_atoms, m_operators,
                                                      GridSettings(m_settings, m_grid)))
            if (r.line == 0) twoTheta.push_back(r.twoTheta);
        return twoTheta;
    }

    std::vector<Column> Columns(const std::vector<double>& p, double widen,
                                std::size_t) const override {
        const PatternSettings settings = GridSettings(m_settings, m_grid, widen);
        PowderPattern pattern = DrawPattern(
            ComputeReflections(CellOf(m_metric, p), m_atoms, m_operators, settings), settings);
        std::vector<Column> columns(1);
        columns[0].values = std::move(pattern.intensity);
        columns[0].values.resize(m_grid.points, 0.0);
        return columns;
    }

    void Report(const std::vector<double>&, const std::vector<double>& linear,
                PatternRefinement& result) const override {
        result.scale = linear[0];
    }

private:
    const MetricModel& m_metric;
    const std::vector<Atom>& m_atoms;
    const std::vector<SymmetryOperator>& m_operators;
    const PatternSettings& m_settings;
    PatternGrid m_grid;
};

}  // namespace

PatternRefinement RefinePawley(const UnitCell& start,
                               const std::vector<SymmetryOperator>& operators,
                               const PatternSettings& settings, const ObservedPattern& observed,
                               const RefinementControl& control) {
    return Refine(
        start, operators, settings, observed, control,
        [&](const MetricModel& metric, const PatternGrid& grid) -> std::unique_ptr<LinearModel> {
            return std::make_unique<PawleyModel>(metric, operators, settings, grid);
        });
}

PatternRefinement RefineRietveld(const UnitCell& start, const std::vector<Atom>& atoms,
                                 const std::vector<SymmetryOperator>& operators,
                                 const PatternSettings& settings, const ObservedPattern& observed,
                                 const RefinementControl& control) {
    if (atoms.empty()) throw std::invalid_argument("the structure has no atoms");
    return Refine(
        start, operators, settings, observed, control,
        [&](const MetricModel& metric, const PatternGrid& grid) -> std::unique_ptr<LinearModel> {
            return std::make_unique<RietveldModel>(metric, atoms, operators, settings, grid);
        });
}

}  // namespace Numerics
