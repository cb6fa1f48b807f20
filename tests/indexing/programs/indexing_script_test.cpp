// Scripts by program label, and the settings readers over the in-memory host's states.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "host/host_log.h"
#include "host/in_memory_host.h"
#include "indexing/programs/indexing_script.h"
#include "qor/qor_result.h"
#include "support/status_of.h"
#include "wemu/wemu_object.h"

namespace {

TEST(IndexingScript, LabelsMakeTheirPrograms) {
    // The temporary script lives until the end of the full expression, long enough for the cast,
    // whose result is only compared with null.
    EXPECT_NE(dynamic_cast<CTreor90Script*>(CreateIndexingScript("TREOR90").get()), nullptr);
    EXPECT_NE(dynamic_cast<CDicvol91Script*>(CreateIndexingScript("DICVOL91").get()), nullptr);
    EXPECT_NE(dynamic_cast<CIto15Script*>(CreateIndexingScript("ITO15").get()), nullptr);
    EXPECT_NE(dynamic_cast<CVormixScript*>(CreateIndexingScript("Vormix").get()), nullptr);
}

TEST(IndexingScript, OtherLabelsAreRefused) {
    // Labels are compared exactly. Another case, an empty label and a trailing blank are all
    // refused, so "Vormix" is accepted while "VORMIX" is not.
    for (const char* label : {"treor90", "dicvol91", "ito15", "vormix", "VORMIX", "", "ITO15 "}) {
        SCOPED_TRACE(label);
        try {
            CreateIndexingScript(label);
            // Reached when nothing was thrown. It records the failure without leaving the loop, so
            // the remaining labels are still tried.
            ADD_FAILURE() << "no error raised";
        } catch (const QorResult& error) {
            EXPECT_EQ(error.Status(), E_INVALIDARG);
            // The label is quoted as it was passed, so the empty one gives "<>" and the trailing
            // blank of "ITO15 " stays visible.
            EXPECT_EQ(error.Message(), std::string("Unsupported indexing program <") + label + ">");
        }
    }
}

// A state without typed values, to reach the refused query.
class BareState final : public WemuObject<IHFState> {
public:
    // The methods just satisfy the interface. What the test needs is that IHFState is the one
    // interface listed for this class, so a query for IHFStateValues finds nothing.
    HRESULT GetProperty(BSTR, IHFStateProperty**) override { return E_NOTIMPL; }
    HRESULT Advise(IHFStateChangeEvents*, LONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT Refresh() override { return E_NOTIMPL; }
    HRESULT get_PropertyCount(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPropertyAt(LONG, IHFStateProperty**) override { return E_NOTIMPL; }
};

// The module's components are not part of these tests: in their place a logic that, as the
// framework's glue does, has the extension make its contained state when it is connected.
class StateOnlyLogic final : public WemuUndispatchedObject<IHFLogic> {
public:
    // Static because the host makes the logics through the factory and a test holds no pointer to
    // them. It switches both logics at once, and the fixture's destructor sets it back.
    static inline bool s_handOutBareState = false;

    HRESULT get_State(IHFState** state) override {
        // Enters the call in the host's log and lets a planned fault strike here. The tests that
        // compare the call order or make get_State fail depend on it.
        HOST_ENTER("IHFLogic::get_State");
        if (!state) return E_POINTER;
        // The new object's initial reference passes to the caller, so there is no AddRef on this
        // branch.
        if (s_handOutBareState) {
            *state = new BareState;
            return S_OK;
        }
        *state = m_state.Get();
        // The logic keeps its own reference in m_state, so the caller needs a second one. Before
        // OnConnect has run there is no state, and the caller gets null together with S_OK.
        if (*state) (*state)->AddRef();
        return S_OK;
    }
    // The context carries the name of the state as text. The class is the same for both logics, so
    // this name alone decides which state a logic holds.
    HRESULT OnConnect(IHFExtension* extension, VARIANT context) override {
        QorBSTR name(QorVariant(context).Text());
        return extension->CreateState(name.Get(), m_state.Out());
    }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }

private:
    // Filled by OnConnect and held for as long as the logic lives.
    QorComPtr<IHFState> m_state;
};

// Adds the interface's id as a kIid constant, so that IClassFactory can be passed to WemuObject
// like the host's own interfaces.
struct ClassFactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

class StateOnlyLogicFactory final : public WemuObject<ClassFactoryFace> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // Aggregation is not supported, so an outer object is refused before anything is created.
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* logic = new StateOnlyLogic;
        // The query takes the caller's reference and the Release below gives up the one from
        // creation. On success the caller is the sole owner, and on failure the Release destroys
        // the logic.
        HRESULT status = logic->QueryInterface(iid, out);
        logic->Release();
        return status;
    }
    // There is no server lifetime to manage, so locking succeeds without effect.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Runs for every test's fixture, but the static initialiser registers the classes once per
// process.
void RegisterStateOnlyLogics() {
    static const bool registered = [] {
        // One factory serves both classes, since the logics differ only in the state name they are
        // connected with.
        auto* factory = new StateOnlyLogicFactory;
        WemuExports::RegisterClassObject(MakeGuid("{5B0C2E61-93A4-4F0E-8C1D-2A7E46D1B301}"),
                                         "KTXQuarzel.QuarzelStateHolder",
                                         "KTXQuarzel.QuarzelStateHolder.1", factory);
        WemuExports::RegisterClassObject(MakeGuid("{5B0C2E61-93A4-4F0E-8C1D-2A7E46D1B302}"),
                                         "KTXQuarzel.PowderIndexing", "KTXQuarzel.PowderIndexing.1",
                                         factory);
        // Gives up the creation reference. From here on the registrations keep the factory alive.
        factory->Release();
        return true;
    }();
    (void)registered;
}

using Member = std::variant<std::int32_t CIndexingScript::*, double CIndexingScript::*>;
// The member's type also selects the call that stores the value: a double goes through SetDouble,
// an integer through SetLong. Integer settings keep a whole number in value, so the cast to LONG
// and the later comparison are exact.
struct NumericSetting {
    const char16_t* name;
    Member member;
    double value;  // distinct from every other setting's, from its default and the script's
};

// Every integer and double of the "PowderIndexing" state with the member it must land in.
const NumericSetting kNumericSettings[] = {
    {u"DeWolffFOM", &CIndexingScript::DeWolffFOM, 11.5},
    {u"MaxPeakError", &CIndexingScript::MaxPeakError, 0.021},
    {u"NumberOfBasesets", &CIndexingScript::NumberOfBasesets, 4},
    {u"SearchDimension", &CIndexingScript::SearchDimension, 2},
    {u"MaxSolutions", &CIndexingScript::MaxSolutions, 6},
    {u"MinLinesIndexed", &CIndexingScript::MinLinesIndexed, 17},
    {u"ItoTolerance", &CIndexingScript::ItoTolerance, 0.00075},
    {u"ZeroPointCorrection", &CIndexingScript::ZeroPointCorrection, -0.013},
    {u"ItoTol2d", &CIndexingScript::ItoTol2d, 0.045},
    {u"ItoTol3d", &CIndexingScript::ItoTol3d, 0.085},
    {u"ComboLine1", &CIndexingScript::ComboLine1, 8},
    {u"ComboLine2", &CIndexingScript::ComboLine2, 9},
    {u"ComboZone1", &CIndexingScript::ComboZone1, 10},
    {u"ComboZone2", &CIndexingScript::ComboZone2, 11},
    {u"ImpurityMode", &CIndexingScript::ImpurityMode, 12},
    {u"ImpurityLevel", &CIndexingScript::ImpurityLevel, 13},
    {u"DetectionLevel", &CIndexingScript::DetectionLevel, 3.5},
    {u"ZeroPointError", &CIndexingScript::ZeroPointError, 0.065},
    {u"AvgPeakWidth", &CIndexingScript::AvgPeakWidth, 0.115},
    {u"MinCellVolume", &CIndexingScript::MinCellVolume, 101.5},
    {u"MaxCellVolume", &CIndexingScript::MaxCellVolume, 1999.5},
    {u"MinAEdge", &CIndexingScript::MinAEdge, 1.25},
    {u"MaxAEdge", &CIndexingScript::MaxAEdge, 15.25},
    {u"MinBEdge", &CIndexingScript::MinBEdge, 1.5},
    {u"MaxBEdge", &CIndexingScript::MaxBEdge, 16.5},
    {u"MinCEdge", &CIndexingScript::MinCEdge, 1.75},
    {u"MaxCEdge", &CIndexingScript::MaxCEdge, 17.75},
    {u"MinBetaAngle", &CIndexingScript::MinBetaAngle, 92.5},
    {u"MaxBetaAngle", &CIndexingScript::MaxBetaAngle, 121.5},
    {u"KnownParameters", &CIndexingScript::KnownParameters, 14},
    {u"AParam", &CIndexingScript::AParam, 5.125},
    {u"AError", &CIndexingScript::AError, 0.0125},
    {u"BParam", &CIndexingScript::BParam, 6.375},
    {u"BError", &CIndexingScript::BError, 0.0375},
    {u"Gamma", &CIndexingScript::Gamma, 107.5},
    {u"GammaError", &CIndexingScript::GammaError, 0.33},
    {u"CrystalDensity", &CIndexingScript::CrystalDensity, 2.875},
    {u"ABSDensityError", &CIndexingScript::ABSDensityError, 0.044},
    {u"FormulaWeight", &CIndexingScript::FormulaWeight, 318.75},
};

// Two values cannot tell eight flags apart, so there is no value column. The test sets one flag at
// a time instead.
struct BoolSetting {
    const char16_t* name;
    bool CIndexingScript::*member;
};
// The six crystal systems come first and the other flags after them. A new system belongs before
// RefineZPC, with kCrystalSystems raised to match.
const BoolSetting kBoolSettings[] = {
    {u"UseCubic", &CIndexingScript::UseCubic},
    {u"UseHexagonal", &CIndexingScript::UseHexagonal},
    {u"UseTriclinic", &CIndexingScript::UseTriclinic},
    {u"UseTetragonal", &CIndexingScript::UseTetragonal},
    {u"UseMonoclinic", &CIndexingScript::UseMonoclinic},
    {u"UseOrthorhombic", &CIndexingScript::UseOrthorhombic},
    {u"RefineZPC", &CIndexingScript::RefineZPC},
    {u"UseCrystalDensity", &CIndexingScript::UseCrystalDensity},
};
constexpr std::size_t kCrystalSystems = 6;  // the first six rows

// Property names are ASCII.
std::string Narrow(const char16_t* name) {
    // Each UTF-16 unit is converted to one char, which keeps the text only for names within ASCII.
    return std::string(name, name + std::char_traits<char16_t>::length(name));
}

// A status holds no text, so the message comes from the error recorded for this thread by the
// failure. Call it right after the failing read, before another failure replaces that record.
std::string MessageOf(HRESULT status) {
    QorResult::SetLastError(status);
    return QorResult::LastError().Message();
}

// The host and its folder are made by the member initialisers, before the constructor's body
// registers the logics. That is early enough, because the logics are first asked for in SetUp.
class IndexingSettings : public ::testing::Test {
protected:
    IndexingSettings() { RegisterStateOnlyLogics(); }
    ~IndexingSettings() override {
        // Cleared here and not at the end of the test, so it is undone even when an assertion
        // leaves the test early.
        StateOnlyLogic::s_handOutBareState = false;
        // The host goes before its folder, so the folder is not removed from under a living host.
        m_host.reset();
        std::filesystem::remove_all(m_folder);
    }
    void SetUp() override {
        // Make both logics, then start observing.
        ASSERT_TRUE(Values("PowderIndexing"));
        // Creating the logics makes host calls and objects of its own. Doing it up front keeps
        // them out of the call logs and object counts of the tests.
        ASSERT_TRUE(Values("QuarzelState"));
        Host::ResetObservations();
    }

