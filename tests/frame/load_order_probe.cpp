// Plays one load-order case in a fresh process and prints what it saw as "key=value" lines, so
// that a test can look at states that a process reaches only once.
#include <cstdio>
#include <cstring>
#include <exception>

#include "frame/quarzel_ids.h"
#include "qor/qor_types.h"
#include "qor/qor_unknown.h"
#include "support/loaded_module.h"

namespace {

void Print(const char* key, long value) {
    std::printf("%s=%ld\n", key, value);
}

// An export called before the attach hook enables the table itself, and only once.
void ExportBeforeAttach(LoadedModule& module) {
    QorComPtr<IClassFactory> factory;
    Print("exportStatus",
          module.dllGetClassObject(CLSID_PowderDiffraction, IID_IClassFactory, factory.OutVoid()));
    Print("afterExport", CQorFactoryData::EnabledTableCount());
    module.dllMain(module.handle, 1, nullptr);
    Print("afterAttach", CQorFactoryData::EnabledTableCount());
    factory.Release();
    Print("secondExportStatus",
          module.dllGetClassObject(CLSID_PowderDiffraction, IID_IClassFactory, factory.OutVoid()));
    Print("afterSecondExport", CQorFactoryData::EnabledTableCount());
}

void AttachWithOtherReasons(LoadedModule& module) {
    for (DWORD reason : {0u, 2u, 3u}) {
        char key[32];
        std::snprintf(key, sizeof key, "reason%u", static_cast<unsigned>(reason));
        Print(key, module.dllMain(module.handle, reason, nullptr));
    }
    Print("enabled", CQorFactoryData::EnabledTableCount());
}

// Type information asked before the library is registered fails, and the failure is not kept.
void TypeInfoBeforeRegistration(LoadedModule& module) {
    module.dllMain(module.handle, 1, nullptr);
    QorComPtr<IClassFactory> factory;
    module.dllGetClassObject(CLSID_PowderDiffraction, IID_IClassFactory, factory.OutVoid());
    QorComPtr<IDispatch> dispatch;
    Print("createStatus", factory->CreateInstance(nullptr, IID_IDispatch, dispatch.OutVoid()));
    QorComPtr<ITypeInfo> info;
    Print("beforeRegistration", dispatch->GetTypeInfo(0, 0, info.Out()));
    Print("nullBeforeRegistration", info ? 0 : 1);
    Print("registerStatus", module.dllRegisterServer());
    Print("afterRegistration", dispatch->GetTypeInfo(0, 0, info.Out()));
    Print("nullAfterRegistration", info ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        LoadedModule module = LoadedModule::Open(QUARZEL_MODULE_PATH);
        if (std::strcmp(argv[1], "export-before-attach") == 0)
            ExportBeforeAttach(module);
        else if (std::strcmp(argv[1], "attach-other-reason") == 0)
            AttachWithOtherReasons(module);
        else if (std::strcmp(argv[1], "typeinfo-before-registration") == 0)
            TypeInfoBeforeRegistration(module);
        else
            return 2;
    } catch (const QorResult& error) {
        std::printf("error=%s\n", error.Message().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::printf("error=%s\n", error.what());
        return 1;
    }
    return 0;
}
