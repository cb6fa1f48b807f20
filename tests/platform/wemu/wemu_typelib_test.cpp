// The type-library registry and dispatch through a library carried as data: a small calculator
// interface whose members cover the refusals a dispatch client can meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/wemu/variant_values.h"
#include "wemu/wemu.h"

namespace {

using namespace WemuExports;

// Follows a library described by a static table from registration to a call that lands in a plain
// function. The fixture offers the table, its helper registers and loads the library and fetches
// the interface description, and Call sends one Invoke through that description to a handler.
// Handlers get their state as an untyped face pointer, here a plain Calculator. The order is
// offer, register, load: a load before registration is refused.
constexpr GUID kLibrary = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C41}");
constexpr IID kCalculator = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C42}");
// Absent from the table below, so both registering it as a library and looking it up as an
// interface must fail.
constexpr GUID kNeverOffered = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C43}");

struct Calculator {
    double stored = 0.0;
};

// Reads lVal from two arguments without checking their count or type. That holds because Invoke
// compares the call with the declared {VT_I4, VT_I4} first and refuses or converts what does not
// match.
HRESULT Add(void*, VARIANT* args, VARIANT* result) {
    result->vt = VT_I4;
    result->lVal = args[0].lVal + args[1].lVal;
    return S_OK;
}
// The face is the pointer given to Invoke, so callers must pass exactly a Calculator* for this
// cast from void* to be valid.
HRESULT GetValue(void* face, VARIANT*, VARIANT* result) {
    result->vt = VT_R8;
    result->dblVal = static_cast<Calculator*>(face)->stored;
    return S_OK;
}
HRESULT PutValue(void* face, VARIANT* args, VARIANT*) {
    // Relies on the declared VT_R8: an integer 5 sent by the caller has already become 5.0 here.
    static_cast<Calculator*>(face)->stored = args[0].dblVal;
    return S_OK;
}
HRESULT Answer(void*, VARIANT* args, VARIANT*) {
    // Clearing first releases whatever the caller's variant held before it is overwritten through
    // the reference.
    VariantClear(args[0].pvarVal);
    args[0].pvarVal->vt = VT_I4;
    args[0].pvarVal->lVal = 42;
    return S_OK;
}
// A member that fails the way a guarded operation does: error info in the slot, a failure status.
HRESULT Divide(void*, VARIANT*, VARIANT*) {
    IErrorInfo* error = CreateErrorInfo(kCalculator, "Calculator", "Division by zero.");
    SetErrorInfo(0, error);
    // The slot holds its own reference after SetErrorInfo, so the creator's one is given up here.
    error->Release();
    return E_INVALIDARG;
}

// The two Value entries share member number 2 and differ in kind, which leaves the call flags to
// choose between them. The table is handed over by address, so it must outlive its registration;
// namespace scope ensures that.
const TypeLibData kLibraryData = {
    &kLibrary,
    "WemuTest",
    1,
    0,
    {{&kCalculator,
      "ICalculator",
      {
          {"Add", 1, MemberKind::Method, {VT_I4, VT_I4}, &Add},
          {"Value", 2, MemberKind::PropertyGet, {}, &GetValue},
          {"Value", 2, MemberKind::PropertyPut, {VT_R8}, &PutValue},
          {"Answer", 3, MemberKind::Method, {VT_BYREF | VT_VARIANT}, &Answer},
          {"Divide", 4, MemberKind::Method, {}, &Divide},
      }}},
};

// One dispatch call: arguments in declaration order, handed over reversed as the convention has it.
struct Call {
    HRESULT status = S_OK;
    VARIANT result{};
    EXCEPINFO excepInfo{};
    // No argument has this index, so a value still at 99 shows that Invoke did not report a faulty
    // argument.
    std::uint32_t argError = 99;

