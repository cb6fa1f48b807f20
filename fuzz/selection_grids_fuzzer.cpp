// Fuzzes the readers of the user's chosen solution with grids of any shape (see grid_from_bytes.h;
// a planned host fault follows the grid): the chosen-row finder, the Vormix reader, the results-
// grid reader and the space-group reader, each called as the crystal building calls them. Each
// ends in success or in one of its stated failures, reports what its promise says, and changes
// nothing in the grid.
#include <cmath>
#include <string>

#include "fuzz/grid_from_bytes.h"
#include "fuzz/planned_fault.h"
#include "indexing/programs/results_grid_readers.h"

namespace {

constexpr char kInvalidField[] = "\nInvalid data in numeric field: ";
constexpr char kGridHasNoSheets[] = "Grid has no sheets";
constexpr char kNotAVormixGrid[] =
    " Unable to extract unit cell information.\n"
    "Please check that this is a valid results grid from Vormix.";
constexpr double kUntouched = -4242.0;
constexpr char kUntouchedText[] = "untouched";

UnitCellOutputs Sentinels() {
    UnitCellOutputs cell;
    cell.a = cell.b = cell.c = cell.alpha = cell.beta = cell.gamma = kUntouched;
    cell.spaceGroup = cell.setting = kUntouchedText;
    return cell;
}

bool Untouched(const UnitCellOutputs& cell) {
    for (double value : {cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma})
        if (value != kUntouched) return false;
    return cell.spaceGroup == kUntouchedText && cell.setting == kUntouchedText;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Success, or a failure that the reader states, or one a host call gave it.
bool Succeeded(const char* reader, HRESULT status, const fuzz::PlannedFault& fault,
               std::initializer_list<std::pair<HRESULT, const char*>> stated) {
    if (status == S_OK) return true;
    std::string message = QorResult::LastDescription();
    bool allowed = fuzz::IsGridRefusal(status, message) || (fault.Fired() && FAILED(status));
    for (const auto& [statedStatus, text] : stated)
        allowed = allowed || (status == statedStatus && StartsWith(message, text));
    FUZZ_CHECK(allowed, std::string(reader) + " failed with " + std::to_string(status) + " \"" +
                            message + "\"");
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::GridRun run(data, size);
    IPKGridDocument* grid = run.Grid();

    LONG sheetCount = 0, rows = 0, columns = 0;
    QorComPtr<IPKGridSheet> first;
    grid->get_SheetCount(&sheetCount);
    if (sheetCount > 0) {
        grid->get_Sheet(1, first.Out());
        first->get_RowCount(&rows);
        first->get_ColumnCount(&columns);
    }
    fuzz::PlannedFault fault = fuzz::PlanFault(
        run.Bytes(),
        {"IPKGridDocument::get_SheetCount", "IPKGridDocument::get_Sheet",
         "IPKGridDocument::get_ActiveSheet", "IPKGridDocument::GetSelection",
         "IPKGridSheet::get_RowCount", "IPKGridSheet::get_ColumnCount", "IPKGridSheet::get_Cell",
         "IPKGridSheet::get_Name", "IPKGridSheet::get_ColumnTitle"});

    LONG number = -1, vormix = 0;
    HRESULT status = CaughtToResult([&] {
        FindSelectedSolution(grid, &number, &vormix);
        return S_OK;
    });
    if (Succeeded("FindSelectedSolution", status, fault,
                  {{E_UNEXPECTED, kGridHasNoSheets}, {E_INVALIDARG, kInvalidField}}))
        FUZZ_CHECK(vormix == 0 || vormix == 1, "Vormix mark " + std::to_string(vormix));

    UnitCellOutputs cell;
    status = CaughtToResult([&] {
        ReadVormixGridCell(grid, cell);
        return S_OK;
    });
    if (Succeeded("ReadVormixGridCell", status, fault,
                  {{E_UNEXPECTED, kGridHasNoSheets},
                   {E_INVALIDARG, kInvalidField},
                   {E_FAIL, kNotAVormixGrid}})) {
        // The default 0.1 stands wherever the grid gives 0 or no column. (An angle of a few
        // denormals may still come to 0 radians: the grid's value is not 0.)
        for (double value : {cell.a, cell.b, cell.c})
            FUZZ_CHECK(value != 0.0, "a Vormix cell length of 0");
        FUZZ_CHECK(cell.setting.empty() || cell.setting == "C-Unique", "setting " + cell.setting);
    }

    if (sheetCount > 0) {
        static const char* const kSymbols[] = {"P 1", "P 2",   "P 2 2 2", "P 4",
                                               "P 3", "P 2 3", "R 3"};
        bool found = true;
        cell = Sentinels();
        status = CaughtToResult([&] {
            ReadSummaryGridCell(grid, first.Get(), sheetCount, rows, found, cell);
            return S_OK;
        });
        if (Succeeded("ReadSummaryGridCell", status, fault, {})) {
            if (found) {
                bool known = false;
                for (const char* symbol : kSymbols) known = known || cell.spaceGroup == symbol;
                FUZZ_CHECK(known && cell.setting.empty(), "space group " + cell.spaceGroup);
            } else {
                FUZZ_CHECK(Untouched(cell), "ReadSummaryGridCell found nothing but wrote");
            }
        }

        found = true;
        cell = Sentinels();
        status = CaughtToResult([&] {
            ReadSpaceGroupGridCell(grid, first.Get(), rows, columns, found, cell);
            return S_OK;
        });
        if (Succeeded("ReadSpaceGroupGridCell", status, fault, {})) {
            FUZZ_CHECK(!found || columns == kSpaceGroupColumns,
                       "a space-group grid of " + std::to_string(columns));
            if (!found)
                FUZZ_CHECK(Untouched(cell), "ReadSpaceGroupGridCell found nothing but wrote");
        }
    }

    run.CheckUnchanged();
    return 0;
}
