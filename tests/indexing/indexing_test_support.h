// What the tests of the indexing component share: the component of a fresh project, rutile's
// atoms, and the grid fixtures with the changes a user makes to them before a case.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/module_interfaces.h"
#include "host/grid_document.h"
#include "qor/qor_types.h"
#include "server/numerics/powder_pattern.h"
#include "support/loaded_module.h"

namespace indexing_test {

// The host's "PowderIndexing" logic as its dispatch interface; null when it cannot be made.
inline QorComPtr<IKTPowderIndexing> PowderIndexingOf(TestProject& project) {
    QorComPtr<IHFLogic> logic = project.Host().Logic("PowderIndexing");
    return QorComPtr<IKTPowderIndexing>(logic.Get(), IID_IKTPowderIndexing, false);
}

// Rutile TiO2 in P1: Ti at 2a, O at 4f with x = 0.3048 (P4_2/mnm).
inline std::vector<Numerics::Atom> RutileAtoms() {
    const double x = 0.3048;
    return {{"Ti", 0, 0, 0, 1, 0.006},
            {"Ti", 0.5, 0.5, 0.5, 1, 0.006},
            {"O", x, x, 0, 1, 0.008},
            {"O", 1 - x, 1 - x, 0, 1, 0.008},
            {"O", 0.5 + x, 0.5 - x, 0.5, 1, 0.008},
            {"O", 0.5 - x, 0.5 + x, 0.5, 1, 0.008}};
}

// The grids of tests/data/indexing/grids (see the README there).
constexpr char kResults[] = "rutile_two_solutions.xgd";
constexpr char kOneSolution[] = "rutile_one_solution.xgd";
constexpr char kSpaceGroups[] = "monoclinic_space_groups.xgd";
constexpr char kVormix[] = "vormix_solutions.xgd";

inline QorComPtr<IPKGridDocument> LoadGrid(const std::string& fixture) {
    QorComPtr<IPKGridDocument> grid = QorComPtr<IPKGridDocument>::Adopt(Host::NewGridDocument());
    std::string path = std::string(QUARZEL_TEST_DATA) + "/indexing/grids/" + fixture;
    EXPECT_EQ(Host::LoadGridDocumentFile(grid.Get(), path), S_OK) << path;
    return grid;
}

inline QorComPtr<IPKGridSheet> SheetOf(IPKGridDocument* grid, LONG index) {
    QorComPtr<IPKGridSheet> sheet;
    EXPECT_EQ(grid->get_Sheet(index, sheet.Out()), S_OK);
    return sheet;
}

inline void Select(IPKGridDocument* grid, LONG sheet, LONG firstRow, LONG lastRow) {
    ASSERT_EQ(grid->SetSelection(sheet, firstRow, lastRow, 1, 1), S_OK);
}

inline void PutText(IPKGridDocument* grid, LONG sheet, LONG column, LONG row,
                    const std::string& text) {
    ASSERT_EQ(SheetOf(grid, sheet)->put_Cell(column, row, QorVariant::Text(text).Get()), S_OK);
}

inline void Rename(IPKGridDocument* grid, LONG sheet, const std::string& name) {
    ASSERT_EQ(SheetOf(grid, sheet)->put_Name(QorBSTR(name).Get()), S_OK);
}

// What a case does to its grid before the call.
using Arrange = std::function<void(IPKGridDocument*)>;
inline const Arrange kAsLoaded = [](IPKGridDocument*) {};

}  // namespace indexing_test
