// The consistency rules of the diffraction state, seen through the state: one property is written
// as the user would write it, and the dependent properties are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "diffraction/diffraction_project.h"

namespace {

// Defaults of the project's diffraction state: a copper tube, 5 to 90 degrees two-theta.
constexpr double kCuKa1 = 1.5405929;
// The second copper line. Rows that read Wavelength2 back against it under neutrons or electrons
// show that the radiation rule left the X-ray value standing.
constexpr double kCuKa2 = 1.5444274;
// Bragg's law with the default lower limit gives 2 sin(2.5 deg) / 1.54 = 0.0566486, the dStarMin
// expected once neutrons are selected.
constexpr double kNeutron = 1.54;
// The default electron wavelength is rounded, so the energy derived from it is 200.000489 and not
// an even 200. The electron row expects that full value.
constexpr double kElectron = 0.0250794;
// This is theta, not two-theta: asin(1.5405929 / (2 * 3.354)) is about 13.27735 degrees. Being
// rounded, it equals a read value exactly only while no rule has recomputed the angle.
constexpr double kMonoAngle = 13.27735;
// The d-spacing stays put when a wavelength changes and the angle follows it, so the anode test
// can work out each expected MonoAngle from this constant.
constexpr double kMonoDhkl = 3.354;
// Rounded to seven decimals, while 2 sin(2.5 deg) / 1.5405929 at full precision is about
// 0.05662675. The two differ by roughly 5e-8, so an exact match shows that dStarMin was not
// recalculated.
constexpr double kDStarMin = 0.0566268;

// Expected values below come from Bragg's law, d* = 2 sin(theta) / lambda, at full precision. The
// rules' degrees per radian has ten digits (5e-11 relative): 1e-9 absolute covers d* and
// d-spacings, 1e-7 covers angles up to 180 degrees.
constexpr double kCopy = 0.0;  // a value copied or written as given: equal to the last bit
// For example, TwoThetaMin 20 means theta 10, and 2 sin(10 deg) / 1.5405929 = 0.2254303. Rows with
// much larger values, such as the d* range of electrons, state a wider tolerance of their own.
constexpr double kDStar = 1e-9;
// In degrees. For example, MonoDhkl 2 gives asin(1.5405929 / 4) = 22.65294 degrees. The row at 2 /
// lambda needs more than this, because asin is very steep near 1.
constexpr double kAngle = 1e-7;

// Only ever written, never expected in a reading: not-a-number compares unequal even to itself, so
// the row that uses it checks Wavelength1 instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Unlike not-a-number, infinity equals itself, so the refused electron wavelength can be read back
// and compared with it.
const double kInfinity = std::numeric_limits<double>::infinity();

// A property value in one of two forms. The label pointer decides which form applies, both when
// the value is written and when it is read back; the other member is then ignored.
struct Value {
    const char* label;  // an enumeration label, or null for a number
    double number;
};
// The null label marks the value as numeric, so Num(0.0) is still a number to write and not an
// absent value.
Value Num(double number) {
    return Value{nullptr, number};
}
// Keeps the pointer and does not copy the text, so the label must outlive the table. String
// literals do.
Value Text(const char* label) {
    return Value{label, 0.0};
}

struct Step {
    const char* property;
    Value value;
};

// One property expected after the change. Rows use readings both for properties a rule must update
// and for those it must leave alone.
struct Reading {
    const char* property;
    Value value;
    // An absolute margin in the property's own unit. Exactly kCopy switches the test to plain
    // equality, and a label reading ignores the margin.
    double tolerance;
};

// One row of the table. The rows fill these fields by position, so moving a field means rewriting
// all the rows.
struct RuleCase {
    const char* name;
    // They set the scene, for example by selecting neutrons or by leaving a synchrotron as the
    // previous anode. What they log and any error they leave are dropped before the change is
    // made.
    std::vector<Step> before;  // earlier changes, each with its own rules run
    Step change;
    std::vector<Reading> after;
    const char* error;  // what the change leaves in the error slot, "" for nothing
    // Counts show whether a rule wrote more than it had to or came back to itself. Wavelength1 set
    // to 1.0 under X-rays makes 5: the user's write, then XrayWavelength1, MonoAngle, dStarMin and
    // dStarMax. A refused change makes 1, since the user's own write is stored all the same.
    int writes;         // state writes of the change, the user's own included; -1 unchecked
};

// X-rays are the default radiation, so a row that tests neutron behaviour has to start with this
// step; otherwise a change of NeutronWavelength is refused.
const Step kNeutronSelected{"RadiationType", Text("Neutron")};
const Step kElectronSelected{"RadiationType", Text("Electron")};

// Rows do not depend on each other, because the test builds a new project for each one. Limits are
// tested from both sides of the conversion: dStarMax 2 lies beyond 2 / 1.5405929 = 1.2982 and
// gives 180 degrees, while MonoAngle 0.1 would give a d-spacing of about 441 and is held at 100.
// The U and B rows use the factor 78.95684, so U 0.5 gives B 39.47842, and U 12 is held at 10 *
// 78.95684 = 789.5684.
const RuleCase kRuleCases[] = {
    {"neutron radiation takes the neutron wavelength and leaves the second line",
     {},
     {"RadiationType", Text("Neutron")},
     {{"Wavelength1", Num(kNeutron), kCopy},
      {"Wavelength2", Num(kCuKa2), kCopy},
      {"dStarMin", Num(0.0566485550199169), kDStar},
      {"dStarMax", Num(0.918320495047464), kDStar},
      {"MonoAngle", Num(kMonoAngle), kCopy}},
     "",
     -1},
    {"electron radiation takes the electron wavelength and its energy",
     {},
     {"RadiationType", Text("Electron")},
     {{"Wavelength1", Num(kElectron), kCopy},
      {"Wavelength2", Num(kCuKa2), kCopy},
      {"ElectronEnergy", Num(200.000488948858), 1e-7},
      {"dStarMin", Num(3.47850326286402), kDStar},
      {"dStarMax", Num(56.3894496029847), 1e-8}},
     "",
     -1},
    {"X-ray radiation takes both lines of the anode chosen meanwhile",
     {kNeutronSelected, {"XrayAnode", Text("Molybdenum")}},
     {"RadiationType", Text("X-ray")},
     {{"Wavelength1", Num(0.70931715), kCopy},
      {"Wavelength2", Num(0.713607), kCopy},
      {"MonoAngle", Num(6.06991643015152), kAngle},
      {"dStarMin", Num(0.122989800444938), kDStar},
      {"dStarMax", Num(1.993767614914), kDStar}},
     "",
     -1},

    {"synchrotron: built-in lines, polarised, double monochromator",
     {},
     {"XrayAnode", Text("Synchrotron")},
     {{"XrayWavelength1", Num(1.0), kCopy},
      {"XrayWavelength2", Num(0.0001), kCopy},
      {"Wavelength1", Num(1.0), kCopy},
      {"Wavelength2", Num(0.0001), kCopy},
      {"WavelengthRatio", Num(0.5), kCopy},
      {"PolarisingFraction", Num(0.95), kCopy},
      {"Monochromator", Text("Double"), kCopy},
      {"MonoAngle", Num(8.57336759648939), kAngle},
      {"dStarMax", Num(1.41421356237310), kDStar}},
     "",
     -1},
    {"a tube after the synchrotron takes the monochromator out",
     {{"XrayAnode", Text("Synchrotron")}},
     {"XrayAnode", Text("Copper")},
     {{"XrayWavelength1", Num(kCuKa1), kCopy},
      {"Wavelength2", Num(kCuKa2), kCopy},
      {"PolarisingFraction", Num(0.5), kCopy},
      {"Monochromator", Text("None"), kCopy}},
     "",
     -1},
    {"a tube after a tube leaves the monochromator alone",
     {{"XrayAnode", Text("Synchrotron")},
      {"XrayAnode", Text("Copper")},
      {"Monochromator", Text("Double")}},
     {"XrayAnode", Text("Iron")},
     {{"XrayWavelength1", Num(1.9360410), kCopy},
      {"Wavelength1", Num(1.9360410), kCopy},
      {"PolarisingFraction", Num(0.5), kCopy},
      {"Monochromator", Text("Double"), kCopy}},
     "",
     -1},
    {"the first anode change has no synchrotron before it",
     {{"Monochromator", Text("Double")}},
     {"XrayAnode", Text("Copper")},
     {{"Monochromator", Text("Double"), kCopy}, {"PolarisingFraction", Num(0.5), kCopy}},
     "",
     -1},
    {"an anode under neutrons stores its lines and leaves the neutron wavelength",
     {kNeutronSelected, {"MoRatio", Num(0.52)}, {"PolarisingFraction", Num(0.7)}},
     {"XrayAnode", Text("Molybdenum")},
     {{"XrayWavelength1", Num(0.70931715), kCopy},
      {"XrayWavelength2", Num(0.713607), kCopy},
      {"WavelengthRatio", Num(0.52), kCopy},
      {"PolarisingFraction", Num(0.5), kCopy},
      {"Wavelength1", Num(kNeutron), kCopy},
      {"Wavelength2", Num(kCuKa2), kCopy},
      {"MonoAngle", Num(kMonoAngle), kCopy}},
     "",
     5},
    {"the synchrotron under electrons sets its monochromator all the same",
     {kElectronSelected},
     {"XrayAnode", Text("Synchrotron")},
     {{"XrayWavelength1", Num(1.0), kCopy},
      {"XrayWavelength2", Num(0.0001), kCopy},
      {"Wavelength1", Num(kElectron), kCopy},
      {"PolarisingFraction", Num(0.95), kCopy},
      {"Monochromator", Text("Double"), kCopy}},
     "",
     6},

    {"electron energy gives the wavelength and the d* range",
     {kElectronSelected},
     {"ElectronEnergy", Num(100.0)},
     {{"ElectronWavelength", Num(0.0370145063641861), 1e-12},
      {"Wavelength1", Num(0.0370145063641861), 1e-12},
      {"dStarMin", Num(2.35688067462784), 1e-8},
      {"dStarMax", Num(38.2070085835565), 1e-7}},
     "",
     -1},
    {"electron wavelength gives the energy",
     {kElectronSelected},
     {"ElectronWavelength", Num(0.03)},
     {{"Wavelength1", Num(0.03), kCopy},
      {"ElectronEnergy", Num(146.208876762597), 1e-8},
      {"dStarMin", Num(2.90795915768907), 1e-8}},
     "",
     -1},
    {"Wavelength1 under electrons is the electron wavelength",
     {kElectronSelected},
     {"Wavelength1", Num(0.03)},
     {{"ElectronWavelength", Num(0.03), kCopy}, {"ElectronEnergy", Num(146.208876762597), 1e-8}},
     "",
     -1},
    {"no energy is the longest electron wavelength",
     {kElectronSelected},
     {"ElectronEnergy", Num(0.0)},
     {{"ElectronWavelength", Num(5.0), kCopy},
      {"Wavelength1", Num(5.0), kCopy},
      {"dStarMin", Num(0.0174477549461344), kDStar}},
     "",
     -1},
    {"a wavelength below the shortest gives the highest energy",
     {kElectronSelected},
     {"ElectronWavelength", Num(0.00005)},
     {{"ElectronEnergy", Num(123474.7349012), kCopy}, {"Wavelength1", Num(0.00005), kCopy}},
     "",
     -1},
    {"a wavelength above the longest gives the lowest energy",
     {kElectronSelected},
     {"ElectronWavelength", Num(10.0)},
     {{"ElectronEnergy", Num(0.00601649), kCopy}},
     "",
     -1},
    {"a negative electron energy is refused",
     {kElectronSelected},
     {"ElectronEnergy", Num(-5.0)},
     {{"ElectronEnergy", Num(-5.0), kCopy},
      {"ElectronWavelength", Num(kElectron), kCopy},
      {"Wavelength1", Num(kElectron), kCopy}},
     "The electron energy must be a finite number not below zero, not -5.",
     1},
    {"an electron energy under X-rays is refused",
     {},
     {"ElectronEnergy", Num(100.0)},
     {{"ElectronWavelength", Num(kElectron), kCopy}, {"Wavelength1", Num(kCuKa1), kCopy}},
     "Unable to set <ElectronEnergy> with X-ray radiation selected.",
     1},

    {"Wavelength1 under X-rays moves the X-ray line, the monochromator and the d* range",
     {},
     {"Wavelength1", Num(1.0)},
     {{"XrayWavelength1", Num(1.0), kCopy},
      {"MonoAngle", Num(8.57336759648939), kAngle},
      {"dStarMin", Num(0.087238774730672), kDStar},
      {"dStarMax", Num(1.41421356237310), kDStar},
      {"TwoThetaMin", Num(5.0), kCopy},
      {"TwoThetaMax", Num(90.0), kCopy}},
     "",
     5},
    {"the first X-ray line is Wavelength1",
     {},
     {"XrayWavelength1", Num(1.0)},
     {{"Wavelength1", Num(1.0), kCopy},
      {"MonoAngle", Num(8.57336759648939), kAngle},
      {"dStarMin", Num(0.087238774730672), kDStar}},
     "",
     5},
    {"Wavelength2 under X-rays is the second line and nothing else",
     {},
     {"Wavelength2", Num(1.6)},
     {{"XrayWavelength2", Num(1.6), kCopy}, {"dStarMin", Num(kDStarMin), kCopy}},
     "",
     2},
    {"the second X-ray line is Wavelength2",
     {},
     {"XrayWavelength2", Num(1.6)},
     {{"Wavelength2", Num(1.6), kCopy}},
     "",
     2},
    {"Wavelength2 under neutrons is refused and nothing written",
     {kNeutronSelected},
     {"Wavelength2", Num(1.6)},
     {{"Wavelength2", Num(1.6), kCopy}, {"XrayWavelength2", Num(kCuKa2), kCopy}},
     "Unable to set <Wavelength2> with Neutron radiation selected.",
     1},
    {"a neutron wavelength under X-rays is refused",
     {},
     {"NeutronWavelength", Num(2.0)},
     {{"Wavelength1", Num(kCuKa1), kCopy}},
     "Unable to set <NeutronWavelength> with X-ray radiation selected.",
     1},
    {"the neutron wavelength under neutrons is Wavelength1",
     {kNeutronSelected},
     {"NeutronWavelength", Num(2.0)},
     {{"Wavelength1", Num(2.0), kCopy},
      {"dStarMin", Num(0.043619387365336), kDStar},
      {"MonoAngle", Num(kMonoAngle), kCopy}},
     "",
     4},
    {"Wavelength1 under neutrons is the neutron wavelength",
     {kNeutronSelected},
     {"Wavelength1", Num(2.0)},
     {{"NeutronWavelength", Num(2.0), kCopy}, {"dStarMax", Num(0.707106781186548), kDStar}},
     "",
     4},
    {"a zero wavelength is refused before anything depends on it",
     {},
     {"Wavelength1", Num(0.0)},
     {{"Wavelength1", Num(0.0), kCopy},
      {"XrayWavelength1", Num(kCuKa1), kCopy},
      {"MonoAngle", Num(kMonoAngle), kCopy},
      {"dStarMin", Num(kDStarMin), kCopy}},
     "The wavelength <Wavelength1> must be a positive number, not 0.",
     1},
    {"a negative X-ray line is refused",
     {},
     {"XrayWavelength1", Num(-1.0)},
     {{"Wavelength1", Num(kCuKa1), kCopy}},
     "The wavelength <XrayWavelength1> must be a positive number, not -1.",
     1},
    {"a neutron wavelength that is not a number is refused",
     {kNeutronSelected},
     {"NeutronWavelength", Num(kNaN)},
     {{"Wavelength1", Num(kNeutron), kCopy}},
     "The wavelength <NeutronWavelength> must be a positive number, not nan.",
     1},
    {"an infinite electron wavelength is refused",
     {kElectronSelected},
     {"ElectronWavelength", Num(kInfinity)},
     {{"Wavelength1", Num(kElectron), kCopy}, {"ElectronWavelength", Num(kInfinity), kCopy}},
     "The wavelength <ElectronWavelength> must be a positive number, not inf.",
     1},

    {"the lower two-theta limit gives d*",
     {},
     {"TwoThetaMin", Num(20.0)},
     {{"dStarMin", Num(0.225430323178732), kDStar}, {"dStarMax", Num(0.9179671), kCopy}},
     "",
     2},
    {"the upper two-theta limit gives d*",
     {},
     {"TwoThetaMax", Num(120.0)},
     {{"dStarMax", Num(1.12427547054701), kDStar}, {"dStarMin", Num(kDStarMin), kCopy}},
     "",
     2},
    {"two-theta 180 is the largest d*, 2 / lambda",
     {},
     {"TwoThetaMax", Num(180.0)},
     {{"dStarMax", Num(1.29820149112721), kDStar}},
     "",
     2},
    {"two-theta 0 gives the far d-spacing, not a division by zero",
     {},
     {"TwoThetaMin", Num(0.0)},
     {{"dStarMin", Num(1e-10), 1e-22}},
     "",
     2},
    {"two-theta under neutrons follows the neutron wavelength",
     {kNeutronSelected},
     {"TwoThetaMin", Num(20.0)},
     {{"dStarMin", Num(0.225517113853156), kDStar}},
     "",
     2},
    {"d* gives the lower two-theta limit",
     {},
     {"dStarMin", Num(0.5)},
     {{"TwoThetaMin", Num(45.3058851177319), kAngle}},
     "",
     2},
    {"d* 0 gives two-theta 0",
     {},
     {"dStarMin", Num(0.0)},
     {{"TwoThetaMin", Num(0.0), kCopy}},
     "",
     2},
    {"a negative d* gives two-theta 0",
     {},
     {"dStarMin", Num(-1.0)},
     {{"TwoThetaMin", Num(0.0), kCopy}},
     "",
     2},
    {"d* gives the upper two-theta limit",
     {},
     {"dStarMax", Num(1.0)},
     {{"TwoThetaMax", Num(100.761034541379), kAngle}},
     "",
     2},
    {"d* of exactly 2 / lambda gives 180",
     {},
     {"dStarMax", Num(2.0 / kCuKa1)},
     // 1 / (2 / lambda) may land one bit either side of lambda / 2, which moves asin near 1 by
     // about 2e-6 degrees.
     {{"TwoThetaMax", Num(180.0), 1e-5}},
     "",
     2},
    {"d* beyond 2 / lambda is held at 180",
     {},
     {"dStarMax", Num(2.0)},
     {{"TwoThetaMax", Num(180.0), kCopy}},
     "",
     2},
    {"a stored zero wavelength refuses the pattern range",
     {{"Wavelength1", Num(0.0)}},
     {"TwoThetaMin", Num(20.0)},
     {{"dStarMin", Num(kDStarMin), kCopy}, {"TwoThetaMin", Num(20.0), kCopy}},
     "The wavelength <Wavelength1> must be a positive number, not 0.",
     1},

    {"monochromator angle 0 gives the largest d-spacing",
     {},
     {"MonoAngle", Num(0.0)},
     {{"MonoDhkl", Num(100.0), kCopy}},
     "",
     2},
    {"a small monochromator angle is held at the largest d-spacing",
     {},
     {"MonoAngle", Num(0.1)},
     {{"MonoDhkl", Num(100.0), kCopy}},
     "",
     2},
    {"the monochromator angle gives its d-spacing",
     {},
     {"MonoAngle", Num(20.0)},
     {{"MonoDhkl", Num(2.25219614994001), kDStar}},
     "",
     2},
    {"the monochromator angle under neutrons uses Wavelength1",
     {kNeutronSelected},
     {"MonoAngle", Num(20.0)},
     {{"MonoDhkl", Num(2.25132938812558), kDStar}},
     "",
     2},
    {"the monochromator d-spacing gives its angle",
     {},
     {"MonoDhkl", Num(2.0)},
     {{"MonoAngle", Num(22.6529425588659), kAngle}},
     "",
     2},
    {"the monochromator d-spacing under neutrons uses the X-ray line",
     {kNeutronSelected},
     {"MonoDhkl", Num(2.0)},
     {{"MonoAngle", Num(22.6529425588659), kAngle}},
     "",
     2},
    {"a d-spacing below half the wavelength gives 90 degrees",
     {},
     {"MonoDhkl", Num(0.7)},
     {{"MonoAngle", Num(90.0), kCopy}},
     "",
     2},
    {"a d-spacing of half the wavelength gives 90 degrees",
     {},
     {"MonoDhkl", Num(kCuKa1 / 2)},
     {{"MonoAngle", Num(90.0), kCopy}},
     "",
     2},
    {"a zero d-spacing gives 0 degrees",
     {},
     {"MonoDhkl", Num(0.0)},
     {{"MonoAngle", Num(0.0), kCopy}},
     "",
     2},
    {"a negative d-spacing gives 0 degrees",
     {},
     {"MonoDhkl", Num(-1.0)},
     {{"MonoAngle", Num(0.0), kCopy}},
     "",
     2},

    // The twin written by a rule would come back to the rule without the guard; the changed factor
    // staying as written shows it does not.
    {"U gives B", {}, {"IsoU", Num(0.5)}, {{"IsoB", Num(39.47842), 1e-12}}, "", 2},
    {"U of 10 gives the largest B",
     {},
     {"IsoU", Num(10.0)},
     {{"IsoB", Num(789.5684), kCopy}, {"IsoU", Num(10.0), kCopy}},
     "",
     2},
    {"U above 10 is held at the largest B",
     {},
     {"IsoU", Num(12.0)},
     {{"IsoB", Num(789.5684), kCopy}},
     "",
     2},
    {"a negative U passes through",
     {},
     {"IsoU", Num(-1.0)},
     {{"IsoB", Num(-78.95684), 1e-12}},
     "",
     2},
    {"B gives U", {}, {"IsoB", Num(100.0)}, {{"IsoU", Num(1.2665), 1e-12}}, "", 2},
    {"B of 1000 is held at the largest U",
     {},
     {"IsoB", Num(1000.0)},
     {{"IsoU", Num(10.0), kCopy}, {"IsoB", Num(1000.0), kCopy}},
     "",
     2},
    {"a negative B passes through",
     {},
     {"IsoB", Num(-100.0)},
     {{"IsoU", Num(-1.2665), 1e-12}},
     "",
     2},
    {"axial U along a",
     {},
     {"AnisoUa", Num(0.1)},
     {{"AnisoBa", Num(7.895684), 1e-12}, {"AnisoBb", Num(0.0), kCopy}, {"IsoB", Num(0.0), kCopy}},
     "",
     2},
    {"axial U along b",
     {},
     {"AnisoUb", Num(0.1)},
     {{"AnisoBb", Num(7.895684), 1e-12}, {"AnisoBc", Num(0.0), kCopy}},
     "",
     2},
    {"axial U along c",
     {},
     {"AnisoUc", Num(20.0)},
     {{"AnisoBc", Num(789.5684), kCopy}, {"AnisoBa", Num(0.0), kCopy}},
     "",
     2},
    {"axial B along a",
     {},
     {"AnisoBa", Num(50.0)},
     {{"AnisoUa", Num(0.63325), 1e-12}, {"AnisoUb", Num(0.0), kCopy}},
     "",
     2},
    {"axial B along b", {}, {"AnisoBb", Num(-50.0)}, {{"AnisoUb", Num(-0.63325), 1e-12}}, "", 2},
    {"axial B along c",
     {},
     {"AnisoBc", Num(1000.0)},
     {{"AnisoUc", Num(10.0), kCopy}, {"IsoU", Num(0.0), kCopy}},
     "",
     2},

    {"a property outside the rules writes nothing",
     {},
     {"StepSize", Num(0.05)},
     {{"StepSize", Num(0.05), kCopy}, {"TwoThetaMax", Num(90.0), kCopy}},
     "",
     1},
};

// Makes one change the way a user would, as text if the step has a label and as a number
// otherwise. A change that the rules refuse still returns S_OK here, so refusals have to be looked
// for in the error slot.
void Apply(DiffractionProject& project, const Step& step) {
    HRESULT status = step.value.label ? project.SetLabel(step.property, step.value.label)
                                      : project.Set(step.property, step.value.number);
    // The host's write stores and notifies; the holder's answer does not reach the writer.
    EXPECT_EQ(status, S_OK) << step.property;
}

// Counts the setter calls in the host's call log since it was last cleared, both the user's own
// and those made by the rules. The log must be cleared just before the change under test, or the
// earlier steps are counted too.
int StateWrites() {
    int writes = 0;
    // Searching backwards from position 0 can only match at the start of an entry, so this is a
    // prefix test. It takes in the setters for numbers and for text alike, and leaves out reads.
    for (const std::string& entry : Host::CallLog::Entries())
        if (entry.rfind("IHFStateValues::Set", 0) == 0) ++writes;
    return writes;
}

// Runs each row of the table against its own project: the earlier steps, a clean log and error
// slot, the one change, and then the write count, the error text and the readings, in that order.
TEST(DiffractionRules, EachChangeBringsItsDependentPropertiesIntoLine) {
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so that no value, previous anode or error carries over from one
        // row to the next.
        DiffractionProject project;
        // A failed ASSERT leaves the whole test function, so the rows after this one do not run.
        // The later checks are EXPECTs, which report a mismatch and go on.
        ASSERT_TRUE(project.Ready());
        for (const Step& step : c.before) Apply(project, step);
        Host::CallLog::Clear();
        // The result is dropped on purpose. A row that stores a zero wavelength first leaves an
        // error behind, and that must not be taken for the error of the change under test.
        TakeErrorDescription();

        Apply(project, c.change);
        if (c.writes >= 0) {
            EXPECT_EQ(StateWrites(), c.writes);
        }
        // An empty expected text is a check too: it fails if a change that should succeed leaves
        // an error.
        EXPECT_EQ(TakeErrorDescription(), c.error);
        for (const Reading& reading : c.after) {
            SCOPED_TRACE(reading.property);
            if (reading.value.label) {
                // Label returns a std::string, so this compares the characters and not the
                // pointers.
                EXPECT_EQ(project.Label(reading.property), reading.value.label);
            } else if (reading.tolerance == kCopy) {
                // Equality to the last bit tells a stored value from a recalculated one that
                // merely lies close. It also suits the infinity row, where a difference would be
                // infinity minus infinity, which is not a number.
                EXPECT_EQ(project.Get(reading.property), reading.value.number);
            } else {
                EXPECT_NEAR(project.Get(reading.property), reading.value.number, reading.tolerance);
            }
        }
    }
}

