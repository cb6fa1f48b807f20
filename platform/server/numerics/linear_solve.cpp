// Dense linear systems by Gaussian elimination with partial pivoting, and least squares with
// non-negative unknowns.
#include "server/numerics/linear_solve.h"

#include <algorithm>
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

namespace {

// The unconstrained minimum over the unknowns in `free` (the others 0) of the scaled system.
std::vector<double> SolveOn(const std::vector<double>& m, const std::vector<double>& b,
                            const std::vector<bool>& free) {
    const std::size_t n = b.size();
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < n; ++i)
        if (free[i]) index.push_back(i);
    std::vector<double> x(n, 0.0);
    if (index.empty()) return x;
    const std::size_t k = index.size();
    std::vector<double> a(k * k);
    std::vector<double> rhs(k);
    for (std::size_t r = 0; r < k; ++r) {
        rhs[r] = b[index[r]];
        for (std::size_t c = 0; c < k; ++c) a[r * k + c] = m[index[r] * n + index[c]];
    }
    const std::vector<double> solved = SolveLinearSystem(std::move(a), std::move(rhs));
    for (std::size_t r = 0; r < k; ++r) x[index[r]] = solved[r];
    return x;
}

}  // namespace

std::vector<double> SolveNonNegative(const std::vector<double>& normal,
                                     const std::vector<double>& rhs, double ridge) {
    const std::size_t n = rhs.size();
    if (normal.size() != n * n)
        throw std::invalid_argument("least squares: matrix and right-hand side do not match");
    if (!(ridge > 0.0) || !std::isfinite(ridge))
        throw std::invalid_argument("least squares: the ridge must be positive");
    // z = D^1/2 x with D the diagonal: the scaled matrix has a unit diagonal plus the ridge, so
    // that no pivot falls below about the ridge however the columns' magnitudes differ.
    std::vector<double> root(n, 0.0);
    std::vector<bool> usable(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = normal[i * n + i];
        usable[i] = d > 0.0 && std::isfinite(d);
        if (usable[i]) root[i] = std::sqrt(d);
    }
    std::vector<double> m(n * n, 0.0);
    std::vector<double> b(n, 0.0);
    for (std::size_t r = 0; r < n; ++r) {
        if (!usable[r]) continue;
        b[r] = rhs[r] / root[r];
        for (std::size_t c = 0; c < n; ++c)
            if (usable[c]) m[r * n + c] = normal[r * n + c] / (root[r] * root[c]);
        m[r * n + r] += ridge;
    }
    double largest = 0.0;
    for (const double value : b) largest = std::max(largest, std::fabs(value));
    const double tolerance = 1e-12 * largest;

    // A feasible start with every free unknown positive: the unconstrained solution, with the
    // unknowns that come out negative dropped until none does.
    std::vector<bool> free = usable;
    std::vector<double> z = SolveOn(m, b, free);
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (free[i] && !(z[i] > 0.0)) {
                free[i] = false;
                dropped = true;
            }
        }
        if (dropped) z = SolveOn(m, b, free);
    }
    // Lawson and Hanson from there: free the bound unknown whose gradient pulls it up most, and
    // step back along the segment whenever a free unknown would turn negative.
    for (std::size_t iteration = 0; iteration < 3 * n + 30; ++iteration) {
        std::size_t best = n;
        double steepest = tolerance;
        for (std::size_t j = 0; j < n; ++j) {
            if (free[j] || !usable[j]) continue;
            double gradient = b[j];
            for (std::size_t i = 0; i < n; ++i) gradient -= m[j * n + i] * z[i];
            if (gradient > steepest) {
                steepest = gradient;
                best = j;
            }
        }
        if (best == n) break;
        free[best] = true;
        for (;;) {
            const std::vector<double> s = SolveOn(m, b, free);
            double alpha = 1.0;
            bool blocked = false;
            for (std::size_t i = 0; i < n; ++i) {
                if (free[i] && !(s[i] > 0.0)) {
                    blocked = true;
                    alpha = std::min(alpha, z[i] / (z[i] - s[i]));
                }
            }
            if (!blocked) {
                z = s;
                break;
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (!free[i]) continue;
                z[i] += alpha * (s[i] - z[i]);
                if (!(z[i] > 0.0)) {
                    z[i] = 0.0;
                    free[i] = false;
                }
            }
        }
    }
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        if (usable[i]) x[i] = std::max(z[i], 0.0) / root[i];
    return x;
}

}  // namespace Numerics
