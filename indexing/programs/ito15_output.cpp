// Reads ITO15's full 132-column listing ("itout"): every block headed by "SOLUTION NR" at column
// 110, with its refined Q-constants after "RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT" (from
// which the direct cell is computed) and the reflection table that pairs observed lines with
// calculated ones; the derived lattices of higher symmetry (ito15_lattices.cpp); the restart
// banner, which forgets every solution read before it; and the table of the most probable
// solutions (ito15_summary.cpp), read only for the figures that a block could not print. The
// block's first, unrefined table and the zone search are skipped on purpose.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "indexing/programs/angles.h"
#include "indexing/programs/ito15_lattices.h"
#include "indexing/programs/ito15_output.h"
#include "indexing/programs/ito15_reflections.h"
#include "indexing/programs/ito15_summary.h"
#include "indexing/programs/numeric_fields.h"
#include "indexing/programs/output_parsers.h"
#include "indexing/programs/scan_format.h"
#include "qor/qor_types.h"

namespace {

using Solution = IndexingResults::IndexingSolution;

constexpr char kSolutionHeader[] = "SOLUTION NR";
constexpr std::size_t kSolutionHeaderColumn = 110;
constexpr char kRestartBanner[] = "**  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***";
constexpr char kDerivedLattice[] = "THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS";
constexpr char kResponsibilityBanner[] =
    "*     W  IT IS ENTIRELY THE USERS RESPONSIBILITY TO DECIDE    W";
constexpr char kRefinementMarker[] = "RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT";
constexpr char kReflectionHeader[] = "TWOTHETA       D       H   K   L     Q";
constexpr char kNoListing[] = "NO LISTING IS PRINTED WHEN N20 IS MORE THAN 100";
constexpr char kSummaryTitle[] = "MOST PROBABLE SOLUTIONS";
constexpr char kPedigree[] = "PEDIGREE";
constexpr int kBlockLineLimit = 20;
// A derived lattice follows its parent when the solutions are sorted by figure of merit.
constexpr double kDerivedFomStep = 0.00001;
// Cosines below this are taken as right angles.
constexpr double kRightAngleCosine = 0.0001;

[[noreturn]] void InvalidField(std::string_view field) {
    throw QorResult(E_INVALIDARG, QorFormat(kInvalidNumericField, field), 0);
}

// Halves away from zero; a value no 32-bit count can hold is not a count.
std::int32_t RoundedCount(double value, std::string_view field) {
    double rounded = std::round(value);
    if (!(std::fabs(rounded) <= std::numeric_limits<std::int32_t>::max())) InvalidField(field);
    return static_cast<std::int32_t>(rounded);
}

// The solutions whose figures await the table of the most probable solutions.
using Overflowed = std::vector<std::pair<Solution*, Ito15Overflow>>;

// ITO15 writes a block's figure of merit with an F5.1 edit: 1000 and more, the best figures there
// are, print as "*****". Such a figure is taken from the solution's row of the table (matched by
// its constants and pedigree); without a row it is the largest the field holds, so that it still
// sorts above every printed figure. A lines-indexed count has no such bound: without a row its
// field is invalid data.
void ResolveOverflows(Overflowed& overflowed, const std::vector<Ito15SummaryRow>& rows) {
    for (auto& [solution, overflow] : overflowed) {
        double constants[6];
        ConstantsOf(*solution, constants);
        const Ito15SummaryRow* row = FindSummaryRow(rows, constants, overflow.pedigree);
        if (overflow.fom)
            solution->SetFom(!row ? kBlockFomLimit : row->fom ? *row->fom : kSummaryFomLimit);
        if (!overflow.indexedField.empty()) {
            if (!row || !row->indexed) InvalidField(overflow.indexedField);
            solution->SetNumIndexedPeaks(RoundedCount(*row->indexed, overflow.indexedField));
        }
    }
    overflowed.clear();
}

// The pedigree a "LINES INDEXED" line ends with ("PEDIGREE 336."), when it has a readable one.
std::optional<double> PedigreeOf(const OutputLineReader& reader) {
    std::size_t column = reader.Find(kPedigree);
    if (column == std::string::npos) return std::nullopt;
    double pedigree = 0;
    if (ScanText(std::string_view(reader.Line()).substr(column + sizeof kPedigree - 1), "%lf",
                 {&pedigree}) != 1)
        return std::nullopt;
    return pedigree;
}

void DeriveLattice(OutputLineReader& reader, Ito15Solutions& solutions) {
    float values[6] = {};
    int count = ScanText(reader.Line(),
                         " THE LATTICE WITH THE RECIPROCAL LATTICE CONSTANTS %f %f %f %f %f %f",
                         {&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]});
    if (count < 6) return;
    const double constants[6] = {values[0], values[1], values[2], values[3], values[4], values[5]};
    int parent = FindSolutionByConstants(constants, solutions);
    if (parent < 0) return;
    auto derived = std::make_unique<Solution>();
    if (!ReadSymmetricLattice(reader, *derived)) return;
    // ITO15 reports the lattice once for each block of its parent lattice: it is listed once. A
    // solution of the same constants in another system is no copy of it: ITO15's orthorhombic
    // solution with a = b whose lattice it finds tetragonal ("473.83 473.83 1142.12 0 0 0").
    double own[6];
    ConstantsOf(*derived, own);
    for (const auto& listed : solutions) {
        double constants[6];
        ConstantsOf(*listed, constants);
        if (SameConstants(constants, own) &&
            listed->GetCrystalSystem() == derived->GetCrystalSystem())
            return;
    }
    derived->SetFom(solutions[parent]->GetFom() - kDerivedFomStep);
    AddToWorkingList(solutions, std::move(derived));
}

}  // namespace

