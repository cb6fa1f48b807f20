// The results grid writer: the Summary sheet and one reflection sheet per solution, all cells
// written as text. The readers of the chosen solution rely on this shape (12 columns on sheet 1,
// 6 on every further sheet, Summary row k naming sheet k + 1).
#include <charconv>
#include <string>

#include "indexing/programs/document_update_guard.h"
#include "indexing/programs/indexing_results.h"
#include "interfaces/hf_documents.h"
#include "qor/qor_types.h"

namespace {

constexpr LONG kSummaryColumns = 12;
constexpr LONG kPeakColumns = 6;
constexpr const char* kSummaryTitles[kSummaryColumns] = {
    "  #  ", "F O M",     "Peaks Found", "System",   "a",      "b",
    "c",     "  alpha  ", "    beta  ",  " gamma  ", "Volume", "Program"};
constexpr const char* kPeakTitles[kPeakColumns] = {"  h  ",        "  k  ",         "  l  ",
                                                   "2-theta obs.", "2-theta calc.", "Difference"};
constexpr char kNotAResultsGrid[] = "Grid file does not seem to contain Powder Indexing Results";
// Format codes and layout are the host's; these are the values its results grids use.
constexpr LONG kTextFormat = 2;
constexpr LONG kSystemColumnFormat = 4;

// printf's "%<width>.<precision>f" in the "C" locale, whatever the process locale is.
std::string Fixed(double value, int precision, std::size_t width = 0) {
    char digits[512];
    auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, precision);
    std::string text =
        result.ec == std::errc() ? std::string(digits, result.ptr) : std::string("inf");
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string Index(std::int32_t value) {
    return " " + std::to_string(value);
}

class GridWriter {
public:
    explicit GridWriter(IPKGridDocument* grid) : m_grid(grid) {}

    LONG SheetCount() {
        LONG count = 0;
        CheckStatus(Qor::CheckNullDereference(m_grid)->get_SheetCount(&count));
        return count;
    }
    void AddSheets(LONG count) { CheckStatus(m_grid->AddSheets(count)); }
    QorComPtr<IPKGridSheet> Sheet(LONG index) {
        QorComPtr<IPKGridSheet> sheet;
        CheckStatus(m_grid->get_Sheet(index, sheet.Out()));
        Qor::CheckNullDereference(sheet.Get());
        return sheet;
    }
    static LONG RowCount(const QorComPtr<IPKGridSheet>& sheet) {
        LONG count = 0;
        CheckStatus(sheet->get_RowCount(&count));
        return count;
    }
    static LONG ColumnCount(const QorComPtr<IPKGridSheet>& sheet) {
        LONG count = 0;
        CheckStatus(sheet->get_ColumnCount(&count));
        return count;
    }
    // Names the sheet and gives it its columns and titles.
    static void Layout(const QorComPtr<IPKGridSheet>& sheet, const std::string& name, LONG columns,
                       const char* const* titles) {
        CheckStatus(sheet->put_Name(QorBSTR(name).Get()));
        CheckStatus(sheet->put_ColumnCount(columns));
        for (LONG column = 1; column <= columns; ++column)
            CheckStatus(sheet->put_ColumnTitle(column, QorBSTR(titles[column - 1]).Get()));
    }
    static void AddRows(const QorComPtr<IPKGridSheet>& sheet, LONG count) {
        CheckStatus(sheet->AddRows(count));
    }
    static void PutRow(const QorComPtr<IPKGridSheet>& sheet, LONG row, const std::string* cells,
                       LONG columns) {
        for (LONG column = 1; column <= columns; ++column)
            CheckStatus(sheet->put_Cell(column, row, QorVariant::Text(cells[column - 1]).Get()));
    }

private:
    IPKGridDocument* m_grid;
};

void WriteSummaryRow(const QorComPtr<IPKGridSheet>& summary, LONG row,
                     const IndexingResults::IndexingSolution& solution) {
    const std::string cells[kSummaryColumns] = {std::to_string(row),
                                                Fixed(solution.GetFom(), 1),
                                                std::to_string(solution.GetNumIndexedPeaks()) +
                                                    " of " +
                                                    std::to_string(solution.GetNumObservedPeaks()),
                                                solution.GetCrystalSystem(),
                                                Fixed(solution.GetA(), 5, 9),
                                                Fixed(solution.GetB(), 5, 9),
                                                Fixed(solution.GetC(), 5, 9),
                                                Fixed(solution.GetAlpha(), 3, 9),
                                                Fixed(solution.GetBeta(), 3, 9),
                                                Fixed(solution.GetGamma(), 3, 9),
                                                Fixed(solution.GetVolume(), 2, 9),
                                                solution.GetProgram()};
    GridWriter::PutRow(summary, row, cells, kSummaryColumns);
}

void WritePeakSheet(const QorComPtr<IPKGridSheet>& sheet,
                    const IndexingResults::IndexingSolution& solution) {
    LONG peakCount = solution.GetPeakCount();
    if (peakCount == 0) {
        const std::string cells[kPeakColumns] = {"", "", "", "No peak listing available.", "", ""};
        GridWriter::AddRows(sheet, 1);
        GridWriter::PutRow(sheet, 1, cells, kPeakColumns);
        return;
    }
    GridWriter::AddRows(sheet, peakCount);
    for (LONG row = 1; row <= peakCount; ++row) {
        const IndexingResults::IndexingPeak& peak = *solution.GetPeak(row - 1);
        bool unindexed = peak.GetH() == 0 && peak.GetK() == 0 && peak.GetL() == 0;
        bool observed = peak.GetTwoThetaObs() > 0;
        bool calculated = peak.GetTwoThetaCalc() > 0;
        const std::string cells[kPeakColumns] = {
            unindexed ? " " : Index(peak.GetH()),
            unindexed ? " " : Index(peak.GetK()),
            unindexed ? " " : Index(peak.GetL()),
            observed ? Fixed(peak.GetTwoThetaObs(), 3, 7) : " ",
            calculated ? Fixed(peak.GetTwoThetaCalc(), 3, 7) : " ",
            observed && calculated ? Fixed(peak.GetDifference(), 3, 7) : " "};
        GridWriter::PutRow(sheet, row, cells, kPeakColumns);
    }
}

}  // namespace

