// The peak-search entries of the server library.
#include <stdexcept>
#include <vector>

#include "qor/qor_types.h"
#include "server/numerics/peak_search.h"
#include "server/server_library.h"
#include "server/server_state.h"

namespace {
// Two peak searches share one frame: the entry is announced, the arguments are checked, the
// caller's arrays are copied into vectors, a numerical search runs, and this helper copies the
// peaks back. They differ in the search they call and in the Savitzky-Golay order the second one
// takes. The caller owns the output arrays, and maxPeaks is their capacity.
void Report(const std::vector<Numerics::FoundPeak>& peaks, double* peakTwoTheta, double* peakHeight,
            LONG maxPeaks, LONG* found) {
    // Keeps the writes within the caller's arrays whatever the search returns: with room for 20
    // and 35 peaks, the first 20 are copied and 20 is reported.
    std::size_t count = std::min(peaks.size(), static_cast<std::size_t>(maxPeaks));
    for (std::size_t i = 0; i < count; ++i) {
        peakTwoTheta[i] = peaks[i].twoTheta;
        peakHeight[i] = peaks[i].intensity;
    }
    *found = static_cast<LONG>(count);
}

// Must run before the vectors are built, since a negative n or a null array would make an invalid
// range.
void CheckArguments(const double* twoTheta, const double* intensity, LONG n,
                    const double* peakTwoTheta, const double* peakHeight, LONG maxPeaks,
                    const LONG* found) {
    if (n < 0 || maxPeaks < 0) throw std::invalid_argument("a negative point or peak count");
    // Null arrays are accepted where their count is zero, but the found counter is required.
    if ((n > 0 && (!twoTheta || !intensity)) || (maxPeaks > 0 && (!peakTwoTheta || !peakHeight)) ||
        !found)
        throw std::invalid_argument("no arrays for the peak search");
}
}  // namespace

void Find_peak(double* twoTheta, double* intensity, LONG n, double cutoff, double startTwoTheta,
               double* peakTwoTheta, double* peakHeight, LONG maxPeaks, LONG* found, LONG* status) {
    try {
        // Comes before the argument check, hence its own null test, so each early exit leaves a
        // count of zero.
        if (found) *found = 0;
        // When entry is refused, nothing more is written here; the status pointer was handed to
        // EnterEntry.
        if (!Server::EnterEntry("Find_peak",
                                QorFormat("n=%1 cutoff=%2 start=%3 maxPeaks=%4", n, cutoff,
                                          startTwoTheta, maxPeaks),
                                status))
            return;
        CheckArguments(twoTheta, intensity, n, peakTwoTheta, peakHeight, maxPeaks, found);
        std::vector<double> x(twoTheta, twoTheta + n), y(intensity, intensity + n);
        Report(Numerics::FindPeaksSimple(x, y, startTwoTheta, cutoff,
                                         static_cast<std::size_t>(maxPeaks)),
               peakTwoTheta, peakHeight, maxPeaks, found);
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    }
}

// Follows the steps of Find_peak; the order is passed on to the search along with the cutoff and
// start.
void Find_peak_parabola(double* twoTheta, double* intensity, LONG n, LONG savitzkyGolayOrder,
                        double cutoff, double startTwoTheta, double* peakTwoTheta,
                        double* peakHeight, LONG maxPeaks, LONG* found, LONG* status) {
    try {
        if (found) *found = 0;
        if (!Server::EnterEntry("Find_peak_parabola",
                                QorFormat("n=%1 order=%2 cutoff=%3 start=%4 maxPeaks=%5", n,
                                          savitzkyGolayOrder, cutoff, startTwoTheta, maxPeaks),
                                status))
            return;
        CheckArguments(twoTheta, intensity, n, peakTwoTheta, peakHeight, maxPeaks, found);
        std::vector<double> x(twoTheta, twoTheta + n), y(intensity, intensity + n);
        Report(Numerics::FindPeaksParabola(x, y, startTwoTheta, cutoff,
                                           static_cast<std::size_t>(maxPeaks), savitzkyGolayOrder),
               peakTwoTheta, peakHeight, maxPeaks, found);
        if (status) *status = 0;
    } catch (const std::exception& error) {
        Server::Fail(status, error.what());
    }
}
