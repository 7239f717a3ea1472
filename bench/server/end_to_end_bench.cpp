// The whole server end to end: 1,000 SNMP agents whose 25 values each change on a schedule, the
// server polling them and publishing 25,000 items, and one OPC UA client subscribed to every item
// (sampling and publishing 1,000 ms). Measured beside the gateway a user would otherwise assemble
// from npm packages (net-snmp polling the same agents once a second into a node-opcua server,
// node/gateway.js), read by the same client in the same run:
// - every change the agents make within the measured window reaches the client (counted),
// - latency from an agent's change to the client's receipt of the notification, p50 and p99,
// - the server's CPU time per delivered value,
// - the server's memory per configured tag,
// - start-up: Initialize() loading 1,000 device files of 25 tags and building the item space.
//
// Each server runs as a process of its own (ours is this binary with --serve), so that its CPU time
// (utime + stime of all its threads, /proc/<pid>/stat) and its resident size (/proc/<pid>/statm)
// contain nothing of the client or the agents. Memory per tag is the whole process's resident
// size over the 25,000 configured tags, read at the end of the measured window; ours also reports
// its heap in use (mallinfo2, inside the process) before Initialize, after it and at that moment.
// Every value an agent sends is the time of its last change in ms since the run's epoch, so the
// client computes each change's latency from the value alone. Changes come every 3 s per agent,
// spread over the agents: a change must outlive one poll cycle plus one sampling interval to be
// seen by a sampling server at all, so with 1 s polling and sampling every change is observable.
//
// Runs as root (the agents bind port 161 of 127.1.1.1 .. 127.1.5.200); traffic stays on 127/8.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/engine/agent_farm.h"
#include "child_process.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "serve.h"
#include "store/enums.h"
#include "store/stockroll.h"
#include "subscriber.h"

namespace {

using namespace orvalis;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr int kTagsPerDevice = 25;
constexpr int kTags = kDevices * kTagsPerDevice;
constexpr int kAgentThreads = 2;
constexpr const char* kCommunity = "public";
constexpr auto kChangePeriod = std::chrono::milliseconds(3000);
constexpr double kIntervalMs = 1000;  // sampling, publishing and polling
constexpr auto kWarmUp = std::chrono::seconds(6);
constexpr auto kWindow = std::chrono::seconds(30);
// Long enough for the last changes of the window to arrive however late a server is allowed to be.
constexpr auto kDrain = std::chrono::seconds(5);
constexpr auto kStartTimeout = std::chrono::seconds(120);
// The engine's UDP ports: below the kernel's ephemeral range (32768 on), which the peer's 1,000
// SNMP sockets and every TCP client draw from.
constexpr int kBaseUdpPort = 30600;
constexpr const char* kEngineKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";

std::string DeviceName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Dev%04d", i);
    return name;
}

std::string TagName(int t) {
    char name[16];
    std::snprintf(name, sizeof name, "Tag%02d", t + 1);
    return name;
}

std::string TagOid(int t) {
    return ".1.3.6.1.2.1.2.2.1.10." + std::to_string(t + 1);
}

// Item t of device i is monitored item i * kTagsPerDevice + t, on both servers.
std::vector<std::string> ItemIds() {
    std::vector<std::string> ids;
    for (int i = 0; i < kDevices; ++i) {
        for (int t = 0; t < kTagsPerDevice; ++t) {
            ids.push_back(DeviceName(i) + "." + TagName(t));
        }
    }
    return ids;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ---- the run's setting: hives, components, configuration, agents ----

struct Setting {
    testing::TempHives hives{"orvalis-server-bench"};
    std::filesystem::path data;
    std::string self;
    Clock::time_point epoch;
    double configSeconds = 0;
    std::optional<bench::AgentFarm> farm;
};

Setting* g_setting = nullptr;

void SetEngineValue(const char* name, const std::string& value) {
    if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kEngineKey)) {
        key->SetString(name, value);
    }
}

