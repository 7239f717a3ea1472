/*
 * Checks the Variant conversion, copy and clear functions against tables of cases. Each Case gives
 * a source value, a target type, the expected HRESULT and, on success, the expected value.
 * RunCases passes each one through VariantChangeTypeEx, compares the result with SameValue and
 * prints both sides with Describe when they differ. The VariantTest fixture saves and clears the
 * locale variables before each test and restores them afterwards, so UseUserLocale can switch the
 * user locale for a single test. GeneratedLocaleTest adds a de_DE.UTF-8 locale built once per
 * suite, and CountedUnknown shows whether clear, copy and in-place change keep reference counts
 * balanced.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/safearray.h"
#include "platform/com/variant.h"

// glibc's newlocale() does not free its copy of LOCPATH, which these tests set; that small
// leak is the C library's, so the leak checker is told to ignore it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace {

namespace fs = std::filesystem;

// ---- building and comparing values ----

Variant Make(VARTYPE vt, double value) {
    // Builds a variant of type vt from a double by plain casts into the matching union member, so
    // the case tables can spell every numeric type the same way. Nothing is range-checked here,
    // and types not listed keep the union as the default constructor left it.
    Variant v;
    v.vt = vt;
    switch (vt) {
        case VT_I1:
            v.cVal = static_cast<std::int8_t>(value);
            break;
        case VT_UI1:
            v.bVal = static_cast<std::uint8_t>(value);
            break;
        case VT_I2:
            v.iVal = static_cast<std::int16_t>(value);
            break;
        case VT_UI2:
            v.uiVal = static_cast<std::uint16_t>(value);
            break;
        case VT_I4:
        case VT_INT:
        case VT_ERROR:
            // VT_INT and VT_ERROR share the 32-bit signed slot with VT_I4, so SameValue's default
            // branch compares them the same way.
            v.lVal = static_cast<std::int32_t>(value);
            break;
        case VT_UI4:
        case VT_UINT:
            v.ulVal = static_cast<std::uint32_t>(value);
            break;
        case VT_I8:
            v.llVal = static_cast<std::int64_t>(value);
            break;
        case VT_UI8:
            v.ullVal = static_cast<std::uint64_t>(value);
            break;
        case VT_R4:
            v.fltVal = static_cast<float>(value);
            break;
        case VT_R8:
            v.dblVal = value;
            break;
        case VT_DATE:
            v.date = value;
            break;
        case VT_CY:
            // Make(VT_CY, 5) is therefore 0.0005, not 5; Cy() below takes the same raw count.
            v.cyVal.int64 = static_cast<std::int64_t>(value);  // raw, scaled by 10000
            break;
        case VT_BOOL:
            // Any nonzero input becomes VARIANT_TRUE, which the tables expect to read back as -1
            // from integers and as 255 from VT_UI1.
            v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        default:
            break;
    }
    return v;
}
// I8 and UI8 set the 64-bit members directly because a double passed to Make cannot hold every
// 64-bit value; int64 max, for one, is not representable.
Variant I8(std::int64_t x) {
    Variant v;
    v.vt = VT_I8;
    v.llVal = x;
    return v;
}
Variant UI8(std::uint64_t x) {
    Variant v;
    v.vt = VT_UI8;
    v.ullVal = x;
    return v;
}
// Takes the raw count in ten-thousandths: Cy(125000) is 12.5 and Cy(1) is 0.0001.
Variant Cy(std::int64_t scaled) {
    Variant v;
    v.vt = VT_CY;
    v.cyVal.int64 = scaled;
    return v;
}
Variant Text(const char* s) {
    return Variant(s);
}
Variant Empty() {
    return Variant();
}
// Only vt is set; a null carries no value, so SameValue treats any two nulls as equal.
Variant Null() {
    Variant v;
    v.vt = VT_NULL;
    return v;
}

// Renders a variant for failure messages. Types a double cannot show exactly, or that hold a code
// rather than a number, are printed from their own member. Every other type is converted to VT_R8
// under the invariant locale and printed with 17 significant digits, enough to tell any two
// doubles apart.
std::string Describe(const VARIANT& v) {
    std::string text;
    if (v.vt == VT_BSTR)
        return "VT_BSTR \"" + std::string(BstrView(v.bstrVal)) + "\"";
    if (v.vt == VT_I8)
        return "VT_I8 " + std::to_string(v.llVal);
    if (v.vt == VT_UI8)
        return "VT_UI8 " + std::to_string(v.ullVal);
    if (v.vt == VT_CY)
        return "VT_CY " + std::to_string(v.cyVal.int64) + "/10000";
    if (v.vt == VT_ERROR)
        return "VT_ERROR " + std::to_string(v.lVal);
    // If the conversion fails, for example for an interface pointer, text stays empty and only the
    // vt number is printed.
    Variant r8;
    if (v.vt != VT_EMPTY && v.vt != VT_NULL &&
        VariantChangeTypeEx(&r8, &v, LOCALE_INVARIANT, 0, VT_R8) == S_OK) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", r8.dblVal);
        text = buf;
    }
    return "vt " + std::to_string(v.vt) + " " + text;
}

// Compares by storage width, so signed and unsigned types of one size compare through the same
// union member and their bit patterns must match. VT_R8 compares exactly, so a NaN never matches.
// VT_DATE allows 1e-9 of a day, about 86 microseconds, because dates built from fractions of a day
// can differ in the last bits.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_I1:
        case VT_UI1:
            return a.bVal == b.bVal;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return a.uiVal == b.uiVal;
        case VT_R4:
            return a.fltVal == b.fltVal;
        case VT_R8:
            return a.dblVal == b.dblVal;
        case VT_DATE:
            return std::fabs(a.date - b.date) < 1e-9;
        case VT_BSTR:
            return BstrView(a.bstrVal) == BstrView(b.bstrVal);
        case VT_I8:
        case VT_UI8:
        case VT_CY:
            return a.ullVal == b.ullVal;
        default:
            // The remaining types are 32 bits wide: VT_I4, VT_UI4, VT_INT, VT_UINT and VT_ERROR.
            return a.ulVal == b.ulVal;
    }
}

// ---- locale environment ----

// Every test starts from the C locale and gets its environment back afterwards.
class VariantTest : public ::testing::Test {
  protected:
    // Every variable is recorded, an absent one as nullopt, so TearDown can unset whatever a test
    // added. Forcing LC_ALL=C then keeps the machine's own LANG or category settings out of
    // LOCALE_USER_DEFAULT.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG", "LOCPATH"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
        setenv("LC_ALL", "C", 1);
    }
    // Restores in the order saved; a variable that was absent before the test is removed again.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // LC_ALL is removed because it would override LANG; the generated-locale test shows LC_NUMERIC
    // and LC_TIME still take precedence over LANG for their kind of value.
    static void UseUserLocale(const char* lang) {
        unsetenv("LC_ALL");
        setenv("LANG", lang, 1);
    }

  private:
    // Each variable name with its value before the test, or nullopt if it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Case {
    Variant from;
    VARTYPE to;
    HRESULT hr;
    Variant expect;  // ignored when hr fails
    // Passed as the dwFlags argument, for example VARIANT_ALPHABOOL to get words for booleans.
    USHORT flags = 0;
};

// HRESULTs are compared by name so a failure shows readable codes, and the row index in each
// message points back into the table. The value is compared only when both the call and the
// expectation succeeded, so the expect of a failing row is never read.
void RunCases(const std::vector<Case>& cases, LCID lcid) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        Variant out;
        HRESULT hr = VariantChangeTypeEx(&out, &c.from, lcid, c.flags, c.to);
        EXPECT_EQ(HResultName(hr), HResultName(c.hr))
            << "case " << i << ": " << Describe(c.from) << " -> vt " << c.to;
        if (SUCCEEDED(hr) && SUCCEEDED(c.hr)) {
            EXPECT_TRUE(SameValue(out, c.expect)) << "case " << i << ": " << Describe(c.from) << " gave "
                                                  << Describe(out) << ", expected " << Describe(c.expect);
        }
    }
}

// Short names keep each table row on one line.
constexpr HRESULT OVF = DISP_E_OVERFLOW;
constexpr HRESULT MISMATCH = DISP_E_TYPEMISMATCH;

TEST_F(VariantTest, NumericWideningNarrowingAndRounding) {
    // Each integer width is tested just inside and just outside its range. Reals round half to
    // even before the range check, so 2.5 gives 2, 3.5 gives 4, and 32767.5 rounds to 32768 and
    // overflows VT_I2 although 32767 fits. UINT64 max becomes the nearest double, 2^64. NaN counts
    // as overflow.
    RunCases(
        {
            {Make(VT_I4, 70000), VT_I2, OVF, {}},
            {Make(VT_I4, -128), VT_I1, S_OK, Make(VT_I1, -128)},
            {Make(VT_I4, -129), VT_I1, OVF, {}},
            {Make(VT_I4, 255), VT_UI1, S_OK, Make(VT_UI1, 255)},
            {Make(VT_I4, 256), VT_UI1, OVF, {}},
            {Make(VT_I4, -1), VT_UI4, OVF, {}},
            {Make(VT_UI4, 4294967295.0), VT_I4, OVF, {}},
            {Make(VT_UI4, 4294967295.0), VT_I8, S_OK, I8(4294967295LL)},
            {Make(VT_I2, -5), VT_INT, S_OK, Make(VT_INT, -5)},
            {Make(VT_UINT, 7), VT_UI2, S_OK, Make(VT_UI2, 7)},
            {I8(std::numeric_limits<std::int64_t>::min()), VT_UI8, OVF, {}},
            {UI8(std::numeric_limits<std::uint64_t>::max()), VT_I8, OVF, {}},
            {UI8(std::numeric_limits<std::uint64_t>::max()), VT_R8, S_OK,
             Make(VT_R8, 18446744073709551616.0)},
            {I8(std::numeric_limits<std::int64_t>::max()), VT_I4, OVF, {}},
            // Reals to integers round half to even.
            {Make(VT_R8, 2.5), VT_I4, S_OK, Make(VT_I4, 2)},
            {Make(VT_R8, 3.5), VT_I4, S_OK, Make(VT_I4, 4)},
            {Make(VT_R8, -2.5), VT_I4, S_OK, Make(VT_I4, -2)},
            {Make(VT_R8, -3.5), VT_I4, S_OK, Make(VT_I4, -4)},
            {Make(VT_R8, 2.4999), VT_I4, S_OK, Make(VT_I4, 2)},
            {Make(VT_R8, 2.5001), VT_I4, S_OK, Make(VT_I4, 3)},
            {Make(VT_R4, 0.5), VT_UI1, S_OK, Make(VT_UI1, 0)},
            {Make(VT_R8, 32766.5), VT_I2, S_OK, Make(VT_I2, 32766)},
            {Make(VT_R8, 32767.5), VT_I2, OVF, {}},  // rounds to 32768
            {Make(VT_R8, -0.4), VT_UI1, S_OK, Make(VT_UI1, 0)},
            {Make(VT_R8, -0.6), VT_UI1, OVF, {}},
            {Make(VT_R8, 1e10), VT_I4, OVF, {}},
            {Make(VT_R8, 9223372036854775808.0), VT_I8, OVF, {}},
            {Make(VT_R8, std::nan("")), VT_I4, OVF, {}},
            {Make(VT_R8, 1e39), VT_R4, OVF, {}},
            {Make(VT_R8, 0.1), VT_R4, S_OK, Make(VT_R4, 0.1)},
            {Make(VT_R4, 0.1), VT_R8, S_OK, Make(VT_R8, static_cast<double>(0.1f))},
            {Make(VT_I4, 0), VT_BOOL, S_OK, Make(VT_BOOL, 0)},
            {Make(VT_R8, 0.25), VT_BOOL, S_OK, Make(VT_BOOL, 1)},
            {Make(VT_BOOL, 1), VT_I4, S_OK, Make(VT_I4, -1)},
            {Make(VT_BOOL, 1), VT_UI1, S_OK, Make(VT_UI1, 255)},
            {Make(VT_BOOL, 1), VT_R8, S_OK, Make(VT_R8, -1)},
            {Make(VT_BOOL, 0), VT_UI4, S_OK, Make(VT_UI4, 0)},
        },
        LOCALE_USER_DEFAULT);
}

TEST_F(VariantTest, CurrencyIsScaledAndRoundedHalfToEven) {
    // Currency is the value times 10000, rounded half to even at the fourth decimal: 0.00005 is
    // half a unit and goes to 0, while 0.00015 goes to 2. Back to integers, the count is divided
    // by 10000 with the same rule: 125000 (12.5) gives 12, 135000 (13.5) gives 14, and -125001
    // (-12.5001) gives -13. The smallest count, -922337203685477.5808, gives -922337203685478.
    RunCases(
        {
            {Make(VT_I4, 5), VT_CY, S_OK, Cy(50000)},
            {Make(VT_R8, 2.5), VT_CY, S_OK, Cy(25000)},
            {Make(VT_R8, 1.23456), VT_CY, S_OK, Cy(12346)},
            {Text("0.00005"), VT_CY, S_OK, Cy(0)},
            {Text("0.00015"), VT_CY, S_OK, Cy(2)},
            {Text("-0.00025"), VT_CY, S_OK, Cy(-2)},
            {Text("922337203685477.5807"), VT_CY, S_OK, Cy(std::numeric_limits<std::int64_t>::max())},
            {Text("922337203685477.5808"), VT_CY, OVF, {}},
            {I8(std::numeric_limits<std::int64_t>::max()), VT_CY, OVF, {}},
            {Make(VT_R8, 1e300), VT_CY, OVF, {}},
            {Cy(125000), VT_I4, S_OK, Make(VT_I4, 12)},
            {Cy(135000), VT_I4, S_OK, Make(VT_I4, 14)},
            {Cy(-125001), VT_I4, S_OK, Make(VT_I4, -13)},
            {Cy(std::numeric_limits<std::int64_t>::min()), VT_I8, S_OK, I8(-922337203685478LL)},
            {Cy(125000), VT_R8, S_OK, Make(VT_R8, 12.5)},
            {Cy(125000), VT_BSTR, S_OK, Text("12.5")},
            {Cy(-30000), VT_BSTR, S_OK, Text("-3")},
            {Cy(1), VT_BSTR, S_OK, Text("0.0001")},
            {Cy(0), VT_BOOL, S_OK, Make(VT_BOOL, 0)},
        },
        LOCALE_USER_DEFAULT);
}

TEST_F(VariantTest, NumbersToTextAsOlePrintsThem) {
    // Reals are printed with at most 15 significant digits for VT_R8 and 7 for VT_R4, with no
    // trailing zeros. 1e20 and 1e-5 take the exponent form with a sign and two exponent digits,
    // while 0.0001 and a 15-digit integer stay plain. Negative zero prints as 0. Booleans print as
    // -1 and 0 unless a flag asks for the words.
    RunCases(
        {
            {Make(VT_R8, 12.5), VT_BSTR, S_OK, Text("12.5")},
            {Make(VT_R8, 0.1), VT_BSTR, S_OK, Text("0.1")},
            {Make(VT_R8, 100), VT_BSTR, S_OK, Text("100")},
            {Make(VT_R8, -0.0), VT_BSTR, S_OK, Text("0")},
            {Make(VT_R8, 1e20), VT_BSTR, S_OK, Text("1E+20")},
            {Make(VT_R8, 1e-5), VT_BSTR, S_OK, Text("1E-05")},
            {Make(VT_R8, 0.0001), VT_BSTR, S_OK, Text("0.0001")},
            {Make(VT_R8, 3.14159265358979), VT_BSTR, S_OK, Text("3.14159265358979")},
            {Make(VT_R8, 1.0 / 3.0), VT_BSTR, S_OK, Text("0.333333333333333")},
            {Make(VT_R8, 123456789012345678.0), VT_BSTR, S_OK, Text("1.23456789012346E+17")},
            {Make(VT_R8, 123456789012345.0), VT_BSTR, S_OK, Text("123456789012345")},
            {Make(VT_R8, -2.75), VT_BSTR, S_OK, Text("-2.75")},
            {Make(VT_R4, 3.14159265), VT_BSTR, S_OK, Text("3.141593")},
            {Make(VT_R4, 0.1), VT_BSTR, S_OK, Text("0.1")},
            {Make(VT_I1, -5), VT_BSTR, S_OK, Text("-5")},
            {Make(VT_UI1, 200), VT_BSTR, S_OK, Text("200")},
            {I8(std::numeric_limits<std::int64_t>::min()), VT_BSTR, S_OK, Text("-9223372036854775808")},
            {UI8(std::numeric_limits<std::uint64_t>::max()), VT_BSTR, S_OK, Text("18446744073709551615")},
            {Make(VT_BOOL, 1), VT_BSTR, S_OK, Text("-1")},
            {Make(VT_BOOL, 0), VT_BSTR, S_OK, Text("0")},
            {Make(VT_BOOL, 1), VT_BSTR, S_OK, Text("True"), VARIANT_ALPHABOOL},
            {Make(VT_BOOL, 0), VT_BSTR, S_OK, Text("False"), VARIANT_ALPHABOOL},
            {Make(VT_BOOL, 1), VT_BSTR, S_OK, Text("True"), VARIANT_LOCALBOOL},
        },
        LOCALE_USER_DEFAULT);
}

TEST_F(VariantTest, TextToNumbers) {
    // Parsing allows blanks around the number, a sign, an exponent, and commas as digit grouping
    // anywhere in this locale, so "12,5" is 125. Results round half to even like reals do: "12.5"
    // gives 12 and "25e-1" gives 2. Underflow yields 0 and out-of-range values give
    // DISP_E_OVERFLOW. Empty text, blank text or any leftover character is a type mismatch.
    RunCases(
        {
            {Text("  42  "), VT_I4, S_OK, Make(VT_I4, 42)},
            {Text("-17"), VT_I2, S_OK, Make(VT_I2, -17)},
            {Text("+5"), VT_UI1, S_OK, Make(VT_UI1, 5)},
            {Text("1,234"), VT_I4, S_OK, Make(VT_I4, 1234)},
            {Text("1,234,567.25"), VT_R8, S_OK, Make(VT_R8, 1234567.25)},
            {Text("12.5"), VT_I4, S_OK, Make(VT_I4, 12)},
            {Text("13.5"), VT_I4, S_OK, Make(VT_I4, 14)},
            {Text("0.5"), VT_I4, S_OK, Make(VT_I4, 0)},
            {Text("-0.5"), VT_UI4, S_OK, Make(VT_UI4, 0)},
            {Text(".5"), VT_R8, S_OK, Make(VT_R8, 0.5)},
            {Text("5."), VT_R8, S_OK, Make(VT_R8, 5)},
            {Text("1e3"), VT_I4, S_OK, Make(VT_I4, 1000)},
            {Text("1.5E+2"), VT_R8, S_OK, Make(VT_R8, 150)},
            {Text("25e-1"), VT_I4, S_OK, Make(VT_I4, 2)},
            {Text("0.1"), VT_R8, S_OK, Make(VT_R8, 0.1)},
            {Text("1e-400"), VT_R8, S_OK, Make(VT_R8, 0)},
            {Text("9223372036854775807"), VT_I8, S_OK, I8(std::numeric_limits<std::int64_t>::max())},
            {Text("-9223372036854775808"), VT_I8, S_OK, I8(std::numeric_limits<std::int64_t>::min())},
            {Text("18446744073709551615"), VT_UI8, S_OK, UI8(std::numeric_limits<std::uint64_t>::max())},
            {Text("9223372036854775808"), VT_I8, OVF, {}},
            {Text("18446744073709551616"), VT_UI8, OVF, {}},
            {Text("40000"), VT_I2, OVF, {}},
            {Text("-1"), VT_UI2, OVF, {}},
            {Text("1e400"), VT_R8, OVF, {}},
            {Text("1e999999999999"), VT_I4, OVF, {}},
            {Text("3.5e38"), VT_R4, OVF, {}},
            {Text(""), VT_I4, MISMATCH, {}},
            {Text("   "), VT_R8, MISMATCH, {}},
            {Text("abc"), VT_I4, MISMATCH, {}},
            {Text("12abc"), VT_I4, MISMATCH, {}},
            {Text("1e"), VT_R8, MISMATCH, {}},
            {Text("1 2"), VT_I4, MISMATCH, {}},
            {Text("--1"), VT_I4, MISMATCH, {}},
            {Text(","), VT_I4, MISMATCH, {}},
            {Text("1.2.3"), VT_R8, MISMATCH, {}},
            {Text("12,5"), VT_R8, S_OK, Make(VT_R8, 125)},  // ',' groups digits here
        },
        LOCALE_USER_DEFAULT);
}

TEST_F(VariantTest, BooleansEmptyNullAndErrors) {
    // Booleans parse from true or false in any case or from any number, but other words fail, and
    // "True" is not a number. Empty converts to the zero of each type listed, to "" and to Null.
    // Null converts only to Empty, though any value converts to Empty. VT_ERROR trades with
    // integers but not with text or reals. The targets 15, VT_BYREF|VT_I4 and 0x1000|VT_I4 are bad
    // types, not mismatches.
    RunCases(
        {
            {Text("true"), VT_BOOL, S_OK, Make(VT_BOOL, 1)},
            {Text(" FALSE "), VT_BOOL, S_OK, Make(VT_BOOL, 0)},
            {Text("True"), VT_BOOL, S_OK, Make(VT_BOOL, 1)},
            {Text("0"), VT_BOOL, S_OK, Make(VT_BOOL, 0)},
            {Text("2.5"), VT_BOOL, S_OK, Make(VT_BOOL, 1)},
            {Text("yes"), VT_BOOL, MISMATCH, {}},
            {Text("True"), VT_I4, MISMATCH, {}},
            {Empty(), VT_I4, S_OK, Make(VT_I4, 0)},
            {Empty(), VT_R8, S_OK, Make(VT_R8, 0)},
            {Empty(), VT_BSTR, S_OK, Text("")},
            {Empty(), VT_BOOL, S_OK, Make(VT_BOOL, 0)},
            {Empty(), VT_DATE, S_OK, Make(VT_DATE, 0)},
            {Empty(), VT_NULL, S_OK, Null()},
            {Null(), VT_EMPTY, S_OK, Empty()},
            {Null(), VT_I4, MISMATCH, {}},
            {Null(), VT_BSTR, MISMATCH, {}},
            {Null(), VT_BOOL, MISMATCH, {}},
            {Make(VT_I4, 3), VT_NULL, MISMATCH, {}},
            {Make(VT_I4, 3), VT_EMPTY, S_OK, Empty()},
            {Make(VT_ERROR, static_cast<double>(DISP_E_TYPEMISMATCH)), VT_I4, S_OK,
             Make(VT_I4, static_cast<double>(DISP_E_TYPEMISMATCH))},
            {Make(VT_I4, 5), VT_ERROR, S_OK, Make(VT_ERROR, 5)},
            {Make(VT_ERROR, 5), VT_BSTR, MISMATCH, {}},
            {Make(VT_R8, 5), VT_ERROR, MISMATCH, {}},
            {Make(VT_I4, 1), VT_UNKNOWN, MISMATCH, {}},
            {Make(VT_I4, 1), VT_ARRAY | VT_I4, MISMATCH, {}},
            {Make(VT_I4, 1), 15, DISP_E_BADVARTYPE, {}},
            {Make(VT_I4, 1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, {}},
            {Make(VT_I4, 1), 0x1000 | VT_I4, DISP_E_BADVARTYPE, {}},
        },
        LOCALE_USER_DEFAULT);
}

TEST_F(VariantTest, DatesInTheUsForm) {
    // 36526 is 1 January 2000.
    const double oneOhTwoPm = (13 * 3600 + 2 * 60 + 3) / 86400.0;
    // US text is month/day/year with a 12-hour clock, and a part that is zero is left out: a whole
    // day prints no time, and day 0 prints only the time. A negative date counts the day back but
    // the fraction forward, so -1.25 is 12/29/1899 at 6 AM. A date converts to an integer half to
    // even: 36526.5 gives 36526 and 36527.5 gives 36528.
    RunCases(
        {
            {Make(VT_DATE, 36526), VT_BSTR, S_OK, Text("1/1/2000")},
            {Make(VT_DATE, 36527 + oneOhTwoPm), VT_BSTR, S_OK, Text("1/2/2000 1:02:03 PM")},
            {Make(VT_DATE, 36526.5), VT_BSTR, S_OK, Text("1/1/2000 12:00:00 PM")},
            {Make(VT_DATE, 0.75), VT_BSTR, S_OK, Text("6:00:00 PM")},
            {Make(VT_DATE, 0), VT_BSTR, S_OK, Text("12:00:00 AM")},
            {Make(VT_DATE, -1.25), VT_BSTR, S_OK, Text("12/29/1899 6:00:00 AM")},
            {Make(VT_DATE, 2958465), VT_BSTR, S_OK, Text("12/31/9999")},
            {Make(VT_DATE, 36526 + 0.99999999), VT_BSTR, S_OK, Text("1/2/2000")},  // rounds to the next day
            {Make(VT_DATE, 1e7), VT_BSTR, OVF, {}},
            {Text("1/2/2000 1:02:03 PM"), VT_DATE, S_OK, Make(VT_DATE, 36527 + oneOhTwoPm)},
            {Text("2000-01-02T13:02:03"), VT_DATE, S_OK, Make(VT_DATE, 36527 + oneOhTwoPm)},
            {Text("2000-01-02 13:02:03"), VT_DATE, S_OK, Make(VT_DATE, 36527 + oneOhTwoPm)},
            {Text(" 1/1/2000 "), VT_DATE, S_OK, Make(VT_DATE, 36526)},
            {Text("1/1/00"), VT_DATE, S_OK, Make(VT_DATE, 36526)},
            {Text("13:00"), VT_DATE, S_OK, Make(VT_DATE, 13.0 / 24)},
            {Text("12:30 am"), VT_DATE, S_OK, Make(VT_DATE, 0.5 / 24)},
            {Text("12/29/1899 6:00:00 AM"), VT_DATE, S_OK, Make(VT_DATE, -1.25)},
            {Text("2/29/2000"), VT_DATE, S_OK, Make(VT_DATE, 36585)},
            {Text("2/29/2001"), VT_DATE, MISMATCH, {}},
            {Text("13/1/2000"), VT_DATE, MISMATCH, {}},
            {Text("25:00"), VT_DATE, MISMATCH, {}},
            {Text("13:00 PM"), VT_DATE, MISMATCH, {}},
            {Text("1/2"), VT_DATE, MISMATCH, {}},
            {Text("tomorrow"), VT_DATE, MISMATCH, {}},
            {Make(VT_DATE, 36526.5), VT_R8, S_OK, Make(VT_R8, 36526.5)},
            {Make(VT_DATE, 36526.5), VT_I4, S_OK, Make(VT_I4, 36526)},
            {Make(VT_DATE, 36527.5), VT_I4, S_OK, Make(VT_I4, 36528)},
            {Make(VT_I4, 36526), VT_DATE, S_OK, Make(VT_DATE, 36526)},
            {Make(VT_R8, 1e7), VT_DATE, OVF, {}},
            {Make(VT_R8, -700000), VT_DATE, OVF, {}},
            {Make(VT_BOOL, 1), VT_DATE, S_OK, Make(VT_DATE, -1)},
        },
        LOCALE_USER_DEFAULT);
}

// German conventions through the locale id work whether or not de_DE is installed here.
TEST_F(VariantTest, DecimalCommaThroughTheGermanLocaleId) {
    // Passed directly as the lcid, so these rows get this id's conventions no matter what the
    // environment says.
    constexpr LCID kGerman = 0x0407;
    // Here the comma is the decimal mark and the point groups digits: "1.234,5" is 1234.5 and
    // "12.5" is 125. The exponent keeps its "E", dates print as two-digit day.month.year with a
    // 24-hour time, and ISO dates still parse.
    RunCases(
        {
            {Make(VT_R8, 12.5), VT_BSTR, S_OK, Text("12,5")},
            {Make(VT_R4, 0.25), VT_BSTR, S_OK, Text("0,25")},
            {Make(VT_R8, 1e20), VT_BSTR, S_OK, Text("1E+20")},
            {Make(VT_R8, -1.5e-7), VT_BSTR, S_OK, Text("-1,5E-07")},
            {Cy(125000), VT_BSTR, S_OK, Text("12,5")},
            {Text("12,5"), VT_R8, S_OK, Make(VT_R8, 12.5)},
            {Text("1.234,5"), VT_R8, S_OK, Make(VT_R8, 1234.5)},
            {Text("12.5"), VT_R8, S_OK, Make(VT_R8, 125)},  // '.' groups digits here
            {Text("2,5"), VT_I4, S_OK, Make(VT_I4, 2)},
            {Text("0,00015"), VT_CY, S_OK, Cy(2)},
            {Text("1,2,3"), VT_R8, MISMATCH, {}},
            {Make(VT_DATE, 36527 + 13.05 / 24), VT_BSTR, S_OK, Text("02.01.2000 13:03:00")},
            {Make(VT_DATE, 36527), VT_BSTR, S_OK, Text("02.01.2000")},
            {Make(VT_DATE, 0.25), VT_BSTR, S_OK, Text("06:00:00")},
            {Text("2.1.2000 13:03"), VT_DATE, S_OK, Make(VT_DATE, 36527 + 13.05 / 24)},
            {Text("2000-01-02"), VT_DATE, S_OK, Make(VT_DATE, 36527)},
        },
        kGerman);
    // The invariant locale keeps the point whatever the user's locale is.
    UseUserLocale("de_DE.UTF-8");
    // LOCALE_INVARIANT is checked after the user locale becomes German, to show it does not read
    // the environment.
    RunCases({{Make(VT_R8, 12.5), VT_BSTR, S_OK, Text("12.5")}}, LOCALE_INVARIANT);
}

// Builds de_DE.UTF-8 into a private folder that LOCPATH points at, so the test needs no
// system-wide locale; skips when localedef or the locale sources are missing.
class GeneratedLocaleTest : public VariantTest {
  protected:
    // Runs once for the suite. The folder name carries the pid so concurrent runs do not share it.
    // The command's output is discarded, so available_ is true only if localedef exited with 0 and
    // the locale folder exists.
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("orvalis-locale-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        available_ = std::system(cmd.c_str()) == 0 && fs::exists(dir_ / "de_DE.UTF-8");
    }
    // The error_code overload keeps a missing or half-built folder from throwing during teardown.
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The base SetUp runs first so the environment is saved and later restored even when the test
    // is skipped.
    void SetUp() override {
        VariantTest::SetUp();
        if (!available_)
            GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (Debian package 'locales')";
        // Set after the base SetUp has cleared LOCPATH, so locale lookups find the folder built
        // for this suite.
        setenv("LOCPATH", dir_.c_str(), 1);
    }

    // Static inline so the suite-level setup and every test share one folder and one availability
    // flag.
    static inline fs::path dir_;
    static inline bool available_ = false;
};

// On failure the HRESULT's name is returned in place of the text, so a failing EXPECT_EQ shows the
// error.
std::string TextOf(const VARIANT& v) {
    std::string out;
    HRESULT hr = VariantToText(v, &out);
    return SUCCEEDED(hr) ? out : HResultName(hr);
}

// One test, because building the locale takes seconds.
TEST_F(GeneratedLocaleTest, UserLocaleComesFromLcAllThenCategoryThenLang) {
    UseUserLocale("de_DE.UTF-8");
    EXPECT_EQ(TextOf(Variant(12.5)), "12,5");
    Variant v("1.234,5");
    // VariantChangeType takes no locale id, so it follows the user locale set just above; source
    // and destination are the same variant.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_R8), S_OK);
    EXPECT_EQ(v.dblVal, 1234.5);
    EXPECT_EQ(TextOf(Make(VT_DATE, 36527)), "02.01.2000");

    // With LC_ALL back, both numbers and dates use the C conventions again.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(TextOf(Variant(12.5)), "12.5");  // LC_ALL wins over LANG

    unsetenv("LC_ALL");
    setenv("LANG", "C", 1);
    // With LANG as C, only LC_NUMERIC gives German numbers, which shows the category outranks
    // LANG.
    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    EXPECT_EQ(TextOf(Variant(12.5)), "12,5");
    EXPECT_EQ(TextOf(Make(VT_DATE, 36527)), "1/2/2000");  // dates follow LC_TIME, then LANG

    setenv("LC_TIME", "de_DE.UTF-8", 1);
    EXPECT_EQ(TextOf(Make(VT_DATE, 36527)), "02.01.2000");
}

TEST_F(VariantTest, UninstalledUserLocaleStillUsesItsConventions) {
    // An empty locale folder: no locale data can be found, so the built-in conventions apply.
    fs::path empty = fs::temp_directory_path() / ("orvalis-nolocale-" + std::to_string(::getpid()));
    // The folder is created empty and removed at the end; the fixture restores LOCPATH afterwards.
    fs::create_directories(empty);
    setenv("LOCPATH", empty.c_str(), 1);
    UseUserLocale("de_DE.UTF-8");
    EXPECT_EQ(TextOf(Variant(12.5)), "12,5");
    UseUserLocale("xx_YY.UTF-8");  // unknown: the C conventions
    EXPECT_EQ(TextOf(Variant(12.5)), "12.5");
    fs::remove_all(empty);
}

// ---- ownership, copies, in-place conversion ----

class CountedUnknown : public IUnknown {
  public:
    // Hands out only IUnknown and counts that reference first, so the caller's later Release
    // balances it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *ppv = this;
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override { return refs_.Sub(); }  // owned by the test, never deleted
    ULONG Count() const { return refs_.Get(); }

  private:
    // Lives on the test's stack, and Release never deletes, so a count of zero can be checked
    // after every owner has let go.
    RefCount refs_;
};

TEST_F(VariantTest, FailedConversionLeavesDestinationUntouched) {
    // A mismatch must leave the destination's string as it was, not cleared.
    Variant dest("keep");
    Variant src("not a number");
    EXPECT_EQ(VariantChangeType(&dest, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(BstrView(dest.bstrVal), "keep");

    // The in-place form keeps the source's type and value when the conversion overflows.
    Variant big = Make(VT_R8, 1e10);
    EXPECT_EQ(big.ChangeType(VT_I4), DISP_E_OVERFLOW);
    EXPECT_EQ(big.vt, VT_R8);
    EXPECT_EQ(big.dblVal, 1e10);
}

TEST_F(VariantTest, ConversionInPlaceReleasesTheOldValue) {
    Variant v("  42 ");
    // Surrounding blanks are accepted as in the text tables, and the old string is released when
    // the value becomes an integer.
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(v.bstrVal), "42");
    // Converting a string to a string in place must still read the old text; if it were freed
    // before being copied, this would show it.
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);  // same type in place
    EXPECT_EQ(BstrView(v.bstrVal), "42");
}

TEST_F(VariantTest, ByRefSourcesConvertTheValueTheyPointAt) {
    std::int32_t number = 7;
    // A raw VARIANT, not a Variant, so nothing tries to free the locals it points at when the
    // scope ends.
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &number;
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), "7");

    Bstr text("2.5");
    // A borrowed copy of the pointer; text keeps ownership and frees the string.
    BSTR raw = text.Get();
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &raw;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 2.5);

    Variant inner("3");
    ref.vt = VT_BYREF | VT_VARIANT;
    ref.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_UI1), S_OK);
    EXPECT_EQ(out.bVal, 3);

    // Converting a reference in place replaces it and leaves the referenced value alone.
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &number;
    // Source and destination are the same variant: the reference is replaced by a VT_R8 value, and
    // number, which it pointed at, keeps 7.
    ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(ref.vt, VT_R8);
    EXPECT_EQ(ref.dblVal, 7.0);
    EXPECT_EQ(number, 7);

    ref.vt = VT_BYREF | VT_I4;
    // A null reference must make the conversion fail rather than be read.
    ref.plVal = nullptr;
    EXPECT_TRUE(FAILED(VariantChangeType(&out, &ref, 0, VT_R8)));
}

TEST_F(VariantTest, ClearReleasesWhatTheVariantOwns) {
    // The count starts at zero; the AddRef below stands for the variant's one reference, which
    // Clear must give back.
    CountedUnknown unk;
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &unk;
    unk.AddRef();
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(unk.Count(), 0u);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString("freed by VariantClear");  // the leak checker watches this
    ASSERT_EQ(VariantClear(&v), S_OK);

    v.vt = VT_ARRAY | VT_BSTR;
    // A two-element vector whose second slot gets a string; clearing the variant has to free the
    // array along with its strings.
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 1;
    Bstr element("element");
    ASSERT_EQ(SafeArrayPutElement(v.parray, &i, element.Get()), S_OK);
    ASSERT_EQ(VariantClear(&v), S_OK);

    // A reference points at storage the caller owns, so Clear drops only the reference, and the
    // string survives to be freed here.
    BSTR notOwned = SysAllocString("not owned");
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &notOwned;
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(BstrView(notOwned), "not owned");
    SysFreeString(notOwned);

    // Vt 15 is reported as DISP_E_BADVARTYPE by Clear as well as by conversion.
    v.vt = 15;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST_F(VariantTest, CopyIsDeepAndCopyIndFollowsReferences) {
    // Declared outside the inner scope so the final count shows that every Variant copy released
    // its reference when destroyed.
    CountedUnknown unk;
    {
        Variant a("text");
        Variant b;
        ASSERT_EQ(VariantCopy(&b, &a), S_OK);
        // A deep copy has its own string buffer; copying a variant onto itself must keep the text.
        EXPECT_NE(a.bstrVal, b.bstrVal);
        EXPECT_EQ(BstrView(b.bstrVal), "text");
        EXPECT_EQ(VariantCopy(&b, &b), S_OK);
        EXPECT_EQ(BstrView(b.bstrVal), "text");

        Variant u;
        u.vt = VT_UNKNOWN;
        u.punkVal = &unk;
        unk.AddRef();
        // The copy constructor adds a reference: one for u, one for u2.
        Variant u2 = u;
        EXPECT_EQ(unk.Count(), 2u);

        Variant arr;
        arr.vt = VT_ARRAY | VT_VARIANT;
        arr.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
        LONG i = 0;
        ASSERT_EQ(SafeArrayPutElement(arr.parray, &i, &a), S_OK);
        // Copying an array copies the array itself; the element read back from the copy still
        // holds the text.
        Variant arr2 = arr;
        EXPECT_NE(arr.parray, arr2.parray);
        Variant got;
        ASSERT_EQ(SafeArrayGetElement(arr2.parray, &i, &got), S_OK);
        EXPECT_EQ(BstrView(got.bstrVal), "text");

        double d = 4.5;
        VARIANT ref;
        ref.vt = VT_BYREF | VT_R8;
        ref.pdblVal = &d;
        Variant shallow, deep;
        // VariantCopy keeps the reference and its pointer, while VariantCopyInd copies the
        // pointed-at value and drops VT_BYREF.
        ASSERT_EQ(VariantCopy(&shallow, &ref), S_OK);
        EXPECT_EQ(shallow.vt, VT_BYREF | VT_R8);
        EXPECT_EQ(shallow.pdblVal, &d);
        ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
        EXPECT_EQ(deep.vt, VT_R8);
        EXPECT_EQ(deep.dblVal, 4.5);

        BSTR s = a.bstrVal;
        ref.vt = VT_BYREF | VT_BSTR;
        ref.pbstrVal = &s;
        // For a string reference, VariantCopyInd allocates a new string and does not share s.
        ASSERT_EQ(VariantCopyInd(&deep, &ref), S_OK);
        EXPECT_NE(deep.bstrVal, s);
        EXPECT_EQ(BstrView(deep.bstrVal), "text");
    }
    // Zero here means u and u2 each released their reference when the scope closed.
    EXPECT_EQ(unk.Count(), 0u);
}

TEST_F(VariantTest, DispatchBecomesUnknownThroughQueryInterface) {
    // The object is stored under VT_DISPATCH but answers only IUnknown, which is all the
    // conversion asks it for.
    CountedUnknown obj;
    Variant v;
    v.vt = VT_DISPATCH;
    v.punkVal = &obj;
    obj.AddRef();
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, &obj);
    // Two references: v's, and the one QueryInterface added for out.
    EXPECT_EQ(obj.Count(), 2u);
    // Other targets from an interface are mismatches; out keeps the interface from the earlier
    // conversion, and the two Clear calls below bring the count back to 0.
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    out.Clear();
    v.Clear();
    EXPECT_EQ(obj.Count(), 0u);
}

TEST_F(VariantTest, ToTextFailsForValuesWithoutText) {
    // A failing conversion leaves s as it was; Empty gives an empty string.
    std::string s = "unchanged";
    EXPECT_EQ(VariantToText(Null(), &s), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantToText(Make(VT_ERROR, 1), &s), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(s, "unchanged");
    EXPECT_EQ(VariantToText(Empty(), &s), S_OK);
    EXPECT_EQ(s, "");
    // The three-byte view keeps its embedded NUL, because the text is carried with its length
    // rather than ending at the first zero.
    EXPECT_EQ(VariantToText(Variant(std::string_view("a\0b", 3)), &s), S_OK);
    EXPECT_EQ(s, std::string("a\0b", 3));
}

}  // namespace
