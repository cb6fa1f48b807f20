#pragma once

// Structures and helpers shared by the numerics tests.

#include "server/numerics/emission_lines.h"
#include "server/numerics/form_factors.h"
#include "server/numerics/powder_pattern.h"
#include "server/numerics/vector_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace NumericsTest {

using Numerics::Atom;
using Numerics::SymmetryOperator;
using Numerics::UnitCell;

struct Structure {
    UnitCell cell;
    std::vector<Atom> atoms;
};

using Translation = std::array<double, 3>;
const std::vector<Translation> kFaceCentring = {
    {0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};

// Every atom of the basis at every translation: the P1 expansion of a centred cell.
inline std::vector<Atom> Expand(const std::vector<Atom>& basis,
                                const std::vector<Translation>& translations) {
    std::vector<Atom> atoms;
    for (const Atom& atom : basis) {
        for (const Translation& t : translations) {
            Atom copy = atom;
            copy.x += t[0];
            copy.y += t[1];
            copy.z += t[2];
            atoms.push_back(copy);
        }
    }
    return atoms;
}

// Silicon, Fd-3m: the fcc lattice at 0,0,0 and at 1/4,1/4,1/4, 8 atoms in P1.
inline Structure Silicon() {
    return {
        {5.431179, 5.431179, 5.431179, 90, 90, 90},
        Expand({{"Si", 0, 0, 0, 1, 0.0059}, {"Si", 0.25, 0.25, 0.25, 1, 0.0059}}, kFaceCentring)};
}

constexpr double kRockSaltA = 5.6402;
constexpr double kSodiumU = 0.0160;
constexpr double kChlorineU = 0.0125;

// NaCl, Fm-3m: Na at 0,0,0 and Cl at 1/2,1/2,1/2 with the F translations, 8 atoms in P1.
inline Structure RockSalt() {
    return {{kRockSaltA, kRockSaltA, kRockSaltA, 90, 90, 90},
            Expand({{"Na", 0, 0, 0, 1, kSodiumU}, {"Cl", 0.5, 0.5, 0.5, 1, kChlorineU}},
                   kFaceCentring)};
}

// Rutile TiO2, P4_2/mnm: Ti at 2a (0,0,0; 1/2,1/2,1/2), O at 4f (x,x,0; -x,-x,0;
// 1/2+x,1/2-x,1/2; 1/2-x,1/2+x,1/2), x = 0.3048.
inline Structure Rutile(double a = 4.594, double c = 2.959) {
    const double x = 0.3048;
    return {{a, a, c, 90, 90, 90},
            {{"Ti", 0, 0, 0, 1, 0.006},
             {"Ti", 0.5, 0.5, 0.5, 1, 0.006},
             {"O", x, x, 0, 1, 0.008},
             {"O", -x, -x, 0, 1, 0.008},
             {"O", 0.5 + x, 0.5 - x, 0.5, 1, 0.008},
             {"O", 0.5 - x, 0.5 + x, 0.5, 1, 0.008}}};
}

// An operator from a triplet of terms +-x, +-y, +-z and fractions such as "-y+1/2,x-y,z+1/3".
inline SymmetryOperator Triplet(const std::string& text) {
    SymmetryOperator op{};
    int row = 0;
    double sign = 1.0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            ++row;
            sign = 1.0;
        } else if (c == '+' || c == '-') {
            sign = c == '-' ? -1.0 : 1.0;
        } else if (c >= 'x' && c <= 'z') {
            op.rotation[row][c - 'x'] = sign;
        } else {  // a fraction n/d
            op.translation[row] += sign * (c - '0') / (text[i + 2] - '0');
            i += 2;
        }
    }
    return op;
}

inline std::vector<SymmetryOperator> Operators(const std::vector<std::string>& triplets) {
    std::vector<SymmetryOperator> operators;
    for (const std::string& triplet : triplets) operators.push_back(Triplet(triplet));
    return operators;
}

// The general positions of P4_2/mnm (No. 136), International Tables Vol. A.
inline std::vector<SymmetryOperator> RutileOperators() {
    return Operators({"x,y,z", "-x,-y,z", "-y+1/2,x+1/2,z+1/2", "y+1/2,-x+1/2,z+1/2",
                      "-x+1/2,y+1/2,-z+1/2", "x+1/2,-y+1/2,-z+1/2", "y,x,-z", "-y,-x,-z",
                      "-x,-y,-z", "x,y,-z", "y+1/2,-x+1/2,-z+1/2", "-y+1/2,x+1/2,-z+1/2",
                      "x+1/2,-y+1/2,z+1/2", "-x+1/2,y+1/2,z+1/2", "-y,-x,z", "y,x,z"});
}

// The general positions of P3_121 (No. 152), International Tables Vol. A.
inline std::vector<SymmetryOperator> QuartzOperators() {
    return Operators(
        {"x,y,z", "-y,x-y,z+1/3", "-x+y,-x,z+2/3", "y,x,-z", "x-y,-y,-z+2/3", "-x,-x+y,-z+1/3"});
}

