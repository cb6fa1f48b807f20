// Every allocation of the process is counted (the block carries its size in front of it).
#include "bench/support/allocation_peak.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

void* operator new(std::size_t size) {
    // The size goes in front of the block, in a header as large as max_align_t, so that the
    // pointer handed out keeps malloc's alignment.
    void* block = std::malloc(size + sizeof(std::max_align_t));
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    std::size_t live = g_live += size;
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this value is stored or another thread
    // has recorded one at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + sizeof(std::max_align_t);
}
void operator delete(void* pointer) noexcept {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - sizeof(std::max_align_t);
    g_live -= *static_cast<std::size_t*>(block);
    std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept {
    operator delete(pointer);
}

namespace AllocationPeak {

std::size_t Begin() {
    const std::size_t live = g_live.load();
    // Forgets any earlier peak, so a second Begin restarts a measurement still under way.
    g_peak = live;
    return live;
}

std::size_t Since(std::size_t begun) {
    return g_peak.load() - begun;
}

}  // namespace AllocationPeak
