// The diffraction state holder as the host sees it: its change notification with the guard that
// drops its own writes, the statuses and messages of failing rules, the anomalous-dispersion check
// and a holder that was never connected.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "diffraction/diffraction_project.h"
#include "qor/qor_unknown.h"
#include "wemu/wemu_object.h"

namespace {

const char* const kBusy = "The state is busy.";

// A property as a host of its own might report it: it knows its name and nothing else.
class NamedProperty final : public WemuObject<IHFStateProperty> {
public:
    explicit NamedProperty(std::string name) : m_name(std::move(name)) {}
    HRESULT get_Name(BSTR* name) override {
        *name = WemuExports::SysAllocStringUtf8(m_name);
        return S_OK;
    }
    HRESULT get_Value(VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Value(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_IsEnumeration(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_ArrayAccess(IHFArrayPropertyAccess**) override { return E_NOTIMPL; }

private:
    std::string m_name;
};

// A second sink on the holder's state that hands every change it hears of on to the holder, and
// notes the holder's answer and how many host calls the holder made to give it.
class ForwardingSink final : public WemuObject<IHFStateChangeEvents> {
public:
    struct Heard {
        std::string name;
        HRESULT status;
        std::size_t hostCalls;
        bool operator==(const Heard& other) const {
            return name == other.name && status == other.status && hostCalls == other.hostCalls;
        }
    };

    explicit ForwardingSink(IHFStateChangeEvents* holder) : m_holder(holder) {}
    HRESULT OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) override {
        std::size_t before = Host::CallLog::Entries().size();
        HRESULT status = m_holder->OnStatePropertyChanged(state, property);
        std::size_t hostCalls = Host::CallLog::Entries().size() - before;
        QorBSTR name;
        property->get_Name(name.Out());
        m_heard.push_back({name.ToString(), status, hostCalls});
        return S_OK;
    }
    HRESULT OnStateRefresh(IHFState*) override { return S_OK; }
    HRESULT OnStateReplaced(IHFState*, IHFState*) override { return S_OK; }
    const std::vector<Heard>& HeardSoFar() const { return m_heard; }

private:
    IHFStateChangeEvents* m_holder;
    std::vector<Heard> m_heard;
};

std::ostream& operator<<(std::ostream& out, const ForwardingSink::Heard& heard) {
    return out << heard.name << " " << std::hex << heard.status << std::dec << " "
               << heard.hostCalls;
}

TEST(StateHolderGuard, TheRulesOwnWritesDoNotRunTheRulesAgain) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    ASSERT_EQ(project.Set("TwoThetaMin", 20.0), S_OK);
    const std::vector<std::string> calls = Host::CallLog::Entries();

    // One pass of the rule; the notification of its own write of dStarMin stops at the guard,
    // before the property is even asked for its name.
    const std::vector<std::string> expected = {
        "IHFStateValues::SetDouble TwoThetaMin=20",
        "IHFStateProperty::get_Name TwoThetaMin",
        "IHFStateValues::GetDouble TwoThetaMin",
        "IHFStateValues::GetDouble Wavelength1",
        "IHFStateValues::SetDouble dStarMin=" + QorFormat("%1", project.Get("dStarMin")),
    };
    EXPECT_EQ(calls, expected);
}

TEST(StateHolderGuard, ANotificationArrivingWhileARuleRunsIsDroppedAtOnce) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    auto* forwarding = new ForwardingSink(project.HolderSink());
    QorComPtr<ForwardingSink> sink = QorComPtr<ForwardingSink>::Adopt(forwarding);
    DWORD cookie = 0;
    ASSERT_EQ(project.State()->Advise(sink.Get(), 3, &cookie), S_OK);
    Host::CallLog::Clear();

    ASSERT_EQ(project.Set("TwoThetaMin", 20.0), S_OK);

