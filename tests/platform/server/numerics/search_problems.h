#pragma once

// The recovery molecule and the problems the structure-search tests pose with it.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "server/numerics/angles.h"
#include "server/numerics/cell_content.h"
#include "server/numerics/emission_lines.h"
#include "server/numerics/powder_pattern.h"
#include "server/numerics/random_stream.h"
#include "server/numerics/structure_search.h"

namespace NumericsTest {

// 3-chloro-5-nitrobenzoic acid without its hydrogens (13 atoms, no internal symmetry): a benzene
// ring (C-C 1.39 A) with a carboxyl group (C-C 1.49, C=O 1.21, C-O 1.31 A, turned 20 degrees out
// of the ring's plane), a chlorine (C-Cl 1.74 A) and a nitro group (C-N 1.47, N-O 1.22 A), angles
// of 120 degrees. P2_1/c, Z = 4, a = 7.6, b = 11.9, c = 11.4 A, beta = 97 degrees (1023 A^3),
// placed so that no two atoms of different molecules are nearer than 3.33 A.
inline Numerics::UnitCell RecoveryCell() {
    return {7.6, 11.9, 11.4, 90.0, 97.0, 90.0};
}

inline std::vector<Numerics::Atom> RecoveryMolecule() {
    return {
        {"C", 0.29761, 0.53769, 0.29985, 1.0, 0.025},  // C1, carries the carboxyl
        {"C", 0.43369, 0.54979, 0.22967, 1.0, 0.025},  // C2
        {"C", 0.57972, 0.47865, 0.24559, 1.0, 0.025},  // C3, carries Cl
        {"C", 0.58966, 0.39541, 0.33168, 1.0, 0.025},  // C4
        {"C", 0.45357, 0.38331, 0.40186, 1.0, 0.025},  // C5, carries NO2
        {"C", 0.30755, 0.45444, 0.38594, 1.0, 0.025},  // C6
        {"C", 0.14108, 0.61394, 0.28279, 1.0, 0.030},  // C7, the carboxyl carbon
        {"O", 0.10704, 0.66469, 0.19085, 1.0, 0.035},  // O1 (C=O)
        {"O", 0.04030, 0.62604, 0.36733, 1.0, 0.035},  // O2 (C-O)
        {"Cl", 0.75007, 0.49381, 0.15774, 1.0, 0.030}, {"N", 0.46409, 0.29527, 0.49290, 1.0, 0.030},
        {"O", 0.34465, 0.28465, 0.55449, 1.0, 0.035},  // O3
        {"O", 0.59225, 0.23284, 0.50687, 1.0, 0.035},  // O4
    };
}

// The carboxyl's torsion C2-C1-C7-O1, turning O1 and O2.
inline Numerics::TorsionTwister CarboxylTorsion() {
    return {1, 0, 6, 7, {7, 8}};
}

inline std::vector<Numerics::SymmetryOperator> P21c() {
    // x,y,z; -x,y+1/2,-z+1/2; -x,-y,-z; x,-y+1/2,z+1/2
    const double signs[4][3] = {{1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, 1}};
    const double shifts[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0, 0, 0}, {0, 0.5, 0.5}};
    std::vector<Numerics::SymmetryOperator> ops(4);
    for (int o = 0; o < 4; ++o) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                ops[o].rotation[i][j] = i == j ? signs[o][i] : 0.0;
            }
            ops[o].translation[i] = shifts[o][i];
        }
    }
    return ops;
}

// Cu K-alpha-1 from 5 to 40 degrees, step 0.02, and the host's default peak shape.
inline Numerics::PatternSettings RecoveryPatternSettings() {
    Numerics::PatternSettings settings;
    settings.twoThetaMin = 5.0;
    settings.twoThetaMax = 40.0;
    settings.twoThetaStep = 0.02;
    settings.lines = Numerics::KAlpha1Line(Numerics::FindAnode("Cu"));
    settings.cagliotiU = 0.01;
    settings.cagliotiV = -0.005;
    settings.cagliotiW = 0.005;
    settings.eta = 0.5;
    return settings;
}

// The turn and shift (angstrom along each Cartesian axis) that DisplacedReference applies.
inline Numerics::Quaternion DisplacingTurn() {
    return {0.6, 0.48, -0.64, 0.0};
}
constexpr double kDisplacingShift = 1.5;

// The same molecule elsewhere: every atom turned and moved, so that the search's reference says
// nothing of where the truth lies. The carboxyl's torsion, when a finite angle is given, is set
// to it first.
inline std::vector<Numerics::Atom> DisplacedReference(
    double torsionDegrees = std::numeric_limits<double>::quiet_NaN()) {
    const std::vector<Numerics::Atom> truth = RecoveryMolecule();
    std::vector<Numerics::Vector3> reference;
    for (const Numerics::Atom& atom : truth) {
        reference.push_back({atom.x, atom.y, atom.z});
    }
    Numerics::SearchModel model(RecoveryCell(), reference, {}, {CarboxylTorsion()});
    Numerics::TrialParameters parameters = model.ReferenceParameters();
    if (std::isfinite(torsionDegrees)) {
        parameters.angles[0] = torsionDegrees * Numerics::kDegree;
    }
    std::vector<Numerics::Vector3> cartesian;
    model.Coordinates(parameters, cartesian);
    const Numerics::Matrix3 turn = Numerics::RotationOf(DisplacingTurn());
    std::vector<Numerics::Atom> displaced = truth;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        Numerics::Vector3 r{};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                r[a] += turn[a][b] * cartesian[i][b];
            }
            r[a] += kDisplacingShift;
        }
        const Numerics::Vector3 f = model.Frame().ToFractional(r);
        displaced[i].x = f[0];
        displaced[i].y = f[1];
        displaced[i].z = f[2];
    }
    return displaced;
}

