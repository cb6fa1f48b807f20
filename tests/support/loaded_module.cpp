// Loading the module as the host does, and fresh projects for tests.
#include "support/loaded_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "host/host_log.h"

// Loads the shared library, resolves its exports by name, and gives tests a registered copy of it
// and projects to run in. Open does the loading, and Registered wraps it in a process-wide
// instance that is attached before it registers its classes. A TestProject makes sure of that
// instance before building its host, so the order in its constructor matters.
LoadedModule LoadedModule::Open(const std::string& path) {
    LoadedModule module;
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle)
        throw std::runtime_error(std::string("cannot load the module: ") + dlerror());
    auto symbol = [&](const char* name) {
        void* address = dlsym(module.handle, name);
        if (!address) throw std::runtime_error(std::string("missing export ") + name);
        return address;
    };
    module.dllGetClassObject =
        reinterpret_cast<GetClassObjectFunction>(symbol("DllGetClassObject"));
    module.dllCanUnloadNow = reinterpret_cast<PlainFunction>(symbol("DllCanUnloadNow"));
    module.dllRegisterServer = reinterpret_cast<PlainFunction>(symbol("DllRegisterServer"));
    module.dllUnregisterServer = reinterpret_cast<PlainFunction>(symbol("DllUnregisterServer"));
    module.dllMain = reinterpret_cast<DllMainFunction>(symbol("DllMain"));
    module.nsGetModule = reinterpret_cast<NSGetModuleFunction>(symbol("NSGetModule"));
    module.id2MessageString = reinterpret_cast<MessageFunction>(symbol("ID2MessageString"));
    return module;
}

LoadedModule& LoadedModule::Registered() {
    // A local static is initialised once, even with several threads calling; if the lambda throws,
    // the next call tries again.
    static LoadedModule module = [] {
        LoadedModule loaded = Open(QUARZEL_MODULE_PATH);
        loaded.dllMain(loaded.handle, 1, nullptr);
        if (FAILED(loaded.dllRegisterServer()))
            throw std::runtime_error("module registration failed");
        return loaded;
    }();
    return module;
}

TestProject::TestProject() {
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    // The process id keeps parallel test programs apart, the counter the projects within one.
    fs::path folder = fs::temp_directory_path() / ("quarzel-test-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(counter++));
    fs::remove_all(folder);
    m_folder = folder.string();
    LoadedModule::Registered();
    Host::ResetObservations();
    m_host = std::make_unique<Host::InMemoryHost>(m_folder);
}

TestProject::~TestProject() {
    // The host is destroyed while its folder still exists.
    m_host.reset();
    // The overload taking an error code does not throw, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string TakeErrorDescription() {
    IErrorInfo* info = nullptr;
    // The caller owns the returned object and the string taken from it, hence the free and the
    // release below.
    if (WemuExports::GetErrorInfo(0, &info) != S_OK || !info) return std::string();
    BSTR description = nullptr;
    info->GetDescription(&description);
    std::string text = WemuExports::BstrToUtf8(description);
    WemuExports::SysFreeString(description);
    info->Release();
    return text;
}
