// The viewer's window connecting to a server of 10,000 items and taking all of them into its scan
// list: the OPC toolkit's server in a process of its own (400 devices of 25 items each, served
// over OPC UA on loopback), the window offscreen at 1280x800 in this process, opening a document
// that names every item (as a user's saved scan list does) and waiting until every row shows its
// value.
//
// Reported:
//   stall_ms     the longest the window thread went without turning its event loop, from the
//                window's creation to the last value shown (a 5 ms timer's longest gap); the goal
//                is at most 100 ms
//   stall_cpu_ms the window thread's largest CPU time between two ticks of that timer: the part
//                of a stall that is work done on the thread (the rest of a gap is time it waited
//                for a core on a loaded machine)
//   rss_mb       this process's resident size with the 10,000 rows live; the goal is at most 150 MB
//   base_rss_mb  the same before the window was made (the application, Qt's offscreen platform)
//   connect_ms   from the window's creation to its connection (top level of the hierarchy listed)
//   filled_ms    from the window's creation to every row showing its value
//   items        rows live at the end

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "opc/tests/fake_callback.h"
#include "opc/toolkit/tk_server.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "viewer/tests/offscreen_app.h"
#include "viewer/ui/main_window.h"

namespace {

using namespace orvalis;
constexpr int kDevices = 400;
constexpr int kTagsPerDevice = 25;
constexpr int kItems = kDevices * kTagsPerDevice;

std::string DeviceName(int d) {
    char name[16];
    std::snprintf(name, sizeof name, "Dev%04d", d);
    return name;
}
std::string ItemId(int d, int t) {
    return DeviceName(d) + ".ifInOctets" + std::to_string(t);
}

// The server: runs in the child until the parent closes the pipe it reads.
[[noreturn]] void ServeChild(int portOut, int untilClosed) {
    opc::test::FakeCallback cb;
    for (int d = 1; d <= kDevices; ++d) {
        const std::string device = DeviceName(d);
        cb.folders_[""].push_back(device);
        cb.folders_[device] = {};
        for (int t = 1; t <= kTagsPerDevice; ++t) {
            auto& item = cb.items_[ItemId(d, t)];
            item.id = ItemId(d, t);
            item.name = "ifInOctets" + std::to_string(t);
            item.SetCanonicalType(VT_I4);
            item.SetAccessRights(OPC_READABLE);
            item.SetValue(Variant(std::int32_t{d * 100 + t}));
            item.SetQuality(OPC_QUALITY_GOOD);
            item.SetTimestamp(TKNow());
        }
    }
    CTKServerInterface tk;
    opc::server::Settings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.hostName = "127.0.0.1";
    tk.SetSettings(s);
    tk.Initialize(nullptr, GUID_NULL, "viewer-connect-bench");
    tk.SetCallbackObject(&cb);
    tk.SetStatus(OPC_STATUS_RUNNING);
    const std::uint16_t port = tk.GetPort();
    (void)!::write(portOut, &port, sizeof port);
    ::close(portOut);
    char byte;
    while (::read(untilClosed, &byte, 1) > 0) {
    }
    ::_exit(0);
}

double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double ResidentMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

QApplication& App() {
    return orvalis::viewer::test::OffscreenApp("viewer_connect_bench");
}

// The server's process, made on first use (before this process has a thread of its own, so the
// fork copies nothing half-done) and ended with this process.
class ServerProcess {
  public:
    ServerProcess() {
        int portPipe[2], lifePipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(portPipe[0]);
            ::close(lifePipe[1]);
            ServeChild(portPipe[1], lifePipe[0]);
        }
        ::close(portPipe[1]);
        ::close(lifePipe[0]);
        m_life = lifePipe[1];
        if (::read(portPipe[0], &m_port, sizeof m_port) != sizeof m_port)
            m_port = 0;
        ::close(portPipe[0]);
    }
    ~ServerProcess() {
        if (m_child <= 0)
            return;
        ::close(m_life);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(m_child, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(m_child, &status, WNOHANG) == 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, &status, 0);
        }
    }
    std::uint16_t Port() const { return m_port; }

  private:
    pid_t m_child = -1;
    int m_life = -1;
    std::uint16_t m_port = 0;
};

