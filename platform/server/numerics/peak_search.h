// Peak search in a measured pattern: smoothed maxima, and the Savitzky-Golay parabola vertex.
#pragma once

#include <cstddef>
#include <vector>

namespace Numerics {

struct FoundPeak {
    double twoTheta = 0.0;   // degrees
    double intensity = 0.0;  // height, in the units of the pattern
    std::size_t index = 0;   // grid point of the maximum sample
};

// Both finders take a pattern on a strictly increasing, (nearly) uniform two-theta grid and
// return at most maxPeaks peaks at or after startTwoTheta whose height is at least cutoff
// (intensity units): the strongest when more are found, in ascending two-theta.
//
// A peak is a maximum of the smoothed pattern (its difference changes sign from + to -, the
// middle of a flat top) that is also the largest smoothed value within one smoothing window on
// either side. Two neighbouring maxima count as two peaks only when they are more than a window
// apart and the smoothed pattern dips between them by at least 5 times its noise (estimated from
// the residual of the smoothing between them) below the lower; otherwise the higher is kept. So
// noise riding on a broad peak or on the background above the cut-off does not break it into a
// storm of false peaks, while resolved peaks (a K-alpha doublet at high angle) stay apart.
//
// A pattern measured with both K-alpha lines gives one peak per reflection: a maximum where a
// stronger peak's K-alpha-2 partner falls, at the one split dlambda / lambda that the pattern's
// doublets share and with about half that peak's height, is not reported (recognised from the
// separations alone, as the search is given no wavelength; a lone doublet stays two peaks).
//
// Fewer than three points give no peak, as does a flat or all-zero pattern. Throws
// std::invalid_argument for mismatched sizes, a non-finite value (NaN or infinity in the pattern,
// the start or the cut-off) or a grid that does not increase strictly.

// Smooths with a 5-point moving average and reports the largest raw sample within the window
// around each smoothed maximum: its grid two-theta and height.
std::vector<FoundPeak> FindPeaksSimple(const std::vector<double>& twoTheta,
                                       const std::vector<double>& intensity, double startTwoTheta,
                                       double cutoff, std::size_t maxPeaks);

// Savitzky-Golay smoothing with a polynomial of the given order over 2 order + 1 points (an order
// below 2 is taken as 2, the lowest that describes a peak top; above 10 throws
// std::invalid_argument), then the parabola through the three smoothed samples around each
// maximum: reports its vertex (two-theta between grid points, height).
std::vector<FoundPeak> FindPeaksParabola(const std::vector<double>& twoTheta,
                                         const std::vector<double>& intensity, double startTwoTheta,
                                         double cutoff, std::size_t maxPeaks, int polynomialOrder);

}  // namespace Numerics
