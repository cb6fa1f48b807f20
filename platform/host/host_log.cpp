// Call log and fault plan of the stand-in host.
#include "host/host_log.h"

#include <map>

#include "qor/qor_result.h"

namespace Host {
namespace {
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

struct Fault {
    HRESULT status;
    std::string text;
    int nth;
};
std::map<std::string, Fault>& Faults() {
    static std::map<std::string, Fault> faults;
    return faults;
}
std::map<std::string, int>& CallCounts() {
    static std::map<std::string, int> counts;
    return counts;
}
}  // namespace

void CallLog::Record(const std::string& entry) {
    Log().push_back(entry);
}
const std::vector<std::string>& CallLog::Entries() {
    return Log();
}

std::vector<std::string> CallLog::EntriesOf(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& entry : Log())
        if (entry.compare(0, prefix.size(), prefix) == 0) found.push_back(entry);
    return found;
}

bool CallLog::Contains(const std::string& entry) {
    for (const std::string& logged : Log())
        if (logged == entry) return true;
    return false;
}

void CallLog::Clear() {
    Log().clear();
    CallCounts().clear();
}

void PlanFault(const std::string& call, HRESULT status, const std::string& hostText, int nth) {
    Faults()[call] =
        Fault{status, hostText.empty() ? "Host call " + call + " failed." : hostText, nth};
    CallCounts()[call] = 0;
}

void ClearFaults() {
    Faults().clear();
}

HRESULT Enter(const char* call, const std::string& arguments) {
    std::string name(call);
    Log().push_back(arguments.empty() ? name : name + " " + arguments);
    int count = ++CallCounts()[name];
    auto found = Faults().find(name);
    if (found == Faults().end()) return S_OK;
    const Fault& fault = found->second;
    if (fault.nth != 0 && fault.nth != count) return S_OK;
    QorResult::SetLastError(fault.status, fault.text);
    return fault.status;
}

void ResetObservations() {
    CallLog::Clear();
    ClearFaults();
    QorResult::ClearLastError();
}

}  // namespace Host
