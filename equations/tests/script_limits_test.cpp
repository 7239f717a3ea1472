// Runs that must not outlive themselves: state left behind, runaway equations, threads.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "equations/derived_point.h"
#include "equations/derived_point_object.h"
#include "equations/script_engine.h"

namespace orvalis::equations {
namespace {

// Creates an object and puts the equation, expecting it to compile.
ComPtr<IDerivedPoint> NewPoint(std::string_view equation) {
    ComPtr<IDerivedPoint> p;
    EXPECT_EQ(CDerivedPoint::Create(IID_IDerivedPoint, p.OutVoid()), S_OK);
    EXPECT_EQ(p->put_Equation(Bstr(equation)), S_OK) << equation;
    return p;
}

// Renders the result as text for comparison; expected is the HRESULT the caller wants from
// ExecuteCode.
std::string RunText(IDerivedPoint* p, HRESULT expected = S_OK) {
    Variant v;
    EXPECT_EQ(p->ExecuteCode(&v), expected);
    if (v.vt == VT_BSTR)
        return std::string(BstrView(v.bstrVal));
    if (v.vt == VT_I4)
        return std::to_string(v.lVal);
    return "<vt " + std::to_string(v.vt) + ">";
}

TEST(ScriptIsolation, NothingSurvivesARun) {
    // Each equation, run twice, must give the same answer as on a fresh engine.
    struct Case {
        const char* equation;
        const char* result;
    };
    // Each case tries a different way to leave state behind: a new global, a property on MyFunc or
    // val, or a changed built-in. Others make a global undeletable, lock or re-parent the global
    // object, or close MyFunc early to declare a global outside it.
    const Case cases[] = {
        {"if (typeof counter == 'undefined') counter = 0; counter++; return counter;", "1"},
        {"var r = typeof x1; x1 = 5; return r;", "undefined"},
        {"MyFunc.calls = (MyFunc.calls || 0) + 1; return MyFunc.calls;", "1"},
        {"Math.abs = function () { return 7; }; return Math.abs(-1);", "1"},
        {"Object.prototype.leak = 1; return ({}).leak === undefined ? 'clean' : 'dirty';", "clean"},
        {"this.y = (this.y || 0) + 1; return y;", "1"},
        {"Object.defineProperty(this, 'fixed', {value: (typeof fixed == 'undefined' ? 1 : 2)}); return "
         "fixed;",
         "1"},
        {"r = typeof fixed; Object.preventExtensions(this); return r;", "undefined"},
        {"r = typeof Object.getPrototypeOf(this).q; Object.setPrototypeOf(this, {q: 1}); return r;",
         "undefined"},
        {"return typeof val + typeof MyFunc;", "functionfunction"},
        {"val.x = (val.x || 0) + 1; return val.x;", "1"},
        {"return 1; } var outside = (typeof outside == 'undefined') ? 'first' : 'again'; {", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.equation);
        auto p = NewPoint(c.equation);
        // A leak would show on the second run as '2' or 'again', and a new object must give the
        // same answer again.
        EXPECT_EQ(RunText(p.Get()), c.result);
        EXPECT_EQ(RunText(p.Get()), c.result);
        auto q = NewPoint(c.equation);
        EXPECT_EQ(RunText(q.Get()), c.result);
    }
    // Nothing of those runs is visible to another object.
    auto probe = NewPoint(
        "return [typeof counter, typeof x1, typeof y, typeof fixed, typeof outside, typeof "
        "Object.prototype.leak,"
        " Math.abs(-3), Object.isExtensible(this)].join();");
    EXPECT_EQ(RunText(probe.Get()), "undefined,undefined,undefined,undefined,undefined,undefined,3,true");
}

TEST(ScriptIsolation, TwoObjectsKeepTheirOwnEquationsAndValues) {
    auto a = NewPoint("return 'a' + val(v);");
    auto b = NewPoint("return 'b' + val(v);");
    ASSERT_EQ(a->put_Value(Bstr("v"), Variant(std::int32_t{1})), S_OK);
    ASSERT_EQ(b->put_Value(Bstr("v"), Variant(std::int32_t{2})), S_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RunText(a.Get()), "a1");
        EXPECT_EQ(RunText(b.Get()), "b2");
    }
    // A new equation on the same object replaces the compiled one.
    ASSERT_EQ(a->put_Equation(Bstr("return 'A' + val(v);")), S_OK);
    // The expected 'A0' means the value put before the new equation is no longer seen: val(v)
    // gives '0'.
    EXPECT_EQ(RunText(a.Get()), "A0");
}

TEST(ScriptLimits, RunawayEquationsStopAndTheObjectStaysUsable) {
    // The equations cover endless loops, a slow regular expression, growing strings, arrays and
    // buffers, and deep recursion and nesting, so runs end by the deadline, the memory cap or the
    // stack floor.
    const char* runaways[] = {
        "while (true) {}",
        "for (;;) { try { for (;;) {} } catch (e) {} }",
        "function f() { return f() + 1; } return f();",
        "function g(a) { return [a].map(g); } return g(1);",
        "var s = 'x'; for (;;) s = s + s; return s;",
        "var a = []; for (;;) a.push({});",
        "return new ArrayBuffer(1e9);",
        "return new Array(4294967295).join('');",
        "return Array.prototype.indexOf.call({length: 4294967295}, 1);",
        "return /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac');",
        "return JSON.parse(new Array(100000).join('[') + new Array(100000).join(']'));",
        "return new Function('return ' + new Array(100000).join('(') + '1' + new Array(100000).join(')'))();",
    };
    for (const char* eq : runaways) {
        SCOPED_TRACE(eq);
        auto p = NewPoint(eq);
        const auto start = std::chrono::steady_clock::now();
        RunText(p.Get(), S_FALSE);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(400));  // generous for sanitizer builds
        // A fresh object on the same thread must still compute 21 * 2 = 42 after the failed run,
        // whether the heap was cleaned or replaced.
        auto ok = NewPoint("return val(a) * 2;");
        ASSERT_EQ(ok->put_Value(Bstr("a"), Variant(std::int32_t{21})), S_OK);
        EXPECT_EQ(RunText(ok.Get()), "42");
    }
}

TEST(ScriptLimits, ObjectsRunOnManyThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread adds its own t, so a result leaking from another thread's object would
            // not equal i + t.
            auto p = NewPoint("x = val(a) * 1; return x + " + std::to_string(t) + ";");
            for (int i = 0; i < 200; ++i) {
                p->put_Value(Bstr("a"), Variant(std::int32_t{i}));
                Variant v;
                if (p->ExecuteCode(&v) != S_OK || v.vt != VT_I4 || v.lVal != i + t)
                    ++failures[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(ScriptLimits, ObjectMovesBetweenThreads) {
    auto p = NewPoint("return 'moved' + val(a);");
    ASSERT_EQ(p->put_Value(Bstr("a"), Variant(std::int32_t{3})), S_OK);
    std::string other;
    // The other thread runs the object in that thread's heap, and afterwards it still works on
    // this thread.
    std::thread([&] { other = RunText(p.Get()); }).join();
    EXPECT_EQ(other, "moved3");
    EXPECT_EQ(RunText(p.Get()), "moved3");
}

}  // namespace
}  // namespace orvalis::equations
