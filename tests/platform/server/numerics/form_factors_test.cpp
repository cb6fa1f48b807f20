#include "server/numerics/form_factors.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarzel_server_test {
namespace {

using quarzel_server::ElementSymbol;
using quarzel_server::FindFormFactor;
using quarzel_server::FormFactorTable;

TEST(FormFactors, TableEqualsTheDataFile) {
    const auto rows = ReadDataTable("xray_form_factors_it92.tsv");
    ASSERT_EQ(rows.size(), FormFactorTable().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& entry = FormFactorTable()[i];
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[0], entry.symbol);
        EXPECT_EQ(std::stoi(row[1]), entry.z);
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(std::stod(row[2 + 2 * g]), entry.a[g]) << row[0] << " a" << g + 1;
            EXPECT_EQ(std::stod(row[3 + 2 * g]), entry.b[g]) << row[0] << " b" << g + 1;
        }
        EXPECT_EQ(std::stod(row[10]), entry.c) << row[0];
    }
}

// At s = 0 a neutral atom scatters its Z electrons; the fit holds that to about 0.06 electrons.
TEST(FormFactors, ForwardScatteringIsTheElectronCount) {
    for (const auto& entry : FormFactorTable()) {
        EXPECT_NEAR(entry.Evaluate(0.0), entry.z, 0.07) << entry.symbol;
        EXPECT_LT(entry.Evaluate(0.5), entry.Evaluate(0.25)) << entry.symbol;
    }
}

TEST(FormFactors, LabelsGiveElementSymbols) {
    const struct {
        const char* label;
        const char* symbol;
    } cases[] = {{"Ti", "Ti"}, {"TI", "Ti"}, {"ti", "Ti"},  {"Ti1", "Ti"}, {"O2-", "O"},
                 {"o", "O"},   {"OW1", "O"}, {"Cl1", "Cl"}, {"CO", "Co"},  {"C12", "C"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ElementSymbol(c.label), c.symbol) << c.label;
    }
    EXPECT_EQ(FindFormFactor("Fe3+").z, 26);
}

TEST(FormFactors, UnknownLabelsAreRefused) {
    for (const char* label : {"", "1Ti", "Xx", "Q", " Na"}) {
        ExpectThrowWith<std::invalid_argument>([&] { FindFormFactor(label); }, "element");
    }
}

}  // namespace
}  // namespace quarzel_server_test
