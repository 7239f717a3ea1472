// 10,000 items in the scan list, every one changing once a second: a feeder thread plays the
// client layer's network thread (values converted to text there, as the data sink does, and
// delivered in callbacks of 1,000 items), the user-interface thread applies the queued values
// to the model and the view paints them offscreen at 1280x800.
//
// Reported per second of changes:
//   ui_cpu_ms        CPU time of the user-interface thread (apply + paint); the goal is at most
//                    250 ms, a quarter of one core
//   ui_busy_percent  the same as a share of one core
//   shown_ms         wall time from the first value of the second posted to all of them
//                    applied and painted (must stay under the 1,000 ms update interval)
//   sink_cpu_ms      CPU time of the network thread's part (conversion to text, queueing)

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>

#include <chrono>
#include <thread>

#include "viewer/tests/offscreen_app.h"
#include "viewer/ui/scan_list_model.h"

namespace {

using orvalis::viewer::ItemUpdate;
using orvalis::viewer::MakeUpdate;
using orvalis::viewer::ScanRow;
using orvalis::viewer::ui::ScanListModel;

double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QApplication& App() {
    return orvalis::viewer::test::OffscreenApp("viewer_scan_list_bench");
}

void BM_TenThousandItemsChangingEverySecond(benchmark::State& state) {
    App();
    constexpr std::uint32_t kItems = 10000;
    constexpr std::uint32_t kPerCallback = 1000;
    ScanListModel model;
    QTreeView view;
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.setUniformRowHeights(true);
    view.resize(1030, 740);
    view.show();
    std::vector<ScanRow> rows;
    for (std::uint32_t i = 0; i < kItems; ++i) {
        ScanRow r;
        r.id = "Switch" + std::to_string(i / 25) + ".ifInOctets." + std::to_string(i % 25);
        r.access = "R";
        r.vt = VT_R8;
        r.clientHandle = model.List().ReserveHandles(1);
        rows.push_back(std::move(r));
    }
    model.AppendRows(std::move(rows));
    QApplication::processEvents();
    view.viewport()->repaint();

    const std::uint32_t generation = model.List().Generation();
    double uiCpu = 0, sinkCpu = 0, shown = 0;
    std::int64_t round = 0;
    for (auto _ : state) {
        ++round;
        const auto start = std::chrono::steady_clock::now();
        // The network thread: ten callbacks of 1,000 values.
        double sink = 0;
        std::thread network([&] {
            const double t0 = ThreadCpuMs();
            const std::int64_t now = 1700000000000 + round * 1000;
            for (std::uint32_t first = 0; first < kItems; first += kPerCallback) {
                std::vector<ItemUpdate> batch;
                batch.reserve(kPerCallback);
                for (std::uint32_t h = first; h < first + kPerCallback; ++h) {
                    Variant v(static_cast<double>(round * 1000003 + h) / 7.0);
                    batch.push_back(MakeUpdate(h, v, 192, now, S_OK, true));
                }
                if (model.List().Post(generation, std::move(batch)))
                    model.Wake();
            }
            sink = ThreadCpuMs() - t0;
        });
        const std::string last =
            MakeUpdate(kItems - 1, Variant(static_cast<double>(round * 1000003 + kItems - 1) / 7.0), 192, 0,
                       S_OK, true)
                .value;
        // The user-interface thread: events as they come, until every value is in and painted.
        const double u0 = ThreadCpuMs();
        bool done = false;
        while (!done) {
            QApplication::processEvents(QEventLoop::AllEvents);
            done = model.List().PendingCount() == 0 && model.List().Row(kItems - 1).value == last;
            if (!done)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        view.viewport()->repaint();
        uiCpu += ThreadCpuMs() - u0;
        shown += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        network.join();
        sinkCpu += sink;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ui_cpu_ms"] = uiCpu / n;
    state.counters["ui_busy_percent"] = uiCpu / n / 10.0;
    state.counters["shown_ms"] = shown / n;
    state.counters["sink_cpu_ms"] = sinkCpu / n;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kItems);
}
BENCHMARK(BM_TenThousandItemsChangingEverySecond)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
