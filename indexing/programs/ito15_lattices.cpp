// Reads the derived lattices of ITO15's listing: after "THE LATTICE WITH THE RECIPROCAL LATTICE
// CONSTANTS" ITO15 may report that a solution is probably hexagonal, tetragonal, cubic or
// rhombohedral, with the direct cell, the symmetrical constants, how many lines they index and
// the volume; after the user-responsibility banner it may list the reflections of one of them.
#include "indexing/programs/ito15_lattices.h"

#include <string>
#include <string_view>

#include "indexing/programs/scan_format.h"

namespace {

using Solution = IndexingResults::IndexingSolution;

constexpr char kSymmetricalConstants[] = "THE SYMMETRICAL LATTICE WITH THE  CONSTANTS";
constexpr char kRhombohedralMarker[] = "THE RHOMBOHEDRAL LATTICE";
constexpr char kRhombohedralConstants[] = "THE RHOMBOHEDRAL LATTICE WITH THE (HEXAGONAL) CONSTANTS";
constexpr char kReflectionHeader[] = "TWOTHETA       D       H   K   L     Q";

std::string_view FirstWord(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsScanBlank(text.substr(start, 1))) ++start;
    std::size_t end = start;
    while (end < text.size() && !IsScanBlank(text.substr(end, 1))) ++end;
    return text.substr(start, end - start);
}

// "  IS PROBABLY TETRAGONAL WITH ... AND THE DIRECT CONSTANTS  A=   4.59  C=   2.96": the edges
// a and c from the field that starts at the column.
bool ReadAxialCell(std::string_view field, Solution& solution, const char* crystalSystem,
                   double gamma) {
    float a = 0, c = 0;
    if (ScanText(field, "%f C=%f", {&a, &c}) != 2) return false;
    solution.SetCrystalSystem(crystalSystem);
    solution.SetA(a);
    solution.SetB(a);
    solution.SetC(c);
    solution.SetAlpha(90);
    solution.SetBeta(90);
    solution.SetGamma(gamma);
    return true;
}

// "      473.889    1142.759  CAN INDEX 30 FROM THE 30 LINES " and the volume line after it.
// Cubic lattices print one constant, the others two (Qa = Qb, then Qc).
bool ReadSymmetricalConstants(OutputLineReader& reader, Solution& solution, bool cubic) {
    float first = 0, second = 0;
    if (cubic) {
        if (ScanText(reader.Line(), "%f", {&first}) != 1) return false;
        second = first;
    } else if (ScanText(reader.Line(), "%f %f", {&first, &second}) != 2) {
        return false;
    }
    solution.SetQA(first);
    solution.SetQB(first);
    solution.SetQC(second);
    solution.SetQD(0);
    solution.SetQE(0);
    solution.SetQF(0);
    std::int32_t indexed = 0, observed = 0;
    if (ScanText(reader.Field(36, 18), "%d FROM THE %d", {&indexed, &observed}) != 2) return false;
    solution.SetNumIndexedPeaks(indexed);
    solution.SetNumObservedPeaks(observed);
    // " ZEROSHIFT=   0.000  VOLUME=     62.42"
    if (!reader.Next()) return false;
    float zeroShift = 0, volume = 0;
    if (ScanText(reader.Line(), " ZEROSHIFT=%f VOLUME=%f", {&zeroShift, &volume}) != 2)
        return false;
    solution.SetVolume(volume);
    return true;
}

// The hexagonal, tetragonal and cubic readers find their constants on the line after
// "THE SYMMETRICAL LATTICE WITH THE  CONSTANTS", which must follow the type line at once.
bool ReadConstantsAfterBanner(OutputLineReader& reader, Solution& solution, bool cubic) {
    if (!reader.Next() || !reader.Contains(kSymmetricalConstants)) return false;
    if (!reader.Next()) return false;
    return ReadSymmetricalConstants(reader, solution, cubic);
}

}  // namespace

bool ReadSymmetricLattice(OutputLineReader& reader, Solution& solution) {
    if (!reader.Next()) return false;
    std::string_view type = FirstWord(reader.Field(13, 13));
    if (type == "HEXAGONAL") return ReadHexagonalLattice(reader, solution);
    if (type == "TETRAGONAL") return ReadTetragonalLattice(reader, solution);
    if (type == "CUBIC") return ReadCubicLattice(reader, solution);
    if (type == "RHOMBOHEDRAL") return ReadRhombohedralLattice(reader, solution);
    return false;
}

bool ReadHexagonalLattice(OutputLineReader& reader, Solution& solution) {
    return ReadAxialCell(reader.Field(103, 18), solution, "Hexagonal", 120) &&
           ReadConstantsAfterBanner(reader, solution, false);
}

bool ReadTetragonalLattice(OutputLineReader& reader, Solution& solution) {
    return ReadAxialCell(reader.Field(104, 18), solution, "Tetragonal", 90) &&
           ReadConstantsAfterBanner(reader, solution, false);
}

// "... CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF      59.9 AND A DIRECT LATTICE CONSTANT OF
// 12.93": one edge.
bool ReadCubicLattice(OutputLineReader& reader, Solution& solution) {
    float a = 0;
    if (ScanText(reader.Field(100, 10), "%f", {&a}) != 1) return false;
    solution.SetCrystalSystem("Cubic");
    solution.SetA(a);
    solution.SetB(a);
    solution.SetC(a);
    solution.SetAlpha(90);
    solution.SetBeta(90);
    solution.SetGamma(90);
    return ReadConstantsAfterBanner(reader, solution, true);
}

// The rhombohedral report gives its hexagonal-setting cell on the line after the type line and
// its constants after "THE RHOMBOHEDRAL LATTICE", further down.
bool ReadRhombohedralLattice(OutputLineReader& reader, Solution& solution) {
    if (!reader.Next() || !reader.Contains("AND THE DIRECT CONSTANTS")) return false;
    if (!ReadAxialCell(reader.Field(29, 18), solution, "Rhombohedral", 120)) return false;
    do {
        if (!reader.Next()) return false;
    } while (!reader.Contains(kRhombohedralMarker));
    if (!reader.Next()) return false;
    return ReadSymmetricalConstants(reader, solution, false);
}

void ReadSymmetricReflections(OutputLineReader& reader, Ito15Solutions& solutions) {
    do {
        if (!reader.Next()) return;
    } while (!reader.Contains(kSymmetricalConstants) && !reader.Contains(kRhombohedralConstants));
    if (!reader.Next()) return;
    float first = 0, second = 0;
    int count = ScanText(reader.Line(), "%f %f", {&first, &second});
    if (count < 1) return;
    if (count == 1) second = first;
    const double constants[6] = {first, first, second, 0, 0, 0};
    int index = FindSolutionByConstants(constants, solutions);
    if (index < 0 || solutions[index]->GetPeakCount() > 0) return;
    do {
        if (!reader.Next()) return;
    } while (!reader.Contains(kReflectionHeader));
    PendingLine unused;
    ReadIto15Reflections(reader, solutions[index]->GetNumObservedPeaks(), *solutions[index],
                         unused);
}
