// The editor's speed and memory on large configurations, through the real store (created by
// ProgID) in a data folder of the benchmark's own:
//   BM_OpenAndShowTree  1,000 devices x 100 tags: document loaded and the tree widget filled
//   BM_FillList         selecting a device with 10,000 tags: the list filled (rows and model)
//   BM_ChangeFilter     changing the filter on that device (refill with the new filter)
// Counters: heap bytes the editor holds per tag above the store's own (editor_bytes_per_tag).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"
#include "editor/ui/main_window.h"
#include "editor/ui/tag_list_model.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"

namespace {

using namespace orvalis::editor;

// Creates the one QApplication the benchmarks need, on the first call only; argc and argv are
// static because QApplication keeps referring to them for its whole life.
QApplication* App() {
    static int argc = 1;
    static char name[] = "editor_bench";
    static char* argv[] = {name, nullptr};
    // With overwrite 0, a QT_QPA_PLATFORM set by the caller wins; otherwise widgets draw offscreen
    // and no display is needed.
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
    return qApp;
}

// Heap bytes currently handed out by malloc: uordblks counts ordinary allocations and hblkhd those
// big enough to get mmapped blocks of their own, so both are summed.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One data folder per configuration, written through the store once per run.
class Configuration {
  public:
    // Points Datapath in fresh temporary hives at a new data folder, registers both libraries,
    // then writes devices x tagsPerDevice tags through a DeviceFiles object and saves them all.
    Configuration(const char* tag, int devices, int tagsPerDevice) : m_hives(tag) {
        const auto data = m_hives.Dir() / "data";
        std::filesystem::create_directories(data);
        if (auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1"))
            key->SetString("Datapath", data.string() + "/");
        RegisterLibrary(STOCKROLL_LIBRARY_PATH);
        RegisterLibrary(EQUATRON_LIBRARY_PATH);
        ComPtr<IDeviceFiles> files;
        CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files);
        for (int d = 0; d < devices; ++d) {
            char name[32];
            std::snprintf(name, sizeof name, "Device%04d", d);
            ComPtr<IDevice> device;
            files->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf());
            device->put_IPAddress(Bstr("127.0.0.142"));
            for (int t = 0; t < tagsPerDevice; ++t) {
                char tagName[32];
                std::snprintf(tagName, sizeof tagName, "ifInOctets%05d", t);
                ComPtr<IQueryItem> tag;
                device->NewItem(Bstr(tagName), tag.ReleaseAndGetAddressOf());
                tag->put_DataType(DT_COUNTER32);
                // The object id and description end in t + 1, so the interface numbers run from 1
                // to tagsPerDevice.
                tag->put_ObjectId(Bstr(".1.3.6.1.2.1.2.2.1.10." + std::to_string(t + 1)));
                tag->put_Description(Bstr("Octets received on interface " + std::to_string(t + 1)));
            }
        }
        files->SaveAll();
    }

  private:
    orvalis::testing::TempHives m_hives;
};

// The 100,000-tag configuration is a function static, written once before the first timed loop.
// The heap is read before Open, after it (the store's share) and after the tree is shown (the
// editor's share); teardown is paused so only loading and showing are timed.
void BM_OpenAndShowTree(benchmark::State& state) {
    App();
    static Configuration config("orvalis-editor-bench-1000", 1000, 100);
    std::size_t editorBytes = 0, storeBytes = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto doc = std::make_unique<CKiteformDoc>();
        doc->Open({.connectServer = false, .progress = {}});
        const std::size_t loaded = HeapInUse();
        auto frame = std::make_unique<ui::CMainFrame>(*doc);
        frame->BuildTree();
        // Lets posted work from BuildTree run, so the timing and the heap figure include it.
        QApplication::processEvents();
        const std::size_t shown = HeapInUse();
        state.PauseTiming();
        storeBytes = loaded - before;
        editorBytes = shown - loaded;
        frame.reset();
        doc.reset();
        state.ResumeTiming();
    }
    // Both counters come from the last iteration and are divided by 100,000, that is 1,000 devices
    // x 100 tags.
    state.counters["store_bytes_per_tag"] = static_cast<double>(storeBytes) / 100000.0;
    state.counters["editor_bytes_per_tag"] = static_cast<double>(editorBytes) / 100000.0;
}
BENCHMARK(BM_OpenAndShowTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Members are built in declaration order, so config has written the 10,000-tag folder before the
// constructor body opens the document; model is made only after Open and works on editor.
struct BigDevice {
    Configuration config{"orvalis-editor-bench-10000", 1, 10000};
    CKiteformDoc doc;
    CItemEditor editor;
    std::unique_ptr<ui::TagListModel> model;
    CDevicePtr device;
    BigDevice() {
        App();
        doc.Open({.connectServer = false, .progress = {}});
        model = std::make_unique<ui::TagListModel>(editor);
        device = doc.ContainerFor({NODE_DEVICE, "Device0000", "Network Devices", true});
    }
};

// One BigDevice shared by BM_FillList and BM_ChangeFilter, built on the first call, before either
// timed loop starts.
BigDevice& Big() {
    static BigDevice big;
    return big;
}

void BM_FillList(benchmark::State& state) {
    BigDevice& big = Big();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Emptying the list first makes every iteration a full fill; the clear is timed too, but
        // it stays outside the heap figure.
        big.model->Reset([](CItemEditor& e) { e.Clear(); });
        const std::size_t before = HeapInUse();
        big.model->Reset([&](CItemEditor& e) { e.SetContainer(big.device, {}); });
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(big.model->rowCount());
    }
    state.counters["rows"] = static_cast<double>(big.editor.Rows().size());
    state.counters["list_bytes_per_tag"] = static_cast<double>(bytes) / 10000.0;
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeFilter(benchmark::State& state) {
    BigDevice& big = Big();
    // Fills the list unfiltered once, untimed, so the loop measures only filter changes.
    big.model->Reset([&](CItemEditor& e) { e.SetContainer(big.device, {}); });
    const TagFilter filters[] = {TagFilter("00012", FILTER_CONTAINS, false),
                                 TagFilter("ifinoctets0", FILTER_STARTS_WITH, false)};
    std::size_t i = 0;
    for (auto _ : state) {
        // Alternates the two filters, so every Reset swaps the filter in place for the other one.
        const TagFilter& f = filters[i++ % 2];
        big.model->Reset([&](CItemEditor& e) { e.SetFilter(f); });
        benchmark::DoNotOptimize(big.model->rowCount());
    }
}
BENCHMARK(BM_ChangeFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
