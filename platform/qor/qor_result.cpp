// The last error, the standard descriptions and the guard's five handlers.
#include "qor/qor_result.h"

#include <cstdio>
#include <map>

namespace {
// Turns failures into the status codes and descriptions that cross interface boundaries. One slot
// per thread holds the latest status with its text: host calls and the status checks fill it, and
// the LastError family reads it back as a value that can be thrown. When an operation body throws,
// CaughtToResult picks one of the handlers at the end, which publishes the error information,
// overwrites the slot and returns the status. Text already in the slot is therefore usable only
// until the next error is recorded.
struct LastErrorSlot {
    HRESULT status = S_OK;
    std::string description;
};
thread_local LastErrorSlot t_lastError;

// Records the error for the caller in the per-thread error slot, under the interface identifier.
void RecordErrorInfo(HRESULT status, const std::string& description, REFCLSID clsid, REFIID iid) {
    // The identifiers and description go into the error object, but the status does not, so the
    // slot keeps the status beside it. SetErrorInfo holds its own reference, and the creation
    // reference is given back here.
    IErrorInfo* info = WemuExports::CreateErrorInfo(iid, GuidToString(clsid), description);
    WemuExports::SetErrorInfo(0, info);
    info->Release();
    t_lastError.status = status;
    t_lastError.description = description;
}
}  // namespace

void QorResult::SetLastError(HRESULT status) {
    // A host call that failed has already recorded its own description under this status.
    if (t_lastError.status == status && !t_lastError.description.empty()) return;
    // An empty description under the same status also reaches this line. That is how a status
    // passed through CaughtHRESULT, which records no text, gains its standard wording when the
    // caller checks it.
    SetLastError(status, StandardDescription(status));
}

void QorResult::SetLastError(HRESULT status, const std::string& description) {
    t_lastError.status = status;
    t_lastError.description = description;
}

QorResult QorResult::LastError() {
    return QorResult(t_lastError.status, t_lastError.description, 0);
}

QorResult QorResult::LastErrorCheckNotS_OK() {
    QorResult result = LastError();
    // A recorded S_FALSE is replaced as well, since it is not a failure either. The description
    // stays as recorded; only the status changes.
    if (!result.Failed()) result.m_status = E_UNEXPECTED;
    return result;
}

QorResult QorResult::LastErrorCheckHRESULT(HRESULT status) {
    // A slot left by some earlier, different error must not lend its text to this status, so the
    // descriptions are used only when the statuses match.
    if (t_lastError.status == status) return LastError();
    return Standard(status);
}

HRESULT QorResult::LastStatus() {
    return t_lastError.status;
}
std::string QorResult::LastDescription() {
    return t_lastError.description;
}
void QorResult::ClearLastError() {
    t_lastError = LastErrorSlot{};
}

