// A one-shot read as the suite's other programs make it: IServerInterface::ReadItem from this
// process, through the control interface's socket, into lumabridge (started on demand in a process
// of its own, as the editor finds it) and its engine, against net-snmp's snmpd on 127.0.0.131:161.
// Beside it, in the same run and against the same agent, the engine's own one-shot read in this
// process (Grainmill.UpdateItems created by ProgID, with a read port of its own), so that the ratio
// shows what the control interface adds; and a control call that does no work (InitIterator), the
// fixed cost of a round trip to the server.
//
// Every call is timed on its own: each run reports the median and the 99th percentile of its calls
// and the context switches a call costs; the end of the output gives the median and the 99th
// percentile over all runs of a benchmark. Needs root (snmpd on port 161).

#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/grainmill.h"
#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "server/registration.h"
#include "server/server_interface.h"
#include "server/tests/server_processes.h"
#include "snmpd_fixture.h"

namespace {

using namespace orvalis;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";
constexpr const char* kAgent = "127.0.0.131";
constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
constexpr LONG kV2c = 1;
// The server's engine and this process's engine each read from base + 100; the two ranges are apart
// and apart from every test's and benchmark's.
constexpr const char* kServerBaseUdpPort = "29600";
constexpr const char* kInProcessBaseUdpPort = "29720";
constexpr const char* kOpcUaPort = "48491";
constexpr int kCallsPerRun = 2000;

void SetSuiteValue(const char* name, const std::string& value) {
    if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, kSuiteKey))
        key->SetString(name, value);
}

std::vector<pid_t> ServerProcesses(const std::string& runtimeDir) {
    return orvalis::server::test::ServerProcesses(LUMABRIDGE_PATH, runtimeDir);
}

// How often the threads of a process, all of them together, went to sleep or were preempted. Each
// sleep in a call ends in a wake-up, which on a busy machine waits for a free CPU.
std::uint64_t ContextSwitches(pid_t pid) {
    std::uint64_t count = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return count;
}

// Registry hives, data and runtime folders of this run; the components registered from the build
// folder; the agent; the server started through its control interface and the engine made here.
class Setup {
  public:
    Setup() {
        const fs::path root = m_hives.Dir();
        m_runtime = root / "run";
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        fs::create_directories(root / "data");
        ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("ORVALIS_RUNTIME_DIR", m_runtime.c_str(), 1);
        // The server runs without a window, as a service would.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        SetSuiteValue("Datapath", (root / "data").string());
        SetSuiteValue("BaseUdpPort", kServerBaseUdpPort);
        SetSuiteValue("DisableTraps", "TRUE");
        SetSuiteValue("DisablePing", "TRUE");
        SetSuiteValue("OpcUaAddress", "127.0.0.1");
        SetSuiteValue("OpcUaPort", kOpcUaPort);
        SetSuiteValue("SnmpTraceFilePath", (root / "log" / "server.log").string());
        for (const char* library : {STOCKROLL_LIBRARY_PATH, EQUATRON_LIBRARY_PATH, GRAINMILL_LIBRARY_PATH}) {
            if (RegisterLibrary(library) != S_OK)
                throw std::runtime_error(std::string("cannot register ") + library);
        }
        if (server::RegisterServerClasses(LUMABRIDGE_PATH) != S_OK)
            throw std::runtime_error("cannot register lumabridge's classes");

        try {
            Start();
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~Setup() { Stop(); }

    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    bool ReadThroughServer() {
        Variant value;
        LONG error = -2;
        VARIANT_BOOL changed = VARIANT_FALSE;
        return m_control->ReadItem(DV_KESTREL_SNMP, m_agentText, m_community, m_oid, 0, &value, &error,
                                   &changed, kV2c, m_empty, m_empty) == S_OK &&
               error == 0 && value.vt == VT_BSTR;
    }

    bool ReadInProcess() {
        Variant value;
        LONG error = -2;
        VARIANT_BOOL changed = VARIANT_FALSE;
        return m_engine->ReadItem(DV_KESTREL_SNMP, m_agentText, m_community, m_oid, 0, &value, &error,
                                  &changed, kV2c, m_empty, m_empty) == S_OK &&
               error == 0 && value.vt == VT_BSTR;
    }

    bool EmptyCall() { return m_control->InitIterator() == S_OK; }

    // Context switches of this process and of the server so far.
    std::uint64_t Switches() const { return ContextSwitches(::getpid()) + ContextSwitches(m_serverPid); }

  private:
    void Start() {
        // The server starts on demand; on a busy machine its start-up may take a while.
        com::SetLocalServerStartTimeout(30s);
        server::ServerInterfaceDescription();
        if (CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER, IID_IServerInterface,
                             m_control.OutVoid()) != S_OK ||
            !m_control)
            throw std::runtime_error("lumabridge did not start");
        m_control->Connect(Bstr("lumabridge_read_item_bench"));
        // Calls made before the server's engine exists fail; the first read that succeeds also
        // fixes the server's read port, which its engine reads once.
        bool answered = false;
        for (int i = 0; i < 200 && !answered; ++i) {
            answered = ReadThroughServer();
            if (!answered)
                std::this_thread::sleep_for(50ms);
        }
        if (!answered)
            throw std::runtime_error("the server's engine did not read the agent");

        // This process's engine: the same registry, a read port of its own.
        SetSuiteValue("BaseUdpPort", kInProcessBaseUdpPort);
        CLSID clsid{};
        if (CLSIDFromProgID("Grainmill.UpdateItems", &clsid) != S_OK ||
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUpdateItems, m_engine.OutVoid()) !=
                S_OK ||
            !m_engine)
            throw std::runtime_error("cannot create Grainmill.UpdateItems");
        if (!ReadInProcess())
            throw std::runtime_error("the engine in this process did not read the agent");
        const std::vector<pid_t> servers = ServerProcesses(m_runtime.string());
        m_serverPid = servers.empty() ? 0 : servers.front();
    }

