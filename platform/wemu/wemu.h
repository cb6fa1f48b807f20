// The COM-emulation layer: strings, variants, safe arrays, the base interfaces, the per-thread
// error slot, the class registry and the type-library registry with table-driven dispatch.
#pragma once

#include <string>
#include <vector>

#include "wemu/wemu_guid.h"
#include "wemu/wemu_types.h"

struct IUnknown;
struct IDispatch;

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

// One-dimensional arrays only; the element type is kept beside the data.
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
    VARTYPE vt;
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        std::int64_t llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        VARIANT* pvarVal;
        LONG* plVal;
        double* pdblVal;
        BSTR* pbstrVal;
        VARIANT_BOOL* pboolVal;
        IUnknown** ppunkVal;
        SAFEARRAY** pparray;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

struct DISPPARAMS {
    VARIANTARG* rgvarg;  // arguments in reverse order, as the dispatch convention has them
    DISPID* rgdispidNamedArgs;
    std::uint32_t cArgs;
    std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    void* pfnDeferredFillIn;
    HRESULT scode;
};

constexpr WORD DISPATCH_METHOD = 1;
constexpr WORD DISPATCH_PROPERTYGET = 2;
constexpr WORD DISPATCH_PROPERTYPUT = 4;

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
inline constexpr IID IID_IErrorInfo = MakeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeLib = MakeGuid("{00020402-0000-0000-C000-000000000046}");

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(std::uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, std::uint32_t count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argError) = 0;

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct ISupportErrorInfo : IUnknown {
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

struct IErrorInfo : IUnknown {
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;

protected:
    ~IErrorInfo() = default;
};

// Type library as data: the module carries one table per library, the layer dispatches through it.
enum class MemberKind { Method, PropertyGet, PropertyPut };

// A thunk calls the member on the interface face; args are in declaration order, already coerced
// to the member's argument types (out arguments arrive as VT_BYREF|VT_VARIANT).
using MemberThunk = HRESULT (*)(void* face, VARIANT* args, VARIANT* result);

struct TypeLibMember {
    const char* name;
    DISPID dispid;
    MemberKind kind;
    std::vector<VARTYPE> argTypes;
    MemberThunk thunk;
};

struct TypeLibInterface {
    const IID* iid;
    const char* name;
    std::vector<TypeLibMember> members;  // in slot order
};

struct TypeLibData {
    const GUID* libid;
    const char* name;
    USHORT major;
    USHORT minor;
    std::vector<TypeLibInterface> interfaces;
};

struct ITypeInfo : IUnknown {
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* names, std::uint32_t count, DISPID* ids) = 0;
    virtual HRESULT Invoke(void* instance, DISPID member, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* excepInfo, std::uint32_t* argError) = 0;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
    virtual std::uint32_t GetTypeInfoCount() = 0;

protected:
    ~ITypeLib() = default;
};

namespace WemuExports {

// Strings: length-prefixed UTF-16 buffers; a null BSTR reads as empty text.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);

// UTF-8 <-> UTF-16 for the host's texts.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const OLECHAR* text, std::size_t length);
BSTR SysAllocStringUtf8(const std::string& text);
std::string BstrToUtf8(BSTR text);

void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
ULONG SafeArrayCount(const SAFEARRAY* array);

void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* memory);
char* CoTaskMemStrDup(const std::string& text);

// The per-thread error slot.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
IErrorInfo* CreateErrorInfo(const GUID& guid, const std::string& source,
                            const std::string& description);

// The class registry.
HRESULT RegisterClassObject(REFCLSID clsid, const char* progId, const char* versionedProgId,
                            IClassFactory* factory);
HRESULT RevokeClassObject(REFCLSID clsid);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CLSIDFromProgIDUtf8(const std::string& progId, CLSID* clsid);
HRESULT CoGetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
std::vector<std::string> RegisteredProgIds();

// The type-library registry. A module offers its library's data as a resource; the library can be
// loaded once it is registered (by RegisterTypeLib or by RegisterTypeLibInterface).
void OfferTypeLibResource(const TypeLibData* data);
void WithdrawTypeLibResource(const TypeLibData* data);
HRESULT RegisterTypeLib(REFGUID libid);
HRESULT UnRegisterTypeLib(REFGUID libid);
HRESULT RegisterTypeLibInterface(REFGUID libid, const char* libraryName, REFIID iid);
HRESULT LoadRegTypeLib(REFGUID libid, USHORT major, USHORT minor, LCID locale, ITypeLib** library);
// Every RegisterTypeLibInterface call, in order: "LIBNAME {IID}".
const std::vector<std::string>& TypeLibInterfaceLog();
void ClearTypeLibInterfaceLog();

constexpr DWORD CLSCTX_INPROC_SERVER = 1;

}  // namespace WemuExports