// 1,000 device files of 25 Counter32 tags, written through the store as the editor writes them.
bool WriteConfiguration(std::string* error) {
    ComPtr<IDeviceFiles> files;
    if (CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files) != S_OK || !files) {
        *error = "cannot create the configuration store";
        return false;
    }
    for (int i = 0; i < kDevices; ++i) {
        ComPtr<IDevice> device;
        if (files->NewDevice(Bstr(DeviceName(i)), DEV_STANDARD, device.ReleaseAndGetAddressOf()) != S_OK) {
            *error = "cannot create device " + DeviceName(i);
            return false;
        }
        device->put_IPAddress(Bstr(bench::AgentFarm::Address(i)));
        device->put_Community(Bstr(kCommunity));
        device->put_TimeOut(1000);
        device->put_Retries(1);
        device->put_MaxPollItems(kTagsPerDevice);
        device->put_SNMPVersion(1);
        for (int t = 0; t < kTagsPerDevice; ++t) {
            ComPtr<IQueryItem> tag;
            if (device->NewItem(Bstr(TagName(t)), tag.ReleaseAndGetAddressOf()) != S_OK) {
                *error = "cannot create a tag";
                return false;
            }
            tag->put_DataType(DT_COUNTER32);
            tag->put_AccessType(ACC_READONLY);
            tag->put_ObjectId(Bstr(TagOid(t)));
            tag->put_Description(Bstr("Octets received on interface " + std::to_string(t + 1)));
        }
    }
    if (files->SaveAll() != S_OK) {
        *error = "the store could not save the configuration";
        return false;
    }
    return true;
}

bool Prepare(Setting& setting, std::string* error) {
    setting.data = setting.hives.Dir() / "data";
    std::filesystem::create_directories(setting.data);
    SetEngineValue("Datapath", setting.data.string());
    SetEngineValue("BaseUdpPort", std::to_string(kBaseUdpPort));
    // Only the SNMP path is measured: no trap listener on port 162, and no pings of the devices'
    // HeartBeat sub-devices, which the gateway has no counterpart of.
    SetEngineValue("DisableTraps", "TRUE");
    SetEngineValue("DisablePing", "TRUE");
    for (const char* library : {STOCKROLL_LIBRARY_PATH, GRAINMILL_LIBRARY_PATH, EQUATRON_LIBRARY_PATH}) {
        if (RegisterLibrary(library) != S_OK) {
            *error = std::string("cannot register ") + library;
            return false;
        }
    }
    const auto start = Clock::now();
    if (!WriteConfiguration(error)) {
        return false;
    }
    setting.configSeconds = Seconds(Clock::now() - start);
    try {
        setting.farm.emplace(kDevices, kAgentThreads);
    } catch (const std::exception& e) {
        // Most likely not root (port 161), or another benchmark holds the addresses.
        *error = e.what();
        return false;
    }
    setting.epoch = Clock::now();
    setting.farm->ChangeValuesEvery(setting.epoch, kChangePeriod);
    return true;
}

// ---- one server measured ----

struct Figures {
    bool measured = false;
    std::string error;
    double startupMs = 0;
    double startupCpuMs = 0;  // ours: the CPU time Initialize took, which other load cannot stretch
    double subscribeSeconds = 0;
    double revisedSamplingMs = 0;
    double revisedPublishingMs = 0;
    std::int64_t expected = 0;
    std::int64_t delivered = 0;
    std::int64_t wrongValues = 0;  // values that are no change time of their agent
    std::int64_t badNotifications = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    double cpuUsPerValue = 0;
    double cpuShare = 0;     // CPU seconds per second during the window
    double pollCycleMs = 0;  // the time between two requests to one agent, on average
    double loadAverage = 0;  // of the machine, at the window's end: other work stretches latencies
    double rssBytes = 0;
    // Ours only: heap and resident size of the bare process, after Initialize, and at the window's end.
    double heapBefore = 0, rssBefore = 0, heapLoaded = 0, rssLoaded = 0, heapFull = 0;
    double items = 0;
};

Figures g_ours;
Figures g_peer;

double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

std::uint64_t RequestsReceived(const bench::AgentFarm& farm) {
    std::uint64_t requests = 0;
    for (int i = 0; i < farm.Count(); ++i) {
        requests += farm.Received(i);
    }
    return requests;
}

