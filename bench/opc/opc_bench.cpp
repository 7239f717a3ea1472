// The OPC UA server on loopback, loaded by our own client:
// - Read of 100 nodes per request, server and client in this process (wall-clock throughput);
// - Read of 100 nodes per request against a server in a process of its own (this binary run with
//   --serve), as values per second of the server's CPU time read from /proc: with maxAge 0, so
//   that every value goes through the callback's device read, and from the items' cached data.
//   When ORVALIS_OPC_BENCH_BASELINE names another build's opc_bench, its server is measured in
//   the same run, interleaved, and the ratio of the two is printed at the end;
// - one subscription of 10,000 monitored items with 10% changing every 100 ms (delivered
//   notifications against those due, and memory per monitored item).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "bench/server/child_process.h"
#include "opc/loadclient/client.h"
#include "opc/tests/fake_callback.h"
#include "opc/toolkit/tk_server.h"

using namespace orvalis::opc;

namespace {

struct Fixture {
    test::FakeCallback cb;
    CTKServerInterface tk;
    std::uint16_t port = 0;
    explicit Fixture(int items) {
        cb.AddBulk(items);
        server::Settings s;
        s.bindAddress = "127.0.0.1";
        s.port = 0;
        s.hostName = "127.0.0.1";
        tk.SetSettings(s);
        tk.Initialize(nullptr, GUID_NULL, "bench");
        tk.SetCallbackObject(&cb);
        tk.SetStatus(OPC_STATUS_RUNNING);
        port = tk.GetPort();
    }
};

// The server of --serve: 1,000 items, its port on standard output, until standard input ends.
int Serve() {
    Fixture f(1000);
    if (f.port == 0)
        return 1;
    std::printf("port %u\n", f.port);
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    f.tk.Uninitialize();
    return 0;
}

// One Read request of 100 of the bulk items, encoded once.
std::string Read100Body(loadclient::Client& c, double maxAge) {
    ua::ReadRequest req;
    req.maxAge = maxAge;
    for (int i = 0; i < 100; ++i)
        req.nodesToRead.push_back(
            ua::ReadValueId{ua::NodeId(1, "Bulk.I" + std::to_string(i * 7)), 13, {}, {}});
    req.requestHeader.authenticationToken = c.Token();
    std::string body;
    ua::Writer w(body);
    ua::Encode(w, req);
    return body;
}

// Keeps `depth` requests in flight; false when a response did not come back as a ReadResponse.
bool ReadLoop(benchmark::State& state, loadclient::Client& c, const std::string& body, int depth,
              std::int64_t* values) {
    std::vector<std::uint32_t> inflight;
    std::string reply;
    std::uint32_t type = 0;
    bool ok = true;
    for (auto _ : state) {
        while (static_cast<int>(inflight.size()) < depth)
            inflight.push_back(c.SendRequest(631, body));
        if (!c.ReceiveResponse(inflight.front(), &type, &reply) || type != 634) {
            ok = false;
            break;
        }
        inflight.erase(inflight.begin());
        *values += 100;
    }
    for (auto id : inflight)
        c.ReceiveResponse(id, &type, &reply);
    return ok;
}

void BM_Read100(benchmark::State& state) {
    Fixture f(1000);
    loadclient::Client c;
    if (!c.Connect("127.0.0.1", f.port) || !c.OpenSession()) {
        state.SkipWithError("no session");
        return;
    }
    // From the items' data, as a client polling its items does.
    const std::string body = Read100Body(c, 1e9);
    std::int64_t values = 0;
    if (!ReadLoop(state, c, body, static_cast<int>(state.range(0)), &values))
        state.SkipWithError("read failed");
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read100)->Arg(1)->Arg(8)->UseRealTime()->MinTime(3);

// ---- values per server CPU-second, this build and a baseline side by side ----

constexpr const char* kBaselineVariable = "ORVALIS_OPC_BENCH_BASELINE";
const char* const kModes[] = {"maxAge0", "cached"};
const char* const kSides[] = {"this", "baseline"};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Args: mode (0 maxAge 0, 1 cached), side (0 this build, 1 the baseline), requests in flight.
void BM_ServerRead100(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const int depth = static_cast<int>(state.range(2));
    std::string program = SelfPath();
    if (side == 1) {
        const char* baseline = std::getenv(kBaselineVariable);
        if (!baseline || !*baseline) {
            state.SkipWithError("no baseline: set ORVALIS_OPC_BENCH_BASELINE to another build's opc_bench");
            return;
        }
        program = baseline;
    }
    orvalis::bench::ChildProcess server({program, "--serve"});
    auto line = server.Error().empty() ? server.ReadLine(std::chrono::seconds(10)) : std::nullopt;
    if (!line || line->rfind("port ", 0) != 0) {
        state.SkipWithError(("server did not start: " + program + " " + server.Error()).c_str());
        return;
    }
    loadclient::Client c;
    if (!c.Connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(line->substr(5)))) || !c.OpenSession()) {
        state.SkipWithError("no session");
        return;
    }
    const std::string body = Read100Body(c, mode == 0 ? 0 : 1e9);
    // A first round outside the measurement: the items exist and the server's buffers are grown.
    std::string reply;
    std::uint32_t type = 0;
    for (int i = 0; i < 50; ++i)
        c.ReceiveResponse(c.SendRequest(631, body), &type, &reply);
    std::int64_t values = 0;
    const double cpuStart = server.CpuSeconds();
    const bool ok = ReadLoop(state, c, body, depth, &values);
    const double cpu = server.CpuSeconds() - cpuStart;
    c.Close();
    if (!ok) {
        state.SkipWithError("read failed");
        return;
    }
    state.SetLabel(std::string(kModes[mode]) + " " + kSides[side]);
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
    state.counters["values/server-cpu-s"] = cpu > 0 ? static_cast<double>(values) / cpu : 0;
    state.counters["server-cpu-us/request"] =
        values > 0 ? cpu * 1e6 / (static_cast<double>(values) / 100) : 0;
}
BENCHMARK(BM_ServerRead100)
    ->ArgsProduct({{0, 1}, {0, 1}, {1}})
    ->ArgNames({"cached", "baseline", "depth"})
    ->UseRealTime()
    ->MinTime(3);

