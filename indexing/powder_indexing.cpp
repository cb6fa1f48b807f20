// The indexing component: its creation, the program rules that keep its state consistent with
// the chosen program, and the application settings of the job template.
#include "indexing/powder_indexing.h"

#include "frame/component_table.h"
#include "frame/state_change_guard.h"
#include "frame/state_helpers.h"

HRESULT CreatePowderIndexing(CQorUnknown** out) {
    return CreateGuarded<CPowderIndexing>(CLSID_PowderIndexing, IID_IKTPowderIndexing,
                                          "Coulld not create an instance of PowderIndexing", out);
}

namespace {
// The six crystal-system flags in the order the TREOR90 coupling numbers them.
const char* const kSystems[] = {"UseCubic",        "UseHexagonal",  "UseTetragonal",
                                "UseOrthorhombic", "UseMonoclinic", "UseTriclinic"};
// Index of UseTriclinic in kSystems. The loops over the other systems run from 0 to 4 and so rely
// on it being last; indexes 1 and 2 must likewise stay hexagonal and tetragonal.
constexpr int kTriclinic = 5;

// The host's true is VARIANT_TRUE (-1): any non-zero value counts as set.
bool ReadFlag(IHFStateValues* values, const char* name) {
    VARIANT_BOOL value = VARIANT_FALSE;
    PassOnStatus(values->GetBool(WemuExports::Utf8ToUtf16(name).c_str(), &value));
    return value != VARIANT_FALSE;
}

// Stores VARIANT_TRUE rather than 1, the form in which the host expects true. The write happens
// even if the flag already has this value.
void WriteFlag(IHFStateValues* values, const char* name, bool value) {
    PassOnStatus(values->SetBool(WemuExports::Utf8ToUtf16(name).c_str(),
                                 value ? VARIANT_TRUE : VARIANT_FALSE));
}

double ReadDouble(IHFStateValues* values, const char* name) {
    double value = 0.0;
    PassOnStatus(values->GetDouble(WemuExports::Utf8ToUtf16(name).c_str(), &value));
    return value;
}
}  // namespace

// Returns the label of the selected enumeration entry, not its number; the program rules compare
// this text, so a renamed label would switch them off.
std::string CPowderIndexing::GetIndexingProgram(IHFState* state) {
    QorBSTR label;
    PassOnStatus(GetEnumerationLabel(state, QorBSTR("IndexingProgram"), label));
    return label.ToString();
}

// Sorts a changed property to its rule: the program choice reapplies all rules, a crystal system
// flag couples the flags, and an edge limit is copied to the other edges. Other properties change
// nothing.
HRESULT CPowderIndexing::OnStatePropertyChanged(IHFState* state, IHFStateProperty* property) {
    return CaughtToResult(CLSID_PowderIndexing, IID_IKTPowderIndexing, [&] {
        // Notifications of the handler's own writes arrive while it is still writing.
        if (m_inHandler) return S_OK;
        // The guard is given the same flag that is tested above, so the test has to come before
        // it. It also supplies the property's name.
        CStateChangeGuard guard(m_inHandler, property);
        const std::string& name = guard.Name();

        QorVariant value;
        // The value is fetched before the name is looked at, so an unreadable property is reported
        // even if no rule concerns it. Only the edge rule uses the value.
        HRESULT status = property->get_Value(value.Out());
        RecordStatus(status);
        if (FAILED(status))
            throw QorResult(E_UNEXPECTED,
                            QorFormat("Unable to access property '%1' from state component", name),
                            0);

        if (name == "IndexingProgram") {
            ApplyProgramRules(State().Get(), StateValues().Get());
        } else if (name == "UseHexagonal" || name == "UseTetragonal" || name == "UseCubic" ||
                   name == "UseMonoclinic" || name == "UseTriclinic" || name == "UseOrthorhombic") {
            OnCrystalSystemChanged(name, State().Get(), StateValues().Get());
        } else if (name == "MaxAEdge" || name == "MaxBEdge" || name == "MaxCEdge") {
            // TREOR90 keeps the three limits equal, and here the edited one wins even if it is the
            // smallest: with all at 25, setting MaxBEdge to 20 makes all three 20.
            // ApplyProgramRules takes the largest instead, as it has no edited edge to follow.
            if (GetIndexingProgram(state) == "TREOR90") {
                QorComPtr<IHFStateValues> senderValues(state, IID_IHFStateValues, true);
                SetMaxEdges(senderValues.Get(), value.Double());
            }
        }
        return S_OK;
    });
}

