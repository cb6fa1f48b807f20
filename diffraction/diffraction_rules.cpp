// The consistency rules of the diffraction state: wavelengths follow the radiation and the anode,
// electron energy and wavelength follow each other, the d* range follows the two-theta range (and
// back), the monochromator angle and d-spacing follow each other, and each U has its B twin.
#include <cmath>

#include "diffraction/quarzel_state_holder.h"
#include "frame/state_helpers.h"

namespace {
// The rules keep their own, shorter value (not 180/pi, nor the indexing code's in angles.h).
constexpr double kDegreesPerRadian = 57.29577951;
constexpr double kHalf = 0.5;
// Stands in for an infinite d-spacing at a zero angle, so that the range rules get a d* of 1e-10
// there instead of dividing by the sine of zero.
constexpr double kFarDSpacing = 1e10;
constexpr double kRightAngle = 90.0;
constexpr double kMaxTwoTheta = 180.0;
constexpr double kMaxMonoDhkl = 100.0;
constexpr double kThetaToTwoTheta = 2.0;
constexpr double kUToB = 78.95684;  // 8 pi^2 to seven digits
// The image of kMaxU on the B scale, 78.95684 * 10, so the two caps have to be changed together.
constexpr double kMaxB = 789.5684;
constexpr double kBToU =
    0.012665;  // 1 / (8 pi^2) to five digits; not the exact reciprocal of kUToB
constexpr double kMaxU = 10.0;
constexpr double kElectronConstant = 12.264306;  // h / sqrt(2 m0 e), angstrom times sqrt(volt)
constexpr double kVoltsPerKilovolt = 1000.0;
constexpr double kRelativisticPerVolt = 9.7847537e-7;  // e / (2 m0 c^2)
// This is four times kRelativisticPerVolt, and the next constant is twice it, scaled by 1000 so
// that the energy comes out in kilovolts. The three must agree, or energy to wavelength and back
// would drift apart.
constexpr double kFourRelativistic = 3.91390148e-6;
constexpr double kTwoRelativisticKilovolt = 0.00195695074;
constexpr double kMinElectronWavelength = 0.0001;
constexpr double kMaxElectronWavelength = 5.0;
constexpr double kMinElectronEnergy = 0.00601649;      // the energy of 5 angstrom
constexpr double kMaxElectronEnergy = 123474.7349012;  // the energy of 0.0001 angstrom
constexpr double kSynchrotronPolarisation = 0.95;
constexpr double kTubePolarisation = 0.5;

// One tube anode: the label that the XrayAnode enumeration gives it, and the names of the state
// properties (not the values) that hold its two wavelengths and their ratio.
struct AnodeLines {
    const char* label;
    const char* first;
    const char* second;
    const char* ratio;
};
// Synchrotron is absent because it has no characteristic lines to look up; UpdateForXrayAnode
// gives it fixed values instead.
const AnodeLines kAnodeTable[] = {
    {"Chromium", "CrKa1", "CrKa2", "CrRatio"},   {"Cobalt", "CoKa1", "CoKa2", "CoRatio"},
    {"Copper", "CuKa1", "CuKa2", "CuRatio"},     {"Iron", "FeKa1", "FeKa2", "FeRatio"},
    {"Molybdenum", "MoKa1", "MoKa2", "MoRatio"}, {"Silver", "AgKa1", "AgKa2", "AgRatio"},
};

std::string AccessMessage(const std::string& name) {
    return QorFormat("Unable to access state property, \"%1\".", name);
}

// A wavelength the rules divide by must be positive and finite, else the d* range and the
// monochromator angle would become infinite or NaN.
void RequireUsableWavelength(const std::string& name, double wavelength) {
    if (!(wavelength > 0.0) || !std::isfinite(wavelength))
        throw QorResult(
            E_INVALIDARG,
            QorFormat("The wavelength <%1> must be a positive number, not %2.", name, wavelength),
            0);
}
}  // namespace

// Bragg's law solved for d, with theta (not two-theta) in degrees: a wavelength of 1.5 at 30
// degrees gives 0.75 / 0.5 = 1.5. Zero and negative angles give kFarDSpacing.
double BraggDSpacing(double theta, double wavelength) {
    return theta > 0 ? wavelength * kHalf / std::sin(theta / kDegreesPerRadian) : kFarDSpacing;
}

double BraggAngle(double dSpacing, double wavelength) {
    if (dSpacing > wavelength * kHalf)
        return std::asin(wavelength * kHalf / dSpacing) * kDegreesPerRadian;
    // Must come before the final return, else a zero or negative spacing would count as a very
    // small one and give 90 degrees instead of 0.
    if (dSpacing <= 0) return 0.0;
    return kRightAngle;
}

