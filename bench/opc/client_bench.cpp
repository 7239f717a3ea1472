// The OPC client layer against the toolkit's server on loopback: one group of 20,000 items that
// all change at once, again and again. The figure is data-change values delivered to the
// client's IOPCDataCallback per second of CPU time of the client's network thread (which reads
// the publish responses, decodes them and calls the sink), i.e. per second of one core.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "opc/client/connection.h"
#include "opc/tests/fake_callback.h"
#include "opc/toolkit/tk_server.h"
#include "platform/com/unknown_object.h"

using namespace orvalis::opc;
using namespace orvalis::opc::client;

namespace {

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts values and notes the CPU clock of the network thread that calls it.
class CountingSink final : public UnknownObject<Exposes<IOPCDataCallback, IID_IOPCDataCallback>> {
  public:
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD n, OPCHANDLE*, VARIANT* values,
                         WORD* qualities, FILETIME*, HRESULT*) override {
        std::int64_t good = 0;
        for (DWORD i = 0; i < n; ++i)
            good += (qualities[i] == OPC_QUALITY_GOOD && values[i].vt == VT_I4) ? 1 : 0;
        std::lock_guard lock(mu);
        values_ += good;
        if (!haveClock_ && n > 0 && pthread_getcpuclockid(pthread_self(), &clock_) == 0)
            haveClock_ = true;
        cv.notify_all();
        return S_OK;
    }
    HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                           HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return E_NOTIMPL; }

    bool WaitFor(std::int64_t total, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, limit, [&] { return values_ >= total; });
    }
    std::int64_t Values() {
        std::lock_guard lock(mu);
        return values_;
    }
    // The next call names the thread whose clock counts (Advise's first delivery comes on the
    // caller's thread, later ones on the network thread).
    void ForgetClock() {
        std::lock_guard lock(mu);
        haveClock_ = false;
    }
    // CPU seconds of the network thread so far.
    double Cpu() {
        std::lock_guard lock(mu);
        return haveClock_ ? CpuSeconds(clock_) : 0;
    }

  private:
    ~CountingSink() override = default;
    std::mutex mu;
    std::condition_variable cv;
    std::int64_t values_ = 0;
    clockid_t clock_{};
    bool haveClock_ = false;
};

void BM_ClientDataChanges(benchmark::State& state) {
    const int kItems = static_cast<int>(state.range(0));
    test::FakeCallback cb;
    cb.AddBulk(kItems);
    CTKServerInterface tk;
    server::Settings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.hostName = "127.0.0.1";
    s.maxNotificationsPerPublish = 5000;
    tk.SetSettings(s);
    tk.Initialize(nullptr, GUID_NULL, "bench");
    tk.SetCallbackObject(&cb);
    tk.SetStatus(OPC_STATUS_RUNNING);

    ServerConnectionOptions o;
    o.port = tk.GetPort();
    ComPtr<IOPCServer> server;
    std::string error;
    if (FAILED(CreateOpcServerConnection(o, server.ReleaseAndGetAddressOf(), &error))) {
        state.SkipWithError(error.c_str());
        return;
    }
    OPCHANDLE hGroup = 0;
    DWORD revised = 0;
    ComPtr<IUnknown> unk;
    server->AddGroup("bench", 1, 20, 0, nullptr, nullptr, 0, &hGroup, &revised, IID_IUnknown,
                     unk.ReleaseAndGetAddressOf());
    ComPtr<IOPCItemMgt> items;
    unk.As(IID_IOPCItemMgt, &items);
    std::vector<std::string> ids;
    std::vector<OPCITEMDEF> defs(static_cast<std::size_t>(kItems));
    for (int i = 0; i < kItems; ++i)
        ids.push_back("Bulk.I" + std::to_string(i));
    for (int i = 0; i < kItems; ++i) {
        defs[static_cast<std::size_t>(i)].szItemID = ids[static_cast<std::size_t>(i)].data();
        defs[static_cast<std::size_t>(i)].hClient = static_cast<OPCHANDLE>(i);
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    if (items->AddItems(static_cast<DWORD>(kItems), defs.data(), &results, &errors) != S_OK) {
        state.SkipWithError("AddItems failed");
        return;
    }
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    ComPtr<IConnectionPointContainer> cpc;
    unk.As(IID_IConnectionPointContainer, &cpc);
    ComPtr<IConnectionPoint> point;
    cpc->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf());
    auto sink = ComPtr<CountingSink>(new CountingSink);
    DWORD cookie = 0;
    point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie);
    // The initial values of all items first.
    sink->WaitFor(kItems, std::chrono::seconds(30));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink->ForgetClock();
    std::int32_t delta = 1;
    cb.ChangeBulk(1, delta++);
    sink->WaitFor(sink->Values() + kItems, std::chrono::seconds(10));

    std::int64_t startValues = sink->Values();
    double startCpu = sink->Cpu();
    std::int64_t expected = startValues;
    for (auto _ : state) {
        cb.ChangeBulk(1, delta++);  // every item changes
        expected += kItems;
        if (!sink->WaitFor(expected, std::chrono::seconds(10))) {
            state.SkipWithError("changes did not arrive");
            break;
        }
    }
    std::int64_t values = sink->Values() - startValues;
    double cpu = sink->Cpu() - startCpu;
    state.counters["values"] = static_cast<double>(values);
    state.counters["client_cpu_s"] = cpu;
    state.counters["values_per_core_s"] = cpu > 0 ? static_cast<double>(values) / cpu : 0;
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
    point->Unadvise(cookie);
    server->RemoveGroup(hGroup, 1);
}
BENCHMARK(BM_ClientDataChanges)->Arg(20000)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