void BM_Subscription10k(benchmark::State& state) {
    constexpr int kItems = 10000;
    mallopt(M_ARENA_MAX, 1);  // every thread in one arena, so that mallinfo2 sees the server's memory
    Fixture f(kItems);
    loadclient::Client c;
    if (!c.Connect("127.0.0.1", f.port) || !c.OpenSession()) {
        state.SkipWithError("no session");
        return;
    }
    ua::CreateSubscriptionRequest cs;
    cs.requestedPublishingInterval = 100;
    cs.requestedMaxKeepAliveCount = 10;
    cs.requestedLifetimeCount = 1000;
    ua::CreateSubscriptionResponse csr;
    c.Call(cs, csr, 790);
    std::size_t before = mallinfo2().uordblks;
    // In batches, so that each request fits in one chunk of the client.
    for (int i = 0; i < kItems; ++i) {
        static ua::CreateMonitoredItemsRequest mi;
        mi.subscriptionId = csr.subscriptionId;
        ua::MonitoredItemCreateRequest r;
        r.itemToMonitor.nodeId = ua::NodeId(1, "Bulk.I" + std::to_string(i));
        r.requestedParameters.clientHandle = static_cast<std::uint32_t>(i);
        r.requestedParameters.samplingInterval = 100;
        r.requestedParameters.queueSize = 1;
        mi.itemsToCreate.push_back(r);
        if (mi.itemsToCreate.size() == 1000) {
            ua::CreateMonitoredItemsResponse mir;
            c.Call(mi, mir, 754);
            mi.itemsToCreate.clear();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t after = mallinfo2().uordblks;
    // Initial values of all items arrive first; drain them.
    auto publish = [&](std::int64_t* notifications) {
        ua::PublishRequest p;
        ua::PublishResponse pr;
        if (!c.Call(p, pr, 829))
            return false;
        for (const auto& ext : pr.notificationMessage.notificationData) {
            ua::DataChangeNotification dcn;
            if (ua::Unwrap(ext, dcn))
                *notifications += static_cast<std::int64_t>(dcn.monitoredItems.size());
        }
        return true;
    };
    std::int64_t initial = 0;
    while (initial < kItems && publish(&initial)) {
    }
    state.counters["initial"] = static_cast<double>(initial);
    std::int64_t delivered = 0, due = 0;
    std::int32_t delta = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        f.cb.ChangeBulk(10, delta++);  // 10% of the items change
        due += kItems / 10;
        std::int64_t got = 0;
        while (got < kItems / 10 &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000))
            if (!publish(&got))
                break;
        delivered += got;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100));
    }
    state.counters["delivered/due"] = due ? static_cast<double>(delivered) / static_cast<double>(due) : 0;
    state.counters["bytes/item"] = static_cast<double>(after - before) / kItems;
}
BENCHMARK(BM_Subscription10k)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// Console output, and at the end the values per server CPU-second of this build over the
// baseline's, for each mode (medians when the runs were repeated).
class ServerRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single =
                run.run_type == Run::RT_Iteration && run.iterations > 0 && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto counter = run.counters.find("values/server-cpu-s");
            if ((single || median) && !run.error_occurred && counter != run.counters.end())
                perCpu_[run.run_name.args] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int mode = 0; mode < 2; ++mode) {
            const auto key = [&](int side) {
                return "cached:" + std::to_string(mode) + "/baseline:" + std::to_string(side) + "/depth:1";
            };
            const auto ours = perCpu_.find(key(0));
            const auto theirs = perCpu_.find(key(1));
            if (ours == perCpu_.end() || theirs == perCpu_.end() || theirs->second <= 0)
                continue;
            std::printf(
                "values per server CPU-second, Read of 100 (%s): this build %.0f, baseline %.0f, ratio "
                "%.2f\n",
                kModes[mode], ours->second, theirs->second, ours->second / theirs->second);
        }
    }

  private:
    std::map<std::string, double> perCpu_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--serve")
        return Serve();
    // Unless told otherwise, the side-by-side runs are repeated in random interleaved order and
    // compared by their medians, so that load from other processes falls on both sides alike.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregatesOnly = "--benchmark_display_aggregates_only=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
        args.push_back(aggregatesOnly.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    ServerRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
