// Point files through the real store (created by ProgID from the registered libstockroll.so):
// importing a 10,000-line point file into an empty device, and exporting that device again.
// The file has what exported devices have: plain tags with descriptions, trap tags with their
// variables, history settings and a derived section with equations.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/editor/store_workspace.h"
#include "editor/pointfile/point_export.h"
#include "editor/pointfile/point_import.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace orvalis::pointfile;

namespace {

constexpr int kLines = 10000;
constexpr int kDerivedRows = 1000;
constexpr int kVariablesPerTrap = 4;
constexpr int kTrapEvery = 50;  // one trap tag (with its variables) per this many standard rows

struct Workspace : orvalis::bench::StoreWorkspace {
    std::string file;        // ASCII only, as most point files are
    std::string accentFile;  // the same with a character beyond ASCII in every description
    int rows = 0;

    Workspace() : StoreWorkspace("pointfile-bench", {STOCKROLL_LIBRARY_PATH}) {
        file = (root / "points.csv").string();
        std::string text = PointFile();
        std::ofstream(file, std::ios::binary) << text;
        accentFile = (root / "points-1252.csv").string();
        for (std::size_t at = text.find("port "); at != std::string::npos; at = text.find("port ", at + 6))
            text.replace(at, 5, "port\xB0");  // "°" in windows-1252
        std::ofstream(accentFile, std::ios::binary) << text;
    }

    // Exactly kLines lines, names in the order the store keeps them (as an export writes them).
    std::string PointFile() {
        std::string text =
            "## Kiteform V3.00\n## Exported On Sunday, December 13, 2026\n##  \n"
            "## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,\n##\n";
        const std::string derivedHead =
            "##\n##\n## Device Derived Points\n##  \n## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, "
            "DES,\n##\n";
        int standardRows = kLines - 5 - 6 - kDerivedRows;
        char name[32];
        for (int i = 0; rows < standardRows; ++i) {
            std::snprintf(name, sizeof name, "port%05d", i);
            int port = i % 48 + 1;
            if (i % kTrapEvery == 0 && rows + 1 + kVariablesPerTrap <= standardRows) {
                text += std::string(name) +
                        ".linkDown,,.1.3.6.1.6.3.1.1.5.3,0,3,13,-1,1,5,\"Link down on port " +
                        std::to_string(port) + "\"\n";
                for (int v = 0; v < kVariablesPerTrap; ++v)
                    text += "var" + std::to_string(v) + "," + name + ".linkDown,.1.3.6.1.2.1.2.2.1." +
                            std::to_string(v + 1) + "," + std::to_string(port) + ",3,1,-1,0,5,Variable " +
                            std::to_string(v) + "\n";
                rows += 1 + kVariablesPerTrap;
                continue;
            }
            text += std::string(name) + ".ifInOctets,,.1.3.6.1.2.1.2.2.1.10," + std::to_string(port) +
                    ",1,9," + std::to_string(1000 * (i % 5)) + "," + std::to_string(i % 8) +
                    ",10,\"Octets in, port " + std::to_string(port) + "\"\n";
            ++rows;
        }
        text += derivedHead;
        for (int i = 0; i < kDerivedRows; ++i) {
            std::snprintf(name, sizeof name, "load%05d", i);
            text += std::string(name) + ",16,return val(\"port" + std::to_string(i) +
                    ".ifInOctets\") * 8 / 1000;," + std::to_string(i % 8) + ",5,Load of port " +
                    std::to_string(i) + "\n";
            ++rows;
        }
        return text;
    }

    ComPtr<IDevice> NewDevice(const std::string& name) {
        ComPtr<IDevice> device;
        if (store->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf()) != S_OK)
            throw std::runtime_error("cannot create a device");
        return device;
    }
};

Workspace& Shared() {
    static Workspace workspace;
    return workspace;
}

// Argument 0: the ASCII file; 1: the file with a windows-1252 character in each description,
// which is converted as a whole.
const std::string& FileOf(const Workspace& w, const benchmark::State& state) {
    return state.range(0) ? w.accentFile : w.file;
}

void BM_ImportIntoEmptyDevice(benchmark::State& state) {
    Workspace& w = Shared();
    const std::string& file = FileOf(w, state);
    int created = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.store->Delete(Bstr("Imported"));
        ComPtr<IDevice> device = w.NewDevice("Imported");
        state.ResumeTiming();
        ImportResult result = ImportPointFile(device.Get(), file);
        if (result.status != ImportStatus::Imported) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        created = result.created;
    }
    state.counters["lines"] = kLines;
    state.counters["tags"] = created;
}
BENCHMARK(BM_ImportIntoEmptyDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExportDevice(benchmark::State& state) {
    Workspace& w = Shared();
    w.store->Delete(Bstr("Exported"));
    ComPtr<IDevice> device = w.NewDevice("Exported");
    if (ImportPointFile(device.Get(), FileOf(w, state)).created != w.rows) {
        state.SkipWithError("the point file did not import whole");
        return;
    }
    std::string out = (w.root / "export.csv").string();
    std::size_t rows = 0;
    for (auto _ : state) {
        ExportResult result = ExportPointFile(device.Get(), out);
        if (result.status != ExportStatus::Written) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        rows = result.rows;
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_ExportDevice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
