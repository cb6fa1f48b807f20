// The cached type information of one dispatch interface, released at the framework's shutdown.
#pragma once

#include "qor/qor_unknown.h"

// A non-zero status is recorded under its standard description; answers whether it succeeded.
bool RecordLastResult(HRESULT status);

class _CTypeInfoHolder final : public QorOnShutdownCallback {
public:
    constexpr _CTypeInfoHolder(const IID* iid, const GUID* libid, USHORT major, USHORT minor)
        : m_iid(iid), m_libid(libid), m_major(major), m_minor(minor) {}
    ~_CTypeInfoHolder();
    // The type information with a reference added, or null when it cannot be loaded (not cached).
    void ObtainTypeInfo(ITypeInfo** info);
    void OnShutdown() override;

private:
    const IID* m_iid;
    const GUID* m_libid;
    USHORT m_major;
    USHORT m_minor;
    ITypeInfo* m_typeInfo = nullptr;
};
