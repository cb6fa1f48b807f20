// A read of outside input under the capped operator new (tests/support/allocation_cap.h): no
// single allocation above 16 times the input's size (at least 1 MiB), so that no count the input
// cannot hold sizes anything. A refused allocation stops the run once the read is done.
#pragma once

#include <cstddef>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/support/allocation_cap.h"

namespace fuzz {

template <typename Read>
void ReadUnderAllocationCap(std::size_t size, Read&& read) {
    allocation_cap::Arm(allocation_cap::ForFileSize(size));
    read();
    const std::size_t refused = allocation_cap::Refused();
    const std::size_t largest = allocation_cap::LargestRefused();
    allocation_cap::Disarm();
    FUZZ_CHECK(refused == 0, "an allocation of " + std::to_string(largest) +
                                 " bytes, above the cap of an input of " + std::to_string(size));
}

}  // namespace fuzz