bool ParseIto15Output(std::istream& input, IndexingResults& results) {
    OutputLineReader reader(input);
    Ito15Solutions solutions;
    Overflowed overflowed;
    // The table's reader stops at the first line after its rows, which is then examined here.
    bool examineAgain = false;
    while (examineAgain || reader.Next()) {
        examineAgain = false;
        if (reader.MarkerAt(kSolutionHeader, kSolutionHeaderColumn)) {
            std::int32_t number = 0;
            ParseIntField(reader.Field(121, 3), number);
            if (number < 1) continue;
            auto solution = std::make_unique<Solution>();
            Ito15Overflow overflow;
            if (ReadIto15Solution(reader, *solution, kBlockLineLimit, overflow)) {
                if (overflow.Any()) overflowed.emplace_back(solution.get(), overflow);
                AddToWorkingList(solutions, std::move(solution));
            }
        } else if (reader.Contains(kRestartBanner)) {
            overflowed.clear();
            solutions.clear();
        } else if (reader.Contains(kSummaryTitle)) {
            ResolveOverflows(overflowed, ReadIto15Summary(reader));
            examineAgain = !reader.Ended();
        } else if (reader.Contains(kDerivedLattice)) {
            ResolveOverflows(overflowed, {});
            DeriveLattice(reader, solutions);
        } else if (reader.Contains(kResponsibilityBanner)) {
            ReadSymmetricReflections(reader, solutions);
        }
    }
    ResolveOverflows(overflowed, {});
    bool found = !solutions.empty();
    for (auto& solution : solutions) results.AddSolution(std::move(solution));
    return found;
}

bool ReadIto15Solution(OutputLineReader& reader, Solution& solution, int lineLimit,
                       Ito15Overflow& overflow) {
    PendingLine pending;
    bool constantsSeen = false;
    bool reflectionsRead = false;
    bool result = false;
    while (true) {
        if (!pending.refinementPending && !reader.Next()) return result;
        if (pending.refinementPending || reader.Contains(kRefinementMarker)) {
            pending.refinementPending = false;
            if (constantsSeen) {
                ReadRefinedConstants(reader, solution, overflow);
                return result;
            }
            constantsSeen = true;
            result = true;
            if (!ReadRefinedConstants(reader, solution, overflow)) return result;
        } else if (constantsSeen && reader.Contains(kReflectionHeader)) {
            ReadIto15Reflections(reader, lineLimit, solution, pending);
            reflectionsRead = true;
        } else if (reader.Contains(kNoListing)) {
            if (!reflectionsRead) solution.SetNumObservedPeaks(lineLimit);
            return result;
        }
    }
}

bool ReadRefinedConstants(OutputLineReader& reader, Solution& solution, Ito15Overflow& overflow) {
    if (!reader.Next()) return false;
    float values[6] = {-1, -1, -1, -1, -1, -1};
    ScanText(reader.Line(), "%f %f %f %f %f %f",
             {&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]});
    const double constants[6] = {values[0], values[1], values[2], values[3], values[4], values[5]};
    if (!ReciprocalToDirectCell(constants, solution)) return false;
    solution.SetQA(constants[0]);
    solution.SetQB(constants[1]);
    solution.SetQC(constants[2]);
    solution.SetQD(constants[3]);
    solution.SetQE(constants[4]);
    solution.SetQF(constants[5]);

    // " LINES INDEXED 20.   FIGURE OF MERIT276.3    LATTICE TYPE  6.    PEDIGREE 336."
    // " LINES INDEXED 20.   FIGURE OF MERIT*****    LATTICE TYPE  6.    PEDIGREE 261."
    if (!reader.Next()) return true;
    overflow = Ito15Overflow{};
    overflow.pedigree = PedigreeOf(reader);
    std::string_view indexedField = reader.Field(14, 4);
    if (IsOverflowField(indexedField)) {
        overflow.indexedField = std::string(indexedField);
    } else {
        double indexed = 0;
        ParseDoubleField(indexedField, indexed);
        solution.SetNumIndexedPeaks(RoundedCount(indexed, indexedField));
    }
    std::string_view fomField = reader.Field(36, 5);
    if (IsOverflowField(fomField)) {
        overflow.fom = true;
    } else {
        double fom = 0;
        ParseDoubleField(fomField, fom);
        solution.SetFom(fom);
    }
    return true;
}

