/*
 * Tests the SAFEARRAY emulation: creation and its limits, bound and index checks, element copying
 * for BSTR and VARIANT, whole-array copies, and locking. Elements go in and out through
 * SafeArrayPutElement and SafeArrayGetElement, or directly through pvData once data access is
 * granted. ArrayOwner frees each array at scope end; the locking tests manage their arrays by hand
 * so they can see destroy refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/safearray.h"

namespace {

// Destroys the array at the end of a test even when an expectation failed.
struct ArrayOwner {
    SAFEARRAY* psa;
    // SafeArrayDestroy returns S_OK on null, so an owner left with null by a failed create still
    // destroys without error.
    ~ArrayOwner() { SafeArrayDestroy(psa); }
};

TEST(SafeArray, CreateReportsBoundsTypeAndDimension) {
    // Arguments are element type, lower bound and element count, so bounds run from 1 to 3.
    ArrayOwner a{SafeArrayCreateVector(VT_I4, 1, 3)};
    ASSERT_NE(a.psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a.psa), 1u);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a.psa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(SafeArrayGetUBound(a.psa, 2, &hi), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(a.psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(a.psa->cbElements, 4u);

    // With zero elements the upper bound is one below the lower bound: 0 - 1 = -1.
    ArrayOwner empty{SafeArrayCreateVector(VT_BSTR, 0, 0)};
    ASSERT_NE(empty.psa, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty.psa, 1, &hi), S_OK);
    EXPECT_EQ(hi, -1);
}

TEST(SafeArray, CreateRefusesWhatItCannotHold) {
    SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
    // Only one dimension is accepted; two bounds and zero dimensions both fail, as do VT_UNKNOWN
    // and VT_EMPTY elements.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_UNKNOWN, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);  // upper bound beyond LONG
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, IndicesOutsideTheBoundsAreRejected) {
    ArrayOwner a{SafeArrayCreateVector(VT_I2, -1, 3)};  // indices -1, 0, 1
    std::int16_t v = 5;
    // Indices below, above and far above the range -1 to 1 fail on both put and get.
    for (LONG bad : {-2L, 2L, 0x7FFFFFFFL}) {
        EXPECT_EQ(SafeArrayPutElement(a.psa, &bad, &v), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(SafeArrayGetElement(a.psa, &bad, &v), DISP_E_BADINDEX) << bad;
    }
    for (LONG good : {-1L, 0L, 1L}) {
        std::int16_t in = static_cast<std::int16_t>(good * 10), out = 0;
        EXPECT_EQ(SafeArrayPutElement(a.psa, &good, &in), S_OK);
        EXPECT_EQ(SafeArrayGetElement(a.psa, &good, &out), S_OK);
        EXPECT_EQ(out, in);
    }
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
    ArrayOwner a{SafeArrayCreateVector(VT_BSTR, 0, 2)};
    Bstr text(std::string_view("a\0b", 3));
    LONG i = 0;
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, text.Get()), S_OK);  // the BSTR itself, as on Windows
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i, text.Get()), S_OK);  // replacing frees the old copy
    // pvData holds BSTR pointers; the stored one differs from the source, so the array keeps its
    // own copy.
    BSTR stored = static_cast<BSTR*>(a.psa->pvData)[0];
    EXPECT_NE(stored, text.Get());

    Bstr out;
    // Get hands out yet another copy, and the embedded NUL survives because the length travels
    // with the string.
    ASSERT_EQ(SafeArrayGetElement(a.psa, &i, &out), S_OK);
    EXPECT_NE(out.Get(), stored);
    EXPECT_EQ(out.View(), std::string_view("a\0b", 3));

    LONG unset = 1;
    Bstr none;
    // An element never set reads as a null BSTR.
    ASSERT_EQ(SafeArrayGetElement(a.psa, &unset, &none), S_OK);
    EXPECT_EQ(none.Get(), nullptr);
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
    ArrayOwner a{SafeArrayCreateVector(VT_VARIANT, 0, 3)};
    Variant text("value");
    Variant number(42);
    LONG i0 = 0, i1 = 1, i2 = 2;
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i0, &text), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a.psa, &i1, &number), S_OK);
    text.Clear();  // the array keeps its own copy

    ArrayOwner copy{nullptr};
    ASSERT_EQ(SafeArrayCopy(a.psa, &copy.psa), S_OK);
    ASSERT_NE(copy.psa, nullptr);
    auto* original = static_cast<VARIANT*>(a.psa->pvData);
    auto* copied = static_cast<VARIANT*>(copy.psa->pvData);
    // SafeArrayCopy gives each string its own allocation rather than sharing the pointer.
    EXPECT_NE(original[0].bstrVal, copied[0].bstrVal);

    Variant out;
    ASSERT_EQ(SafeArrayGetElement(copy.psa, &i0, &out), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), "value");
    Variant n;
    ASSERT_EQ(SafeArrayGetElement(copy.psa, &i1, &n), S_OK);
    EXPECT_EQ(n.vt, VT_I4);
    EXPECT_EQ(n.lVal, 42);
    Variant e;
    ASSERT_EQ(SafeArrayGetElement(copy.psa, &i2, &e), S_OK);
    // The third element was never set, so it reads as VT_EMPTY.
    EXPECT_EQ(e.vt, VT_EMPTY);

    // none starts as a non-null marker so the test sees a copy of a null array overwrite it with
    // null.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, AccessDataLocksAgainstDestroy) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 4);
    ASSERT_NE(psa, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    auto* values = static_cast<double*>(data);
    for (int i = 0; i < 4; ++i) {
        // New elements start at zero.
        EXPECT_EQ(values[i], 0.0);
        values[i] = i * 1.5;
    }
    // While data access is held the array cannot be destroyed; each AccessData pairs with one
    // UnaccessData, and an extra unaccess or unlock fails.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);

    LONG i = 3;
    double v = 0;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &v), S_OK);
    // Element 3 was written as 3 * 1.5 = 4.5 through the raw pointer.
    EXPECT_EQ(v, 4.5);

    // An explicit lock blocks destroy the same way until it is released.
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockedArrayInAVariantIsNotFreedByClear) {
    VARIANT v;
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    // VariantClear fails on a locked array and leaves vt as it was, so the variant can still be
    // cleared after unlocking.
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(SafeArray, ElementSizesMatchTheirTypes) {
    struct Expect {
        VARTYPE vt;
        ULONG size;
    };
    // Fixed-width types report their byte width, while BSTR elements are pointer-sized and VARIANT
    // elements hold whole structs.
    for (auto [vt, size] :
         {Expect{VT_I1, 1}, Expect{VT_UI1, 1}, Expect{VT_I2, 2}, Expect{VT_BOOL, 2}, Expect{VT_UI4, 4},
          Expect{VT_ERROR, 4}, Expect{VT_R4, 4}, Expect{VT_I8, 8}, Expect{VT_CY, 8}, Expect{VT_DATE, 8},
          Expect{VT_BSTR, sizeof(BSTR)}, Expect{VT_VARIANT, sizeof(VARIANT)}}) {
        ArrayOwner a{SafeArrayCreateVector(vt, 0, 2)};
        ASSERT_NE(a.psa, nullptr) << vt;
        EXPECT_EQ(a.psa->cbElements, size) << vt;
    }
}

}  // namespace
