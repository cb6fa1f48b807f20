// Call log and fault plan of the stand-in host, and its spelling of arguments.
#include "host/host_log.h"

#include <cctype>
#include <charconv>
#include <map>

#include "qor/qor_result.h"

namespace Host {
namespace {
// Keeps the call log, the planned faults and the per-call counters as function-local statics,
// created on first use and shared by the whole process. Enter is where they meet: it logs the
// call, raises the counter of its name and then looks for a fault planned under that same name.
// The remaining functions turn numbers, texts and variants into the spellings that log entries and
// document fields use.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

bool& Recording() {
    static bool recording = true;
    return recording;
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
    if (Recording()) Log().push_back(entry);
}
const std::vector<std::string>& CallLog::Entries() {
    // Hands out the live log, not a copy: later calls add to it and Clear empties it while the
    // caller holds the reference.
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

bool CallLog::IsRecording() {
    return Recording();
}

void CallLog::SetRecording(bool recording) {
    Recording() = recording;
}

void CallLog::Clear() {
    Log().clear();
    // The counters go with the log, so a fault that is still planned counts afresh: with nth 2,
    // the second call after the clear fails.
    CallCounts().clear();
}

void PlanFault(const std::string& call, HRESULT status, const std::string& hostText, int nth) {
    Faults()[call] =
        Fault{status, hostText.empty() ? "Host call " + call + " failed." : hostText, nth};
    // Makes nth relative to the planning: after five earlier calls, nth 1 hits the next call.
    CallCounts()[call] = 0;
}

void ClearFaults() {
    Faults().clear();
}

HRESULT Enter(const char* call, const std::string& arguments) {
    std::string name(call);
    // Logged before the fault is looked up, so a call that is made to fail still shows in the log.
    if (Recording()) Log().push_back(arguments.empty() ? name : name + " " + arguments);
    // Counted even while recording is off, so unlogged calls use up nth as well.
    int count = ++CallCounts()[name];
    auto found = Faults().find(name);
    if (found == Faults().end()) return S_OK;
    const Fault& fault = found->second;
    if (fault.nth != 0 && fault.nth != count) return S_OK;
    // A planned success such as S_FALSE leaves the last error alone; HOST_ENTER still returns
    // early on it, because it differs from S_OK.
    if (FAILED(fault.status)) QorResult::SetLastError(fault.status, fault.text);
    return fault.status;
}

void ResetObservations() {
    CallLog::Clear();
    ClearFaults();
    QorResult::ClearLastError();
}

std::string FormatNumber(double value) {
    char text[32];
    // Without a format or precision, to_chars picks the shortest round-trip spelling, which for a
    // double fits in 32 characters.
    auto [end, failure] = std::to_chars(text, text + sizeof text, value);
    return failure == std::errc() ? std::string(text, end) : std::string("nan");
}

std::string FormatHex(std::uint32_t value) {
    char text[16];
    auto [end, failure] = std::to_chars(text, text + sizeof text, value, 16);
    std::string digits(text, failure == std::errc() ? end : text);
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "0x" + digits;
}

std::string EncodeField(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // The percent sign is encoded too, or a decoder could not tell it from an escape. A blank
        // becomes %20, and the UTF-8 bytes C3 A9 become %C3%A9.
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        } else {
            encoded.push_back(c);
        }
    }
    return encoded;
}

std::string ValueField(const QorVariant& value) {
    if (value.IsInteger()) return "i4:" + std::to_string(value.GetInteger());
    if (value.IsReal()) return "r8:" + FormatNumber(value.Double());
    if (value.IsBool()) return value.Bool() ? "bool:true" : "bool:false";
    if (value.IsText()) return "text:" + EncodeField(value.Text());
    return "empty";
}

namespace {
// Backslash, line breaks and tabs written as escapes, and the quote too where it must be.
std::string Escaped(std::string_view text, bool quote) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '"':
                escaped += quote ? "\\\"" : "\"";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}
}  // namespace

std::string EscapeLine(std::string_view text) {
    return Escaped(text, false);
}

std::string Quote(std::string_view text) {
    return "\"" + Escaped(text, true) + "\"";
}

std::string LoggedValue(const QorVariant& value) {
    if (value.IsText()) return Quote(value.Text());
    if (value.IsBool()) return value.Bool() ? "true" : "false";
    if (value.IsInteger()) return std::to_string(value.GetInteger());
    if (value.IsReal()) return qor_detail::FormatDouble(value.Double());
    if (value.IsEmpty()) return "empty";
    // A kind without a spelling of its own shows its type number, where ValueField writes "empty".
    return "vt=" + std::to_string(value.Type());
}

}  // namespace Host
