// States of the stand-in host. Every write stores the value and then notifies each advised sink,
// in the order of advice, while the write call is still running (as the host does).
#include "host/host_state.h"

#include <map>
#include <memory>
#include <vector>

#include "host/host_call.h"
#include "host/host_log.h"
#include "qor/qor_types.h"
#include "wemu/wemu_object.h"

namespace Host {
namespace {

// Implements named states whose properties are read and written by name or through property
// objects, each write being converted to the property's declared kind. StateObject owns the values
// and the advised sinks; PropertyObject and ArrayAccessObject hold just an index and a counted
// reference to it, so they see current values and keep the state alive. The named setters,
// put_Value and put_Item all end in Store, which converts, stores and then notifies.
// StoreStateValue converts by the same rules but tells no sink. Names arrive as UTF-16 and are
// compared as UTF-8.
std::string Narrow(LPCOLESTR name) {
    if (!name) return std::string();
    std::size_t length = 0;
    while (name[length]) ++length;
    return WemuExports::Utf16ToUtf8(name, length);
}

// Each state holds its own copy of the definition beside the current value.
struct Property {
    PropertyDefinition definition;
    QorVariant value;
};

class StateObject;

// A view of one property, not a copy: get_Value after somebody else's write answers the new value.
// The index stays valid because the state fills its property list in the constructor and does not
// add or remove entries later.
class PropertyObject final : public WemuObject<IHFStateProperty, IHFEnumerationProperty> {
public:
    PropertyObject(StateObject* state, std::size_t index);
    ~PropertyObject() override;
    HRESULT get_Name(BSTR* name) override;
    HRESULT get_Value(VARIANT* value) override;
    HRESULT put_Value(VARIANT value) override;
    HRESULT get_IsEnumeration(VARIANT_BOOL* isEnumeration) override;
    HRESULT get_ArrayAccess(IHFArrayPropertyAccess** access) override;
    HRESULT GetLabel(LONG value, BSTR* label) override;
    HRESULT get_LabelCount(LONG* count) override;

    // Only an enumeration answers IHFEnumerationProperty.
    HRESULT QueryInterface(REFIID iid, void** out) override;

private:
    // A counted reference, taken in the constructor and given back in the destructor.
    StateObject* m_state;
    std::size_t m_index;
};

class StateObject final : public WemuObject<IHFState, IHFStateValues> {
public:
    // A null definition gives a state without properties, where each lookup by name is refused.
    // Defaults are stored as they are defined, without passing through Convert, so the definition
    // has to supply them in the property's own kind.
    StateObject(std::string name, const StateDefinition* definition) : m_name(std::move(name)) {
        if (definition)
            for (const PropertyDefinition& item : *definition)
                m_properties.push_back({item, item.defaultValue});
    }

    Property& At(std::size_t index) { return m_properties[index]; }
    const std::string& Name() const { return m_name; }

    HRESULT GetProperty(BSTR name, IHFStateProperty** property) override {
        std::string text = WemuExports::BstrToUtf8(name);
        HOST_ENTER("IHFState::GetProperty", text);
        // The slot is cleared before the lookup, so an unknown name leaves null in it. On success
        // the creation reference of the new object passes to the caller, and two calls for one
        // name give two separate objects.
        if (!property) return E_POINTER;
        *property = nullptr;
        std::size_t index = 0;
        if (!Find(text, &index)) return Unknown(text);
        *property = new PropertyObject(this, index);
        return S_OK;
    }

    HRESULT get_PropertyCount(LONG* count) override {
        HOST_ENTER("IHFState::get_PropertyCount");
        return OutValue(count, static_cast<LONG>(m_properties.size()));
    }

    HRESULT GetPropertyAt(LONG index, IHFStateProperty** property) override {
        HOST_ENTER("IHFState::GetPropertyAt", std::to_string(index));
        if (!property) return E_POINTER;
        *property = nullptr;
        // Positions count from 1 and the vector from 0: with 3 properties, 1 to 3 are accepted and
        // 3 reads element 2.
        if (index < 1 || index > static_cast<LONG>(m_properties.size()))
            return Refuse(E_INVALIDARG, QorFormat("The state has no property %1.", index));
        *property = new PropertyObject(this, static_cast<std::size_t>(index - 1));
        return S_OK;
    }

