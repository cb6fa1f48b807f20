// Enumerated state properties, read through IHFEnumerationProperty.
#include "frame/state_helpers.h"

namespace {
// Finds a named property of a host state, insists that it is an enumeration, then reads its value
// or that value's label. Both public functions start with EnumerationOf and run inside
// CaughtToResult, so what it throws reaches the caller as a status.
QorComPtr<IHFEnumerationProperty> EnumerationOf(IHFState* state, const QorBSTR& name) {
    if (!state) throw QorResult(E_POINTER, "Invalid State reference.", 0);
    QorComPtr<IHFStateProperty> property;
    PassOnStatus(state->GetProperty(name.Get(), property.Out()));
    VARIANT_BOOL isEnumeration = VARIANT_FALSE;
    PassOnStatus(Qor::CheckNullDereference(property.Get())->get_IsEnumeration(&isEnumeration));
    // Only VARIANT_TRUE, which is -1, is accepted; a plain 1 is refused.
    if (isEnumeration != VARIANT_TRUE)
        throw QorResult(E_INVALIDARG, "State property is not an enumeration.", 0);
    return QorComPtr<IHFEnumerationProperty>(property.Get(), IID_IHFEnumerationProperty, true);
}
}  // namespace

HRESULT GetEnumerationLabel(IHFState* state, QorBSTR name, QorBSTR& label) {
    return CaughtToResult([&] {
        QorComPtr<IHFEnumerationProperty> enumeration = EnumerationOf(state, name);
        QorVariant value;
        PassOnStatus(enumeration->get_Value(value.Out()));
        if (!value.IsInteger())
            throw QorResult(E_INVALIDARG, "Enumeration value is an invalid data type.", 0);
        // Filled locally, so the caller's label changes only after both host calls have succeeded.
        QorBSTR text;
        PassOnStatus(enumeration->GetLabel(value.GetInteger(), text.Out()));
        label = text;
        return S_OK;
    });
}

HRESULT GetEnumerationValue(IHFState* state, QorBSTR name, VARIANT* value) {
    return CaughtToResult([&] {
        QorComPtr<IHFEnumerationProperty> enumeration = EnumerationOf(state, name);
        // Tested after the lookup, so an invalid state or property is reported first.
        if (!value) throw QorResult::Standard(E_POINTER);
        PassOnStatus(enumeration->get_Value(value));
        return S_OK;
    });
}
