// The state holder component: its subscription, the change notification that picks the rule
// group by the changed property's name, and the anomalous-dispersion check.
#include "diffraction/quarzel_state_holder.h"

#include "frame/component_table.h"
#include "frame/state_change_guard.h"
#include "server/server_library.h"

HRESULT CreateQuarzelStateHolder(CQorUnknown** out) {
    return CreateGuarded<CQuarzelStateHolder>(CLSID_QuarzelStateHolder, IID_IKTQuarzelStateHolder,
                                              "Could not create an instance of QuarzelState", out);
}

namespace {
bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (name == candidate) return true;
    return false;
}
}  // namespace

HRESULT CQuarzelStateHolder::OnStatePropertyChanged(IHFState*, IHFStateProperty* property) {
    return CaughtToResult(CLSID_QuarzelStateHolder, IID_IKTQuarzelStateHolder, [&] {
        // The holder's own writes come back while the rule's write is still running.
        if (m_inHandler) return S_OK;
        CStateChangeGuard guard(m_inHandler, property);
        const std::string& name = guard.Name();

        if (name == "RadiationType") {
            UpdateForRadiationType();
        } else if (name == "XrayAnode") {
            UpdateForXrayAnode();
        } else if (IsOneOf(name,
                           {"Wavelength1", "Wavelength2", "XrayWavelength1", "XrayWavelength2",
                            "ElectronWavelength", "ElectronEnergy", "NeutronWavelength"})) {
            // A wavelength the radiation does not use is no failure of the notification, but the
            // rule's error is recorded here, as the host's last error and error info, before the
            // notification goes on: so this one rule keeps a guard of its own.
            CaughtToResult([&] {
                UpdateWavelengths(name);
                return S_OK;
            });
        } else if (IsOneOf(name, {"TwoThetaMin", "TwoThetaMax", "dStarMin", "dStarMax"})) {
            UpdatePatternRange(name);
        } else if (IsOneOf(name, {"MonoAngle", "MonoDhkl"})) {
            UpdateMonochromator(name);
        } else if (IsOneOf(name, {"IsoU", "AnisoUa", "AnisoUb", "AnisoUc", "IsoB", "AnisoBa",
                                  "AnisoBb", "AnisoBc"})) {
            UpdateTemperatureFactors(name);
        }
        return S_OK;
    });
}

HRESULT CQuarzelStateHolder::CheckAnomDispersion(LONG* flag) {
    return CaughtToResult(CLSID_QuarzelStateHolder, IID_IKTQuarzelStateHolder, [&] {
        if (!flag) throw QorResult::Standard(E_POINTER);
        *flag = 1;
        if (!State()) throw QorResult(E_POINTER, "Invalid state component.", 0);
        LONG unread = 0;
        if (cvR_POW_CheckAnomDispersion(State().Get(), flag, &unread) != 0)
            throw QorResult::LastError();
        return S_OK;
    });
}
