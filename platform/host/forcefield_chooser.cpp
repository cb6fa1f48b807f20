// The forcefield chooser logic.
#include "host/forcefield_chooser.h"

#include "host/host_call.h"
#include "host/host_log.h"
#include "interfaces/jorvat.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// The chooser is no component of a type library: dispatch is not offered.
class ForcefieldChooser final : public WemuUndispatchedObject<IHFLogic, IKTForcefieldChooser2> {
public:
    // The name is fixed at construction, and get_Forcefield gives out this same text for the
    // object's whole life.
    explicit ForcefieldChooser(std::string forcefield) : m_forcefield(std::move(forcefield)) {}

    // The output is cleared before the refusal, so a caller that ignores the status finds null and
    // not a stale pointer.
    HRESULT get_State(IHFState** state) override {
        if (state) *state = nullptr;
        return Refuse(E_NOTIMPL, "The forcefield chooser keeps no state.");
    }
    // Connecting succeeds but stores neither argument, which is why get_Extension has nothing to
    // give.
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

// The result carries a reference that the caller must release or pass on.
IHFLogic* NewForcefieldChooser(const std::string& forcefield) {
    return new ForcefieldChooser(forcefield);
}

}  // namespace Host
