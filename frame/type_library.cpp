// The table of the module's interfaces and what is made of it. A dispatch interface lists its
// members in slot order, with their dispatch identifiers, kinds, argument types and a call thunk
// each; a host interface that the module only registers lists none.
#include "frame/type_library.h"

#include <array>
#include <cstddef>
#include <utility>

#include "frame/module_interfaces.h"
#include "frame/quarzel_ids.h"
#include "frame/type_info_holder.h"
#include "interfaces/hf_managers.h"
#include "interfaces/pk_chart.h"
#include "interfaces/pk_model.h"
#include "qor/qor_types.h"

namespace {

// Describes the module's dispatch interfaces as data and holds the code that calls them. A row of
// kInterfaces gives an identifier, a name and a function that builds the member list; a member
// pairs its argument types with a thunk, which unpacks a VARIANT array, calls the interface and
// stores its out values. MakeLibrary gathers the rows with members into the type library, and the
// same rows, filtered at compile time, size and order the type-information holders. A member's
// argument types and the slots its thunk reads must change together.
constexpr VARTYPE kOut = VT_BYREF | VT_VARIANT;

// An interface argument as the member takes it: null stays null; anything else must answer it.
template <typename I>
HRESULT ArgAs(const VARIANT& argument, REFIID iid, QorComPtr<I>* out) {
    // The tag vt is not tested here, so the argument must already hold an interface pointer. A
    // null one leaves *out empty and counts as success.
    if (!argument.punkVal) return S_OK;
    HRESULT status = argument.punkVal->QueryInterface(iid, out->OutVoid());
    // Any failed query is reported as a bad argument, not under the query's own status.
    return FAILED(status) ? DISP_E_TYPEMISMATCH : S_OK;
}

// The tag shows that pvarVal is the union member in use, and the null test protects the writes
// made through it later.
bool IsOut(const VARIANT& argument) {
    return argument.vt == kOut && argument.pvarVal;
}

// Writes an interface result into an out argument as VT_UNKNOWN, adopting the reference.
void SetOutUnknown(VARIANT& argument, IUnknown* value) {
    // Frees what the caller's variant held before the tag and pointer are overwritten. No AddRef
    // follows, so the variant takes over the reference. A null value gives VT_UNKNOWN with a null
    // pointer.
    WemuExports::VariantClear(argument.pvarVal);
    argument.pvarVal->vt = VT_UNKNOWN;
    argument.pvarVal->punkVal = value;
}

// A cast from void* adjusts nothing, so face must have been made from a pointer to exactly the
// interface I; a pointer to another base of the same object would call the wrong slots.
template <typename I>
I* Face(void* face) {
    return static_cast<I*>(face);
}

// IHFLogic members shared by every module interface.
HRESULT LogicState(void* face, VARIANT*, VARIANT* result) {
    IHFState* state = nullptr;
    HRESULT status = Face<IHFLogic>(face)->get_State(&state);
    // On success the reference from get_State moves into the result without another AddRef; on
    // failure the result is left as it was.
    if (SUCCEEDED(status)) {
        result->vt = VT_UNKNOWN;
        result->punkVal = state;
    }
    return status;
}
HRESULT LogicOnConnect(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IHFExtension> extension;
    if (FAILED(ArgAs(args[0], IID_IHFExtension, &extension))) return DISP_E_TYPEMISMATCH;
    // The second argument goes on as a whole VARIANT, in step with its VT_VARIANT entry in
    // LogicMembers.
    return Face<IHFLogic>(face)->OnConnect(extension.Get(), args[1]);
}
HRESULT LogicExtension(void* face, VARIANT*, VARIANT* result) {
    IHFExtension* extension = nullptr;
    HRESULT status = Face<IHFLogic>(face)->get_Extension(&extension);
    if (SUCCEEDED(status)) {
        result->vt = VT_UNKNOWN;
        result->punkVal = extension;
    }
    return status;
}

// The identifier 0 is a placeholder that Numbered overwrites, so a list made with M has to pass
// through Numbered.
TypeLibMember M(const char* name, std::vector<VARTYPE> args, MemberThunk thunk) {
    return TypeLibMember{name, 0, MemberKind::Method, std::move(args), thunk};
}

// The members numbered in slot order from the first dispatch identifier.
std::vector<TypeLibMember> Numbered(std::vector<TypeLibMember> members) {
    // Position alone decides the identifier: the first member gets 0x60020000, the second
    // 0x60020001. Inserting or moving a member therefore renumbers those after it.
    DISPID next = kFirstDispId;
    for (TypeLibMember& member : members) member.dispid = next++;
    return members;
}

// The members of an interface derived from IHFLogic: the logic's three, then its own.
std::vector<TypeLibMember> LogicMembers(std::vector<TypeLibMember> own) {
    std::vector<TypeLibMember> members = {
        {"State", 0, MemberKind::PropertyGet, {}, &LogicState},
        {"OnConnect", 0, MemberKind::Method, {VT_UNKNOWN, VT_VARIANT}, &LogicOnConnect},
        {"Extension", 0, MemberKind::PropertyGet, {}, &LogicExtension},
    };
    for (TypeLibMember& member : own) members.push_back(std::move(member));
    // Numbered only once both parts are joined, so the three logic members take 0x60020000 to
    // 0x60020002 and the interface's own first member gets 0x60020003.
    return Numbered(std::move(members));
}

HRESULT CalculatePattern(void* face, VARIANT* args, VARIANT*) {
    // Only the chart is wanted as a typed interface, so it alone is queried; the other objects are
    // passed on as plain IUnknown pointers.
    QorComPtr<IPKChart2dDocument> chart;
    if (FAILED(ArgAs(args[2], IID_IPKChart2dDocument, &chart))) return DISP_E_TYPEMISMATCH;
    return Face<IKTPowderDiffraction>(face)->CalculatePattern(args[0].punkVal, args[1].punkVal,
                                                              chart.Get(), args[3].lVal,
                                                              args[4].punkVal, args[5].punkVal);
}
HRESULT CalculateFWHM(void* face, VARIANT* args, VARIANT*) {
    // Both slots are checked before the call, so a mismatch is refused before any array exists
    // that would need an owner.
    if (!IsOut(args[0]) || !IsOut(args[1])) return DISP_E_TYPEMISMATCH;
    SAFEARRAY* twoTheta = nullptr;
    SAFEARRAY* fwhm = nullptr;
    HRESULT status = Face<IKTPowderDiffraction>(face)->CalculateFWHM(&twoTheta, &fwhm);
    // The arrays belong to the caller whatever the outcome.
    WemuExports::VariantClear(args[0].pvarVal);
    WemuExports::VariantClear(args[1].pvarVal);
    // VariantClear has left the slot VT_EMPTY, and it stays so when no array came back.
    if (twoTheta) {
        args[0].pvarVal->vt = VT_ARRAY | VT_R8;
        args[0].pvarVal->parray = twoTheta;
    }
    if (fwhm) {
        args[1].pvarVal->vt = VT_ARRAY | VT_R8;
        args[1].pvarVal->parray = fwhm;
    }
    return status;
}
HRESULT CalculateFOMs(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IHFScope> scope;
    if (FAILED(ArgAs(args[0], IID_IHFScope, &scope))) return DISP_E_TYPEMISMATCH;
    // Slot 0 is the scope; slots 1 to 3 receive the results.
    for (int i = 1; i <= 3; ++i)
        if (!IsOut(args[i])) return DISP_E_TYPEMISMATCH;
    double values[3] = {0.0, 0.0, 0.0};
    HRESULT status = Face<IKTPowderDiffractionServer>(face)->CalculateFOMs(scope.Get(), &values[0],
                                                                           &values[1], &values[2]);
    // Runs whatever the status: values[0] goes to args[1] and values[2] to args[3], and a value
    // that the call did not set arrives as 0.0.
    for (int i = 0; i < 3; ++i) {
        WemuExports::VariantClear(args[i + 1].pvarVal);
        args[i + 1].pvarVal->vt = VT_R8;
        args[i + 1].pvarVal->dblVal = values[i];
    }
    return status;
}
HRESULT CheckAnomDispersion(void* face, VARIANT* args, VARIANT*) {
    if (!IsOut(args[0])) return DISP_E_TYPEMISMATCH;
    // This slot is input as well as output, so its value must be read before the clear below
    // discards it.
    QorVariant given(*args[0].pvarVal);
    LONG flag = given.GetInteger();
    HRESULT status = Face<IKTQuarzelStateHolder>(face)->CheckAnomDispersion(&flag);
    WemuExports::VariantClear(args[0].pvarVal);
    // The flag goes back as VT_I4 whatever type came in, and also when the call failed.
    args[0].pvarVal->vt = VT_I4;
    args[0].pvarVal->lVal = flag;
    return status;
}
HRESULT ConfigureIndexingJob(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IHFManagedJob> job;
    if (FAILED(ArgAs(args[0], IID_IHFManagedJob, &job))) return DISP_E_TYPEMISMATCH;
    return Face<IKTPowderIndexing>(face)->ConfigureIndexingJob(job.Get(), args[1].lVal);
}
HRESULT StartIndexingJob(void* face, VARIANT* args, VARIANT*) {
    return Face<IKTPowderIndexing>(face)->StartIndexingJob(args[0].punkVal);
}
HRESULT GetSelectedSolution(void* face, VARIANT* args, VARIANT*) {
    // Inputs and outputs alternate here: args[0] and args[2] go in, args[1] and args[3] come out.
    if (!IsOut(args[1]) || !IsOut(args[3])) return DISP_E_TYPEMISMATCH;
    IPKGridDocument* grid = nullptr;
    LONG number = 0;
    HRESULT status = Face<IKTPowderIndexing>(face)->GetSelectedSolution(args[0].punkVal, &grid,
                                                                        args[2].lVal, &number);
    // Both out slots are written even on failure, with null and 0 unless the call set something
    // else. The slot takes over the grid's reference.
    SetOutUnknown(args[1], grid);
    WemuExports::VariantClear(args[3].pvarVal);
    args[3].pvarVal->vt = VT_I4;
    args[3].pvarVal->lVal = number;
    return status;
}
HRESULT BuildCrystalFromSolution(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IPKGridDocument> grid;
    if (FAILED(ArgAs(args[0], IID_IPKGridDocument, &grid))) return DISP_E_TYPEMISMATCH;
    return Face<IKTPowderIndexing>(face)->BuildCrystalFromSolution(grid.Get(), args[1].punkVal,
                                                                   args[2].lVal);
}
HRESULT AutomaticPeakSearch(void* face, VARIANT* args, VARIANT*) {
    // Held in smart pointers, so when the second conversion fails the reference gained by the
    // first is still released.
    QorComPtr<IHFState> state;
    QorComPtr<IPKChart2dDocument> chart;
    if (FAILED(ArgAs(args[1], IID_IHFState, &state)) ||
        FAILED(ArgAs(args[3], IID_IPKChart2dDocument, &chart)))
        return DISP_E_TYPEMISMATCH;
    return Face<IKTPowderIndexing>(face)->AutomaticPeakSearch(args[0].punkVal, state.Get(),
                                                              args[2].punkVal, chart.Get());
}
HRESULT DetermineSpaceGroup(void* face, VARIANT* args, VARIANT*) {
    return Face<IKTPowderIndexing>(face)->DetermineSpaceGroup(args[0].punkVal, args[1].punkVal,
                                                              args[2].punkVal);
}
HRESULT Solve(void* face, VARIANT* args, VARIANT*) {
    return Face<IKTQuellan>(face)->Solve(args[0].punkVal, args[1].punkVal);
}
HRESULT Refine(void* face, VARIANT* args, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Refine(args[0].punkVal, args[1].punkVal,
                                                   args[2].punkVal);
}
// Slots 0 to 5 go on as plain IUnknown pointers and slot 6 as a LONG, matching the seven types
// declared for Operation1 in the table.
HRESULT RefinementOperation1(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation1(a[0].punkVal, a[1].punkVal, a[2].punkVal,
                                                       a[3].punkVal, a[4].punkVal, a[5].punkVal,
                                                       a[6].lVal);
}
HRESULT RefinementOperation2(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation2(a[0].punkVal, a[1].punkVal);
}
// Operations 3 to 5 take the same arguments, and all thunks share one C++ type, so a table entry
// paired with the wrong thunk would still compile.
HRESULT RefinementOperation3(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation3(a[0].punkVal, a[1].punkVal, a[2].punkVal);
}
HRESULT RefinementOperation4(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation4(a[0].punkVal, a[1].punkVal, a[2].punkVal);
}
HRESULT RefinementOperation5(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation5(a[0].punkVal, a[1].punkVal, a[2].punkVal);
}
HRESULT RefinementOperation6(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation6(a[0].punkVal, a[1].punkVal, a[2].punkVal,
                                                       a[3].punkVal, a[4].punkVal, a[5].punkVal);
}
HRESULT RefinementOperation7(void* face, VARIANT* a, VARIANT*) {
    return Face<IKTPowderRefinement>(face)->Operation7(a[0].punkVal, a[1].punkVal, a[2].punkVal,
                                                       a[3].punkVal, a[4].punkVal, a[5].punkVal);
}
HRESULT Launch(void* face, VARIANT* args, VARIANT*) {
    return Face<IKTPowderRefinementJobLauncher>(face)->Launch(args[0].punkVal, args[1].punkVal);
}
HRESULT Analyse(void* face, VARIANT* args, VARIANT*) {
    if (!IsOut(args[2])) return DISP_E_TYPEMISMATCH;
    IPKChart2dDocument* chart = nullptr;
    HRESULT status = Face<IHFTRJAnalysis>(face)->Analyse(args[0].bstrVal, args[1].bstrVal, &chart);
    // Done whatever the status, so after a failure the slot holds the null chart rather than its
    // old contents.
    SetOutUnknown(args[2], chart);
    return status;
}
HRESULT AnalyseProperties(void* face, VARIANT* args, VARIANT*) {
    if (!IsOut(args[4])) return DISP_E_TYPEMISMATCH;
    IPKChart2dDocument* chart = nullptr;
    HRESULT status = Face<IHFTRJAnalysis>(face)->AnalyseProperties(
        args[0].lVal, args[1].lVal, args[2].bstrVal, args[3].bstrVal, &chart);
    SetOutUnknown(args[4], chart);
    return status;
}
HRESULT CreateStudyTable(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IPKStudyTableDocument> table;
    QorComPtr<IPKAtomistic3dDocument> trajectory;
    // A null document passes as null; a non-null one that lacks its interface stops the call.
    if (FAILED(ArgAs(args[0], IID_IPKStudyTableDocument, &table)) ||
        FAILED(ArgAs(args[1], IID_IPKAtomistic3dDocument, &trajectory)))
        return DISP_E_TYPEMISMATCH;
    return Face<IHFTRJAnalysis>(face)->CreateStudyTable(table.Get(), trajectory.Get());
}
HRESULT FillDaemonName(void* face, VARIANT*, VARIANT*) {
    return Face<IKTDiffractionJobTemplate>(face)->FillDaemonName();
}

// This and the eight thunks after it serve IHFManagedJobEvents, whose members do not begin with
// the logic's three.
HRESULT AttachJob(void* face, VARIANT* args, VARIANT*) {
    QorComPtr<IHFManagedJob> job;
    if (FAILED(ArgAs(args[0], IID_IHFManagedJob, &job))) return DISP_E_TYPEMISMATCH;
    return Face<IHFManagedJobEvents>(face)->AttachJob(job.Get());
}
HRESULT DetachJob(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->DetachJob();
}
HRESULT OnJobStarted(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnJobStarted();
}
HRESULT OnResultsReady(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnResultsReady();
}
HRESULT OnResultFile(void* face, VARIANT* args, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnResultFile(args[0].bstrVal);
}
HRESULT OnLiveMessage(void* face, VARIANT* args, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnLiveMessage(args[0].bstrVal);
}
HRESULT OnJobProgress(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnJobProgress();
}
HRESULT StopFollowingJob(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->StopFollowingJob();
}
HRESULT OnJobReattached(void* face, VARIANT*, VARIANT*) {
    return Face<IHFManagedJobEvents>(face)->OnJobReattached();
}

constexpr VARTYPE U = VT_UNKNOWN;
using MemberList = std::vector<TypeLibMember> (*)();

// One interface of the module. Its type information, when it has members, is that of a dispatch
// interface of the library; every row is registered.
struct ModuleInterface {
    const IID* iid;
    const char* name;
    // The compile-time code only tests this pointer for null. MakeLibrary calls it at run time,
    // when the vectors of members can be built.
    MemberList members;  // null: a host interface with no members in this library
};

// The module's interfaces, in the order of registration.
constexpr ModuleInterface kInterfaces[] = {
    {&IID_IHFContainerRootConsumer, "IHFContainerRootConsumer", nullptr},
    {&IID_IHFDocEventHandler, "IHFDocEventHandler", nullptr},
    {&IID_IHFImporter, "IHFImporter", nullptr},
    {&IID_IHFLogic, "IHFLogic", nullptr},
    {&IID_IHFManagedJobEvents, "IHFManagedJobEvents",
     [] {
         // Numbered is used directly, without LogicMembers, so AttachJob itself gets 0x60020000
         // and OnJobReattached, the ninth, gets 0x60020008.
         return Numbered(
             {M("AttachJob", {U}, &AttachJob), M("DetachJob", {}, &DetachJob),
              M("OnJobStarted", {}, &OnJobStarted), M("OnResultsReady", {}, &OnResultsReady),
              M("OnResultFile", {VT_BSTR}, &OnResultFile),
              M("OnLiveMessage", {VT_BSTR}, &OnLiveMessage), M("OnJobProgress", {}, &OnJobProgress),
              M("StopFollowingJob", {}, &StopFollowingJob),
              M("OnJobReattached", {}, &OnJobReattached)});
     }},
    {&IID_IHFTRJAnalysis, "IHFTRJAnalysis",
     [] {
         // The types match the thunk's slots by position: kOut, third for Analyse, is its args[2],
         // and fifth for AnalyseProperties is its args[4].
         return LogicMembers(
             {M("Analyse", {VT_BSTR, VT_BSTR, kOut}, &Analyse),
              M("AnalyseProperties", {VT_I4, VT_I4, VT_BSTR, VT_BSTR, kOut}, &AnalyseProperties),
              M("CreateStudyTable", {U, U}, &CreateStudyTable)});
     }},
    {&IID_IKTDiffractionJobTemplate, "IKTDiffractionJobTemplate",
     [] { return LogicMembers({M("FillDaemonName", {}, &FillDaemonName)}); }},
    {&IID_IKTPowderDiffraction, "IKTPowderDiffraction",
     [] {
         // VT_I4 in fourth place is the args[3] that CalculatePattern reads through lVal.
         return LogicMembers({M("CalculatePattern", {U, U, U, VT_I4, U, U}, &CalculatePattern),
                              M("CalculateFWHM", {kOut, kOut}, &CalculateFWHM)});
     }},
    {&IID_IKTPowderDiffractionServer, "IKTPowderDiffractionServer",
     [] {
         return LogicMembers({M("CalculateFOMs", {U, kOut, kOut, kOut}, &CalculateFOMs)});
     }},
    {&IID_IKTPowderIndexing, "IKTPowderIndexing",
     [] {
         // The six members get 0x60020003 to 0x60020008 in this order.
         return LogicMembers(
             {M("ConfigureIndexingJob", {U, VT_I4}, &ConfigureIndexingJob),
              M("StartIndexingJob", {U}, &StartIndexingJob),
              M("GetSelectedSolution", {U, kOut, VT_I4, kOut}, &GetSelectedSolution),
              M("BuildCrystalFromSolution", {U, U, VT_I4}, &BuildCrystalFromSolution),
              M("AutomaticPeakSearch", {U, U, U, U}, &AutomaticPeakSearch),
              M("DetermineSpaceGroup", {U, U, U}, &DetermineSpaceGroup)});
     }},
    {&IID_IKTPowderRefinement, "IKTPowderRefinement",
     [] {
         // Refine gets 0x60020003, and Operation1 to Operation7 follow as 0x60020004 to
         // 0x6002000A.
         return LogicMembers({M("Refine", {U, U, U}, &Refine),
                              M("Operation1", {U, U, U, U, U, U, VT_I4}, &RefinementOperation1),
                              M("Operation2", {U, U}, &RefinementOperation2),
                              M("Operation3", {U, U, U}, &RefinementOperation3),
                              M("Operation4", {U, U, U}, &RefinementOperation4),
                              M("Operation5", {U, U, U}, &RefinementOperation5),
                              M("Operation6", {U, U, U, U, U, U}, &RefinementOperation6),
                              M("Operation7", {U, U, U, U, U, U}, &RefinementOperation7)});
     }},
    {&IID_IKTPowderRefinementJobLauncher, "IKTPowderRefinementJobLauncher",
     [] {
         return LogicMembers({M("Launch", {U, U}, &Launch)});
     }},
    {&IID_IKTQuellan, "IKTQuellan",
     [] {
         return LogicMembers({M("Solve", {U, U}, &Solve)});
     }},
    {&IID_IKTQuarzelStateHolder, "IKTQuarzelStateHolder",
     [] { return LogicMembers({M("CheckAnomDispersion", {kOut}, &CheckAnomDispersion)}); }},
};

// The rows with members, counted and found at compile time, so that their holders can be
// constant-initialised.
constexpr std::size_t DispatchInterfaceCount() {
    // Ten of the fourteen rows have members; the first four have none.
    std::size_t count = 0;
    for (const ModuleInterface& row : kInterfaces)
        if (row.members) ++count;
    return count;
}
constexpr std::size_t kDispatchInterfaceCount = DispatchInterfaceCount();

constexpr std::array<const IID*, kDispatchInterfaceCount> DispatchInterfaces() {
    std::array<const IID*, kDispatchInterfaceCount> interfaces{};
    // Advances only on a row with members, so skipped rows leave no gap: IHFManagedJobEvents,
    // fifth in the table, lands at index 0.
    std::size_t count = 0;
    for (const ModuleInterface& row : kInterfaces)
        if (row.members) interfaces[count++] = row.iid;
    return interfaces;
}
// Entry i here and g_holders.of[i] belong to the same interface, which TypeInfoHolderOf relies on.
constexpr std::array<const IID*, kDispatchInterfaceCount> kDispatchInterfaces =
    DispatchInterfaces();

// The holders unregister from the framework's shutdown caller when they are destroyed, so it must
// outlive them: made before them here, it is destroyed after them when the process exits.
QorShutdownCaller& g_shutdownCaller = QorShutdownCaller::GetSingleton();

// One holder per dispatch interface, in the order of the table, constant-initialised before any
// code of the module runs.
template <std::size_t... Index>
struct TypeInfoHolders {
    // A holder has no default constructor, so the pack expansion supplies one initialiser per
    // index, each with its interface, the library's identifier and version 1.0.
    constexpr explicit TypeInfoHolders(std::index_sequence<Index...>)
        : of{{kDispatchInterfaces[Index], &LIBID_KTXQuarzel, 1, 0}...} {}
    // Holders must stay where they are built, because ObtainTypeInfo registers the holder's own
    // address for the shutdown callback.
    _CTypeInfoHolder of[sizeof...(Index)];
};
// Index is deduced from the sequence, 0 to 9 for ten interfaces, so a new row with members
// enlarges the array by itself.
TypeInfoHolders g_holders(std::make_index_sequence<kDispatchInterfaceCount>{});

TypeLibData MakeLibrary() {
    // The identifier and version 1.0 must agree with those given to the holders, which ask for the
    // registered library by them.
    TypeLibData library{&LIBID_KTXQuarzel, "KTXQuarzel", 1, 0, {}};
    for (const ModuleInterface& row : kInterfaces)
        if (row.members) library.interfaces.push_back({row.iid, row.name, row.members()});
    return library;
}

}  // namespace

const TypeLibData& QuarzelTypeLibrary() {
    // Built on the first call, and only once even when threads race, as the language guarantees
    // for a local static. If building throws, the next call tries again.
    static const TypeLibData library = MakeLibrary();
    return library;
}

_CTypeInfoHolder& TypeInfoHolderOf(REFIID iid) {
    // Compares identifiers by value, so the caller may pass any copy. A row without members, such
    // as IHFLogic, is not in this array and ends at the throw.
    for (std::size_t index = 0; index < kDispatchInterfaceCount; ++index)
        if (*kDispatchInterfaces[index] == iid) return g_holders.of[index];
    throw QorResult(E_NOINTERFACE, "No type information holder for " + GuidToString(iid) + ".", 0);
}

std::vector<const IID*> RegisteredInterfaces() {
    std::vector<const IID*> interfaces;
    // Rows without members are included, so this list is longer than the library's. The pointers
    // refer to the table's identifiers and are not the caller's to free.
    for (const ModuleInterface& row : kInterfaces) interfaces.push_back(row.iid);
    return interfaces;
}
