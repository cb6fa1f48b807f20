// The results model: merge of the observed peaks, sorting, and its publication as the results
// grid in the layout of results_grid.h.
#include "indexing/programs/indexing_results.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "indexing/programs/document_update_guard.h"
#include "indexing/programs/numeric_fields.h"
#include "indexing/programs/results_grid.h"
#include "qor/qor_types.h"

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

// Edges and volume above 0, angles strictly between 0 and 180 degrees, all of them finite.
bool IsCell(const IndexingResults::IndexingSolution& solution) {
    for (double length : {solution.GetA(), solution.GetB(), solution.GetC(), solution.GetVolume()})
        if (!(length > 0 && std::isfinite(length))) return false;
    for (double angle : {solution.GetAlpha(), solution.GetBeta(), solution.GetGamma()})
        if (!(angle > 0 && angle < 180)) return false;
    return true;
}

constexpr char kNotAResultsGrid[] = "Grid file does not seem to contain Powder Indexing Results";
constexpr char kTooLargeForAGrid[] =
    "\nThe results are too large for a results grid: it would hold more than %1 cells\n";
constexpr char kTooManyObservedLines[] =
    "\nThe output lists more observed lines than a results grid can show, more than %1\n";
// Format codes and layout are the host's; these are the values its results grids use.
constexpr LONG kTextFormat = 2;
constexpr LONG kSystemColumnFormat = 4;

std::string Index(std::int32_t value) {
    return " " + std::to_string(value);
}

// The writes of the grid's layout and cells.
void AddSheets(IPKGridDocument* grid, LONG count) {
    CheckStatus(grid->AddSheets(count));
}

// Names the sheet and gives it its columns and titles.
void Layout(const QorComPtr<IPKGridSheet>& sheet, const std::string& name, LONG columns,
            const char* const* titles) {
    CheckStatus(sheet->put_Name(QorBSTR(name).Get()));
    CheckStatus(sheet->put_ColumnCount(columns));
    for (LONG column = 1; column <= columns; ++column)
        CheckStatus(sheet->put_ColumnTitle(column, QorBSTR(titles[column - 1]).Get()));
}

void AddRows(const QorComPtr<IPKGridSheet>& sheet, LONG count) {
    CheckStatus(sheet->AddRows(count));
}

void PutRow(const QorComPtr<IPKGridSheet>& sheet, LONG row, const std::string* cells,
            LONG columns) {
    for (LONG column = 1; column <= columns; ++column)
        CheckStatus(sheet->put_Cell(column, row, QorVariant::Text(cells[column - 1]).Get()));
}

void WriteSummaryRow(const QorComPtr<IPKGridSheet>& summary, LONG row,
                     const IndexingResults::IndexingSolution& solution) {
    const std::string cells[kSummaryColumns] = {std::to_string(row),
                                                FixedText(solution.GetFom(), 1),
                                                std::to_string(solution.GetNumIndexedPeaks()) +
                                                    " of " +
                                                    std::to_string(solution.GetNumObservedPeaks()),
                                                solution.GetCrystalSystem(),
                                                FixedText(solution.GetA(), 5, 9),
                                                FixedText(solution.GetB(), 5, 9),
                                                FixedText(solution.GetC(), 5, 9),
                                                FixedText(solution.GetAlpha(), 3, 9),
                                                FixedText(solution.GetBeta(), 3, 9),
                                                FixedText(solution.GetGamma(), 3, 9),
                                                FixedText(solution.GetVolume(), 2, 9),
                                                solution.GetProgram()};
    PutRow(summary, row, cells, kSummaryColumns);
}

