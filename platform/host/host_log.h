// The stand-in host's call log and fault plan. Every host call a component makes is logged with
// its arguments, spelt by the formatters below; a planned fault makes a call fail with a chosen
// status and host text, recorded as the framework's last error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qor/qor_types.h"
#include "wemu/wemu.h"

namespace Host {

class CallLog {
public:
    static void Record(const std::string& entry);
    static const std::vector<std::string>& Entries();
    // Entries that start with the given text ("IPKGridSheet::put_Cell"), in order.
    static std::vector<std::string> EntriesOf(const std::string& prefix);
    static bool Contains(const std::string& entry);
    static void Clear();
    // Off, calls are no longer written down (a long run measures the module, not the log); the
    // fault plan still counts them. On by default.
    static void SetRecording(bool recording);
    static bool IsRecording();
};

// While it lives, calls are not written down: what the host does on its own behalf (the simulated
// server reading a job's structure) is no call of a component's. The recording is then as before.
class UnloggedCalls {
public:
    UnloggedCalls() : m_recording(CallLog::IsRecording()) { CallLog::SetRecording(false); }
    ~UnloggedCalls() { CallLog::SetRecording(m_recording); }
    UnloggedCalls(const UnloggedCalls&) = delete;
    UnloggedCalls& operator=(const UnloggedCalls&) = delete;

private:
    bool m_recording;
};

// Makes the n-th call (1-based) of "Interface::Method" fail, or every call when n is 0. A planned
// success status (S_FALSE) makes the call succeed at once without its out values: an interface
// slot stays as the caller handed it over (null).
void PlanFault(const std::string& call, HRESULT status, const std::string& hostText = std::string(),
               int nth = 0);
void ClearFaults();
// Logs the call ("Interface::Method" followed by its arguments, if any) and answers the planned
// status, or S_OK. A failure is also recorded as the framework's last error with the host text.
HRESULT Enter(const char* call, const std::string& arguments = std::string());

// Clears the log, the fault plan and the last error; a test calls it between cases.
void ResetObservations();

// How the host spells an argument in its log; the documents write their fields the same way.
// Shortest text that reads back as the same double, in the "C" locale.
std::string FormatNumber(double value);
// A status or a flag word in hexadecimal: "0x0", "0x80004001".
std::string FormatHex(std::uint32_t value);
// A text as one field: '%', blanks, control and non-ASCII bytes written as %XX.
std::string EncodeField(std::string_view text);
// A value as one field: "empty", "i4:3", "r8:27.45", "bool:true", "text:Ti%20site". Other integer
// kinds are written as i4, single precision as r8, any other kind as empty.
std::string ValueField(const QorVariant& value);
// A text on one line: backslash, line breaks and tabs escaped (read back by UnescapeLine).
std::string EscapeLine(std::string_view text);
// A text in double quotes, with backslash, quote, line breaks and tabs escaped.
std::string Quote(std::string_view text);
// A grid cell: texts quoted, numbers plain, "empty" for nothing.
std::string LoggedValue(const QorVariant& value);

}  // namespace Host

// Enters a host call and returns its planned status, if any.
#define HOST_ENTER(call, ...)                                    \
    do {                                                         \
        HRESULT hostFault_ = ::Host::Enter(call, ##__VA_ARGS__); \
        if (hostFault_ != S_OK) return hostFault_;               \
    } while (0)
