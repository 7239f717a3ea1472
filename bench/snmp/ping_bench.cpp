// A batch ping of 256 loopback hosts that all answer. Every request goes out before any reply is
// awaited, so a batch costs a fraction of one reply wait, not one per host.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "snmp/ping_engine.h"

namespace {

using namespace orvalis::snmp;

constexpr DWORD kReplyWaitMs = 2000;

void BM_Ping256Hosts(benchmark::State& state) {
    PingEngine engine(kReplyWaitMs, 1, 60000);
    if (engine.Error() != 0) {
        state.SkipWithError("no ICMP socket");
        return;
    }
    std::vector<IpAddress> addresses;
    for (int n = 1; n <= 256; ++n) {
        addresses.push_back({127, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
    }
    std::vector<BYTE> results(addresses.size());
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (engine.Start(addresses.data(), static_cast<int>(addresses.size()), results.data()) != 0 ||
            !engine.Wait(orvalis::sync::kInfinite)) {
            state.SkipWithError("ping failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        for (BYTE r : results) {
            if (r != PING_REPLIED) {
                state.SkipWithError("a host did not answer");
                break;
            }
        }
    }
    // Share of one reply wait that a whole batch took.
    if (state.iterations() > 0) {
        state.counters["reply_waits_per_batch"] =
            seconds / static_cast<double>(state.iterations()) / (kReplyWaitMs / 1000.0);
    }
}
BENCHMARK(BM_Ping256Hosts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The machine-wide ping mutex lives in a folder of this run's own.
    const auto folder = std::filesystem::temp_directory_path() / "orvalis-ping-bench";
    std::filesystem::create_directories(folder);
    ::setenv("ORVALIS_RUNTIME_DIR", folder.c_str(), 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