// Gives each tube its own project and checks that choosing the anode brings in its two lines and
// its ratio, and that the monochromator angle and the d* range follow. The synchrotron is left to
// the rule table because it also changes the monochromator.
TEST(DiffractionRules, EveryTubeAnodeBringsItsOwnLinesAndRatio) {
    struct Anode {
        const char* label;
        // The name of the property that holds this anode's ratio, not the ratio itself. The test
        // writes 0.52 to it before the anode is chosen.
        const char* ratio;
        double ka1;
        double ka2;
    };
    // The line table of the project's state definitions.
    const Anode kAnodes[] = {
        {"Chromium", "CrRatio", 2.2897260, 2.2936510},
        {"Cobalt", "CoRatio", 1.7889960, 1.7928350},
        {"Copper", "CuRatio", 1.5405929, 1.5444274},
        {"Iron", "FeRatio", 1.9360410, 1.9399730},
        {"Molybdenum", "MoRatio", 0.70931715, 0.713607},
        {"Silver", "AgRatio", 0.55942178, 0.5638131},
    };
    // Radians per degree, from acos(-1) = pi at full double precision, so the expected values do
    // not share the rounding of the rules' own factor.
    const double kDegree = std::acos(-1.0) / 180.0;
    for (const Anode& anode : kAnodes) {
        SCOPED_TRACE(anode.label);
        DiffractionProject project;
        ASSERT_TRUE(project.Ready());
        // A ratio of its own shows the rule read this anode's row, not another's or a default.
        ASSERT_EQ(project.Set(anode.ratio, 0.52), S_OK);
        // Moved away from 0.5 first, so that reading 0.5 afterwards shows that the anode rule
        // wrote it.
        ASSERT_EQ(project.Set("PolarisingFraction", 0.7), S_OK);
        // Has to come after the ratio, since this change is what copies the ratio to
        // WavelengthRatio. The copper row writes the anode the project already has and still
        // expects the rule to run.
        ASSERT_EQ(project.SetLabel("XrayAnode", anode.label), S_OK);

        // Taken after all three writes, so an error left by the ratio or the polarising fraction
        // would show up here as well.
        EXPECT_EQ(TakeErrorDescription(), "");
        EXPECT_EQ(project.Get("XrayWavelength1"), anode.ka1);
        EXPECT_EQ(project.Get("XrayWavelength2"), anode.ka2);
        EXPECT_EQ(project.Get("Wavelength1"), anode.ka1);
        EXPECT_EQ(project.Get("Wavelength2"), anode.ka2);
        EXPECT_EQ(project.Get("WavelengthRatio"), 0.52);
        EXPECT_EQ(project.Get("PolarisingFraction"), 0.5);
        EXPECT_EQ(project.Label("Monochromator"), "None");
        // Bragg's law solved for the angle at the default d-spacing. For chromium, asin(2.289726 /
        // 6.708) is about 19.96 degrees.
        EXPECT_NEAR(project.Get("MonoAngle"), std::asin(anode.ka1 / (2 * kMonoDhkl)) / kDegree,
                    kAngle);
        // The default upper limit of 90 degrees two-theta stays put, so theta is 45. For silver
        // this gives 1.414214 / 0.55942178, about 2.528.
        EXPECT_NEAR(project.Get("dStarMax"), 2 * std::sin(45 * kDegree) / anode.ka1, kDStar);
    }
}

