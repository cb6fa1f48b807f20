// The capped operator new: every form of new and delete goes through malloc and free (which the
// sanitizers still watch); an allocation above the armed cap fails as if memory had run out.
#include "tests/support/allocation_cap.h"

#include <cstdlib>
#include <new>

namespace {

// Plain statics: read inside operator new, so nothing here may allocate.
std::size_t g_cap = 0;
// Both counters start again at Arm and are left as they stand by Disarm, so a test can read them
// after its Scope has ended.
std::size_t g_refused = 0;
std::size_t g_largestRefused = 0;

// A cap of 0 means disarmed. The comparison is strict: with a cap of 1048576 a request for 1048576
// bytes passes, while 1048577 is refused and counted.
bool Refuse(std::size_t size) {
    if (g_cap == 0 || size <= g_cap) return false;
    ++g_refused;
    if (size > g_largestRefused) g_largestRefused = size;
    return true;
}

// Returns null for a refusal and for real exhaustion alike, leaving the caller to throw or hand
// the null on. The plain forms pass alignment 0, which leads to malloc.
void* Allocate(std::size_t size, std::size_t alignment) {
    if (Refuse(size)) return nullptr;
    // malloc(0) may return null, which AllocateOrThrow would take for a failure, yet new must give
    // a pointer for size 0.
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* memory = nullptr;
    // Memory from posix_memalign is released by free as well, so the aligned deletes below need no
    // path of their own.
    if (posix_memalign(&memory, alignment, size) != 0) return nullptr;
    return memory;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* memory = Allocate(size, alignment);
    if (!memory) throw std::bad_alloc();
    return memory;
}

}  // namespace

namespace allocation_cap {

// The minimum holds up to 65536 bytes: a file of 10000 bytes gives 160000 and so gets 1048576, one
// of 100000 gets 1600000.
std::size_t ForFileSize(std::uint64_t fileSize) {
    const std::uint64_t kMinimum = 1 << 20;
    std::uint64_t cap = 16 * fileSize;
    return std::size_t(cap < kMinimum ? kMinimum : cap);
}

// Caps do not nest: a second Arm replaces the first and clears its counts.
void Arm(std::size_t cap) {
    g_refused = 0;
    g_largestRefused = 0;
    g_cap = cap;
}

void Disarm() {
    g_cap = 0;
}

std::size_t Refused() {
    return g_refused;
}

std::size_t LargestRefused() {
    return g_largestRefused;
}

}  // namespace allocation_cap

void* operator new(std::size_t size) {
    return AllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size, 0);
}
// A refused request is counted here too, but comes back as null instead of bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, std::size_t(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, std::size_t(alignment));
}

// free ignores null, as delete must.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
