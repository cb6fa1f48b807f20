// The agreement of a structure with an experimental powder pattern, simulated or from the
// intensities of its reflections.
#include "server/numerics/pattern_fit.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/numerics/input_checks.h"
#include "server/numerics/peak_profile.h"

namespace Numerics {
namespace {

constexpr double kSamePosition = 1e-9;  // relative, on Q = 1/d^2, as GroupHklByPosition

// The constructor of ProfileFit relies on what this establishes: at least two points give a
// defined mean step, and the strict increase makes that step positive and lets the rows of points
// be found by binary search.
void RequireExperimentalPattern(const std::vector<double>& twoTheta,
                                const std::vector<double>& observed) {
    if (twoTheta.size() < 2 || twoTheta.size() != observed.size()) {
        throw std::invalid_argument(
            "an experimental pattern needs matching two-theta and intensities of at least two "
            "points (got " +
            std::to_string(twoTheta.size()) + " and " + std::to_string(observed.size()) + ")");
    }
    for (std::size_t i = 0; i < twoTheta.size(); ++i) {
        if (!std::isfinite(twoTheta[i]) || !std::isfinite(observed[i])) {
            throw std::invalid_argument(
                "the experimental pattern has a non-finite value at point " + std::to_string(i));
        }
        // Both values are known to be finite here, so the negated test refuses exactly the equal
        // and the descending neighbours.
        if (i > 0 && !(twoTheta[i] > twoTheta[i - 1])) {
            throw std::invalid_argument(
                "the experimental two-theta must increase strictly (point " + std::to_string(i) +
                ")");
        }
    }
}

// Where ResampleLinear takes each experimental point from on the simulation grid: between grid
// points upper - 1 and upper at the fraction t, or nowhere (0) outside the grid.
struct GridPlace {
    // From 1 to the last grid index when inside, so that upper - 1 is always a valid node; the
    // grid size when outside.
    std::size_t upper;
    double t;
    bool inside;
};

std::vector<GridPlace> PlacesOnGrid(const std::vector<double>& gridX,
                                    const std::vector<double>& twoTheta) {
    std::vector<GridPlace> places;
    places.reserve(twoTheta.size());
    for (const double at : twoTheta) {
        if (at < gridX.front() || at > gridX.back()) {
            // The grid starts exactly at the first experimental point, so only a point past the
            // last node, by rounding, lands here. Giving it the grid size keeps upper ascending
            // over the points, as the binary searches in the constructor need.
            places.push_back({gridX.size(), 0.0, false});
            continue;
        }
        // The first and last nodes are left out of the search so that the result stays between 1
        // and the last index. On a grid 10, 11, 12 the point 10.5 gives upper 1 and t 0.5, and the
        // point 12 gives upper 2 and t 1 instead of running past the end.
        const auto above = std::upper_bound(gridX.begin() + 1, gridX.end() - 1, at);
        const std::size_t i = static_cast<std::size_t>(above - gridX.begin());
        places.push_back({i, (at - gridX[i - 1]) / (gridX[i] - gridX[i - 1]), true});
    }
    return places;
}

}  // namespace

PatternSettings OnExperimentalGrid(PatternSettings settings, const std::vector<double>& twoTheta) {
    if (twoTheta.size() < 2) {
        throw std::invalid_argument("the experimental pattern has too few points");
    }
    settings.twoThetaMin = twoTheta.front();
    settings.twoThetaMax = twoTheta.back();
    settings.twoThetaStep =
        (twoTheta.back() - twoTheta.front()) / static_cast<double>(twoTheta.size() - 1);
    return settings;
}

FitFigures FitToPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                        const std::vector<SymmetryOperator>& operators,
                        const PatternSettings& settings, const std::vector<double>& twoTheta,
                        const std::vector<double>& observed, std::vector<double>* calculated) {
    const PowderPattern pattern =
        SimulatePowderPattern(cell, atoms, operators, OnExperimentalGrid(settings, twoTheta));
    std::vector<double> resampled = ResampleLinear(pattern.twoTheta, pattern.intensity, twoTheta);
    const FitFigures figures = ComputeFitFigures(observed, resampled);
    // Written last, so a throw from the simulation or the fit leaves the caller's vector
    // untouched.
    if (calculated != nullptr) {
        for (double& y : resampled) {
            y *= figures.scale;
        }
        *calculated = std::move(resampled);
    }
    return figures;
}

