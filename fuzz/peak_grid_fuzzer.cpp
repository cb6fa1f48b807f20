// Fuzzes the peak-grid reader with grids that a user typed or pasted (see grid_from_bytes.h; a
// planned host fault follows the grid), read as the indexing job reads them: through the grid's
// document root. A read ends in success or in one of its stated failures; a successful one holds
// one peak per row, sorted, finite, with counts that agree with the rows marked for use; and the
// grid is left as it was.
#include <algorithm>
#include <cmath>
#include <string>

#include "fuzz/grid_from_bytes.h"
#include "fuzz/planned_fault.h"
#include "indexing/programs/observed_peaks.h"

namespace {

constexpr char kNoColumns[] =
    "Expected at least one column of floating point data.\n"
    "<Peak position as floating point>\n"
    "<Peak intensity as floating point/integer>\n"
    "<Use Peak as boolean expression.>";
constexpr char kNoRows[] = "Insufficient data in Grid Document.";
constexpr char kNoPositions[] = "No positional data could be extracted from the GridDocument.";
constexpr char kUnreadableRow[] = "Unable to read grid data on row ";

// The readers fill the script's peaks and counts; its program and files play no part.
class PeakScript final : public CIndexingScript {
public:
    void GetFileName(std::string&, std::int32_t) override {}
    void GetImporterProgID(std::string&) override {}
    void WriteInputFile(std::ostream&) override {}
};

LONG ActiveRowCount(IPKGridDocument* grid) {
    QorComPtr<IPKGridSheet> sheet;
    LONG rows = -1;
    if (SUCCEEDED(grid->get_ActiveSheet(sheet.Out()))) sheet->get_RowCount(&rows);
    return rows;
}

void CheckFailure(HRESULT status, const fuzz::PlannedFault& fault, LONG rows) {
    std::string message = QorResult::LastDescription();
    if (fault.Fired() || fuzz::IsGridRefusal(status, message)) return;
    bool stated = (status == E_FAIL && (message == kNoColumns || message == kNoRows)) ||
                  (status == E_INVALIDARG && message == kNoPositions);
    if (status == E_INVALIDARG &&
        message.compare(0, sizeof kUnreadableRow - 1, kUnreadableRow) == 0) {
        std::string row = message.substr(sizeof kUnreadableRow - 1);
        stated = !row.empty() && row.find_first_not_of("0123456789") == std::string::npos &&
                 std::stol(row) >= 1 && std::stol(row) <= rows;
    }
    FUZZ_CHECK(stated, "ReadPeaks failed with " + std::to_string(status) + " \"" + message + "\"");
}

void CheckPeaks(const PeakScript& script, LONG rows) {
    const std::vector<PeakRow>& peaks = script.peaks;
    FUZZ_CHECK(static_cast<LONG>(peaks.size()) == rows, "one peak per row");
    std::int32_t used = 0;
    double maxUsed = 0.0;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const PeakRow& peak = peaks[i];
        FUZZ_CHECK(std::isfinite(peak.position) && std::isfinite(peak.intensity),
                   "a peak that is not finite");
        FUZZ_CHECK(i == 0 || peaks[i - 1].position <= peak.position, "peaks out of order");
        FUZZ_CHECK(script.hasIntensities || peak.intensity == 0.0, "an intensity without a column");
        if (!peak.use) continue;
        ++used;
        maxUsed = std::max(maxUsed, peak.intensity);
    }
    FUZZ_CHECK(script.usedPeakCount == used, "the used-peak count");
    FUZZ_CHECK(script.maxUsedIntensity == maxUsed, "the largest used intensity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::GridRun run(data, size);
    IPKGridDocument* grid = run.Grid();
    const LONG rows = ActiveRowCount(grid);
    QorComPtr<IHFDocumentRoot> document(grid, IID_IHFDocumentRoot, false);
    FUZZ_CHECK(document, "the grid's document root");

    fuzz::PlannedFault fault = fuzz::PlanFault(
        run.Bytes(),
        {"IHFDocumentRoot::get_ProgID", "IPKGridDocument::get_ActiveSheet",
         "IPKGridSheet::get_ColumnCount", "IPKGridSheet::get_RowCount", "IPKGridSheet::get_Cell"});
    PeakScript script;
    HRESULT status = CaughtToResult([&] {
        ReadPeaks(script, document.Get());
        return S_OK;
    });
    if (FAILED(status))
        CheckFailure(status, fault, rows);
    else
        CheckPeaks(script, rows);

    run.CheckUnchanged();
    return 0;
}