// A refresh names no property, so the whole rule set is applied again.
HRESULT CPowderIndexing::OnStateRefresh(IHFState*) {
    return CaughtToResult(CLSID_PowderIndexing, IID_IKTPowderIndexing, [&] {
        ApplyProgramRules(State().Get(), StateValues().Get());
        return S_OK;
    });
}

HRESULT CPowderIndexing::OnStateReplaced(IHFState* state, IHFState*) {
    return OnStateRefresh(state);
}

// Brings the state in line with the current program without knowing what changed. Applying it
// twice gives the same state, because flags already coupled and edges already equal are written
// back with the same values.
void CPowderIndexing::ApplyProgramRules(IHFState* state, IHFStateValues* values) {
    std::string label = GetIndexingProgram(state);
    if (label == "TREOR90") {
        // The empty name matches no entry of kSystems, so the coupling starts from the triclinic
        // flag.
        CoupleTreorCrystalSystems(std::string(), values);
        // The largest of the three limits is kept so that no edge loses range: 25, 20 and 30
        // become 30 for all.
        double largest = ReadDouble(values, "MaxAEdge");
        double b = ReadDouble(values, "MaxBEdge");
        if (b > largest) largest = b;
        double c = ReadDouble(values, "MaxCEdge");
        if (c > largest) largest = c;
        SetMaxEdges(values, largest);
    }
    // Vormix jobs cannot run synchronously; the other programs can.
    QorComPtr<IHFStateValues> settings = GetJobTemplateStateValues();
    // Written for every program, so that leaving Vormix turns synchronous running back on.
    PassOnStatus(settings->SetBool(u"CanRunSynchronously",
                                   label == "Vormix" ? VARIANT_FALSE : VARIANT_TRUE));
}

void CPowderIndexing::OnCrystalSystemChanged(const std::string& name, IHFState* state,
                                             IHFStateValues* values) {
    if (GetIndexingProgram(state) == "TREOR90") CoupleTreorCrystalSystems(name, values);
}

// The flag called name has just changed and already holds its new value; the others are made to
// follow it. Flags are only ever written to fit TREOR90, so callers check the program first.
void CPowderIndexing::CoupleTreorCrystalSystems(const std::string& name, IHFStateValues* values) {
    Qor::CheckNullDereference(values);
    // Stays at triclinic when the name is not in the table, which ApplyProgramRules relies on.
    int k = kTriclinic;
    for (int i = 0; i < 6; ++i)
        if (name == kSystems[i]) k = i;
    bool v = ReadFlag(values, kSystems[k]);
    if (k == kTriclinic) {
        // TREOR90 tests triclinic only together with every other system, and hexagonal only
        // together with tetragonal.
        if (v) {
            // One set flag among the five is enough to set them all: triclinic with cubic turns on
            // all six. If none is set, nothing is written and triclinic stays on alone.
            for (int i = 0; i < 5; ++i) {
                if (ReadFlag(values, kSystems[i])) {
                    for (int j = 0; j < 5; ++j) WriteFlag(values, kSystems[j], true);
                    break;
                }
            }
        } else {
            // Without triclinic only the hexagonal and tetragonal pair is bound. Either one set
            // brings in the other; with both clear, nothing is written.
            for (int i = 1; i <= 2; ++i) {
                if (ReadFlag(values, kSystems[i])) {
                    WriteFlag(values, kSystems[1], true);
                    WriteFlag(values, kSystems[2], true);
                    break;
                }
            }
        }
    } else {
        bool triclinic = ReadFlag(values, kSystems[kTriclinic]);
        if (triclinic) {
            // The five share one value while triclinic is set, so clearing UseCubic clears the
            // other four too and leaves triclinic alone.
            for (int j = 0; j < 5; ++j) WriteFlag(values, kSystems[j], v);
        } else if (k == 1 || k == 2) {
            // The pair moves together in both directions. Cubic, orthorhombic and monoclinic are
            // independent here and cause no writes.
            WriteFlag(values, kSystems[1], v);
            WriteFlag(values, kSystems[2], v);
        }
    }
}

