// Reads DICVOL91's main output: the observed 2-theta list echoed after "INPUT DATA", then every
// solution from its system banner ("T E T R A G O N A L   S Y S T E M" at column 20), its
// cell line (anchored on " A="), its reflection table (after "H   K   L", up to a line with
// "*") and its "1.- M(" figure of merit. Everything else in the listing (the search log,
// further figures of merit) is skipped on purpose.
#include <memory>
#include <string>

#include "indexing/programs/numeric_fields.h"
#include "indexing/programs/output_line_reader.h"
#include "indexing/programs/output_parsers.h"
#include "indexing/programs/scan_format.h"

namespace {

using Solution = IndexingResults::IndexingSolution;
using Peak = IndexingResults::IndexingPeak;

// A cell field: offset from the column of " A=" and width.
struct CellField {
    std::size_t offset;
    std::size_t width;
};
constexpr CellField kNo{0, 0};

// One row per system, tested in this order. Angles not read are fixed by the system.
struct SystemBanner {
    const char* banner;  // at column 20 exactly
    const char* crystalSystem;
    CellField a, b, c, alpha, beta, gamma, volume;
    double fixedAlpha = 0, fixedBeta = 0, fixedGamma = 0;
};
// clang-format off
const SystemBanner kBanners[] = {
    {" C U B I", "Cubic", {3, 9}, kNo, kNo, kNo, kNo, kNo, {28, 9}, 90, 90, 90},
    {"T E T R ", "Tetragonal", {3, 9}, kNo, {19, 9}, kNo, kNo, kNo, {44, 9}, 90, 90, 90},
    {"H E X A ", "Hexagonal", {3, 9}, kNo, {19, 9}, kNo, kNo, kNo, {44, 9}, 90, 90, 120},
    {"O R T H ", "Orthorhombic", {3, 9}, {19, 9}, {35, 9}, kNo, kNo, kNo, {60, 9}, 90, 90, 90},
    {"M O N O ", "Monoclinic", {3, 9}, {19, 9}, {35, 9}, kNo, {55, 7}, kNo, {76, 9}, 90, 0, 90},
    {"T R I C ", "Triclinic", {3, 9}, {18, 9}, {33, 9}, {49, 7}, {64, 7}, {79, 7}, {94, 9}},
};
// clang-format on
constexpr std::size_t kBannerColumn = 20;

const SystemBanner* FindBanner(const OutputLineReader& reader) {
    for (const SystemBanner& banner : kBanners)
        if (reader.MarkerAt(banner.banner, kBannerColumn)) return &banner;
    return nullptr;
}

double ReadCellField(const OutputLineReader& reader, std::size_t anchor, CellField field,
                     double fixed) {
    if (field.width == 0) return fixed;
    double value = 0;
    ParseDoubleField(reader.Field(anchor + field.offset, field.width), value);
    return value;
}

// The cell line, in field order a, b, c, alpha, beta, gamma, volume; b and c default to a.
std::unique_ptr<Solution> ReadCell(const OutputLineReader& reader, std::size_t anchor,
                                   const SystemBanner& banner) {
    auto solution = std::make_unique<Solution>();
    double a = ReadCellField(reader, anchor, banner.a, 0);
    solution->SetA(a);
    solution->SetB(ReadCellField(reader, anchor, banner.b, a));
    solution->SetC(ReadCellField(reader, anchor, banner.c, a));
    solution->SetAlpha(ReadCellField(reader, anchor, banner.alpha, banner.fixedAlpha));
    solution->SetBeta(ReadCellField(reader, anchor, banner.beta, banner.fixedBeta));
    solution->SetGamma(ReadCellField(reader, anchor, banner.gamma, banner.fixedGamma));
    solution->SetVolume(ReadCellField(reader, anchor, banner.volume, 0));
    solution->SetCrystalSystem(banner.crystalSystem);
    return solution;
}

// "   1   1   0 ...  <2-theta obs (76, 9)><2-theta calc (85, 9)>"
std::unique_ptr<Peak> ReadTableRow(const OutputLineReader& reader) {
    std::int32_t h = 0, k = 0, l = 0;
    double observed = 0, calculated = 0;
    ParseIntField(reader.Field(3, 4), h);
    ParseIntField(reader.Field(7, 4), k);
    ParseIntField(reader.Field(11, 4), l);
    ParseDoubleField(reader.Field(76, 9), observed);
    ParseDoubleField(reader.Field(85, 9), calculated);
    return std::make_unique<Peak>(h, k, l, observed, calculated,
                                  observed > 0 ? observed - calculated : 0.0);
}

}  // namespace

bool ParseDicvol91Output(std::istream& input, IndexingResults& results) {
    OutputLineReader reader(input);
    do {
        if (!reader.Next()) return false;
    } while (!reader.Contains("INPUT DATA"));
    for (int skipped = 0; skipped < 4; ++skipped) reader.Next();

    double position = 0;
    while (reader.Next() && BeginsWithNumber(reader.Line(), position))
        results.AddObservedPeak(position);

    bool added = false;
    while (reader.Next()) {
        const SystemBanner* banner = FindBanner(reader);
        if (!banner) continue;
        if (!reader.Next() || !reader.Next()) break;
        std::size_t anchor = reader.Find(" A=");
        if (anchor == std::string::npos) continue;
        std::unique_ptr<Solution> solution = ReadCell(reader, anchor, *banner);

        bool tableFound = false;
        while (!tableFound && reader.Next()) tableFound = reader.Contains("H   K   L");
        if (!tableFound) break;
        reader.Next();
        while (reader.Next() && !reader.Contains("*")) {
            if (IsBlankField(reader.Line())) continue;
            solution->AddPeak(ReadTableRow(reader));
        }

        while (!reader.Ended() && reader.Next()) {
            std::size_t merit = reader.Find("1.- M(");
            if (merit == std::string::npos) continue;
            double fom = 0;
            ParseDoubleField(reader.Field(merit + 12, 7), fom);
            solution->SetFom(fom);
            break;
        }
        results.AddSolution(std::move(solution));
        added = true;
    }
    return added;
}
