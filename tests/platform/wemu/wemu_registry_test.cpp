// The per-thread error slot and the class registry of the COM layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/platform/wemu/test_probe.h"
#include "wemu/wemu.h"

namespace {

using namespace WemuExports;

// Exercises two pieces of shared state in the COM layer: the error slot, which is separate for
// each thread, and the class registry, which maps a class id and its two program ids to a class
// object. Much of the checking is reference counting, done through return values of Release, the
// References helpers and the platform's object count. The slot tests first drain what an earlier
// test may have left on the thread. The registry tests register a factory before each test and
// revoke it after, so none depends on another's entry.
constexpr CLSID kProbeClass = MakeGuid("{6E1F0C3A-5B2D-4C7E-9A41-0D3B5F7A9C31}");

struct SlotText {
    GUID guid = GUID_NULL;
    std::string source;
    std::string description;
};

// Only borrows the info object; the caller still has to release it. Each returned string belongs
// to this function and is freed before the variable is used again.
SlotText Read(IErrorInfo* info) {
    SlotText text;
    BSTR value = nullptr;
    info->GetGUID(&text.guid);
    info->GetSource(&value);
    text.source = BstrToUtf8(value);
    SysFreeString(value);
    info->GetDescription(&value);
    text.description = BstrToUtf8(value);
    SysFreeString(value);
    return text;
}

// Fetching an error also takes it out of the slot and passes its reference on, so the release here
// is what finally drops it.
void EmptySlot() {
    IErrorInfo* left = nullptr;
    if (GetErrorInfo(0, &left) == S_OK) left->Release();
}

TEST(ErrorSlot, AnErrorIsHandedOverOnceAndTheSlotIsEmptied) {
    EmptySlot();
    // Gives the pointer a non-null start, so the test can see that an empty slot writes null. It
    // is never followed.
    int sentinel = 0;
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(&sentinel);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);

    IErrorInfo* made =
        CreateErrorInfo(IID_IDispatch, "{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}", "Invalid index.");
    EXPECT_EQ(SetErrorInfo(0, made), S_OK);
    // The slot holds a reference of its own, so the object survives this release until it is
    // fetched.
    made->Release();
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    SlotText text = Read(info);
    EXPECT_EQ(text.guid, IID_IDispatch);
    EXPECT_EQ(text.source, "{D84EA0D2-7DF8-29BA-A7FA-A0E8C51091F8}");
    EXPECT_EQ(text.description, "Invalid index.");
    info->Release();
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
}

TEST(ErrorSlot, ANewErrorReleasesTheOneItReplaces) {
    EmptySlot();
    // Counted after draining, or a leftover error replaced below would upset the sum.
    const long before = PlatformObjectCount();
    IErrorInfo* first = CreateErrorInfo(GUID_NULL, "", "first");
    SetErrorInfo(0, first);
    first->Release();
    IErrorInfo* second = CreateErrorInfo(GUID_NULL, "", "second");
    SetErrorInfo(0, second);
    second->Release();
    // Two objects were made and both local references dropped, so the single extra object is the
    // second one, held by the slot. Setting null then empties the slot and frees it.
    EXPECT_EQ(PlatformObjectCount(), before + 1);
    EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(PlatformObjectCount(), before);
}

TEST(ErrorSlot, EachThreadHasItsOwnSlot) {
    EmptySlot();
    IErrorInfo* made = CreateErrorInfo(GUID_NULL, "", "main thread");
    SetErrorInfo(0, made);
    made->Release();
    HRESULT otherThread = S_OK;
    // Joined at once, so the result is written before it is read. The main thread's error must
    // still be in place afterwards.
    std::thread([&] {
        IErrorInfo* seen = nullptr;
        otherThread = GetErrorInfo(0, &seen);
        if (seen) seen->Release();
    }).join();
    EXPECT_EQ(otherThread, S_FALSE);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    EXPECT_EQ(Read(info).description, "main thread");
    info->Release();
}

// Adds to IClassFactory the static kIid that ITestProbe also carries, the two being the interfaces
// WemuObject is used with here.
struct FactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

class ProbeFactory final : public WemuObject<FactoryFace> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        // The new probe starts with a reference held here. A successful query adds the caller's,
        // and the release leaves just that one. If the query fails, the same release destroys the
        // probe.
        auto* probe = new TestProbe;
        HRESULT status = probe->QueryInterface(iid, out);
        probe->Release();
        return status;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ULONG References() {
        // The pair leaves the count unchanged, and Release returns it.
        AddRef();
        return Release();
    }
};

class ClassRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RegisterClassObject(kProbeClass, "Wemu.Probe", "Wemu.Probe.1", m_factory), S_OK);
    }
    void TearDown() override {
        // The result is not checked, since a test may already have revoked the class. Revoking
        // drops the registry's reference, and the line after drops the fixture's.
        RevokeClassObject(kProbeClass);
        m_factory->Release();
    }

    ProbeFactory* m_factory = new ProbeFactory;
};

TEST_F(ClassRegistry, ProgIdsFindTheClassAndItsObjectCreatesInstances) {
    for (const char* progId : {"Wemu.Probe", "Wemu.Probe.1"}) {
        CLSID found = GUID_NULL;
        EXPECT_EQ(CLSIDFromProgIDUtf8(progId, &found), S_OK) << progId;
        EXPECT_EQ(found, kProbeClass) << progId;
    }
    CLSID found = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(u"Wemu.Probe.1", &found), S_OK);
    EXPECT_EQ(found, kProbeClass);
    EXPECT_EQ(CLSIDFromProgIDUtf8("Wemu.Probe.2", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &found), E_INVALIDARG);
    const std::vector<std::string> progIds = RegisteredProgIds();
    EXPECT_NE(std::find(progIds.begin(), progIds.end(), "Wemu.Probe"), progIds.end());

    ITestProbe* probe = nullptr;
    ASSERT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, ITestProbe::kIid,
                               reinterpret_cast<void**>(&probe)),
              S_OK);
    EXPECT_EQ(probe->Value(), 7);
    // Zero shows that the caller held the sole reference and the factory kept none.
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(
        CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, ITestProbe::kIid, nullptr),
        E_POINTER);
}

TEST_F(ClassRegistry, ReRegisteringReplacesTheClassObjectAndRevokingRemovesIt) {
    // One reference is the fixture's and one the registry's. Registering the replacement brings
    // this down to 1.
    EXPECT_EQ(m_factory->References(), 2u);
    auto* replacement = new ProbeFactory;
    ASSERT_EQ(RegisterClassObject(kProbeClass, "Wemu.Probe", "Wemu.Probe.1", replacement), S_OK);
    EXPECT_EQ(m_factory->References(), 1u);
    EXPECT_EQ(replacement->References(), 2u);
    // The null is refused without disturbing the entry, as the successful revoke that follows
    // shows.
    EXPECT_EQ(RegisterClassObject(kProbeClass, "Wemu.Probe", "Wemu.Probe.1", nullptr), E_POINTER);

    EXPECT_EQ(RevokeClassObject(kProbeClass), S_OK);
    // The count goes from 2 to 1 with the revoke and to 0 here.
    EXPECT_EQ(replacement->Release(), 0u);
    EXPECT_EQ(RevokeClassObject(kProbeClass), REGDB_E_CLASSNOTREG);
    // Points at itself merely to be non-null, so the check below proves that a failed creation
    // clears the result.
    void* none = &none;
    EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &none),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(none, nullptr);
    CLSID found = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgIDUtf8("Wemu.Probe", &found), CO_E_CLASSSTRING);
}

}  // namespace