std::string QorResult::StandardDescription(HRESULT status) {
    static const std::map<HRESULT, const char*> kTexts = {
        {S_OK, "The operation completed successfully."},
        {S_FALSE, "The operation completed with a false result."},
        {E_NOTIMPL, "Not implemented."},
        {E_NOINTERFACE, "No such interface supported."},
        {E_POINTER, "Invalid pointer."},
        {E_ABORT, "Operation aborted."},
        {E_FAIL, "Unspecified error."},
        {E_UNEXPECTED, "Catastrophic failure."},
        {E_ACCESSDENIED, "Access is denied."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)."},
        {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class."},
        {REGDB_E_CLASSNOTREG, "Class not registered."},
        {CO_E_CLASSSTRING, "Invalid class string."},
        {TYPE_E_LIBNOTREGISTERED, "Library not registered."},
        {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
        {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
        {DISP_E_MEMBERNOTFOUND, "Member not found."},
        {DISP_E_PARAMNOTFOUND, "Parameter not found."},
        {DISP_E_TYPEMISMATCH, "Type mismatch."},
        {DISP_E_UNKNOWNNAME, "Unknown name."},
        {DISP_E_EXCEPTION, "Exception occurred."},
        {DISP_E_BADINDEX, "Invalid index."},
        {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    };
    auto found = kTexts.find(status);
    if (found != kTexts.end()) return found->second;
    char text[64];
    // The cast prints the bit pattern of a negative status: 0x80070002, which is not in the table,
    // gives "Error 0x80070002."
    std::snprintf(text, sizeof text, "Error 0x%08X.", static_cast<unsigned>(status));
    return text;
}

std::string QorResult::ExcepInfoDescription(HRESULT status, const EXCEPINFO* info) {
    // A description that is present wins, even when it is empty text.
    if (info && info->bstrDescription) return WemuExports::BstrToUtf8(info->bstrDescription);
    // Invoke reports a raised error as DISP_E_EXCEPTION, with the real reason in scode. With scode
    // E_ACCESSDENIED and no description the text is "Access is denied."; a zero scode falls back
    // to the returned status.
    return StandardDescription(info && info->scode ? info->scode : status);
}

HRESULT QorResult::CopyToExcepInfo(EXCEPINFO* info) const {
    // A success leaves the caller's structure untouched.
    if (!Failed()) return m_status;
    if (info) {
        *info = EXCEPINFO{};
        info->scode = m_status;
        // Both strings are newly allocated and pass to the caller along with the structure.
        info->bstrDescription = WemuExports::SysAllocStringUtf8(m_message);
        info->bstrSource = WemuExports::SysAllocStringUtf8("Quarzel");
    }
    // Returned even when the caller passed no structure, in which case the status and message are
    // not delivered.
    return DISP_E_EXCEPTION;
}

namespace Qor {

HRESULT CaughtQorResult(const QorResult& result, REFCLSID clsid, REFIID iid) {
    // The slot must be read before RecordErrorInfo replaces its text. The comparison keeps a
    // message that was itself taken from the slot from appearing twice.
    std::string description = result.Message();
    // Action 1: the message is followed by the host's own description of what failed.
    if (result.Action() == 1 && FAILED(t_lastError.status) &&
        t_lastError.description != description)
        description += t_lastError.description;
    RecordErrorInfo(result.Status(), description, clsid, iid);
    return result.Status();
}

HRESULT CaughtHRESULT(HRESULT status, REFCLSID clsid, REFIID iid) {
    // A raised status is a failure; a raised success code must not come back as success.
    if (SUCCEEDED(status)) status = E_UNEXPECTED;
    // The description is left empty on purpose of the slot's rule: a later SetLastError with this
    // status then supplies the standard text.
    RecordErrorInfo(status, std::string(), clsid, iid);
    return status;
}

HRESULT CaughtStdBadAlloc(const std::bad_alloc& error, REFCLSID clsid, REFIID iid) {
    RecordErrorInfo(E_OUTOFMEMORY, error.what(), clsid, iid);
    return E_OUTOFMEMORY;
}

HRESULT CaughtStdException(const std::exception& error, REFCLSID clsid, REFIID iid) {
    RecordErrorInfo(E_FAIL, error.what(), clsid, iid);
    return E_FAIL;
}

HRESULT CaughtAnything(REFCLSID clsid, REFIID iid) {
    DiagnoseEntryToGenericCatch();
    RecordErrorInfo(E_FAIL, "Internal Error", clsid, iid);
    return E_FAIL;
}

void DiagnoseEntryToGenericCatch() {}

void QueryInterfaceFailure(HRESULT status, REFIID iid) {
    // The thrown status is a failure even if the query reported success, so the guard cannot hand
    // back a success for it.
    throw QorResult(FAILED(status) ? status : E_NOINTERFACE,
                    "The object does not support the interface " + GuidToString(iid) + ".", 0);
}

void RaiseNullDereference() {
    throw QorResult(E_POINTER, "Attempt to use a null reference.", 0);
}

}  // namespace Qor
