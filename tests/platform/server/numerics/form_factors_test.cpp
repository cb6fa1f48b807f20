/*
 * Checks the table of X-ray form factors and the lookup that leads from an atom label to its
 * element. The table is compared in full with the data file, then in part with coefficients
 * written out here, so that an error common to file and table still shows. Evaluating the entries
 * tests the coefficients together: the forward value must come close to the atomic number. Labels
 * are tested in the spellings that structure data use, along with some that must be refused.
 */
#include "server/numerics/form_factors.h"

#include "test_structures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

namespace NumericsTest {
namespace {

using Numerics::ElementSymbol;
using Numerics::FindFormFactor;
using Numerics::FormFactorTable;

TEST(FormFactors, TableEqualsTheDataFile) {
    const auto rows = ReadDataTable("xray_form_factors_it92.tsv");
    // The sizes are compared first, as the loop indexes the table by the file's rows; a missing
    // element would otherwise shift or overrun the comparison.
    ASSERT_EQ(rows.size(), FormFactorTable().size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const auto& entry = FormFactorTable()[i];
        // Eleven columns: the symbol, Z, four pairs of a and b, and c.
        ASSERT_EQ(row.size(), 11u);
        EXPECT_EQ(row[0], entry.symbol);
        EXPECT_EQ(std::stoi(row[1]), entry.z);
        for (int g = 0; g < 4; ++g) {
            // The pairs alternate from column 2 on: for g = 3, a is in column 8 and b in column 9,
            // which leaves column 10 for c. Exact equality is meant, since the same decimal text
            // gives the same double on both sides.
            EXPECT_EQ(std::stod(row[2 + 2 * g]), entry.a[g]) << row[0] << " a" << g + 1;
            EXPECT_EQ(std::stod(row[3 + 2 * g]), entry.b[g]) << row[0] << " b" << g + 1;
        }
        EXPECT_EQ(std::stod(row[10]), entry.c) << row[0];
    }
}

// Three coefficients of every element as International Tables Vol. C (1992), Table 6.1.1.4,
// prints them (a1, b4, c), so that a copy of the file rounded again, and the code with it, fails.
struct PrintedCoefficients {
    const char* symbol;
    double a1;
    double b4;
    double c;
};
// Listed by rising atomic number, in the order of the table under test. The comparison goes by
// index, so a new element has to be inserted at the same place in both.
const PrintedCoefficients kPrinted[] = {
    {"H", 0.493002, 57.7997, 0.003038}, {"He", 0.8734, 0.9821, 0.0064},
    {"Li", 1.1282, 168.261, 0.0377},    {"Be", 1.5919, 0.542, 0.0385},
    {"B", 2.0545, 0.1403, -0.1932},     {"C", 2.31, 51.6512, 0.2156},
    {"N", 12.2126, 0.5826, -11.529},    {"O", 3.0485, 32.9089, 0.2508},
    {"F", 3.5392, 26.1476, 0.2776},     {"Ne", 3.9553, 21.7184, 0.3515},
    {"Na", 4.7626, 129.424, 0.676},     {"Mg", 5.4204, 7.1937, 0.8584},
    {"Al", 6.4202, 85.0886, 1.1151},    {"Si", 6.2915, 81.6937, 1.1407},
    {"P", 6.4345, 68.1645, 1.1149},     {"S", 6.9053, 56.172, 0.8669},
    {"Cl", 11.4604, 47.7784, -9.5574},  {"Ar", 7.4845, 33.3929, 1.4445},
    {"K", 8.2186, 41.6841, 1.4228},     {"Ca", 8.6266, 178.437, 1.3751},
    {"Sc", 9.189, 51.3531, 1.3329},     {"Ti", 9.7595, 116.105, 1.2807},
    {"V", 10.2971, 102.478, 1.2199},    {"Cr", 10.6406, 98.7399, 1.1832},
    {"Mn", 11.2819, 83.7543, 1.0896},   {"Fe", 11.7695, 76.8805, 1.0369},
    {"Co", 12.2841, 71.1692, 1.0118},   {"Ni", 12.8376, 66.3421, 1.0341},
    {"Cu", 13.338, 64.8126, 1.191},     {"Zn", 14.0743, 58.7097, 1.3041},
    {"Ga", 15.2354, 61.4135, 1.7189},   {"Ge", 16.0816, 54.7625, 2.1313},
    {"As", 16.6723, 47.7972, 2.531},    {"Se", 17.0006, 43.8163, 2.8409},
    {"Br", 17.1789, 41.4328, 2.9557},   {"Kr", 17.3555, 39.3972, 2.825},
    {"Rb", 17.1784, 164.934, 3.4873},   {"Sr", 17.5663, 132.376, 2.5064},
    {"Y", 17.776, 104.354, 1.91213},    {"Zr", 17.8765, 87.6627, 2.06929},
    {"Nb", 17.6142, 69.7957, 3.75591},  {"Mo", 3.7025, 61.6584, 4.3875},
    {"Tc", 19.1301, 86.8472, 5.40428},  {"Ru", 19.2674, 94.2928, 5.37874},
    {"Rh", 19.2957, 98.6062, 5.328},    {"Pd", 19.3319, 76.8986, 5.26593},
    {"Ag", 19.2808, 99.8156, 5.179},    {"Cd", 19.2214, 87.4825, 5.0694},
    {"In", 19.1624, 92.8029, 4.9391},   {"Sn", 19.1889, 83.9571, 4.7821},
    {"Sb", 19.6418, 75.2825, 4.5909},   {"Te", 19.9644, 70.8403, 4.352},
    {"I", 20.1472, 66.8776, 4.0712},    {"Xe", 20.2933, 64.2658, 3.7118},
    {"Cs", 20.3892, 213.904, 3.3352},   {"Ba", 20.3361, 167.202, 2.7731},
    {"La", 20.578, 133.124, 2.14678},   {"Ce", 21.1671, 127.113, 1.86264},
    {"Pr", 22.044, 143.644, 2.0583},    {"Nd", 22.6845, 137.903, 1.98486},
    {"Pm", 23.3405, 132.721, 2.02876},  {"Sm", 24.0042, 128.007, 2.20963},
    {"Eu", 24.6274, 123.174, 2.5745},   {"Gd", 25.0709, 101.398, 2.4196},
    {"Tb", 25.8976, 115.362, 3.58324},  {"Dy", 26.507, 111.874, 4.29728},
    {"Ho", 26.9049, 92.6566, 4.56796},  {"Er", 27.6563, 105.703, 5.92046},
    {"Tm", 28.1819, 102.961, 6.75621},  {"Yb", 28.6641, 100.417, 7.56672},
    {"Lu", 28.9476, 84.3298, 7.97628},  {"Hf", 29.144, 72.029, 8.58154},
    {"Ta", 29.2024, 63.3644, 9.24354},  {"W", 29.0818, 57.056, 9.8875},
    {"Re", 28.7621, 52.0861, 10.472},   {"Os", 28.1894, 48.1647, 11.0005},
    {"Ir", 27.3049, 45.0011, 11.4722},  {"Pt", 27.0059, 38.6103, 11.6883},
    {"Au", 16.8819, 36.3956, 12.0658},  {"Hg", 20.6809, 38.3246, 12.6089},
    {"Tl", 27.5446, 45.8149, 13.1746},  {"Pb", 31.0617, 47.2579, 13.4118},
    {"Bi", 33.3689, 48.0093, 13.5782},  {"Po", 34.6726, 47.0045, 13.677},
    {"At", 35.3163, 45.4715, 13.7108},  {"Rn", 35.5631, 44.2473, 13.6905},
    {"Fr", 35.9299, 150.645, 13.7247},  {"Ra", 35.763, 142.325, 13.6211},
    {"Ac", 35.6597, 117.02, 13.5266},   {"Th", 35.5645, 99.1722, 13.4314},
    {"Pa", 35.8847, 105.251, 13.4287},  {"U", 36.0228, 100.613, 13.3966},
    {"Np", 36.1874, 97.4908, 13.3573},  {"Pu", 36.5254, 105.98, 13.3812},
    {"Am", 36.6706, 102.273, 13.3592},  {"Cm", 36.6488, 88.4834, 13.2887},
    {"Bk", 36.7881, 86.003, 13.2754},   {"Cf", 36.9185, 83.7881, 13.2674},
};

TEST(FormFactors, TableCarriesEveryPrintedDigit) {
    // Without equal lengths the loop could read past the end of the table, or leave its last
    // elements unchecked.
    ASSERT_EQ(std::size(kPrinted), FormFactorTable().size());
    for (std::size_t i = 0; i < std::size(kPrinted); ++i) {
        const auto& entry = FormFactorTable()[i];
        // Compares the characters; a plain equality of two C strings would compare their
        // addresses.
        EXPECT_STREQ(entry.symbol, kPrinted[i].symbol);
        EXPECT_EQ(entry.a[0], kPrinted[i].a1) << entry.symbol;
        // The coefficients are numbered from 1 in print and from 0 in the arrays, so b4 is b[3].
        EXPECT_EQ(entry.b[3], kPrinted[i].b4) << entry.symbol;
        EXPECT_EQ(entry.c, kPrinted[i].c) << entry.symbol;
    }
    // The digits that the earlier, rounded copy lost: N's a1 was 12.213 and H's b4 57.8.
    EXPECT_EQ(FindFormFactor("N").a[0], 12.2126);
    EXPECT_EQ(FindFormFactor("H").b[3], 57.7997);
}

// At s = 0 a neutral atom scatters its Z electrons; the fit holds that to about 0.06 electrons.
TEST(FormFactors, ForwardScatteringIsTheElectronCount) {
    for (const auto& entry : FormFactorTable()) {
        // At s = 0 each exponential is 1, so the value is simply the sum of the four a and c. A
        // wrong digit in a large coefficient would therefore show here even if both copies had it.
        EXPECT_NEAR(entry.Evaluate(0.0), entry.z, 0.07) << entry.symbol;
        // The scattering must fall as s grows. This involves the b coefficients, which have no
        // influence on the value at s = 0.
        EXPECT_LT(entry.Evaluate(0.5), entry.Evaluate(0.25)) << entry.symbol;
    }
}

TEST(FormFactors, LabelsGiveElementSymbols) {
    // Letter case is ignored and digits or charges end the symbol. Two letters win over one where
    // they name an element, so "CO" is cobalt and not carbon; "OW1" falls back to O because there
    // is no element Ow, and "C12" is carbon.
    const struct {
        const char* label;
        const char* symbol;
    } cases[] = {{"Ti", "Ti"}, {"TI", "Ti"}, {"ti", "Ti"},  {"Ti1", "Ti"}, {"O2-", "O"},
                 {"o", "O"},   {"OW1", "O"}, {"Cl1", "Cl"}, {"CO", "Co"},  {"C12", "C"}};
    for (const auto& c : cases) EXPECT_EQ(ElementSymbol(c.label), c.symbol) << c.label;
    // The charge is dropped: the ion gets the entry of the neutral atom, with Z = 26.
    EXPECT_EQ(FindFormFactor("Fe3+").z, 26);
}

TEST(FormFactors, UnknownLabelsAreRefused) {
    // A label must begin with its element: a leading digit or space is not skipped, so "1Ti" and "
    // Na" fail although they contain a valid symbol. "Xx" and "Q" name no element, and an empty
    // label has nothing to look up.
    for (const char* label : {"", "1Ti", "Xx", "Q", " Na"}) {
        ExpectThrowWith<std::invalid_argument>([&] { FindFormFactor(label); }, "element");
    }
}

}  // namespace
}  // namespace NumericsTest
