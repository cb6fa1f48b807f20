// The grid decoder of the grid fuzzers: every byte sequence is a grid, small enough that each run
// stays fast, with the texts that the readers compare against close at hand.
#include "fuzz/grid_from_bytes.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "host/grid_document.h"
#include "host/host_log.h"

namespace fuzz {
namespace {

// Cell texts and titles that decide something in one of the readers.
// clang-format off
const char* const kTokens[] = {
    "", " ", "1", "2", "3", "0", "-1", " 7 ", "12.5", "1.5e-3", "+5", "1-", ".", "e", "1e999",
    "nan", "inf", "-inf", "2147483648", "-2147483649", "27.431", "  4.59000", "   90.000", "YES",
    "NO", "TRUE", "false", "y", "n", "maybe", "Vormix", "All", "Best", "Summary", "System", "a",
    "b", "c", "alpha", "beta", "gamma", "\talpha ", " b\n", "Extinction Class", "1D", "2D -1",
    "2D -2", "3D", "p1", "pm", "pmg", "cm", "p2gg", "Monoclinic", "Orthorhombic", "Tetragonal",
    "Hexagonal", "Cubic", "Rhombohedral", "Triclinic", "Triclinic ", "P 21/c", "C-Unique",
    "Space group search canceled before any results found", "No Solutions",
    "No peak listing available.", "2-Theta", "Intensity", "Use"};
// clang-format on
constexpr std::size_t kTokenCount = std::size(kTokens);

using Limits = std::numeric_limits<double>;
// clang-format off
const double kReals[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, 27.431, 4.594, 2.959, 90.0, 120.0, 180.0, 1e-300, 5e-324, 1e300,
    Limits::max(), Limits::infinity(), -Limits::infinity(), Limits::quiet_NaN(), 2147483648.0,
    -2147483649.0};
// clang-format on

constexpr int kMaxSheets = 5;
// The limits divide a byte and keep the remainder, so the largest grid has 4 sheets of 15 columns
// and 12 rows, 720 cells in all.
constexpr int kMaxColumns = 16;  // 12, 6 and 14 columns decide what kind of grid it is
constexpr int kMaxRows = 13;

// One byte picks a table entry or, from 69 up, a run of 0 to 23 raw bytes: 100 gives (100 - 69) %
// 24 = 7. Near the end of the input the text comes out shorter.
std::string Token(ByteCursor& bytes) {
    std::uint8_t choice = bytes.Byte();
    if (choice < kTokenCount) return kTokens[choice];
    return bytes.Text((choice - kTokenCount) % 24);
}

// Kind 0 takes the default branch. An exhausted cursor reads zeros, so the cells left over at the
// end of a short input are empty.
QorVariant Cell(ByteCursor& bytes) {
    switch (bytes.Byte() % 8) {
        case 1:
            return QorVariant::Text(Token(bytes));
        case 2:
            return QorVariant::Real(bytes.Double());
        case 3:
            return QorVariant::Real(kReals[bytes.Byte() % std::size(kReals)]);
        case 4:
            return QorVariant::Int(static_cast<std::int32_t>(bytes.U32()));
        case 5:
            // The cast keeps the sign: byte 200 becomes -56.
            return QorVariant::Int(static_cast<std::int8_t>(bytes.Byte()));
        case 6:
            return QorVariant::Boolean(bytes.Byte() & 1);
        case 7: {
            VARIANT single;
            // VariantInit comes first because it resets the tag; vt and fltVal must then agree,
            // since the tag tells a reader which union member holds the value.
            WemuExports::VariantInit(&single);
            single.vt = VT_R4;
            single.fltVal = bytes.Float();
            return QorVariant(single);
        }
        default:
            return QorVariant();
    }
}

// Building the grid must not fail: a refusal here is a fault of the decoder, not of a reader.
void Build(HRESULT status, const char* call) {
    FUZZ_CHECK(SUCCEEDED(status), std::string("building the grid: ") + call);
}

// Bytes are used in a fixed order: name, both counts, titles, then cells row by row. Changing it
// changes what stored inputs decode to. The counts are applied first because titles and cells are
// addressed by 1-based positions within them.
void CompactSheet(ByteCursor& bytes, IPKGridSheet* sheet) {
    Build(sheet->put_Name(QorBSTR(Token(bytes)).Get()), "put_Name");
    LONG columns = bytes.Byte() % kMaxColumns;
    LONG rows = bytes.Byte() % kMaxRows;
    Build(sheet->put_ColumnCount(columns), "put_ColumnCount");
    Build(sheet->AddRows(rows), "AddRows");
    for (LONG column = 1; column <= columns; ++column)
        Build(sheet->put_ColumnTitle(column, QorBSTR(Token(bytes)).Get()), "put_ColumnTitle");
    for (LONG row = 1; row <= rows; ++row)
        for (LONG column = 1; column <= columns; ++column)
            Build(sheet->put_Cell(column, row, Cell(bytes).Get()), "put_Cell");
}

}  // namespace

QorComPtr<IPKGridDocument> GridFromBytes(ByteCursor& bytes) {
    auto grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    // The test does not consume the prefix, so the loader gets the text from its first letter. The
    // cursor is then at its end, and a caller reading on gets zeros.
    if (bytes.StartsWith("xgd")) {
        // A refused text leaves the grid empty, which is a grid like any other.
        Host::LoadGridDocument(grid.Get(), bytes.Text(bytes.Remaining()));
        return grid;
    }
    LONG sheets = bytes.Byte() % kMaxSheets;
    if (sheets > 0) Build(grid->AddSheets(sheets), "AddSheets");
    for (LONG index = 1; index <= sheets; ++index) {
        QorComPtr<IPKGridSheet> sheet;
        Build(grid->get_Sheet(index, sheet.Out()), "get_Sheet");
        CompactSheet(bytes, sheet.Get());
    }
    // Adding one keeps the divisor above zero without sheets and makes 0 a choice: with 3 sheets,
    // byte 7 gives 7 % 4 = 3, the last sheet.
    LONG active = bytes.Byte() % (sheets + 1);
    if (active > 0) Build(grid->put_ActiveSheet(active), "put_ActiveSheet");
    // The values are read into an array first, because the order in which call arguments are
    // evaluated is unspecified. They range from -128 to 127, so they may lie outside the grid, and
    // SetSelection must still succeed.
    LONG selection[5];
    for (LONG& value : selection) value = static_cast<std::int8_t>(bytes.Byte());
    Build(grid->SetSelection(selection[0], selection[1], selection[2], selection[3], selection[4]),
          "SetSelection");
    return grid;
}

bool IsGridRefusal(HRESULT status, const std::string& message) {
    if (status == E_FAIL) return message == "The grid has no sheets.";
    if (status != E_INVALIDARG) return false;
    // Both the phrase and one of the three openings are required; E_INVALIDARG with other wording
    // does not count as a refusal.
    bool outOfRange = message.find(" is out of range (") != std::string::npos;
    for (const char* what : {"Sheet ", "Row ", "Column "})
        if (outOfRange && message.compare(0, std::strlen(what), what) == 0) return true;
    return false;
}

std::string GridSnapshot(IPKGridDocument* grid) {
    std::string text;
    FUZZ_CHECK(SUCCEEDED(Host::SaveGridDocument(grid, &text)), "saving the grid");
    return text;
}

// The cursor is passed by reference, so Bytes() continues where the grid ended. The snapshot is
// taken last, before a caller can reach the grid.
GridRun::GridRun(const std::uint8_t* data, std::size_t size) : m_bytes(data, size) {
    Host::ResetObservations();
    m_grid = GridFromBytes(m_bytes);
    m_before = GridSnapshot(m_grid.Get());
}

void GridRun::CheckUnchanged() const {
    // Faults are cleared first because the snapshot itself calls the host and must succeed.
    Host::ClearFaults();
    FUZZ_CHECK(GridSnapshot(m_grid.Get()) == m_before, "a reader changed the grid");
}

}  // namespace fuzz