// The registry and the document of every run: the suite's OPC UA port is the server's, the
// document names all 10,000 items.
struct Setting {
    testing::TempHives hives{"viewer-connect-bench"};
    std::filesystem::path document = hives.Dir() / "all.idv";
    explicit Setting(std::uint16_t port) {
        if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1"))
            key->SetString("OpcUaPort", std::to_string(port));
        std::ofstream out(document);
        for (int d = 1; d <= kDevices; ++d)
            for (int t = 1; t <= kTagsPerDevice; ++t)
                out << ItemId(d, t) << '\n';
    }
};

void BM_ConnectTenThousandItemServer(benchmark::State& state) {
    static ServerProcess server;
    if (server.Port() == 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    static Setting setting(server.Port());
    const auto& document = setting.document;

    App();
    QApplication::processEvents();
    const double baseRss = ResidentMb();
    double stall = 0, stallCpu = 0, connectMs = 0, filledMs = 0, rss = 0;
    std::size_t live = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The window thread's pulse: the longest gap between two ticks of a 5 ms timer.
        QElapsedTimer beat;
        beat.start();
        double longest = 0;
        QTimer pulse;
        pulse.setInterval(5);
        // The window thread's own CPU time within the gap: on a loaded machine a gap may also be
        // time the thread waited for a core, which this separates from work done on it.
        double longestCpu = 0, lastCpu = ThreadCpuMs();
        viewer::ui::MainWindow* seen = nullptr;
        QObject::connect(&pulse, &QTimer::timeout, [&] {
            const double gap = static_cast<double>(beat.nsecsElapsed()) / 1e6;
            const double cpu = ThreadCpuMs();
            longest = std::max(longest, gap);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            if ((gap > 100 || cpu - lastCpu > 8) && std::getenv("VIEWER_BENCH_TRACE") && seen)
                std::fprintf(stderr, "gap %.0f ms (cpu %.0f ms) ending at %lld ms: connected=%d live=%zu\n",
                             gap, cpu - lastCpu, static_cast<long long>(clock.elapsed()), seen->IsConnected(),
                             seen->Model().List().CountState(viewer::RowState::Live));
            lastCpu = cpu;
            beat.restart();
        });
        pulse.start();

        viewer::ui::WindowOptions options;
        options.file = document.string();
        auto window = std::make_unique<viewer::ui::MainWindow>(std::move(options));
        std::string failure;
        window->SetMessageShow([&](QWidget*, const std::string& text) { failure = text; });
        window->resize(1280, 800);
        window->show();
        seen = window.get();
        beat.restart();
        lastCpu = ThreadCpuMs();
        auto filled = [&] {
            const auto& rows = window->Model().List().Rows();
            if (rows.size() != static_cast<std::size_t>(kItems))
                return false;
            for (const auto& r : rows)
                if (r.state != viewer::RowState::Live || r.value.empty())
                    return false;
            return true;
        };
        bool done = false;
        while (!done && failure.empty() && clock.elapsed() < 180000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (connectMs == 0 && window->IsConnected())
                connectMs = static_cast<double>(clock.elapsed());
            done = window->IsConnected() && filled();
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        filledMs = static_cast<double>(clock.elapsed());
        pulse.stop();
        stall = longest;
        stallCpu = longestCpu;
        rss = ResidentMb();
        live = window->Model().List().CountState(viewer::RowState::Live);
        if (!done) {
            state.SkipWithError(failure.empty() ? "the rows did not fill in time" : failure.c_str());
            break;
        }
        window.reset();
        QApplication::processEvents();
    }
    state.counters["stall_ms"] = stall;
    state.counters["stall_cpu_ms"] = stallCpu;
    state.counters["rss_mb"] = rss;
    state.counters["base_rss_mb"] = baseRss;
    state.counters["connect_ms"] = connectMs;
    state.counters["filled_ms"] = filledMs;
    state.counters["items"] = static_cast<double>(live);
}
// Three runs (a window each, the same server): a loaded machine can stretch one run's gaps; the
// median says what a run gives.
BENCHMARK(BM_ConnectTenThousandItemServer)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
