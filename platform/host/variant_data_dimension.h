// The host's variant data dimension: a list of values numbered from 1, made by its class
// identifier or by the scope helper packing a scope.
#pragma once

#include <vector>

#include "interfaces/pk_model.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {

// Objects travel as VT_UNKNOWN.
class CVariantDataDimension final : public WemuObject<IPKVariantDataDimension> {
public:
    HRESULT get_Count(LONG* count) override;
    HRESULT Item(LONG index, VARIANT* value) override;
    HRESULT Add(VARIANT value) override;

    // Host side: a value added without a call of the module.
    void Append(const QorVariant& value) { m_values.push_back(value); }

private:
    std::vector<QorVariant> m_values;
};

// Registers the class, so that CoCreateInstance makes an empty list.
HRESULT RegisterVariantDataDimensionClass();

}  // namespace Host