// The pattern of the truth, with Poisson counting noise of the stream when noisy (the pattern
// scaled to `peakCounts` at its strongest point first).
struct ObservedPattern {
    std::vector<double> twoTheta;
    std::vector<double> intensity;
};

inline double PoissonCount(double mean, Numerics::RandomStream& random) {
    if (mean <= 0.0) {
        return 0.0;
    }
    if (mean > 500.0) {
        // The normal limit, by Box and Muller.
        const double u = 1.0 - random.Uniform();
        const double v = random.Uniform();
        const double normal = std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * Numerics::kPi * v);
        return std::max(0.0, std::round(mean + std::sqrt(mean) * normal));
    }
    // Inversion: the least k whose cumulative probability exceeds a uniform draw.
    const double u = random.Uniform();
    double probability = std::exp(-mean);
    double cumulative = probability;
    double k = 0.0;
    while (u > cumulative && k < 10.0 * mean + 100.0) {
        k += 1.0;
        probability *= mean / k;
        cumulative += probability;
    }
    return k;
}

inline ObservedPattern TruthPattern(const Numerics::PatternSettings& settings, bool noisy = false,
                                    double peakCounts = 20000.0, std::uint64_t seed = 7) {
    const Numerics::PowderPattern pattern = Numerics::SimulatePowderPattern(
        RecoveryCell(), Numerics::CellContent(RecoveryMolecule(), P21c()), P21c(), settings);
    ObservedPattern observed{pattern.twoTheta, pattern.intensity};
    if (noisy) {
        const double strongest =
            *std::max_element(observed.intensity.begin(), observed.intensity.end());
        Numerics::RandomStream random(seed);
        for (double& y : observed.intensity) {
            y = PoissonCount(y / strongest * peakCounts, random);
        }
    }
    return observed;
}

// The search problem: the displaced molecule as one motion group, with the carboxyl's twister
// when asked (and its reference torsion then at another angle), against the pattern.
inline Numerics::SearchProblem RecoveryProblem(
    const ObservedPattern& pattern, bool withTorsion,
    double referenceTorsionDegrees = std::numeric_limits<double>::quiet_NaN()) {
    Numerics::SearchProblem problem;
    problem.cell = RecoveryCell();
    problem.operators = P21c();
    problem.atoms = DisplacedReference(referenceTorsionDegrees);
    Numerics::MotionGroup molecule;
    for (std::size_t i = 0; i < problem.atoms.size(); ++i) {
        molecule.atoms.push_back(i);
    }
    problem.groups = {molecule};
    if (withTorsion) {
        problem.twisters = {CarboxylTorsion()};
    }
    problem.twoTheta = pattern.twoTheta;
    problem.observed = pattern.intensity;
    problem.pattern = RecoveryPatternSettings();
    return problem;
}

// The largest distance (angstrom) from an atom of the found molecule to the nearest true atom of
// its element, after the best of the group's operators, the origin shifts that keep P2_1/c (half
// an edge along any axis) and the lattice translations, one of each for the whole molecule.
inline double MatchDistance(const std::vector<Numerics::Vector3>& foundCartesian) {
    const Numerics::UnitCell cell = RecoveryCell();
    const Numerics::Orthogonalisation frame(cell);
    const std::vector<Numerics::Atom> truth = RecoveryMolecule();
    double best = std::numeric_limits<double>::infinity();
    for (const Numerics::SymmetryOperator& op : P21c()) {
        for (int shift = 0; shift < 8; ++shift) {
            const double origin[3] = {0.5 * (shift & 1), 0.5 * ((shift >> 1) & 1),
                                      0.5 * ((shift >> 2) & 1)};
            std::vector<Numerics::Vector3> image;
            Numerics::Vector3 centre{};
            for (const Numerics::Vector3& r : foundCartesian) {
                const Numerics::Vector3 f = frame.ToFractional(r);
                Numerics::Vector3 p;
                for (int a = 0; a < 3; ++a) {
                    p[a] = op.rotation[a][0] * f[0] + op.rotation[a][1] * f[1] +
                           op.rotation[a][2] * f[2] + op.translation[a] + origin[a];
                    centre[a] += p[a] / static_cast<double>(foundCartesian.size());
                }
                image.push_back(p);
            }
            Numerics::Vector3 truthCentre{};
            for (const Numerics::Atom& atom : truth) {
                truthCentre[0] += atom.x / static_cast<double>(truth.size());
                truthCentre[1] += atom.y / static_cast<double>(truth.size());
                truthCentre[2] += atom.z / static_cast<double>(truth.size());
            }
            for (int t = 0; t < 27; ++t) {
                const double translation[3] = {
                    std::round(truthCentre[0] - centre[0]) + (t % 3 - 1),
                    std::round(truthCentre[1] - centre[1]) + (t / 3 % 3 - 1),
                    std::round(truthCentre[2] - centre[2]) + (t / 9 - 1)};
                double worst = 0.0;
                for (std::size_t i = 0; i < image.size(); ++i) {
                    double nearest = std::numeric_limits<double>::infinity();
                    for (const Numerics::Atom& atom : truth) {
                        if (atom.element != truth[i].element) {
                            continue;
                        }
                        const Numerics::Vector3 d =
                            frame.ToCartesian({image[i][0] + translation[0] - atom.x,
                                               image[i][1] + translation[1] - atom.y,
                                               image[i][2] + translation[2] - atom.z});
                        nearest =
                            std::min(nearest, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
                    }
                    worst = std::max(worst, nearest);
                }
                best = std::min(best, worst);
            }
        }
    }
    return best;
}

}  // namespace NumericsTest
