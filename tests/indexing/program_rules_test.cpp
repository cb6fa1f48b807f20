// The indexing component's program rules, driven as the host drives them: writes to the
// "PowderIndexing" state, its notifications and refreshes, on the loaded module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_log.h"
#include "qor/qor_types.h"
#include "support/loaded_module.h"
#include "wemu/wemu_object.h"

namespace {

// The crystal-system flags in the order of a flag string such as "011000".
const char16_t* const kSystems[] = {u"UseCubic",        u"UseHexagonal",  u"UseTetragonal",
                                    u"UseOrthorhombic", u"UseMonoclinic", u"UseTriclinic"};

// Aggregate of the three edge limits in the order a, b, c. The tables fill it positionally, so
// {10.0, 25.0, 15.0} means MaxBEdge is 25.
struct Edges {
    double a;
    double b;
    double c;
};

// What the state holds before a case's one write.
struct Arrangement {
    const char* program;
    // Six characters, '1' for set, in the order of kSystems. Arrange reads indices 0 to 5 without
    // checking the length, so a shorter string must not be used.
    const char* flags;
    Edges edges;
};

// Each test gets its own project. A typical test calls Arrange, makes one change through the host
// or the component's sink, then compares the stored values and the call log with what the rules
// should have left.
class ProgramRulesTest : public ::testing::Test {
protected:
    // Writes without the rules running: the component's notification fails at reading the value,
    // and the host's write does not look at its sinks' answers. CanRunSynchronously starts as the
    // rules would leave it.
    void Arrange(const Arrangement& arrangement) {
        // The fault has to stay planned through all the writes below. If the rules ran in between,
        // a TREOR90 arrangement such as "010001" would be coupled before the test made its own
        // change.
        Host::PlanFault("IHFStateProperty::get_Value", E_FAIL, "Arranging the state.");
        ASSERT_EQ(S_OK, Write("IndexingProgram", QorVariant::Text(arrangement.program)));
        // Character i belongs to kSystems[i]: "011110" clears UseCubic, sets the next four and
        // clears UseTriclinic.
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(S_OK,
                      m_values->SetBool(
                          kSystems[i], arrangement.flags[i] == '1' ? VARIANT_TRUE : VARIANT_FALSE));
        ASSERT_EQ(S_OK, m_values->SetDouble(u"MaxAEdge", arrangement.edges.a));
        ASSERT_EQ(S_OK, m_values->SetDouble(u"MaxBEdge", arrangement.edges.b));
        ASSERT_EQ(S_OK, m_values->SetDouble(u"MaxCEdge", arrangement.edges.c));
        // Vormix is the one program for which the rules leave this setting false. It is written by
        // hand here because the rules are kept from running.
        bool canRun = std::string(arrangement.program) != "Vormix";
        ASSERT_EQ(S_OK, m_template->SetBool(u"CanRunSynchronously",
                                            canRun ? VARIANT_TRUE : VARIANT_FALSE));
        // Ends the planned fault and empties the call log, so the test's own change is handled
        // normally and the log counts start from it.
        Host::ResetObservations();
    }

    // The host's user interface writes through SetValue, so the rules' own writes (SetBool,
    // SetDouble) stand apart in the call log.
    HRESULT Write(const char* property, const QorVariant& value) {
        // The tables keep property names as narrow strings because the same text is also matched
        // against log entries. The UTF-16 temporary lives until SetValue returns.
        return m_values->SetValue(WemuExports::Utf8ToUtf16(property).c_str(), value.Get());
    }

    // Builds the same format that Arrangement::flags uses, so a result compares directly with a
    // table string and a mismatch shows which systems differ.
    std::string Flags() {
        std::string flags;
        for (const char16_t* name : kSystems) flags += Bool(m_values.Get(), name) ? '1' : '0';
        return flags;
    }
    // Takes the values object as a parameter because it serves both the indexing state and the job
    // template. The check is EXPECT, as gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    static bool Bool(IHFStateValues* values, const char16_t* name) {
        VARIANT_BOOL value = VARIANT_FALSE;
        EXPECT_EQ(S_OK, values->GetBool(name, &value));
        return value != VARIANT_FALSE;
    }
    double Double(const char16_t* name) {
        double value = 0.0;
        EXPECT_EQ(S_OK, m_values->GetDouble(name, &value));
        return value;
    }
    // Compares with exact equality, which holds only as long as the rules pass an edge on
    // unchanged. Introducing arithmetic in the rules would call for a tolerance here.
    void ExpectEdges(const Edges& expected) {
        // Values are copied, never computed.
        EXPECT_EQ(Double(u"MaxAEdge"), expected.a);
        EXPECT_EQ(Double(u"MaxBEdge"), expected.b);
        EXPECT_EQ(Double(u"MaxCEdge"), expected.c);
    }
    // This setting lives in the "DiffJobTemplate" state, not in "PowderIndexing" with the flags
    // and edges.
    bool CanRunSynchronously() { return Bool(m_template.Get(), u"CanRunSynchronously"); }

