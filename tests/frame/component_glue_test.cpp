// The glue every component shares, seen through the state holder: dispatch through the type
// library, connection to the container root and the extension, and the state subscription.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/quarzel_ids.h"
#include "host/host_log.h"
#include "qor/qor_types.h"
#include "support/loaded_module.h"

namespace {

// Some identifier that is not GUID_NULL, for the dispatch calls that must refuse it.
constexpr IID kOtherInterface = MakeGuid("{0BADF00D-0000-4000-8000-000000000001}");

// GetIDsOfNames takes an array of writable name pointers, so the literal is copied into a local
// string whose buffer can be handed over. The raw status is returned unchecked, which lets the
// same helper serve lookups that must succeed and lookups that must be refused.
HRESULT DispIdOf(IDispatch* dispatch, const char16_t* name, DISPID* id, REFIID iid = GUID_NULL) {
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    return dispatch->GetIDsOfNames(iid, names, 1, 0, id);
}

// One call of CheckAnomDispersion, its out argument passed by reference as a host client does.
struct AnomDispersionCall {
    HRESULT status = S_OK;
    VARIANT flag{};
    EXCEPINFO excepInfo{};

    // The constructor makes the whole call, so a test only inspects the members afterwards. The
    // defaults describe a correct call; each later parameter bends one part of it, which keeps a
    // refusal traceable to a single cause.
    AnomDispersionCall(IDispatch* dispatch, DISPID id, std::uint32_t argumentCount = 1,
                       REFIID iid = GUID_NULL, bool byReference = true) {
        WemuExports::VariantInit(&flag);
        flag.vt = VT_I4;
        // A starting value the member does not answer: success turns it into 1, so a flag still at
        // -7 shows that the call was refused before anything was written.
        flag.lVal = -7;
        VARIANT argument;
        WemuExports::VariantInit(&argument);
        if (byReference) {
            // The member writes through pvarVal straight into the flag. The flag is a member of
            // this struct and so is still there after Invoke returns, while the argument wrapper
            // is gone with the constructor.
            argument.vt = VT_BYREF | VT_VARIANT;
            argument.pvarVal = &flag;
        } else {
            argument.vt = VT_I4;
        }
        // The argument pointer is passed even when argumentCount is 0, so the count alone tells
        // the callee that nothing was supplied.
        DISPPARAMS params{&argument, nullptr, argumentCount, 0};
        std::uint32_t argumentError = 0;
        // No result variant is passed, since the answer comes back through the out argument.
        // Details of a failing member arrive in excepInfo, which the destructor releases.
        status = dispatch->Invoke(id, iid, 0, DISPATCH_METHOD, &params, nullptr, &excepInfo,
                                  &argumentError);
    }
    // The caller of Invoke owns the strings in EXCEPINFO. SysFreeString accepts null, so calls
    // that filled none of them need no separate path.
    ~AnomDispersionCall() {
        WemuExports::VariantClear(&flag);
        WemuExports::SysFreeString(excepInfo.bstrSource);
        WemuExports::SysFreeString(excepInfo.bstrDescription);
        WemuExports::SysFreeString(excepInfo.bstrHelpFile);
    }
};

class StateHolderDispatch : public ::testing::Test {
protected:
    // The holder comes from the host here, so it has a state to read. The failure test further
    // down makes one without a host connection to get the opposite case.
    void SetUp() override {
        QorComPtr<IHFLogic> logic = m_project.Host().Logic("QuarzelState");
        ASSERT_TRUE(logic);
        m_dispatch = QorComPtr<IDispatch>(logic.Get(), IID_IDispatch, false);
        ASSERT_TRUE(m_dispatch);
        // The identifier is looked up by name rather than written as a number, so the tests do not
        // depend on how the type library numbers its members.
        ASSERT_EQ(DispIdOf(m_dispatch.Get(), u"CheckAnomDispersion", &m_checkId), S_OK);
    }

