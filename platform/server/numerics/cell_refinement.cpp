// Least-squares refinement of a cell on indexed peak positions under its crystal system's
// constraints.
#include "server/numerics/cell_refinement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "server/numerics/input_checks.h"
#include "server/numerics/linear_solve.h"

namespace Numerics {
namespace {

// Fits a cell to observed peaks by alternating two steps: give each peak the nearest calculated
// line, then solve weighted linear equations for the reciprocal-metric parameters. Input checks
// run first, and the lattice symmetry fixes how many parameters are free. Each pass regenerates
// the lines from the latest parameters, so assignments can change as the cell improves. The last
// pass decides which peaks count as used, and calculated positions are then recomputed from the
// final fit.
struct Pass {
    bool lowerHalfOnly;
    double cellError;  // relative error of the cell the window allows for
};
// Low angles go first because a cell error shifts their lines least, which makes nearest-line
// matching more reliable. The closing passes allow for no cell error, leaving twice the tolerance
// as the window.
constexpr Pass kPasses[] = {{true, 0.003}, {false, 0.001}, {false, 0.0}, {false, 0.0}};

// Two-theta of each position group, ascending; unreachable groups (sin theta > 1) are cut off.
std::vector<double> GroupTwoTheta(const PositionGroups& groups, double wavelength) {
    std::vector<double> twoTheta;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::optional<double> angle = BraggTwoTheta(groups.q[g], wavelength);
        // Stopping, not skipping, keeps each line's index equal to its group's index, which the
        // hkl lookup in IndexAndRefineCell relies on.
        if (!angle) break;
        twoTheta.push_back(*angle);
    }
    return twoTheta;
}

void ValidatePeaks(const std::vector<double>& twoTheta, double wavelength, double tolerance) {
    RequirePositive(wavelength, "wavelength");
    RequirePositive(tolerance, "two-theta tolerance");
    if (tolerance > 2.0)
        throw std::invalid_argument("two-theta tolerance must not exceed 2 degrees (got " +
                                    FormatNumber(tolerance) + ")");
    for (const double angle : twoTheta) {
        if (!std::isfinite(angle) || angle <= 0.0 || angle >= 180.0)
            throw std::invalid_argument(
                "observed peak two-theta must lie strictly between 0 and "
                "180 degrees (got " +
                FormatNumber(angle) + ")");
    }
}

}  // namespace

std::size_t MinimumPeaks(std::size_t parameters) {
    return std::max<std::size_t>(3, parameters + 1);
}

// An empty list also yields 0, so callers must rule it out before indexing. A tie goes to the
// lower entry: for 11 between 10 and 12 the result is the index of 10.
std::size_t NearestIndex(const std::vector<double>& sorted, double value) {
    const auto above = std::lower_bound(sorted.begin(), sorted.end(), value);
    if (above == sorted.begin()) return 0;
    if (above == sorted.end() || value - *(above - 1) <= *above - value)
        return static_cast<std::size_t>(above - sorted.begin()) - 1;
    return static_cast<std::size_t>(above - sorted.begin());
}

double LargestMatchingQ(const std::vector<double>& sortedTwoTheta, double wavelength,
                        double tolerance) {
    // Past 180 degrees sin theta would fall again and give a smaller Q, hence the cap. The list
    // must not be empty.
    const double last = std::min(sortedTwoTheta.back() + tolerance, 179.999);
    return QFromTwoTheta(last, wavelength);
}

