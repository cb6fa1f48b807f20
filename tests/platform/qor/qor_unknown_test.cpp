// The framework's component bases and the class factories it makes of a component table, on a
// one-row table of a test component; and the shutdown callbacks.
#include "qor/qor_unknown.h"

#include <gtest/gtest.h>

#include "tests/platform/wemu/test_probe.h"

namespace {

constexpr CLSID kTestClass = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C22}");

// Kept outside the component because the component is already destroyed when a test reads the
// count. The first member is input, the status FinalConstruct will return; the second is output.
struct Observed {
    HRESULT construction = S_OK;
    int finalReleases = 0;
};
Observed g_observed;

class CTestComponent : public CQorUnknown, public ITestProbe {
public:
    // Answers for its own interface and leaves the others to the base. The cast matters: the
    // object has two bases, and the caller must get the address of the ITestProbe part.
    HRESULT DelegatedQueryInterface(REFIID iid, void** out) override {
        if (iid == ITestProbe::kIid) return FinishQI(static_cast<ITestProbe*>(this), out);
        return CQorUnknown::DelegatedQueryInterface(iid, out);
    }
    HRESULT FinalConstruct() override { return g_observed.construction; }
    void FinalRelease() override { ++g_observed.finalReleases; }
    int Value() override { return 11; }

protected:
    // Being protected, the destructor keeps outside code from deleting a component directly; its
    // life is governed by its references.
    ~CTestComponent() override = default;
};

// Reports S_OK for the allocation alone. A failing FinalConstruct reaches the client through the
// factory's CreateInstance.
HRESULT CreateTestComponent(CQorUnknown** out) {
    *out = new CQorObject<CTestComponent>();
    return S_OK;
}

const CQorFactoryData kTable[] = {
    {&kTestClass, &CreateTestComponent, "Test component", "Quarzel.TestComponent.1",
     "Quarzel.TestComponent", nullptr, 0, 0},
};

class FactoryRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // The observations and the factory registry are shared by the whole process, so each test
        // starts by clearing what an earlier one may have left.
        g_observed = Observed{};
        CQorFactoryData::ResetForTesting();
        ASSERT_EQ(CQorFactoryData::EnableFactoryComponents(nullptr, kTable, 1), S_OK);
        ASSERT_EQ(
            CQorFactoryData::GetClassObject(kTestClass, IID_IClassFactory, m_factory.OutVoid()),
            S_OK);
    }
    void TearDown() override {
        // The class object is let go first, before the registry it came from is unregistered and
        // reset.
        m_factory.Release();
        CQorFactoryData::UnregisterAll();
        CQorFactoryData::ResetForTesting();
    }

    QorComPtr<IClassFactory> m_factory;
};