    // Declared first and therefore destroyed last: the dispatch pointer is released while the
    // project and its host still exist.
    TestProject m_project;
    QorComPtr<IDispatch> m_dispatch;
    DISPID m_checkId = -1;
};

// The path a scripting client takes: name to identifier in SetUp, then Invoke with that
// identifier. The flag going from -7 to 1 proves that the answer reached the caller's own variant.
TEST_F(StateHolderDispatch, AMemberFoundByNameIsInvokedWithItsOutArgument) {
    AnomDispersionCall call(m_dispatch.Get(), m_checkId);
    ASSERT_EQ(call.status, S_OK);
    // A copper tube's Ka1 line has its anomalous-dispersion corrections.
    EXPECT_EQ(call.flag.vt, VT_I4);
    EXPECT_EQ(call.flag.lVal, 1);
}

TEST_F(StateHolderDispatch, NamesAndCallsItCannotDispatchAreRefused) {
    DISPID id = 0;
    EXPECT_EQ(DispIdOf(m_dispatch.Get(), u"NoSuchMember", &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(DispIdOf(m_dispatch.Get(), u"CheckAnomDispersion", &id, kOtherInterface),
              DISP_E_UNKNOWNINTERFACE);

    // Refusals of the call answer their own status; only a failing member is an exception.
    struct Case {
        const char* name;
        // Added to the identifier of CheckAnomDispersion. With 0 the real member is called; with
        // 100 the identifier lies outside what the interface has.
        DISPID idOffset;
        std::uint32_t argumentCount;
        const IID* iid;
        bool byReference;
        HRESULT status;
    };
    const Case kCases[] = {
        {"no argument for the out flag", 0, 0, &GUID_NULL, true, DISP_E_BADPARAMCOUNT},
        {"an interface identifier other than GUID_NULL", 0, 1, &kOtherInterface, true,
         DISP_E_UNKNOWNINTERFACE},
        {"the out flag passed by value", 0, 1, &GUID_NULL, false, DISP_E_TYPEMISMATCH},
        {"a member identifier the interface lacks", 100, 1, &GUID_NULL, true,
         DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new call object for each case gives a fresh flag and an empty excepInfo, so nothing
        // written by one case can satisfy the checks of the next.
        AnomDispersionCall call(m_dispatch.Get(), m_checkId + c.idOffset, c.argumentCount, *c.iid,
                                c.byReference);
        EXPECT_EQ(call.status, c.status);
        EXPECT_EQ(call.flag.lVal, -7);
        // A null description separates a refused call from a failed member: the dispatch layer
        // answers through the status alone and leaves excepInfo empty.
        EXPECT_EQ(call.excepInfo.bstrDescription, nullptr);
    }
}

TEST_F(StateHolderDispatch, OneTypeInformationIsAnsweredAndOtherIndexesLeaveTheOutPointer) {
    std::uint32_t count = 0;
    EXPECT_EQ(m_dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    QorComPtr<ITypeInfo> info;
    ASSERT_EQ(m_dispatch->GetTypeInfo(0, 0, info.Out()), S_OK);
    // Starts as GUID_NULL, so the comparison below can pass only if GetGuid really stored the
    // holder's interface identifier.
    GUID described = GUID_NULL;
    EXPECT_EQ(info->GetGuid(&described), S_OK);
    EXPECT_EQ(described, IID_IKTQuarzelStateHolder);

    // The address of a local serves as a recognisable non-null value and is never dereferenced as
    // type information. Starting from null would hide whether the refused call had cleared the
    // pointer.
    ITypeInfo* const untouched = reinterpret_cast<ITypeInfo*>(&count);
    ITypeInfo* second = untouched;
    EXPECT_EQ(m_dispatch->GetTypeInfo(1, 0, &second), DISP_E_BADINDEX);
    EXPECT_EQ(second, untouched);
}

TEST(StateHolderDispatchFailure, AFailingMemberSurfacesItsStatusAndMessageThroughExcepInfo) {
    // Registration has to come first, because CoCreateInstance finds the class through what the
    // module registered.
    LoadedModule::Registered();
    // Made through its class object and never connected: the member has no state to read.
    QorComPtr<IDispatch> dispatch;
    ASSERT_EQ(WemuExports::CoCreateInstance(CLSID_QuarzelStateHolder, nullptr,
                                            WemuExports::CLSCTX_INPROC_SERVER, IID_IDispatch,
                                            dispatch.OutVoid()),
              S_OK);
    DISPID id = -1;
    ASSERT_EQ(DispIdOf(dispatch.Get(), u"CheckAnomDispersion", &id), S_OK);

    AnomDispersionCall call(dispatch.Get(), id);
    // Invoke answers the general DISP_E_EXCEPTION, while the member's own status, E_POINTER,
    // travels in scode and its message in the description. A client that looks only at the return
    // value cannot tell the two failures apart.
    EXPECT_EQ(call.status, DISP_E_EXCEPTION);
    EXPECT_EQ(call.excepInfo.scode, E_POINTER);
    EXPECT_EQ(WemuExports::BstrToUtf8(call.excepInfo.bstrDescription), "Invalid state component.");
}

// A state holder made through its class object and connected by hand, as the host connects it.
class StateHolderConnection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WemuExports::CoCreateInstance(CLSID_QuarzelStateHolder, nullptr,
                                                WemuExports::CLSCTX_INPROC_SERVER, IID_IHFLogic,
                                                m_logic.OutVoid()),
                  S_OK);
        // A second interface of the same object: the container root is connected through this one
        // and the extension through IHFLogic, so both pointers must come from the one holder.
        m_consumer =
            QorComPtr<IHFContainerRootConsumer>(m_logic.Get(), IID_IHFContainerRootConsumer, true);
        // Done last, so the log the tests read starts after the project and the holder have been
        // made.
        Host::ResetObservations();
    }
    // The second half of a connection. The tests that use it connect the container root first; the
    // result is returned unchecked because one of them expects it to fail.
    HRESULT ConnectExtension() {
        QorVariant name = QorVariant::Text("QuarzelState");
        return m_logic->OnConnect(Host().Extension(), name.Get());
    }
    Host::InMemoryHost& Host() { return m_project.Host(); }

    // Declared before the two interface pointers so that it outlives them: the holder is released
    // before the host it was connected to.
    TestProject m_project;
    QorComPtr<IHFLogic> m_logic;
    QorComPtr<IHFContainerRootConsumer> m_consumer;
};

TEST_F(StateHolderConnection, TheExtensionMakesTheStateAndActivationSubscribesToIt) {
    ASSERT_EQ(m_consumer->OnConnect(Host().ContainerRoot()), S_OK);
    ASSERT_EQ(ConnectExtension(), S_OK);
    QorComPtr<IHFState> state;
    ASSERT_EQ(m_logic->get_State(state.Out()), S_OK);
    ASSERT_TRUE(state);
    EXPECT_TRUE(Host::CallLog::Contains("IHFState::Advise 3"));

    // The holder's rules run on the notification: d* = 2 sin(theta) / lambda follows 2-theta.
    QorComPtr<IHFStateValues> values(state.Get(), IID_IHFStateValues, true);
    double wavelength = 0.0;
    ASSERT_EQ(values->GetDouble(u"Wavelength1", &wavelength), S_OK);
    // Only TwoThetaMin is written. A new dStarMin can then come only from the holder reacting to
    // the change, which proves the subscription works and was not merely logged.
    ASSERT_EQ(values->SetDouble(u"TwoThetaMin", 10.0), S_OK);
    double dStarMin = 0.0;
    ASSERT_EQ(values->GetDouble(u"dStarMin", &dStarMin), S_OK);
    // The arc cosine of -1 is pi, so this is the factor from degrees to radians. A 2-theta of 10
    // gives a theta of 5 degrees; with a wavelength of 1.54, for instance, d* is 2 * 0.08716 /
    // 1.54, about 0.1132.
    const double kDegree = std::acos(-1.0) / 180.0;
    // The rules keep seven significant digits of the state's own defaults.
    EXPECT_NEAR(dStarMin, 2.0 * std::sin(5.0 * kDegree) / wavelength, 1e-6);

    EXPECT_EQ(m_consumer->OnDisconnect(Host().ContainerRoot()), S_OK);
    // Exactly one entry: the single subscription is ended once, not skipped and not repeated.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFState::Unadvise").size(), 1u);
    // The framework let go of the state on disconnection.
    IHFState* after = nullptr;
    EXPECT_TRUE(FAILED(m_logic->get_State(&after)));
    EXPECT_EQ(after, nullptr);
}

TEST_F(StateHolderConnection, AFailingAdviseFailsTheExtensionsConnection) {
    ASSERT_EQ(m_consumer->OnConnect(Host().ContainerRoot()), S_OK);
    // Planned after the container root is connected, so the fault strikes the subscription made
    // while the extension connects.
    Host::PlanFault("IHFState::Advise", E_FAIL);
    // Empties any description left by earlier calls, so the text compared below must come from
    // this connection.
    TakeErrorDescription();
    // The planned E_FAIL does not come through: the component answers E_UNEXPECTED with its own
    // message in place of the status of the failed call.
    EXPECT_EQ(ConnectExtension(), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Unable to activate state change events.");
}

TEST_F(StateHolderConnection, AFailingUnadviseFailsTheDisconnection) {
    ASSERT_EQ(m_consumer->OnConnect(Host().ContainerRoot()), S_OK);
    ASSERT_EQ(ConnectExtension(), S_OK);
    Host::PlanFault("IHFState::Unadvise", E_FAIL);
    TakeErrorDescription();
    EXPECT_EQ(m_consumer->OnDisconnect(Host().ContainerRoot()), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorDescription(), "Unable to de-activate state change events.");
    // The state still holds the holder as its sink: a disconnection that succeeds lets them go.
    Host::ClearFaults();
    // The same call is repeated after the failure, so a failed disconnection must leave the holder
    // in a state from which it can be tried again.
    EXPECT_EQ(m_consumer->OnDisconnect(Host().ContainerRoot()), S_OK);
}

// The subscription belongs to the extension's connection. With only the container root given there
// is nothing to end, and disconnecting must succeed without touching the state.
TEST_F(StateHolderConnection, AComponentOnlyGivenItsContainerRootDisconnectsWithoutDeactivating) {
    ASSERT_EQ(m_consumer->OnConnect(Host().ContainerRoot()), S_OK);
    EXPECT_EQ(m_consumer->OnDisconnect(Host().ContainerRoot()), S_OK);
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFState::Unadvise").empty());
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFState::Advise").empty());
}

}  // namespace
