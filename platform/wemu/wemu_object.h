// Reference counting and interface lookup for the stand-in's own objects. Each face type names its
// identifier as `static constexpr IID kIid`; the object answers IUnknown and every listed face.
#pragma once

#include <atomic>

#include "wemu/wemu.h"

namespace WemuExports {
// Live stand-in objects, so that a test can see everything was released.
std::atomic<long>& PlatformObjectCount();
}  // namespace WemuExports

template <typename First, typename... Rest>
class WemuObject : public First, public Rest... {
public:
    WemuObject() { ++WemuExports::PlatformObjectCount(); }
    WemuObject(const WemuObject&) = delete;
    WemuObject& operator=(const WemuObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown)
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            Find<First, Rest...>(iid, out);
        if (!*out) *out = QueryExtra(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~WemuObject() { --WemuExports::PlatformObjectCount(); }
    // Further identifiers answered by this object (base interfaces of a face, say); null for none.
    virtual void* QueryExtra(REFIID) { return nullptr; }

private:
    template <typename Face, typename... More>
    void Find(REFIID iid, void** out) {
        if (iid == Face::kIid) {
            *out = static_cast<Face*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0) Find<More...>(iid, out);
    }

    ULONG m_references = 1;
};

// An object whose faces derive from IDispatch but that offers no dispatch: it belongs to no type
// library, so the four dispatch members answer E_NOTIMPL.
template <typename First, typename... Rest>
class WemuUndispatchedObject : public WemuObject<First, Rest...> {
public:
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        return E_NOTIMPL;
    }
};

// Makes a new object holding its creation reference.
template <typename T, typename... Args>
T* WemuNew(Args&&... args) {
    return new T(std::forward<Args>(args)...);
}
