// The class registry: class objects by class identifier, ProgIDs and versioned ProgIDs.
#include <map>
#include <string>

#include "wemu/wemu.h"

namespace WemuExports {
namespace {
// One registered class. The entry owns one reference to factory, taken in RegisterClassObject and
// given back on replacement, on revocation or by ~ClassTable. The names are copies, so the
// caller's strings need not outlive the call.
struct ClassEntry {
    IClassFactory* factory = nullptr;
    std::string progId;
    std::string versionedProgId;
};

// The registry lives as long as the process and gives back the references it still holds when it
// goes, so that no class object is left unreleased at exit.
struct ClassTable {
    std::map<GUID, ClassEntry> entries;
    ~ClassTable() {
        for (auto& [clsid, entry] : entries)
            if (entry.factory) entry.factory->Release();
    }
};

// The function-local static is built on the first call, so a class may be registered from another
// file's static initialiser.
std::map<GUID, ClassEntry>& Classes() {
    static ClassTable classes;
    return classes.entries;
}
}  // namespace

HRESULT RegisterClassObject(REFCLSID clsid, const char* progId, const char* versionedProgId,
                            IClassFactory* factory) {
    if (!factory) return E_POINTER;
    ClassEntry& entry = Classes()[clsid];
    // The new reference is taken before the old one is dropped. If the same factory is registered
    // twice, releasing first could destroy the object about to be stored.
    factory->AddRef();
    if (entry.factory) entry.factory->Release();
    entry.factory = factory;
    // A std::string cannot be built from null, so a missing name is stored as empty.
    entry.progId = progId ? progId : "";
    entry.versionedProgId = versionedProgId ? versionedProgId : "";
    return S_OK;
}

HRESULT RevokeClassObject(REFCLSID clsid) {
    auto found = Classes().find(clsid);
    if (found == Classes().end()) return REGDB_E_CLASSNOTREG;
    // The pointer is copied out because erase invalidates the iterator. Releasing comes last, so a
    // factory whose destruction calls back into the registry no longer finds its entry.
    IClassFactory* factory = found->second.factory;
    Classes().erase(found);
    if (factory) factory->Release();
    return S_OK;
}

HRESULT CLSIDFromProgIDUtf8(const std::string& progId, CLSID* clsid) {
    if (!clsid) return E_POINTER;
    // A linear search in identifier order with exact, case-sensitive comparison: the first entry
    // matching under either name wins. When nothing matches, *clsid is left as it was.
    for (const auto& [id, entry] : Classes()) {
        if (entry.progId == progId || entry.versionedProgId == progId) {
            *clsid = id;
            return S_OK;
        }
    }
    return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId) return E_INVALIDARG;
    std::size_t length = 0;
    while (progId[length]) ++length;
    return CLSIDFromProgIDUtf8(Utf16ToUtf8(progId, length), clsid);
}

HRESULT CoGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto found = Classes().find(clsid);
    // On this path *out is already null, so a caller that ignores the status does not pick up a
    // stale pointer.
    if (found == Classes().end() || !found->second.factory) return REGDB_E_CLASSNOTREG;
    return found->second.factory->QueryInterface(iid, out);
}

// The context argument is unnamed and has no effect: creation goes through the factory held in the
// registry.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT status = CoGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(status)) return status;
    status = factory->CreateInstance(outer, iid, out);
    // Drops the reference that CoGetClassObject obtained for this call, whether or not
    // CreateInstance succeeded; the registry keeps its own.
    factory->Release();
    return status;
}

std::vector<std::string> RegisteredProgIds() {
    std::vector<std::string> ids;
    // Lists the unversioned names in identifier order, not in order of registration. A class
    // registered without one contributes an empty string.
    for (const auto& [id, entry] : Classes()) ids.push_back(entry.progId);
    return ids;
}

}  // namespace WemuExports
