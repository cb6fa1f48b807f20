// Dense linear systems by Gaussian elimination with partial pivoting.
#include "server/numerics/linear_solve.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Numerics {

std::vector<double> SolveLinearSystem(std::vector<double> a, std::vector<double> b) {
    const std::size_t n = b.size();
    if (a.size() != n * n)
        throw std::invalid_argument("linear system: matrix and right-hand side do not match");
    double largest = 0.0;
    for (const double value : a) largest = std::fmax(largest, std::fabs(value));
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < n; ++row) {
            if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) pivot = row;
        }
        if (!(std::fabs(a[pivot * n + col]) > 1e-14 * largest))
            throw std::domain_error("linear system is singular");
        if (pivot != col) {
            for (std::size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        for (std::size_t row = col + 1; row < n; ++row) {
            const double factor = a[row * n + col] / a[col * n + col];
            for (std::size_t c = col; c < n; ++c) a[row * n + c] -= factor * a[col * n + c];
            b[row] -= factor * b[col];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t c = i + 1; c < n; ++c) sum -= a[i * n + c] * x[c];
        x[i] = sum / a[i * n + i];
    }
    return x;
}

}  // namespace Numerics