    HRESULT Advise(IHFStateChangeEvents* sink, LONG flags, DWORD* cookie) override {
        HOST_ENTER("IHFState::Advise", std::to_string(flags));
        if (!sink || !cookie) return E_POINTER;
        // The list owns this reference until Unadvise or the destructor of the state gives it
        // back.
        sink->AddRef();
        *cookie = ++m_lastCookie;
        m_sinks.push_back({*cookie, sink});
        return S_OK;
    }

    HRESULT Unadvise(DWORD cookie) override {
        HOST_ENTER("IHFState::Unadvise", std::to_string(cookie));
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
            if (it->cookie == cookie) {
                // The pointer is copied and the entry erased before the release: erasing ends the
                // life of the iterator, and Release may destroy a sink whose destructor calls back
                // into this state.
                IHFStateChangeEvents* sink = it->sink;
                m_sinks.erase(it);
                sink->Release();
                return S_OK;
            }
        }
        return Refuse(E_INVALIDARG, "No subscription with cookie " + std::to_string(cookie) + ".");
    }

    HRESULT Refresh() override {
        HOST_ENTER("IHFState::Refresh");
        HRESULT result = S_OK;
        for (const Sink& sink : SinksNow()) {
            HRESULT status = sink.sink->OnStateRefresh(this);
            // Keeps the first failure but still tells the remaining sinks: answers of S_OK, E_FAIL
            // and E_POINTER give E_FAIL after three calls.
            if (FAILED(status) && SUCCEEDED(result)) result = status;
            sink.sink->Release();
        }
        return result;
    }