    // Keeps the log entries that begin with one of the two setter names and cuts them after the
    // first space: "IHFStateValues::SetBool UseCubic=false" becomes "UseCubic=false". Log order is
    // preserved, and writes to the job template are included, which is why CanRunSynchronously
    // appears in the expected lists.
    static std::vector<std::string> RuleWrites() {
        std::vector<std::string> writes;
        for (const std::string& entry : Host::CallLog::Entries())
            if (entry.rfind("IHFStateValues::SetBool ", 0) == 0 ||
                entry.rfind("IHFStateValues::SetDouble ", 0) == 0)
                writes.push_back(entry.substr(entry.find(' ') + 1));
        return writes;
    }

    // Gives the component's own event interface, for tests that need the HRESULT of a
    // notification. Going through Write would hide it, since the host ignores what its sinks
    // answer.
    QorComPtr<IHFStateChangeEvents> Sink() {
        QorComPtr<IHFLogic> logic = m_project.Host().Logic("PowderIndexing");
        return QorComPtr<IHFStateChangeEvents>(logic.Get(), IID_IHFStateChangeEvents, true);
    }
    QorComPtr<IHFStateProperty> Property(const char* name) {
        QorComPtr<IHFStateProperty> property;
        EXPECT_EQ(S_OK, m_state->GetProperty(QorBSTR(name).Get(), property.Out()));
        return property;
    }

    // Must stay the first member: the initializers below call Host() on it, and members are
    // destroyed in reverse order, so the interface pointers are released before the project goes.
    TestProject m_project;
    QorComPtr<IHFState> m_state = m_project.Host().State("PowderIndexing");
    QorComPtr<IHFStateValues> m_values = m_project.Host().StateValues("PowderIndexing");
    QorComPtr<IHFStateValues> m_template = m_project.Host().StateValues("DiffJobTemplate");
};

// One row: the state before, a single write of value to property, and then the flags, edges, job
// setting and rule writes expected afterwards.
struct RuleCase {
    const char* name;
    Arrangement before;
    const char* property;
    QorVariant value;
    const char* flags;
    Edges edges;
    bool canRunSynchronously;
    // An empty list is itself a check: the rules must not have written anything, not even a value
    // that was already there.
    std::vector<std::string> writes;  // the rules' own, in order
};

QorVariant On() {
    return QorVariant::Boolean(true);
}
QorVariant Off() {
    return QorVariant::Boolean(false);
}
QorVariant Real(double value) {
    return QorVariant::Real(value);
}
QorVariant Label(const char* label) {
    return QorVariant::Text(label);
}

// Compared as an ordered sequence, so the order here is the order in which the rules must write.
// UseTriclinic is absent because the rules read it but leave it to the user.
const std::vector<std::string> kFiveSet = {"UseCubic=true", "UseHexagonal=true",
                                           "UseTetragonal=true", "UseOrthorhombic=true",
                                           "UseMonoclinic=true"};
const std::vector<std::string> kFiveCleared = {"UseCubic=false", "UseHexagonal=false",
                                               "UseTetragonal=false", "UseOrthorhombic=false",
                                               "UseMonoclinic=false"};
// Both flags are written even when one already has the value: after the user sets UseHexagonal,
// the rules still write UseHexagonal=true before UseTetragonal=true.
const std::vector<std::string> kHexagonalAndTetragonalSet = {"UseHexagonal=true",
                                                             "UseTetragonal=true"};

