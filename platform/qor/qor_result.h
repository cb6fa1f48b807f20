// The framework's error value and the per-thread last error that host calls leave behind.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "wemu/wemu.h"

// A status, an English message and the last-description action (0: this message stands alone;
// 1: the host's last description may be appended by whoever shows it).
class QorResult {
public:
    QorResult() = default;
    QorResult(HRESULT status, std::string message, int action = 0)
        : m_status(status), m_message(std::move(message)), m_action(action) {}

    HRESULT Status() const { return m_status; }
    const std::string& Message() const { return m_message; }
    int Action() const { return m_action; }
    bool Failed() const { return FAILED(m_status); }

    // Records a status and its description as the thread's last error.
    static void SetLastError(HRESULT status);
    static void SetLastError(HRESULT status, const std::string& description);
    // The recorded last error as a result (status and description).
    static QorResult LastError();
    // As LastError, but never a success: a recorded success becomes E_UNEXPECTED.
    static QorResult LastErrorCheckNotS_OK();
    // The recorded last error when it carries this status, else the standard result of it.
    static QorResult LastErrorCheckHRESULT(HRESULT status);
    static HRESULT LastStatus();
    static std::string LastDescription();
    static void ClearLastError();

    static std::string StandardDescription(HRESULT status);
    static QorResult Standard(HRESULT status) {
        return QorResult(status, StandardDescription(status), 0);
    }
    // Description carried by a dispatch call's exception information (or the standard one).
    static std::string ExcepInfoDescription(HRESULT status, const EXCEPINFO* info);
    // Fills the caller's exception information and answers the status Invoke returns.
    HRESULT CopyToExcepInfo(EXCEPINFO* info) const;

private:
    HRESULT m_status = S_OK;
    std::string m_message;
    int m_action = 0;
};

namespace Qor {

// The five handlers of the guard; each records the error for the caller (error info under the
// class and interface) and returns the status to hand back.
HRESULT CaughtQorResult(const QorResult& result, REFCLSID clsid, REFIID iid);
HRESULT CaughtHRESULT(HRESULT status, REFCLSID clsid, REFIID iid);
HRESULT CaughtStdBadAlloc(const std::bad_alloc& error, REFCLSID clsid, REFIID iid);
HRESULT CaughtStdException(const std::exception& error, REFCLSID clsid, REFIID iid);
HRESULT CaughtAnything(REFCLSID clsid, REFIID iid);
void DiagnoseEntryToGenericCatch();

// Raises the framework's error for a failed interface query.
[[noreturn]] void QueryInterfaceFailure(HRESULT status, REFIID iid);

// Raises E_POINTER before a call through a null reference.
[[noreturn]] void RaiseNullDereference();
template <typename T>
T* CheckNullDereference(T* pointer) {
    if (!pointer) RaiseNullDereference();
    return pointer;
}

}  // namespace Qor

// Runs an operation body; turns whatever it raises into the returned status through the five
// framework handlers, in their fixed order.
template <typename Body>
HRESULT CaughtToResult(REFCLSID clsid, REFIID iid, Body&& body) {
    try {
        return body();
    } catch (const QorResult& result) {
        return Qor::CaughtQorResult(result, clsid, iid);
    } catch (HRESULT status) {
        return Qor::CaughtHRESULT(status, clsid, iid);
    } catch (const std::bad_alloc& error) {
        return Qor::CaughtStdBadAlloc(error, clsid, iid);
    } catch (const std::exception& error) {
        return Qor::CaughtStdException(error, clsid, iid);
    } catch (...) {
        return Qor::CaughtAnything(clsid, iid);
    }
}

// The guard with the null identifiers, for shared glue and internal operations.
template <typename Body>
HRESULT CaughtToResult(Body&& body) {
    return CaughtToResult(GUID_NULL, GUID_NULL, std::forward<Body>(body));
}

// The status rule: a non-zero status is recorded as the last error, a negative one raises it.
inline void RecordStatus(HRESULT status) {
    if (status != S_OK) QorResult::SetLastError(status);
}
inline void CheckStatus(HRESULT status) {
    RecordStatus(status);
    if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
}
// As CheckStatus, but a failure raises the recorded error exactly as it stands (LastError): the
// way a caller passes on the status of an operation that ran in a guard of its own.
inline void PassOnStatus(HRESULT status) {
    RecordStatus(status);
    if (FAILED(status)) throw QorResult::LastError();
}
// As CheckStatus, but a failure raises the module's own message instead.
inline void CheckStatus(HRESULT status, HRESULT raised, const char* message, int action = 0) {
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(raised, message, action);
}