// CODATA 2018: lambda = h / sqrt(2 m e V (1 + e V / (2 m c^2))), in angstrom for V in volt.
double RelativisticElectronWavelength(double kilovolt) {
    // The formula takes volts, and the argument must be above zero, because zero would divide by
    // zero. For 100 kV the root is sqrt(100000 * 1.0978476) = 331.338, and 12.2642597 / 331.338 =
    // 0.0370144.
    const double volt = 1000.0 * kilovolt;
    return 12.2642597 / std::sqrt(volt * (1 + 9.78475592e-7 * volt));
}

// Works in two stages: the reference formula is checked against tabulated wavelengths, then the
// rules are checked against the formula. This way a slip in the formula is not mistaken for an
// error in the rules.
TEST(ElectronWavelength, AgreesWithTheRelativisticDeBroglieWavelength) {
    struct Check {
        double kilovolt;
        double angstrom;  // tabulated to seven digits
    };
    const Check kChecks[] = {{100.0, 0.0370144}, {200.0, 0.0250793}, {300.0, 0.0196875}};
    for (const Check& check : kChecks) {
        SCOPED_TRACE(check.kilovolt);
        const double reference = RelativisticElectronWavelength(check.kilovolt);
        // Half a unit of the seventh decimal, which is the most that rounding can have moved a
        // tabulated value.
        ASSERT_NEAR(reference, check.angstrom, 5e-8);

        DiffractionProject project;
        ASSERT_TRUE(project.Ready());
        // Electrons must be selected first, since an energy written under X-rays is refused and
        // the wavelength would keep its default.
        ASSERT_EQ(project.SetLabel("RadiationType", "Electron"), S_OK);
        ASSERT_EQ(project.Set("ElectronEnergy", check.kilovolt), S_OK);
        // The rules' constants are older than CODATA 2018 and lie about 4e-6 above it.
        EXPECT_NEAR(project.Get("ElectronWavelength") / reference - 1, 0.0, 5e-6);
        // Equal to the last bit, because under electrons Wavelength1 is a copy of the electron
        // wavelength and not a second calculation.
        EXPECT_EQ(project.Get("Wavelength1"), project.Get("ElectronWavelength"));
    }
}