    // The holder, advised first, hears of TwoThetaMin first. Its write of dStarMin reaches this
    // sink while the rule runs: handed on, the holder answers S_OK without a host call. Then this
    // sink hears of TwoThetaMin: the guard is idle again and the rule runs (name, two reads, one
    // write, and this sink asking the name of the dStarMin it heard of inside).
    const std::vector<ForwardingSink::Heard> expected = {
        {"dStarMin", S_OK, 0},
        {"dStarMin", S_OK, 0},
        {"TwoThetaMin", S_OK, 5},
    };
    EXPECT_EQ(sink->HeardSoFar(), expected);
    EXPECT_NEAR(project.Get("dStarMin"), 0.225430323178732, 1e-9);
    EXPECT_EQ(project.State()->Unadvise(cookie), S_OK);
}

TEST(StateHolderNotification, NamesAreComparedExactlyCaseIncluded) {
    struct Case {
        const char* name;
        bool runsRule;
    };
    const Case kCases[] = {
        {"TwoThetaMin", true},     {"twoThetaMin", false}, {"TWOTHETAMIN", false},
        {"wavelength1", false},    {"Isou", false},        {"xrayanode", false},
        {"RadiationType ", false}, {"StepSize", false},
    };
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QorComPtr<IHFStateProperty> property =
            QorComPtr<IHFStateProperty>::Adopt(new NamedProperty(c.name));
        Host::CallLog::Clear();
        EXPECT_EQ(project.NotifyHolder(property.Get()), S_OK);
        EXPECT_EQ(Host::CallLog::Entries().empty(), !c.runsRule);
        EXPECT_EQ(TakeErrorDescription(), "");
    }
}

TEST(StateHolderNotification, AFailureCarriesItsStatusAndMessageAndLeavesTheHolderListening) {
    struct Case {
        const char* name;
        const char* property;  // the change the holder is told of
        const char* call;      // the host call that fails
        int nth;
        HRESULT status;  // the holder's answer
        const char* message;
    };
    const Case kCases[] = {
        {"changed property unreadable", "TwoThetaMin", "IHFStateValues::GetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"TwoThetaMin\"."},
        {"wavelength unreadable", "TwoThetaMin", "IHFStateValues::GetDouble", 2, E_UNEXPECTED,
         "Unable to access state property, \"Wavelength1\"."},
        {"d* unwritable", "TwoThetaMin", "IHFStateValues::SetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"dStarMin\"."},
        {"two-theta unwritable", "dStarMax", "IHFStateValues::SetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"TwoThetaMax\"."},
        {"X-ray line unreadable", "MonoDhkl", "IHFStateValues::GetDouble", 2, E_UNEXPECTED,
         "Unable to access state property, \"XrayWavelength1\"."},
        {"monochromator d-spacing unwritable", "MonoAngle", "IHFStateValues::SetDouble", 1,
         E_UNEXPECTED, "Unable to access state property, \"MonoDhkl\"."},
        {"B twin unwritable", "IsoU", "IHFStateValues::SetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"IsoB\"."},
        {"changed factor unreadable", "AnisoBc", "IHFStateValues::GetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"AnisoBc\"."},
        {"name unreadable", "TwoThetaMin", "IHFStateProperty::get_Name", 1, E_UNEXPECTED,
         "Unable to access state variable name"},
        // The wavelength rule's failures are recorded, never passed on.
        {"wavelength rule: changed property unreadable", "Wavelength1", "IHFStateValues::GetDouble",
         1, S_OK, "Unable to access state property, \"Wavelength1\"."},
        {"wavelength rule: the monochromator it calls fails", "Wavelength1",
         "IHFStateValues::SetDouble", 2, S_OK, "Unable to access state property, \"MonoAngle\"."},
        {"radiation rule: the wavelength rule it calls fails", "RadiationType",
         "IHFStateValues::GetDouble", 1, E_UNEXPECTED,
         "Unable to access state property, \"XrayWavelength1\"."},
        // The radiation and anode rules raise the host's own error, with no message of theirs.
        {"anode rule: line unreadable", "XrayAnode", "IHFStateValues::GetDouble", 1, E_FAIL, kBusy},
        {"radiation rule: label unreadable", "RadiationType", "IHFEnumerationProperty::GetLabel", 1,
         E_FAIL, kBusy},
        {"anode rule: label unreadable", "XrayAnode", "IHFState::GetProperty", 1, E_FAIL, kBusy},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DiffractionProject project;
        ASSERT_TRUE(project.Ready());
        QorComPtr<IHFStateProperty> property = project.Property(c.property);
        Host::PlanFault(c.call, E_FAIL, kBusy, c.nth);
        TakeErrorDescription();

        EXPECT_EQ(project.NotifyHolder(property.Get()), c.status);
        EXPECT_EQ(TakeErrorDescription(), c.message);

        // The guard is idle again: the next change runs its rule.
        Host::ClearFaults();
        ASSERT_EQ(project.Set("TwoThetaMax", 120.0), S_OK);
        EXPECT_NEAR(project.Get("dStarMax"), 1.12427547054701, 1e-9);
    }
}

