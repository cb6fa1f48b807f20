// A replacement of the global operator new that refuses, and counts, any single allocation above
// a cap while it is armed: a reader of outside input must size nothing by a count it has not
// bounded by the file. Linked into the trajectory tests and the trajectory fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

namespace allocation_cap {

// The cap for reading a file of this many bytes: 16 times its size, at least 1 MiB.
std::size_t ForFileSize(std::uint64_t fileSize);

// Refuses allocations above `cap` bytes from now on (0: none refused).
void Arm(std::size_t cap);
void Disarm();
// Refused allocations since the last Arm, and the largest one asked for.
std::size_t Refused();
std::size_t LargestRefused();

// Armed for the length of a scope.
class Scope {
public:
    explicit Scope(std::size_t cap) { Arm(cap); }
    ~Scope() { Disarm(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace allocation_cap