// Subscribes to every item, lets the server settle, then counts and times the changes of one
// window. `atWindowEnd` reads what only the server itself can tell (ours: its heap).
void Measure(bench::ChildProcess& server, std::uint16_t port, Figures& figures,
             const std::function<void()>& atWindowEnd) {
    Setting& setting = *g_setting;
    bench::AgentFarm& farm = *setting.farm;
    const std::vector<std::string> ids = ItemIds();
    bench::Subscriber client;
    const auto subscribeStart = Clock::now();
    if (!client.Subscribe("127.0.0.1", port, ids, kIntervalMs)) {
        figures.error = "subscribing failed: " + client.Error();
        return;
    }
    figures.subscribeSeconds = Seconds(Clock::now() - subscribeStart);
    figures.revisedSamplingMs = client.RevisedSamplingMs();
    figures.revisedPublishingMs = client.RevisedPublishingMs();

    const auto msSinceEpoch = [&](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(t - setting.epoch).count();
    };
    // The window in whole ms since the epoch, as the agents' values count time.
    const auto windowStart = Clock::now() + kWarmUp;
    const auto windowEnd = windowStart + kWindow;
    const auto fromMs = static_cast<std::int64_t>(std::ceil(msSinceEpoch(windowStart)));
    const auto toMs = static_cast<std::int64_t>(std::ceil(msSinceEpoch(windowEnd)));

    std::vector<std::uint64_t> last(ids.size(), 0);
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(kTags) *
                      static_cast<std::size_t>(kWindow / kChangePeriod + 2));
    const auto onValue = [&](std::uint32_t item, std::uint64_t value, bool good, Clock::time_point arrived) {
        if (item >= ids.size()) {
            ++figures.wrongValues;
            return;
        }
        if (!good || value == 0) {
            if (arrived >= windowStart) {
                ++figures.badNotifications;
            }
            return;
        }
        const int agent = static_cast<int>(item) / kTagsPerDevice;
        if (!farm.IsChangeTime(agent, static_cast<std::int64_t>(value))) {
            ++figures.wrongValues;
            return;
        }
        if (value <= last[item]) {
            return;  // the same change again (a status that changed without the value)
        }
        last[item] = value;
        const auto changedAt = static_cast<std::int64_t>(value);
        if (changedAt >= fromMs && changedAt < toMs) {
            ++figures.delivered;
            latencies.push_back(msSinceEpoch(arrived) - static_cast<double>(changedAt));
        }
    };

    bool received = client.Receive(windowStart, onValue);
    const auto cpuStartTime = Clock::now();
    const double cpuStart = server.CpuSeconds();
    const std::uint64_t requestsStart = RequestsReceived(farm);
    received = received && client.Receive(windowEnd, onValue);
    const auto cpuEndTime = Clock::now();
    const double cpuEnd = server.CpuSeconds();
    const std::uint64_t requestsEnd = RequestsReceived(farm);
    figures.rssBytes = static_cast<double>(server.ResidentBytes());
    figures.loadAverage = LoadAverage();
    atWindowEnd();
    received = received && client.Receive(windowEnd + kDrain, onValue);
    client.Close();
    if (!received) {
        figures.error = client.Error();
        return;
    }

    for (int i = 0; i < kDevices; ++i) {
        figures.expected += farm.ChangesBetween(i, fromMs, toMs) * kTagsPerDevice;
    }
    figures.p50Ms = Percentile(latencies, 0.50);
    figures.p99Ms = Percentile(latencies, 0.99);
    figures.maxMs = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    // CPU per value: the server's CPU rate over the window (read when the client got there, so
    // within a publishing interval of its ends) over the rate at which values arrived.
    figures.cpuShare = (cpuEnd - cpuStart) / Seconds(cpuEndTime - cpuStartTime);
    if (requestsEnd > requestsStart) {
        figures.pollCycleMs = Seconds(cpuEndTime - cpuStartTime) * 1e3 * kDevices /
                              static_cast<double>(requestsEnd - requestsStart);
    }
    const double valuesPerSecond = static_cast<double>(figures.delivered) / Seconds(kWindow);
    figures.cpuUsPerValue = valuesPerSecond > 0 ? figures.cpuShare / valuesPerSecond * 1e6 : 0;
    figures.measured = true;
}

