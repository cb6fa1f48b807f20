// The registry of state definitions, and the definitions of the diffraction state, the job
// template, the refinement logic, the structure-solution logic and the trajectory analysis.
#include "host/state_definitions.h"

#include <map>
#include <new>

namespace Host {
namespace {
std::map<std::string, StateDefinition>& Definitions() {
    static std::map<std::string, StateDefinition> definitions;
    return definitions;
}

PropertyDefinition Make(const std::string& name, PropertyKind kind, QorVariant value) {
    return PropertyDefinition{name, kind, std::move(value), {}};
}
}  // namespace

PropertyDefinition DoubleProperty(const std::string& name, double value) {
    return Make(name, PropertyKind::Double, QorVariant::Real(value));
}
PropertyDefinition LongProperty(const std::string& name, LONG value) {
    return Make(name, PropertyKind::Long, QorVariant::Int(value));
}
PropertyDefinition BoolProperty(const std::string& name, bool value) {
    return Make(name, PropertyKind::Bool, QorVariant::Boolean(value));
}
PropertyDefinition TextProperty(const std::string& name, const std::string& value) {
    return Make(name, PropertyKind::Text, QorVariant::Text(value));
}
PropertyDefinition EnumerationProperty(const std::string& name, std::vector<EnumLabel> labels,
                                       LONG value) {
    PropertyDefinition definition = Make(name, PropertyKind::Enumeration, QorVariant::Int(value));
    definition.labels = std::move(labels);
    return definition;
}

PropertyDefinition TextArrayProperty(const std::string& name,
                                     const std::vector<std::string>& items) {
    return Make(name, PropertyKind::TextArray, TextArrayValue(items));
}

QorVariant TextArrayValue(const std::vector<std::string>& items) {
    VARIANT value;
    WemuExports::VariantInit(&value);
    SAFEARRAY* array =
        WemuExports::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
    if (!array) throw std::bad_alloc();
    auto* texts = static_cast<BSTR*>(array->pvData);
    for (std::size_t i = 0; i < items.size(); ++i)
        texts[i] = WemuExports::SysAllocStringUtf8(items[i]);
    value.vt = VT_ARRAY | VT_BSTR;
    value.parray = array;
    QorVariant held(value);
    WemuExports::VariantClear(&value);
    return held;
}

bool TextArrayItems(const QorVariant& value, std::vector<std::string>* items) {
    const VARIANT& held = value.Get();
    if (held.vt != (VT_ARRAY | VT_BSTR) || !held.parray) return false;
    const auto* texts = static_cast<const BSTR*>(held.parray->pvData);
    items->clear();
    for (ULONG i = 0; i < WemuExports::SafeArrayCount(held.parray); ++i)
        items->push_back(WemuExports::BstrToUtf8(texts[i]));
    return true;
}

void DefineLogicState(const std::string& logic, StateDefinition definition) {
    Definitions()[logic] = std::move(definition);
}

const StateDefinition* FindLogicState(const std::string& logic) {
    auto found = Definitions().find(logic);
    return found == Definitions().end() ? nullptr : &found->second;
}

void DefineQuarzelState() {
    // Characteristic lines in angstrom (SI scale) and the conventional Ka2/Ka1 ratio 0.5:
    // Cr, Fe, Co, Cu from G. Hoelzer et al., Phys. Rev. A 56 (1997) 4554-4568; Mo, Ag from
    // R. D. Deslattes et al., Rev. Mod. Phys. 75 (2003) 35-99 (see data/xray_lines.tsv).
    struct Anode {
        const char* prefix;
        double ka1;
        double ka2;
    };
    const Anode kAnodes[] = {
        {"Cr", 2.2897260, 2.2936510}, {"Fe", 1.9360410, 1.9399730}, {"Co", 1.7889960, 1.7928350},
        {"Cu", 1.5405929, 1.5444274}, {"Mo", 0.70931715, 0.713607}, {"Ag", 0.55942178, 0.5638131},
    };
    // 200 kV electrons with the diffraction rules' own constants.
    const double kElectronWavelength = 0.0250794;
    // Defaults describe a copper tube without monochromator from 5 to 90 degrees; the dependent
    // values (d* range, monochromator angle of a graphite 002 reflection) are already consistent.
    StateDefinition state = {
        EnumerationProperty("RadiationType", {{0, "X-ray"}, {1, "Neutron"}, {2, "Electron"}}, 0),
        EnumerationProperty("XrayAnode",
                            {{0, "Chromium"},
                             {1, "Cobalt"},
                             {2, "Copper"},
                             {3, "Iron"},
                             {4, "Molybdenum"},
                             {5, "Silver"},
                             {6, "Synchrotron"}},
                            2),
        EnumerationProperty("Monochromator", {{0, "None"}, {1, "Double"}}, 0),
        DoubleProperty("Wavelength1", 1.5405929),
        DoubleProperty("Wavelength2", 1.5444274),
        DoubleProperty("XrayWavelength1", 1.5405929),
        DoubleProperty("XrayWavelength2", 1.5444274),
        DoubleProperty("NeutronWavelength", 1.54),
        DoubleProperty("ElectronWavelength", kElectronWavelength),
        DoubleProperty("ElectronEnergy", 200.0),
        DoubleProperty("WavelengthRatio", 0.5),
        DoubleProperty("PolarisingFraction", 0.5),
        DoubleProperty("TwoThetaMin", 5.0),
        DoubleProperty("TwoThetaMax", 90.0),
        DoubleProperty("dStarMin", 0.0566268),
        DoubleProperty("dStarMax", 0.9179671),
        DoubleProperty("StepSize", 0.02),
        DoubleProperty("MonoAngle", 13.27735),
        DoubleProperty("MonoDhkl", 3.354),
        DoubleProperty("IsoU", 0.0),
        DoubleProperty("AnisoUa", 0.0),
        DoubleProperty("AnisoUb", 0.0),
        DoubleProperty("AnisoUc", 0.0),
        DoubleProperty("IsoB", 0.0),
        DoubleProperty("AnisoBa", 0.0),
        DoubleProperty("AnisoBb", 0.0),
        DoubleProperty("AnisoBc", 0.0),
        // Peak shape of the simulated pattern: Caglioti width terms (degrees squared) and the
        // pseudo-Voigt mixing.
        DoubleProperty("ProfileU", 0.01),
        DoubleProperty("ProfileV", -0.005),
        DoubleProperty("ProfileW", 0.005),
        DoubleProperty("ProfileEta", 0.5),
        TextProperty("ExpDocumentID", "NULL"),
        LongProperty("PatternID", -1),
        BoolProperty("UseExpData", false),
        LongProperty("ExpNumPoints", 0),
        DoubleProperty("ExpTwoThetaMin", 0.0),
        DoubleProperty("ExpTwoThetaMax", 0.0),
        DoubleProperty("ExpStepSize", 0.0),
    };
    for (const Anode& anode : kAnodes) {
        std::string prefix = anode.prefix;
        state.push_back(DoubleProperty(prefix + "Ka1", anode.ka1));
        state.push_back(DoubleProperty(prefix + "Ka2", anode.ka2));
        state.push_back(DoubleProperty(prefix + "Ratio", 0.5));
    }
    DefineLogicState("QuarzelState", std::move(state));
}

void DefineDiffJobTemplateState() {
    DefineLogicState("DiffJobTemplate", {
                                            TextProperty("DaemonName", ""),
                                            LongProperty("LiveUpdateInterval", 5),
                                            DoubleProperty("MaxCPUTime", 3600.0),
                                            BoolProperty("CanRunSynchronously", true),
                                        });
}

void DefinePowderRefinementState() {
    // RefineType: 1 Pawley, 2 Rietveld (both also in process), 8 Rietveld and 9 Pareto (jobs
    // only). The results of the last refinement in process: Rwp as a fraction, as the figures of
    // merit give it.
    DefineLogicState("PowderRefinement", {
                                             BoolProperty("IsSynchronousJob", false),
                                             LongProperty("RefineType", 1),
                                             LongProperty("MaxCycles", 20),
                                             DoubleProperty("ConvergenceLimit", 0.0001),
                                             DoubleProperty("InitialRwp", 0.0),
                                             DoubleProperty("FinalRwp", 0.0),
                                             LongProperty("RefinementCycles", 0),
                                         });
    DefineLogicState("PowderRefinementJobLauncher", {TextProperty("TaskTypeDescription", "")});
}

void DefineQuellanState() {
    // The structure search's own settings come with the search: the figure of merit (0 Rwp from
    // the reflection intensities, 1 each trial's simulated pattern, 2 Rwp with a penalty per
    // close contact) and the budget, which solves a rigid molecule of a dozen atoms.
    DefineLogicState("Quellan", {
                                    BoolProperty("WriteTrajectory", true),
                                    TextProperty("DaemonName", ""),
                                    LongProperty("FigureOfMeritType", 0),
                                    LongProperty("NumberOfCycles", 150),
                                    LongProperty("TrialsPerCycle", 2000),
                                    LongProperty("ReportInterval", 200),
                                    LongProperty("RandomSeed", 1),
                                });
}

void DefineTRJAnalysisState() {
    // The plotted properties, in the order the analysis numbers them.
    const std::vector<EnumLabel> kProperties = {
        {1, "Rwp"}, {2, "Step Number"}, {3, "Temperature"}, {4, "Frame Number"}, {5, "Energy"}};
    DefineLogicState(
        "TRJAnalysis",
        {
            EnumerationProperty("xProperty", kProperties, 2),
            EnumerationProperty("yProperty", kProperties, 1),
            EnumerationProperty("LineStyle", {{1, "Symbols"}, {2, "Symbols and line"}}, 1),
            TextArrayProperty("PropertyList", {"Rwp", "Step Number", "Temperature", "Energy"}),
        });
}

}  // namespace Host
