// The results model: merge of the observed peaks, sorting and publication.
#include "indexing/programs/indexing_results.h"

#include <algorithm>
#include <cmath>

#include "qor/qor_result.h"

namespace {
// An observed position matches a listed reflection within this many degrees (strictly), and a
// match counts as indexed only when the reflection has a calculated 2-theta above it.
constexpr double kMatchTolerance = 0.02;

// A strict weak order even when the program printed "nan": such values sort last. A plain < on
// them would let std::sort run past the ends of the list.
bool Before(double left, double right) {
    return !std::isnan(left) && (std::isnan(right) || left < right);
}
bool After(double left, double right) {
    return !std::isnan(left) && (std::isnan(right) || left > right);
}
}  // namespace

const IndexingResults::IndexingPeak* IndexingResults::IndexingSolution::GetPeak(int index) const {
    if (index < 0 || index >= GetPeakCount()) return nullptr;
    return m_peaks[index].get();
}

void IndexingResults::IndexingSolution::MergeObservedPeaks(
    const std::vector<double>& observedPeaks) {
    m_numObservedPeaks = static_cast<std::int32_t>(observedPeaks.size());
    m_numIndexedPeaks = 0;
    // Only the reflections listed before the merge are searched, not the ones it appends.
    const std::size_t listed = m_peaks.size();
    for (double position : observedPeaks) {
        const IndexingPeak* match = nullptr;
        for (std::size_t i = 0; i < listed && !match; ++i)
            if (std::fabs(m_peaks[i]->GetTwoThetaObs() - position) < kMatchTolerance)
                match = m_peaks[i].get();
        if (!match)
            AddPeak(std::make_unique<IndexingPeak>(0, 0, 0, position, 0.0, 0.0));
        else if (match->GetTwoThetaCalc() > kMatchTolerance)
            ++m_numIndexedPeaks;
    }
}

void IndexingResults::IndexingSolution::SortPeaks() {
    std::sort(m_peaks.begin(), m_peaks.end(), [](const auto& left, const auto& right) {
        return Before(left->SortKey(), right->SortKey());
    });
}

IndexingResults::IndexingSolution* IndexingResults::GetSolution(int index) {
    if (index < 0 || index >= GetSolutionCount()) return nullptr;
    return m_solutions[index].get();
}

const IndexingResults::IndexingSolution* IndexingResults::GetSolution(int index) const {
    if (index < 0 || index >= GetSolutionCount()) return nullptr;
    return m_solutions[index].get();
}

HRESULT IndexingResults::Publish(const std::string& program, const std::string& sourceName,
                                 IPKGridDocument* grid, bool bestOnly) {
    return CaughtToResult([&] {
        for (auto& solution : m_solutions) {
            solution->SetProgram(program);
            solution->SetSourceName(sourceName);
            if (program != "ITO15") solution->MergeObservedPeaks(m_observedPeaks);
            solution->SortPeaks();
        }
        m_program = program;
        m_sourceName = sourceName;
        std::sort(m_solutions.begin(), m_solutions.end(), [](const auto& left, const auto& right) {
            return After(left->GetFom(), right->GetFom());
        });
        return WriteToGrid(grid, bestOnly);
    });
}
