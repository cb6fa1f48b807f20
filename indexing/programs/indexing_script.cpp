// The script's construction by program label, its settings readers over the host's states and
// what the four programs' writers share.
#include "indexing/programs/indexing_script.h"

#include <algorithm>
#include <initializer_list>
#include <locale>
#include <ostream>
#include <variant>

#include "interfaces/hf_core.h"
#include "qor/qor_types.h"

namespace {

// The name under which ReadIndexingSettings asks the module manager for the extension whose logic
// components hold the settings.
const char kExtensionName[] = "KTXQuarzel.Extension";
const char kNoStateValues[] = "Unable to access the IPKStateValues interface.";

// One state property and the script member it fills; the member's type picks the accessor.
struct Setting {
    // The pointer goes to the host's accessor unchanged, so it must spell the property's name in
    // the state. Only the pointer is kept; the tables below pass string literals, which outlive
    // it.
    const char16_t* name;
    // Initialising from a member pointer selects the alternative of exactly that type, since
    // pointers to members of different types do not convert into each other. A script field of a
    // further type needs both an alternative here and a ReadValue overload, or its table entry
    // does not compile.
    std::variant<std::int32_t CIndexingScript::*, double CIndexingScript::*,
                 bool CIndexingScript::*>
        member;
};

// The three overloads share one pattern: the host writes into a local of its own type, and the
// member is assigned only after the status check. A refused property therefore leaves the member
// as it was.
void ReadValue(IHFStateValues* values, const char16_t* name, std::int32_t& member) {
    LONG value = 0;
    CheckStatus(values->GetLong(name, &value));
    member = value;
}

void ReadValue(IHFStateValues* values, const char16_t* name, double& member) {
    double value = 0.0;
    CheckStatus(values->GetDouble(name, &value));
    member = value;
}

// The host answers VARIANT_TRUE (-1) for true, so any non-zero value counts as set.
void ReadValue(IHFStateValues* values, const char16_t* name, bool& member) {
    // VARIANT_BOOL is a 16-bit integer, so the host needs a variable of that type to write to; the
    // address of a C++ bool would not do.
    VARIANT_BOOL value = 0;
    CheckStatus(values->GetBool(name, &value));
    member = value != 0;
}

// Reads the properties in the order given, stopping at the first that the host refuses.
void ReadSettings(CIndexingScript& script, IHFStateValues* values,
                  std::initializer_list<Setting> settings) {
    if (!values) throw QorResult(E_POINTER, "Invalid IHFStateValues reference.");
    // The visit recovers the member pointer's static type, and script.*member then yields a
    // reference that picks the ReadValue overload. Settings read before a refused one stay in the
    // script, so after a failure it is partly filled.
    for (const Setting& setting : settings)
        std::visit([&](auto member) { ReadValue(values, setting.name, script.*member); },
                   setting.member);
}

// A host call that hands out an interface fails with the module's own message, also when it
// reports success but hands out nothing.
template <typename T>
void Require(HRESULT status, const QorComPtr<T>& result, const char* message) {
    CheckStatus(status, E_FAIL, message);
    if (!result) throw QorResult(E_FAIL, message);
}

// Looks a logic component up by name. The collection's Item takes a VARIANT, hence the wrapped
// text, and the caller's message tells which component was missing.
QorComPtr<IHFLogic> GetLogic(IHFLogicCollection* logics, const char* name, const char* message) {
    QorVariant index = QorVariant::Text(name);
    QorComPtr<IHFLogic> logic;
    Require(logics->Item(index.Get(), logic.Out()), logic, message);
    return logic;
}

// Goes from the component to its state and from there to the state's value interface. The caller's
// message covers a state that cannot be had; a state that lacks the value interface raises
// E_POINTER with the shared text instead.
QorComPtr<IHFStateValues> GetStateValues(IHFLogic* logic, const char* message) {
    QorComPtr<IHFState> state;
    Require(logic->get_State(state.Out()), state, message);
    QorComPtr<IHFStateValues> values(state.Get(), IID_IHFStateValues, false);
    if (!values) throw QorResult(E_POINTER, kNoStateValues);
    return values;
}

}  // namespace