    QorComPtr<IHFStateValues> Values(const std::string& logic) {
        return m_host->StateValues(logic);
    }
    // An ASSERT in here returns from this helper alone: the calling test is marked as failed but
    // runs on.
    void SetAllFlags(bool value) {
        QorComPtr<IHFStateValues> values = Values("PowderIndexing");
        for (const BoolSetting& setting : kBoolSettings)
            ASSERT_EQ(values->SetBool(setting.name, value ? VARIANT_TRUE : 0), S_OK);
    }
    // Takes the whole path from the container root through the extension and its logics to both
    // states, unlike the tests that hand a state to a single reader.
    HRESULT Read(CIndexingScript& script) {
        return StatusOf([&] { ReadIndexingSettings(script, m_host->ContainerRoot()); });
    }

    // The process id and the test's name keep tests that run at the same time in separate folders.
    std::string m_folder = (std::filesystem::temp_directory_path() /
                            ("quarzel_indexing_settings_" + std::to_string(::getpid()) + "_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                               .string();
    // Must stay below m_folder, as members are initialised in order of declaration and this one
    // reads the folder's name.
    std::unique_ptr<Host::InMemoryHost> m_host = std::make_unique<Host::InMemoryHost>(m_folder);
};

TEST_F(IndexingSettings, EverySettingLandsInItsMember) {
    QorComPtr<IHFStateValues> indexing = Values("PowderIndexing");
    // Stored as the program's name, but read back with GetLong, which gives the number 3 checked
    // below.
    ASSERT_EQ(indexing->SetTextValue(u"IndexingProgram", "ITO15"), S_OK);
    for (const NumericSetting& setting : kNumericSettings) {
        // The variant tells which type the member has, and with it which setter the state needs.
        if (std::holds_alternative<double CIndexingScript::*>(setting.member))
            ASSERT_EQ(indexing->SetDouble(setting.name, setting.value), S_OK);
        else
            ASSERT_EQ(indexing->SetLong(setting.name, static_cast<LONG>(setting.value)), S_OK);
    }
    // The wavelength lives in the other state. The value differs from the script's own 1.5418, so
    // a read that did not happen would show.
    ASSERT_EQ(Values("QuarzelState")->SetDouble(u"Wavelength1", 0.70932), S_OK);
    // Storing the settings was logged too. Without this reset the log would not begin with the
    // reader's first call.
    Host::ResetObservations();
    // The count of living objects before the read. A reference that the reader forgot to release
    // would keep an object alive and raise the count afterwards.
    const long objectsBefore = WemuExports::PlatformObjectCount();

    std::unique_ptr<CIndexingScript> script = CreateIndexingScript("ITO15");
    ASSERT_EQ(Read(*script), S_OK) << QorResult::LastDescription();

    EXPECT_EQ(script->indexingProgram, 3);
    EXPECT_EQ(script->Wavelength1, 0.70932);
    for (const NumericSetting& setting : kNumericSettings) {
        const std::string name = Narrow(setting.name);
        // Exact comparison is right even for doubles, as the values are stored and read back
        // without arithmetic. A setting read into the wrong member shows because no two values in
        // the table are equal.
        std::visit([&](auto member) { EXPECT_EQ((*script).*member, setting.value) << name; },
                   setting.member);
    }
    // Every interface the reader obtained has been released again.
    EXPECT_EQ(WemuExports::PlatformObjectCount(), objectsBefore);
    // The host is asked in this order: manager, extension, logics, then the two states.
    const std::vector<std::string> kFirstCalls = {
        "IHFContainerRoot::get_ModuleManager",
        "IHFModuleManager::GetExtension KTXQuarzel.Extension",
        "IHFExtension::get_Logics",
        "IHFLogicCollection::Item QuarzelState",
        "IHFLogicCollection::Item PowderIndexing",
        "IHFLogic::get_State",
        "IHFStateValues::GetLong IndexingProgram",
    };
    const std::vector<std::string>& calls = Host::CallLog::Entries();
    // Guards the range below, which would run past the end of a shorter log.
    ASSERT_GE(calls.size(), kFirstCalls.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + kFirstCalls.size()),
              kFirstCalls);
    // The prefix covers GetLong, GetBool and GetDouble, so this says that the wavelength is the
    // last value read of any type.
    EXPECT_EQ(Host::CallLog::EntriesOf("IHFStateValues::Get").back(),
              "IHFStateValues::GetDouble Wavelength1");
}

// One flag set at a time, so that a flag read into another's member shows.
TEST_F(IndexingSettings, EachBooleanLandsInItsMember) {
    // Vormix is read without the density requirement, as DensityCheck shows. With DICVOL91 or
    // TREOR90, the turn of UseCrystalDensity could end the read if the density data were zero.
    ASSERT_EQ(Values("PowderIndexing")->SetTextValue(u"IndexingProgram", "Vormix"), S_OK);
    for (const BoolSetting& set : kBoolSettings) {
        SCOPED_TRACE(Narrow(set.name));
        SetAllFlags(false);
        ASSERT_EQ(Values("PowderIndexing")->SetBool(set.name, VARIANT_TRUE), S_OK);
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("Vormix");
        ASSERT_EQ(Read(*script), S_OK) << QorResult::LastDescription();
        // Both loops use references into the same table, so comparing addresses identifies the
        // row. Copies would have addresses of their own and never be equal.
        for (const BoolSetting& each : kBoolSettings)
            EXPECT_EQ((*script).*each.member, &each == &set) << "member of another flag";
        // Compares positions within the table: UseOrthorhombic at index 5 is still a system,
        // RefineZPC at index 6 is not.
        const bool isSystem = &set < kBoolSettings + kCrystalSystems;
        EXPECT_EQ(script->anySystemSelected, isSystem);
        // A single flag is at most one of the six systems.
        EXPECT_FALSE(script->allSystemsSelected);
        EXPECT_EQ(IsAnySystemSelected(*script), isSystem);
    }
}

TEST_F(IndexingSettings, AllOrNoCrystalSystems) {
    for (bool value : {true, false}) {
        SCOPED_TRACE(value);
        SetAllFlags(value);
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("DICVOL91");
        // Calls the one reader directly. With the six flags equal, "all selected" and "any
        // selected" agree, while the single-flag test covers the case where they differ.
        ASSERT_EQ(StatusOf([&] { ReadCrystalSystems(*script, Values("PowderIndexing").Get()); }),
                  S_OK);
        EXPECT_EQ(script->allSystemsSelected, value);
        EXPECT_EQ(script->anySystemSelected, value);
    }
}

TEST_F(IndexingSettings, DensityCheck) {
    struct Case {
        const char* name;
        // The program's number as the script holds it: 1 DICVOL91, 2 TREOR90, 3 ITO15, 4 Vormix.
        std::int32_t program;
        bool use;
        double density, error, weight;
        bool accepted;
    };
    // For programs 1 and 2 with the flag set, acceptance follows the sign of the product of the
    // three values: 1.5 * 0.01 * 250 = 3.75 passes, and so do two negatives, while three negatives
    // give -3.75 and are refused. Programs 3 and 4 accept a density of 0, and so does program 1
    // with the flag off.
    const Case kCases[] = {
        {"DICVOL91 density 0", 1, true, 0.0, 0.01, 250.0, false},
        {"TREOR90 density 0", 2, true, 0.0, 0.01, 250.0, false},
        {"ITO15 density 0", 3, true, 0.0, 0.01, 250.0, true},
        {"Vormix density 0", 4, true, 0.0, 0.01, 250.0, true},
        {"DICVOL91 no density data", 1, false, 0.0, 0.0, 0.0, true},
        {"DICVOL91 all given", 1, true, 1.5, 0.01, 250.0, true},
        {"TREOR90 all three negative", 2, true, -1.5, -0.01, -250.0, false},
        {"TREOR90 two negative", 2, true, -1.5, -0.01, 250.0, true},
    };
    QorComPtr<IHFStateValues> values = Values("PowderIndexing");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(values->SetBool(u"UseCrystalDensity", c.use ? VARIANT_TRUE : 0), S_OK);
        ASSERT_EQ(values->SetDouble(u"CrystalDensity", c.density), S_OK);
        ASSERT_EQ(values->SetDouble(u"ABSDensityError", c.error), S_OK);
        ASSERT_EQ(values->SetDouble(u"FormulaWeight", c.weight), S_OK);
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("DICVOL91");
        // Overrides the number set for the label, so one script class serves all rows. The reader
        // goes by this number and not by the script's type.
        script->indexingProgram = c.program;
        HRESULT status = StatusOf([&] { ReadDensityData(*script, values.Get()); });
        if (c.accepted) {
            EXPECT_EQ(status, S_OK);
        } else {
            EXPECT_EQ(status, E_INVALIDARG);
            EXPECT_EQ(MessageOf(status),
                      "Unsuitable crystal density data.\nDensity, density "
                      "error and Formula weight must all be non-zero.");
        }
        EXPECT_EQ(script->CrystalDensity, c.density);  // read before the check
    }
}

TEST_F(IndexingSettings, ReadersRefuseNullValues) {
    using Reader = void (*)(CIndexingScript&, IHFStateValues*);
    // The five readers share one signature and one check, so each has to report the null reference
    // with the same status and text, before it reads anything.
    for (Reader reader : {ReadIndexingOptions, ReadCrystalSystems, ReadCellLimits, ReadDensityData,
                          ReadWavelength}) {
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("TREOR90");
        HRESULT status = StatusOf([&] { reader(*script, nullptr); });
        EXPECT_EQ(status, E_POINTER);
        EXPECT_EQ(MessageOf(status), "Invalid IHFStateValues reference.");
    }
}

TEST_F(IndexingSettings, HostFailuresEndTheRead) {
    struct Case {
        const char* call;
        // Counted from 1 where it is given: the first Item call asks for QuarzelState and the
        // second for PowderIndexing.
        int nth;
        HRESULT status;
        const char* message;  // null: the host's own text
    };
    // The fault is E_ACCESSDENIED in every row. A failure on the way to the states comes back as
    // E_FAIL with the reader's own text, while a failed value read passes on the host's status and
    // text. The two get_State rows show that the indexing state is fetched before the diffraction
    // state.
    const Case kCases[] = {
        {"IHFContainerRoot::get_ModuleManager", 0, E_FAIL, "Failed to get Module Manager"},
        {"IHFModuleManager::GetExtension", 0, E_FAIL, "Failed to get Extension"},
        {"IHFExtension::get_Logics", 0, E_FAIL, "Failed to get Quarzel logic collection."},
        {"IHFLogicCollection::Item", 1, E_FAIL,
         "Failed to get the Quarzel State Holder logic component."},
        {"IHFLogicCollection::Item", 2, E_FAIL,
         "Failed to get the Quarzel Powder Indexing logic component."},
        {"IHFLogic::get_State", 1, E_FAIL,
         "Unable to access the Quarzel Powder Indexing state component."},
        {"IHFLogic::get_State", 2, E_FAIL, "Unable to access the Quarzel state component."},
        {"IHFStateValues::GetLong", 1, E_ACCESSDENIED, nullptr},
        {"IHFStateValues::GetBool", 3, E_ACCESSDENIED, nullptr},
        {"IHFStateValues::GetDouble", 0, E_ACCESSDENIED, nullptr},
    };
    const std::string kHostText = "The state is locked.";
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.call << " #" << c.nth);
        // Clears the previous case's fault and log before the new fault is planned. In the other
        // order the reset would remove the new one.
        Host::ResetObservations();
        Host::PlanFault(c.call, E_ACCESSDENIED, kHostText, c.nth);
        // The thread's error slot holds one error object once a failure has been recorded.
        CaughtToResult([]() -> HRESULT { throw QorResult(E_FAIL, "before counting"); });
        // Counted after the error above was recorded. Otherwise the first case would end with one
        // object more than it began with, and the comparison below would fail without any leak.
        const long objectsBefore = WemuExports::PlatformObjectCount();
        std::unique_ptr<CIndexingScript> script = CreateIndexingScript("TREOR90");
        HRESULT status = Read(*script);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(MessageOf(status), c.message ? c.message : kHostText);
        EXPECT_EQ(WemuExports::PlatformObjectCount(), objectsBefore);
        // Nothing is read after the failing call.
        EXPECT_EQ(Host::CallLog::Entries().back().rfind(c.call, 0), 0u);
    }
    // Leaves no planned fault behind for the host's teardown.
    Host::ResetObservations();
}

