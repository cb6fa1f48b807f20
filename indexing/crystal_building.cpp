// The crystal of the chosen solution: the reader that fits the grid gives the cell, space group
// and setting, and the host's procedural functions build it into the target model.
#include "indexing/powder_indexing.h"
#include "indexing/programs/results_grid_readers.h"
#include "interfaces/procedural.h"

namespace {

constexpr char kNotAResultsGrid[] =
    "Unable to extract unit cell information.\n"
    "Please check that this is a valid results grid from Powder Indexing.";
constexpr char kNotASpaceGroupGrid[] =
    " Unable to extract unit cell information.\n"
    "Please check that this is a valid results grid from automatic space group determination.";
// Arguments of cvA_CRY_BuildCrystal that the host defines and this module always passes.
constexpr LONG kBuildFlag = 0;
constexpr double kBuildTolerance = 0.05;
constexpr LONG kBuildOptions = 0;

// Each procedural function succeeds with a return of 0 and an error value of 0; the first that
// does not ends the sequence. What earlier calls did to the model stays.
bool BuildCrystal(IUnknown* targetModel, const UnitCellOutputs& cell) {
    QorComPtr<IUnknown> system;
    QorComPtr<IUnknown> definition;
    LONG error = 0;
    auto succeeded = [&error](LONG code) { return code == 0 && error == 0; };
    return succeeded(cvD_SYM_CreateSystem(targetModel, system.Out(), &error)) &&
           succeeded(cvD_SYM_CreateDefinition(targetModel, cell.spaceGroup.c_str(),
                                              cell.setting.c_str(), definition.Out(), &error)) &&
           succeeded(cvD_SGR_SetCellParameters(definition.Get(), cell.a, cell.b, cell.c, cell.alpha,
                                               cell.beta, cell.gamma, &error)) &&
           succeeded(cvA_CRY_BuildCrystal(system.Get(), definition.Get(), kBuildFlag,
                                          kBuildTolerance, kBuildOptions, &error));
}

// Whatever makes a reader fail is reported with this operation's own message.
template <typename Read>
void ReadOrFail(Read&& read, const char* message) {
    try {
        read();
    } catch (...) {
        throw QorResult(E_FAIL, message, 0);
    }
}

}  // namespace

HRESULT CPowderIndexing::BuildCrystalFromSolution(IPKGridDocument* grid, IUnknown* targetModel,
                                                  LONG symmetryFlag) {
    return CaughtToResult([&] {
        using namespace GridAccess;
        // E_FAIL is returned, not raised, wherever no cell comes out: it carries no message.
        LONG sheetCount = SheetCount(grid);
        if (sheetCount < 1) return E_FAIL;
        QorComPtr<IPKGridSheet> first = Sheet(grid, 1);
        LONG rowCount = RowCount(first.Get());
        LONG columnCount = ColumnCount(first.Get());
        LONG solutionNumber = 0;
        LONG vormixMark = 0;
        FindSelectedSolution(grid, &solutionNumber, &vormixMark);

        UnitCellOutputs cell;
        bool found = true;
        if (vormixMark) {
            ReadVormixGridCell(grid, cell);
        } else if (columnCount == kSummaryColumns) {
            ReadOrFail(
                [&] { ReadSummaryGridCell(grid, first.Get(), sheetCount, rowCount, found, cell); },
                kNotAResultsGrid);
        } else if (sheetCount == 1 && columnCount == kSpaceGroupColumns) {
            ReadOrFail(
                [&] {
                    ReadSpaceGroupGridCell(grid, first.Get(), rowCount, kSpaceGroupColumns, found,
                                           cell);
                },
                kNotASpaceGroupGrid);
        } else {
            return E_FAIL;
        }
        if (!found) return E_FAIL;

        if (!symmetryFlag) {
            cell.spaceGroup.clear();
            cell.setting.clear();
        }
        return BuildCrystal(targetModel, cell) ? S_OK : E_FAIL;
    });
}
