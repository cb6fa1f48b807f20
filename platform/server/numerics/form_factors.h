// X-ray form factors of the neutral atoms from the four-Gaussian fits of International Tables Vol.
// C.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Numerics {

// Four-Gaussian X-ray form factor of a neutral atom,
//   f0(s) = sum_i a_i exp(-b_i s^2) + c,  s = sin(theta) / lambda in 1/angstrom,
// coefficients from International Tables for Crystallography Vol. C (1992), Table 6.1.1.4, fitted
// for s <= 2.0 1/angstrom (beyond it the sum is an extrapolation).
struct FormFactorCoefficients {
    const char* symbol;
    int z;
    double a[4];
    double b[4];
    double c;

    double Evaluate(double s) const;
};

// H (Z = 1) to Cf (Z = 98), in order of Z.
constexpr std::size_t kFormFactorElements = 98;
const std::array<FormFactorCoefficients, kFormFactorElements>& FormFactorTable();

// The element symbol an atom label stands for: its leading letters, capitalised as a symbol, so
// "ti", "TI" and "Ti1" give "Ti" and "O2-" gives "O". Two letters are taken when they make an
// element, else the first alone ("OW1" gives "O"). Throws std::invalid_argument when the label
// starts with no letter or the letters name no element of the table.
std::string ElementSymbol(std::string_view label);

// The coefficients for an atom label (as ElementSymbol reads it). Throws std::invalid_argument.
const FormFactorCoefficients& FindFormFactor(std::string_view label);

}  // namespace Numerics