CellRefinement IndexAndRefineCell(const UnitCell& start, CrystalSystem requested,
                                  const std::vector<double>& twoTheta, double wavelength,
                                  double tolerance) {
    ValidatePeaks(twoTheta, wavelength, tolerance);
    CellRefinement result;
    result.symmetry = ResolveLatticeSymmetry(start, requested);
    const MetricModel model(result.symmetry);
    const std::size_t parameters = model.ParameterCount();
    if (twoTheta.size() < MinimumPeaks(parameters))
        throw std::invalid_argument(
            "too few peaks: a " + std::string(CrystalSystemName(result.symmetry.system)) +
            " cell needs at least " + std::to_string(MinimumPeaks(parameters)) +
            " observed peaks (got " + std::to_string(twoTheta.size()) + ")");
    std::vector<double> observed(twoTheta);
    // The largest-Q limit and the lower-half cut both depend on ascending order; the result's
    // peaks come out in this order too, not the caller's.
    std::sort(observed.begin(), observed.end());
    // Lines up to the last peak, with room for a cell off by the largest error a pass allows.
    const double qMax = std::min(LargestMatchingQ(observed, wavelength, tolerance) * 1.01,
                                 4.0 / (wavelength * wavelength));
    const std::vector<double> prior = model.Parameters(ReciprocalMetricOf(start));
    std::vector<double> parameters0 = prior;

    result.peaks.resize(observed.size());
    for (const Pass& pass : kPasses) {
        result.cell = CellFromReciprocalMetric(model.Metric(parameters0));
        const PositionGroups groups = GroupHklByPosition(result.cell, qMax);
        const std::vector<double> lines = GroupTwoTheta(groups, wavelength);
        if (lines.empty())
            throw std::domain_error(
                "the cell has no line up to the last observed peak: no peak "
                "can be indexed");
        // With 20 peaks and 1 parameter the first pass uses 10; with 7 peaks and 4 parameters it
        // uses 6, since half would leave no surplus over the unknowns.
        const std::size_t count =
            pass.lowerHalfOnly
                ? std::min(observed.size(), std::max((observed.size() + 1) / 2, parameters + 2))
                : observed.size();
        std::vector<double> normal(parameters * parameters, 0.0);
        std::vector<double> rhs(parameters, 0.0);
        result.used = 0;
        for (std::size_t i = 0; i < observed.size(); ++i) {
            const std::size_t nearest = NearestIndex(lines, observed[i]);
            const Hkl hkl = groups.members[groups.first[nearest]];
            const double theta = 0.5 * observed[i] * kDegree;
            // Bragg's law turns a relative cell error into a two-theta shift growing with tan
            // theta. At 60 degrees with tolerance 0.05, the first pass allows about 0.198 degrees;
            // the second would allow 0.066, so 0.1 applies.
            const double window =
                std::max(2.0 * tolerance, 2.0 * std::tan(theta) * pass.cellError / kDegree);
            IndexedPeak& peak = result.peaks[i];
            peak = {observed[i], hkl, lines[nearest],
                    i < count && std::fabs(lines[nearest] - observed[i]) <= window};
            if (!peak.used) continue;
            ++result.used;
            // dQ/d(2theta) is proportional to sin(2 theta): weight 1 / sin^2(2 theta).
            const double s = std::sin(2.0 * theta);
            const double weight = 1.0 / std::max(s * s, 1e-6);
            const double q = QFromTwoTheta(observed[i], wavelength);
            const std::vector<double> row = model.Basis(hkl.h, hkl.k, hkl.l);
            for (std::size_t p = 0; p < parameters; ++p) {
                rhs[p] += weight * row[p] * q;
                for (std::size_t r = 0; r < parameters; ++r)
                    normal[p * parameters + r] += weight * row[p] * row[r];
            }
        }
        // Too few equations to solve: the parameters stay as they are and the next pass tries
        // again. After the last pass the same shortage throws.
        if (result.used < parameters) continue;
        // A faint pull towards the starting cell (1e-9 of each diagonal plus the mean
        // diagonal) keeps parameters no peak determines where they were.
        double trace = 0.0;
        for (std::size_t p = 0; p < parameters; ++p) trace += normal[p * parameters + p];
        for (std::size_t p = 0; p < parameters; ++p) {
            // The mean diagonal keeps the pull above zero even for a parameter no used peak
            // touches. With diagonals 4 and 0, the second equation becomes 2e-9 x = 2e-9 prior, so
            // x stays at its starting value instead of making the system singular.
            const double pull = 1e-9 * (normal[p * parameters + p] + trace / parameters);
            normal[p * parameters + p] += pull;
            rhs[p] += pull * prior[p];
        }
        parameters0 = SolveLinearSystem(std::move(normal), std::move(rhs));
    }
    result.cell = CellFromReciprocalMetric(model.Metric(parameters0));
    if (result.used < parameters)
        throw std::domain_error("only " + std::to_string(result.used) + " of " +
                                std::to_string(observed.size()) +
                                " peaks could be indexed against the cell, fewer than its " +
                                std::to_string(parameters) + " parameters");
    // Calculated positions with the final cell.
    const ReciprocalMetric g = model.Metric(parameters0);
    // Only the position is renewed here; hkl and the used flag remain as the last pass set them. A
    // line the final cell puts out of reach is given 180.
    for (IndexedPeak& peak : result.peaks) {
        const std::optional<double> angle =
            BraggTwoTheta(g.Q(peak.hkl.h, peak.hkl.k, peak.hkl.l), wavelength);
        peak.twoThetaCalculated = angle ? *angle : 180.0;
    }
    return result;
}

}  // namespace Numerics