TEST(StateHolderNotification, TheWriterSeesSuccessWhileTheHolderRecordsItsFailure) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    const double dStarMin = project.Get("dStarMin");
    Host::PlanFault("IHFStateValues::SetDouble", E_FAIL, kBusy, 2);

    EXPECT_EQ(project.Set("TwoThetaMin", 20.0), S_OK);
    EXPECT_EQ(TakeErrorDescription(), "Unable to access state property, \"dStarMin\".");
    EXPECT_EQ(project.Get("TwoThetaMin"), 20.0);
    EXPECT_EQ(project.Get("dStarMin"), dStarMin);
}

TEST(StateHolderNotification, ARefusedWavelengthIsRecordedByItsOwnRuleButFailsTheRange) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    const char* const kRefusal = "The wavelength <Wavelength1> must be a positive number, not 0.";
    ASSERT_EQ(project.Set("Wavelength1", 0.0), S_OK);
    EXPECT_EQ(TakeErrorDescription(), kRefusal);

    EXPECT_EQ(project.NotifyHolder(project.Property("Wavelength1").Get()), S_OK);
    EXPECT_EQ(TakeErrorDescription(), kRefusal);
    EXPECT_EQ(project.NotifyHolder(project.Property("TwoThetaMin").Get()), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), kRefusal);
}

TEST(StateHolderNotification, AFailedAnodeChangeKeepsThePreviousAnode) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    ASSERT_EQ(project.SetLabel("XrayAnode", "Synchrotron"), S_OK);
    ASSERT_EQ(project.Label("Monochromator"), "Double");

    // Copper's first line cannot be read: nothing of Copper is applied.
    Host::PlanFault("IHFStateValues::GetDouble", E_FAIL, kBusy, 1);
    ASSERT_EQ(project.SetLabel("XrayAnode", "Copper"), S_OK);
    EXPECT_EQ(TakeErrorDescription(), kBusy);
    Host::ClearFaults();
    EXPECT_EQ(project.Get("XrayWavelength1"), 1.0);
    EXPECT_EQ(project.Label("Monochromator"), "Double");

    // The synchrotron is still the anode last applied, so the next tube takes the monochromator
    // out.
    ASSERT_EQ(project.SetLabel("XrayAnode", "Iron"), S_OK);
    EXPECT_EQ(project.Label("Monochromator"), "None");
    EXPECT_EQ(project.Get("Wavelength1"), 1.9360410);
}

QorComPtr<IKTQuarzelStateHolder> HolderOf(DiffractionProject& project) {
    return QorComPtr<IKTQuarzelStateHolder>(project.Host().Logic("QuarzelState").Get(),
                                            IID_IKTQuarzelStateHolder, false);
}