void Report(benchmark::State& state, const Figures& figures) {
    if (!figures.measured) {
        state.SkipWithError(figures.error.c_str());
        return;
    }
    state.counters["expected"] = static_cast<double>(figures.expected);
    state.counters["delivered"] = static_cast<double>(figures.delivered);
    state.counters["wrong"] = static_cast<double>(figures.wrongValues);
    state.counters["p50_ms"] = figures.p50Ms;
    state.counters["p99_ms"] = figures.p99Ms;
    state.counters["cpu_us_per_value"] = figures.cpuUsPerValue;
    state.counters["rss_B_per_tag"] = figures.rssBytes / kTags;
    state.counters["startup_ms"] = figures.startupMs;
}

// Where a server's standard error goes: its log lines (device up, tag good ...) are no figures.
std::string LogFile(const char* name) {
    return (g_setting->hives.Dir() / (std::string(name) + ".log")).string();
}

// The last lines of a server's log, for the reason it failed.
std::string LogTail(const char* name) {
    std::ifstream in(LogFile(name));
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > 5) {
            lines.pop_front();
        }
    }
    std::string tail;
    for (const std::string& line : lines) {
        tail += "\n  " + line;
    }
    return tail;
}

std::vector<double> Numbers(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<double> numbers;
    double number = 0;
    while (in >> number) {
        numbers.push_back(number);
    }
    return numbers;
}

// The server's "ready" or "error" line; node-opcua (and a profiler in front of our server) print
// lines of their own before it.
std::optional<std::string> AwaitReady(bench::ChildProcess& server) {
    if (!server.Error().empty()) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + kStartTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::optional<std::string> line = server.ReadLine(std::max(left, std::chrono::milliseconds(1)));
        if (!line || line->rfind("ready ", 0) == 0 || line->rfind("error", 0) == 0) {
            return line;
        }
    }
}

// This binary with --serve; ORVALIS_BENCH_SERVE_PREFIX puts a profiler in front of it (for example
// "perf record -g -o /tmp/server.perf" or "heaptrack -o /tmp/server"), which then counts in its
// CPU time and memory.
std::vector<std::string> ServeCommand() {
    std::vector<std::string> command;
    if (const char* prefix = std::getenv("ORVALIS_BENCH_SERVE_PREFIX")) {
        std::istringstream words(prefix);
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
    }
    command.push_back(g_setting->self);
    command.push_back("--serve");
    return command;
}

