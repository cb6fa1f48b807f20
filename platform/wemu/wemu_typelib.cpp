// The type-library registry and dispatch through a library carried as data.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "wemu/wemu.h"
#include "wemu/wemu_object.h"

namespace {
// Adds the interface identifier as a static member, so that the type used as the argument of
// WemuObject carries its own identifier.
struct TypeInfoFace : ITypeInfo {
    static constexpr IID kIid = IID_ITypeInfo;
};
struct TypeLibFace : ITypeLib {
    static constexpr IID kIid = IID_ITypeLib;
};

bool SameNameIgnoringCase(const std::string& a, const char* b) {
    std::string other(b);
    // The size test must come first: std::equal is given only the start of the second range and
    // would read past the end of a shorter name.
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for negative values, which a
               // plain char may hold.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Coerces one argument to the member's declared type; false when it cannot.
bool Coerce(const VARIANT& given, VARTYPE wanted, VARIANT* out) {
    // Leaves out empty first, so VariantCopy, which clears its destination, never sees the
    // undefined contents of a fresh VARIANT.
    WemuExports::VariantInit(out);
    if (wanted & VT_BYREF) {
        if (!(given.vt & VT_BYREF)) return false;
        *out = given;  // references pass through untouched
        return true;
    }
    // A member that takes a VARIANT accepts whatever was given, as a copy of its own.
    if (wanted == VT_VARIANT) return SUCCEEDED(WemuExports::VariantCopy(out, &given));
    switch (wanted) {
        case VT_I4:
            out->vt = VT_I4;
            // Only conversions that lose nothing are listed. A by-reference argument matches none
            // of these tags, because VT_BYREF is part of vt, and is refused.
            switch (given.vt) {
                case VT_I4:
                case VT_INT:
                    out->lVal = given.lVal;
                    return true;
                case VT_I2:
                    out->lVal = given.iVal;
                    return true;
                case VT_UI1:
                    out->lVal = given.bVal;
                    return true;
                case VT_BOOL:
                    // VARIANT_TRUE is -1, so true arrives as -1 and not as 1.
                    out->lVal = given.boolVal;
                    return true;
                default:
                    return false;
            }
        case VT_R8:
            out->vt = VT_R8;
            switch (given.vt) {
                case VT_R8:
                    out->dblVal = given.dblVal;
                    return true;
                case VT_R4:
                    out->dblVal = given.fltVal;
                    return true;
                // A 32-bit integer fits exactly in a double, so this widening keeps its value.
                case VT_I4:
                case VT_INT:
                    out->dblVal = given.lVal;
                    return true;
                case VT_I2:
                    out->dblVal = given.iVal;
                    return true;
                default:
                    return false;
            }
        case VT_BOOL:
            out->vt = VT_BOOL;
            if (given.vt == VT_BOOL)
                out->boolVal = given.boolVal;
            else if (given.vt == VT_I4)
                out->boolVal = given.lVal ? VARIANT_TRUE : VARIANT_FALSE;
            else
                return false;
            return true;
        case VT_BSTR:
            if (given.vt != VT_BSTR) return false;
            return SUCCEEDED(WemuExports::VariantCopy(out, &given));
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // An empty or null argument is taken as a null interface pointer, so a caller can pass
            // "nothing" for an object.
            if (given.vt == VT_EMPTY || given.vt == VT_NULL) {
                out->vt = wanted;
                out->punkVal = nullptr;
                return true;
            }
            if (given.vt != VT_UNKNOWN && given.vt != VT_DISPATCH) return false;
            if (SUCCEEDED(WemuExports::VariantCopy(out, &given))) {
                out->vt = wanted;
                return true;
            }
            return false;
        default:
            // Other types need an exact tag match, so VT_I2 is met only by VT_I2. Array tags also
            // arrive here, and VariantCopy duplicates the array.
            return given.vt == wanted && SUCCEEDED(WemuExports::VariantCopy(out, &given));
    }
}

// Dispatches calls for one interface from its table of members. It does not own the table, so the
// TypeLibData it belongs to must outlive this object.
class TypeInfo final : public WemuObject<TypeInfoFace> {
public:
    explicit TypeInfo(const TypeLibInterface* face) : m_face(face) {}

    HRESULT GetGuid(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = *m_face->iid;
        return S_OK;
    }

    HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, DISPID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        HRESULT status = S_OK;
        // All slots start as -1, which marks a name as unknown, so even a failed call leaves them
        // defined.
        for (std::uint32_t i = 0; i < count; ++i) ids[i] = -1;
        std::string name = WemuExports::BstrToUtf8(nullptr);
        std::size_t length = 0;
        while (names[0][length]) ++length;
        name = WemuExports::Utf16ToUtf8(names[0], length);
        // Only names[0], the member name, is looked up; case is ignored and the first match wins.
        for (const TypeLibMember& member : m_face->members) {
            if (SameNameIgnoringCase(name, member.name)) {
                ids[0] = member.dispid;
                break;
            }
        }
        if (ids[0] == -1) status = DISP_E_UNKNOWNNAME;
        // Extra names make the call fail, yet ids[0] still holds the member's identifier if it was
        // found.
        if (count > 1) status = DISP_E_UNKNOWNNAME;  // named arguments are not described
        return status;
    }

    // Finds the member by identifier and kind, converts the arguments into temporaries, calls the
    // thunk and then frees the temporaries. A failure inside the thunk reaches the caller as
    // DISP_E_EXCEPTION with the details in excepInfo.
    HRESULT Invoke(void* instance, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, std::uint32_t* argError) override {
        const TypeLibMember* found = nullptr;
        for (const TypeLibMember& candidate : m_face->members) {
            if (candidate.dispid != member) continue;
            // The identifier alone does not decide, since a property's getter and setter may share
            // it. Methods and getters answer to either flag, because a caller may not know which
            // of the two it is calling.
            bool kindMatches = (candidate.kind == MemberKind::PropertyPut)
                                   ? (flags & DISPATCH_PROPERTYPUT)
                                   : (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET));
            if (kindMatches) found = &candidate;
        }
        if (!found) return DISP_E_MEMBERNOTFOUND;
        // Null params counts as no arguments. The count must match exactly: there are no optional
        // arguments, and a missing one is not filled in.
        std::uint32_t given = params ? params->cArgs : 0;
        if (given != found->argTypes.size()) return DISP_E_BADPARAMCOUNT;
        std::vector<VARIANT> args(given);
        HRESULT status = S_OK;
        std::uint32_t converted = 0;
        for (; converted < given; ++converted) {
            // DISPPARAMS holds the arguments last to first. With three arguments, converted = 0
            // reads rgvarg[2], so args ends up in declared order.
            const VARIANT& source = params->rgvarg[given - 1 - converted];
            if (!Coerce(source, found->argTypes[converted], &args[converted])) {
                // Reports the index within rgvarg, as the caller laid it out, not the position in
                // the declaration.
                if (argError) *argError = given - 1 - converted;
                status = DISP_E_TYPEMISMATCH;
                break;
            }
        }
        if (status == S_OK) {
            // The thunk gets a valid place for its result even when the caller wants none.
            // Clearing it afterwards frees a string or object returned there.
            VARIANT ignored;
            WemuExports::VariantInit(&ignored);
            status = found->thunk(instance, args.data(), result ? result : &ignored);
            WemuExports::VariantClear(&ignored);
            if (FAILED(status)) {
                IErrorInfo* error = nullptr;
                // The description is fetched even if excepInfo is null; the reference obtained is
                // released below.
                WemuExports::GetErrorInfo(0, &error);
                if (excepInfo) {
                    *excepInfo = EXCEPINFO{};
                    // The original status survives only here, since the return value is replaced
                    // by DISP_E_EXCEPTION. The strings filled in next pass to the caller.
                    excepInfo->scode = status;
                    if (error) {
                        error->GetDescription(&excepInfo->bstrDescription);
                        error->GetSource(&excepInfo->bstrSource);
                    }
                }
                if (error) error->Release();
                status = DISP_E_EXCEPTION;
            }
        }
        // On a type mismatch converted stops at the failing argument, so only the finished ones
        // are cleared; Coerce leaves nothing to free in the one it refused. By-reference values
        // still belong to the caller.
        for (std::uint32_t i = 0; i < converted; ++i)
            if (!(args[i].vt & VT_BYREF)) WemuExports::VariantClear(&args[i]);
        return status;
    }

private:
    const TypeLibInterface* m_face;
};