// Checks that the two conversions are inverses of each other: an energy is turned into a
// wavelength, and that wavelength is written back to recover the energy.
TEST(ElectronWavelength, EnergyToWavelengthAndBackReturnsTheEnergy) {
    // The energies span seven powers of ten but stay between the limits 0.00601649 and
    // 123474.7349012 that the rules hold energies to. Beyond those limits a value is clamped and
    // could not come back.
    for (double kilovolt : {0.01, 1.0, 100.0, 200.0, 1000.0, 100000.0}) {
        SCOPED_TRACE(kilovolt);
        DiffractionProject project;
        ASSERT_TRUE(project.Ready());
        ASSERT_EQ(project.SetLabel("RadiationType", "Electron"), S_OK);
        ASSERT_EQ(project.Set("ElectronEnergy", kilovolt), S_OK);
        const double wavelength = project.Get("ElectronWavelength");
        // Moves the energy to a value that is not in the list, so the final reading can only match
        // if writing the wavelength really recalculated it.
        ASSERT_EQ(project.Set("ElectronEnergy", 7.0), S_OK);
        ASSERT_EQ(project.Set("ElectronWavelength", wavelength), S_OK);
        // Dividing by the starting energy makes the margin relative, so one limit serves both 0.01
        // and 100000.
        EXPECT_NEAR(project.Get("ElectronEnergy") / kilovolt - 1, 0.0, 1e-9);
    }
}

}  // namespace
