// The module as a host loads it: dlopen, the attach hook, registration. One load per process.
#pragma once

#include <memory>
#include <string>

#include "host/in_memory_host.h"
#include "wemu/wemu.h"
#include "xpcom/xpcom.h"

struct LoadedModule {
    using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
    using PlainFunction = HRESULT (*)();
    using DllMainFunction = BOOL (*)(HMODULE, DWORD, void*);
    using NSGetModuleFunction = nsresult (*)(nsIComponentManager*, nsIFile*, nsIModule**);
    using MessageFunction = const char* (*)(std::int32_t);

    void* handle = nullptr;
    GetClassObjectFunction dllGetClassObject = nullptr;
    PlainFunction dllCanUnloadNow = nullptr;
    PlainFunction dllRegisterServer = nullptr;
    PlainFunction dllUnregisterServer = nullptr;
    DllMainFunction dllMain = nullptr;
    NSGetModuleFunction nsGetModule = nullptr;
    MessageFunction id2MessageString = nullptr;

    // Loads the library without running the attach hook or registering.
    static LoadedModule Open(const std::string& path);
    // The process-wide module: loaded, attached with reason 1 and registered.
    static LoadedModule& Registered();
};

// A fresh project in a new temporary folder, on the registered module.
class TestProject {
public:
    TestProject();
    ~TestProject();
    Host::InMemoryHost& Host() { return *m_host; }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::unique_ptr<Host::InMemoryHost> m_host;
};

// The description in the thread's error slot (emptying it), or "" when there is none.
std::string TakeErrorDescription();