void WritePeakSheet(const QorComPtr<IPKGridSheet>& sheet,
                    const IndexingResults::IndexingSolution& solution) {
    LONG peakCount = solution.GetPeakCount();
    if (peakCount == 0) {
        const std::string cells[kSolutionSheetColumns] = {"", "", "", "No peak listing available.",
                                                          "", ""};
        AddRows(sheet, 1);
        PutRow(sheet, 1, cells, kSolutionSheetColumns);
        return;
    }
    AddRows(sheet, peakCount);
    for (LONG row = 1; row <= peakCount; ++row) {
        const IndexingResults::IndexingPeak& peak = *solution.GetPeak(row - 1);
        bool unindexed = peak.GetH() == 0 && peak.GetK() == 0 && peak.GetL() == 0;
        bool observed = peak.GetTwoThetaObs() > 0;
        bool calculated = peak.GetTwoThetaCalc() > 0;
        const std::string cells[kSolutionSheetColumns] = {
            unindexed ? " " : Index(peak.GetH()),
            unindexed ? " " : Index(peak.GetK()),
            unindexed ? " " : Index(peak.GetL()),
            observed ? FixedText(peak.GetTwoThetaObs(), 3, 7) : " ",
            calculated ? FixedText(peak.GetTwoThetaCalc(), 3, 7) : " ",
            observed && calculated ? FixedText(peak.GetDifference(), 3, 7) : " "};
        PutRow(sheet, row, cells, kSolutionSheetColumns);
    }
}
}  // namespace

void IndexingResults::AddObservedPeak(double twoTheta) {
    if (m_observedPeaks.size() >= static_cast<std::size_t>(kMaxObservedPeaks))
        throw QorResult(E_OUTOFMEMORY, QorFormat(kTooManyObservedLines, kMaxObservedPeaks), 0);
    m_observedPeaks.push_back(twoTheta);
}

const IndexingResults::IndexingPeak* IndexingResults::IndexingSolution::GetPeak(int index) const {
    if (index < 0 || index >= GetPeakCount()) return nullptr;
    return m_peaks[index].get();
}

