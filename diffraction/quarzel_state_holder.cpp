// The state holder component: its subscription, the change notification that picks the rule
// group by the changed property's name, and the anomalous-dispersion check.
#include "diffraction/quarzel_state_holder.h"

#include "frame/component_table.h"
#include "server/server_library.h"

HRESULT CreateQuarzelStateHolder(CQorUnknown** out) {
    return CreateGuarded<CQuarzelStateHolder>(CLSID_QuarzelStateHolder, IID_IKTQuarzelStateHolder,
                                              "Could not create an instance of QuarzelState", out);
}

namespace {
// Passes a rule's status on: recorded when non-zero, raised when a failure.
void PassOn(HRESULT status) {
    RecordStatus(status);
    if (FAILED(status)) throw QorResult::LastError();
}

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
        QorBSTR nameText;
        HRESULT status = Qor::CheckNullDereference(property)->get_Name(nameText.Out());
        RecordStatus(status);
        if (FAILED(status)) throw QorResult(E_UNEXPECTED, "Unable to access state variable name", 0);
        std::string name = nameText.ToString();
        m_inHandler = true;
        struct ClearGuard {
            bool& flag;
            ~ClearGuard() { flag = false; }
        } clear{m_inHandler};

        if (name == "RadiationType") {
            PassOn(UpdateForRadiationType());
        } else if (name == "XrayAnode") {
            PassOn(UpdateForXrayAnode());
        } else if (IsOneOf(name, {"Wavelength1", "Wavelength2", "XrayWavelength1", "XrayWavelength2",
                                  "ElectronWavelength", "ElectronEnergy", "NeutronWavelength"})) {
            // The rule has recorded its own error; a wavelength the radiation does not use is no
            // failure of the notification.
            UpdateWavelengths(name);
        } else if (IsOneOf(name, {"TwoThetaMin", "TwoThetaMax", "dStarMin", "dStarMax"})) {
            PassOn(UpdatePatternRange(name));
        } else if (IsOneOf(name, {"MonoAngle", "MonoDhkl"})) {
            PassOn(UpdateMonochromator(name));
        } else if (IsOneOf(name, {"IsoU", "AnisoUa", "AnisoUb", "AnisoUc", "IsoB", "AnisoBa", "AnisoBb", "AnisoBc"})) {
            PassOn(UpdateTemperatureFactors(name));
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
        if (cvR_POW_CheckAnomDispersion(State().Get(), flag, &unread) != 0) throw QorResult::LastError();
        return S_OK;
    });
}
