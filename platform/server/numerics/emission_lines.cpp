// Emission lines of the X-ray anodes (K-alpha-1, K-alpha-2 and their ratio) and the lines a pattern
// is simulated with.
#include "server/numerics/emission_lines.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace Numerics {
namespace {

// Transcribed from data/xray_lines.tsv. Cr, Fe, Co, Cu: G. Hoelzer et al., Phys. Rev. A 56 (1997)
// 4554-4568; Mo, Ag: R. D. Deslattes et al., Rev. Mod. Phys. 75 (2003) 35-99 (NIST SRD 128).
const std::array<AnodeLines, kAnodeCount> kAnodes = {{
    {"Chromium", "Cr", 2.2897260, 2.2936510, 0.5},
    {"Iron", "Fe", 1.9360410, 1.9399730, 0.5},
    {"Cobalt", "Co", 1.7889960, 1.7928350, 0.5},
    {"Copper", "Cu", 1.5405929, 1.5444274, 0.5},
    {"Molybdenum", "Mo", 0.70931715, 0.713607, 0.5},
    {"Silver", "Ag", 0.55942178, 0.5638131, 0.5},
}};

bool EqualIgnoringCase(std::string_view x, std::string_view y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(x[i])) !=
            std::tolower(static_cast<unsigned char>(y[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

const std::array<AnodeLines, kAnodeCount>& AnodeTable() {
    return kAnodes;
}

const AnodeLines& FindAnode(std::string_view nameOrSymbol) {
    for (const AnodeLines& anode : kAnodes) {
        if (EqualIgnoringCase(nameOrSymbol, anode.name) ||
            EqualIgnoringCase(nameOrSymbol, anode.symbol)) {
            return anode;
        }
    }
    throw std::invalid_argument("unknown anode '" + std::string(nameOrSymbol) +
                                "' (known: Cr, Fe, Co, Cu, Mo, Ag)");
}

std::vector<EmissionLine> KAlpha1Line(const AnodeLines& anode) {
    return {{anode.kAlpha1, 1.0}};
}

std::vector<EmissionLine> KAlphaDoublet(const AnodeLines& anode) {
    return {{anode.kAlpha1, 1.0}, {anode.kAlpha2, anode.ratio}};
}

}  // namespace Numerics
