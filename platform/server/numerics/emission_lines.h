// Emission lines of the X-ray anodes (K-alpha-1, K-alpha-2 and their ratio) and the lines a pattern
// is simulated with.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace Numerics {

// One emission line of the source: wavelength in angstrom and its relative intensity.
struct EmissionLine {
    double wavelength = 1.5405929;
    double weight = 1.0;
};

// K-alpha lines of an anode (angstrom, SI scale) and the K-alpha-2 / K-alpha-1 intensity ratio.
struct AnodeLines {
    const char* name;    // "Copper"
    const char* symbol;  // "Cu"
    double kAlpha1;
    double kAlpha2;
    double ratio;
};

// Cr, Fe, Co, Cu, Mo, Ag as in data/xray_lines.tsv (Hoelzer et al. 1997; Deslattes et al. 2003).
constexpr std::size_t kAnodeCount = 6;
const std::array<AnodeLines, kAnodeCount>& AnodeTable();

// By name or symbol, case-insensitive ("Cu", "copper"). Throws std::invalid_argument.
const AnodeLines& FindAnode(std::string_view nameOrSymbol);

// {K-alpha-1 with weight 1}, and {K-alpha-1 with weight 1, K-alpha-2 with weight ratio}.
std::vector<EmissionLine> KAlpha1Line(const AnodeLines& anode);
std::vector<EmissionLine> KAlphaDoublet(const AnodeLines& anode);

}  // namespace Numerics