TEST(StateHolderAnomDispersion, AnswersForTheSelectedRadiationAndAnode) {
    struct Case {
        const char* name;
        const char* radiation;
        const char* anode;
        LONG flag;
    };
    const Case kCases[] = {
        {"copper tube", "X-ray", "Copper", 1},      {"silver tube", "X-ray", "Silver", 1},
        {"synchrotron", "X-ray", "Synchrotron", 0}, {"neutrons", "Neutron", "Copper", 0},
        {"electrons", "Electron", "Copper", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DiffractionProject project;
        ASSERT_TRUE(project.Ready());
        ASSERT_EQ(project.SetLabel("XrayAnode", c.anode), S_OK);
        ASSERT_EQ(project.SetLabel("RadiationType", c.radiation), S_OK);
        QorComPtr<IKTQuarzelStateHolder> holder = HolderOf(project);
        ASSERT_TRUE(holder);
        LONG flag = -7;
        EXPECT_EQ(holder->CheckAnomDispersion(&flag), S_OK);
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(StateHolderAnomDispersion, AFailingServerCheckRaisesTheLastError) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    QorComPtr<IKTQuarzelStateHolder> holder = HolderOf(project);
    ASSERT_TRUE(holder);
    Host::PlanFault("IHFStateValues::GetDouble", E_FAIL, kBusy, 1);
    LONG flag = -7;
    EXPECT_EQ(holder->CheckAnomDispersion(&flag), E_FAIL);
    EXPECT_EQ(TakeErrorDescription(), "Unable to read \"Wavelength1\".");
}

// A holder made through the module's class object and never connected: it has no state.
class UnconnectedHolder : public ::testing::Test {
protected:
    void SetUp() override {
        QorComPtr<IClassFactory> factory;
        ASSERT_EQ(LoadedModule::Registered().dllGetClassObject(
                      CLSID_QuarzelStateHolder, IID_IClassFactory, factory.OutVoid()),
                  S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKTQuarzelStateHolder, m_holder.OutVoid()),
                  S_OK);
        Host::ResetObservations();
        TakeErrorDescription();
    }

    QorComPtr<IKTQuarzelStateHolder> m_holder;
};

TEST_F(UnconnectedHolder, CheckAnomDispersionFailsWithTheFlagSet) {
    LONG flag = -7;
    EXPECT_EQ(m_holder->CheckAnomDispersion(&flag), E_POINTER);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(TakeErrorDescription(), "Invalid state component.");
}

TEST_F(UnconnectedHolder, DisconnectionAndDeactivationSucceedWithoutTouchingAState) {
    QorComPtr<IHFContainerRootConsumer> consumer(m_holder.Get(), IID_IHFContainerRootConsumer,
                                                 true);
    TestProject project;
    EXPECT_EQ(consumer->OnDisconnect(project.Host().ContainerRoot()), S_OK);

    // The framework's logic base, reached through the consumer face it owns.
    auto* logic =
        static_cast<CQorLogicImpl*>(static_cast<CHFContainerRootConsumerImpl*>(consumer.Get()));
    EXPECT_EQ(logic->FinalDeactivation(), S_OK);
    EXPECT_EQ(logic->FinalActivation(), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "Invalid state component.");
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFState::").empty());
}

TEST_F(UnconnectedHolder, ANotificationFailsCleanlyWithoutAState) {
    DiffractionProject project;
    ASSERT_TRUE(project.Ready());
    QorComPtr<IHFStateChangeEvents> sink(m_holder.Get(), IID_IHFStateChangeEvents, true);
    QorComPtr<IHFStateProperty> property = project.Property("TwoThetaMin");
    EXPECT_EQ(sink->OnStatePropertyChanged(project.State(), property.Get()), E_POINTER);
    // The holder listens on: a later notification is answered the same way, not dropped.
    EXPECT_EQ(sink->OnStatePropertyChanged(project.State(), property.Get()), E_POINTER);
}

}  // namespace