// Does all the work that does not depend on the atoms: weights and S, the groups of equal
// position, one resampled profile row per group with its b, then the band of overlaps. Evaluate
// afterwards needs only m_s, m_b and the band; the rows are kept for Calculated.
ProfileFit::ProfileFit(const UnitCell& cell, const std::vector<SymmetryOperator>& operators,
                       const PatternSettings& given, const std::vector<double>& twoTheta,
                       const std::vector<double>& observed)
    : m_points(twoTheta.size()) {
    RequireExperimentalPattern(twoTheta, observed);
    const PatternSettings settings = OnExperimentalGrid(given, twoTheta);
    std::vector<ReflectionSet> sets = EnumerateReflectionSets(cell, operators, settings);
    const std::size_t gridPoints =
        GridPointCount(settings.twoThetaMin, settings.twoThetaMax, settings.twoThetaStep);
    const PatternGrid grid{settings.twoThetaMin, settings.twoThetaStep, gridPoints};
    std::vector<double> gridX(gridPoints);
    for (std::size_t i = 0; i < gridPoints; ++i) {
        gridX[i] = grid.first + static_cast<double>(i) * grid.step;
    }
    const std::vector<GridPlace> places = PlacesOnGrid(gridX, twoTheta);
    std::vector<std::size_t> upper(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        upper[i] = places[i].upper;
    }
    std::vector<double> weight(m_points);
    for (std::size_t i = 0; i < m_points; ++i) {
        // The floor of 1 keeps the weight finite and positive for zero or negative counts. An
        // intensity of 400 gets weight 1/400 and adds 400 to m_s; one of 0.5 gets weight 1.
        weight[i] = 1.0 / std::max(observed[i], 1.0);
        m_s += weight[i] * observed[i] * observed[i];
    }
    // Evaluate divides by m_s.
    if (!(m_s > 0.0)) {
        throw std::domain_error("the observed pattern is zero everywhere: no R is defined");
    }

    // Groups of equal position in ascending Q, each tolerance taken from the group's first set.
    std::vector<std::size_t> order(sets.size());
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted rather than the sets, so that m_sets can later be filled in the order of
    // the enumeration.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return sets[x].q < sets[y].q; });
    std::vector<std::size_t> groupOf(sets.size());
    std::vector<double> groupQ;
    for (const std::size_t s : order) {
        // Comparing with the group's first Q stops a chain of close values from stretching a
        // group: of relative offsets 0, 0.8e-9 and 1.6e-9 the first two share a group and the
        // third opens a new one.
        if (groupQ.empty() || sets[s].q > groupQ.back() * (1.0 + kSamePosition)) {
            groupQ.push_back(sets[s].q);
        }
        groupOf[s] = groupQ.size() - 1;
    }

    // Each group's profile drawn on the simulation grid as DrawPattern draws a reflection, then
    // taken at the experimental points as ResampleLinear takes a pattern.
    std::vector<double> drawn(gridPoints, 0.0);
    // The value groupQ.size() marks a group that draws nothing; a kept group gets its row number,
    // which can be smaller than its index here.
    std::vector<std::size_t> keptGroup(groupQ.size(), groupQ.size());
    double samples = 0.0;
    for (std::size_t k = 0; k < groupQ.size(); ++k) {
        // Starts as an empty range, lo above hi, and stays so when no emission line draws
        // anything.
        std::size_t lo = gridPoints;
        std::size_t hi = 0;
        for (const EmissionLine& line : settings.lines) {
            if (line.weight <= 0.0) {
                continue;
            }
            const std::optional<double> position = BraggTwoTheta(groupQ[k], line.wavelength);
            // The test is on the peak's centre, so a line centred just outside the range adds
            // nothing, even where its tail would reach in.
            if (!position || *position < settings.twoThetaMin || *position > settings.twoThetaMax) {
                continue;
            }
            const double fwhm =
                CagliotiFwhm(*position, settings.cagliotiU, settings.cagliotiV, settings.cagliotiW);
            const ProfileWindow window = ProfileWindowOf(grid, *position, fwhm);
            if (window.size() == 0) {
                continue;
            }
            const double area =
                line.weight * LorentzPolarisation(*position, settings.polarisationFraction,
                                                  settings.monochromatorTheta);
            // The emission lines of a group add up in the same buffer, so they form one row and
            // share one intensity J.
            AddPeakProfile(grid, window, *position, fwhm, settings.eta, area, drawn.data());
            lo = std::min(lo, window.first);
            hi = std::max(hi, window.last);
        }
        if (lo > hi) {
            continue;
        }
        // Experimental points whose interval touches the window: upper in [lo, hi + 1].
        const std::size_t first = static_cast<std::size_t>(
            std::lower_bound(upper.begin(), upper.end(), std::max<std::size_t>(lo, 1)) -
            upper.begin());
        // With lo 5 and hi 8, a point of upper 5 still uses node 5 and one of upper 9 still uses
        // node 8, while upper 10 reads only nodes 9 and 10, which are zero.
        const std::size_t end = static_cast<std::size_t>(
            std::upper_bound(upper.begin(), upper.end(), hi + 1) - upper.begin());
        samples += static_cast<double>(end > first ? end - first : 0);
        // Checked before the row is appended, so m_rows never grows past the limit.
        if (samples > kMaxFitProfileSamples) {
            throw std::invalid_argument("the reflection profiles would take more than " +
                                        FormatNumber(kMaxFitProfileSamples) +
                                        " values (peaks too broad for the step?)");
        }
        // m_b, m_rowFirst and m_rowStart grow together, one entry per kept group, so the size of
        // m_b before the push is this row's number.
        keptGroup[k] = m_b.size();
        m_rowFirst.push_back(first);
        m_rowStart.push_back(m_rows.size());
        double b = 0.0;
        for (std::size_t i = first; i < end; ++i) {
            const GridPlace& place = places[i];
            double value = 0.0;
            // A window that reaches the last node also takes in points with upper equal to the
            // grid size; these stay 0, and drawn is not read past its end.
            if (place.inside) {
                const double below = drawn[place.upper - 1];
                value = below + place.t * (drawn[place.upper] - below);
            }
            m_rows.push_back(value);
            b += weight[i] * observed[i] * value;
        }
        m_b.push_back(b);
        // Without this the next group would include this profile. Clearing only the touched nodes
        // keeps the cost to the window instead of the whole grid.
        std::fill(drawn.begin() + static_cast<std::ptrdiff_t>(lo),
                  drawn.begin() + static_cast<std::ptrdiff_t>(hi + 1), 0.0);
    }
    // The closing entry lets the length of the last row be taken as a difference like the others.
    m_rowStart.push_back(m_rows.size());

    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::size_t kept = keptGroup[groupOf[s]];
        // m_groupOfSet runs parallel to m_sets, so f[i], Sets()[i] and its row stay matched after
        // sets without a drawn profile are left out.
        if (kept != groupQ.size()) {
            m_sets.push_back(sets[s]);
            m_groupOfSet.push_back(kept);
        }
    }

    // The band: row k reaches the last group whose row starts before row k ends. Rows start in
    // nearly ascending order; the least start from each group on keeps the scan exact whatever
    // the widths.
    const std::size_t groups = m_b.size();
    const auto rowEnd = [&](std::size_t k) {
        return m_rowFirst[k] + (m_rowStart[k + 1] - m_rowStart[k]);
    };
    // The extra last entry, m_points, is the neutral start of the running minimum taken from the
    // back.
    std::vector<std::size_t> leastFirstFrom(groups + 1, m_points);
    for (std::size_t k = groups; k-- > 0;) {
        leastFirstFrom[k] = std::min(leastFirstFrom[k + 1], m_rowFirst[k]);
    }
    std::vector<std::size_t> bandLast(groups);
    double entries = 0.0;
    for (std::size_t k = 0; k < groups; ++k) {
        std::size_t last = k;
        // If row k ends at 50 and later rows start at 40, 55, 45, 60, the least starts are 40, 45,
        // 45, 60: the scan passes over 55, finds 45 and stops at 60. Stopping at the first row
        // that starts too late would lose an overlap.
        for (std::size_t l = k + 1; l < groups && leastFirstFrom[l] < rowEnd(k); ++l) {
            if (m_rowFirst[l] < rowEnd(k)) {
                last = l;
            }
        }
        bandLast[k] = last;
        entries += static_cast<double>(last - k + 1);
        // Counted in full before the band is reserved, so an excessive one is refused without
        // allocating it.
        if (entries > kMaxFitBandEntries) {
            throw std::invalid_argument(
                "the overlaps of the reflection profiles would take more "
                "than " +
                FormatNumber(kMaxFitBandEntries) + " values");
        }
    }
    m_bandStart.reserve(groups + 1);
    m_band.reserve(static_cast<std::size_t>(entries));
    for (std::size_t k = 0; k < groups; ++k) {
        m_bandStart.push_back(m_band.size());
        const double* pk = m_rows.data() + m_rowStart[k];
        for (std::size_t l = k; l <= bandLast[k]; ++l) {
            const double* pl = m_rows.data() + m_rowStart[l];
            // Rows k and l hold values from different first points, so each is indexed relative to
            // its own start over the shared points. Where they share none the loop does not run
            // and the 0 is still stored: entry l - k of the band row must belong to group l.
            const std::size_t from = std::max(m_rowFirst[k], m_rowFirst[l]);
            const std::size_t to = std::min(rowEnd(k), rowEnd(l));
            double a = 0.0;
            for (std::size_t i = from; i < to; ++i) {
                a += weight[i] * pk[i - m_rowFirst[k]] * pl[i - m_rowFirst[l]];
            }
            m_band.push_back(a);
        }
    }
    m_bandStart.push_back(m_band.size());
}