// Caps only at the top, and a negative U passes through as a negative B. For example, 0.05 becomes
// 3.947842.
double UToB(double u) {
    double b = kUToB * u;
    return b < kMaxB ? b : kMaxB;
}

// Because the factor is rounded, a round trip is not exact: 3.947842, the B of 0.05, comes back as
// about 0.0499994.
double BToU(double b) {
    double u = kBToU * b;
    return u < kMaxU ? u : kMaxU;
}

// Takes kilovolts and returns angstroms with the relativistic correction: 100 gives about 0.0370.
// An energy of zero divides by zero to infinity, which the upper limit turns into 5. A negative
// energy would give NaN, which passes both limits, so the caller must refuse it first.
double ElectronWavelengthFromEnergy(double energy) {
    double volts = kVoltsPerKilovolt * energy;
    double wavelength =
        kElectronConstant / (std::sqrt(volts * kRelativisticPerVolt + 1) * std::sqrt(volts));
    if (wavelength > kMaxElectronWavelength) wavelength = kMaxElectronWavelength;
    if (wavelength < kMinElectronWavelength) wavelength = kMinElectronWavelength;
    return wavelength;
}

// Solves the quadratic behind ElectronWavelengthFromEnergy, k^2 = V (1 + a V) with a =
// kRelativisticPerVolt, for its positive root. A wavelength of 0.037 gives k of about 331.5 and an
// energy of about 100.1 kilovolts. The wavelength must not be zero.
double ElectronEnergyFromWavelength(double wavelength) {
    double k = kElectronConstant / wavelength;
    double energy = (std::sqrt(k * kFourRelativistic * k + 1) - 1) / kTwoRelativisticKilovolt;
    if (energy > kMaxElectronEnergy) energy = kMaxElectronEnergy;
    if (energy < kMinElectronEnergy) energy = kMinElectronEnergy;
    return energy;
}

// Records the status before raising, and puts the property's name in the message so that a failure
// in a chain of rules shows which value was out of reach.
double CQuarzelStateHolder::ReadDouble(const std::string& name) {
    double value = 0.0;
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status =
        Qor::CheckNullDereference(StateValues().Get())->GetDouble(wide.c_str(), &value);
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_UNEXPECTED, AccessMessage(name), 0);
    return value;
}

// Stores this one value; the rules below call the dependent rule themselves after a write where
// one is needed.
void CQuarzelStateHolder::WriteDouble(const std::string& name, double value) {
    std::u16string wide = WemuExports::Utf8ToUtf16(name);
    HRESULT status = Qor::CheckNullDereference(StateValues().Get())->SetDouble(wide.c_str(), value);
    RecordStatus(status);
    if (FAILED(status)) throw QorResult(E_UNEXPECTED, AccessMessage(name), 0);
}

std::string CQuarzelStateHolder::ReadLabel(const char* name) {
    QorBSTR label;
    PassOnStatus(GetEnumerationLabel(State().Get(), QorBSTR(name), label));
    return label.ToString();
}

// Makes the generic wavelengths follow the newly selected radiation by running the wavelength rule
// from that radiation's own property. Only X-rays have a second line, so for neutrons and
// electrons Wavelength2 keeps its former value.
void CQuarzelStateHolder::UpdateForRadiationType() {
    std::string radiation = ReadLabel("RadiationType");
    if (radiation == "X-ray") {
        UpdateWavelengths("XrayWavelength1");
        UpdateWavelengths("XrayWavelength2");
    } else if (radiation == "Neutron") {
        UpdateWavelengths("NeutronWavelength");
    } else if (radiation == "Electron") {
        UpdateWavelengths("ElectronWavelength");
    } else {
        throw QorResult(E_UNEXPECTED, QorFormat("Unsupported radiation source <%1>", radiation), 0);
    }
}

