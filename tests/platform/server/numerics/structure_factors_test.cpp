#include "server/numerics/structure_factors.h"

#include "server/numerics/emission_lines.h"
#include "test_structures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>

namespace NumericsTest {
namespace {

using namespace Numerics;

// A triclinic P1 cell of 37 atoms of six elements at seeded random positions, with their own
// displacements and occupancies: no symmetry, no centre.
Structure RandomCell(std::size_t count = 37) {
    std::mt19937 random(37);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* elements[] = {"O", "C", "N", "Si", "Fe", "Ba"};
    Structure cell{{7.3, 8.1, 9.4, 84.0, 97.0, 103.0}, {}};
    for (std::size_t i = 0; i < count; ++i) {
        cell.atoms.push_back({elements[i % 6], unit(random), unit(random), unit(random),
                              0.5 + 0.5 * unit(random), 0.002 + 0.03 * unit(random)});
    }
    return cell;
}

// Every reflection (one of each Friedel pair) with 2 theta up to `last` at the wavelength.
std::vector<Hkl> ReflectionsTo(const UnitCell& cell, double last, double wavelength) {
    PatternSettings settings;
    settings.twoThetaMin = 0.0;
    settings.twoThetaMax = last;
    settings.lines = {{wavelength, 1.0}};
    std::vector<Hkl> hkl;
    for (const ReflectionSet& set : EnumerateReflectionSets(cell, {}, settings))
        hkl.push_back(set.hkl);
    return hkl;
}

std::vector<std::complex<double>> Computed(const Structure& s, const std::vector<Hkl>& hkl) {
    StructureFactorKernel kernel;
    kernel.SetReflections(ReciprocalMetricOf(s.cell), hkl);
    std::vector<std::complex<double>> f;
    kernel.Compute(Scatterers(s.atoms), f);
    return f;
}

// Every F within `tolerance` of the largest |F| of the direct sum.
void ExpectDirectSum(const Structure& s, const std::vector<Hkl>& hkl,
                     const std::vector<std::complex<double>>& f, double tolerance = 1e-9) {
    ASSERT_EQ(f.size(), hkl.size());
    std::vector<std::complex<double>> direct;
    double largest = 0.0;
    for (const Hkl& r : hkl) {
        direct.push_back(DirectStructureFactor(s.atoms, s.cell, r.h, r.k, r.l));
        largest = std::max(largest, std::abs(direct.back()));
    }
    for (std::size_t i = 0; i < hkl.size(); ++i)
        ASSERT_LE(std::abs(f[i] - direct[i]), tolerance * largest)
            << hkl[i].h << " " << hkl[i].k << " " << hkl[i].l << ": " << f[i] << " against "
            << direct[i];
}

TEST(StructureFactors, EqualTheDirectSumOfALowSymmetryCellToHighAngle) {
    const Structure cell = RandomCell();
    const std::vector<Hkl> hkl = ReflectionsTo(cell.cell, 150.0, FindAnode("Mo").kAlpha1);
    ASSERT_GT(hkl.size(), 20000u);
    OnEveryVectorPath([&] { ExpectDirectSum(cell, hkl, Computed(cell, hkl)); });
}

// A caller that scores trial structures keeps one kernel and one Scatterers per part it moves:
// the parts' shares add up to the whole, and a moved atom's share follows it.
TEST(StructureFactors, SharesOfPartsAddUpAndFollowMovedAtoms) {
    const Structure cell = RandomCell();
    // Any order, duplicates, both Friedel mates and gaps within rows.
    std::vector<Hkl> hkl = ReflectionsTo(cell.cell, 90.0, FindAnode("Cu").kAlpha1);
    std::mt19937 random(5);
    std::shuffle(hkl.begin(), hkl.end(), random);
    hkl.resize(hkl.size() / 3);
    hkl.push_back(hkl.front());
    hkl.push_back({-hkl[1].h, -hkl[1].k, -hkl[1].l});
    hkl.push_back({0, 0, 0});

    const std::vector<Atom> first(cell.atoms.begin(), cell.atoms.begin() + 20);
    const std::vector<Atom> second(cell.atoms.begin() + 20, cell.atoms.end());
    StructureFactorKernel kernel;
    kernel.SetReflections(ReciprocalMetricOf(cell.cell), hkl);
    Scatterers firstPart(first);
    const Scatterers secondPart(second);
    std::vector<std::complex<double>> f1, f2;
    kernel.Compute(firstPart, f1);
    kernel.Compute(secondPart, f2);
    std::vector<std::complex<double>> sum(hkl.size());
    for (std::size_t i = 0; i < hkl.size(); ++i) sum[i] = f1[i] + f2[i];
    ExpectDirectSum(cell, hkl, sum);

    Structure moved{cell.cell, first};
    moved.atoms[3].x += 0.21;
    moved.atoms[3].z -= 0.43;
    firstPart.SetPosition(3, moved.atoms[3].x, moved.atoms[3].y, moved.atoms[3].z);
    kernel.Compute(firstPart, f1);
    ExpectDirectSum(moved, hkl, f1);
    ExpectThrowWith<std::invalid_argument>([&] { firstPart.SetPosition(20, 0, 0, 0); },
                                           "atom 20 of 20");
    ExpectThrowWith<std::invalid_argument>([&] { firstPart.SetPosition(0, 0, NAN, 0); },
                                           "coordinate y");
}

// Temperature factors that underflow within a run stay exact (no NaN, no lost terms), and atoms
// beyond one block of phase tables (a needle cell with long rows) are summed across blocks.
TEST(StructureFactors, ExtremeDisplacementsAndManyAtomsStayExact) {
    Structure soft{{3.1, 3.4, 2.9, 90, 90, 90},
                   {{"Pb", 0.1, 0.2, 0.3, 1, 0.0},
                    {"O", 0.6, 0.1, 0.8, 1, 500.0},
                    {"O", 0.3, 0.7, 0.4, 1, 2.0}}};
    const std::vector<Hkl> hkl = ReflectionsTo(soft.cell, 170.0, 0.3);
    OnEveryVectorPath([&] {
        const std::vector<std::complex<double>> f = Computed(soft, hkl);
        ExpectDirectSum(soft, hkl, f, 1e-12);
        EXPECT_TRUE(
            std::all_of(f.begin(), f.end(), [](auto v) { return std::isfinite(v.real()); }));
    });

    Structure needle = RandomCell(700);
    needle.cell = {3.1, 3.3, 300.0, 90.0, 91.0, 90.0};
    const std::vector<Hkl> long_rows = ReflectionsTo(needle.cell, 60.0, FindAnode("Cu").kAlpha1);
    ExpectDirectSum(needle, long_rows, Computed(needle, long_rows));
}

TEST(StructureFactors, InvalidAtomsAndReflectionsAreRefused) {
    ExpectThrowWith<std::invalid_argument>(
        [] {
            Scatterers({{"Xx", 0, 0, 0, 1, 0}});
        },
        "unknown element in atom label 'Xx'");
    ExpectThrowWith<std::invalid_argument>(
        [] {
            Scatterers({{"O", 0, 0, 0, -1, 0}});
        },
        "occupancy");
    ExpectThrowWith<std::invalid_argument>([] { Scatterers({{"O", 0, 0, 0, 1, NAN}}); }, "Uiso");
    StructureFactorKernel kernel;
    ExpectThrowWith<std::invalid_argument>(
        [&] {
            kernel.SetReflections(ReciprocalMetric{}, {{0, 0, 3'000'000}});
        },
        "index");
    // No atoms, no reflections: nothing to add.
    std::vector<std::complex<double>> f;
    kernel.SetReflections(ReciprocalMetric{}, {{1, 0, 0}});
    kernel.Compute(Scatterers(std::vector<Atom>{}), f);
    EXPECT_EQ(f, std::vector<std::complex<double>>(1));
    kernel.SetReflections(ReciprocalMetric{}, {});
    kernel.Compute(Scatterers({{"O", 0, 0, 0, 1, 0}}), f);
    EXPECT_TRUE(f.empty());
}

}  // namespace
}  // namespace NumericsTest
