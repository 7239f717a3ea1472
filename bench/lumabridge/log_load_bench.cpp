// The server log under load beside the polling engine: ten threads each writing 100 lines a second
// (1,000 in all) through ServerLog into CServerLog, with the log file open and every line also
// echoed as in service mode (to /dev/null, standing in for the journal), while the engine polls 200
// devices of 25 tags from the engine benchmarks' agent farm on 127.1.9.1 .. 127.1.9.200. The engine's
// own messages and message boxes go to the same log, as in the server without its window.
//
// A cycle is measured as the engine benchmark measures it: every group's n-th pass, from the first
// one's start to the last one's end, without the wait time. Each run starts a fresh engine (its
// groups start together and stay together for a few cycles) and alternates cycles with and without
// the log load, switched while the groups wait, so that both sides of a pair meet the same load
// from the rest of the machine; the slowdown is the median of the pairs' ratios. Beside the cycle's
// length, the CPU time the engine spent per cycle: the process's CPU time less the agents' and the
// writers' own, which depends less on what else the machine is doing.
//
// The engine is the core's CDataBase, which Grainmill.UpdateItems wraps unchanged: only the core
// reports each group's passes. Needs root (the agents bind port 161).

#include <pthread.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/agent_farm.h"
#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"
#include "server/server_log.h"
#include "store/enums.h"

namespace {

using namespace orvalis;
using engine::CDataBase;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDevices = 200;
constexpr int kTagsPerDevice = 25;
// Agents 1600 .. 1799 of the farm's numbering: 127.1.9.1 .. 127.1.9.200, clear of the polling-cycle
// benchmark's 127.1.1.1 .. 127.1.5.200.
constexpr int kFarmFirst = 1600;
constexpr int kAgentThreads = 2;
constexpr const char* kCommunity = "public";
// Between two cycles: long enough to cover the spread of the groups' passes on a busy machine, so
// that the log load is switched while every group waits. The server's own is 1000 ms or more, which
// would only make the run longer.
constexpr LONG kWaitMs = 200;
constexpr LONG kTimeoutMs = 1000;
constexpr std::uint16_t kBaseUdpPort = 29840;
constexpr int kWarmUpCycles = 2;
constexpr int kPairsPerRun = 8;
constexpr int kLogThreads = 10;
constexpr int kLinesPerThreadPerSecond = 100;

std::string DeviceName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Dev%04d", i);
    return name;
}

std::string TagOid(int t) {
    return ".1.3.6.1.2.1.2.2.1.10." + std::to_string(t + 1);
}

