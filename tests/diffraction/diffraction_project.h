// A fresh project whose diffraction state is followed by the module's state holder, read and
// written by property name as the host's user interface does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/module_interfaces.h"
#include "frame/quarzel_ids.h"
#include "host/host_log.h"
#include "qor/qor_types.h"
#include "support/loaded_module.h"

class DiffractionProject {
public:
    DiffractionProject() {
        m_values = m_project.Host().StateValues("QuarzelState");
        m_state = QorComPtr<IHFState>(m_values.Get(), IID_IHFState, false);
        m_holderSink = QorComPtr<IHFStateChangeEvents>(m_project.Host().Logic("QuarzelState").Get(),
                                                       IID_IHFStateChangeEvents, false);
        // What happened while the holder was made and connected is not the test's business.
        Host::ResetObservations();
        TakeErrorDescription();
    }

    bool Ready() const { return m_values && m_state && m_holderSink; }
    Host::InMemoryHost& Host() { return m_project.Host(); }
    IHFState* State() const { return m_state.Get(); }
    IHFStateChangeEvents* HolderSink() const { return m_holderSink.Get(); }

    HRESULT Set(const char* name, double value) {
        return m_values->SetDouble(WemuExports::Utf8ToUtf16(name).c_str(), value);
    }
    HRESULT SetLabel(const char* name, const char* label) {
        return m_values->SetTextValue(WemuExports::Utf8ToUtf16(name).c_str(), label);
    }
    double Get(const char* name) const {
        double value = -12345.0;
        EXPECT_EQ(m_values->GetDouble(WemuExports::Utf8ToUtf16(name).c_str(), &value), S_OK)
            << name;
        return value;
    }
    std::string Label(const char* name) const {
        char* text = nullptr;
        EXPECT_EQ(m_values->GetString(WemuExports::Utf8ToUtf16(name).c_str(), &text), S_OK) << name;
        std::string label = text ? text : "";
        WemuExports::CoTaskMemFree(text);
        return label;
    }

    // The property object the host hands to its sinks when the named property changes.
    QorComPtr<IHFStateProperty> Property(const char* name) const {
        QorComPtr<IHFStateProperty> property;
        QorBSTR text(name);
        EXPECT_EQ(m_state->GetProperty(text.Get(), property.Out()), S_OK) << name;
        return property;
    }
    // The holder's own answer to a change of the named property (the host's write ignores it).
    HRESULT NotifyHolder(IHFStateProperty* property) {
        return m_holderSink->OnStatePropertyChanged(m_state.Get(), property);
    }

private:
    TestProject m_project;
    QorComPtr<IHFStateValues> m_values;
    QorComPtr<IHFState> m_state;
    QorComPtr<IHFStateChangeEvents> m_holderSink;
};
