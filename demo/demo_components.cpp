// The sixteen components, walked through the class-object route and through the XPCOM module.
#include <dlfcn.h>
#include <cstdio>

#include "demo/demo_host.h"
#include "qor/qor_types.h"

namespace demo {

void Check(HRESULT status, const std::string& what) {
    if (SUCCEEDED(status)) return;
    IErrorInfo* info = nullptr;
    std::string description;
    if (WemuExports::GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        description = WemuExports::BstrToUtf8(text);
        WemuExports::SysFreeString(text);
        info->Release();
    }
    std::fprintf(stderr, "%s failed: 0x%08X %s\n", what.c_str(), static_cast<unsigned>(status),
                 description.c_str());
    std::exit(1);
}

Module LoadModule(const std::string& path, bool verbose) {
    Module module;
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle) {
        std::fprintf(stderr, "Cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit(1);
    }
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
        !module.attach || !module.getModule) {
        std::fprintf(stderr, "%s lacks the module's exports\n", path.c_str());
        std::exit(1);
    }
    // Linux has no loader hook: the host runs the attach hook itself, as the Windows loader would.
    module.attach(module.handle, 1, nullptr);
    Check(module.registerServer(), "DllRegisterServer");
    if (verbose) std::printf("Loaded %s and registered its components.\n", path.c_str());
    return module;
}

void ShowComponents(const Module& module) {
    QorComPtr<nsIComponentManager> manager =
        QorComPtr<nsIComponentManager>::Adopt(NewRecordingComponentManager());
    QorComPtr<nsIModule> xpcomModule;
    Check(static_cast<HRESULT>(module.getModule(manager.Get(), nullptr, xpcomModule.Out())),
          "NSGetModule");
    std::printf("\nThe module's %zu components (ProgID, versioned ProgID, description):\n",
                manager->Registrations().size());
    for (const XpcomRegistration& row : manager->Registrations()) {
        std::string versioned = row.contractId;
        std::string progId = versioned.substr(0, versioned.rfind(".1"));
        // One instance through the class object, one through the XPCOM constructor; both released.
        QorComPtr<IClassFactory> factory;
        Check(module.getClassObject(row.cid, IID_IClassFactory, factory.OutVoid()),
              "DllGetClassObject " + progId);
        QorComPtr<IUnknown> instance;
        Check(factory->CreateInstance(nullptr, IID_IUnknown, instance.OutVoid()),
              "CreateInstance " + progId);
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