// The reciprocal cell from Q = 1/d² in units of 1e-4: a*² = qa, ..., 2 b* c* cos α* = qd, ...
// The direct angles follow from the reciprocal ones:
//   cos α = (cos β* cos γ* - cos α*) / (sin β* sin γ*), and so on;
// the edges from a = 1 / (a* sin β sin γ*), b = 1 / (b* sin γ sin α*),
// c = 1 / (c* sin α sin β*);
// and V = abc sqrt(1 - cos²α - cos²β - cos²γ + 2 cos α cos β cos γ).
bool ReciprocalToDirectCell(const double constants[6], Solution& solution) {
    const double qa = constants[0], qb = constants[1], qc = constants[2];
    const double qd = constants[3], qe = constants[4], qf = constants[5];
    if (qa < 0 || qb < 0 || qc < 0) return false;
    double aStar = std::sqrt(qa / 10000), bStar = std::sqrt(qb / 10000),
           cStar = std::sqrt(qc / 10000);
    double cosAlphaStar = qd / (20000 * bStar * cStar);
    double cosBetaStar = qe / (20000 * aStar * cStar);
    double cosGammaStar = qf / (20000 * aStar * bStar);
    if (std::fabs(cosAlphaStar) > 1 || std::fabs(cosBetaStar) > 1 || std::fabs(cosGammaStar) > 1)
        return false;
    double sinAlphaStar = std::sin(std::acos(cosAlphaStar));
    double sinBetaStar = std::sin(std::acos(cosBetaStar));
    double sinGammaStar = std::sin(std::acos(cosGammaStar));
    double cosAlpha = (cosBetaStar * cosGammaStar - cosAlphaStar) / (sinBetaStar * sinGammaStar);
    double cosBeta = (cosAlphaStar * cosGammaStar - cosBetaStar) / (sinAlphaStar * sinGammaStar);
    double cosGamma = (cosAlphaStar * cosBetaStar - cosGammaStar) / (sinAlphaStar * sinBetaStar);
    double alpha = std::acos(cosAlpha), beta = std::acos(cosBeta), gamma = std::acos(cosGamma);
    double a = 1 / (aStar * std::sin(beta) * sinGammaStar);
    double b = 1 / (bStar * std::sin(gamma) * sinAlphaStar);
    double c = 1 / (cStar * std::sin(alpha) * sinBetaStar);
    if (std::fabs(cosAlpha) > 1 || std::fabs(cosBeta) > 1 || std::fabs(cosGamma) > 1) return false;
    double volume = CellVolume(a, b, c, cosAlpha, cosBeta, cosGamma);
    if (volume < 0) return false;
    // A zero constant or a reciprocal angle of exactly 0 divides by zero above: no cell either.
    for (double value : {a, b, c, alpha, beta, gamma, volume})
        if (!std::isfinite(value)) return false;
    solution.SetA(a);
    solution.SetB(b);
    solution.SetC(c);
    solution.SetAlpha(alpha * kDegreesPerRadian);
    solution.SetBeta(beta * kDegreesPerRadian);
    solution.SetGamma(gamma * kDegreesPerRadian);
    solution.SetVolume(volume);
    solution.SetCrystalSystem(CrystalSystemFromCosines(cosAlpha, cosBeta, cosGamma));
    return true;
}

double CellVolume(double a, double b, double c, double cosAlpha, double cosBeta, double cosGamma) {
    return a * b * c *
           std::sqrt(1 - cosAlpha * cosAlpha - cosBeta * cosBeta - cosGamma * cosGamma +
                     2 * cosAlpha * cosBeta * cosGamma);
}

std::string CrystalSystemFromCosines(double cosAlpha, double cosBeta, double cosGamma) {
    bool rightAlpha = std::fabs(cosAlpha) < kRightAngleCosine;
    bool rightBeta = std::fabs(cosBeta) < kRightAngleCosine;
    bool rightGamma = std::fabs(cosGamma) < kRightAngleCosine;
    if (rightAlpha && rightBeta && rightGamma) return "Orthorhombic";
    if (rightAlpha && rightGamma) return "Monoclinic";
    return "Triclinic";
}