    Call(ITypeInfo* info, Calculator* calculator, DISPID member, WORD flags,
         std::vector<VARIANT> args) {
        // Arguments {2, 3} travel as {3, 2}. The copy is shallow: both vectors hold the same
        // string and interface pointers.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<std::uint32_t>(reversed.size()), 0};
        VariantInit(&result);
        status = info->Invoke(calculator, member, flags, &params, &result, &excepInfo, &argError);
        // Clears one of the two vectors and leaves the other, since clearing both would free the
        // shared strings twice.
        for (VARIANT& arg : args) VariantClear(&arg);
    }
    // Runs after successful calls too, where the exception strings are still null; SysFreeString
    // accepts that.
    ~Call() {
        VariantClear(&result);
        SysFreeString(excepInfo.bstrSource);
        SysFreeString(excepInfo.bstrDescription);
    }
};

class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override { OfferTypeLibResource(&kLibraryData); }
    void TearDown() override { WithdrawTypeLibResource(&kLibraryData); }

    // Uses EXPECT because a fatal assertion cannot leave a function that returns a value, so
    // callers must check for null. The result is borrowed: m_info keeps the reference. Call it
    // once per test, as a second call would overwrite m_info without releasing it.
    ITypeInfo* Calculator() {
        EXPECT_EQ(RegisterTypeLib(kLibrary), S_OK);
        ITypeLib* library = nullptr;
        EXPECT_EQ(LoadRegTypeLib(kLibrary, 1, 0, 0, &library), S_OK);
        ITypeInfo* info = nullptr;
        if (library) {
            EXPECT_EQ(library->GetTypeInfoOfGuid(kCalculator, &info), S_OK);
            // The description stays in use after this, so it must not depend on the caller's
            // library reference.
            library->Release();
        }
        m_info = info;
        return info;
    }

    ITypeInfo* m_info = nullptr;
    ::Calculator m_calculator;

    // Runs after TearDown, so the description is released when the library has already been
    // withdrawn.
    ~TypeLibrary() override {
        if (m_info) m_info->Release();
    }
};

