// The diffraction state kept consistent: a change of radiation and of anode, and what followed.
#include <cstdio>

#include "demo/demo_host.h"
#include "qor/qor_types.h"

namespace demo {
namespace {
// Takes one shared state-values object through a series of changes and prints the same nine values
// after most of them, so that the values which followed a change can be read off against the line
// before. Read and Label fetch one named value each and end the process through Check if that
// fails. Each step builds on the state the previous one left, so reordering the steps changes what
// the lines show.
double Read(IHFStateValues* values, const char* name) {
    double value = 0.0;
    Check(values->GetDouble(WemuExports::Utf8ToUtf16(name).c_str(), &value), name);
    return value;
}

std::string Label(IHFStateValues* values, const char* name) {
    char* text = nullptr;
    Check(values->GetString(WemuExports::Utf8ToUtf16(name).c_str(), &text), name);
    // Copied before the buffer is freed below; a null text becomes an empty label, since a
    // std::string cannot be built from null.
    std::string label = text ? text : "";
    WemuExports::CoTaskMemFree(text);
    return label;
}

void Print(IHFStateValues* values, const char* heading) {
    std::printf("  %-34s %-9s %-11s W1 %.7f  W2 %.7f  d* %.6f..%.6f  mono %-6s %.4f deg  P %.2f\n",
                heading, Label(values, "RadiationType").c_str(), Label(values, "XrayAnode").c_str(),
                Read(values, "Wavelength1"), Read(values, "Wavelength2"), Read(values, "dStarMin"),
                Read(values, "dStarMax"), Label(values, "Monochromator").c_str(),
                Read(values, "MonoAngle"), Read(values, "PolarisingFraction"));
}
}  // namespace

void ShowDiffractionState(Host::InMemoryHost& host) {
    QorComPtr<IHFStateValues> values = host.StateValues("QuarzelState");
    // A zero last status would pass Check and let the null pointer be used below, so E_FAIL stands
    // in for it.
    if (!values)
        Check(QorResult::LastStatus() ? QorResult::LastStatus() : E_FAIL, "the diffraction state");
    std::printf("\nThe diffraction state, kept consistent by the state holder:\n");
    Print(values.Get(), "as defined");
    Check(values->SetTextValue(u"XrayAnode", "Molybdenum"), "XrayAnode");
    Print(values.Get(), "anode set to Molybdenum");
    Check(values->SetTextValue(u"XrayAnode", "Synchrotron"), "XrayAnode");
    Print(values.Get(), "anode set to Synchrotron");
    Check(values->SetTextValue(u"RadiationType", "Electron"), "RadiationType");
    Print(values.Get(), "radiation set to Electron");
    Check(values->SetDouble(u"ElectronEnergy", 300.0), "ElectronEnergy");
    Print(values.Get(), "electron energy set to 300 kV");
    // Nothing is printed between these two changes, so the next line shows their joint effect.
    Check(values->SetTextValue(u"RadiationType", "X-ray"), "RadiationType");
    Check(values->SetTextValue(u"XrayAnode", "Copper"), "XrayAnode");
    Print(values.Get(), "back to X-ray, Copper");
    Check(values->SetDouble(u"TwoThetaMax", 120.0), "TwoThetaMax");
    Print(values.Get(), "two-theta max set to 120");
}

}  // namespace demo
