// The forcefield chooser logic.
#include "host/forcefield_chooser.h"

#include "host/host_call.h"
#include "host/host_log.h"
#include "interfaces/jorvat.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

class ForcefieldChooser final : public WemuObject<IHFLogic, IKTForcefieldChooser2> {
public:
    explicit ForcefieldChooser(std::string forcefield) : m_forcefield(std::move(forcefield)) {}

    // The chooser is no component of a type library: dispatch is not offered.
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
    HRESULT get_State(IHFState** state) override {
        if (state) *state = nullptr;
        return Refuse(E_NOTIMPL, "The forcefield chooser keeps no state.");
    }
    HRESULT OnConnect(IHFExtension*, VARIANT) override { return S_OK; }
    HRESULT get_Extension(IHFExtension** extension) override {
        if (extension) *extension = nullptr;
        return Refuse(E_NOTIMPL, "The forcefield chooser keeps no extension.");
    }
    HRESULT get_Forcefield(BSTR* name) override {
        HOST_ENTER("IKTForcefieldChooser2::get_Forcefield");
        return OutText(name, m_forcefield);
    }

private:
    std::string m_forcefield;
};

}  // namespace

IHFLogic* NewForcefieldChooser(const std::string& forcefield) {
    return new ForcefieldChooser(forcefield);
}

}  // namespace Host