HRESULT IndexingResults::WriteToGrid(IPKGridDocument* grid, bool bestOnly) {
    return CaughtToResult([&] {
        LONG count = static_cast<LONG>(m_solutions.size());
        if (bestOnly && count > 1) count = 1;
        CDocumentUpdateGuard update(grid, true);
        GridWriter writer(grid);

        LONG sheetCount = writer.SheetCount();
        QorComPtr<IPKGridSheet> summary;
        LONG row = 0;
        if (sheetCount == 0) {
            writer.AddSheets(1);
            summary = writer.Sheet(1);
            sheetCount = 1;
            GridWriter::Layout(summary, "Summary", kSummaryColumns, kSummaryTitles);
        } else {
            summary = writer.Sheet(1);
            row = GridWriter::RowCount(summary);
            if (row != sheetCount - 1 || GridWriter::ColumnCount(summary) != kSummaryColumns)
                throw QorResult(E_UNEXPECTED, kNotAResultsGrid, 0);
            for (LONG index = 2; index <= sheetCount; ++index)
                if (GridWriter::ColumnCount(writer.Sheet(index)) != kPeakColumns)
                    throw QorResult(E_UNEXPECTED, kNotAResultsGrid, 0);
        }

        // A run without solutions adds the "No Solutions" row to a fresh Summary only: an empty
        // row appended after earlier solutions would break the one-row-per-sheet shape.
        if (count > 0)
            GridWriter::AddRows(summary, count);
        else if (row == 0)
            GridWriter::AddRows(summary, 1);
        for (LONG index = 0; index < count; ++index)
            WriteSummaryRow(summary, ++row, *m_solutions[index]);
        if (count == 0 && row == 0) {
            std::string cells[kSummaryColumns];
            cells[2] = "No Solutions";
            GridWriter::PutRow(summary, 1, cells, kSummaryColumns);
        }
        // The host's column formats and layout; their statuses do not matter to the results.
        for (LONG column = 0; column <= kSummaryColumns; ++column) summary->LayoutColumn(column);
        for (LONG column = 0; column < kSummaryColumns; ++column)
            summary->SetColumnFormat(column, kTextFormat);
        summary->SetColumnFormat(3, kSystemColumnFormat);

        for (LONG index = 0; index < count; ++index) {
            writer.AddSheets(1);
            QorComPtr<IPKGridSheet> sheet = writer.Sheet(++sheetCount);
            GridWriter::Layout(sheet, std::to_string(sheetCount - 1), kPeakColumns, kPeakTitles);
            WritePeakSheet(sheet, *m_solutions[index]);
            for (LONG column = 0; column <= kPeakColumns; ++column) {
                sheet->LayoutColumn(column);
                sheet->SetColumnFormat(column, kTextFormat);
            }
        }
        return S_OK;
    });
}