    HRESULT GetDouble(LPCOLESTR name, double* value) override {
        return Read("IHFStateValues::GetDouble", name, value,
                    [](const QorVariant& v) { return v.Double(); });
    }
    HRESULT GetLong(LPCOLESTR name, LONG* value) override {
        return Read("IHFStateValues::GetLong", name, value,
                    [](const QorVariant& v) { return LONG(v.GetInteger()); });
    }
    HRESULT GetBool(LPCOLESTR name, VARIANT_BOOL* value) override {
        return Read("IHFStateValues::GetBool", name, value,
                    [](const QorVariant& v) { return v.Bool() ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    // Answers a text for any kind of property, because TextOf does the spelling: an enumeration
    // gives its label instead of its number, and a text array gives its items on separate lines.
    HRESULT GetString(LPCOLESTR name, char** value) override {
        std::string text = Narrow(name);
        HOST_ENTER("IHFStateValues::GetString", text);
        if (!value) return E_POINTER;
        *value = nullptr;
        std::size_t index = 0;
        if (!Find(text, &index)) return Unknown(text);
        *value = WemuExports::CoTaskMemStrDup(TextOf(m_properties[index]));
        return S_OK;
    }
    HRESULT GetValue(LPCOLESTR name, VARIANT* value) override {
        std::string text = Narrow(name);
        HOST_ENTER("IHFStateValues::GetValue", text);
        if (!value) return E_POINTER;
        std::size_t index = 0;
        if (!Find(text, &index)) return Unknown(text);
        // VariantCopy by its Windows contract first frees what the destination holds, so an
        // uninitialised slot must be made empty beforehand.
        WemuExports::VariantInit(value);
        return WemuExports::VariantCopy(value, &m_properties[index].value.Get());
    }

    HRESULT SetDouble(LPCOLESTR name, double value) override {
        return Write("IHFStateValues::SetDouble", Narrow(name), QorVariant::Real(value),
                     QorFormat("%1", value));
    }
    HRESULT SetLong(LPCOLESTR name, LONG value) override {
        return Write("IHFStateValues::SetLong", Narrow(name), QorVariant::Int(value),
                     std::to_string(value));
    }
    HRESULT SetBool(LPCOLESTR name, VARIANT_BOOL value) override {
        return Write("IHFStateValues::SetBool", Narrow(name),
                     QorVariant::Boolean(value != VARIANT_FALSE), value ? "true" : "false");
    }
    // Null counts as an empty text. The text is matched against the labels when the property is an
    // enumeration, while numeric and boolean properties refuse it.
    HRESULT SetString(LPCOLESTR name, const char* value) override {
        std::string text = value ? value : "";
        return Write("IHFStateValues::SetString", Narrow(name), QorVariant::Text(text), text);
    }
    // Takes the same path as SetString and differs only in the call name that is logged and
    // matched against planned faults.
    HRESULT SetTextValue(LPCOLESTR name, const char* text) override {
        std::string label = text ? text : "";
        return Write("IHFStateValues::SetTextValue", Narrow(name), QorVariant::Text(label), label);
    }
    HRESULT SetValue(LPCOLESTR name, VARIANT value) override {
        QorVariant copy(value);
        return Write("IHFStateValues::SetValue", Narrow(name), copy,
                     copy.IsText() ? copy.Text() : QorFormat("%1", copy.Double()));
    }

    // Stores a value converted to the property's kind, then notifies every sink.
    HRESULT Store(std::size_t index, const QorVariant& given) {
        // The value is in place before any sink runs, so a sink that reads the property sees the
        // new one. Old and new are not compared: writing an equal value notifies again, and a sink
        // that writes the property from its handler starts a nested round.
        HRESULT status = StoreQuietly(index, given);
        if (FAILED(status)) return status;
        Notify(index);
        return S_OK;
    }
    HRESULT StoreQuietly(std::size_t index, const QorVariant& given) {
        Property& property = m_properties[index];
        // Converted into a local first, so a refused value leaves the property unchanged.
        QorVariant converted;
        HRESULT status = Convert(property.definition, given, &converted);
        if (FAILED(status)) return status;
        property.value = converted;
        return S_OK;
    }
    std::size_t PropertyCount() const { return m_properties.size(); }
    // The match is exact, including case, and the first of several equal names wins. The index is
    // written only when the name is found.
    bool Find(const std::string& name, std::size_t* index) const {
        for (std::size_t i = 0; i < m_properties.size(); ++i) {
            if (m_properties[i].definition.name == name) {
                *index = i;
                return true;
            }
        }
        return false;
    }
    HRESULT Unknown(const std::string& name) {
        return Refuse(E_INVALIDARG,
                      "The state \"" + m_name + "\" has no property \"" + name + "\".");
    }

    // Releases the sinks that were still advised. A sink that itself holds a reference to the
    // state has to be unadvised first, since the two would keep each other alive and this
    // destructor would not run.
    ~StateObject() override {
        for (const Sink& sink : m_sinks) sink.sink->Release();
    }

private:
    // A plain pair whose copies count no reference, hence the explicit AddRef in Advise and
    // SinksNow and the matching Release in the loops.
    struct Sink {
        DWORD cookie;
        IHFStateChangeEvents* sink;
    };

    static std::string TextOf(const Property& property) {
        const QorVariant& value = property.value;
        if (property.definition.kind == PropertyKind::Enumeration) {
            for (const EnumLabel& label : property.definition.labels)
                if (label.value == value.GetInteger()) return label.label;
            // A number that no label carries reads as an empty text, not as an error.
            return std::string();
        }
        std::vector<std::string> items;
        if (TextArrayItems(value, &items)) {
            std::string lines;
            for (const std::string& item : items) lines += (lines.empty() ? "" : "\n") + item;
            return lines;
        }
        if (value.IsText()) return value.Text();
        if (value.IsBool()) return value.Bool() ? "true" : "false";
        if (value.IsInteger()) return std::to_string(value.GetInteger());
        return QorFormat("%1", value.Double());
    }

    // The declared kind decides, not the kind of the given value. Double, Long and Bool refuse a
    // text instead of parsing it, so "12" is no number here. The out value is written only on
    // success, and a refusal records a message with the property's name.
    HRESULT Convert(const PropertyDefinition& definition, const QorVariant& given,
                    QorVariant* out) {
        switch (definition.kind) {
            case PropertyKind::Double:
                if (given.IsText())
                    return Refuse(E_INVALIDARG, "\"" + definition.name + "\" holds a number.");
                *out = QorVariant::Real(given.Double());
                return S_OK;
            case PropertyKind::Long:
                if (given.IsText())
                    return Refuse(E_INVALIDARG, "\"" + definition.name + "\" holds an integer.");
                *out = QorVariant::Int(given.GetInteger());
                return S_OK;
            case PropertyKind::Bool:
                if (given.IsText())
                    return Refuse(E_INVALIDARG, "\"" + definition.name + "\" holds a boolean.");
                *out = QorVariant::Boolean(given.Bool());
                return S_OK;
            // Anything but a text is spelt through its double value, so an integer takes the same
            // route as a real.
            case PropertyKind::Text:
                *out = given.IsText() ? given : QorVariant::Text(QorFormat("%1", given.Double()));
                return S_OK;
            case PropertyKind::Enumeration:
                // Label and number are both accepted, and the number is what is stored. With
                // labels Low = 0 and High = 5, the text "High" and the integer 5 both store 5,
                // while the integer 3 is refused.
                if (given.IsText()) {
                    for (const EnumLabel& label : definition.labels) {
                        if (label.label == given.Text()) {
                            *out = QorVariant::Int(label.value);
                            return S_OK;
                        }
                    }
                    return Refuse(E_INVALIDARG, "\"" + given.Text() + "\" is not a label of \"" +
                                                    definition.name + "\".");
                }
                for (const EnumLabel& label : definition.labels) {
                    if (label.value == given.GetInteger()) {
                        *out = QorVariant::Int(label.value);
                        return S_OK;
                    }
                }
                return Refuse(E_INVALIDARG, "No label of \"" + definition.name +
                                                "\" has the value " +
                                                std::to_string(given.GetInteger()) + ".");
            // The array is rebuilt from its items instead of copied, so the stored value has the
            // form that TextArrayValue makes.
            case PropertyKind::TextArray: {
                std::vector<std::string> items;
                if (!TextArrayItems(given, &items))
                    return Refuse(E_INVALIDARG,
                                  "\"" + definition.name + "\" holds an array of texts.");
                *out = TextArrayValue(items);
                return S_OK;
            }
        }
        return E_UNEXPECTED;
    }

    // The common path of GetDouble, GetLong and GetBool; the given function takes the result out
    // of the stored variant. The slot is written only after the name is found, so a failed read
    // leaves it as it was.
    template <typename T, typename Get>
    HRESULT Read(const char* call, LPCOLESTR name, T* value, Get get) {
        std::string text = Narrow(name);
        HOST_ENTER(call, text);
        if (!value) return E_POINTER;
        std::size_t index = 0;
        if (!Find(text, &index)) return Unknown(text);
        *value = get(m_properties[index].value);
        return S_OK;
    }

    HRESULT Write(const char* call, const std::string& name, const QorVariant& value,
                  const std::string& shown) {
        // The entry is made before the lookup, so a write to an unknown name is logged too.
        // SetLong of 12 to "Depth" appears as "IHFStateValues::SetLong Depth=12".
        HOST_ENTER(call, name + "=" + shown);
        std::size_t index = 0;
        if (!Find(name, &index)) return Unknown(name);
        return Store(index, value);
    }

    // The sinks as they stand, each with a reference, so that a sink may unadvise while notified.
    std::vector<Sink> SinksNow() {
        // Works on a copy because a handler may change the list while it is being walked. A sink
        // advised during a round is first told in the next one, and a sink unadvised during a
        // round still gets its call. Whoever asks for this list must release each entry once.
        std::vector<Sink> sinks = m_sinks;
        for (const Sink& sink : sinks) sink.sink->AddRef();
        return sinks;
    }

    void Notify(std::size_t index) {
        for (const Sink& sink : SinksNow()) {
            // Each sink gets a property object of its own. The reference is dropped right after
            // the call, so a sink that wants to keep the object has to add one.
            auto* property = new PropertyObject(this, index);
            // The value is already stored, so unlike in Refresh the sink's answer has no influence
            // on the result of the write.
            sink.sink->OnStatePropertyChanged(this, property);
            property->Release();
            sink.sink->Release();
        }
    }

    std::string m_name;
    std::vector<Property> m_properties;
    std::vector<Sink> m_sinks;
    // Raised before it is handed out, so the first cookie is 1.
    DWORD m_lastCookie = 0;
};

// The items of a text-array property; every change is a write of the whole array.
class ArrayAccessObject final : public WemuObject<IHFArrayPropertyAccess> {
public:
    ArrayAccessObject(StateObject* state, std::size_t index) : m_state(state), m_index(index) {
        // Keeps the state alive on its own account, even when the property object that made this
        // one is gone.
        m_state->AddRef();
    }
    ~ArrayAccessObject() override { m_state->Release(); }

    HRESULT get_Count(LONG* count) override {
        HOST_ENTER("IHFArrayPropertyAccess::get_Count", Name());
        return OutValue(count, static_cast<LONG>(Items().size()));
    }
    HRESULT get_Item(LONG index, VARIANT* item) override {
        HOST_ENTER("IHFArrayPropertyAccess::get_Item", Name() + " " + std::to_string(index));
        if (!item) return E_POINTER;
        // Emptied before the range check, so a refused index leaves an empty variant in the slot.
        WemuExports::VariantInit(item);
        std::vector<std::string> items = Items();
        if (index < 1 || index > static_cast<LONG>(items.size())) return NoItem(index);
        item->vt = VT_BSTR;
        item->bstrVal = WemuExports::SysAllocStringUtf8(items[index - 1]);
        return S_OK;
    }
    HRESULT put_Item(LONG index, VARIANT item) override {
        QorVariant given(item);
        HOST_ENTER("IHFArrayPropertyAccess::put_Item",
                   Name() + " " + std::to_string(index) + " " + ValueField(given));
        std::vector<std::string> items = Items();
        // One position past the end is allowed and appends: with 2 items, 1 and 2 replace, 3
        // appends and 4 is refused.
        if (index < 1 || index > static_cast<LONG>(items.size()) + 1) return NoItem(index);
        if (!given.IsText())
            return Refuse(DISP_E_TYPEMISMATCH, "An item of \"" + Name() + "\" is a text.");
        if (index > static_cast<LONG>(items.size()))
            items.push_back(given.Text());
        else
            items[index - 1] = given.Text();
        // The changed copy goes back as a whole through Store, so changing one item gives each
        // sink one notification for the property.
        return m_state->Store(m_index, TextArrayValue(items));
    }

private:
    const std::string& Name() const { return m_state->At(m_index).definition.name; }
    // Read afresh from the state at each call, so writes made through other objects are seen;
    // changing the returned list does not touch the property.
    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        TextArrayItems(m_state->At(m_index).value, &items);
        return items;
    }
    HRESULT NoItem(LONG index) const {
        return Refuse(E_INVALIDARG, QorFormat("\"%1\" has no item %2.", Name(), index));
    }

    StateObject* m_state;
    std::size_t m_index;
};

PropertyObject::PropertyObject(StateObject* state, std::size_t index)
    : m_state(state), m_index(index) {
    m_state->AddRef();
}
PropertyObject::~PropertyObject() {
    m_state->Release();
}

HRESULT PropertyObject::get_Name(BSTR* name) {
    HOST_ENTER("IHFStateProperty::get_Name", m_state->At(m_index).definition.name);
    if (!name) return E_POINTER;
    *name = WemuExports::SysAllocStringUtf8(m_state->At(m_index).definition.name);
    return S_OK;
}

HRESULT PropertyObject::get_Value(VARIANT* value) {
    HOST_ENTER("IHFStateProperty::get_Value", m_state->At(m_index).definition.name);
    if (!value) return E_POINTER;
    WemuExports::VariantInit(value);
    return WemuExports::VariantCopy(value, &m_state->At(m_index).value.Get());
}

HRESULT PropertyObject::put_Value(VARIANT value) {
    HOST_ENTER("IHFStateProperty::put_Value", m_state->At(m_index).definition.name);
    // Converts and notifies just as the setters by name do; the log entry above carries the
    // property's name without the value.
    return m_state->Store(m_index, QorVariant(value));
}

HRESULT PropertyObject::get_IsEnumeration(VARIANT_BOOL* isEnumeration) {
    HOST_ENTER("IHFStateProperty::get_IsEnumeration", m_state->At(m_index).definition.name);
    if (!isEnumeration) return E_POINTER;
    *isEnumeration = m_state->At(m_index).definition.kind == PropertyKind::Enumeration
                         ? VARIANT_TRUE
                         : VARIANT_FALSE;
    return S_OK;
}

HRESULT PropertyObject::get_ArrayAccess(IHFArrayPropertyAccess** access) {
    const PropertyDefinition& definition = m_state->At(m_index).definition;
    HOST_ENTER("IHFStateProperty::get_ArrayAccess", definition.name);
    if (!access) return E_POINTER;
    *access = nullptr;
    // A property of another kind is refused with the slot already null, so an array access object
    // exists only for text arrays.
    if (definition.kind != PropertyKind::TextArray)
        return Refuse(E_NOINTERFACE, "\"" + definition.name + "\" is not an array property.");
    *access = new ArrayAccessObject(m_state, m_index);
    return S_OK;
}

HRESULT PropertyObject::GetLabel(LONG value, BSTR* label) {
    HOST_ENTER("IHFEnumerationProperty::GetLabel", std::to_string(value));
    if (!label) return E_POINTER;
    // If several labels share the value, the first in the definition's order is answered.
    for (const EnumLabel& item : m_state->At(m_index).definition.labels) {
        if (item.value == value) {
            *label = WemuExports::SysAllocStringUtf8(item.label);
            return S_OK;
        }
    }
    QorResult::SetLastError(E_INVALIDARG, "No label for the value " + std::to_string(value) + ".");
    return E_INVALIDARG;
}

HRESULT PropertyObject::get_LabelCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_state->At(m_index).definition.labels.size());
    return S_OK;
}

HRESULT PropertyObject::QueryInterface(REFIID iid, void** out) {
    // The class implements both interfaces for every kind, so the base class would hand this one
    // out for a plain number as well; the request is stopped here.
    if (iid == IHFEnumerationProperty::kIid &&
        m_state->At(m_index).definition.kind != PropertyKind::Enumeration) {
        // COM expects a null out pointer whenever QueryInterface fails.
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    return WemuObject::QueryInterface(iid, out);
}

}  // namespace

IHFState* NewState(const std::string& name, const StateDefinition* definition) {
    return new StateObject(name, definition);
}

// Copies the names and values in the order of the definition, without a log entry. Null or a state
// of another class gives an empty list.
std::vector<StateValue> StateValuesOf(IHFState* state) {
    std::vector<StateValue> values;
    auto* own = dynamic_cast<StateObject*>(state);
    if (!own) return values;
    for (std::size_t i = 0; i < own->PropertyCount(); ++i)
        values.push_back({own->At(i).definition.name, own->At(i).value});
    return values;
}

HRESULT StoreStateValue(IHFState* state, const std::string& name, const QorVariant& value) {
    auto* own = dynamic_cast<StateObject*>(state);
    if (!own) return Refuse(E_INVALIDARG, "The state is not one of this host.");
    std::size_t index = 0;
    if (!own->Find(name, &index)) return own->Unknown(name);
    // Goes past the sinks and the call log, yet still converts, so a value of the wrong kind is
    // refused here as well.
    return own->StoreQuietly(index, value);
}

}  // namespace Host