// A view of one library's data, which it does not own; the data must outlive both this object and
// the TypeInfo objects it hands out.
class TypeLib final : public WemuObject<TypeLibFace> {
public:
    explicit TypeLib(const TypeLibData* data) : m_data(data) {}
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // A match creates a new TypeInfo on each call, so two requests for the same interface give
        // different objects.
        for (const TypeLibInterface& face : m_data->interfaces) {
            if (*face.iid == guid) {
                *info = new TypeInfo(&face);
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    std::uint32_t GetTypeInfoCount() override {
        return static_cast<std::uint32_t>(m_data->interfaces.size());
    }

private:
    const TypeLibData* m_data;
};

// Libraries whose data is available, by library identifier. The pointers are borrowed: their owner
// calls WithdrawTypeLibResource before the data goes away.
std::map<GUID, const TypeLibData*>& Offered() {
    static std::map<GUID, const TypeLibData*> offered;
    return offered;
}
// Libraries that have been registered. This is kept apart from Offered because LoadRegTypeLib
// needs both: data to read and a registration.
std::set<GUID>& Registered() {
    static std::set<GUID> registered;
    return registered;
}
std::vector<std::string>& InterfaceLog() {
    static std::vector<std::string> log;
    return log;
}
}  // namespace

namespace WemuExports {

void OfferTypeLibResource(const TypeLibData* data) {
    // A second offer with the same identifier replaces the first.
    if (data) Offered()[*data->libid] = data;
}

void WithdrawTypeLibResource(const TypeLibData* data) {
    if (!data) return;
    auto found = Offered().find(*data->libid);
    // The entry is removed only if it still points at this data, so withdrawing an older library
    // does not remove one that has since taken its place.
    if (found != Offered().end() && found->second == data) Offered().erase(found);
    Registered().erase(*data->libid);
}

HRESULT RegisterTypeLib(REFGUID libid) {
    // A library can be registered only while its data is on offer.
    if (!Offered().count(libid)) return TYPE_E_LIBNOTREGISTERED;
    Registered().insert(libid);
    return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libid) {
    // erase returns how many entries it removed, so a library that was not registered gives the
    // error. Its data stays on offer and can be registered again.
    return Registered().erase(libid) ? S_OK : TYPE_E_LIBNOTREGISTERED;
}

HRESULT RegisterTypeLibInterface(REFGUID libid, const char* libraryName, REFIID iid) {
    // Logged before the check, so attempts that fail are recorded too. An entry is the library
    // name, a space and the braced interface identifier.
    InterfaceLog().push_back(std::string(libraryName ? libraryName : "") + " " + GuidToString(iid));
    if (!Offered().count(libid)) return TYPE_E_LIBNOTREGISTERED;
    Registered().insert(libid);
    return S_OK;
}

// The major version must match exactly; the minor version and the locale are unnamed and ignored.
HRESULT LoadRegTypeLib(REFGUID libid, USHORT major, USHORT, LCID, ITypeLib** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    auto found = Offered().find(libid);
    if (found == Offered().end() || !Registered().count(libid) || found->second->major != major)
        return TYPE_E_LIBNOTREGISTERED;
    *library = new TypeLib(found->second);
    return S_OK;
}

// Returns the live log, not a snapshot: later registrations and ClearTypeLibInterfaceLog change
// what the caller sees.
const std::vector<std::string>& TypeLibInterfaceLog() {
    return InterfaceLog();
}
void ClearTypeLibInterfaceLog() {
    InterfaceLog().clear();
}

}  // namespace WemuExports
