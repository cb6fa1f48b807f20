// Dense linear systems by Gaussian elimination with partial pivoting.
#pragma once

#include <vector>

namespace Numerics {

// x with a x = b for a square matrix a (row-major, n x n, n = b.size()), by Gaussian elimination
// with partial pivoting. Throws std::invalid_argument when the sizes do not match and
// std::domain_error when a is singular (a pivot below 1e-14 of the largest entry of a).
std::vector<double> SolveLinearSystem(std::vector<double> a, std::vector<double> b);

}  // namespace Numerics
