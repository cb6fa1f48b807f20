// Structure factors of a fixed list of reflections for a set of atoms, with buffers kept between
// calls: the kernel of the pattern simulation, and of whatever scores many trial structures
// against one reflection list.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/numerics/form_factors.h"
#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

// One atom of the structure in P1: every position of the cell is listed.
struct Atom {
    std::string element;  // symbol or label: its leading letters give the element ("Ti1")
    double x = 0.0;       // fractional coordinates
    double y = 0.0;
    double z = 0.0;
    double occupancy = 1.0;  // >= 0
    double uIso = 0.0;       // isotropic displacement U in angstrom^2 (>= 0), B = 8 pi^2 U
};

// Atoms prepared for StructureFactorKernel: grouped by element, each group padded to whole
// vectors with atoms of zero weight. A caller that moves atoms between calls (a trial structure)
// keeps one Scatterers per part it moves and sets the new positions.
class Scatterers {
public:
    // Throws std::invalid_argument for an unknown element, a non-finite coordinate or a negative
    // (or non-finite) occupancy or Uiso. No atoms is allowed: their F is 0.
    explicit Scatterers(const std::vector<Atom>& atoms);

    std::size_t size() const { return m_slotOf.size(); }

    // Moves atom i (in the order given) to the fractional position x, y, z. Throws
    // std::invalid_argument for an index out of range or a non-finite coordinate.
    void SetPosition(std::size_t atom, double x, double y, double z);
    // Sets the occupancy of atom i (0 takes it out). Throws std::invalid_argument for an index
    // out of range or a negative or non-finite occupancy.
    void SetOccupancy(std::size_t atom, double occupancy);

private:
    friend class StructureFactorKernel;
    void Resize(std::size_t slots);

    struct ElementGroup {
        const FormFactorCoefficients* element;
        std::size_t first;  // slots [first, last), a whole number of vectors
        std::size_t last;
    };
    std::vector<ElementGroup> m_groups;
    std::vector<double> m_x, m_y, m_z;  // per slot
    std::vector<double> m_weight;       // occupancy; 0 in the padding
    std::vector<double> m_beta;         // B / 4 = 2 pi^2 U, the exponent per unit of Q
    std::vector<std::size_t> m_slotOf;  // slot of each atom given
};

// F(h) = sum_j occ_j f0_j(s) exp(-B_j s^2) exp(2 pi i h.x_j), s^2 = Q / 4 = 1 / (2d)^2, with
// f0 the four-Gaussian form factor of the element (FormFactorCoefficients).
//
// Each call computes F of every reflection set by SetReflections: one hkl of each set of
// equivalent reflections is enough, as all members share |F| (LaueGroup). The reflections are
// walked as runs of consecutive l at fixed h and k; along a run the phase of each atom advances
// by the factor exp(2 pi i z) and its temperature factor by a Gaussian recurrence, so a term costs
// one complex product and no transcendental function; each run starts from the per-atom tables
// exp(2 pi i h x), exp(2 pi i k y), exp(2 pi i l z) and two exp (three for extreme
// displacements). The atoms of an element fill the lanes of vectors and are summed apart from
// the other elements, and f0 weighs each element's sum once per reflection; f0 itself, computed
// once per reflection list, follows the same runs, its four Gaussians by the same recurrence.
//
// The buffers (phase tables, form factors of the reflections, sums) are kept between calls, so
// repeated calls on one reflection list allocate nothing once they have grown.
class StructureFactorKernel {
public:
    // The reflections whose F the next calls compute, in the order of the results. Throws
    // std::invalid_argument for more than kMaxReflections of them or an index beyond
    // kMaxReflections in magnitude.
    void SetReflections(const ReciprocalMetric& metric, const std::vector<Hkl>& reflections);

    std::size_t size() const { return m_outputs.size(); }

    // F of each reflection for the atoms, in the order given to SetReflections. f is resized.
    void Compute(const Scatterers& atoms, std::vector<std::complex<double>>& f);

    // The walk over the reflections, built by SetReflections, and over the atoms (public for the
    // vectorised bodies in the source file only).
    struct Run {
        int h;
        int k;
        int lFirst;               // l of the first position of the run
        int length;               // positions l = lFirst ... lFirst + length - 1
        int anchor;               // position where the recurrences start, nearest the least Q
        std::size_t firstOutput;  // m_outputs[firstOutput ... + outputCount)
        std::size_t outputCount;
    };
    struct Output {
        std::int32_t position;    // within the run
        std::int32_t reflection;  // below kMaxReflections
    };
    // One element's slots within a block of atoms.
    struct Segment {
        std::size_t offset;  // of its first slot within the block: its column in the tables
        std::size_t slots;   // a whole number of vectors
        const double* beta;  // at its first slot
        const double* weight;
        const double* f0;  // of the element, per reflection
    };

private:
    void AddFormFactors(const Scatterers& atoms);
    const double* FormFactorsOf(const FormFactorCoefficients* element) const;
    void FillPhaseTables(const Scatterers& atoms, std::size_t first, std::size_t width);
    // Sets f to the structure factors of the atoms, each reflection's vector lanes apart (real,
    // then imaginary).
    void Accumulate(const Scatterers& atoms, double* f);

    ReciprocalMetric m_metric;
    std::vector<std::size_t> m_order;  // of the reflections by (h, k, l), unless they are in it
    std::vector<Run> m_runs;
    std::vector<Output> m_outputs;
    int m_hMax = 0;
    int m_kMax = 0;
    int m_lMax = 0;
    int m_longestRun = 0;
    // f0 of each element met since SetReflections, at each reflection.
    std::vector<std::pair<const FormFactorCoefficients*, std::vector<double>>> m_formFactors;
    // exp(2 pi i n x) for n = -hMax ... hMax, then k y, then l z: row r, slot s of the block at
    // [r * width + s] (real and imaginary parts apart).
    std::vector<double> m_tableRe;
    std::vector<double> m_tableIm;
    std::vector<double> m_stepFactor;  // exp(-2 beta g33) per slot of the block
    std::vector<double> m_sums;        // per element and run position: real, imaginary vector
    std::vector<double> m_f;           // per reflection: real lanes, imaginary lanes
    std::vector<Segment> m_segments;   // of the block at hand
};

}  // namespace Numerics
