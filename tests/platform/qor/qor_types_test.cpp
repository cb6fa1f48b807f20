// The framework's value types: the placeholder formatter, the owned string and variant, and the
// reference-holding pointer with its two ways of taking a reference.
#include "qor/qor_types.h"

#include <gtest/gtest.h>

#include "tests/platform/qor/raised_error.h"
#include "tests/platform/wemu/test_probe.h"

namespace {

TEST(QorFormatter, FillsPlaceholdersInTheCLocale) {
    EXPECT_EQ(QorFormat("line %1: expected %2 numbers, found %3", 41, 6, 5),
              "line 41: expected 6 numbers, found 5");
    // Placeholders are matched by their number, not by their place in the text, so one argument
    // can come late, early or several times.
    EXPECT_EQ(QorFormat("%2 before %1", "b", "a"), "a before b");
    EXPECT_EQ(QorFormat("%1 %1", 3), "3 3");
    // A placeholder without its argument, and a percent sign of the text, stay as written.
    EXPECT_EQ(QorFormat("%1 of %3, 100%", 2), "2 of %3, 100%");
    // Reals are written with up to 15 significant digits: 0.1 shows no trace of its binary
    // rounding, and 1/3 ends after fifteen threes.
    EXPECT_EQ(QorFormat("%1", 0.1), "0.1");
    EXPECT_EQ(QorFormat("%1", 1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(QorFormat("%1", -2.5e-20), "-2.5e-20");
    std::string name = "dvin";
    EXPECT_EQ(QorFormat("SeedName=%1", name), "SeedName=dvin");
}

TEST(QorStrings, ABstrIsOwnedCopiedAndReadAsUtf8) {
    // A default string holds a null pointer rather than an allocated empty text, yet it still
    // reads as "".
    QorBSTR empty;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.ToString(), "");

    QorBSTR text("Å 2θ");
    QorBSTR copy = text;
    // The copy has its own allocation, so each of the two objects can free or replace its text
    // without touching the other.
    EXPECT_NE(copy.Get(), text.Get());
    EXPECT_EQ(copy.ToString(), "Å 2θ");
    // Length counts UTF-16 units, not UTF-8 bytes: the text has four units but takes six bytes in
    // UTF-8, as Å and θ need two each.
    EXPECT_EQ(copy.Length(), 4u);
    EXPECT_EQ(text.ToWide(), u"Å 2θ");

    // Out gives up the text held so far, so the slot is null before a callee writes to it. The
    // string stored there then belongs to copy.
    BSTR* slot = copy.Out();
    EXPECT_EQ(*slot, nullptr);
    *slot = WemuExports::SysAllocStringUtf8("filled");
    EXPECT_EQ(copy.ToString(), "filled");
    EXPECT_EQ(text.ToString(), "Å 2θ");
}

// Task types are told apart by whole texts: a null text is the empty one, and a text is equal only
// to itself, case and length included.
TEST(QorStrings, BstrcmpComparesWholeTexts) {
    struct Case {
        const char* first;  // null: a null BSTR
        const char* second;
        int order;
    };
    // The order is exactly -1, 0 or 1. "Quarzel ITO" is a prefix of "Quarzel ITOX" and sorts
    // first; lower-case q has a higher code than Q, so "quellan" sorts last.
    const Case kCases[] = {
        {"Quellan", "Quellan", 0},           {nullptr, "", 0},          {nullptr, nullptr, 0},
        {"Quarzel ITO", "Quarzel ITOX", -1}, {"quellan", "Quellan", 1}, {"", "Quarzel DICVOL", -1},
        {"Quarzel TREOR", "Quarzel ITO", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.first ? c.first : "(null)") + " / " +
                     (c.second ? c.second : "(null)"));
        // A null entry becomes a default string, whose pointer is null, so the comparison really
        // receives a null BSTR and not an empty one.
        QorBSTR first = c.first ? QorBSTR(c.first) : QorBSTR();
        QorBSTR second = c.second ? QorBSTR(c.second) : QorBSTR();
        EXPECT_EQ(Qor::bstrcmp(first.Get(), second.Get()), c.order);
        EXPECT_EQ(Qor::bstrcmp(second.Get(), first.Get()), -c.order);
    }
}

TEST(QorVariants, KindsAndConversions) {
    struct Case {
        const char* name;
        QorVariant value;
        bool isInteger;
        bool isReal;
        double asDouble;
        std::int32_t asInteger;
        bool asBool;
    };
    // A true boolean reads as 1.0 through Double but as -1 through GetInteger, the value of
    // VARIANT_TRUE. Text is not parsed: "12" gives 0, 0.0 and false, just like an empty variant.
    const Case kCases[] = {
        {"integer", QorVariant::Int(-3), true, false, -3.0, -3, true},
        {"real truncated toward zero", QorVariant::Real(-2.9), false, true, -2.9, -2, true},
        {"zero", QorVariant::Real(0.0), false, true, 0.0, 0, false},
        {"boolean", QorVariant::Boolean(true), false, false, 1.0, -1, true},
        {"text", QorVariant::Text("12"), false, false, 0.0, 0, false},
        {"empty", QorVariant(), false, false, 0.0, 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.IsInteger(), c.isInteger);
        EXPECT_EQ(c.value.IsReal(), c.isReal);
        EXPECT_EQ(c.value.Double(), c.asDouble);
        EXPECT_EQ(c.value.GetInteger(), c.asInteger);
        EXPECT_EQ(c.value.Bool(), c.asBool);
    }
}

TEST(QorVariants, CopiesAreDeepAndAnInterfaceIsReferenced) {
    QorVariant text = QorVariant::Text("dStarMin");
    QorVariant copy = text;
    EXPECT_NE(copy.Get().bstrVal, text.Get().bstrVal);
    EXPECT_EQ(copy.Text(), "dStarMin");

    auto* probe = new TestProbe;
    {
        // Unknown adds a reference instead of taking over the test's own, and the copy adds
        // another: 1 + 1 + 1 = 3. When both variants go, the test's reference remains and has to
        // be released by hand.
        QorVariant held = QorVariant::Unknown(probe);
        QorVariant second = held;
        EXPECT_EQ(probe->References(), 3u);
    }
    EXPECT_EQ(probe->References(), 1u);
    probe->Release();
}

TEST(QorPointers, AdoptTakesTheReferenceAndTheRawConstructorAddsOne) {
    auto* probe = new TestProbe;
    {
        // Adopt takes over the reference that the new object was born with, so the count stays at
        // 1.
        QorComPtr<ITestProbe> adopted = QorComPtr<ITestProbe>::Adopt(probe);
        EXPECT_EQ(probe->References(), 1u);
        QorComPtr<ITestProbe> added(probe);
        EXPECT_EQ(probe->References(), 2u);
        QorComPtr<ITestProbe> copied = added;
        EXPECT_EQ(probe->References(), 3u);
        EXPECT_EQ(copied->Value(), 7);
        // This fourth reference belongs to the test. The three pointers release theirs at the
        // closing brace, 4 - 3 = 1, which keeps the probe alive to be asked for its count
        // afterwards.
        probe->AddRef();
    }
    EXPECT_EQ(probe->References(), 1u);
    EXPECT_EQ(probe->Release(), 0u);
}

TEST(QorPointers, AThrowingQueryRaisesTheFrameworksQueryFailure) {
    auto probe = QorComPtr<ITestProbe>::Adopt(new TestProbe);
    // The last argument decides what a refused interface does: false leaves the pointer null, true
    // raises.
    QorComPtr<IDispatch> quiet(probe.Get(), IID_IDispatch, false);
    EXPECT_FALSE(quiet);
    QorComPtr<IUnknown> found(probe.Get(), IID_IUnknown, true);
    EXPECT_TRUE(found);
    QorResult refused =
        RaisedBy([&] { QorComPtr<IDispatch> dispatch(probe.Get(), IID_IDispatch, true); });
    EXPECT_EQ(refused.Status(), E_NOINTERFACE);
    EXPECT_EQ(refused.Message(),
              "The object does not support the interface {00020400-0000-0000-C000-000000000046}.");
    // A null source raises E_POINTER and not E_NOINTERFACE, so a missing object can be told from
    // an object that lacks the interface.
    QorResult fromNull = RaisedBy([] {
        QorComPtr<IDispatch> dispatch(static_cast<IUnknown*>(nullptr), IID_IDispatch, true);
    });
    EXPECT_EQ(fromNull.Status(), E_POINTER);
    QorComPtr<ITestProbe> empty;
    // The arrow operator itself raises on an empty pointer, before Value could be called through
    // null.
    QorResult throughNull = RaisedBy([&] { empty->Value(); });
    EXPECT_EQ(throughNull.Status(), E_POINTER);
    EXPECT_EQ(throughNull.Message(), "Attempt to use a null reference.");
}

}  // namespace