// Runs one program's writer between two checks. The peak count is verified before the writer puts
// anything out, the stream only afterwards. A stream that was already bad on entry is caught by
// that last check too, because output to a failed stream is discarded.
void CIndexingScript::CheckedWrite(std::ostream& out, const char* invalidStream,
                                   Writer writer) const {
    // A fresh stream takes the global locale, but the programs read "C" numbers only.
    out.imbue(std::locale::classic());
    // Every writer states a peak count before or beside its peak lines; a count that
    // disagrees with the lines written would make the program misread the file.
    auto usedRows =
        std::count_if(peaks.begin(), peaks.end(), [](const PeakRow& peak) { return peak.use; });
    // The test is for equality, so a surplus is refused like a shortage: with usedPeakCount 20,
    // both 19 and 21 marked rows raise E_UNEXPECTED.
    if (usedRows != usedPeakCount)
        throw QorResult(E_UNEXPECTED,
                        QorFormat("The peak count %1 does not match the %2 peaks marked for "
                                  "use.",
                                  usedPeakCount, static_cast<std::int64_t>(usedRows)));
    writer(*this, out);
    // A stream that failed part way holds a truncated file; it must not pass as written.
    if (!out) throw QorResult(E_POINTER, invalidStream);
}

// The label must match exactly, including case: "ITO15" works, "Ito15" does not. An unknown label
// raises E_INVALIDARG, so the caller, who owns the script, does not have to test for null.
std::unique_ptr<CIndexingScript> CreateIndexingScript(std::string label) {
    if (label == "TREOR90") return std::make_unique<CTreor90Script>();
    if (label == "DICVOL91") return std::make_unique<CDicvol91Script>();
    if (label == "ITO15") return std::make_unique<CIto15Script>();
    if (label == "Vormix") return std::make_unique<CVormixScript>();
    throw QorResult(E_INVALIDARG, QorFormat("Unsupported indexing program <%1>", label));
}

// Walks from the container root through module manager, extension and logic collection to two
// components, each step needing the interface from the one before and failing with its own
// message. PowderIndexing supplies the indexing settings, QuarzelState the wavelength.
void ReadIndexingSettings(CIndexingScript& script, IHFContainerRoot* containerRoot) {
    const char kNoModuleManager[] = "Failed to get Module Manager";
    if (!containerRoot) throw QorResult(E_FAIL, kNoModuleManager);
    QorComPtr<IHFModuleManager> moduleManager;
    Require(containerRoot->get_ModuleManager(moduleManager.Out()), moduleManager, kNoModuleManager);
    QorBSTR extensionName(kExtensionName);
    QorComPtr<IHFExtension> extension;
    Require(moduleManager->GetExtension(extensionName.Get(), extension.Out()), extension,
            "Failed to get Extension");
    QorComPtr<IHFLogicCollection> logics;
    Require(extension->get_Logics(logics.Out()), logics, "Failed to get Quarzel logic collection.");
    QorComPtr<IHFLogic> stateHolder = GetLogic(
        logics.Get(), "QuarzelState", "Failed to get the Quarzel State Holder logic component.");
    // Both components are looked up before any setting is read, so a missing one leaves the script
    // untouched.
    QorComPtr<IHFLogic> indexing =
        GetLogic(logics.Get(), "PowderIndexing",
                 "Failed to get the Quarzel Powder Indexing logic component.");

    QorComPtr<IHFStateValues> indexingValues = GetStateValues(
        indexing.Get(), "Unable to access the Quarzel Powder Indexing state component.");
    // This read must come before ReadDensityData, which decides by the indexingProgram set here
    // whether to check the density values.
    ReadIndexingOptions(script, indexingValues.Get());
    ReadCrystalSystems(script, indexingValues.Get());
    ReadCellLimits(script, indexingValues.Get());
    ReadDensityData(script, indexingValues.Get());

    // By now the indexing settings are already in the script; a failure from here on leaves them
    // there without the wavelength.
    QorComPtr<IHFStateValues> diffractionValues =
        GetStateValues(stateHolder.Get(), "Unable to access the Quarzel state component.");
    ReadWavelength(script, diffractionValues.Get());
}

