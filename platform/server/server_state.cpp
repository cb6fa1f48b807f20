// Reading the diffraction state in the server library.
#include "server/server_state.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "host/host_log.h"
#include "qor/qor_types.h"
#include "server/server_library.h"

namespace Server {

// Turns named properties of a state object into numbers, labels and pattern settings, and gives
// the entries a common way to start, fail and return arrays. PatternSettingsOf is built on
// StateDouble and StateLabel and lets their exceptions through, so a caller gets complete settings
// or none. An entry calls EnterEntry first and returns at once when it gives false, because status
// and description are then already set. What the entry catches later goes to Fail.
double StateDouble(IHFState* state, const char* name) {
    QorComPtr<IHFStateValues> values(state, IID_IHFStateValues, false);
    double value = 0.0;
    // A missing interface and a failed read end in the same exception, so the initial 0.0 is not
    // returned for an unreadable property.
    if (!values || FAILED(values->GetDouble(WemuExports::Utf8ToUtf16(name).c_str(), &value)))
        throw std::invalid_argument(std::string("the diffraction state property \"") + name +
                                    "\" cannot be read");
    return value;
}

std::string StateLabel(IHFState* state, const char* name) {
    if (!state) throw std::invalid_argument("no diffraction state was given");
    QorComPtr<IHFStateProperty> property;
    QorBSTR propertyName(name);
    QorVariant value;
    QorBSTR label;
    if (FAILED(state->GetProperty(propertyName.Get(), property.Out())) || !property ||
        FAILED(property->get_Value(value.Out())))
        throw std::invalid_argument(std::string("the diffraction state property \"") + name +
                                    "\" cannot be read");
    // The property's value is only a number; its enumeration interface translates that number into
    // the label. A property without this interface fails in the same way as a number without a
    // label.
    QorComPtr<IHFEnumerationProperty> enumeration(property.Get(), IID_IHFEnumerationProperty,
                                                  false);
    if (!enumeration || FAILED(enumeration->GetLabel(value.GetInteger(), label.Out())))
        throw std::invalid_argument(std::string("\"") + name + "\" has no label");
    return label.ToString();
}

Numerics::PatternSettings PatternSettingsOf(IHFState* state) {
    std::string radiation = StateLabel(state, "RadiationType");
    if (radiation != "X-ray")
        throw std::invalid_argument(
            "Only X-ray patterns can be simulated: the X-ray form factors do not hold for " +
            radiation + " radiation.");
    Numerics::PatternSettings settings;
    settings.twoThetaMin = StateDouble(state, "TwoThetaMin");
    settings.twoThetaMax = StateDouble(state, "TwoThetaMax");
    settings.twoThetaStep = StateDouble(state, "StepSize");
    // Lines that a new settings object may start with are dropped, so only those of the state
    // count.
    settings.lines.clear();
    // The first line has weight 1.0 and the second is given relative to it: a ratio of 0.5 yields
    // weights 1.0 and 0.5.
    settings.lines.push_back({StateDouble(state, "Wavelength1"), 1.0});
    // Synchrotron light is one line; its nominal second line (0.0001 angstrom) would ask for some
    // 1e15 reflections.
    if (StateLabel(state, "XrayAnode") != "Synchrotron")
        settings.lines.push_back(
            {StateDouble(state, "Wavelength2"), StateDouble(state, "WavelengthRatio")});
    // The state holds the fraction polarised normal to the diffraction plane (0.5 for a tube,
    // 0.95 for synchrotron light); the pattern takes the fraction in the plane.
    settings.polarisationFraction = 1.0 - StateDouble(state, "PolarisingFraction");
    // Without a monochromator the angle is 0 and "MonoAngle" is not read, so a leftover value
    // there has no effect.
    settings.monochromatorTheta =
        StateLabel(state, "Monochromator") == "None" ? 0.0 : StateDouble(state, "MonoAngle");
    settings.cagliotiU = StateDouble(state, "ProfileU");
    settings.cagliotiV = StateDouble(state, "ProfileV");
    settings.cagliotiW = StateDouble(state, "ProfileW");
    settings.eta = StateDouble(state, "ProfileEta");
    return settings;
}

void Fail(LONG* status, const std::string& description) {
    ReportFailure(description);
    if (status) *status = 1;
}

bool EnterEntry(const char* entry, const std::string& arguments, LONG* status) {
    const HRESULT planned = Host::Enter(entry, arguments);
    if (FAILED(planned)) {
        Fail(status, QorResult::LastDescription());
        return false;
    }
    // A planned positive status other than S_FALSE is the entry's own failure code, as a search
    // that ends with status 3.
    if (planned == S_OK || planned == S_FALSE) return true;
    // Positive codes pass the FAILED test above, so a planned 3 arrives here and becomes status 3,
    // while 0 (S_OK) and 1 (S_FALSE) let the entry run.
    ReportFailure(QorFormat("%1 ended with status %2.", entry, static_cast<LONG>(planned)));
    if (status) *status = static_cast<LONG>(planned);
    return false;
}

QorVariant DoubleArray(const std::vector<double>& values) {
    QorVariant variant;
    SAFEARRAY* array =
        WemuExports::SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
    if (!array) throw std::bad_alloc();
    void* data = nullptr;
    WemuExports::SafeArrayAccessData(array, &data);
    std::copy(values.begin(), values.end(), static_cast<double*>(data));
    WemuExports::SafeArrayUnaccessData(array);
    // Type and pointer are set only after the values are copied and the access is ended, so the
    // variant does not refer to a half-filled array.
    VARIANT* slot = variant.Out();
    slot->vt = VT_ARRAY | VT_R8;
    slot->parray = array;
    return variant;
}

}  // namespace Server