double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec used{};
    if (::pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return 0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

std::int64_t ThisThreadCpuNs() {
    timespec used{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::int64_t{used.tv_sec} * 1000000000 + used.tv_nsec;
}

double ProcessCpuSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

// Registry hives and the server log's file in a folder of this run, removed at its end; the agents.
struct Setup {
    Setup() {
        auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, engine::kEngineKey);
        if (key) {
            key->SetString("BaseUdpPort", std::to_string(kBaseUdpPort));
            // Only SNMP polling is measured; port 162 stays free for whoever else needs it.
            key->SetString("DisableTraps", "TRUE");
            key->SetString("DisablePing", "TRUE");
        }
        logFile = (hives.Dir() / "log" / "server.log").string();
        if (!server::CServerLog::Instance().OpenFile(logFile))
            throw std::runtime_error("cannot open the log file " + logFile);
        // Service mode: every line also goes to standard output, for the journal.
        echo = std::fopen("/dev/null", "w");
        server::CServerLog::Instance().SetEcho(echo);
        // Where the server without a window sends the engine's messages and its message boxes.
        engine::SetErrorHandler(static_cast<void (*)(const char*)>(&server::ServerLog));
        sink::SetHandler([](const sink::Message& m) { server::ServerLog(m.text); });
    }
    ~Setup() {
        sink::SetHandler(nullptr);
        engine::SetErrorHandler(nullptr);
        server::CServerLog::Instance().SetEcho(nullptr);
        server::CServerLog::Instance().CloseFile();
        if (echo)
            std::fclose(echo);
    }
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    testing::TempHives hives{"orvalis-logload-bench"};
    bench::AgentFarm farm{kDevices, kAgentThreads, kFarmFirst};
    std::string logFile;
    std::FILE* echo = nullptr;
};

std::unique_ptr<Setup> g_setup;

// Ten threads writing to the server log at a steady rate while they are switched on; switched off,
// they sleep and cost nothing.
class LogLoad {
  public:
    LogLoad(int threads, int linesPerSecond) {
        const auto period = std::chrono::nanoseconds(1000000000 / linesPerSecond);
        for (int t = 0; t < threads; ++t) {
            // The writers' rhythms are spread over the period, as independent writers' would be.
            const auto phase = period * t / threads;
            m_threads.emplace_back([this, t, period, phase] { Write(t, period, phase); });
            ::pthread_setname_np(m_threads.back().native_handle(), "log-load");
        }
    }
    ~LogLoad() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    LogLoad(const LogLoad&) = delete;
    LogLoad& operator=(const LogLoad&) = delete;

    void Switch(bool on) {
        {
            std::lock_guard lock(m_mutex);
            m_on = on;
        }
        m_wake.notify_all();
    }
    double CpuSeconds() {
        double seconds = 0;
        for (std::thread& thread : m_threads)
            seconds += ThreadCpuSeconds(thread);
        return seconds;
    }
    std::uint64_t Lines() const { return m_lines.load(); }
    // The writers' CPU time inside ServerLog alone, without their own pacing.
    double LogCpuSeconds() const { return static_cast<double>(m_logCpuNs.load()) * 1e-9; }

  private:
    void Write(int thread, std::chrono::nanoseconds period, std::chrono::nanoseconds phase) {
        std::uint64_t n = 0;
        char text[160];
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            m_wake.wait(lock, [this] { return m_stop || m_on; });
            // Each writer starts its rhythm when switched on; a writer that fell far behind (the
            // machine was busy) starts it again rather than catch up in a burst.
            auto next = Clock::now() + phase;
            m_wake.wait_until(lock, next, [this] { return m_stop || !m_on; });
            while (!m_stop && m_on) {
                lock.unlock();
                // A line of the length the server's own lines have.
                std::snprintf(text, sizeof text,
                              "KestrelServerInterface:  ReadItem:  device=Dev%04d  address=127.1.9.%d  "
                              "writer=%d  line=%llu",
                              static_cast<int>(n % kDevices), static_cast<int>(1 + n % 200), thread,
                              static_cast<unsigned long long>(n));
                const std::int64_t before = ThisThreadCpuNs();
                server::ServerLog(text);
                m_logCpuNs += ThisThreadCpuNs() - before;
                ++m_lines;
                ++n;
                next += period;
                const auto now = Clock::now();
                if (now - next > 100ms)
                    next = now;
                lock.lock();
                m_wake.wait_until(lock, next, [this] { return m_stop || !m_on; });
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_on = false;
    std::atomic<std::uint64_t> m_lines{0};
    std::atomic<std::int64_t> m_logCpuNs{0};
    std::vector<std::thread> m_threads;
};

// One engine polling the farm, for the length of one benchmark run.
class EngineRun {
  public:
    EngineRun() {
        std::vector<engine::ConfiguredDevice> devices;
        for (int i = 0; i < kDevices; ++i)
            devices.push_back({DeviceName(i), kTimeoutMs, 1});
        m_db = std::make_unique<CDataBase>(kWaitMs, std::move(devices));
        m_passes.resize(m_db->GetPollGroupsCount());
        m_db->SetCycleObserver([this](int group, Clock::time_point start, Clock::duration length) {
            std::lock_guard lock(m_mutex);
            m_passes[static_cast<std::size_t>(group)].push_back({start, start + length});
            m_cycleDone.notify_all();
        });
        for (int i = 0; i < kDevices; ++i) {
            const std::string name = DeviceName(i);
            const std::string host = bench::AgentFarm::Address(kFarmFirst + i);
            m_db->AddSNMPDevice(host, kTimeoutMs, 1, 0, kTagsPerDevice, name, 1, kCommunity);
            for (int t = 0; t < kTagsPerDevice; ++t)
                m_db->AddItem(DV_SNMP, host, name + ".ifInOctets." + std::to_string(t + 1), TagOid(t), 0,
                              kCommunity, "", DV_NULL, 1);
        }
        m_db->Start();
    }
    // The engine's workers report to this object until the engine has stopped.
    ~EngineRun() { m_db.reset(); }
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    struct Cycle {
        Clock::time_point begin;
        Clock::time_point end;
    };

    // The next cycle: every group's next pass, from the earliest start to the latest end.
    Cycle NextCycle() {
        std::unique_lock lock(m_mutex);
        m_cycleDone.wait(lock, [this] {
            return std::all_of(m_passes.begin(), m_passes.end(), [](const auto& p) { return !p.empty(); });
        });
        Cycle cycle{Clock::time_point::max(), Clock::time_point::min()};
        for (auto& passes : m_passes) {
            cycle.begin = std::min(cycle.begin, passes.front().begin);
            cycle.end = std::max(cycle.end, passes.front().end);
            passes.pop_front();
        }
        return cycle;
    }

  private:
    std::unique_ptr<CDataBase> m_db;
    std::mutex m_mutex;
    std::condition_variable m_cycleDone;
    std::vector<std::deque<Cycle>> m_passes;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

// What one cycle cost, by log load off (0) and on (1), over every run.
struct Figures {
    std::vector<double> cycleMs[2];
    std::vector<double> cpuMs[2];
    // With over without, for the two cycles of one iteration.
    std::vector<double> cycleRatios;
    std::vector<double> cpuRatios;
    int discarded = 0;
};
Figures g_figures;

// Each iteration is two cycles of a fresh engine, one with the log load and one without, in turn
// first and second; the load is switched during the wait between them. Its time is the length of
// the cycle with the load; the counters give both sides. A cycle one of whose groups began its
// pass before the switch (the wait did not cover the groups' spread) is left out.
void BM_EngineCycleBesideLogLoad(benchmark::State& state) {
    bench::AgentFarm& farm = g_setup->farm;
    LogLoad load(kLogThreads, kLinesPerThreadPerSecond);
    EngineRun run;
    for (int c = 0; c < kWarmUpCycles; ++c)
        run.NextCycle();
    std::vector<std::uint64_t> receivedBefore(kDevices);
    for (int i = 0; i < kDevices; ++i)
        receivedBefore[static_cast<std::size_t>(i)] = farm.Received(i);
    Figures figures;
    double onSeconds = 0;
    std::uint64_t onLines = 0;
    const double logCpuBefore = load.LogCpuSeconds();
    std::int64_t pair = 0;
    for (auto _ : state) {
        double cycleMs[2] = {0, 0};
        double cpuMs[2] = {0, 0};
        bool valid[2] = {false, false};
        for (int half = 0; half < 2; ++half) {
            const int on = (pair + half) % 2 == 0 ? 1 : 0;
            const double farmCpu = farm.CpuSeconds();
            const double logCpu = load.CpuSeconds();
            const std::uint64_t lines = load.Lines();
            const double cpu = ProcessCpuSeconds();
            const auto switched = Clock::now();
            load.Switch(on != 0);
            const EngineRun::Cycle cycle = run.NextCycle();
            // The engine's CPU time from the switch to the cycle's end: its pass and its wait.
            const double writersCpu = load.CpuSeconds() - logCpu;
            cpuMs[on] = (ProcessCpuSeconds() - cpu - (farm.CpuSeconds() - farmCpu) - writersCpu) * 1e3;
            cycleMs[on] = std::chrono::duration<double, std::milli>(cycle.end - cycle.begin).count();
            valid[on] = cycle.begin >= switched;
            if (on != 0) {
                onSeconds += std::chrono::duration<double>(Clock::now() - switched).count();
                onLines += load.Lines() - lines;
            }
        }
        ++pair;
        state.SetIterationTime(cycleMs[1] / 1e3);
        for (int on = 0; on < 2; ++on) {
            if (valid[on]) {
                figures.cycleMs[on].push_back(cycleMs[on]);
                figures.cpuMs[on].push_back(cpuMs[on]);
            } else {
                ++figures.discarded;
            }
        }
        if (valid[0] && valid[1] && cycleMs[0] > 0 && cpuMs[0] > 0) {
            figures.cycleRatios.push_back(cycleMs[1] / cycleMs[0]);
            figures.cpuRatios.push_back(cpuMs[1] / cpuMs[0]);
        }
    }
    load.Switch(false);
    // A cycle in which not every device was asked would not be the one compared. The groups do not
    // end their passes at the same moment: a group may have begun the pass after the last one
    // measured, or the first one measured before the counts were taken.
    for (int i = 0; i < kDevices; ++i) {
        if (farm.Received(i) - receivedBefore[static_cast<std::size_t>(i)] + 1 <
            static_cast<std::uint64_t>(2 * state.iterations())) {
            state.SkipWithError("not every device was polled in every cycle");
            return;
        }
    }
    state.counters["cycle_ms_without"] = Median(figures.cycleMs[0]);
    state.counters["cycle_ms_with"] = Median(figures.cycleMs[1]);
    state.counters["cpu_ms_without"] = Median(figures.cpuMs[0]);
    state.counters["cpu_ms_with"] = Median(figures.cpuMs[1]);
    state.counters["log_lines_per_s"] = onSeconds > 0 ? static_cast<double>(onLines) / onSeconds : 0.0;
    // What a line costs in ServerLog: its time stamp, the list, the file and the echo.
    state.counters["log_cpu_us_per_line"] =
        onLines > 0 ? (load.LogCpuSeconds() - logCpuBefore) * 1e6 / static_cast<double>(onLines) : 0.0;
    state.counters["left_out"] = figures.discarded;
    for (int on = 0; on < 2; ++on) {
        auto& all = g_figures.cycleMs[on];
        all.insert(all.end(), figures.cycleMs[on].begin(), figures.cycleMs[on].end());
        auto& cpu = g_figures.cpuMs[on];
        cpu.insert(cpu.end(), figures.cpuMs[on].begin(), figures.cpuMs[on].end());
    }
    g_figures.cycleRatios.insert(g_figures.cycleRatios.end(), figures.cycleRatios.begin(),
                                 figures.cycleRatios.end());
    g_figures.cpuRatios.insert(g_figures.cpuRatios.end(), figures.cpuRatios.begin(), figures.cpuRatios.end());
    g_figures.discarded += figures.discarded;
}
BENCHMARK(BM_EngineCycleBesideLogLoad)
    ->Iterations(kPairsPerRun)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintSummary() {
    const Figures& f = g_figures;
    std::printf(
        "\nEvery cycle of every run (%d devices x %d tags; %d writers x %d lines/s; %zu cycles with the "
        "load, %zu without, %d left out):\n",
        kDevices, kTagsPerDevice, kLogThreads, kLinesPerThreadPerSecond, f.cycleMs[1].size(),
        f.cycleMs[0].size(), f.discarded);
    std::printf(
        "  cycle length      median without %7.2f ms, with %7.2f ms; median of pairs' ratios: %+5.1f %%\n",
        Median(f.cycleMs[0]), Median(f.cycleMs[1]), (Median(f.cycleRatios) - 1) * 100);
    std::printf(
        "  engine CPU/cycle  median without %7.2f ms, with %7.2f ms; median of pairs' ratios: %+5.1f %%\n",
        Median(f.cpuMs[0]), Median(f.cpuMs[1]), (Median(f.cpuRatios) - 1) * 100);
    std::printf("  goal: the cycle at most 5 %% slower with the log load\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Repeated, each run with a fresh engine; the figures at the end are over all runs.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=10";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    try {
        g_setup = std::make_unique<Setup>();
    } catch (const std::exception& e) {
        // Most likely not root (port 161), or another agent holds one of the addresses.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    g_setup.reset();
    benchmark::Shutdown();
    return 0;
}
