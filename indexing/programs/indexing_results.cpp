// The results model: merge of the observed peaks, sorting, and its publication as the results
// grid in the layout of results_grid.h.
#include "indexing/programs/indexing_results.h"

#include <algorithm>
#include <cmath>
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

constexpr char kNotAResultsGrid[] = "Grid file does not seem to contain Powder Indexing Results";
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

void IndexingResults::Publish(const std::string& program, const std::string& sourceName,
                              IPKGridDocument* grid, bool bestOnly) {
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
