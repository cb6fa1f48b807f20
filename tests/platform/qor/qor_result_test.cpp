// The guard that turns a raised error into the returned status, the status rule and the last
// error, and the exception information a dispatch call hands back.
#include "qor/qor_result.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "tests/platform/qor/raised_error.h"

namespace {

// The two identifiers differ, so a guard that swapped them would be noticed: the class is expected
// in the error's source and the interface in its GUID.
constexpr CLSID kClass = MakeGuid("{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}");
constexpr IID kInterface = MakeGuid("{D84EA0CA-7DF8-29BA-A7FA-A0E8C51091F8}");

// What the error slot holds after a guarded call; the slot is emptied.
struct SlotError {
    // These values stand when the slot was empty; present tells that apart from an error with an
    // empty text.
    bool present = false;
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
};

// GetErrorInfo hands the error object over to the caller and clears the slot, so a second call
// finds nothing. The object and both strings are then owned here and are released before
// returning.
SlotError TakeSlot() {
    SlotError taken;
    IErrorInfo* info = nullptr;
    // An empty slot gives S_FALSE, which counts as a success, so the test is for S_OK itself.
    if (WemuExports::GetErrorInfo(0, &info) != S_OK) return taken;
    taken.present = true;
    BSTR text = nullptr;
    info->GetGUID(&taken.guid);
    info->GetSource(&text);
    taken.source = WemuExports::BstrToUtf8(text);
    WemuExports::SysFreeString(text);
    info->GetDescription(&text);
    taken.description = WemuExports::BstrToUtf8(text);
    WemuExports::SysFreeString(text);
    info->Release();
    return taken;
}

struct RaiseCase {
    const char* name;
    // The lambdas spell out their HRESULT return type because a body that only throws would be
    // deduced as void and would not fit this function type.
    std::function<HRESULT()> body;
    HRESULT status;
    const char* description;
};

// A bare status carries no message of its own.
const RaiseCase kRaised[] = {
    {"a QorResult", []() -> HRESULT { throw QorResult(E_INVALIDARG, "Invalid column 4.", 0); },
     E_INVALIDARG, "Invalid column 4."},
    {"a bare status", []() -> HRESULT { throw E_ABORT; }, E_ABORT, ""},
    {"std::bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY,
     "std::bad_alloc"},
    {"another std::exception", []() -> HRESULT { throw std::runtime_error("disk full"); }, E_FAIL,
     "disk full"},
    {"anything else", []() -> HRESULT { throw std::string("not an exception"); }, E_FAIL,
     "Internal Error"},
};

TEST(Guard, EachKindOfRaisedErrorBecomesItsStatusWithTheErrorInfoOfTheOperation) {
    for (const RaiseCase& c : kRaised) {
        SCOPED_TRACE(c.name);
        // The slot is emptied first, so an error left by an earlier case can't pass for the one of
        // this case.
        TakeSlot();
        EXPECT_EQ(CaughtToResult(kClass, kInterface, c.body), c.status);
        SlotError error = TakeSlot();
        ASSERT_TRUE(error.present);
        EXPECT_EQ(error.description, c.description);
        EXPECT_EQ(error.guid, kInterface);
        EXPECT_EQ(error.source, "{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}");
        // The status is kept in two places, the error slot and the last error, and the guard has
        // to fill both.
        EXPECT_EQ(QorResult::LastStatus(), c.status);
    }
}

// Called without identifiers, the guard still records an error. The null class appears in the
// source as its full text of zeros, not as an empty string.
TEST(Guard, TheNullIdentifiersStandForBothInTheSharedGlue) {
    TakeSlot();
    EXPECT_EQ(CaughtToResult(
                  []() -> HRESULT { throw QorResult(E_POINTER, "Invalid State reference.", 0); }),
              E_POINTER);
    SlotError error = TakeSlot();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.guid, GUID_NULL);
    EXPECT_EQ(error.source, "{00000000-0000-0000-0000-000000000000}");
}

// S_FALSE is a success other than S_OK, so it shows that the guard passes the body's status on
// unchanged.
TEST(Guard, ABodyThatCompletesReturnsItsOwnStatusAndRecordsNothing) {
    TakeSlot();
    EXPECT_EQ(CaughtToResult(kClass, kInterface, [] { return S_FALSE; }), S_FALSE);
    EXPECT_FALSE(TakeSlot().present);
}

