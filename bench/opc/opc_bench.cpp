// The OPC UA server on loopback, loaded by our own client: Read throughput of 100 nodes per
// request, and one subscription of 10,000 monitored items with 10% changing every 100 ms
// (delivered notifications against those due, and memory per monitored item).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <thread>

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

void BM_Read100(benchmark::State& state) {
    Fixture f(1000);
    loadclient::Client c;
    if (!c.Connect("127.0.0.1", f.port) || !c.OpenSession()) {
        state.SkipWithError("no session");
        return;
    }
    ua::ReadRequest req;
    req.maxAge = 1e9;  // from the items' data, as a client polling its items does
    for (int i = 0; i < 100; ++i)
        req.nodesToRead.push_back(
            ua::ReadValueId{ua::NodeId(1, "Bulk.I" + std::to_string(i * 7)), 13, {}, {}});
    req.requestHeader.authenticationToken = c.Token();
    std::string body;
    ua::Writer w(body);
    ua::Encode(w, req);
    const int depth = static_cast<int>(state.range(0));
    std::vector<std::uint32_t> inflight;
    std::string reply;
    std::uint32_t type = 0;
    std::int64_t values = 0;
    for (auto _ : state) {
        while (static_cast<int>(inflight.size()) < depth)
            inflight.push_back(c.SendRequest(631, body));
        if (!c.ReceiveResponse(inflight.front(), &type, &reply) || type != 634) {
            state.SkipWithError("read failed");
            break;
        }
        inflight.erase(inflight.begin());
        values += 100;
    }
    for (auto id : inflight)
        c.ReceiveResponse(id, &type, &reply);
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Read100)->Arg(1)->Arg(8)->UseRealTime()->MinTime(3);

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

}  // namespace

BENCHMARK_MAIN();
