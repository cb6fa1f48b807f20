// A host fault chosen by the fuzzer's bytes, so that the error paths of a reader (a host call that
// fails half-way through a grid or a stream) are explored as well as its good paths.
#pragma once

#include <initializer_list>
#include <string>

#include "fuzz/fuzz_check.h"
#include "host/host_log.h"

namespace fuzz {

constexpr HRESULT kPlannedStatus = E_FAIL;
constexpr char kPlannedText[] = "Planned fault of the fuzzer.";

struct PlannedFault {
    std::string call;  // empty: none
    int nth = 0;

    bool Active() const { return !call.empty(); }
    // The planned call has failed at least once: from there on any failure of the operation is
    // an honest outcome (the module may wrap the host's text in its own message), and only what
    // no failure excuses (a crash, a leak, a document left in a bulk update) is checked.
    bool Fired() const {
        if (!Active()) return false;
        std::size_t calls = 0;
        for (const std::string& entry : Host::CallLog::Entries())
            if (entry == call || entry.compare(0, call.size() + 1, call + " ") == 0) ++calls;
        return calls >= static_cast<std::size_t>(nth == 0 ? 1 : nth);
    }
};

// Two bytes: which call fails (0 and most other values plan none, and so does an input that has
// run out) and which of its calls (0: every one).
inline PlannedFault PlanFault(ByteCursor& bytes, std::initializer_list<const char*> calls) {
    std::size_t choice = bytes.Byte();
    int nth = bytes.Byte() % 8;
    if (choice == 0 || choice > calls.size()) return PlannedFault{};
    PlannedFault fault{calls.begin()[choice - 1], nth};
    Host::PlanFault(fault.call, kPlannedStatus, kPlannedText, nth);
    return fault;
}

}  // namespace fuzz
