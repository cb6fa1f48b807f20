// The host's variant data dimension.
#include "host/variant_data_dimension.h"

#include "host/document_manager.h"
#include "host/host_call.h"
#include "host/host_log.h"

namespace Host {

HRESULT CVariantDataDimension::get_Count(LONG* count) {
    HOST_ENTER("IPKVariantDataDimension::get_Count");
    return OutValue(count, static_cast<LONG>(m_values.size()));
}

HRESULT CVariantDataDimension::Item(LONG index, VARIANT* value) {
    HOST_ENTER("IPKVariantDataDimension::Item", std::to_string(index));
    if (!value) return E_POINTER;
    // Initialised before the index is checked, so a refused call leaves an empty variant.
    // VariantInit does not release what the variant held before.
    WemuExports::VariantInit(value);
    // Indexes run from 1: with three values 1 to 3 pass, 0 and 4 are refused, and an empty list
    // refuses every index.
    if (index < 1 || index > static_cast<LONG>(m_values.size()))
        return Refuse(E_INVALIDARG, QorFormat("No value at %1 of %2.", index, m_values.size()));
    return WemuExports::VariantCopy(value, &m_values[index - 1].Get());
}

HRESULT CVariantDataDimension::Add(VARIANT value) {
    HOST_ENTER("IPKVariantDataDimension::Add");
    // Appended last, so its index is the new count; equal values are kept as separate entries.
    m_values.emplace_back(value);
    return S_OK;
}

HRESULT RegisterVariantDataDimensionClass() {
    // The class is made by its identifier; it has no ProgID.
    return RegisterDocumentClass(CLSID_VariantDataDimension, nullptr, nullptr, [] {
        return static_cast<IUnknown*>(WemuNew<CVariantDataDimension>());
    });
}

}  // namespace Host