TEST(Guard, ActionOneFollowsTheMessageWithTheHostsDescriptionOfWhatFailed) {
    QorResult::ClearLastError();
    // The host's description has to be recorded before the throw, since the raised error picks it
    // up from the last error.
    QorResult::SetLastError(E_FAIL, "No default server for PowderIndexing.");
    TakeSlot();
    EXPECT_EQ(CaughtToResult(kClass, kInterface,
                             []() -> HRESULT {
                                 // The third argument is the action: 1 appends the last error's
                                 // description, while the 0 used elsewhere leaves the message
                                 // alone. Nothing is put between the two, so the line break is the
                                 // one that ends the message.
                                 throw QorResult(E_UNEXPECTED,
                                                 "Can't get Default Server for PowderIndexing\n",
                                                 1);
                             }),
              E_UNEXPECTED);
    EXPECT_EQ(TakeSlot().description,
              "Can't get Default Server for PowderIndexing\nNo default server for PowderIndexing.");
}

TEST(StatusRule, NonZeroStatusesAreRecordedAndFailuresRaiseTheRecordedError) {
    QorResult::ClearLastError();
    RecordStatus(S_OK);
    EXPECT_EQ(QorResult::LastStatus(), S_OK);
    // S_FALSE is recorded but raises nothing; only failures throw.
    EXPECT_NO_THROW(CheckStatus(S_FALSE));
    EXPECT_EQ(QorResult::LastStatus(), S_FALSE);

    // A host call that failed has recorded its own text; the rule keeps it.
    QorResult::SetLastError(E_ACCESSDENIED, "The project is read-only.");
    // The status checked equals the recorded one, so the recorded text is taken as belonging to
    // it.
    QorResult kept = RaisedBy([] { CheckStatus(E_ACCESSDENIED); });
    EXPECT_EQ(kept.Status(), E_ACCESSDENIED);
    EXPECT_EQ(kept.Message(), "The project is read-only.");
    // Without a text of its own the status gets its standard description.
    QorResult standard = RaisedBy([] { CheckStatus(E_NOINTERFACE); });
    // The recorded text was for E_ACCESSDENIED and must not be lent to E_NOINTERFACE.
    EXPECT_EQ(standard.Status(), E_NOINTERFACE);
    EXPECT_EQ(standard.Message(), "No such interface supported.");
    // In this form the first argument is only tested; the error raised carries the second as its
    // status and the third as its message, so E_FAIL comes out as E_UNEXPECTED.
    QorResult own = RaisedBy(
        [] { CheckStatus(E_FAIL, E_UNEXPECTED, "Unable to activate state change events."); });
    EXPECT_EQ(own.Status(), E_UNEXPECTED);
    EXPECT_EQ(own.Message(), "Unable to activate state change events.");
}

TEST(StatusRule, TheLastErrorIsNeverASuccessWhenChecked) {
    QorResult::ClearLastError();
    QorResult::SetLastError(S_FALSE);
    // S_FALSE would read as a success to a caller that is about to report a failure, so it is
    // replaced by E_UNEXPECTED.
    EXPECT_EQ(QorResult::LastErrorCheckNotS_OK().Status(), E_UNEXPECTED);
    QorResult::SetLastError(E_ABORT, "Stopped by the user.");
    EXPECT_EQ(QorResult::LastErrorCheckHRESULT(E_ABORT).Message(), "Stopped by the user.");
    // The last error is still E_ABORT, so asking about E_POINTER gives that status's standard
    // text.
    EXPECT_EQ(QorResult::LastErrorCheckHRESULT(E_POINTER).Message(), "Invalid pointer.");
}

TEST(ExcepInfo, AFailureFillsTheCallersExceptionInformation) {
    EXCEPINFO info{};
    // The returned status says only that there is exception information; the real one, E_POINTER,
    // travels in scode.
    EXPECT_EQ(QorResult(E_POINTER, "Invalid state component.", 0).CopyToExcepInfo(&info),
              DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_POINTER);
    EXPECT_EQ(WemuExports::BstrToUtf8(info.bstrDescription), "Invalid state component.");
    EXPECT_EQ(QorResult::ExcepInfoDescription(DISP_E_EXCEPTION, &info), "Invalid state component.");
    // The strings belong to the caller once they are filled in. Freeing a null string is allowed,
    // so the source needs no check.
    WemuExports::SysFreeString(info.bstrDescription);
    WemuExports::SysFreeString(info.bstrSource);

    // A success is returned as it is. A failure still gives DISP_E_EXCEPTION when the caller
    // passed no place for the details.
    EXPECT_EQ(QorResult(S_FALSE, "", 0).CopyToExcepInfo(nullptr), S_FALSE);
    EXPECT_EQ(QorResult(E_FAIL, "no one asks", 0).CopyToExcepInfo(nullptr), DISP_E_EXCEPTION);
}

}  // namespace