// The whole table is read whichever program is selected, so the state must offer every property in
// it, including those meant for another program.
void ReadIndexingOptions(CIndexingScript& script, IHFStateValues* values) {
    ReadSettings(script, values,
                 {{u"IndexingProgram", &CIndexingScript::indexingProgram},
                  {u"DeWolffFOM", &CIndexingScript::DeWolffFOM},
                  {u"MaxPeakError", &CIndexingScript::MaxPeakError},
                  {u"NumberOfBasesets", &CIndexingScript::NumberOfBasesets},
                  {u"SearchDimension", &CIndexingScript::SearchDimension},
                  {u"MaxSolutions", &CIndexingScript::MaxSolutions},
                  {u"MinLinesIndexed", &CIndexingScript::MinLinesIndexed},
                  {u"ItoTolerance", &CIndexingScript::ItoTolerance},
                  {u"ZeroPointCorrection", &CIndexingScript::ZeroPointCorrection},
                  {u"ItoTol2d", &CIndexingScript::ItoTol2d},
                  {u"ItoTol3d", &CIndexingScript::ItoTol3d},
                  {u"ComboLine1", &CIndexingScript::ComboLine1},
                  {u"ComboLine2", &CIndexingScript::ComboLine2},
                  {u"ComboZone1", &CIndexingScript::ComboZone1},
                  {u"ComboZone2", &CIndexingScript::ComboZone2},
                  {u"RefineZPC", &CIndexingScript::RefineZPC},
                  {u"ImpurityMode", &CIndexingScript::ImpurityMode},
                  {u"ImpurityLevel", &CIndexingScript::ImpurityLevel},
                  {u"DetectionLevel", &CIndexingScript::DetectionLevel},
                  {u"ZeroPointError", &CIndexingScript::ZeroPointError},
                  {u"AvgPeakWidth", &CIndexingScript::AvgPeakWidth}});
}

void ReadCrystalSystems(CIndexingScript& script, IHFStateValues* values) {
    ReadSettings(script, values,
                 {{u"UseCubic", &CIndexingScript::UseCubic},
                  {u"UseHexagonal", &CIndexingScript::UseHexagonal},
                  {u"UseMonoclinic", &CIndexingScript::UseMonoclinic},
                  {u"UseOrthorhombic", &CIndexingScript::UseOrthorhombic},
                  {u"UseTetragonal", &CIndexingScript::UseTetragonal},
                  {u"UseTriclinic", &CIndexingScript::UseTriclinic}});
    // Copies the flags just read, so it has to follow ReadSettings. A further crystal system must
    // be added to this array as well as to the table, or the two summaries below ignore it.
    const bool systems[] = {script.UseCubic,        script.UseHexagonal,  script.UseMonoclinic,
                            script.UseOrthorhombic, script.UseTetragonal, script.UseTriclinic};
    // With only UseCubic set, allSystemsSelected is false and anySystemSelected true; with no flag
    // set, both are false.
    script.allSystemsSelected =
        std::all_of(std::begin(systems), std::end(systems), [](bool used) { return used; });
    script.anySystemSelected =
        std::any_of(std::begin(systems), std::end(systems), [](bool used) { return used; });
}