// Loads the lines of the selected anode into the X-ray wavelengths, then adjusts polarisation and
// monochromator. All three values are read before the first write, so an unreadable table entry or
// an unknown anode leaves the state as it was.
void CQuarzelStateHolder::UpdateForXrayAnode() {
    std::string anode = ReadLabel("XrayAnode");
    double first = 0.0, second = 0.0, ratio = 0.0;
    auto read = [&](const char* name) {
        double value = 0.0;
        PassOnStatus(StateValues()->GetDouble(WemuExports::Utf8ToUtf16(name).c_str(), &value));
        return value;
    };
    auto write = [&](const char* name, double value) {
        PassOnStatus(StateValues()->SetDouble(WemuExports::Utf8ToUtf16(name).c_str(), value));
    };
    const AnodeLines* lines = nullptr;
    for (const AnodeLines& row : kAnodeTable)
        if (anode == row.label) lines = &row;
    if (lines) {
        first = read(lines->first);
        second = read(lines->second);
        ratio = read(lines->ratio);
    } else if (anode == "Synchrotron") {
        first = 1.0;
        second = 0.0001;
        ratio = 0.5;
    } else {
        throw QorResult(E_UNEXPECTED, QorFormat("Unsupported Xray anode <%1>", anode), 0);
    }
    // With another radiation selected the generic wavelengths follow that radiation, so the
    // anode's lines are stored without running the wavelength rule on them.
    bool xray = ReadLabel("RadiationType") == "X-ray";
    write("XrayWavelength1", first);
    // UpdateWavelengths reads the value back from the state by name, so it has to run after the
    // write.
    if (xray) UpdateWavelengths("XrayWavelength1");
    write("XrayWavelength2", second);
    if (xray) UpdateWavelengths("XrayWavelength2");
    write("WavelengthRatio", ratio);
    if (anode == "Synchrotron") {
        write("PolarisingFraction", kSynchrotronPolarisation);
        // Choosing the synchrotron forces a double monochromator. The branch below undoes this
        // only when the synchrotron was the previous anode, so a change from Copper to Cobalt
        // keeps the user's monochromator setting.
        PassOnStatus(StateValues()->SetTextValue(u"Monochromator", "Double"));
    } else {
        write("PolarisingFraction", kTubePolarisation);
        if (m_previousAnode.ToString() == "Synchrotron")
            PassOnStatus(StateValues()->SetTextValue(u"Monochromator", "None"));
    }
    // Set last, so that after a failure above the next call still sees the anode whose settings
    // were last applied in full.
    m_previousAnode = QorBSTR(anode);
}

// Takes the name of the wavelength or electron energy that has just changed, copies it to its twin
// and brings the dependent values into line. A name that does not belong to the selected radiation
// raises E_UNEXPECTED.
void CQuarzelStateHolder::UpdateWavelengths(std::string name) {
    double value = ReadDouble(name);
    std::string radiation = ReadLabel("RadiationType");
    if (name == "ElectronEnergy") {
        if (radiation != "Electron")
            throw QorResult(
                E_UNEXPECTED,
                QorFormat("Unable to set <%1> with %2 radiation selected.", name, radiation), 0);
        // A negative energy has no real wavelength.
        if (value < 0.0 || !std::isfinite(value))
            throw QorResult(
                E_INVALIDARG,
                QorFormat("The electron energy must be a finite number not below zero, not %1.",
                          value),
                0);
        double wavelength = ElectronWavelengthFromEnergy(value);
        WriteDouble("Wavelength1", wavelength);
        WriteDouble("ElectronWavelength", wavelength);
        UpdatePatternRange("Wavelength1");
        return;
    }
    // Wavelength1 sets three of these flags at once, so the radiation decides its twin:
    // XrayWavelength1, NeutronWavelength or ElectronWavelength.
    bool first = name == "XrayWavelength1" || name == "Wavelength1";
    bool second = name == "XrayWavelength2" || name == "Wavelength2";
    bool neutron = name == "NeutronWavelength" || name == "Wavelength1";
    bool electron = name == "ElectronWavelength" || name == "Wavelength1";
    auto other = [&](const char* a, const char* b) { return name == a ? b : a; };
    if (radiation == "X-ray" && first) {
        RequireUsableWavelength(name, value);
        // The twin has to be stored first, since the monochromator rule reads XrayWavelength1 and
        // the range rule reads Wavelength1, whichever of the two was changed.
        WriteDouble(other("XrayWavelength1", "Wavelength1"), value);
        UpdateMonochromator("XrayWavelength1");
        UpdatePatternRange("Wavelength1");
    } else if (radiation == "X-ray" && second) {
        // Neither the d* range nor the monochromator angle is derived from the second line, so
        // copying it is enough.
        WriteDouble(other("XrayWavelength2", "Wavelength2"), value);
    } else if (radiation == "Neutron" && neutron) {
        RequireUsableWavelength(name, value);
        WriteDouble(other("NeutronWavelength", "Wavelength1"), value);
        UpdatePatternRange("Wavelength1");
    } else if (radiation == "Electron" && electron) {
        RequireUsableWavelength(name, value);
        WriteDouble(other("ElectronWavelength", "Wavelength1"), value);
        UpdatePatternRange("Wavelength1");
        WriteDouble("ElectronEnergy", ElectronEnergyFromWavelength(value));
    } else {
        throw QorResult(
            E_UNEXPECTED,
            QorFormat("Unable to set <%1> with %2 radiation selected.", name, radiation), 0);
    }
}

