// Components of the host tests' own, registered by ProgID in place of the module's: logics of the
// extension and the class factory that makes them.
#pragma once

#include <string>

#include "wemu/wemu.h"
#include "wemu/wemu_object.h"

namespace job_test {

// A logic of the extension answering the given faces besides IHFLogic; dispatch is not used.
template <typename... Faces>
class TestLogicOf : public WemuUndispatchedObject<IHFLogic, Faces...> {
public:
    HRESULT get_State(IHFState**) override { return E_NOTIMPL; }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension**) override { return E_NOTIMPL; }
};

struct FactoryFace : IClassFactory {
    static constexpr IID kIid = IID_IClassFactory;
};

template <typename Made>
class Factory final : public WemuObject<FactoryFace> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* made = new Made;
        HRESULT status = made->QueryInterface(iid, out);
        made->Release();
        return status;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Registers the class under the ProgID and its versioned form.
template <typename Made>
void Register(const char* clsid, const char* progId, const std::string& versioned) {
    auto* factory = new Factory<Made>;
    WemuExports::RegisterClassObject(MakeGuid(clsid), progId, versioned.c_str(), factory);
    factory->Release();
}

}  // namespace job_test
