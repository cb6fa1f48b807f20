// The content of a cell in P1: images on one site count once, whatever order, wrap or bucket
// brings them together.
#include "server/numerics/cell_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "server/numerics/random_stream.h"
#include "test_structures.h"

namespace {

using namespace NumericsTest;

TEST(CellContent, AtomsOnSpecialPositionsHaveTheirSiteMultiplicity) {
    struct Case {
        const char* name;
        std::vector<Atom> asymmetric;
        std::size_t atoms;
    };
    const Case kCases[] = {
        {"Ti at 2a, O at 4f", {{"Ti", 0, 0, 0, 1, 0.006}, {"O", 0.3048, 0.3048, 0, 1, 0.008}}, 6},
        {"O at a general position", {{"O", 0.31, 0.12, 0.07, 1, 0}}, 16},
        {"O at 4f, off by a third of the tolerance", {{"O", 0.3048, 0.3048, 0.3e-4, 1, 0}}, 4},
        {"O at 4f, off by twice the tolerance", {{"O", 0.3048, 0.3048, 2e-4, 1, 0}}, 8},
        {"Ti given twice at one site", {{"Ti", 0, 0, 0, 1, 0}, {"Ti", 0.5, 0.5, 0.5, 0.5, 0}}, 2},
        {"Ti and O at one site", {{"Ti", 0, 0, 0, 1, 0}, {"O", 0, 0, 0, 1, 0}}, 4},
        {"a site across the cell's edge", {{"O", 0.99996, 0.99996, 0.00003, 1, 0}}, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Atom> content = Numerics::CellContent(c.asymmetric, RutileOperators());
        EXPECT_EQ(content.size(), c.atoms);
        for (const Atom& atom : content) {
            for (const double v : {atom.x, atom.y, atom.z}) {
                EXPECT_TRUE(v >= 0.0 && v < 1.0) << v;
            }
        }
    }
    // The first of the atoms on one site is the one kept, with its occupancy.
    const std::vector<Atom> twice = Numerics::CellContent(
        {{"Ti", 0, 0, 0, 1, 0}, {"Ti", 0.5, 0.5, 0.5, 0.5, 0}}, RutileOperators());
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[1].occupancy, 1.0);
    // Rutile's cell as the test structure lists it.
    EXPECT_EQ(Numerics::CellContent(Rutile().atoms, {}).size(), 6u);
}

// The buckets find what comparing every pair finds: images crowded on a lattice of steps of 0.4
// tolerance across the cell's edge, so that many lie within the tolerance of one another.
TEST(CellContent, DistinctSitesKeepWhatComparingEveryPairKeeps) {
    Numerics::RandomStream random(5);
    Numerics::DistinctSites sites;
    for (const std::size_t count : {1u, 7u, 60u, 3000u}) {
        std::vector<Numerics::Vector3> images;
        std::vector<std::size_t> labels;
        for (std::size_t i = 0; i < count; ++i) {
            Numerics::Vector3 p;
            for (double& v : p) {
                v = Numerics::WrapFraction(0.9992 + 0.4e-4 * std::floor(random.Uniform() * 40));
            }
            images.push_back(p);
            labels.push_back(random.Uniform() < 0.5 ? 0 : 1);
        }
        std::vector<char> kept;
        sites.Mark(images, labels, kept);
        std::vector<std::size_t> expected;
        const auto near = [](double u, double v) {
            const double d = std::fabs(u - v);
            return d < Numerics::kSameSiteTolerance ||
                   std::fabs(d - 1.0) < Numerics::kSameSiteTolerance;
        };
        for (std::size_t i = 0; i < count; ++i) {
            bool seen = false;
            for (const std::size_t j : expected) {
                seen =
                    seen || (labels[j] == labels[i] && near(images[j][0], images[i][0]) &&
                             near(images[j][1], images[i][1]) && near(images[j][2], images[i][2]));
            }
            if (!seen) expected.push_back(i);
            EXPECT_EQ(kept[i], seen ? 0 : 1) << "image " << i << " of " << count;
        }
    }
}

}  // namespace
