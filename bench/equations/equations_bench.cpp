// Evaluator speed and memory on the switches' inbound bandwidth-percent equation.
//
// BM_ExecuteCode: the evaluator as shipped (compiled once at put, fresh state per run).
// BM_ResetAndRecompilePerRun: the same equation evaluated the straightforward way, in the same
//   engine: a fresh global environment per run, the val function generated as script text with
//   the values spliced in, both functions compiled, then MyFunc called.
// BM_MemoryOf10000Objects: 10,000 objects with different equations; bytes per object.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "duktape.h"
#include "equations/derived_point.h"
#include "equations/derived_point_object.h"
#include "equations/equation_text.h"

namespace {

using orvalis::equations::CDerivedPoint;

std::string InboundPercent(const std::string& port, const std::string& sep = ".") {
    std::string eq =
        "x1=val(ifInUcastPkts{sep}%%)-val(ifInUcastPkts{sep}%%$iHist.pre);x1=Math.abs(x1);x2=val("
        "ifInNUcastPkts{sep}%%)"
        "-val(ifInNUcastPkts{sep}%%$iHist.pre);x2=Math.abs(x2);x=(x1+x2)*16;y1=val(ifInOctets{sep}%%)-val("
        "ifInOctets{"
        "sep}%%$iHist.pre);y1=Math.abs(y1);y=y1*0.8;t=val(ifOutUcastPkts{sep}%%$iHist.dTm);if(t<=0) "
        "t=1;n=val(ifSpeed{"
        "sep}%%)/1000;if(n<=0) n=100000000;rv=Math.round(((y+x)/t)/n);if(rv>100) rv=100;return rv;";
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{sep}", sep}, {"%%", port}}) {
        for (auto pos = eq.find(from); pos != std::string::npos; pos = eq.find(from, pos + to.size())) {
            eq.replace(pos, from.size(), to);
        }
    }
    return eq;
}

// Counter values of the last poll: plausible doubles, distinct per tag.
double ValueFor(std::size_t i) {
    return 1234567.25 + 98765.5 * static_cast<double>(i);
}

ComPtr<IDerivedPoint> NewPoint(const std::string& equation) {
    ComPtr<IDerivedPoint> p;
    CDerivedPoint::Create(IID_IDerivedPoint, p.OutVoid());
    p->put_Equation(Bstr(equation));
    std::vector<Bstr> names;
    Bstr name;
    for (HRESULT hr = p->get_ItemsUsed(VARIANT_TRUE, &name); hr == S_OK;
         hr = p->get_ItemsUsed(VARIANT_FALSE, &name)) {
        names.push_back(name);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        p->put_Value(names[i], Variant(ValueFor(i)));
    return p;
}

void BM_ExecuteCode(benchmark::State& state) {
    auto p = NewPoint(InboundPercent("01"));
    Variant v;
    for (auto _ : state) {
        if (p->ExecuteCode(&v) != S_OK)
            state.SkipWithError("run failed");
        benchmark::DoNotOptimize(v.lVal);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExecuteCode);

// The reference: what evaluating with a reset engine and regenerated script text costs.
duk_ret_t RunReference(duk_context* ctx, void* udata) {
    const auto* texts = static_cast<const std::pair<std::string, std::string>*>(udata);
    duk_push_thread_new_globalenv(ctx);
    duk_context* t = duk_get_context(ctx, -1);
    duk_push_lstring(t, texts->first.data(), texts->first.size());
    duk_push_string(t, "val");
    duk_compile(t, 0);
    duk_call(t, 0);
    duk_pop(t);
    duk_push_lstring(t, texts->second.data(), texts->second.size());
    duk_push_string(t, "equation");
    duk_compile(t, 0);
    duk_call(t, 0);
    duk_pop(t);
    duk_get_global_string(t, "MyFunc");
    duk_call(t, 0);
    duk_xmove_top(ctx, t, 1);
    return 1;
}

void BM_ResetAndRecompilePerRun(benchmark::State& state) {
    const auto rewritten = orvalis::equations::RewriteEquation(InboundPercent("01"));
    auto names = rewritten->names;
    std::sort(names.begin(), names.end());
    duk_context* ctx = duk_create_heap_default();
    long runs = 0;
    for (auto _ : state) {
        // The val function as text, values spliced in, rebuilt for every run.
        std::string val = "function val(DataName){";
        for (std::size_t i = 0; i < names.size(); ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", ValueFor(i));
            val += "if (DataName == \"" + names[i] + "\") return \"" + text + "\";";
        }
        val += " return \"***\"; } ";
        std::pair<std::string, std::string> texts{val, orvalis::equations::WrapAsFunction(rewritten->stored)};
        if (duk_safe_call(ctx, RunReference, &texts, 0, 1) != DUK_EXEC_SUCCESS)
            state.SkipWithError("run failed");
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_pop(ctx);
        if (++runs % 64 == 0)
            duk_gc(ctx, 0);
    }
    duk_destroy_heap(ctx);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResetAndRecompilePerRun);

void BM_MemoryOf10000Objects(benchmark::State& state) {
    constexpr int kObjects = 10000;
    for (auto _ : state) {
        malloc_trim(0);
        const auto before = mallinfo2().uordblks;
        std::vector<ComPtr<IDerivedPoint>> points;
        points.reserve(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            // A different equation per object: port numbers 00001..10000.
            char port[16];
            std::snprintf(port, sizeof port, "%05d", i + 1);
            points.push_back(NewPoint(InboundPercent(port)));
            Variant v;
            points.back()->ExecuteCode(&v);
        }
        const auto after = mallinfo2().uordblks;
        state.counters["bytes_per_object"] = static_cast<double>(after - before) / kObjects;
        state.counters["total_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_MemoryOf10000Objects)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