// j is cleared first, so one vector can be reused from trial to trial. std::norm is already the
// squared magnitude: two sets in one group with multiplicities 8 and 24 and |F|^2 of 10 and 2 give
// J = 80 + 48 = 128.
void ProfileFit::Intensities(const std::vector<std::complex<double>>& f,
                             std::vector<double>& j) const {
    if (f.size() != m_sets.size()) {
        throw std::invalid_argument(std::to_string(f.size()) + " structure factors for " +
                                    std::to_string(m_sets.size()) + " reflections");
    }
    j.assign(m_b.size(), 0.0);
    for (std::size_t s = 0; s < f.size(); ++s) {
        j[m_groupOfSet[s]] += m_sets[s].multiplicity * std::norm(f[s]);
    }
}

// A j of the wrong length gives an undefined fit here, where Intensities throws for a wrong f.
ProfileFit::Fit ProfileFit::Evaluate(const std::vector<double>& j) const {
    Fit fit;
    if (j.size() != m_b.size()) {
        return fit;
    }
    double bj = 0.0;
    double jaj = 0.0;
    for (std::size_t k = 0; k < m_b.size(); ++k) {
        bj += m_b[k] * j[k];
        const double* row = m_band.data() + m_bandStart[k];
        const std::size_t width = m_bandStart[k + 1] - m_bandStart[k];
        double off = 0.0;
        for (std::size_t l = 1; l < width; ++l) {
            off += row[l] * j[k + l];
        }
        // Only the diagonal and the entries to its right are stored, so the latter count twice.
        // For A = (2 1; 1 3) and J = (1, 2) the rows give 1 * (2 + 4) = 6 and 2 * 6 = 12, in sum
        // 18.
        jaj += j[k] * (row[0] * j[k] + 2.0 * off);
    }
    // The negated test also catches NaN; a J of all zeros ends here too, before the division.
    if (!(jaj > 0.0) || !std::isfinite(jaj) || !std::isfinite(bj)) {
        return fit;
    }
    fit.defined = true;
    fit.scale = bj / jaj;
    // The quotient cannot exceed 1 in exact arithmetic, but rounding may push it slightly over for
    // a near-perfect fit, and the clamp then keeps the root from being NaN. With S = 100, b.J = 9
    // and J.A.J = 1 the scale is 9 and Rwp is sqrt(0.19), about 0.436.
    fit.rwp = std::sqrt(std::max(0.0, 1.0 - bj * bj / (m_s * jaj)));
    return fit;
}

// Points that no row covers stay 0. A j shorter than the group count leaves the remaining groups
// out, and surplus entries are ignored.
std::vector<double> ProfileFit::Calculated(const std::vector<double>& j, double scale) const {
    std::vector<double> y(m_points, 0.0);
    for (std::size_t k = 0; k < m_b.size() && k < j.size(); ++k) {
        const double* row = m_rows.data() + m_rowStart[k];
        const std::size_t length = m_rowStart[k + 1] - m_rowStart[k];
        for (std::size_t i = 0; i < length; ++i) {
            y[m_rowFirst[k] + i] += scale * j[k] * row[i];
        }
    }
    return y;
}

}  // namespace Numerics