// Every image of the basis under the operators, those within 1e-6 of one another once.
inline std::vector<Atom> ExpandByOperators(const std::vector<Atom>& basis,
                                           const std::vector<SymmetryOperator>& operators) {
    const auto wrap = [](double v) { return v - std::floor(v); };
    const auto near = [](double u, double v) {
        const double d = std::fabs(u - v);
        return std::min(d, 1.0 - d) < 1e-6;
    };
    std::vector<Atom> atoms;
    for (const Atom& atom : basis) {
        for (const SymmetryOperator& op : operators) {
            const double p[3] = {atom.x, atom.y, atom.z};
            double q[3];
            for (int r = 0; r < 3; ++r)
                q[r] = wrap(op.rotation[r][0] * p[0] + op.rotation[r][1] * p[1] +
                            op.rotation[r][2] * p[2] + op.translation[r]);
            Atom image = atom;
            image.x = q[0];
            image.y = q[1];
            image.z = q[2];
            const bool seen = std::any_of(atoms.begin(), atoms.end(), [&](const Atom& kept) {
                return kept.element == image.element && near(kept.x, image.x) &&
                       near(kept.y, image.y) && near(kept.z, image.z);
            });
            if (!seen) atoms.push_back(image);
        }
    }
    return atoms;
}

// Alpha-quartz in P3_121: Si at 3a (x, 0, 1/3), O at 6c; a = 4.9134, c = 5.4052 angstrom. Not
// centrosymmetric, 9 atoms in P1.
inline Structure Quartz() {
    return {{4.9134, 4.9134, 5.4052, 90, 90, 120},
            ExpandByOperators(
                {{"Si", 0.4697, 0, 1.0 / 3.0, 1, 0.0066}, {"O", 0.4135, 0.2669, 0.1191, 1, 0.0126}},
                QuartzOperators())};
}

// F(hkl) by the plain direct sum: per atom and reflection its form factor, temperature factor,
// sine and cosine, each evaluated directly.
inline std::complex<double> DirectStructureFactor(const std::vector<Atom>& atoms,
                                                  const UnitCell& cell, int h, int k, int l) {
    constexpr double kPi = Numerics::kPi;
    const double s = 0.5 * std::sqrt(Numerics::ReciprocalMetricOf(cell).Q(h, k, l));
    std::complex<double> f = 0.0;
    for (const Atom& atom : atoms) {
        const double scattering = atom.occupancy *
                                  Numerics::FindFormFactor(atom.element).Evaluate(s) *
                                  std::exp(-8.0 * kPi * kPi * atom.uIso * s * s);
        const double phase = 2.0 * kPi * (h * atom.x + k * atom.y + l * atom.z);
        f += scattering * std::complex<double>(std::cos(phase), std::sin(phase));
    }
    return f;
}

constexpr double kCuKAlpha1 = 1.5405929;
constexpr double kCuKAlpha2 = 1.5444274;

// Cu K-alpha-1 only, narrow lines (FWHM 0.1 degrees everywhere), 0.01 degree steps.
inline Numerics::PatternSettings KAlpha1Settings(double first = 10.0, double last = 130.0) {
    Numerics::PatternSettings settings;
    settings.twoThetaMin = first;
    settings.twoThetaMax = last;
    settings.twoThetaStep = 0.01;
    settings.lines = {{kCuKAlpha1, 1.0}};
    settings.cagliotiU = 0.0;
    settings.cagliotiV = 0.0;
    settings.cagliotiW = 0.01;
    return settings;
}

// Bragg's law written out: 2 theta = 2 asin(lambda / 2d), degrees.
inline double BraggDegrees(double d, double wavelength) {
    return 2.0 * std::asin(wavelength / (2.0 * d)) / Numerics::kDegree;
}

// The first reflection of the list with these indices and line, or nullptr.
inline const Numerics::Reflection* FindReflection(
    const std::vector<Numerics::Reflection>& reflections, int h, int k, int l,
    std::size_t line = 0) {
    for (const Numerics::Reflection& r : reflections)
        if (r.h == h && r.k == k && r.l == l && r.line == line) return &r;
    return nullptr;
}

// Rows of a tab-separated data file of the project, header and '#' comments skipped.
inline std::vector<std::vector<std::string>> ReadDataTable(const std::string& name) {
    std::ifstream in(std::string(QUARZEL_PROJECT_DATA) + "/" + name);
    if (!in) throw std::runtime_error("cannot open data file " + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream fieldStream(line);
        std::string field;
        while (std::getline(fieldStream, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// Runs body once on each vector path the processor has, restoring the path taken before.
template <class Body>
void OnEveryVectorPath(Body&& body) {
    using Numerics::VectorPath;
    const VectorPath before = Numerics::ActiveVectorPath();
    for (const VectorPath path : {VectorPath::Sse2, VectorPath::Avx2Fma}) {
        if (!Numerics::SelectVectorPath(path)) continue;  // not on this processor
        SCOPED_TRACE(Numerics::VectorPathName(path));
        body();
    }
    Numerics::SelectVectorPath(before);
}

// Expects `call` to throw E with a message containing `words`.
template <class E>
void ExpectThrowWith(const std::function<void()>& call, const std::string& words) {
    try {
        call();
        ADD_FAILURE() << "no exception; expected one saying '" << words << "'";
    } catch (const E& error) {
        EXPECT_NE(std::string(error.what()).find(words), std::string::npos)
            << "message: " << error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected exception type: " << error.what();
    }
}

}  // namespace NumericsTest
