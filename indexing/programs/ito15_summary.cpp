// Reads the "MOST PROBABLE SOLUTIONS" table of an ITO15 listing:
//                                                           LINES  FIGURE OF           BRAVAIS
//     Q(A)     Q(B)     Q(C)      Q(D)     Q(E)     Q(F)   INDEXED   MERIT   PEDIGREE  LATTICE
//    1785.76   567.89  1785.76     0.00     0.00     0.00      20.1678283.4     116.        P
// one row per solution in the columns of its Fortran format (1X, 6F9.2, F9.0, F9.1, F9.0, ...).
// The table's "DIRECT CONSTANTS" and the lattice columns are not read.
#include "indexing/programs/ito15_summary.h"

#include "indexing/programs/ito15_reflections.h"
#include "indexing/programs/scan_format.h"

namespace {

struct Column {
    std::size_t start;
    std::size_t width;
};
constexpr Column kConstantColumns[6] = {{0, 10}, {10, 9}, {19, 9}, {28, 9}, {37, 9}, {46, 9}};
constexpr Column kIndexedColumn = {55, 9};
constexpr Column kFomColumn = {64, 9};
constexpr Column kPedigreeColumn = {73, 9};
constexpr char kHeading[] = "Q(A)     Q(B)     Q(C)";
// The heading follows the title within these lines.
constexpr int kHeadingLines = 8;

// The number a field holds, blanks around it; none for a blank field, asterisks or other text.
std::optional<double> NumberIn(const std::string& line, Column column) {
    if (column.start >= line.size()) return std::nullopt;
    std::string_view field = std::string_view(line).substr(column.start, column.width);
    double value = 0;
    std::size_t consumed = 0;
    if (ScanText(field, "%lf", {&value}, &consumed) != 1 || !IsScanBlank(field.substr(consumed)))
        return std::nullopt;
    return value;
}

}  // namespace

bool IsOverflowField(std::string_view field) {
    return !field.empty() && field.find_first_not_of('*') == std::string_view::npos;
}

std::vector<Ito15SummaryRow> ReadIto15Summary(OutputLineReader& reader) {
    std::vector<Ito15SummaryRow> rows;
    bool headed = false;
    for (int line = 0; line < kHeadingLines && !headed; ++line) {
        if (!reader.Next()) return rows;
        headed = reader.Contains(kHeading);
    }
    if (!headed) return rows;
    // No table lists more solutions than the working list holds; a longer one is read no further.
    while (rows.size() < kMaxIto15Solutions && reader.Next()) {
        Ito15SummaryRow row;
        for (int i = 0; i < 6; ++i) {
            std::optional<double> constant = NumberIn(reader.Line(), kConstantColumns[i]);
            if (!constant) return rows;
            row.constants[i] = *constant;
        }
        row.indexed = NumberIn(reader.Line(), kIndexedColumn);
        row.fom = NumberIn(reader.Line(), kFomColumn);
        row.pedigree = NumberIn(reader.Line(), kPedigreeColumn);
        rows.push_back(row);
    }
    return rows;
}

const Ito15SummaryRow* FindSummaryRow(const std::vector<Ito15SummaryRow>& rows,
                                      const double constants[6], std::optional<double> pedigree) {
    const Ito15SummaryRow* first = nullptr;
    for (const Ito15SummaryRow& row : rows) {
        if (!SameConstants(row.constants, constants)) continue;
        if (pedigree && row.pedigree == pedigree) return &row;
        if (!first) first = &row;
    }
    return first;
}