// Takes the first list by value, so the shared constants above stay unchanged when a row appends
// its edge and job entries.
std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST_F(ProgramRulesTest, EachChangeKeepsTheStateConsistentWithTheProgram) {
    // Three different edges with the largest in the middle, so taking the maximum (25) cannot be
    // confused with taking the first or the last edge.
    const Edges kMixed{10.0, 25.0, 15.0};
    // Equal edges stay the same under the largest-edge rule, so these rows show the flag coupling
    // by itself.
    const Edges kTwenty{20.0, 20.0, 20.0};
    // Under TREOR90 the flag just written decides for its group. Clearing cubic in "111111" gives
    // "011111", and with triclinic set all five others follow to "000001". A change of triclinic,
    // or choosing the program, has no such flag, so any set member pulls in the rest: "000011"
    // becomes "111111", while "000001" stays as it is. Without triclinic only hexagonal and
    // tetragonal are tied, so "010000" becomes "011000".
    const std::vector<RuleCase> kCases = {
        // Only TREOR90 couples; the others leave every flag and edge as written.
        {"DICVOL91: clearing a flag",
         {"DICVOL91", "111110", kTwenty},
         "UseCubic",
         Off(),
         "011110",
         kTwenty,
         true,
         {}},
        {"ITO15: a larger b edge",
         {"ITO15", "111110", kMixed},
         "MaxBEdge",
         Real(30.0),
         "111110",
         {10.0, 30.0, 15.0},
         true,
         {}},
        {"Vormix: setting triclinic",
         {"Vormix", "010000", kMixed},
         "UseTriclinic",
         On(),
         "010001",
         kMixed,
         false,
         {}},
        {"choosing DICVOL91 writes only the job setting",
         {"Vormix", "010001", kMixed},
         "IndexingProgram",
         Label("DICVOL91"),
         "010001",
         kMixed,
         true,
         {"CanRunSynchronously=true"}},
        {"choosing ITO15",
         {"Vormix", "010001", kMixed},
         "IndexingProgram",
         Label("ITO15"),
         "010001",
         kMixed,
         true,
         {"CanRunSynchronously=true"}},
        {"choosing Vormix",
         {"ITO15", "010001", kMixed},
         "IndexingProgram",
         Label("Vormix"),
         "010001",
         kMixed,
         false,
         {"CanRunSynchronously=false"}},
        {"choosing TREOR90 takes the largest edge",
         {"DICVOL91", "111110", kMixed},
         "IndexingProgram",
         Label("TREOR90"),
         "111110",
         {25.0, 25.0, 25.0},
         true,
         Join(kHexagonalAndTetragonalSet,
              {"MaxAEdge=25", "MaxBEdge=25", "MaxCEdge=25", "CanRunSynchronously=true"})},
        {"choosing TREOR90 with two equal largest edges",
         {"Vormix", "000000", {30.0, 10.0, 30.0}},
         "IndexingProgram",
         Label("TREOR90"),
         "000000",
         {30.0, 30.0, 30.0},
         true,
         {"MaxAEdge=30", "MaxBEdge=30", "MaxCEdge=30", "CanRunSynchronously=true"}},
        {"choosing TREOR90 couples as a change of triclinic does",
         {"DICVOL91", "000011", kTwenty},
         "IndexingProgram",
         Label("TREOR90"),
         "111111",
         kTwenty,
         true,
         Join(kFiveSet, {"MaxAEdge=20", "MaxBEdge=20", "MaxCEdge=20", "CanRunSynchronously=true"})},
        {"choosing TREOR90 with hexagonal alone",
         {"DICVOL91", "010000", kTwenty},
         "IndexingProgram",
         Label("TREOR90"),
         "011000",
         kTwenty,
         true,
         Join(kHexagonalAndTetragonalSet,
              {"MaxAEdge=20", "MaxBEdge=20", "MaxCEdge=20", "CanRunSynchronously=true"})},

        // TREOR90 tests triclinic only together with all the others.
        {"TREOR90, triclinic set: clearing cubic clears all five",
         {"TREOR90", "111111", kTwenty},
         "UseCubic",
         Off(),
         "000001",
         kTwenty,
         true,
         kFiveCleared},
        {"TREOR90, triclinic set: setting orthorhombic sets all five",
         {"TREOR90", "000001", kTwenty},
         "UseOrthorhombic",
         On(),
         "111111",
         kTwenty,
         true,
         kFiveSet},
        {"TREOR90: setting triclinic while the others are clear",
         {"TREOR90", "000000", kTwenty},
         "UseTriclinic",
         On(),
         "000001",
         kTwenty,
         true,
         {}},
        {"TREOR90: setting triclinic while only monoclinic is set",
         {"TREOR90", "000010", kTwenty},
         "UseTriclinic",
         On(),
         "111111",
         kTwenty,
         true,
         kFiveSet},
        // ... and hexagonal only together with tetragonal.
        {"TREOR90: setting hexagonal sets tetragonal",
         {"TREOR90", "000000", kTwenty},
         "UseHexagonal",
         On(),
         "011000",
         kTwenty,
         true,
         kHexagonalAndTetragonalSet},
        {"TREOR90: clearing tetragonal clears hexagonal",
         {"TREOR90", "011100", kTwenty},
         "UseTetragonal",
         Off(),
         "000100",
         kTwenty,
         true,
         {"UseHexagonal=false", "UseTetragonal=false"}},
        {"TREOR90: clearing triclinic with hexagonal alone",
         {"TREOR90", "010001", kTwenty},
         "UseTriclinic",
         Off(),
         "011000",
         kTwenty,
         true,
         kHexagonalAndTetragonalSet},
        {"TREOR90: cubic alone",
         {"TREOR90", "000000", kTwenty},
         "UseCubic",
         On(),
         "100000",
         kTwenty,
         true,
         {}},
        {"TREOR90: clearing orthorhombic",
         {"TREOR90", "011110", kTwenty},
         "UseOrthorhombic",
         Off(),
         "011010",
         kTwenty,
         true,
         {}},
        {"TREOR90: clearing monoclinic",
         {"TREOR90", "011110", kTwenty},
         "UseMonoclinic",
         Off(),
         "011100",
         kTwenty,
         true,
         {}},

        // The edge just entered goes to all three, larger or smaller.
        {"TREOR90: b edge raised to 30",
         {"TREOR90", "000000", kTwenty},
         "MaxBEdge",
         Real(30.0),
         "000000",
         {30.0, 30.0, 30.0},
         true,
         {"MaxAEdge=30", "MaxBEdge=30", "MaxCEdge=30"}},
        {"TREOR90: c edge lowered to 5",
         {"TREOR90", "000000", {25.0, 25.0, 25.0}},
         "MaxCEdge",
         Real(5.0),
         "000000",
         {5.0, 5.0, 5.0},
         true,
         {"MaxAEdge=5", "MaxBEdge=5", "MaxCEdge=5"}},
        {"TREOR90: a property the rules do not name",
         {"TREOR90", "010001", kMixed},
         "DeWolffFOM",
         Real(12.0),
         "010001",
         kMixed,
         true,
         {}},
    };
    // The rows share one project. They stay independent because Arrange rewrites the program, all
    // six flags, the three edges and the job setting that the checks below read.
    for (const RuleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Arrange(c.before);
        ASSERT_EQ(S_OK, Write(c.property, c.value));
        EXPECT_EQ(Flags(), c.flags);
        ExpectEdges(c.edges);
        EXPECT_EQ(CanRunSynchronously(), c.canRunSynchronously);
        // Checks content, order and number of writes together, so a superfluous write of an
        // unchanged value fails even though the final state would look right.
        EXPECT_EQ(RuleWrites(), c.writes);
        // The value is read for every property; the rules' own writes are not handled again.
        EXPECT_TRUE(
            Host::CallLog::Contains(std::string("IHFStateProperty::get_Value ") + c.property));
        // One name read means one handled notification. Clearing cubic with triclinic set makes
        // the rules write five flags, yet the count stays 1 because a notification arriving during
        // those writes returns before it reads anything.
        EXPECT_EQ(Host::CallLog::EntriesOf("IHFStateProperty::get_Name").size(), 1u);
    }
}

