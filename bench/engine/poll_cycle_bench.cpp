// The polling engine at scale: 1,000 SNMP devices of 25 tags each in 100 poll groups, polled from
// agents on 1,000 loopback addresses. Each group polls in cycles of its own (its pass, then the wait
// time); they start together and drift apart as their passes differ. Measured: the length of a cycle
// (every group's n-th pass: the longest of them, the wait time not included) beside a Node.js poller
// on net-snmp asking the same agents the same 1,000 GetRequests at once; the heap and resident memory
// a tag costs; a cycle in which one device does not answer; and the cycles of the healthy groups with
// and without a dead device in another group.
//
// Runs as root (the agents bind port 161 of 127.1.1.1 .. 127.1.5.200).

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../snmp/ratio_reporter.h"
#include "agent_farm.h"
#include "engine/data_base.h"
#include "engine/engine_settings.h"
#include "node_peer.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"

namespace {

using namespace orvalis;
using engine::CDataBase;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr int kTagsPerDevice = 25;
constexpr int kGroups = 100;
constexpr int kAgentThreads = 2;
constexpr const char* kCommunity = "public";
// Between two cycles; the engine's own minimum is 1000 ms, which would only make the run longer.
constexpr LONG kWaitMs = 100;
constexpr LONG kTimeoutMs = 1000;
constexpr LONG kDeadTimeoutMs = 200;
constexpr int kDeadDevice = 505;
// Below the kernel's ephemeral ports (32768 on), which the node peer's 1,000 sockets draw from:
// a group whose port is taken polls without a transport and would make the cycle look short.
constexpr std::uint16_t kBaseUdpPort = 32000;

std::string DeviceName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Dev%04d", i);
    return name;
}

std::string TagOid(int t) {
    return ".1.3.6.1.2.1.2.2.1.10." + std::to_string(t + 1);
}

// The registry hives in a folder of their own (removed when the run ends), with the engine values
// of this run.
void UseBenchHives() {
    static const orvalis::testing::TempHives hives("orvalis-pollbench");
    auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, engine::kEngineKey);
    if (key) {
        key->SetString("MaxThreadsNumber", std::to_string(kGroups));
        key->SetString("BaseUdpPort", std::to_string(kBaseUdpPort));
        // Only SNMP polling is measured; port 162 stays free for whoever else needs it.
        key->SetString("DisableTraps", "TRUE");
        key->SetString("DisablePing", "TRUE");
    }
}

bench::AgentFarm& Farm() {
    static bench::AgentFarm farm(kDevices, kAgentThreads);
    return farm;
}

bench::NodePeer& Node() {
    static bench::NodePeer peer = [] {
        std::vector<std::string> oids;
        for (int t = 0; t < kTagsPerDevice; ++t) {
            oids.push_back(TagOid(t).substr(1));
        }
        std::vector<std::string> addresses;
        for (int i = 0; i < kDevices; ++i) {
            addresses.push_back(bench::AgentFarm::Address(i));
        }
        return bench::NodePeer(ORVALIS_BENCH_NODE_DIR, kCommunity, oids, addresses);
    }();
    return peer;
}

// One engine polling the farm, for the length of one benchmark run.
class EngineRun {
  public:
    explicit EngineRun(LONG timeoutMs) : m_timeoutMs(timeoutMs) {
        std::vector<engine::ConfiguredDevice> devices;
        for (int i = 0; i < kDevices; ++i) {
            devices.push_back({DeviceName(i), timeoutMs, 1});
        }
        m_db = std::make_unique<CDataBase>(kWaitMs, std::move(devices));
        m_passes.resize(m_db->GetPollGroupsCount());
        m_starts.resize(m_db->GetPollGroupsCount());
        m_db->SetCycleObserver([this](int group, Clock::time_point start, Clock::duration length) {
            std::lock_guard lock(m_mutex);
            m_passes[static_cast<std::size_t>(group)].push_back({start + length, length});
            m_starts[static_cast<std::size_t>(group)].push_back(start);
            m_cycleDone.notify_all();
        });
        for (int i = 0; i < kDevices; ++i) {
            m_db->AddSNMPDevice(bench::AgentFarm::Address(i), timeoutMs, 1, 0, kTagsPerDevice, DeviceName(i),
                                1, kCommunity);
        }
    }