// The known-parameter values and their errors are read whether or not KnownParameters is set.
void ReadCellLimits(CIndexingScript& script, IHFStateValues* values) {
    ReadSettings(script, values,
                 {{u"MinCellVolume", &CIndexingScript::MinCellVolume},
                  {u"MaxCellVolume", &CIndexingScript::MaxCellVolume},
                  {u"MinAEdge", &CIndexingScript::MinAEdge},
                  {u"MaxAEdge", &CIndexingScript::MaxAEdge},
                  {u"MinBEdge", &CIndexingScript::MinBEdge},
                  {u"MaxBEdge", &CIndexingScript::MaxBEdge},
                  {u"MinCEdge", &CIndexingScript::MinCEdge},
                  {u"MaxCEdge", &CIndexingScript::MaxCEdge},
                  {u"MinBetaAngle", &CIndexingScript::MinBetaAngle},
                  {u"MaxBetaAngle", &CIndexingScript::MaxBetaAngle},
                  {u"KnownParameters", &CIndexingScript::KnownParameters},
                  {u"AParam", &CIndexingScript::AParam},
                  {u"AError", &CIndexingScript::AError},
                  {u"BParam", &CIndexingScript::BParam},
                  {u"BError", &CIndexingScript::BError},
                  {u"Gamma", &CIndexingScript::Gamma},
                  {u"GammaError", &CIndexingScript::GammaError}});
}

// Needs script.indexingProgram to be filled already, as ReadIndexingOptions does.
void ReadDensityData(CIndexingScript& script, IHFStateValues* values) {
    ReadSettings(script, values,
                 {{u"UseCrystalDensity", &CIndexingScript::UseCrystalDensity},
                  {u"CrystalDensity", &CIndexingScript::CrystalDensity},
                  {u"ABSDensityError", &CIndexingScript::ABSDensityError},
                  {u"FormulaWeight", &CIndexingScript::FormulaWeight}});
    // The check guards the density lines of the DICVOL91 and TREOR90 files; ITO15 takes
    // no density error and Vormix no density at all.
    const bool densityProgram = script.indexingProgram < 3;
    // One product tests three values at once, as a single zero makes it 0: 0.05 * 2.5 * 180 gives
    // 22.5 and passes, 0 * 2.5 * 180 gives 0 and raises. The negated comparison also refuses NaN,
    // which "<= 0.0" would let through. With UseCrystalDensity off, zeros are accepted.
    if (script.UseCrystalDensity && densityProgram &&
        !(script.ABSDensityError * script.CrystalDensity * script.FormulaWeight > 0.0))
        throw QorResult(E_INVALIDARG,
                        "Unsuitable crystal density data.\nDensity, density error and "
                        "Formula weight must all be non-zero.");
}

// Expects the values of the QuarzelState component, not those of PowderIndexing that the other
// readers take.
void ReadWavelength(CIndexingScript& script, IHFStateValues* values) {
    ReadSettings(script, values, {{u"Wavelength1", &CIndexingScript::Wavelength1}});
}

// Returns the summary ReadCrystalSystems stored, so it does not follow a Use flag changed after
// that read.
bool IsAnySystemSelected(const CIndexingScript& script) {
    return script.anySystemSelected;
}

// Both limits are inclusive: with minPeaks 20, a count of 20 passes and 19 raises. It tests
// usedPeakCount, the same number CheckedWrite compares with the marked rows, and the program name
// serves only the messages.
void CheckPeakLimits(const CIndexingScript& script, std::int32_t minPeaks, std::int32_t maxPeaks,
                     const char* program) {
    if (script.usedPeakCount < minPeaks)
        throw QorResult(E_INVALIDARG, QorFormat("Minimum number of peaks is %1.\nPlease identify "
                                                "more peaks before running %2.",
                                                minPeaks, program));
    if (script.usedPeakCount > maxPeaks)
        throw QorResult(E_INVALIDARG, QorFormat("Maximum number of peaks is %1.\nPlease remove "
                                                "some peak markers before running %2.",
                                                maxPeaks, program));
}
