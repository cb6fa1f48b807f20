// Dense linear systems by Gaussian elimination with partial pivoting, and least squares with
// non-negative unknowns.
#pragma once

#include <vector>

namespace Numerics {

// x with a x = b for a square matrix a (row-major, n x n, n = b.size()), by Gaussian elimination
// with partial pivoting. Throws std::invalid_argument when the sizes do not match and
// std::domain_error when a is singular (a pivot below 1e-14 of the largest entry of a).
std::vector<double> SolveLinearSystem(std::vector<double> a, std::vector<double> b);

// The x >= 0 that minimises |W^1/2 (y - A x)|^2 given its normal equations, normal = A'WA
// (row-major, n x n) and rhs = A'Wy, by the active-set method of Lawson & Hanson ("Solving Least
// Squares Problems", 1974, chapter 23) on the normal equations. The unknowns are scaled to a unit
// diagonal and `ridge` is added to it: a faint pull of each unknown towards 0, which keeps the
// solution unique and continuous where columns of A are nearly alike (two peaks at almost one
// position share their intensity) at the price of a relative bias of about `ridge`. An unknown
// whose diagonal is not positive (a column that is zero wherever it is weighted) is 0. Throws
// std::invalid_argument when the sizes do not match or ridge is not positive and finite.
std::vector<double> SolveNonNegative(const std::vector<double>& normal,
                                     const std::vector<double>& rhs, double ridge);

}  // namespace Numerics