TEST_F(ProgramRulesTest, AnUnreadableValueFailsThatNotificationOnly) {
    Arrange({"TREOR90", "000000", {20.0, 20.0, 20.0}});
    // The notifications are sent directly because this test needs their return codes and error
    // texts, which a write through the host would not pass on.
    QorComPtr<IHFStateChangeEvents> sink = Sink();

    Host::PlanFault("IHFStateProperty::get_Name", E_FAIL, "No name.");
    // The component answers E_UNEXPECTED with its own text, not the planned E_FAIL with "No
    // name.". The property cannot be named in the message, since its name is what could not be
    // read.
    EXPECT_EQ(E_UNEXPECTED,
              sink->OnStatePropertyChanged(m_state.Get(), Property("UseCubic").Get()));
    EXPECT_EQ(TakeErrorDescription(), "Unable to access state variable name");
    // Needed before the next step: with the name still failing, the handler would stop there and
    // never reach the value.
    Host::ClearFaults();

    Host::PlanFault("IHFStateProperty::get_Value", E_FAIL, "Property locked.");
    // Here the name was read before the value failed, so the message can quote it.
    EXPECT_EQ(E_UNEXPECTED,
              sink->OnStatePropertyChanged(m_state.Get(), Property("UseHexagonal").Get()));
    EXPECT_EQ(TakeErrorDescription(),
              "Unable to access property 'UseHexagonal' from state component");
    Host::ClearFaults();

    // The in-handler flag was cleared on the way out: the next change is coupled.
    ASSERT_EQ(S_OK, Write("UseHexagonal", On()));
    // Starting from "000000", the write sets hexagonal and the rules add tetragonal. Had the flag
    // stayed set after either failure, the result would be "010000".
    EXPECT_EQ(Flags(), "011000");
}