TEST_F(TypeLibrary, AnOfferedLibraryLoadsOnlyOnceRegisteredAndInItsMajorVersion) {
    // A non-null start value, not meant to be dereferenced, lets the null check below prove that a
    // failed load clears the output.
    ITypeLib* library = reinterpret_cast<ITypeLib*>(&m_calculator);
    EXPECT_EQ(LoadRegTypeLib(kLibrary, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(RegisterTypeLib(kNeverOffered), TYPE_E_LIBNOTREGISTERED);

    ClearTypeLibInterfaceLog();
    // Registering by interface adds a log line and also registers the library, as the load of
    // version 1.0 below succeeds without RegisterTypeLib.
    EXPECT_EQ(RegisterTypeLibInterface(kLibrary, "WemuTest", kCalculator), S_OK);
    EXPECT_EQ(TypeLibInterfaceLog(),
              std::vector<std::string>{"WemuTest {6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C42}"});
    EXPECT_EQ(LoadRegTypeLib(kLibrary, 2, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(LoadRegTypeLib(kLibrary, 1, 0, 0, &library), S_OK);
    EXPECT_EQ(library->GetTypeInfoCount(), 1u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&m_calculator);
    EXPECT_EQ(library->GetTypeInfoOfGuid(kNeverOffered, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info, nullptr);
    library->Release();

    EXPECT_EQ(UnRegisterTypeLib(kLibrary), S_OK);
    EXPECT_EQ(LoadRegTypeLib(kLibrary, 1, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(UnRegisterTypeLib(kLibrary), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(TypeLibrary, NamesAreFoundWithoutRegardToCase) {
    ITypeInfo* info = Calculator();
    ASSERT_NE(info, nullptr);
    GUID described = GUID_NULL;
    EXPECT_EQ(info->GetGuid(&described), S_OK);
    EXPECT_EQ(described, kCalculator);

    std::u16string add = u"aDD";
    std::u16string unknown = u"Subtract";
    LPOLESTR names[] = {add.data(), unknown.data()};
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(info->GetIDsOfNames(names, 1, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // Starting at names + 1 asks for the unknown name alone, and its -1 replaces the 1 found
    // before.
    EXPECT_EQ(info->GetIDsOfNames(names + 1, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], -1);
    // Named arguments are not described.
    EXPECT_EQ(info->GetIDsOfNames(names, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(info->GetIDsOfNames(names, 0, ids), E_INVALIDARG);
}

TEST_F(TypeLibrary, ArgumentsAreCountedAndCoercedBeforeTheMemberIsCalled) {
    ITypeInfo* info = Calculator();
    ASSERT_NE(info, nullptr);
    struct Case {
        const char* name;
        DISPID member;
        std::vector<VARIANT> args;
        HRESULT status;
        LONG sum;
        std::uint32_t argError;
    };
    // Argument errors are indexes into the reversed array: with two arguments the first is index 1
    // and the second index 0. Conversion is limited: a short widens to an integer, but the real
    // 3.0 is refused although its value is whole.
    const std::vector<Case> kCases = {
        {"two integers", 1, {IntValue(2), IntValue(3)}, S_OK, 5, 99},
        {"a short widened", 1, {ShortValue(2), IntValue(3)}, S_OK, 5, 99},
        {"one argument short", 1, {IntValue(2)}, DISP_E_BADPARAMCOUNT, 0, 99},
        {"text for an integer, first argument",
         1,
         {TextValue("2"), IntValue(3)},
         DISP_E_TYPEMISMATCH,
         0,
         1},
        {"a real for an integer, second argument",
         1,
         {IntValue(2), RealValue(3.0)},
         DISP_E_TYPEMISMATCH,
         0,
         0},
        {"an out argument passed by value", 3, {IntValue(0)}, DISP_E_TYPEMISMATCH, 0, 0},
        {"no such member", 9, {}, DISP_E_MEMBERNOTFOUND, 0, 99},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Call clears the strings that its copy shares with c.args, so a case can be run once and
        // its arguments must not be read afterwards.
        Call call(info, &m_calculator, c.member, DISPATCH_METHOD, c.args);
        EXPECT_EQ(call.status, c.status);
        EXPECT_EQ(call.argError, c.argError);
        if (c.status == S_OK) {
            EXPECT_EQ(call.result.lVal, c.sum);
        }
        // Neither a success nor a refusal by the dispatcher counts as an exception, so no
        // description is filled in.
        EXPECT_EQ(call.excepInfo.bstrDescription, nullptr);
    }
}

TEST_F(TypeLibrary, TheCallFlagsPickThePropertyGetOrPut) {
    ITypeInfo* info = Calculator();
    ASSERT_NE(info, nullptr);
    {
        Call put(info, &m_calculator, 2, DISPATCH_PROPERTYPUT, {IntValue(5)});
        EXPECT_EQ(put.status, S_OK);
    }
    EXPECT_EQ(m_calculator.stored, 5.0);
    Call get(info, &m_calculator, 2, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(get.status, S_OK);
    EXPECT_EQ(get.result.vt, VT_R8);
    EXPECT_EQ(get.result.dblVal, 5.0);

    VARIANT answer;
    VariantInit(&answer);
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &answer;
    // Call clears its copy of the reference, which leaves answer untouched because a by-reference
    // variant does not own its target.
    Call out(info, &m_calculator, 3, DISPATCH_METHOD, {reference});
    EXPECT_EQ(out.status, S_OK);
    EXPECT_EQ(answer.vt, VT_I4);
    EXPECT_EQ(answer.lVal, 42);
}

TEST_F(TypeLibrary, AFailingMemberIsAnExceptionCarryingItsStatusAndErrorInfo) {
    ITypeInfo* info = Calculator();
    ASSERT_NE(info, nullptr);
    Call call(info, &m_calculator, 4, DISPATCH_METHOD, {});
    EXPECT_EQ(call.status, DISP_E_EXCEPTION);
    // The member's own status moves to scode, while Invoke itself returns the general
    // DISP_E_EXCEPTION.
    EXPECT_EQ(call.excepInfo.scode, E_INVALIDARG);
    EXPECT_EQ(BstrToUtf8(call.excepInfo.bstrDescription), "Division by zero.");
    EXPECT_EQ(BstrToUtf8(call.excepInfo.bstrSource), "Calculator");
    // The error was taken out of the slot into the exception information.
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
}

}  // namespace