    // The engine's workers report to this object until the engine has stopped.
    ~EngineRun() { m_db.reset(); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    void AddTags() {
        for (int i = 0; i < kDevices; ++i) {
            const std::string device = DeviceName(i);
            const std::string host = bench::AgentFarm::Address(i);
            for (int t = 0; t < kTagsPerDevice; ++t) {
                m_db->AddItem(DV_SNMP, host, device + ".ifInOctets." + std::to_string(t + 1), TagOid(t), 0,
                              kCommunity, "", DV_NULL, 1);
            }
        }
    }

    void Start() { m_db->Start(); }

    struct Cycle {
        Clock::time_point end;
        Clock::duration length;
        Clock::time_point Begin() const { return end - length; }
    };

    // The next cycle after the last one handed out: every group's next pass, from the earliest start
    // to the latest end.
    Cycle NextCycle() {
        std::unique_lock lock(m_mutex);
        m_cycleDone.wait(lock, [this] {
            return std::all_of(m_passes.begin(), m_passes.end(), [](const auto& p) { return !p.empty(); });
        });
        Clock::time_point begin = Clock::time_point::max();
        Clock::time_point end = Clock::time_point::min();
        m_lastPasses.clear();
        for (auto& passes : m_passes) {
            begin = std::min(begin, passes.front().Begin());
            end = std::max(end, passes.front().end);
            m_lastPasses.push_back(passes.front());
            passes.pop_front();
        }
        return {end, end - begin};
    }
    // Each group's pass in the cycle NextCycle handed out last.
    const std::vector<Cycle>& LastPasses() const { return m_lastPasses; }
    // When each group's passes started, so far.
    std::vector<std::vector<Clock::time_point>> Starts() {
        std::lock_guard lock(m_mutex);
        return m_starts;
    }

    // Lets the lists fill and every request be built once.
    void WarmUp(int cycles) {
        for (int c = 0; c < cycles; ++c) {
            NextCycle();
        }
    }

    const CDataBase& Db() const { return *m_db; }

  private:
    LONG m_timeoutMs;
    std::unique_ptr<CDataBase> m_db;
    std::mutex m_mutex;
    std::condition_variable m_cycleDone;
    std::vector<std::deque<Cycle>> m_passes;
    std::vector<std::vector<Clock::time_point>> m_starts;
    std::vector<Cycle> m_lastPasses;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The engine with its 1,000 devices running, before and after its 25,000 tags arrive; both sides
// measured after polling cycles, so that the tags' lists and requests exist. Measured before any
// benchmark runs: memory freed by an earlier engine would be reused by the tags and hide them
// from the resident size.
struct MemoryFigures {
    double heapBytesPerTag = 0;
    double rssBytesPerTag = 0;
    double emptyEngineHeapKb = 0;
    double emptyEngineRssKb = 0;
};

MemoryFigures MeasureMemory() {
    Farm();
    const std::size_t heapBare = HeapInUse();
    const std::size_t rssBare = ResidentBytes();
    EngineRun run(kTimeoutMs);
    run.Start();
    run.WarmUp(2);
    const std::size_t heapEmpty = HeapInUse();
    const std::size_t rssEmpty = ResidentBytes();
    run.AddTags();
    run.WarmUp(3);
    const std::size_t heapFull = HeapInUse();
    const std::size_t rssFull = ResidentBytes();
    constexpr double tags = double(kDevices) * kTagsPerDevice;
    MemoryFigures figures;
    figures.heapBytesPerTag = (double(heapFull) - double(heapEmpty)) / tags;
    figures.rssBytesPerTag = (double(rssFull) - double(rssEmpty)) / tags;
    figures.emptyEngineHeapKb = (double(heapEmpty) - double(heapBare)) / 1024.0;
    figures.emptyEngineRssKb = (double(rssEmpty) - double(rssBare)) / 1024.0;
    return figures;
}

MemoryFigures g_memory;

void BM_EngineMemoryPerTag(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(g_memory);
    }
    state.counters["heap_bytes_per_tag"] = g_memory.heapBytesPerTag;
    state.counters["rss_bytes_per_tag"] = g_memory.rssBytesPerTag;
    state.counters["empty_engine_heap_kB"] = g_memory.emptyEngineHeapKb;
    state.counters["empty_engine_rss_kB"] = g_memory.emptyEngineRssKb;
}
BENCHMARK(BM_EngineMemoryPerTag)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

void BM_EngineCycle(benchmark::State& state) {
    bench::AgentFarm& farm = Farm();
    EngineRun run(kTimeoutMs);
    run.AddTags();
    run.Start();
    run.WarmUp(2);
    const std::uint64_t answersBefore = farm.Answers();
    // CPU time, unlike the cycle's length, does not depend on what else the machine is doing.
    const double agentCpuBefore = farm.CpuSeconds();
    const double cpuBefore = ProcessCpuSeconds();
    double spanMs = 0;
    for (auto _ : state) {
        // The groups poll side by side, each in its own rhythm: a cycle is as long as its slowest
        // group's pass. span_ms adds how far apart the groups' passes started.
        spanMs += Ms(run.NextCycle().length);
        Clock::duration longest{};
        for (const EngineRun::Cycle& pass : run.LastPasses()) {
            longest = std::max(longest, pass.length);
        }
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
    }
    const double cycles = static_cast<double>(state.iterations());
    state.counters["span_ms"] = spanMs / cycles;
    const double agentCpu = farm.CpuSeconds() - agentCpuBefore;
    state.counters["cpu_ms_per_cycle"] = (ProcessCpuSeconds() - cpuBefore - agentCpu) * 1e3 / cycles;
    state.counters["agents_cpu_ms"] = agentCpu * 1e3 / cycles;
    const double answers = static_cast<double>(farm.Answers() - answersBefore);
    state.counters["answers_per_cycle"] = answers / cycles;
    // A cycle in which not every device was asked would not be the one compared. Groups ahead of
    // the others may have begun their next pass meanwhile.
    if (answers < cycles * kDevices) {
        state.SkipWithError("not every device was polled in every cycle");
    }
    state.counters["groups"] = static_cast<double>(run.Db().GetPollGroupsCount());
}
BENCHMARK(BM_EngineCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_NodeNetSnmpCycle(benchmark::State& state) {
    Farm();
    bench::NodePeer& node = Node();
    if (!node.Error().empty()) {
        state.SkipWithError(node.Error().c_str());
        return;
    }
    // The first cycles of a fresh node process run before its compiler has warmed up.
    static const bool warm = [&node] {
        for (int c = 0; c < 5; ++c) {
            node.Cycle();
        }
        return true;
    }();
    (void)warm;
    const double agentCpuBefore = Farm().CpuSeconds();
    double cpuMs = 0;
    for (auto _ : state) {
        const auto times = node.Cycle();
        if (!times) {
            state.SkipWithError(node.Error().c_str());
            break;
        }
        state.SetIterationTime(times->ms / 1000.0);
        cpuMs += times->cpuMs;
    }
    const double cycles = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["cpu_ms_per_cycle"] = cpuMs / cycles;
    state.counters["agents_cpu_ms"] = (Farm().CpuSeconds() - agentCpuBefore) * 1e3 / cycles;
}
BENCHMARK(BM_NodeNetSnmpCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One device of 1,000 stops answering. Its group pays one time-out per pass (the iteration's time);
// every other group polls as without it: others_ms_max is the longest pass of another group.
void BM_EngineCycleOneDeadDevice(benchmark::State& state) {
    bench::AgentFarm& farm = Farm();
    farm.SetDead(kDeadDevice, true);
    EngineRun run(kDeadTimeoutMs);
    run.AddTags();
    run.Start();
    run.WarmUp(2);
    std::size_t deadGroup = 0;
    for (std::size_t g = 0; g < run.Db().PollGroups().size(); ++g) {
        const auto& names = run.Db().PollGroups()[g].deviceNames;
        if (std::find(names.begin(), names.end(), DeviceName(kDeadDevice)) != names.end()) {
            deadGroup = g;
        }
    }
    double othersMs = 0;
    const std::uint64_t deadRequestsBefore = farm.Received(kDeadDevice);
    const std::size_t deadPassesBefore = run.Starts()[deadGroup].size();
    for (auto _ : state) {
        // The dead device's group: one time-out per pass. The other groups' passes, in their own
        // rhythm meanwhile, as without it.
        run.NextCycle();
        const auto& passes = run.LastPasses();
        state.SetIterationTime(std::chrono::duration<double>(passes[deadGroup].length).count());
        for (std::size_t g = 0; g < passes.size(); ++g) {
            if (g != deadGroup) {
                othersMs = std::max(othersMs, Ms(passes[g].length));
            }
        }
    }
    farm.SetDead(kDeadDevice, false);
    // One request, so one time-out, per pass: the device is known to be down.
    state.counters["dead_requests_per_cycle"] =
        static_cast<double>(farm.Received(kDeadDevice) - deadRequestsBefore) /
        static_cast<double>(run.Starts()[deadGroup].size() - deadPassesBefore);
    state.counters["timeout_ms"] = kDeadTimeoutMs;
    state.counters["others_ms_max"] = othersMs;
}
BENCHMARK(BM_EngineCycleOneDeadDevice)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(1);

// The groups that do not hold the dead device, with it dead (argument 1) and answering (0). Each
// iteration's time is the longest pass of those groups in one cycle: a healthy group's cycle, which
// should not change when another group holds a dead device. healthy_period_ms is the time from one
// pass of a healthy group to its next (its pass plus the wait time), dead_group_period_ms the same
// for the group with the dead device (its time-out plus the wait time when the device is dead).
void BM_EngineHealthyGroupsBesideDeadDevice(benchmark::State& state) {
    bench::AgentFarm& farm = Farm();
    const bool dead = state.range(0) != 0;
    farm.SetDead(kDeadDevice, dead);
    EngineRun run(kDeadTimeoutMs);
    run.AddTags();
    run.Start();
    run.WarmUp(2);
    std::size_t deadGroup = 0;
    const auto& groups = run.Db().PollGroups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (std::find(groups[g].deviceNames.begin(), groups[g].deviceNames.end(), DeviceName(kDeadDevice)) !=
            groups[g].deviceNames.end()) {
            deadGroup = g;
        }
    }
    const auto startsBefore = run.Starts();
    for (auto _ : state) {
        // Each group's passes come in its own rhythm; the healthy ones are taken as they end.
        run.NextCycle();
        Clock::duration longest{};
        const auto& passes = run.LastPasses();
        for (std::size_t g = 0; g < passes.size(); ++g) {
            if (g != deadGroup) {
                longest = std::max(longest, passes[g].length);
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
    }
    farm.SetDead(kDeadDevice, false);
    const auto starts = run.Starts();
    // Mean time between two passes of a group during the measured cycles.
    const auto period = [&](std::size_t g) {
        const auto& all = starts[g];
        const std::size_t first = std::min(startsBefore[g].size(), all.size() - 1);
        return all.size() - first < 2 ? 0.0 : Ms(all.back() - all[first]) / double(all.size() - 1 - first);
    };
    double healthy = 0;
    for (std::size_t g = 0; g < starts.size(); ++g) {
        if (g != deadGroup) {
            healthy += period(g);
        }
    }
    state.counters["healthy_period_ms"] = healthy / double(starts.size() - 1);
    state.counters["dead_group_period_ms"] = period(deadGroup);
    state.counters["wait_ms"] = kWaitMs;
    state.counters["timeout_ms"] = kDeadTimeoutMs;
}
BENCHMARK(BM_EngineHealthyGroupsBesideDeadDevice)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    UseBenchHives();
    try {
        g_memory = MeasureMemory();
    } catch (const std::exception& e) {
        // Most likely not root (port 161), or another agent holds one of the addresses.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return orvalis::bench::runWithRatios(argc, argv, {{"BM_EngineCycle", "BM_NodeNetSnmpCycle"}}, false);
}
