// The enumeration helpers on a host state: labels, raw values and the refusals.
#include "frame/state_helpers.h"

#include <gtest/gtest.h>

#include "host/host_log.h"
#include "support/loaded_module.h"

namespace {

// Each test starts from a fresh project and takes the host's QuarzelState state from it, so the
// labels and values expected below are those the state has before a test sets anything.
class EnumerationHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        m_state = m_project.Host().State("QuarzelState");
        ASSERT_TRUE(m_state);
        // Empties the error slot, so that a description left while the project was set up cannot
        // pass for one raised by the call under test.
        TakeErrorDescription();
    }

    TestProject m_project;
    QorComPtr<IHFState> m_state;
};

TEST_F(EnumerationHelpers, TheLabelOfTheCurrentValueIsRead) {
    // The label starts with a text, so a read that succeeds without writing would show.
    QorBSTR label("before");
    EXPECT_EQ(GetEnumerationLabel(m_state.Get(), "XrayAnode", label), S_OK);
    EXPECT_EQ(label.ToString(), "Copper");
    EXPECT_EQ(GetEnumerationLabel(m_state.Get(), "RadiationType", label), S_OK);
    EXPECT_EQ(label.ToString(), "X-ray");

    QorVariant value;
    EXPECT_EQ(GetEnumerationValue(m_state.Get(), "XrayAnode", value.Out()), S_OK);
    EXPECT_TRUE(value.IsInteger());
    // 2 is the raw value behind the label "Copper" read above from the same property.
    EXPECT_EQ(value.GetInteger(), 2);
}

TEST_F(EnumerationHelpers, RefusalsKeepTheOutLabelAndNameTheirReason) {
    struct Case {
        const char* name;
        bool nullState;
        const char* property;
        const char* fault;
        HRESULT status;
        const char* description;
    };
    const Case kCases[] = {
        {"null state", true, "XrayAnode", nullptr, E_POINTER, "Invalid State reference."},
        {"not an enumeration", false, "TwoThetaMin", nullptr, E_INVALIDARG,
         "State property is not an enumeration."},
        {"the host cannot give the label", false, "XrayAnode", "IHFEnumerationProperty::GetLabel",
         E_ACCESSDENIED, "The label table is locked."},
    };
    // The planned fault shows that a host failure passes through unchanged: E_ACCESSDENIED and its
    // description come back as they were planned, while the other two cases get the helper's own
    // texts.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Host::ResetObservations();
        if (c.fault) Host::PlanFault(c.fault, c.status, c.description);
        QorBSTR label("before");
        EXPECT_EQ(GetEnumerationLabel(c.nullState ? nullptr : m_state.Get(), c.property, label),
                  c.status);
        EXPECT_EQ(TakeErrorDescription(), c.description);
        EXPECT_EQ(label.ToString(), "before");
    }
}

// A null state gives E_POINTER and a property that is no enumeration gives E_INVALIDARG, with the
// same two descriptions as for the label.
TEST_F(EnumerationHelpers, TheRawValueIsRefusedLikeTheLabel) {
    QorVariant value = QorVariant::Int(-5);
    EXPECT_EQ(GetEnumerationValue(nullptr, "XrayAnode", value.Out()), E_POINTER);
    EXPECT_EQ(TakeErrorDescription(), "Invalid State reference.");
    EXPECT_EQ(GetEnumerationValue(m_state.Get(), "TwoThetaMin", value.Out()), E_INVALIDARG);
    EXPECT_EQ(TakeErrorDescription(), "State property is not an enumeration.");
}

}  // namespace