TEST_F(FactoryRegistry, AClassObjectMakesComponentsThatLiveAsLongAsTheirReferences) {
    EXPECT_EQ(CQorFactoryData::EnabledTableCount(), 1);
    QorComPtr<ITestProbe> made;
    ASSERT_EQ(m_factory->CreateInstance(nullptr, ITestProbe::kIid, made.OutVoid()), S_OK);
    EXPECT_EQ(made->Value(), 11);
    // Only the component is counted, although the fixture holds the class object as well; S_FALSE
    // below means that the server is still in use.
    EXPECT_EQ(CQorUnknown::LiveObjectCount(), 1);
    EXPECT_EQ(CQorFactoryData::CanUnloadNow(), S_FALSE);
    made.Release();
    EXPECT_EQ(CQorUnknown::LiveObjectCount(), 0);
    EXPECT_EQ(g_observed.finalReleases, 1);
    EXPECT_EQ(CQorFactoryData::CanUnloadNow(), S_OK);

    // A locked server stays loaded with no component alive.
    EXPECT_EQ(m_factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(CQorFactoryData::CanUnloadNow(), S_FALSE);
    EXPECT_EQ(m_factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(CQorFactoryData::CanUnloadNow(), S_OK);
}

TEST_F(FactoryRegistry, RefusedCreationsLeaveNoComponentBehind) {
    struct Case {
        const char* name;
        bool outer;
        HRESULT construction;
        const IID* iid;
        HRESULT status;
        int finalReleases;
    };
    // The outer object is refused with no FinalRelease at all. In the other two cases a component
    // was made, so it goes through FinalRelease once, even when its FinalConstruct failed.
    const Case kCases[] = {
        {"an outer object", true, S_OK, &ITestProbe::kIid, CLASS_E_NOAGGREGATION, 0},
        {"a failing construction", false, E_ACCESSDENIED, &ITestProbe::kIid, E_ACCESSDENIED, 1},
        {"an interface the component lacks", false, S_OK, &IID_IDispatch, E_NOINTERFACE, 1},
    };
    auto outer = QorComPtr<ITestProbe>::Adopt(new TestProbe);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        g_observed = Observed{c.construction, 0};
        // Starts as a non-null pointer so that the null check below proves that CreateInstance
        // clears the output when it fails.
        void* refused = &g_observed;
        EXPECT_EQ(m_factory->CreateInstance(c.outer ? outer.Get() : nullptr, *c.iid, &refused),
                  c.status);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(CQorUnknown::LiveObjectCount(), 0);
        EXPECT_EQ(g_observed.finalReleases, c.finalReleases);
    }
}

TEST_F(FactoryRegistry, RegistrationPublishesBothProgIdsUntilUnregistered) {
    void* none = nullptr;
    EXPECT_EQ(CQorFactoryData::GetClassObject(GUID_NULL, IID_IClassFactory, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(CQorFactoryData::RegisterAll(), S_OK);
    // Both the name without a version and the one with it must lead to the same class id.
    for (const char* progId : {"Quarzel.TestComponent", "Quarzel.TestComponent.1"}) {
        CLSID found = GUID_NULL;
        EXPECT_EQ(WemuExports::CLSIDFromProgIDUtf8(progId, &found), S_OK) << progId;
        EXPECT_EQ(found, kTestClass) << progId;
    }
    QorComPtr<ITestProbe> made;
    EXPECT_EQ(WemuExports::CoCreateInstance(kTestClass, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                            ITestProbe::kIid, made.OutVoid()),
              S_OK);
    // Dropped before the class is unregistered and before the pointer is used as an output again.
    made.Release();
    EXPECT_EQ(CQorFactoryData::UnregisterAll(), S_OK);
    EXPECT_EQ(WemuExports::CoCreateInstance(kTestClass, nullptr, WemuExports::CLSCTX_INPROC_SERVER,
                                            ITestProbe::kIid, made.OutVoid()),
              REGDB_E_CLASSNOTREG);
    // A null table with a row count of 1 is refused and not recorded: the count stays at the one
    // table that SetUp enabled.
    EXPECT_EQ(CQorFactoryData::EnableFactoryComponents(nullptr, nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(CQorFactoryData::EnabledTableCount(), 1);
}

struct CountingCallback final : QorOnShutdownCallback {
    int told = 0;
    void OnShutdown() override { ++told; }
};

TEST(ShutdownCaller, TellsEachRegisteredCallbackOnceAndForgetsThem) {
    QorShutdownCaller& caller = QorShutdownCaller::GetSingleton();
    // The caller is a singleton, so a first shutdown empties it of callbacks registered elsewhere
    // before the counts below are taken.
    caller.Shutdown();
    CountingCallback kept;
    CountingCallback withdrawn;
    caller.RegisterCallback(&kept);
    // Registering the same callback again has no effect; with the other one withdrawn, the count
    // is 1.
    caller.RegisterCallback(&kept);
    caller.RegisterCallback(&withdrawn);
    caller.UnregisterCallback(&withdrawn);
    EXPECT_EQ(caller.CallbackCount(), 1u);
    caller.Shutdown();
    // The second shutdown finds nobody to tell, so told stays at 1. Forgetting also matters for
    // lifetime: the callbacks are locals, and the singleton outlives them.
    caller.Shutdown();
    EXPECT_EQ(kept.told, 1);
    EXPECT_EQ(withdrawn.told, 0);
    EXPECT_EQ(caller.CallbackCount(), 0u);
}

}  // namespace