    // Ends the server this run started, and only that one.
    void Stop() {
        if (m_control)
            m_control->Disconnect(Bstr("lumabridge_read_item_bench"));
        m_control.Reset();
        m_engine.Reset();
        for (pid_t pid : ServerProcesses(m_runtime.string())) {
            ::kill(pid, SIGTERM);
            for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            // Its folders go with this object: it must not outlive them.
            if (::kill(pid, 0) == 0)
                ::kill(pid, SIGKILL);
        }
    }

    testing::TempHives m_hives{"orvalis-lumabridge-bench"};
    fs::path m_runtime;
    snmp::test::SnmpdAgent m_agent{kAgent};
    ComPtr<IServerInterface> m_control;
    ComPtr<IUpdateItems> m_engine;
    pid_t m_serverPid = 0;
    // The arguments, made once: the editor would keep them too.
    Bstr m_agentText{kAgent};
    Bstr m_community{"public"};
    Bstr m_oid{kSysDescr};
    Bstr m_empty{""};
};

std::unique_ptr<Setup> g_setup;
// Every call's time in microseconds, by benchmark, over all its runs.
std::map<std::string, std::vector<double>> g_samples;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

template <class Call>
void TimeCalls(benchmark::State& state, const char* name, Call call) {
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    const std::uint64_t switches = g_setup->Switches();
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = call();
        const std::chrono::duration<double> took = Clock::now() - start;
        if (!ok) {
            state.SkipWithError("the call failed");
            break;
        }
        state.SetIterationTime(took.count());
        samples.push_back(took.count() * 1e6);
    }
    state.counters["median_us"] = Percentile(samples, 0.5);
    state.counters["p99_us"] = Percentile(samples, 0.99);
    // This process's and the server's, not snmpd's.
    state.counters["switches_per_call"] = static_cast<double>(g_setup->Switches() - switches) /
                                          static_cast<double>(std::max<std::size_t>(samples.size(), 1));
    auto& all = g_samples[name];
    all.insert(all.end(), samples.begin(), samples.end());
}

void BM_ReadItemThroughServer(benchmark::State& state) {
    TimeCalls(state, "BM_ReadItemThroughServer", [] { return g_setup->ReadThroughServer(); });
}

void BM_ReadItemInProcess(benchmark::State& state) {
    TimeCalls(state, "BM_ReadItemInProcess", [] { return g_setup->ReadInProcess(); });
}

void BM_EmptyControlCall(benchmark::State& state) {
    TimeCalls(state, "BM_EmptyControlCall", [] { return g_setup->EmptyCall(); });
}

BENCHMARK(BM_ReadItemThroughServer)->Iterations(kCallsPerRun)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadItemInProcess)->Iterations(kCallsPerRun)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyControlCall)->Iterations(kCallsPerRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PrintSummary() {
    const auto line = [](const char* name) {
        const auto found = g_samples.find(name);
        if (found == g_samples.end() || found->second.empty())
            return 0.0;
        const double median = Percentile(found->second, 0.5);
        std::printf("%-26s calls %6zu  median %8.1f us  p99 %8.1f us\n", name, found->second.size(), median,
                    Percentile(found->second, 0.99));
        return median;
    };
    std::printf("\nEvery call of every run:\n");
    const double server = line("BM_ReadItemThroughServer");
    const double own = line("BM_ReadItemInProcess");
    line("BM_EmptyControlCall");
    if (server > 0 && own > 0)
        std::printf(
            "ratio BM_ReadItemThroughServer / BM_ReadItemInProcess (medians): %.2f; goal: median through "
            "the server at most 150 us\n",
            server / own);
}

}  // namespace

int main(int argc, char** argv) {
    // Runs in random order, so that load from other processes falls on every benchmark alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    try {
        g_setup = std::make_unique<Setup>();
    } catch (const std::exception& e) {
        // Most likely not root (port 161), or snmpd or the program is missing.
        std::fprintf(stderr, "%s\n", e.what());
        g_setup.reset();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    g_setup.reset();
    benchmark::Shutdown();
    return 0;
}
