// VARIANT copy and clear, and one-dimensional safe arrays, with the references they hold.
#include <gtest/gtest.h>

#include "tests/platform/wemu/test_probe.h"
#include "tests/platform/wemu/variant_values.h"
#include "wemu/wemu.h"

namespace {

using namespace WemuExports;

// Checks who owns what after variants and safe arrays are copied, overwritten, cleared or
// destroyed. Strings are judged by comparing pointers and re-reading the text once the source is
// gone; interfaces are judged by the reference count of a TestProbe, whose last Release must
// return 0. By-reference variants borrow their target and so leave it alone. Variants are
// initialised before use as a destination, because a copy first releases what the destination
// holds.
TEST(Variant, ACopyOfTextOwnsItsOwnString) {
    VARIANT source = TextValue("TwoThetaMin");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(source.vt, VT_EMPTY);
    EXPECT_EQ(BstrToUtf8(copy.bstrVal), "TwoThetaMin");
    EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
    EXPECT_EQ(BstrToUtf8(copy.bstrVal), "TwoThetaMin");
    VariantClear(&copy);
}

TEST(Variant, InterfacesAreReferencedByCopiesAndReleasedByClearAndOverwrite) {
    auto* probe = new TestProbe;
    VARIANT held = UnknownValue(probe);
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
    // One reference from creation, one in held and one in copy make 3.
    EXPECT_EQ(probe->References(), 3u);
    VARIANT text = TextValue("replaces the interface");
    // Overwriting has to release the old interface before the text takes its place, which brings
    // the count from 3 to 2.
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_EQ(probe->References(), 2u);
    VariantClear(&held);
    EXPECT_EQ(probe->References(), 1u);
    VariantClear(&copy);
    VariantClear(&text);
    EXPECT_EQ(probe->Release(), 0u);
}

TEST(Variant, AReferenceIsCopiedAsAReferenceAndClearingItLeavesTheReferent) {
    BSTR owned = SysAllocStringUtf8("dStarMin");
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_BSTR;
    reference.pbstrVal = &owned;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
    // The copy points at the same BSTR variable and no new string is made, so owned still has to
    // be freed by hand below.
    EXPECT_EQ(copy.pbstrVal, &owned);
    VariantClear(&copy);
    VariantClear(&reference);
    EXPECT_EQ(BstrToUtf8(owned), "dStarMin");
    SysFreeString(owned);
}

TEST(Variant, NullArgumentsAreRefused) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(VariantClear(nullptr), E_POINTER);
    EXPECT_EQ(VariantCopy(nullptr, &value), E_POINTER);
    EXPECT_EQ(VariantCopy(&value, nullptr), E_POINTER);
}

TEST(Variant, ArraysAreCopiedDeepElementByElement) {
    auto* probe = new TestProbe;
    VARIANT items;
    VariantInit(&items);
    items.vt = VT_ARRAY | VT_VARIANT;
    items.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(items.parray, nullptr);
    auto* elements = static_cast<VARIANT*>(items.parray->pvData);
    // Plain assignment hands the new string to the array, which frees it when items is cleared.
    // Nothing is lost, as the slots start out empty.
    elements[0] = TextValue("Summary");
    elements[1] = UnknownValue(probe);

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &items), S_OK);
    ASSERT_NE(copy.parray, items.parray);
    auto* copied = static_cast<VARIANT*>(copy.parray->pvData);
    EXPECT_NE(copied[0].bstrVal, elements[0].bstrVal);
    EXPECT_EQ(BstrToUtf8(copied[0].bstrVal), "Summary");
    EXPECT_EQ(copied[1].punkVal, probe);
    // The test's own reference and one for the element in either array make 3; clearing items then
    // takes away one.
    EXPECT_EQ(probe->References(), 3u);

    VariantClear(&items);
    EXPECT_EQ(probe->References(), 2u);
    EXPECT_EQ(BstrToUtf8(copied[0].bstrVal), "Summary");
    VariantClear(&copy);
    EXPECT_EQ(probe->Release(), 0u);
}

TEST(SafeArray, AVectorKnowsItsBoundsAndStartsZeroed) {
    SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 1, 3);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->cDims, 1);
    EXPECT_EQ(values->cbElements, sizeof(double));
    // The lower bound changes the logical indexes, here 1 to 3, but not the data pointer, which is
    // still read from offset 0.
    EXPECT_EQ(values->rgsabound[0].lLbound, 1);
    EXPECT_EQ(SafeArrayCount(values), 3u);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(values, &data), S_OK);
    auto* numbers = static_cast<double*>(data);
    EXPECT_EQ(numbers[0] + numbers[1] + numbers[2], 0.0);
    numbers[2] = 90.0;
    // A locked array cannot be destroyed.
    EXPECT_EQ(SafeArrayDestroy(values), MakeStatus(0x8002000Du));
    EXPECT_EQ(SafeArrayUnaccessData(values), S_OK);
    // The single access was already undone, so a second undo is refused and the lock count cannot
    // fall below zero.
    EXPECT_EQ(SafeArrayUnaccessData(values), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(values), S_OK);
}

TEST(SafeArray, UnsupportedElementTypesMakeNoArray) {
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_ARRAY | VT_R8, 0, 1), nullptr);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayCount(nullptr), 0u);

    // An array without elements is a real object, unlike null, although both count 0. It still has
    // to be destroyed.
    SAFEARRAY* none = SafeArrayCreateVector(VT_I4, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(SafeArrayCount(none), 0u);
    SafeArrayDestroy(none);
}

TEST(SafeArray, DestroyingReleasesWhatTheElementsHold) {
    auto* probe = new TestProbe;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    ASSERT_NE(objects, nullptr);
    auto* slots = static_cast<IUnknown**>(objects->pvData);
    EXPECT_EQ(slots[0], nullptr);
    slots[1] = probe;
    // Storing a raw pointer adds no reference, so the array is given its own here. Destroying
    // brings the count from 2 to 1, and the empty slot 0 must be skipped on the way.
    probe->AddRef();
    EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
    EXPECT_EQ(probe->Release(), 0u);
}

}  // namespace
