// Non-negative least squares on normal equations.
#include "server/numerics/linear_solve.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace NumericsTest {
namespace {

// The normal equations A'A, A'y of the columns and observations (unit weights).
struct Normal {
    std::vector<double> matrix;
    std::vector<double> rhs;
};

Normal NormalOf(const std::vector<std::vector<double>>& columns, const std::vector<double>& y) {
    const std::size_t n = columns.size();
    Normal normal{std::vector<double>(n * n, 0.0), std::vector<double>(n, 0.0)};
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < y.size(); ++i) normal.rhs[j] += columns[j][i] * y[i];
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < y.size(); ++i)
                normal.matrix[j * n + k] += columns[j][i] * columns[k][i];
    }
    return normal;
}

TEST(SolveNonNegative, ActiveBoundsAndFreeUnknowns) {
    const std::vector<std::vector<double>> columns = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    struct Case {
        std::vector<double> y;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{2, 3, 4, 9}, {2, 3, 4, 0}},   // exact and positive
        {{2, -3, 4, 3}, {1, 0, 3, 0}},  // the second held at 0; the fourth column is empty
        {{-1, -1, -1, -3}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Normal normal = NormalOf(columns, c.y);
        const std::vector<double> x = Numerics::SolveNonNegative(normal.matrix, normal.rhs, 1e-12);
        ASSERT_EQ(x.size(), c.expected.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(x[i], c.expected[i], 1e-6) << i;
    }
}

TEST(SolveNonNegative, TwinColumnsShareTheirValue) {
    // Two columns alike but for 1e-9: the ridge splits the sum evenly instead of +-1e9.
    const std::vector<std::vector<double>> columns = {{1, 2, 3, 4}, {1, 2, 3, 4 + 1e-9}};
    const Normal normal = NormalOf(columns, {2, 4, 6, 8});
    const std::vector<double> x = Numerics::SolveNonNegative(normal.matrix, normal.rhs, 1e-9);
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    EXPECT_NEAR(x[1], 1.0, 1e-3);
}

TEST(SolveNonNegative, RefusesMismatchedSizesAndABadRidge) {
    EXPECT_THROW(Numerics::SolveNonNegative({1, 0, 0}, {1, 1}, 1e-9), std::invalid_argument);
    EXPECT_THROW(Numerics::SolveNonNegative({1}, {1}, 0.0), std::invalid_argument);
}

}  // namespace
}  // namespace NumericsTest