// A second sink of the state that, for the first change it hears, notifies the component
// itself: it hears it while the component is still writing.
class ForwardingSink final : public WemuObject<IHFStateChangeEvents> {
public:
    explicit ForwardingSink(IHFStateChangeEvents* component) : m_component(component) {}
    HRESULT OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) override {
        // Only the first change is forwarded. The rules' later writes notify this sink too, and
        // forwarding those would overwrite the recorded results.
        if (forwarded) return S_OK;
        forwarded = true;
        // Copied before the forwarded call, which could add entries. It shows what the component
        // was doing when this sink was reached.
        lastEntryBefore = Host::CallLog::Entries().back();
        std::size_t before = Host::CallLog::Entries().size();
        status = m_component->OnStatePropertyChanged(state, property);
        entriesAdded = Host::CallLog::Entries().size() - before;
        // The component's answer is kept in status for the test and not returned to the host.
        return S_OK;
    }
    HRESULT OnStateRefresh(IHFState*) override { return S_OK; }
    HRESULT OnStateReplaced(IHFState*, IHFState*) override { return S_OK; }

    bool forwarded = false;
    std::string lastEntryBefore;
    // Starts as a failure so that a sink that was never called cannot pass. The entry count starts
    // at 0, its expected value, and so proves nothing without this field.
    HRESULT status = E_FAIL;
    std::size_t entriesAdded = 0;

private:
    // Not reference counted. The test holds the component in its own pointer for as long as this
    // sink is subscribed.
    IHFStateChangeEvents* m_component;
};

TEST_F(ProgramRulesTest, ANotificationWhileTheRulesWriteIsAnsweredAtOnce) {
    // Clearing cubic from this state makes the rules write five flags, which gives the second sink
    // notifications while the handler is still running.
    Arrange({"TREOR90", "111111", {20.0, 20.0, 20.0}});
    QorComPtr<IHFStateChangeEvents> component = Sink();
    auto forwarding = QorComPtr<ForwardingSink>::Adopt(WemuNew<ForwardingSink>(component.Get()));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, m_state->Advise(forwarding.Get(), 3, &cookie));
    Host::ResetObservations();

    ASSERT_EQ(S_OK, Write("UseCubic", Off()));
    // The user's write goes through SetValue, so a SetBool entry as the latest one proves that the
    // forwarded call came from inside the rules' writing.
    EXPECT_EQ(forwarding->lastEntryBefore, "IHFStateValues::SetBool UseCubic=false");
    EXPECT_EQ(forwarding->status, S_OK);
    // The nested call leaves no trace in the log: it returns S_OK without even asking for the
    // property's name.
    EXPECT_EQ(forwarding->entriesAdded, 0u);
    // The interrupted handler still finishes its remaining writes, so all five flags end up
    // cleared.
    EXPECT_EQ(Flags(), "000001");
    ASSERT_EQ(S_OK, m_state->Unadvise(cookie));
}

