// Loading and saving a large configuration: 1,000 devices with 100 tags each (every device with
// its four sub-devices), and the memory a loaded tag takes beyond its texts.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "store/device_files.h"
#include "store/settings.h"

namespace fs = std::filesystem;
using stockroll::CDeviceFiles;
using stockroll::MakeCom;

namespace {

// 1,000 devices × 100 tags, plus two heartbeat tags per device counted below.
constexpr int kDevices = 1000;
constexpr int kTagsPerDevice = 100;

// Builds a throwaway data directory, points the registry hives at it through the environment,
// writes the configuration once, and keeps the tag count and text bytes that `BM_LoadFiles`
// subtracts and divides by.
struct Workspace {
    fs::path root;
    std::size_t tags = 0;
    std::size_t textBytes = 0;

    Workspace() {
        // `mkdtemp` replaces the XXXXXX in place, which is why it gets the string's writable
        // buffer.
        std::string tmpl = (fs::temp_directory_path() / "stockroll-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        fs::create_directories(root / "data");
        ::setenv("ORVALIS_MACHINE_HIVE", (root / "machine").c_str(), 1);
        ::setenv("ORVALIS_USER_HIVE", (root / "user").c_str(), 1);
        ::setenv("ORVALIS_CLASSES_HIVE", (root / "classes").c_str(), 1);
        // Runs after the environment is set, so the key lands in the temporary hives; `Datapath`
        // makes `CDeviceFiles` load and save under root/data.
        orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, stockroll::SettingsKeyPath())
            ->SetString("Datapath", (root / "data").string());

        auto files = MakeCom<CDeviceFiles>();
        for (int d = 0; d < kDevices; ++d) {
            ComPtr<IDevice> dev;
            files->NewDevice(Bstr("Switch" + std::to_string(d)), DEV_STANDARD, dev.ReleaseAndGetAddressOf());
            dev->put_IPAddress(Bstr("127.0.0." + std::to_string(d % 250 + 1)));
            dev->put_Community(Bstr("public"));
            for (int t = 0; t < kTagsPerDevice; ++t) {
                ComPtr<IQueryItem> tag;
                std::string name = "ifInOctets." + std::to_string(t);
                std::string description = "Octets received on interface " + std::to_string(t);
                std::string oid = ".1.3.6.1.2.1.2.2.1.10." + std::to_string(t);
                dev->NewItem(Bstr(name), tag.ReleaseAndGetAddressOf());
                tag->put_Description(Bstr(description));
                tag->put_ObjectId(Bstr(oid));
                tag->put_DataType(DT_COUNTER32);
                tag->put_HistoryFlags(FLG_MOVAVG);
                textBytes += name.size() + description.size() + oid.size();
            }
            // 102 tags per device, 102,000 in all.
            tags += kTagsPerDevice + 2;  // and the two tags of the heartbeat sub-device
            // The name, description and OID texts of the two heartbeat tags, added as one
            // concatenated length.
            textBytes += std::string(
                             "comStatus"
                             "Device status"
                             ".1"
                             "comTime"
                             "Approximate round trip times in milli-seconds"
                             ".2")
                             .size();
        }
        // Writes the files both benchmarks load.
        files->SaveAll();
    }
    ~Workspace() { fs::remove_all(root); }
};

// A function-local static: built once on first call, and its destructor deletes the directory when
// the program exits.
Workspace& Space() {
    static Workspace space;
    return space;
}

void BM_LoadFiles(benchmark::State& state) {
    // Called before the loop so the workspace is built outside the timed part.
    Space();
    double perTag = 0;
    for (auto _ : state) {
        // `uordblks` is the heap bytes malloc has handed out, so `after - before` is what the load
        // allocated.
        std::size_t before = mallinfo2().uordblks;
        auto files = MakeCom<CDeviceFiles>();
        files->LoadFiles();
        std::size_t after = mallinfo2().uordblks;
        LONG count = 0;
        files->get_Count(&count);
        if (count != kDevices)
            state.SkipWithError("not every device loaded");
        // For example 30,000,000 bytes grown minus 5,000,000 text bytes over 102,000 tags gives
        // about 245 bytes per tag; each iteration overwrites it, so the last is reported.
        perTag = (static_cast<double>(after - before) - static_cast<double>(Space().textBytes)) /
                 static_cast<double>(Space().tags);
        // Freeing is left out of the timing and returns the heap to its baseline before the next
        // measurement.
        state.PauseTiming();
        files.Reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_tag_beyond_texts"] = perTag;
    state.counters["tags"] = static_cast<double>(Space().tags);
}
BENCHMARK(BM_LoadFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

// Loads once, then times repeated saves over the same files `Workspace` wrote.
void BM_SaveAll(benchmark::State& state) {
    Space();
    auto files = MakeCom<CDeviceFiles>();
    files->LoadFiles();
    for (auto _ : state)
        files->SaveAll();
}
BENCHMARK(BM_SaveAll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
