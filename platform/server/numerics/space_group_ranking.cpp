// Ranking of the candidate space groups of a crystal system by how well their allowed lines explain
// the peaks.
#include "server/numerics/space_group_ranking.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/space_groups.h"

namespace Numerics {

// Refines the cell against the peaks, lists the distinct line positions it gives up to the last
// peak, and scores each candidate group by comparing the lines it allows with the observed ones.
// The refinement comes first because its symmetry picks the candidates and its cell fixes the
// positions, which are computed once and shared by all groups. The scores are then sorted and
// turned into ranks.
SpaceGroupRanking RankSpaceGroups(const UnitCell& cell, const std::vector<double>& twoTheta,
                                  const RankingSettings& settings) {
    const CellRefinement refined = IndexAndRefineCell(cell, settings.system, twoTheta,
                                                      settings.wavelength, settings.tolerance);
    SpaceGroupRanking ranking;
    ranking.symmetry = refined.symmetry;
    ranking.refinedCell = refined.cell;
    ranking.indexedPeaks = refined.peaks;

    std::vector<double> observed;
    for (const IndexedPeak& peak : refined.peaks) observed.push_back(peak.twoThetaObserved);
    const double tolerance = settings.tolerance;
    // Limiting the lines to the range of the peaks keeps a group from being charged with lines
    // beyond the measured pattern.
    const double qMax = LargestMatchingQ(observed, settings.wavelength, tolerance);
    const PositionGroups groups = GroupHklByPosition(refined.cell, qMax);

    for (const SpaceGroup& group : CandidateSpaceGroups(refined.symmetry)) {
        // Two-theta of each position at least one of whose hkl the group allows.
        std::vector<double> allowed;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            // Leaving the loop, instead of skipping one position, counts on positions coming in
            // order of rising Q: once one has no Bragg angle, neither have those after it.
            const std::optional<double> angle = BraggTwoTheta(groups.q[g], settings.wavelength);
            if (!angle) break;
            for (std::size_t m = groups.first[g]; m < groups.first[g + 1]; ++m) {
                const Hkl& hkl = groups.members[m];
                if (group.Allows(hkl.h, hkl.k, hkl.l)) {
                    allowed.push_back(*angle);
                    // One allowed hkl is enough. Reflections that overlap at a position make a
                    // single line, so going on would count it more than once.
                    break;
                }
            }
        }
        SpaceGroupCandidate candidate;
        candidate.number = group.Number();
        candidate.symbol = group.Symbol();
        candidate.setting = group.Setting();
        candidate.extinctionClass = group.Extinction();
        candidate.cell = refined.cell;
        candidate.allowedReflections = allowed.size();
        double sumDelta = 0.0;
        for (const double angle : observed) {
            // With no allowed lines there is nothing to look up, and a value above the tolerance
            // sends the peak to the unexplained ones.
            const double delta = allowed.empty()
                                     ? tolerance + 1.0
                                     : std::fabs(allowed[NearestIndex(allowed, angle)] - angle);
            if (delta <= tolerance) {
                ++candidate.peaksExplained;
                sumDelta += delta;
            } else {
                ++candidate.peaksUnexplained;
            }
        }
        // The same tolerance is applied from the other side. Lines and peaks are not paired off,
        // so one peak may account for several close lines.
        for (const double line : allowed) {
            if (std::fabs(observed[NearestIndex(observed, line)] - line) > tolerance)
                ++candidate.allowedUnobserved;
        }
        // An explained peak implies at least one allowed line, so neither division is by zero.
        // With 10 peaks explained, 20 lines allowed and a mean deviation of 0.01 degrees the
        // figure is 10 / 20 / 0.01 = 50.
        if (candidate.peaksExplained > 0) {
            const double meanDelta =
                std::max(sumDelta / static_cast<double>(candidate.peaksExplained), 1e-5);
            candidate.figureOfMerit = static_cast<double>(candidate.peaksExplained) /
                                      static_cast<double>(candidate.allowedReflections) / meanDelta;
        }
        ranking.candidates.push_back(candidate);
    }

    const auto score = [](const SpaceGroupCandidate& c) {
        // The figure of merit is negated because the tuples sort in ascending order while a higher
        // figure is better.
        return std::make_tuple(c.peaksUnexplained, c.allowedUnobserved, -c.figureOfMerit);
    };
    // Stability matters: candidates with equal scores stay in the order in which
    // CandidateSpaceGroups listed them.
    std::stable_sort(ranking.candidates.begin(), ranking.candidates.end(),
                     [&](const SpaceGroupCandidate& x, const SpaceGroupCandidate& y) {
                         return score(x) < score(y);
                     });
    for (std::size_t i = 0; i < ranking.candidates.size(); ++i) {
        // Exact equality works for groups with the same allowed lines, since their scores come
        // from identical arithmetic. Ranks skip after a tie: two candidates sharing rank 1 are
        // followed by rank 3.
        const bool tie = i > 0 && score(ranking.candidates[i]) == score(ranking.candidates[i - 1]);
        ranking.candidates[i].rank = tie ? ranking.candidates[i - 1].rank : static_cast<int>(i) + 1;
    }
    return ranking;
}

}  // namespace Numerics
