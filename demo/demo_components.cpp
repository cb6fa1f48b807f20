// The sixteen components, walked through the class-object route and through the XPCOM module.
#include <dlfcn.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "demo/demo_host.h"
#include "qor/qor_types.h"

namespace demo {

// Loads the module, creates its components by both routes, and supplies the failure and text
// helpers the rest of the demo calls. LoadModule resolves the exports, runs the attach hook and
// then registers; ShowComponents has the module fill a recording component manager and makes two
// instances from each registration. Statuses go through Check, which returns on success and
// otherwise ends the process through Fail, so code after a Check can rely on the call having
// succeeded.
std::string DemoDataFolder() {
    const char* folder = std::getenv("QUARZEL_DEMO_DATA");
    return folder ? folder : QUARZEL_DEMO_DATA;
}

std::string HexStatus(HRESULT status) {
    // Eight digits and the terminating null. The cast to unsigned prints a negative status as its
    // bit pattern, so E_FAIL gives "80004005".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
    return text;
}

std::string ErrorDescription() {
    IErrorInfo* info = nullptr;
    std::string description;
    // Compared with S_OK because S_FALSE, the answer when there is no error object, also counts as
    // success. The object and its text belong to this function, which frees both.
    if (WemuExports::GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        description = WemuExports::BstrToUtf8(text);
        WemuExports::SysFreeString(text);
        info->Release();
    }
    return description;
}

void Check(HRESULT status, const std::string& what) {
    // S_FALSE passes too; a caller that must tell it from S_OK looks at the status itself, as
    // ImportOutput does.
    if (SUCCEEDED(status)) return;
    Fail(QorFormat("%1 failed: 0x%2 %3", what, HexStatus(status), ErrorDescription()));
}

void Fail(const std::string& what, int exitCode) {
    std::fflush(stdout);
    std::fprintf(stderr, "quarzel-host: %s\n", OneLine(what).c_str());
    // exit does not unwind the stack, so smart pointers held by the callers are not released on
    // this path.
    std::exit(exitCode);
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A blank is only noted here and written before the next visible character, which
            // drops leading and trailing ones: " a\n\n b " gives "a b".
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

Module LoadModule(const std::string& path) {
    Module module;
    // RTLD_NOW makes an unresolved function fail here, with a message, and not at its first call.
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle) Fail("cannot load " + path + ": " + dlerror());
    module.getClassObject = reinterpret_cast<decltype(module.getClassObject)>(
        dlsym(module.handle, "DllGetClassObject"));
    module.canUnloadNow =
        reinterpret_cast<decltype(module.canUnloadNow)>(dlsym(module.handle, "DllCanUnloadNow"));
    module.registerServer = reinterpret_cast<decltype(module.registerServer)>(
        dlsym(module.handle, "DllRegisterServer"));
    module.attach = reinterpret_cast<decltype(module.attach)>(dlsym(module.handle, "DllMain"));
    module.getModule =
        reinterpret_cast<decltype(module.getModule)>(dlsym(module.handle, "NSGetModule"));
    if (!module.getClassObject || !module.canUnloadNow || !module.registerServer ||
        !module.attach || !module.getModule)
        Fail(path + " lacks the module's exports");
    // Linux has no loader hook: the host runs the attach hook itself, as the Windows loader would.
    module.attach(module.handle, 1, nullptr);
    Check(module.registerServer(), "DllRegisterServer");
    return module;
}

int ListComponents(const std::string& modulePath) {
    Module module = LoadModule(modulePath);
    std::printf("Loaded %s and registered its components.\n", modulePath.c_str());
    ShowComponents(module);
    return 0;
}

void ShowComponents(const Module& module) {
    QorComPtr<nsIComponentManager> manager =
        QorComPtr<nsIComponentManager>::Adopt(NewRecordingComponentManager());
    QorComPtr<nsIModule> xpcomModule;
    Check(static_cast<HRESULT>(module.getModule(manager.Get(), nullptr, xpcomModule.Out())),
          "NSGetModule");
    std::printf("The module's %zu components (ProgID, versioned ProgID, description):\n",
                manager->Registrations().size());
    for (const XpcomRegistration& row : manager->Registrations()) {
        std::string versioned = row.contractId;
        // Cuts at the last ".1", so "A.B.1" gives "A.B"; without one, rfind gives npos and the
        // whole text stays.
        std::string progId = versioned.substr(0, versioned.rfind(".1"));
        // One instance through the class object, one through the XPCOM constructor; both released.
        QorComPtr<IClassFactory> factory;
        Check(module.getClassObject(row.cid, IID_IClassFactory, factory.OutVoid()),
              "DllGetClassObject " + progId);
        QorComPtr<IUnknown> instance;
        Check(factory->CreateInstance(nullptr, IID_IUnknown, instance.OutVoid()),
              "CreateInstance " + progId);
        // The first instance goes before the pointer is reused, so the two routes never have an
        // instance alive together.
        instance.Release();
        Check(static_cast<HRESULT>(row.constructor(nullptr, IID_IUnknown, instance.OutVoid())),
              "constructor " + progId);
        instance.Release();
        std::printf("  %-40s %-42s %s\n", progId.c_str(), versioned.c_str(),
                    row.description.c_str());
    }
    std::printf("Every component was created and released; DllCanUnloadNow answers %s.\n",
                module.canUnloadNow() == S_OK ? "S_OK" : "S_FALSE");
}

}  // namespace demo