// The edges are written one after another, and a failed write raises at once, leaving those before
// it changed.
void CPowderIndexing::SetMaxEdges(IHFStateValues* values, double value) {
    Qor::CheckNullDereference(values);
    for (const char16_t* name : {u"MaxAEdge", u"MaxBEdge", u"MaxCEdge"})
        PassOnStatus(values->SetDouble(name, value));
}

// Walks from the module manager through the extension, its logics and the job template logic to
// that logic's state. Every step treats a null result like a failed status and throws with its own
// message, so callers can use the returned pointer without testing it.
QorComPtr<IHFStateValues> CPowderIndexing::GetJobTemplateStateValues() {
    QorComPtr<IHFModuleManager> modules = Managers().ObtainModuleManager();
    QorComPtr<IHFExtension> extension;
    QorBSTR extensionName("KTXQuarzel.Extension");
    HRESULT status = Qor::CheckNullDereference(modules.Get())
                         ->GetExtension(extensionName.Get(), extension.Out());
    RecordStatus(status);
    if (FAILED(status) || !extension) throw QorResult(E_FAIL, "Failed to get Extension", 0);
    QorComPtr<IHFLogicCollection> logics;
    status = extension->get_Logics(logics.Out());
    RecordStatus(status);
    if (FAILED(status) || !logics)
        throw QorResult(E_FAIL, "Failed to get Quarzel logic collection.", 0);
    QorComPtr<IHFLogic> logic;
    QorVariant logicName = QorVariant::Text("DiffJobTemplate");
    status = logics->Item(logicName.Get(), logic.Out());
    RecordStatus(status);
    if (FAILED(status) || !logic)
        throw QorResult(E_FAIL, "Failed to get the job template logic \"DiffJobTemplate\".", 0);
    QorComPtr<IHFState> state;
    status = logic->get_State(state.Out());
    RecordStatus(status);
    if (FAILED(status) || !state)
        throw QorResult(E_FAIL, "Unable to access the job template's state.", 0);
    QorComPtr<IHFStateValues> values(state.Get(), IID_IHFStateValues, false);
    if (!values) throw QorResult(E_POINTER, "Unable to access the IPKStateValues interface.", 0);
    return values;
}

// Looked up afresh on each call, so a changed setting takes effect at the next read. The returned
// pointer is a temporary that lives until the GetLong statement ends.
LONG CPowderIndexing::GetLiveUpdateInterval() {
    LONG interval = 0;
    HRESULT status = GetJobTemplateStateValues()->GetLong(u"LiveUpdateInterval", &interval);
    RecordStatus(status);
    if (FAILED(status))
        throw QorResult(E_UNEXPECTED,
                        "Failed to read application setting (named \"LiveUpdateInterval\").\n", 1);
    return interval;
}

// Follows the same path as GetLiveUpdateInterval, but for a floating-point setting; the value is
// passed on as stored, with no range check.
double CPowderIndexing::GetMaxCPUTime() {
    double seconds = 0.0;
    HRESULT status = GetJobTemplateStateValues()->GetDouble(u"MaxCPUTime", &seconds);
    RecordStatus(status);
    if (FAILED(status))
        throw QorResult(E_UNEXPECTED,
                        "Failed to read application setting (named \"MaxCPUTime\").\n", 1);
    return seconds;
}
