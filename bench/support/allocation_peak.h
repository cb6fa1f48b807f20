// The global operator new and delete, replaced in the benchmark that compiles allocation_peak.cpp
// in, count the bytes live, so that a benchmark can measure the peak of what a call allocates.
#pragma once

#include <cstddef>

namespace AllocationPeak {

// Starts a measurement: the bytes live now, from which the peak is counted.
std::size_t Begin();
// The most bytes live since Begin, beyond those live at Begin.
std::size_t Since(std::size_t begun);

}  // namespace AllocationPeak