TEST_F(IndexingSettings, StateWithoutTypedValues) {
    // Set after SetUp, which needs the typed values of both states and would fail with the bare
    // one.
    StateOnlyLogic::s_handOutBareState = true;
    std::unique_ptr<CIndexingScript> script = CreateIndexingScript("TREOR90");
    HRESULT status = Read(*script);
    // The state itself is obtained, but the query for its typed values yields nothing, which is
    // reported as a null pointer.
    EXPECT_EQ(status, E_POINTER);
    EXPECT_EQ(MessageOf(status), "Unable to access the IPKStateValues interface.");
}

TEST_F(IndexingSettings, UnsuitableDensityEndsTheRead) {
    QorComPtr<IHFStateValues> values = Values("PowderIndexing");
    // TREOR90 is one of the two programs with the density requirement, and a density of 0 fails it
    // whatever the error and the weight are.
    ASSERT_EQ(values->SetTextValue(u"IndexingProgram", "TREOR90"), S_OK);
    ASSERT_EQ(values->SetBool(u"UseCrystalDensity", VARIANT_TRUE), S_OK);
    ASSERT_EQ(values->SetDouble(u"CrystalDensity", 0.0), S_OK);
    std::unique_ptr<CIndexingScript> script = CreateIndexingScript("TREOR90");
    HRESULT status = Read(*script);
    EXPECT_EQ(status, E_INVALIDARG);
    EXPECT_EQ(MessageOf(status),
              "Unsuitable crystal density data.\nDensity, density error and "
              "Formula weight must all be non-zero.");
    // The wavelength is read last, so the script still has the value it was created with.
    EXPECT_EQ(script->Wavelength1, 1.5418);  // the diffraction state is not reached
}

}  // namespace
