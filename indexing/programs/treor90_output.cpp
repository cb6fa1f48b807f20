// Reads TREOR90's main output: the observed 2-theta list echoed after the two title lines, then
// every cell the program prints ("A =", "B =", "C =" and "UNIT CELL VOLUME" lines, or the
// condensed "A=" and "AL=" lines), the crystal system of the last "** ... TEST **" banner, the
// reflection table after "H   K   L" up to the "NUMBER OF OBS. LINES" line, and M(20) from the
// first "AV.EPS" line. The search log, the F(N) figures and the cell reduction are skipped on
// purpose; a cell printed again after the extra refinement cycles becomes a solution of its own.
#include <memory>
#include <string>

#include "indexing/programs/numeric_fields.h"
#include "indexing/programs/output_line_reader.h"
#include "indexing/programs/output_parsers.h"
#include "indexing/programs/scan_format.h"

namespace {

using Solution = IndexingResults::IndexingSolution;
using Peak = IndexingResults::IndexingPeak;

// The values of a cell; whatever a solution's lines do not set carries over from the one before.
struct Cell {
    double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0, volume = 0;
};

// The first system word on a "TEST **" line decides; a line naming none means triclinic.
std::string SystemOfTestLine(const OutputLineReader& reader) {
    static const char* const kWords[][2] = {
        {"CUBIC", "Cubic"},           {"TETRAGONAL", "Tetragonal"},
        {"HEXAGONAL", "Hexagonal"},   {"ORTHORHOMBIC", "Orthorhombic"},
        {"MONOCLINIC", "Monoclinic"}, {"TRICLINIC", "Triclinic"}};
    for (const auto& word : kWords)
        if (reader.Contains(word[0])) return word[1];
    return "Triclinic";
}

double Field(const OutputLineReader& reader, std::size_t column, std::size_t width) {
    double value = 0;
    ParseDoubleField(reader.Field(column, width), value);
    return value;
}

// Reads lines until a, b, c and the volume have each been set; false when the text ends first.
bool ReadCell(OutputLineReader& reader, Cell& cell, std::string& crystalSystem) {
    bool haveA = false, haveB = false, haveC = false, haveVolume = false;
    while (!(haveA && haveB && haveC && haveVolume)) {
        if (!reader.Next()) return false;
        if (reader.Contains("TEST **")) {
            crystalSystem = SystemOfTestLine(reader);
        } else if (reader.MarkerAt("A =", 3)) {
            cell.a = Field(reader, 6, 10);
            cell.alpha = Field(reader, 37, 10);
            haveA = true;
        } else if (reader.MarkerAt("B =", 3)) {
            cell.b = Field(reader, 6, 10);
            cell.beta = Field(reader, 37, 10);
            haveB = true;
        } else if (reader.MarkerAt("C =", 3)) {
            cell.c = Field(reader, 6, 10);
            cell.gamma = Field(reader, 37, 10);
            haveC = true;
        } else if (reader.MarkerAt("UNIT", 3)) {
            cell.volume = Field(reader, 21, 10);
            haveVolume = true;
        } else if (reader.MarkerAt("A=", 2)) {
            cell.a = Field(reader, 4, 7);
            cell.b = Field(reader, 15, 7);
            cell.c = Field(reader, 26, 7);
            haveA = haveB = haveC = true;
        } else if (reader.MarkerAt("AL=", 1)) {
            cell.alpha = Field(reader, 4, 7);
            cell.beta = Field(reader, 15, 7);
            cell.gamma = Field(reader, 26, 7);
            cell.volume = Field(reader, 47, 7);
            haveVolume = true;
        }
    }
    return true;
}

// "    0   2   0  .006557  .006593  -.000037   9.289   9.315  9.5129"
std::unique_ptr<Peak> ReadTableRow(const OutputLineReader& reader) {
    std::int32_t h = 0, k = 0, l = 0;
    ParseIntField(reader.Field(1, 4), h);
    ParseIntField(reader.Field(5, 4), k);
    ParseIntField(reader.Field(9, 4), l);
    double observed = Field(reader, 41, 8);
    double calculated = Field(reader, 49, 8);
    return std::make_unique<Peak>(h, k, l, observed, calculated,
                                  observed > 0 ? observed - calculated : 0.0);
}

}  // namespace

bool ParseTreor90Output(std::istream& input, IndexingResults& results) {
    OutputLineReader reader(input);
    reader.Next();
    reader.Next();

    double position = 0;
    bool listing = false;
    while (reader.Next()) {
        bool number = BeginsWithNumber(reader.Line(), position);
        if (number)
            results.AddObservedPeak(position);
        else if (listing)
            break;
        listing = listing || number;
    }
    if (reader.Ended()) return false;

    std::string crystalSystem;
    Cell cell;
    bool added = false;
    while (ReadCell(reader, cell, crystalSystem)) {
        auto solution = std::make_unique<Solution>();
        solution->SetA(cell.a);
        solution->SetB(cell.b);
        solution->SetC(cell.c);
        solution->SetAlpha(cell.alpha);
        solution->SetBeta(cell.beta);
        solution->SetGamma(cell.gamma);
        solution->SetVolume(cell.volume);
        solution->SetCrystalSystem(crystalSystem);

        reader.Next();
        if (!reader.Ended() && reader.MarkerAt("H   K   L", 4))
            while (reader.Next() && !reader.Contains("NUMBER"))
                solution->AddPeak(ReadTableRow(reader));

        while (!reader.Ended() && reader.Next()) {
            if (!reader.MarkerAt("AV.EPS", 14)) continue;
            solution->SetFom(Field(reader, 8, 4));
            break;
        }
        results.AddSolution(std::move(solution));
        added = true;
        if (reader.Ended()) break;
    }
    return added;
}
