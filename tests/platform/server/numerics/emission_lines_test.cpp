/*
 * Compares the built-in table of anode wavelengths with its data file and checks the lookup by
 * name or symbol.
 */
#include "server/numerics/emission_lines.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <string>

namespace NumericsTest {
namespace {

using Numerics::AnodeTable;
using Numerics::FindAnode;

TEST(EmissionLines, TableEqualsTheDataFile) {
    const auto rows = ReadDataTable("xray_lines.tsv");
    ASSERT_EQ(rows.size(), AnodeTable().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 4u);
        const auto& anode = AnodeTable()[i];
        // Rows are paired by position, so the file and the table must keep the same order.
        EXPECT_EQ(rows[i][0], anode.name);
        EXPECT_EQ(std::stod(rows[i][1]), anode.kAlpha1) << anode.name;
        EXPECT_EQ(std::stod(rows[i][2]), anode.kAlpha2) << anode.name;
        EXPECT_EQ(std::stod(rows[i][3]), anode.ratio) << anode.name;
    }
}

TEST(EmissionLines, AnodesByNameOrSymbol) {
    EXPECT_EQ(FindAnode("Cu").kAlpha1, kCuKAlpha1);
    // Comparing addresses shows that name and symbol, in any case, lead to one table entry and not
    // to equal copies.
    EXPECT_EQ(&FindAnode("copper"), &FindAnode("CU"));
    const auto doublet = Numerics::KAlphaDoublet(FindAnode("Mo"));
    ASSERT_EQ(doublet.size(), 2u);
    EXPECT_EQ(doublet[1].wavelength, FindAnode("Molybdenum").kAlpha2);
    EXPECT_EQ(doublet[1].weight, 0.5);
    ExpectThrowWith<std::invalid_argument>([] { FindAnode("W"); }, "unknown anode");
}

}  // namespace
}  // namespace NumericsTest
