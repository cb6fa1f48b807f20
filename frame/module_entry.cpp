// The library's exports: class objects, unload query, registration, the XPCOM module, message
// lookup and the process-attach hook. Only these symbols leave the library.
#include <map>
#include <memory>

#include "frame/component_table.h"
#include "frame/quarzel_ids.h"
#include "frame/type_library.h"
#include "interfaces/hf_core.h"
#include "interfaces/hf_documents.h"
#include "interfaces/hf_jobs.h"
#include "interfaces/hf_managers.h"
#include "qor/qor_result.h"
#include "qor/qor_unknown.h"
#include "xpcom/xpcom.h"

// Offers the components by two routes, COM-style exports and an XPCOM module, both fed from
// ComponentTable. The Dll functions first make sure the factory registry has the table, then
// delegate to CQorFactoryData. NSGetModule leaves the registry alone: it builds one record per
// table row, each pointing at its own ComponentConstructor instance, and registers the module with
// the given manager. The records and module info live in file-level variables because the module
// is built from their addresses.
#define QUARZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Shared by DllMain and EnableIfNeeded: whichever runs first hands over the table, and the other
// then does nothing.
bool g_enabled = false;
// g_moduleInfo keeps a raw pointer into this array, so it must not be freed or reallocated while
// the module is in use.
std::unique_ptr<nsModuleComponentInfo[]> g_components;
NSConstructorProcPtr g_constructors[kComponentCount];
nsModuleInfo g_moduleInfo;
std::unique_ptr<std::map<std::int32_t, const char*>> g_messages;

// Lets the COM layer find the type library carried by the module.
void OfferTypeLibrary() {
    WemuExports::OfferTypeLibResource(&QuarzelTypeLibrary());
}

// The table is handed to the factory registry at most once.
void EnableIfNeeded() {
    if (g_enabled) return;
    g_enabled = true;
    OfferTypeLibrary();
    CQorFactoryData::EnableFactoryComponents(nullptr, ComponentTable, kComponentCount);
}

// An XPCOM constructor is a plain function pointer with no room for extra data, so the table row
// is baked in as a template argument.
template <int Row>
nsresult ComponentConstructor(nsISupports* outer, const nsIID& iid, void** result) {
    return static_cast<nsresult>(CaughtToResult([&] {
        // A refused call leaves no stale pointer for the caller to release.
        if (result) *result = nullptr;
        // XPCOM passes an outer object to ask for aggregation, which is refused for every row.
        if (outer) throw QorResult::Standard(CLASS_E_NOAGGREGATION);
        CQorUnknown* made = nullptr;
        HRESULT status = ComponentTable[Row].create(&made);
        // The creation reference is dropped on every way out, so a failing object is destroyed.
        struct CreationReference {
            // Filled only when creation succeeded, and set up before the first check that can
            // throw because of the creation status.
            CQorUnknown* object;
            ~CreationReference() {
                // On success the query has already taken the caller's reference, so the count
                // goes, for example, from 2 to 1; after a failed query it goes from 1 to 0 and the
                // object is destroyed.
                if (object) object->DelegatedRelease();
            }
        } reference{SUCCEEDED(status) ? made : nullptr};
        RecordStatus(status);
        if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
        // A creation that reports success but yields no object is treated as out of memory.
        if (!made) throw QorResult(E_OUTOFMEMORY, QorResult::StandardDescription(E_OUTOFMEMORY), 0);
        // Runs before the query, so an object whose construction fails is never handed to the
        // caller.
        status = made->FinalConstruct();
        RecordStatus(status);
        if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
        status = made->DelegatedQueryInterface(iid, result);
        RecordStatus(status);
        if (FAILED(status)) throw QorResult::LastErrorCheckNotS_OK();
        return S_OK;
    }));
}

// Expands the compile-time sequence into one assignment per row: entry 2, for instance, receives
// ComponentConstructor<2>.
template <int... Rows>
void FillConstructors(std::integer_sequence<int, Rows...>) {
    ((g_constructors[Rows] = &ComponentConstructor<Rows>), ...);
}

void RegisterTypeLibInterfaces() {
    for (const IID* iid : RegisteredInterfaces())
        WemuExports::RegisterTypeLibInterface(LIBID_KTXQuarzel, "KTXQuarzel", *iid);
}

}  // namespace

QUARZEL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    EnableIfNeeded();
    return CQorFactoryData::GetClassObject(clsid, iid, out);
}

QUARZEL_EXPORT HRESULT DllCanUnloadNow() {
    EnableIfNeeded();
    return CQorFactoryData::CanUnloadNow();
}

QUARZEL_EXPORT HRESULT DllRegisterServer() {
    EnableIfNeeded();
    return CQorFactoryData::RegisterAll();
}

QUARZEL_EXPORT HRESULT DllUnregisterServer() {
    EnableIfNeeded();
    return CQorFactoryData::UnregisterAll();
}

// The loader's hook; on Linux whoever loads the library calls it after dlopen.
QUARZEL_EXPORT BOOL DllMain(HMODULE module, DWORD reason, void*) {
    // Reason 1 is process attach; other reasons change nothing. The real module handle is passed
    // on here, where EnableIfNeeded has only null to give.
    if (reason == 1 && !g_enabled) {
        g_enabled = true;
        OfferTypeLibrary();
        CQorFactoryData::EnableFactoryComponents(module, ComponentTable, kComponentCount);
    }
    return TRUE;
}

QUARZEL_EXPORT nsresult NSGetModule(nsIComponentManager* manager, nsIFile* location,
                                    nsIModule** result) {
    // Has to come before the loop below, which copies these pointers into the records.
    FillConstructors(std::make_integer_sequence<int, kComponentCount>());
    if (!g_components) {
        g_components.reset(new nsModuleComponentInfo[kComponentCount]);
        for (int i = 0; i < kComponentCount; ++i) g_components[i] = nsModuleComponentInfo{};
    }
    // The array is allocated once but filled on each call, so a repeated call writes the same
    // table values again.
    for (int i = 0; i < kComponentCount; ++i) {
        nsModuleComponentInfo& record = g_components[i];
        record.mDescription = ComponentTable[i].description;
        record.mCID = *ComponentTable[i].clsid;
        record.mContractID = ComponentTable[i].versionedProgId;
        record.mConstructor = g_constructors[i];
        record.mRegisterSelfProc = nullptr;
        record.mUnregisterSelfProc = nullptr;
        record.mFactoryDestructor = nullptr;
    }
    OfferTypeLibrary();
    RegisterTypeLibInterfaces();
    g_moduleInfo =
        nsModuleInfo{0x15000, "KTXQuarzel", g_components.get(), kComponentCount, nullptr, nullptr};
    nsresult status = NS_NewGenericModule2(&g_moduleInfo, result);
    // The module pointer is used only after this check, since a failed creation need not have set
    // it.
    if (NS_FAILED(status)) return status;
    return (*result)->RegisterSelf(manager, location, nullptr, nullptr);
}

QUARZEL_EXPORT const char* ID2MessageString(std::int32_t number) {
    // The map is created on the first lookup; a number it does not hold gives null.
    if (!g_messages) g_messages = std::make_unique<std::map<std::int32_t, const char*>>();
    auto found = g_messages->find(number);
    return found == g_messages->end() ? nullptr : found->second;
}