// Converts between the two forms of the pattern range with d* = 1 / d. At a wavelength of 1.5, a
// TwoThetaMax of 60 gives theta 30, d 1.5 and a dStarMax of about 0.667.
void CQuarzelStateHolder::UpdatePatternRange(std::string name) {
    double value = ReadDouble(name);
    double wavelength = name == "Wavelength1" ? value : ReadDouble("Wavelength1");
    if (name == "Wavelength1") {
        RequireUsableWavelength(name, wavelength);
        // A new wavelength keeps the two-theta limits fixed and moves the d* limits.
        double twoThetaMin = ReadDouble("TwoThetaMin");
        double twoThetaMax = ReadDouble("TwoThetaMax");
        WriteDouble("dStarMin", 1 / BraggDSpacing(twoThetaMin * kHalf, value));
        WriteDouble("dStarMax", 1 / BraggDSpacing(twoThetaMax * kHalf, value));
    } else if (name == "TwoThetaMin" || name == "TwoThetaMax") {
        RequireUsableWavelength("Wavelength1", wavelength);
        WriteDouble(name == "TwoThetaMin" ? "dStarMin" : "dStarMax",
                    1 / BraggDSpacing(value * kHalf, wavelength));
    } else if (name == "dStarMin" || name == "dStarMax") {
        RequireUsableWavelength("Wavelength1", wavelength);
        double twoTheta = 0.0;
        // A d* of zero or less has no spacing to invert and gives a two-theta of 0. One beyond
        // reach gives 180: at wavelength 1.5, a d* of 2 means d = 0.5, below half the wavelength.
        if (value > 0) {
            twoTheta = kThetaToTwoTheta * BraggAngle(1 / value, wavelength);
            if (twoTheta > kMaxTwoTheta) twoTheta = kMaxTwoTheta;
        }
        WriteDouble(name == "dStarMin" ? "TwoThetaMin" : "TwoThetaMax", twoTheta);
    } else {
        throw QorResult(E_INVALIDARG, QorFormat("<%1> is not a Pattern Range property.", name), 0);
    }
}

// MonoAngle is theta, not two-theta, so unlike the pattern range it is not halved. A changed
// wavelength or spacing moves the angle, and a changed angle moves the spacing.
void CQuarzelStateHolder::UpdateMonochromator(std::string name) {
    double value = ReadDouble(name);
    if (name == "XrayWavelength1") {
        RequireUsableWavelength(name, value);
        double dSpacing = ReadDouble("MonoDhkl");
        WriteDouble("MonoAngle", std::fmin(BraggAngle(dSpacing, value), kMaxTwoTheta));
    } else if (name == "MonoDhkl") {
        double wavelength = ReadDouble("XrayWavelength1");
        RequireUsableWavelength("XrayWavelength1", wavelength);
        WriteDouble("MonoAngle", std::fmin(BraggAngle(value, wavelength), kMaxTwoTheta));
    } else if (name == "MonoAngle") {
        double wavelength = ReadDouble("Wavelength1");
        RequireUsableWavelength("Wavelength1", wavelength);
        // An angle of zero gives kFarDSpacing, which the cap brings down to 100.
        WriteDouble("MonoDhkl", std::fmin(BraggDSpacing(value, wavelength), kMaxMonoDhkl));
    } else {
        throw QorResult::Standard(E_INVALIDARG);
    }
}

// Writes only the twin of the named factor, never the factor itself, so the rounding in the
// conversion does not alter the value that was entered. Isotropic and anisotropic factors are not
// linked here.
void CQuarzelStateHolder::UpdateTemperatureFactors(std::string name) {
    double value = ReadDouble(name);
    struct Twin {
        const char* name;
        const char* twin;
        bool fromU;
    };
    // Each pair is listed in both directions, and fromU tells which conversion leads to the twin.
    const Twin kTwins[] = {
        {"IsoU", "IsoB", true},        {"IsoB", "IsoU", false},       {"AnisoUa", "AnisoBa", true},
        {"AnisoUb", "AnisoBb", true},  {"AnisoUc", "AnisoBc", true},  {"AnisoBa", "AnisoUa", false},
        {"AnisoBb", "AnisoUb", false}, {"AnisoBc", "AnisoUc", false},
    };
    for (const Twin& twin : kTwins) {
        if (name == twin.name) {
            WriteDouble(twin.twin, twin.fromU ? UToB(value) : BToU(value));
            return;
        }
    }
    throw QorResult(E_INVALIDARG, QorFormat("<%1> is not a Temperature Factor property.", name), 0);
}