// Our server: this binary with --serve, on the configuration in the run's data folder.
void BM_OrvalisServer(benchmark::State& state) {
    for (auto _ : state) {
        Figures figures;
        bench::ChildProcess server(ServeCommand(), LogFile("orvalis"));
        const auto ready = AwaitReady(server);
        const std::vector<double> numbers = ready ? Numbers(*ready) : std::vector<double>{};
        if (!ready || ready->rfind("ready ", 0) != 0 || numbers.size() != 8) {
            figures.error = "the server did not start: " +
                            (server.Error().empty() ? ready.value_or("no answer") : server.Error());
        } else {
            figures.startupMs = numbers[1];
            figures.startupCpuMs = numbers[2];
            figures.items = numbers[3];
            figures.heapBefore = numbers[4];
            figures.rssBefore = numbers[5];
            figures.heapLoaded = numbers[6];
            figures.rssLoaded = numbers[7];
            Measure(server, static_cast<std::uint16_t>(numbers[0]), figures, [&] {
                server.WriteLine("stats");
                const auto stats = server.ReadLine(std::chrono::seconds(10));
                const std::vector<double> heap = stats ? Numbers(*stats) : std::vector<double>{};
                if (heap.size() == 2) {
                    figures.heapFull = heap[0];
                }
            });
        }
        server.Stop(std::chrono::seconds(15));
        if (!figures.measured) {
            figures.error += LogTail("orvalis");
        }
        state.SetIterationTime(figures.p50Ms / 1000.0);
        g_ours = figures;
    }
    Report(state, g_ours);
    if (g_ours.measured) {
        state.counters["heap_B_per_tag"] = (g_ours.heapFull - g_ours.heapBefore) / kTags;
    }
}
BENCHMARK(BM_OrvalisServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A free TCP port of 127.0.0.1 for the gateway, which needs one named.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Installs the gateway's pinned packages when they are missing; empty on success.
std::string InstallGateway() {
    const std::filesystem::path folder(ORVALIS_BENCH_GATEWAY_DIR);
    if (std::filesystem::exists(folder / "node_modules" / "node-opcua") &&
        std::filesystem::exists(folder / "node_modules" / "net-snmp")) {
        return {};
    }
    bench::ChildProcess npm(
        {"npm", "ci", "--prefix", folder.string(), "--no-audit", "--no-fund", "--loglevel=error"});
    if (!npm.Error().empty()) {
        return npm.Error();
    }
    // What npm reports on standard output is read and dropped; its errors go to standard error.
    while (npm.ReadLine(std::chrono::minutes(5))) {
    }
    return npm.Stop(std::chrono::minutes(5)) == 0 ? std::string()
                                                  : "npm ci --prefix " + folder.string() + " failed";
}

// The peer: node gateway.js, net-snmp into node-opcua.
void BM_NodeOpcuaGateway(benchmark::State& state) {
    for (auto _ : state) {
        Figures figures;
        const std::string installed = InstallGateway();
        if (!installed.empty()) {
            figures.error = installed;
        } else {
            std::string oids;
            for (int t = 0; t < kTagsPerDevice; ++t) {
                oids += (oids.empty() ? "" : ",") + TagOid(t).substr(1);
            }
            const std::uint16_t port = FreePort();
            std::vector<std::string> args{"node",
                                          std::string(ORVALIS_BENCH_GATEWAY_DIR) + "/gateway.js",
                                          std::to_string(port),
                                          (g_setting->hives.Dir() / "pki").string(),
                                          kCommunity,
                                          oids};
            for (int i = 0; i < kDevices; ++i) {
                args.push_back(bench::AgentFarm::Address(i));
            }
            bench::ChildProcess gateway(args, LogFile("gateway"));
            const std::optional<std::string> ready = AwaitReady(gateway);
            const std::vector<double> numbers = ready ? Numbers(*ready) : std::vector<double>{};
            if (!gateway.Error().empty() || !ready || ready->rfind("ready ", 0) != 0 || numbers.size() != 1) {
                figures.error = "the gateway did not start: " +
                                (gateway.Error().empty() ? ready.value_or("no answer") : gateway.Error());
            } else {
                figures.startupMs = numbers[0];
                Measure(gateway, port, figures, [] {});
            }
            gateway.Stop(std::chrono::seconds(15));
            if (!figures.measured) {
                figures.error += LogTail("gateway");
            }
        }
        state.SetIterationTime(figures.p50Ms / 1000.0);
        g_peer = figures;
    }
    Report(state, g_peer);
}
BENCHMARK(BM_NodeOpcuaGateway)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the summary, with the goals ----

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

void PrintSummary(const Setting& setting) {
    std::printf(
        "\n%d devices x %d tags, values changing every %lld ms, %lld s measured; configuration "
        "written in %.2f s\n",
        kDevices, kTagsPerDevice, static_cast<long long>(kChangePeriod.count()),
        static_cast<long long>(kWindow.count()), setting.configSeconds);
    std::printf("%-22s %12s %12s\n", "", "Orvalis", "node-opcua");
    const auto row = [](const char* name, const char* format, double ours, double peer) {
        char a[32], b[32];
        std::snprintf(a, sizeof a, format, ours);
        std::snprintf(b, sizeof b, format, peer);
        std::printf("%-22s %12s %12s\n", name, g_ours.measured ? a : "-", g_peer.measured ? b : "-");
    };
    row("changes expected", "%.0f", double(g_ours.expected), double(g_peer.expected));
    row("changes delivered", "%.0f", double(g_ours.delivered), double(g_peer.delivered));
    row("wrong values", "%.0f", double(g_ours.wrongValues), double(g_peer.wrongValues));
    row("bad notifications", "%.0f", double(g_ours.badNotifications), double(g_peer.badNotifications));
    row("latency p50 ms", "%.0f", g_ours.p50Ms, g_peer.p50Ms);
    row("latency p99 ms", "%.0f", g_ours.p99Ms, g_peer.p99Ms);
    row("latency max ms", "%.0f", g_ours.maxMs, g_peer.maxMs);
    row("CPU us per value", "%.2f", g_ours.cpuUsPerValue, g_peer.cpuUsPerValue);
    row("CPU share (cores)", "%.3f", g_ours.cpuShare, g_peer.cpuShare);
    row("poll cycle ms", "%.0f", g_ours.pollCycleMs, g_peer.pollCycleMs);
    row("RSS bytes per tag", "%.0f", g_ours.rssBytes / kTags, g_peer.rssBytes / kTags);
    row("RSS MB", "%.1f", g_ours.rssBytes / 1e6, g_peer.rssBytes / 1e6);
    row("start-up ms", "%.0f", g_ours.startupMs, g_peer.startupMs);
    row("start-up CPU ms", "%.0f", g_ours.startupCpuMs, 0);
    row("subscribe s", "%.2f", g_ours.subscribeSeconds, g_peer.subscribeSeconds);
    row("sampling ms (revised)", "%.0f", g_ours.revisedSamplingMs, g_peer.revisedSamplingMs);
    row("load average (2 cores)", "%.1f", g_ours.loadAverage, g_peer.loadAverage);
    if (g_ours.measured) {
        std::printf(
            "Orvalis: %.0f items; heap before Initialize %.1f MB, after %.1f MB, subscribed %.1f MB; "
            "resident %.1f MB, %.1f MB, %.1f MB\n",
            g_ours.items, g_ours.heapBefore / 1e6, g_ours.heapLoaded / 1e6, g_ours.heapFull / 1e6,
            g_ours.rssBefore / 1e6, g_ours.rssLoaded / 1e6, g_ours.rssBytes / 1e6);
        std::printf("goal: every change delivered: %s (%lld of %lld)\n",
                    Verdict(g_ours.delivered == g_ours.expected && g_ours.wrongValues == 0),
                    static_cast<long long>(g_ours.delivered), static_cast<long long>(g_ours.expected));
        const double bound = g_ours.pollCycleMs + g_ours.revisedPublishingMs + 50;
        std::printf("goal: p99 within one poll cycle + one publishing interval + 50 ms (%.0f ms): %s\n",
                    bound, Verdict(g_ours.p99Ms <= bound));
        std::printf("goal: memory at most 2 KB per configured tag (whole process %.0f B): %s\n",
                    g_ours.rssBytes / kTags, Verdict(g_ours.rssBytes / kTags <= 2048));
        std::printf("goal: start-up at most 1 s (%.0f ms, %.0f ms of CPU): %s\n", g_ours.startupMs,
                    g_ours.startupCpuMs, Verdict(g_ours.startupMs <= 1000));
    }
    if (g_ours.measured && g_peer.measured) {
        std::printf("goal: latency lower than the peer's (p50 %.0f vs %.0f, p99 %.0f vs %.0f ms): %s\n",
                    g_ours.p50Ms, g_peer.p50Ms, g_ours.p99Ms, g_peer.p99Ms,
                    Verdict(g_ours.p50Ms < g_peer.p50Ms && g_ours.p99Ms < g_peer.p99Ms));
        const double ratio = g_ours.cpuUsPerValue > 0 ? g_peer.cpuUsPerValue / g_ours.cpuUsPerValue : 0;
        std::printf("goal: CPU per value at least 5x lower than the peer's (%.1fx): %s\n", ratio,
                    Verdict(ratio >= 5));
        std::printf("peer: every change delivered: %s (%lld of %lld)\n",
                    g_peer.delivered == g_peer.expected ? "yes" : "no",
                    static_cast<long long>(g_peer.delivered), static_cast<long long>(g_peer.expected));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) {
        return orvalis::bench::ServeMain();
    }
    benchmark::Initialize(&argc, argv);
    Setting setting;
    g_setting = &setting;
    setting.self = std::filesystem::canonical("/proc/self/exe").string();
    std::string error;
    if (!Prepare(setting, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary(setting);
    setting.farm.reset();
    return 0;
}
