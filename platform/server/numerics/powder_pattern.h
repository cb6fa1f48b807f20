// Kinematic X-ray powder pattern of a crystal: reflections, structure factors, Lorentz-polarisation
// and profiles.
#pragma once

#include <cstddef>
#include <vector>

#include "server/numerics/emission_lines.h"
#include "server/numerics/hkl_enumeration.h"
#include "server/numerics/reflection_symmetry.h"
#include "server/numerics/structure_factors.h"
#include "server/numerics/unit_cell.h"

namespace Numerics {

struct PatternSettings {
    double twoThetaMin = 5.0;    // degrees, >= 0
    double twoThetaMax = 120.0;  // degrees, < 180
    double twoThetaStep = 0.02;  // degrees, > 0
    // Lines with their relative weights, e.g. KAlpha1Line(FindAnode("Cu")) or KAlphaDoublet(...).
    std::vector<EmissionLine> lines = std::vector<EmissionLine>(1);  // Cu K-alpha-1
    // K: fraction of the incident intensity polarised in the diffraction plane before the
    // monochromator (0.5 for an unpolarised tube, about 0 for synchrotron light diffracted in the
    // vertical plane). See LorentzPolarisation.
    double polarisationFraction = 0.5;
    double monochromatorTheta = 0.0;  // Bragg angle theta_m of the monochromator, degrees; 0: none
    double cagliotiU = 0.0;           // deg^2, FWHM^2 = U tan^2(theta) + V tan(theta) + W
    double cagliotiV = 0.0;
    double cagliotiW = 0.01;
    double eta = 0.5;    // pseudo-Voigt Lorentzian fraction, in [0, 1]
    double scale = 1.0;  // overall scale, >= 0
};

// One reflection (a set of hkl of equal d and |F|) at one emission line.
struct Reflection {
    // Representative hkl: the largest (h, k, l) of the set in lexicographic order.
    int h = 0;
    int k = 0;
    int l = 0;
    double d = 0.0;         // angstrom, from 1/d^2 = h.G*.h
    double twoTheta = 0.0;  // degrees, at this line
    int multiplicity = 0;   // members of the set, Friedel mates included
    double fModulus = 0.0;  // |F| in electrons
    // Integrated intensity, scale mult |F|^2 LP weight: the area of its profile (degree units).
    double intensity = 0.0;
    double fwhm = 0.0;     // degrees two-theta (Caglioti)
    std::size_t line = 0;  // index into PatternSettings::lines
};

struct PowderPattern {
    std::vector<double> twoTheta;         // degrees: twoThetaMin + i step
    std::vector<double> intensity;        // per degree two-theta
    std::vector<Reflection> reflections;  // in range, ascending two-theta
    std::size_t structureFactors = 0;     // hkl whose F was computed (one of each set)
};

// Lorentz-polarisation factor of the powder (Bragg-Brentano) geometry,
//   LP = (1 - K + K cos^2(2 theta_m) cos^2(2 theta)) / (sin^2(theta) cos(theta)):
// the incident beam is two polarisation components, a fraction 1 - K with the electric vector
// normal to the diffraction plane (factor 1) and a fraction K in it (factor cos^2 2theta, and
// cos^2 2theta_m from a monochromator diffracting in the same plane); 1 / (sin^2 theta cos theta)
// is the Lorentz factor with the Debye-ring fraction. With K = 0.5 and no monochromator this is
// the classic (1 + cos^2 2theta) / 2 / (sin^2 theta cos theta). Angles in degrees.
double LorentzPolarisation(double twoTheta, double polarisationFraction, double monochromatorTheta);

// One reflection of each set of equivalent reflections (one of each Friedel pair, or with
// `operators` that form a group one of each set of their Laue group, see LaueGroup) within the
// Q-range that the settings' lines reach over their two-theta range, in the order of ForEachHkl
// (rows of consecutive l): the reflections whose structure factors a pattern needs. Throws
// std::invalid_argument for invalid settings or cell, or more than kMaxReflections hkl.
struct ReflectionSet {
    Hkl hkl;           // the member that comes last in lexicographic order
    double q;          // 1/d^2
    int multiplicity;  // members, Friedel mates included
};
std::vector<ReflectionSet> EnumerateReflectionSets(const UnitCell& cell,
                                                   const std::vector<SymmetryOperator>& operators,
                                                   const PatternSettings& settings);

// The kinematic reflection list of the structure over the settings' range, ascending two-theta.
// One structure factor is computed for each set of EnumerateReflectionSets, and sets are merged
// into one reflection when their d agree within a relative 1e-9 and |F|^2 within a relative 1e-6.
// Reflections with |F|^2 below 1e-10 of the strongest (|F| below 1e-5 of it) count as absent, so
// that centring and other extinctions leave no trace of rounding. The atoms are the whole cell's
// content (P1); with operators they must be mapped onto themselves by them, as a model's atoms
// expanded by its operators are. The K-alpha-2 line (any further line) takes its reflections
// from the same sets and structure factors, at its own positions and Lorentz-polarisation.
// Throws std::invalid_argument for invalid settings, cell or atoms (non-finite or non-positive
// step, more than kMaxPatternPoints points, no atoms, unknown element, wavelength <= 0, ...) or
// when the work would exceed kMaxReflections hkl or kMaxStructureFactorTerms;
// std::domain_error when the Caglioti width is not real at a reflection. structureFactors, when
// given, receives the number of structure factors computed.
std::vector<Reflection> ComputeReflections(const UnitCell& cell, const std::vector<Atom>& atoms,
                                           const std::vector<SymmetryOperator>& operators,
                                           const PatternSettings& settings,
                                           std::size_t* structureFactors = nullptr);

// The same without operators: one structure factor per Friedel pair.
std::vector<Reflection> ComputeReflections(const UnitCell& cell, const std::vector<Atom>& atoms,
                                           const PatternSettings& settings,
                                           std::size_t* structureFactors = nullptr);

// The reflection list of sets whose |F|^2 are known (f2[i] of sets[i]), merged and placed at each
// line as ComputeReflections does. Throws std::invalid_argument for invalid settings or sizes
// that differ; std::domain_error as ComputeReflections.
std::vector<Reflection> ListReflections(const std::vector<ReflectionSet>& sets,
                                        const std::vector<double>& f2,
                                        const PatternSettings& settings);

// The pattern of the structure: ComputeReflections, then DrawPattern. Throws as both.
PowderPattern SimulatePowderPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                                    const std::vector<SymmetryOperator>& operators,
                                    const PatternSettings& settings);
PowderPattern SimulatePowderPattern(const UnitCell& cell, const std::vector<Atom>& atoms,
                                    const PatternSettings& settings);

// The pattern of a reflection list on the settings' grid: each reflection drawn by AddPeakProfile
// with its integrated intensity as area (see kProfileWindowFwhm for the window and what it
// leaves out), at a cost linear in the samples, the points of all windows together. The pattern
// keeps the reflections; structureFactors is 0. Throws std::invalid_argument for invalid
// settings or when the samples would exceed kMaxProfileSamples.
PowderPattern DrawPattern(std::vector<Reflection> reflections, const PatternSettings& settings);

}  // namespace Numerics
