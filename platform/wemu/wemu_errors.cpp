// The per-thread error slot and the error-information object.
#include "wemu/wemu.h"
#include "wemu/wemu_object.h"

namespace {
// Keeps one pending error object per thread and makes the objects that go into it. CreateErrorInfo
// returns an object carrying its creation reference, SetErrorInfo puts it in the slot with a
// reference of the slot's own, and GetErrorInfo moves that reference out to the caller. The
// object's texts are held as UTF-8 and turned into a new BSTR on each request. The count of live
// objects, also kept here, is shared by all threads.
struct ErrorInfoFace : IErrorInfo {
    static constexpr IID kIid = IID_IErrorInfo;
};

class ErrorInfo final : public WemuObject<ErrorInfoFace> {
public:
    ErrorInfo(const GUID& guid, std::string source, std::string description)
        : m_guid(guid), m_source(std::move(source)), m_description(std::move(description)) {}
    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override {
        if (!source) return E_POINTER;
        *source = WemuExports::SysAllocStringUtf8(m_source);
        return S_OK;
    }
    HRESULT GetDescription(BSTR* description) override {
        if (!description) return E_POINTER;
        *description = WemuExports::SysAllocStringUtf8(m_description);
        return S_OK;
    }

private:
    GUID m_guid;
    std::string m_source;
    std::string m_description;
};

thread_local IErrorInfo* t_errorInfo = nullptr;
}  // namespace

namespace WemuExports {

std::atomic<long>& PlatformObjectCount() {
    // A local static is initialised on first use, so objects made during static initialisation
    // already find it ready.
    static std::atomic<long> count{0};
    return count;
}

IErrorInfo* CreateErrorInfo(const GUID& guid, const std::string& source,
                            const std::string& description) {
    return new ErrorInfo(guid, source, description);
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
    // The new object is referenced before the old one is released, so setting the object already
    // in the slot cannot destroy it. A null info just empties the slot.
    if (info) info->AddRef();
    if (t_errorInfo) t_errorInfo->Release();
    t_errorInfo = info;
    return S_OK;
}

// Hands the slot's error over (the slot is emptied), S_FALSE when there is none.
HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = t_errorInfo;
    // No AddRef is needed: the slot's reference passes to the caller, who must release it.
    t_errorInfo = nullptr;
    return *info ? S_OK : S_FALSE;
}

}  // namespace WemuExports
