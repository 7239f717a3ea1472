// The print and export wizard on a large configuration (100 devices x 100 tags, 10 derived tags
// each: 11,000 tags), through the real store created by ProgID:
//   BM_BuildTree       page 2 shown: the check-box tree built from the store
//   BM_WriteFile/t     "Finish" with everything checked: records read, text built and written
//                      (t = 1 text file, 2 Cimplicity shared-name file)
//   BM_PrintPdf        "Finish" on the printer target printing 1,000 tags to PDF
// Counter tags_per_second: tags listed per second.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "editor/export/export_file.h"
#include "editor/export/export_texts.h"
#include "editor/export/export_tree.h"
#include "editor/export/listing.h"
#include "editor/export/ui/listing_printer.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"

namespace {

namespace fs = std::filesystem;
using namespace orvalis::editor::exporting;

constexpr int kDevices = 100;
constexpr int kTagsPerDevice = 100;
constexpr int kDerivedPerDevice = 10;
// 100 x (100 + 10) = 11,000 tags, the figure that tags_per_second divides by the time.
constexpr int kTags = kDevices * (kTagsPerDevice + kDerivedPerDevice);

// Made only when BM_PrintPdf needs it; the static argc and argv outlive the QApplication, which
// keeps referring to them.
QApplication* App() {
    static int argc = 1;
    static char name[] = "export_bench";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
    return qApp;
}

struct Workspace {
    orvalis::testing::TempHives hives{"export-bench"};
    ComPtr<IDeviceFiles> store;

    Workspace() {
        fs::create_directories(hives.Dir() / "data");
        // Datapath is set to the data folder before the store is created below.
        orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1")
            ->SetString("Datapath", (hives.Dir() / "data").string());
        CLSID clsid{};
        // Each step runs only if the one before returned S_OK; the first failure throws, and no
        // store is made.
        if (RegisterLibrary(STOCKROLL_LIBRARY_PATH) != S_OK ||
            CLSIDFromProgID("Stockroll.DeviceFiles", &clsid) != S_OK ||
            CoCreateInstance(clsid, IID_IDeviceFiles, &store) != S_OK)
            throw std::runtime_error("cannot create the store");
        // One 32-byte buffer serves the device, tag and derived names in turn; the longest, such
        // as "ifInOctets099", fits with room to spare.
        char name[32];
        for (int d = 0; d < kDevices; ++d) {
            std::snprintf(name, sizeof name, "Switch%03d", d);
            ComPtr<IDevice> device;
            store->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf());
            for (int t = 0; t < kTagsPerDevice; ++t) {
                std::snprintf(name, sizeof name, "ifInOctets%03d", t);
                ComPtr<IQueryItem> tag;
                device->NewItem(Bstr(name), tag.ReleaseAndGetAddressOf());
                // Every tag shares one base object id; the offset t + 1 is what tells the 100
                // ports apart.
                tag->put_ObjectId(Bstr(".1.3.6.1.2.1.2.2.1.10"));
                tag->put_OffSetFromBase(t + 1);
                tag->put_DataType(DT_COUNTER32);
                tag->put_AccessType(ACC_READONLY);
                // t % 8 cycles the history flags through 0 to 7, so every value occurs in the
                // listing.
                tag->put_HistoryFlags(t % 8);
                tag->put_Description(Bstr("Octets in, port " + std::to_string(t + 1)));
            }
            // The 10 derived tags of each device go into its derived container, with the equation
            // text stored as their object id.
            ComPtr<IDevice> derived;
            device->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
            for (int t = 0; t < kDerivedPerDevice; ++t) {
                std::snprintf(name, sizeof name, "load%02d", t);
                ComPtr<IQueryItem> tag;
                derived->NewItem(Bstr(name), tag.ReleaseAndGetAddressOf());
                tag->put_ObjectId(Bstr("return ifInOctets" + std::to_string(t) + " * 8 / 1000;"));
                tag->put_DataType(DT_FLOAT);
                tag->put_Description(Bstr("Load of port " + std::to_string(t + 1)));
            }
        }
    }
    // Full path of a file in the temporary folder, beside the data folder.
    std::string Path(const char* file) const { return (hives.Dir() / file).string(); }
};

// Built on first use, before any timed loop, and shared by all three benchmarks, so the 11,000
// tags are written once per run.
Workspace& Shared() {
    static Workspace workspace;
    return workspace;
}

// Each iteration rebuilds the whole tree from the store. kIsIterationInvariantRate multiplies
// kTags by the iterations and divides by the time, giving tags per second.
void BM_BuildTree(benchmark::State& state) {
    Workspace& w = Shared();
    for (auto _ : state) {
        ExportTree tree = ExportTree::Build(DevicesOf(w.store.Get()));
        benchmark::DoNotOptimize(tree.Size());
    }
    state.counters["tags_per_second"] =
        benchmark::Counter(kTags, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMillisecond);

void BM_WriteFile(benchmark::State& state) {
    Workspace& w = Shared();
    ExportTree tree = ExportTree::Build(DevicesOf(w.store.Get()));
    // Clicking node 0, the root whose children are the devices, checks everything before the timed
    // loop.
    tree.ClickCheckBox(0);
    const int target = static_cast<int>(state.range(0));
    const std::string path = w.Path(target == TARGET_TEXT_FILE ? "listing.txt" : "names.csv");
    // All fields are zero; the same time is passed to every iteration.
    std::tm now{};
    for (auto _ : state) {
        std::string error;
        // Each iteration builds the full text from the records and rewrites the same file; a
        // failed write skips the benchmark with the writer's message.
        if (!WriteExportFile(path, FileText(target, tree.Records(), now), &error))
            state.SkipWithError(error.c_str());
    }
    state.counters["tags_per_second"] =
        benchmark::Counter(kTags, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_WriteFile)->Arg(TARGET_TEXT_FILE)->Arg(TARGET_CIMPLICITY)->Unit(benchmark::kMillisecond);

void BM_PrintPdf(benchmark::State& state) {
    App();
    Workspace& w = Shared();
    ExportTree tree = ExportTree::Build(DevicesOf(w.store.Get()));
    constexpr std::size_t kPrinted = 10;  // devices: 1,000 tags
    // Checks the first 10 devices under the root and unchecks each one's "UserDefined" child,
    // leaving the 1,000 tags the constant's note counts.
    for (std::size_t d = 0; d < kPrinted; ++d) {
        const int device = tree.Node(0).children[d];
        tree.SetChecked(device, true);
        tree.SetChecked(tree.Find(device, "UserDefined"), false);
    }
    // Records are gathered once, outside the loop, so only the printing is timed.
    const std::vector<TagRecord> records = tree.Records();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Every iteration overwrites the same PDF; pdf_bytes is the size of the last one.
    printer.setOutputFileName(QString::fromStdString(w.Path("listing.pdf")));
    for (auto _ : state) {
        QString error;
        if (!orvalis::editor::exporting::ui::PrintListing(printer, "PDF", records, &error))
            state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["tags_per_second"] = benchmark::Counter(static_cast<double>(records.size()),
                                                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(w.Path("listing.pdf")));
}
BENCHMARK(BM_PrintPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
