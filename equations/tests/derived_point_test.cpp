/*
 * Tests the evaluator object through its interface. Putting an equation rewrites its val
 * references and lists the names used, put_Value feeds values that reach the script as text, and
 * ExecuteCode runs the compiled equation and converts the result to a VARIANT. The helpers wrap
 * calls the tests repeat; ItemsUsed walks the name iterator, starting it with VARIANT_TRUE and
 * continuing with VARIANT_FALSE until a call stops returning S_OK. The cases cover refused
 * equations, number conversion, result types, run-time failures, escaping of names and values, and
 * locale handling.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"

namespace orvalis::equations {
namespace {

ComPtr<IDerivedPoint> NewPoint() {
    ComPtr<IDerivedPoint> p;
    EXPECT_EQ(CDerivedPoint::Create(IID_IDerivedPoint, p.OutVoid()), S_OK);
    return p;
}

HRESULT Put(IDerivedPoint* p, std::string_view equation) {
    return p->put_Equation(Bstr(equation));
}

HRESULT SetValue(IDerivedPoint* p, std::string_view id, const VARIANT& v) {
    return p->put_Value(Bstr(id), v);
}

std::vector<std::string> ItemsUsed(IDerivedPoint* p) {
    std::vector<std::string> out;
    Bstr name;
    for (HRESULT hr = p->get_ItemsUsed(VARIANT_TRUE, &name); hr == S_OK;
         hr = p->get_ItemsUsed(VARIANT_FALSE, &name)) {
        out.push_back(name.Str());
    }
    return out;
}

struct Run {
    HRESULT hr;
    Variant value;
};

Run Execute(IDerivedPoint* p) {
    // hr starts as E_FAIL and value as an empty VARIANT, so the call writes into freshly
    // initialised output.
    Run r{E_FAIL, {}};
    r.hr = p->ExecuteCode(&r.value);
    return r;
}

std::string Text(const VARIANT& v) {
    if (v.vt != VT_BSTR)
        return "<vt " + std::to_string(v.vt) + ">";
    return std::string(BstrView(v.bstrVal));
}

TEST(DerivedPoint, FreshObjectRunsToZero) {
    auto p = NewPoint();
    // The output holds a string before the call, so the test also shows that ExecuteCode replaces
    // it with the I4 zero.
    Variant v("left over");
    EXPECT_EQ(p->ExecuteCode(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0);
    Bstr eq;
    EXPECT_EQ(p->get_Equation(&eq), S_OK);
    EXPECT_TRUE(eq.Empty());
    EXPECT_TRUE(ItemsUsed(p.Get()).empty());
}

TEST(DerivedPoint, PutRewritesAndListsUsedTagsInByteOrder) {
    auto p = NewPoint();
    // Blanks inside the parentheses are dropped, case is kept, and b.x is listed once although it
    // is used twice.
    ASSERT_EQ(Put(p.Get(), "return val( b.x ) + val(B.y) * val(a) - val(b.x);"), S_OK);
    Bstr eq;
    ASSERT_EQ(p->get_Equation(&eq), S_OK);
    EXPECT_EQ(eq.Str(), "return val(\"b.x\") + val(\"B.y\") * val(\"a\") - val(\"b.x\");");
    // Byte order puts the uppercase 'B.y' before the lowercase 'a'.
    EXPECT_EQ(ItemsUsed(p.Get()), (std::vector<std::string>{"B.y", "a", "b.x"}));
    EXPECT_EQ(p->IsDevItemUSed(Bstr("a")), S_OK);
    // Name lookup is exact: it neither folds case nor trims blanks.
    EXPECT_EQ(p->IsDevItemUSed(Bstr("A")), S_FALSE);
    EXPECT_EQ(p->IsDevItemUSed(Bstr(" a")), S_FALSE);

    // The iteration ends with S_FALSE and leaves the output alone.
    Bstr name("keep");
    EXPECT_EQ(p->get_ItemsUsed(VARIANT_FALSE, &name), S_FALSE);
    BSTR raw = nullptr;
    // A raw BSTR is checked too and stays null.
    EXPECT_EQ(p->get_ItemsUsed(VARIANT_FALSE, &raw), S_FALSE);
    EXPECT_EQ(raw, nullptr);
}

TEST(DerivedPoint, EquationWithoutReferencesHasNoUsedTags) {
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(), "return 6*7;"), S_OK);
    BSTR raw = nullptr;
    EXPECT_EQ(p->get_ItemsUsed(VARIANT_TRUE, &raw), S_FALSE);
    auto r = Execute(p.Get());
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.vt, VT_I4);
    EXPECT_EQ(r.value.lVal, 42);
}

TEST(DerivedPoint, RefusedEquations) {
    struct Case {
        const char* equation;
        std::vector<std::string> used;
    };
    const Case cases[] = {
        {"return val(a;", {}},        // no closing ")": the table is emptied
        {"return val(a) +;", {"a"}},  // syntax error
        {"return 1;} }", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        auto p = NewPoint();
        // A valid equation is put first, so each case shows what a refused put does to an object
        // that already had one.
        ASSERT_EQ(Put(p.Get(), "return val(z) + 1;"), S_OK);
        EXPECT_EQ(Put(p.Get(), c.equation), S_FALSE);
        // An unclosed reference empties the list, while a syntax error keeps the names the rewrite
        // found.
        EXPECT_EQ(ItemsUsed(p.Get()), c.used);
        // A refused equation does not run: the failure is reported, not a made-up 0.
        auto r = Execute(p.Get());
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(r.value.vt, VT_I4);
        EXPECT_EQ(r.value.lVal, 0);
    }
    // An unbalanced reference keeps the text as given.
    auto p = NewPoint();
    EXPECT_EQ(Put(p.Get(), "return val( a;"), S_FALSE);
    Bstr eq;
    ASSERT_EQ(p->get_Equation(&eq), S_OK);
    EXPECT_EQ(eq.Str(), "return val( a;");
}

TEST(DerivedPoint, ValuesReachTheScriptAsText) {
    auto p = NewPoint();
    // The expected text traces as typeof 'string', then the text '21', then '21' * 2 = 42 by
    // conversion, and finally '1' + '2.5' concatenated to '12.5'.
    ASSERT_EQ(
        Put(p.Get(), "return typeof val(a) + ':' + val(a) + ':' + (val(a) * 2) + ':' + (val(b) + val(c));"),
        S_OK);
    EXPECT_EQ(SetValue(p.Get(), "a", Variant(std::int32_t{21})), S_OK);
    EXPECT_EQ(SetValue(p.Get(), "b", Variant("1")), S_OK);
    EXPECT_EQ(SetValue(p.Get(), "c", Variant(2.5)), S_OK);
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "string:21:42:12.5");
}

TEST(DerivedPoint, NumberTextsConvertExactly) {
    // Arithmetic on a value's text gives the same number whether or not the text takes the
    // engine's general conversion (a leading blank forces that one).
    const char* texts[] = {"12.5",
                           "-0",
                           "0.1",
                           "1e21",
                           "1.7976931348623157e308",
                           "1e309",
                           "4.9e-324",
                           "1e-400",
                           "007",
                           "123456789012345678901234567890",
                           "0.30000000000000004",
                           "2.2250738585072011e-308",
                           "1.",
                           "+5",
                           "-.5",
                           "0x1F",
                           "",
                           "12,5",
                           "Infinity"};
    // In the equation below, a takes the plain multiplication and b is forced through the general
    // conversion by a leading blank. Object.is tells -0 from 0 and treats NaN as equal to NaN, so
    // texts such as '-0' or '12,5' give 'same' only when both paths agree.
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(),
                  "var a = val(a) * 1, b = Number(' ' + val(a)); return Object.is(a, b) ? 'same' : a + ' vs "
                  "' + b;"),
              S_OK);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SetValue(p.Get(), "a", Variant(text)), S_OK);
        auto r = Execute(p.Get());
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(Text(r.value), "same");
    }
}

TEST(DerivedPoint, UnknownNamesGiveStarsAndUnknownValuesAreRefused) {
    auto p = NewPoint();
    // 'val (n)' has a blank, so it is not rewritten and calls val with the variable n holding 'b'.
    // Since b is not a name of the equation, put_Value refuses it with S_FALSE. val(a) has no
    // value and gives '0', the unlisted name gives '***', and the two concatenate.
    ASSERT_EQ(Put(p.Get(), "var n = 'b'; return val(a) + val (n);"), S_OK);
    EXPECT_EQ(SetValue(p.Get(), "b", Variant(std::int32_t{5})), S_FALSE);
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "0***");
}

TEST(DerivedPoint, EmptyValueThrowsBadValue) {
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(), "return val(a) + val(b);"), S_OK);
    ASSERT_EQ(SetValue(p.Get(), "a", Variant(std::int32_t{1})), S_OK);
    // Variant() is VT_EMPTY, a value with no text.
    ASSERT_EQ(SetValue(p.Get(), "b", Variant()), S_OK);
    Variant v("old");
    // The failed run still writes I4 0, replacing 'old'.
    EXPECT_EQ(p->ExecuteCode(&v), S_FALSE);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0);

    // The exception is the text "SNMPERR_BADVALUE", which the equation may catch.
    ASSERT_EQ(Put(p.Get(), "try { return val(b); } catch (e) { return e; }"), S_OK);
    ASSERT_EQ(SetValue(p.Get(), "b", Variant()), S_OK);
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "SNMPERR_BADVALUE");
}

TEST(DerivedPoint, ResultTypes) {
    struct Case {
        const char* equation;
        VARTYPE vt;
    };
    // 2147483648 does not fit VT_I4 and becomes VT_R8. -0 becomes VT_R8 because an integer cannot
    // keep its sign. A Number object comes back as VT_I4, and an array comes back as VT_BSTR.
    const Case cases[] = {
        {"return 7;", VT_I4},          {"return -2147483648;", VT_I4},
        {"return 2147483648;", VT_R8}, {"return 0.5;", VT_R8},
        {"return -0;", VT_R8},         {"return 'x';", VT_BSTR},
        {"return true;", VT_BOOL},     {"return null;", VT_NULL},
        {"return;", VT_EMPTY},         {"return new Number(3);", VT_I4},
        {"return [1,2];", VT_BSTR},
    };
    auto p = NewPoint();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        ASSERT_EQ(Put(p.Get(), c.equation), S_OK);
        auto r = Execute(p.Get());
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.value.vt, c.vt);
    }
}

TEST(DerivedPoint, RunTimeErrorsFail) {
    const char* equations[] = {"return undefinedName;", "throw 'x';", "return null.x;",
                               "MyFunc = 1; return 2;"};
    auto p = NewPoint();
    for (const char* eq : equations) {
        SCOPED_TRACE(eq);
        ASSERT_EQ(Put(p.Get(), eq), S_OK);
        auto r = Execute(p.Get());
        if (std::string_view(eq).starts_with("MyFunc")) {
            // Replacing MyFunc from inside only changes the global binding: the run has started.
            EXPECT_EQ(r.hr, S_OK);
            continue;
        }
        // Each of the other equations throws during the run, and ExecuteCode reports S_FALSE with
        // an I4 output.
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(r.value.vt, VT_I4);
    }
}

TEST(DerivedPoint, BandwidthEquationComputesPercent) {
    const char* equation =
        "x1=val(ifInUcastPkts.01)-val(ifInUcastPkts.01$iHist.pre);x1=Math.abs(x1);x2=val(ifInNUcastPkts.01)-"
        "val(ifInNUcastPkts.01$iHist.pre);x2=Math.abs(x2);x=(x1+x2)*16;y1=val(ifInOctets.01)-val(ifInOctets."
        "01$"
        "iHist.pre);y1=Math.abs(y1);y=y1*0.8;t=val(ifOutUcastPkts.01$iHist.dTm);if(t<=0) "
        "t=1;n=val(ifSpeed.01)/"
        "1000;if(n<=0) n=100000000;rv=Math.round(((y+x)/t)/n);if(rv>100) rv=100;return rv;";
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(), equation), S_OK);
    // There are eight distinct names; a $iHist suffix makes a separate name.
    EXPECT_EQ(ItemsUsed(p.Get()).size(), 8u);
    // 1000 packets and 1,000,000 octets in 10 s on a 10 Mbit/s port: (800000 + 16000) / 10 / 10000 = 8.16.
    const std::pair<const char*, double> values[] = {
        {"ifInUcastPkts.01", 1900.0},          {"ifInUcastPkts.01$iHist.pre", 1000.0},
        {"ifInNUcastPkts.01", 200.0},          {"ifInNUcastPkts.01$iHist.pre", 100.0},
        {"ifInOctets.01", 2000000.0},          {"ifInOctets.01$iHist.pre", 1000000.0},
        {"ifOutUcastPkts.01$iHist.dTm", 10.0}, {"ifSpeed.01", 10000000.0},
    };
    for (const auto& [id, value] : values)
        EXPECT_EQ(SetValue(p.Get(), id, Variant(value)), S_OK);
    // Math.round(8.16) gives 8, under the cap of 100.
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.vt, VT_I4);
    EXPECT_EQ(r.value.lVal, 8);
}

TEST(DerivedPoint, QuotesAndScriptInValuesAndNamesAreData) {
    auto p = NewPoint();
    // The name keeps its quote and backslash bytes, both in the list and for put_Value.
    ASSERT_EQ(Put(p.Get(), "return val(a\"b\\c) + '|' + val(x);"), S_OK);
    ASSERT_EQ(ItemsUsed(p.Get()), (std::vector<std::string>{"a\"b\\c", "x"}));
    ASSERT_EQ(SetValue(p.Get(), "a\"b\\c", Variant("1")), S_OK);
    // The value looks like script that would close the function, but it arrives as a plain string
    // and comes back unchanged.
    ASSERT_EQ(SetValue(p.Get(), "x", Variant("\"); } return 666; function q(){ (\"\\")), S_OK);
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "1|\"); } return 666; function q(){ (\"\\");
}

TEST(DerivedPoint, NamesOutsideTheBasicPlaneMatch) {
    auto p = NewPoint();
    // Names containing multi-byte UTF-8 sequences, one of them four bytes long, must match the
    // same bytes given to put_Value.
    ASSERT_EQ(Put(p.Get(), "return val(t\xF0\x9F\x98\x80) + val(\xC3\xA9);"), S_OK);
    ASSERT_EQ(SetValue(p.Get(), "t\xF0\x9F\x98\x80", Variant("1")), S_OK);
    ASSERT_EQ(SetValue(p.Get(), "\xC3\xA9", Variant("2")), S_OK);
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "12");
}

TEST(DerivedPoint, ValueByReferenceIsCopied) {
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(), "return val(a);"), S_OK);
    double d = 1.5;
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference double makes the object read the pointed-to value at the time of the put.
    ref.vt = VT_R8 | VT_BYREF;
    ref.pdblVal = &d;
    ASSERT_EQ(p->put_Value(Bstr("a"), ref), S_OK);
    d = 99;  // the caller's storage changes (or goes away) after the call
    auto r = Execute(p.Get());
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(Text(r.value), "1.5");
}

TEST(DerivedPoint, DecimalCommaOfTheLocaleBecomesAPoint) {
    // Under a locale with a decimal comma, doubles reach the script with a point; texts keep theirs.
    const char* old = std::getenv("LC_ALL");
    const std::string saved = old ? old : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    auto p = NewPoint();
    ASSERT_EQ(Put(p.Get(), "return val(a) + '|' + val(b) + '|' + val(c) + '|' + (val(a) * 2);"), S_OK);
    ASSERT_EQ(SetValue(p.Get(), "a", Variant(12.5)), S_OK);
    Variant f;
    f.vt = VT_R4;
    f.fltVal = 0.25f;
    ASSERT_EQ(SetValue(p.Get(), "b", f), S_OK);
    // A text value keeps its comma: '3,5' passes through as given.
    ASSERT_EQ(SetValue(p.Get(), "c", Variant("3,5")), S_OK);
    auto first = Execute(p.Get());
    auto second = Execute(p.Get());  // values are not given again: same result
    // The environment is restored before any assertion, so a failing assertion cannot leave LC_ALL
    // set for later tests.
    if (old) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    ASSERT_EQ(first.hr, S_OK);
    // 12.5 * 2 = 25 shows that the double's text converts back to a number inside the script.
    EXPECT_EQ(Text(first.value), "12.5|0.25|3,5|25");
    ASSERT_EQ(second.hr, S_OK);
    EXPECT_EQ(Text(second.value), Text(first.value));
}

TEST(DerivedPoint, AnswersItsInterfaces) {
    auto p = NewPoint();
    ComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(p.As(IID_ISupportErrorInfo, &info), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDerivedPoint), S_OK);
    ComPtr<IUnknown> unk;
    EXPECT_EQ(p.As(IID_IUnknown, &unk), S_OK);
    ComPtr<IClassFactory> none;
    EXPECT_EQ(p.As(IID_IClassFactory, &none), E_NOINTERFACE);
    // Null output pointers are refused with E_POINTER.
    EXPECT_EQ(p->ExecuteCode(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Equation(nullptr), E_POINTER);
}

}  // namespace
}  // namespace orvalis::equations