// For each observed position p the match is the earliest listed reflection whose observed 2-theta
// lies within the tolerance, |o - p| < 0.02. With the reflections sorted by o and the positions by
// p, the reflections within the tolerance of p form a window that only moves forward as p grows;
// the earliest reflection in it is the front of a queue that keeps, of the window's reflections,
// those listed before every later one. So each reflection enters and leaves the window once: n log
// n for the sorts, linear after them.
void IndexingResults::IndexingSolution::MergeObservedPeaks(
    const std::vector<double>& observedPeaks) {
    m_numObservedPeaks = static_cast<std::int32_t>(observedPeaks.size());
    m_numIndexedPeaks = 0;
    // Only the reflections listed before the merge are searched, not the ones it appends.
    std::vector<std::size_t> listed;
    listed.reserve(m_peaks.size());
    for (std::size_t i = 0; i < m_peaks.size(); ++i)
        if (!std::isnan(m_peaks[i]->GetTwoThetaObs())) listed.push_back(i);
    auto observedOf = [&](std::size_t peak) { return m_peaks[peak]->GetTwoThetaObs(); };
    std::stable_sort(listed.begin(), listed.end(), [&](std::size_t left, std::size_t right) {
        return observedOf(left) < observedOf(right);
    });
    std::vector<std::size_t> positions(observedPeaks.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    std::sort(positions.begin(), positions.end(), [&](std::size_t left, std::size_t right) {
        return Before(observedPeaks[left], observedPeaks[right]);
    });

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> matches(observedPeaks.size(), kNone);
    std::deque<std::size_t> earliest;  // indexes into listed, their reflections in list order
    std::size_t entered = 0;
    for (std::size_t position : positions) {
        const double p = observedPeaks[position];
        if (std::isnan(p)) break;  // sorted last; matches nothing
        auto within = [&](std::size_t at) {
            return std::fabs(observedOf(listed[at]) - p) < kMatchTolerance;
        };
        while (entered < listed.size() && (observedOf(listed[entered]) <= p || within(entered))) {
            while (!earliest.empty() && listed[earliest.back()] > listed[entered])
                earliest.pop_back();
            earliest.push_back(entered++);
        }
        while (!earliest.empty() && !within(earliest.front()) &&
               observedOf(listed[earliest.front()]) < p)
            earliest.pop_front();
        // The front is within the tolerance unless the window is empty: every reflection of the
        // window below p that is not within it has left, and one above p entered only within it.
        if (!earliest.empty() && within(earliest.front()))
            matches[position] = listed[earliest.front()];
    }

    for (std::size_t position = 0; position < observedPeaks.size(); ++position) {
        if (matches[position] == kNone)
            AddPeak(std::make_unique<IndexingPeak>(0, 0, 0, observedPeaks[position], 0.0, 0.0));
        else if (m_peaks[matches[position]]->GetTwoThetaCalc() > kMatchTolerance)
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

void IndexingResults::Publish(const std::string& program, const std::string& sourceName,
                              IPKGridDocument* grid, bool bestOnly) {
    auto kept = std::stable_partition(m_solutions.begin(), m_solutions.end(),
                                      [](const auto& solution) { return IsCell(*solution); });
    m_droppedSolutionCount = static_cast<int>(m_solutions.end() - kept);
    m_solutions.erase(kept, m_solutions.end());
    // Every observed position becomes a row of every solution that does not list it, so a listing
    // of many solutions and many observed lines asks for a grid far beyond its own size. The cells
    // are counted as each solution is merged, so that memory stays bounded by the grid's limit.
    long long cells = kSummaryColumns * std::max<long long>(1, GetSolutionCount());
    for (auto& solution : m_solutions) {
        solution->SetProgram(program);
        solution->SetSourceName(sourceName);
        if (program != "ITO15") solution->MergeObservedPeaks(m_observedPeaks);
        cells += kSolutionSheetColumns * std::max<long long>(1, solution->GetPeakCount());
        if (cells > kMaxResultsGridCells)
            throw QorResult(E_OUTOFMEMORY, QorFormat(kTooLargeForAGrid, kMaxResultsGridCells), 0);
        solution->SortPeaks();
    }
    m_program = program;
    m_sourceName = sourceName;
    std::sort(m_solutions.begin(), m_solutions.end(), [](const auto& left, const auto& right) {
        return After(left->GetFom(), right->GetFom());
    });
    WriteToGrid(grid, bestOnly);
}

void IndexingResults::WriteToGrid(IPKGridDocument* grid, bool bestOnly) {
    LONG count = GetSolutionCount();
    if (bestOnly && count > 1) count = 1;
    CDocumentUpdateGuard update(grid, true);

    LONG sheetCount = GridAccess::SheetCount(grid);
    QorComPtr<IPKGridSheet> summary;
    LONG row = 0;
    if (sheetCount == 0) {
        AddSheets(grid, 1);
        summary = GridAccess::Sheet(grid, 1);
        sheetCount = 1;
        Layout(summary, "Summary", kSummaryColumns, kSummaryTitles);
    } else {
        summary = GridAccess::Sheet(grid, 1);
        row = GridAccess::RowCount(summary.Get());
        if (row != sheetCount - 1 || GridAccess::ColumnCount(summary.Get()) != kSummaryColumns)
            throw QorResult(E_UNEXPECTED, kNotAResultsGrid, 0);
        for (LONG index = 2; index <= sheetCount; ++index)
            if (GridAccess::ColumnCount(GridAccess::Sheet(grid, index).Get()) !=
                kSolutionSheetColumns)
                throw QorResult(E_UNEXPECTED, kNotAResultsGrid, 0);
    }

    // A run without solutions adds the "No Solutions" row to a fresh Summary only: an empty
    // row appended after earlier solutions would break the one-row-per-sheet shape.
    if (count > 0)
        AddRows(summary, count);
    else if (row == 0)
        AddRows(summary, 1);
    for (LONG index = 0; index < count; ++index)
        WriteSummaryRow(summary, ++row, *m_solutions[index]);
    if (count == 0 && row == 0) {
        std::string cells[kSummaryColumns];
        cells[2] = "No Solutions";
        PutRow(summary, 1, cells, kSummaryColumns);
    }
    // The host's column formats and layout; their statuses do not matter to the results.
    for (LONG column = 0; column <= kSummaryColumns; ++column) summary->LayoutColumn(column);
    for (LONG column = 0; column < kSummaryColumns; ++column)
        summary->SetColumnFormat(column, kTextFormat);
    summary->SetColumnFormat(3, kSystemColumnFormat);

    for (LONG index = 0; index < count; ++index) {
        AddSheets(grid, 1);
        QorComPtr<IPKGridSheet> sheet = GridAccess::Sheet(grid, ++sheetCount);
        Layout(sheet, std::to_string(sheetCount - 1), kSolutionSheetColumns, kSolutionSheetTitles);
        WritePeakSheet(sheet, *m_solutions[index]);
        for (LONG column = 0; column <= kSolutionSheetColumns; ++column) {
            sheet->LayoutColumn(column);
            sheet->SetColumnFormat(column, kTextFormat);
        }
    }
}
