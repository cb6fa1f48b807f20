// Whether anomalous-dispersion corrections are available for the state's radiation: they exist for
// X-rays at the characteristic lines of the tube anodes whose lines the state holds.
#include <cmath>

#include "qor/qor_result.h"
#include "server/server_library.h"

namespace {
// Tells whether the state's X-ray wavelength sits on one of six anode lines and hands the answer
// back as a flag. The entry function resolves the radiation type to its label first and reads
// wavelengths only afterwards, through a helper that throws on failure; its catch turns any
// QorResult from these steps into the last error, a report and a return of 1.
double ReadDouble(IHFStateValues* values, const char* name) {
    double value = 0.0;
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = values->GetDouble(wide.c_str(), &value);
    if (FAILED(status)) throw QorResult(status, std::string("Unable to read \"") + name + "\".", 0);
    return value;
}
}  // namespace

LONG cvR_POW_CheckAnomDispersion(IHFState* state, LONG* flag, LONG* status) {
    try {
        if (!state || !flag)
            throw QorResult(E_POINTER, "No state to check anomalous dispersion against.", 0);
        QorComPtr<IHFStateValues> values(state, IID_IHFStateValues, true);
        QorVariant radiation = CQuarzelCommon::GetPropertyValue("RadiationType", state);
        QorComPtr<IHFStateProperty> property;
        QorBSTR name("RadiationType");
        CheckStatus(state->GetProperty(name.Get(), property.Out()));
        QorComPtr<IHFEnumerationProperty> enumeration(property.Get(), IID_IHFEnumerationProperty,
                                                      true);
        QorBSTR label;
        CheckStatus(enumeration->GetLabel(radiation.GetInteger(), label.Out()));
        *flag = 0;
        if (label.ToString() == "X-ray") {
            double wavelength = ReadDouble(values.Get(), "Wavelength1");
            // Every line value is read even after a match, so one unreadable value fails the whole
            // call. With Wavelength1 at 1.54060 and CuKa1 at 1.54056 the difference 0.00004 sets
            // the flag; 1.5418 would miss that line.
            for (const char* line : {"CrKa1", "CoKa1", "CuKa1", "FeKa1", "MoKa1", "AgKa1"})
                if (std::fabs(ReadDouble(values.Get(), line) - wavelength) < 1e-4) *flag = 1;
        }
        if (status) *status = 0;
        return 0;
    } catch (const QorResult& error) {
        QorResult::SetLastError(error.Failed() ? error.Status() : E_UNEXPECTED, error.Message());
        Server::ReportFailure(error.Message());
        if (status) *status = 1;
        return 1;
    }
}
