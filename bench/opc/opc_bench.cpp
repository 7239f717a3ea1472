// The OPC UA server on loopback, loaded by our own client:
// - Read of 100 nodes per request, server and client in this process (wall-clock throughput);
// - Read of 100 nodes per request against a server in a process of its own (this binary run with
//   --serve), as values per second of the server's CPU time read from /proc: with maxAge 0, so
//   that every value goes through the callback's device read, and from the items' cached data.
//   When ORVALIS_OPC_BENCH_BASELINE names another build's opc_bench, its server is measured in
//   the same run, a request to each in turn, and the ratio of the two is printed at the end;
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
#include "bench/snmp/ratio_reporter.h"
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
const char* const kModes[] = {"maxAge 0", "cached"};

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// A server process of one build, with a session of our client on it and the request to repeat.
struct ServedBuild {
    std::unique_ptr<orvalis::bench::ChildProcess> process;
    loadclient::Client client;
    std::string body;
    std::int64_t values = 0;
    double cpuStart = 0;

    std::string Start(const std::string& program, double maxAge) {
        process =
            std::make_unique<orvalis::bench::ChildProcess>(std::vector<std::string>{program, "--serve"});
        auto line = process->Error().empty() ? process->ReadLine(std::chrono::seconds(10)) : std::nullopt;
        if (!line || line->rfind("port ", 0) != 0)
            return "server did not start: " + program + " " + process->Error();
        if (!client.Connect("127.0.0.1", static_cast<std::uint16_t>(std::stoi(line->substr(5)))) ||
            !client.OpenSession())
            return "no session with " + program;
        body = Read100Body(client, maxAge);
        // A first round outside the measurement: the items exist and the server's buffers are grown.
        for (int i = 0; i < 50; ++i)
            if (!Read())
                return "no read from " + program;
        values = 0;
        cpuStart = process->CpuSeconds();
        return {};
    }
    bool Read() {
        std::string reply;
        std::uint32_t type = 0;
        if (!client.ReceiveResponse(client.SendRequest(631, body), &type, &reply) || type != 634)
            return false;
        values += 100;
        return true;
    }
    double ValuesPerCpuSecond() const {
        const double cpu = process->CpuSeconds() - cpuStart;
        return cpu > 0 ? static_cast<double>(values) / cpu : 0;
    }
};

// Synchronous Read of 100 values, maxAge 0 (arg 0: every value through the callback's device
// read) or from the items' data (arg 1). With a baseline, each iteration reads kBurst times from
// this build's server and as often from the baseline's: both meet the machine as it is within the
// same millisecond or so, each in the back and forth of a client that waits for every answer.
// Their CPU time is read from /proc.
constexpr int kBurst = 20;
void BM_ServerRead100(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const char* baseline = std::getenv(kBaselineVariable);
    std::vector<std::unique_ptr<ServedBuild>> builds;
    for (const std::string& program : {SelfPath(), std::string(baseline ? baseline : "")}) {
        if (program.empty())
            continue;
        auto build = std::make_unique<ServedBuild>();
        const std::string error = build->Start(program, cached ? 1e9 : 0);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        builds.push_back(std::move(build));
    }
    for (auto _ : state) {
        for (auto& build : builds) {
            for (int i = 0; i < kBurst; ++i) {
                if (!build->Read()) {
                    state.SkipWithError("read failed");
                    return;
                }
            }
        }
    }
    state.SetLabel(kModes[cached ? 1 : 0]);
    state.counters["values/server-cpu-s"] = builds[0]->ValuesPerCpuSecond();
    if (builds.size() > 1) {
        const double theirs = builds[1]->ValuesPerCpuSecond();
        state.counters["baseline values/server-cpu-s"] = theirs;
        state.counters["ratio"] = theirs > 0 ? builds[0]->ValuesPerCpuSecond() / theirs : 0;
    }
}
BENCHMARK(BM_ServerRead100)->Arg(0)->Arg(1)->UseRealTime()->MinTime(3);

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

// Console output, and at the end the values per server CPU-second of this build and of the
// baseline, for each mode (medians when the runs were repeated).
class ServerRatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single =
                run.run_type == Run::RT_Iteration && run.iterations > 0 && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const auto ratio = run.counters.find("ratio");
            if ((single || median) && !run.error_occurred && ratio != run.counters.end())
                lines_.push_back(run.run_name.str() + ": values per server CPU-second, this build " +
                                 Figure(run, "values/server-cpu-s") + ", baseline " +
                                 Figure(run, "baseline values/server-cpu-s") + ", ratio " +
                                 Figure(run, "ratio"));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& line : lines_)
            std::printf("%s\n", line.c_str());
    }

  private:
    static std::string Figure(const Run& run, const char* name) {
        const auto it = run.counters.find(name);
        if (it == run.counters.end())
            return "?";
        char text[32];
        std::snprintf(text, sizeof text, it->second.value < 100 ? "%.2f" : "%.0f", it->second.value);
        return text;
    }
    std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--serve")
        return Serve();
    // The side-by-side runs are repeated, interleaved, and compared by their medians.
    ServerRatioReporter reporter;
    return orvalis::bench::runRepeated(argc, argv, reporter, 5);
}
