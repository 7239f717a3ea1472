// The library as other programs reach it: registered, then created by ProgID.

#include <gtest/gtest.h>

#include "equations/derived_point.h"
#include "platform/com/activation.h"
#include "platform/testing/temp_hives.h"

namespace {

class EquatronActivation : public ::testing::Test {
  protected:
    // This releases libraries no longer in use after each test, before the temporary hives member
    // is destroyed.
    void TearDown() override { CoFreeUnusedLibraries(); }
    orvalis::testing::TempHives hives_{"orvalis-equatron"};
};

TEST_F(EquatronActivation, RegistersAndEvaluatesThroughProgId) {
    ASSERT_EQ(RegisterLibrary(EQUATRON_LIBRARY_PATH), S_OK);
    // Both the version-independent and the versioned ProgID must resolve to the same class.
    for (const char* progId : {"Equatron.DerivedPoint", "Equatron.DerivedPoint.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        EXPECT_EQ(clsid, CLSID_DerivedPoint);
    }

    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID("Equatron.DerivedPoint", &clsid), S_OK);
        ComPtr<IDerivedPoint> point;
        ASSERT_EQ(CoCreateInstance(clsid, IID_IDerivedPoint, &point), S_OK);
        // With Dev.a at 5 the equation gives 5 * 8 = 40, returned as VT_I4.
        ASSERT_EQ(point->put_Equation(Bstr("return val(Dev.a) * 8;")), S_OK);
        ASSERT_EQ(point->put_Value(Bstr("Dev.a"), Variant(std::int32_t{5})), S_OK);
        Variant result;
        ASSERT_EQ(point->ExecuteCode(&result), S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(result.lVal, 40);
    }

    // After unregistering, the ProgID no longer resolves and lookup gives CO_E_CLASSSTRING.
    ASSERT_EQ(RegisterLibrary(EQUATRON_LIBRARY_PATH, /*unregister=*/true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Equatron.DerivedPoint", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
