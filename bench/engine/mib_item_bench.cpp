// What an engine tag costs: its size and heap use without history, and the price of SetValue with
// and without history tags.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/mib_item.h"

namespace {
std::atomic<std::size_t> g_heapBytes{0};
}  // namespace

// Counting replacements of the global allocation functions; GCC sees malloc and free across the
// inlined pair and warns about a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_heapBytes += size;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using orvalis::engine::CMibItem;

// Footprint of a plain tag whose texts fit the strings' inline storage: object size plus whatever
// construction puts on the heap. Its value (VT_I4 here) owns nothing.
void BM_MibItemFootprint(benchmark::State& state) {
    double bytes = 0;
    for (auto _ : state) {
        const std::size_t before = g_heapBytes;
        auto item = std::make_unique<CMibItem>("Sw1.ifInOct.1", "10.0.0.1", DV_SNMP);
        item->SetOid(".1.3.6.1.2.1");
        item->SetValue(Variant(std::int32_t{42}), 0);
        bytes = static_cast<double>(g_heapBytes - before);
        benchmark::DoNotOptimize(item.get());
    }
    state.counters["sizeof"] = static_cast<double>(sizeof(CMibItem));
    state.counters["bytes_per_tag"] = bytes;
}
BENCHMARK(BM_MibItemFootprint);

void BM_SetValue(benchmark::State& state) {
    CMibItem item("Switch1.ifInOctets.1", "10.0.0.1", DV_SNMP);
    std::int32_t v = 0;
    for (auto _ : state)
        item.SetValue(Variant(++v), 0);
}
BENCHMARK(BM_SetValue);

void BM_SetValueWithThreeHistoryTags(benchmark::State& state) {
    CMibItem item("Switch1.ifInOctets.1", "10.0.0.1", DV_SNMP);
    std::vector<std::unique_ptr<CMibItem>> history;
    for (LONG kind : {FLG_PREVALUE, FLG_DTIME, FLG_MOVAVG}) {
        history.push_back(
            CMibItem::CreateHistoryItem(HistoryIdentifier(item.Id(), kind), kind, Variant(std::int32_t{5})));
        item.AppendToHistoryItems(history.back().get());
    }
    std::int32_t v = 0;
    for (auto _ : state)
        item.SetValue(Variant(++v), 0);
}
BENCHMARK(BM_SetValueWithThreeHistoryTags);

}  // namespace

BENCHMARK_MAIN();
