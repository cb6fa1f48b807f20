// The reflection tables of ITO15's listing, read into a solution: calculated rows pair with the
// observed line that follows them; and the lookup of a solution by its six Q-constants. Shared by
// the block reader (ito15_output.cpp) and the derived lattices (ito15_lattices.cpp).
#include "indexing/programs/ito15_reflections.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "indexing/programs/numeric_fields.h"
#include "indexing/programs/scan_format.h"
#include "qor/qor_types.h"

namespace {

using Solution = IndexingResults::IndexingSolution;
using Peak = IndexingResults::IndexingPeak;

constexpr char kRefinementMarker[] = "RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT";
constexpr double kConstantsTolerance = 0.005;

// One calculated row of a reflection table, kept until the observed line it belongs to.
struct CalculatedLine {
    double twoTheta;
    double q;
    double d;
    std::int32_t h, k, l;
};

bool SameIndices(const CalculatedLine& left, const CalculatedLine& right) {
    return left.h == right.h && left.k == right.k && left.l == right.l;
}

std::unique_ptr<Peak> CalculatedOnly(const CalculatedLine& line) {
    return std::make_unique<Peak>(line.h, line.k, line.l, 0.0, line.twoTheta, 0.0);
}

std::unique_ptr<Peak> Indexed(const CalculatedLine& line, double observed) {
    return std::make_unique<Peak>(line.h, line.k, line.l, observed, line.twoTheta,
                                  observed - line.twoTheta);
}

// Places one observed line against the calculated lines printed with it.
void PlaceObservedLine(double observed, const std::vector<CalculatedLine>& held, Solution& solution,
                       int& indexedCount) {
    if (held.empty()) {
        solution.AddPeak(std::make_unique<Peak>(0, 0, 0, observed, 0.0, 0.0));
        return;
    }
    if (held.size() == 1) {
        solution.AddPeak(Indexed(held.front(), observed));
        ++indexedCount;
        return;
    }
    const CalculatedLine* nearest = nullptr;
    double nearestDistance = 100;
    for (const CalculatedLine& line : held) {
        double distance = std::fabs(observed - line.twoTheta);
        if (distance < nearestDistance) {
            nearest = &line;
            nearestDistance = distance;
        }
    }
    if (nearest && nearest->twoTheta > 0) {
        solution.AddPeak(Indexed(*nearest, observed));
        ++indexedCount;
        for (const CalculatedLine& line : held)
            if (!SameIndices(line, *nearest)) solution.AddPeak(CalculatedOnly(line));
        return;
    }
    solution.AddPeak(std::make_unique<Peak>(0, 0, 0, observed, 0.0, 0.0));
    for (const CalculatedLine& line : held) solution.AddPeak(CalculatedOnly(line));
}

}  // namespace

// Calculated rows ("     27.436     3.248     1   1   0   947.8") gather until an observed row
// ("     27.431     3.249     *OBSERVED   947.4") and the blank line that closes the group; the
// observed line then takes the nearest of them, and the others stay as calculated-only peaks.
void ReadIto15Reflections(OutputLineReader& reader, int lineLimit, Solution& solution,
                          PendingLine& pending) {
    std::vector<CalculatedLine> held;
    double observed = -1;
    int observedCount = 0;
    int indexedCount = 0;
    while (lineLimit >= 1) {
        if (!reader.Next()) break;
        if (reader.Contains(kRefinementMarker)) {
            pending.refinementPending = true;
            break;
        }
        float twoTheta = 0, d = 0, q = 0;
        std::int32_t h = 0, k = 0, l = 0;
        if (ScanText(reader.Line(), "%f %f %d %d %d %f", {&twoTheta, &d, &h, &k, &l, &q}) == 6) {
            held.push_back(CalculatedLine{twoTheta, q, d, h, k, l});
        } else if (reader.Contains("*OBSERVED")) {
            ParseDoubleField(reader.Field(1, 10), observed);
        } else if (observed > 0) {
            ++observedCount;
            PlaceObservedLine(observed, held, solution, indexedCount);
            held.clear();
            observed = -1;
        } else {
            for (const CalculatedLine& line : held) solution.AddPeak(CalculatedOnly(line));
            held.clear();
        }
        if (observedCount >= lineLimit) break;
    }
    solution.SetNumObservedPeaks(lineLimit);
    solution.SetNumIndexedPeaks(indexedCount);
}

void AddToWorkingList(Ito15Solutions& solutions, std::unique_ptr<Solution> solution) {
    if (solutions.size() >= kMaxIto15Solutions)
        throw QorResult(E_INVALIDARG,
                        QorFormat("\nThe ITO15 listing holds more solutions than one run of ITO15 "
                                  "lists (more than %1)\n",
                                  static_cast<std::int32_t>(kMaxIto15Solutions)),
                        0);
    solutions.push_back(std::move(solution));
}

bool SameConstants(const double left[6], const double right[6]) {
    for (int i = 0; i < 6; ++i)
        if (!(std::fabs(left[i] - right[i]) < kConstantsTolerance)) return false;
    return true;
}

void ConstantsOf(const Solution& solution, double constants[6]) {
    const double own[6] = {solution.GetQA(), solution.GetQB(), solution.GetQC(),
                           solution.GetQD(), solution.GetQE(), solution.GetQF()};
    std::copy(own, own + 6, constants);
}

int FindSolutionByConstants(const double constants[6], const Ito15Solutions& solutions) {
    for (std::size_t index = 0; index < solutions.size(); ++index) {
        double own[6];
        ConstantsOf(*solutions[index], own);
        if (SameConstants(own, constants)) return static_cast<int>(index);
    }
    return -1;
}
