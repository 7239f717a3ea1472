// A network search of 256 loopback addresses, 127.0.10.0 to 127.0.10.255, of which 20 run net-snmp's
// snmpd and the rest answer the ping only. The goal: the ping phase within one reply wait of the
// ping engine (4 s), the whole search within 3 s. A host that never answers SNMP costs three passes
// of three transmissions, so the search's length is bounded below by 9 timeouts; the benchmark runs
// with the timeout as its argument.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/ping_rage.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"
#include "snmp/ping_engine.h"
#include "snmpd_fixture.h"

namespace {

using namespace orvalis;
using namespace orvalis::engine;

constexpr int kAgents = 20;
constexpr double kPingReplyWaitS = 4.0;

std::string AgentAddress(int n) {
    // Spread over the range so that agents and silent hosts mix within every part of it.
    return "127.0.10." + std::to_string(3 + n * 12);
}

void DiscardEngineText(const char*) {}

void BM_Search256Hosts20Agents(benchmark::State& state) {
    std::vector<std::unique_ptr<snmp::test::SnmpdAgent>> agents;
    try {
        for (int n = 0; n < kAgents; ++n) {
            agents.push_back(std::make_unique<snmp::test::SnmpdAgent>(AgentAddress(n)));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const LONG timeout = static_cast<LONG>(state.range(0));
    const bool freshPingEngine = state.range(1) != 0;
    double pingSeconds = 0;
    double pingMin = 1e9;
    double pingMax = 0;
    double searchSeconds = 0;
    for (auto _ : state) {
        if (freshPingEngine) {
            // A new ICMP socket: nothing left in it from the previous search's traffic.
            snmp::detail::ConfigureLsPingEngine(4000, 3, 60000);
        }
        CPingRage search;
        double ping = 0;
        search.SetPingFunction(
            [&](std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsed) {
                const auto begin = std::chrono::steady_clock::now();
                const int code = snmp::DoPingLsPing(hosts, results, elapsed);
                ping += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                return code;
            });
        const auto begin = std::chrono::steady_clock::now();
        search.SearchRange("127.0.10.0", "127.0.10.255", timeout, "public");
        searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        pingSeconds += ping;
        pingMin = std::min(pingMin, ping);
        pingMax = std::max(pingMax, ping);

        int hosts = 0;
        int found = 0;
        search.InitIterator();
        std::string address, device, ifNumber, description;
        LONG version = 0;
        while (search.GetIteratorItem(address, device, ifNumber, description, version) == S_OK) {
            ++hosts;
            found += version == 1 ? 1 : 0;
        }
        if (hosts != 256 || found != kAgents) {
            state.SkipWithError(
                ("found " + std::to_string(hosts) + " hosts and " + std::to_string(found) + " agents")
                    .c_str());
            break;
        }
    }
    if (state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        state.counters["ping_phase_s"] = pingSeconds / n;
        state.counters["ping_reply_waits"] = pingSeconds / n / kPingReplyWaitS;
        state.counters["ping_min_s"] = pingMin;
        state.counters["ping_max_s"] = pingMax;
        state.counters["search_s"] = searchSeconds / n;
        // The floor set by the silent hosts: three passes of three transmissions.
        state.counters["silent_host_floor_s"] = 9.0 * timeout / 1000.0;
    }
}
// Arguments: the SNMP timeout in ms, and 1 to give every search a new ping engine. The process's one
// ping engine keeps its ICMP socket between searches, so the port-unreachable messages that the
// previous search's requests to silent hosts drew are still queued in it when the next ping starts.
BENCHMARK(BM_Search256Hosts20Agents)
    ->Args({100, 0})
    ->Args({250, 0})
    ->Args({100, 1})
    ->Args({250, 1})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    orvalis::testing::TempHives hives("orvalis-search-bench");
    ::setenv("ORVALIS_RUNTIME_DIR", hives.Dir().c_str(), 1);
    if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kEngineKey)) {
        key->SetString("BaseUdpPort", "39700");
    }
    InstallEngineMessageSink();
    SetErrorHandler(&DiscardEngineText);
    sink::SetHandler([](const sink::Message&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