// A refresh names no changed property, so the rules act as when the program is chosen: for
// TREOR90, "010001" grows to "111111" and all edges take the largest, 25.
TEST_F(ProgramRulesTest, ARefreshAppliesTheProgramRules) {
    struct Case {
        const char* name;
        Arrangement before;
        // Chooses the way in: true calls OnStateReplaced on the component, false lets the host
        // refresh the state.
        bool throughReplaced;
        const char* flags;
        Edges edges;
        bool canRunSynchronously;
    };
    const Case kCases[] = {
        {"TREOR90 refreshed",
         {"TREOR90", "010001", {10.0, 25.0, 15.0}},
         false,
         "111111",
         {25.0, 25.0, 25.0},
         true},
        {"Vormix refreshed",
         {"Vormix", "010001", {10.0, 25.0, 15.0}},
         false,
         "010001",
         {10.0, 25.0, 15.0},
         false},
        {"TREOR90 state replaced",
         {"TREOR90", "010000", {10.0, 25.0, 15.0}},
         true,
         "011000",
         {25.0, 25.0, 25.0},
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Arrange(c.before);
        // Whatever the setting was, the refresh writes it.
        ASSERT_EQ(S_OK, m_template->SetBool(u"CanRunSynchronously",
                                            c.canRunSynchronously ? VARIANT_FALSE : VARIANT_TRUE));
        // The same state is passed as old and new, so the rules work on the values just arranged.
        if (c.throughReplaced)
            ASSERT_EQ(S_OK, Sink()->OnStateReplaced(m_state.Get(), m_state.Get()));
        else
            ASSERT_EQ(S_OK, m_state->Refresh());
        EXPECT_EQ(Flags(), c.flags);
        ExpectEdges(c.edges);
        // The setting was started at the opposite value, so a match can only come from the refresh
        // having written it.
        EXPECT_EQ(CanRunSynchronously(), c.canRunSynchronously);
    }
}

// Fixes the order flags first, then edges, and that there is no rollback: what was written before
// the failure stays.
TEST_F(ProgramRulesTest, ARuleThatFailsPartWayKeepsItsWritesAndReportsTheHostsError) {
    Arrange({"TREOR90", "010000", {10.0, 25.0, 15.0}});
    // Only SetDouble fails. SetBool still works, so the flag step completes before the edge step
    // is refused.
    Host::PlanFault("IHFStateValues::SetDouble", E_ACCESSDENIED, "The state is read-only.");
    // Unlike a property write, Refresh hands back the component's error. The host's code and text
    // come through unchanged, in contrast to the E_UNEXPECTED for an unreadable property.
    EXPECT_EQ(E_ACCESSDENIED, m_state->Refresh());
    EXPECT_EQ(TakeErrorDescription(), "The state is read-only.");
    EXPECT_EQ(Flags(), "011000");
    ExpectEdges({10.0, 25.0, 15.0});
    // The failed call is logged too, so one entry means the rules stopped at the first edge and
    // did not try the other two.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFStateValues::SetDouble").size(), 1u);
}

TEST_F(ProgramRulesTest, DeactivationWithoutAStateDoesNothing) {
    CLSID clsid{};
    ASSERT_EQ(S_OK, WemuExports::CLSIDFromProgIDUtf8("KTXQuarzel.PowderIndexing", &clsid));
    QorComPtr<IHFStateChangeEvents> fresh;
    // Creates a separate instance by its class ID. The project's own component will not do here,
    // because the host has already connected it to its state.
    ASSERT_EQ(S_OK, WemuExports::CoCreateInstance(clsid, nullptr, 1, IID_IHFStateChangeEvents,
                                                  fresh.OutVoid()));
    Host::ResetObservations();
    // A component the host never connected to an extension has no state to unsubscribe from.
    QorComPtr<IHFContainerRootConsumer> consumer(fresh.Get(), IID_IHFContainerRootConsumer, true);
    // Connecting to the container root alone gives the component no state, so the disconnect that
    // follows must succeed without calling Unadvise.
    EXPECT_EQ(S_OK, consumer->OnConnect(m_project.Host().ContainerRoot()));
    EXPECT_EQ(S_OK, consumer->OnDisconnect(m_project.Host().ContainerRoot()));
    EXPECT_TRUE(Host::CallLog::EntriesOf("IHFState::Unadvise").empty());
}

}  // namespace
