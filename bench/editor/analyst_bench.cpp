// Bandwidth-utilisation tags of a 48-port switch generated through the real store and checked by
// the real equation evaluator (both created by ProgID from their build folders): the counters' history
// bits, 48 x 3 port tags and the switch status tag, each equation checked. Each iteration works on a
// fresh switch, made outside the measured time. Figure to meet: at most 200 ms per switch.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/editor/store_workspace.h"
#include "editor/analyst/equations.h"
#include "editor/analyst/generator.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "store/enums.h"

namespace fs = std::filesystem;
using namespace orvalis::editor::analyst;

namespace {

constexpr int kPorts = 48;

struct Workspace : orvalis::bench::StoreWorkspace {
    Workspace() : StoreWorkspace("analyst-bench", {STOCKROLL_LIBRARY_PATH, EQUATRON_LIBRARY_PATH}) {}

    // A switch with the counters of the switch template for every port.
    ComPtr<IDevice> Switch(int n) {
        ComPtr<IDevice> device;
        if (store->NewDevice(Bstr("Sw" + std::to_string(n)), DEV_STANDARD, device.ReleaseAndGetAddressOf()) !=
            S_OK)
            throw std::runtime_error("cannot create a device");
        for (int p = 1; p <= kPorts; ++p) {
            for (const char* counter : {"ifInOctets", "ifInUcastPkts", "ifInNUcastPkts", "ifOutOctets",
                                        "ifOutUcastPkts", "ifOutNUcastPkts", "ifSpeed"}) {
                ComPtr<IQueryItem> tag;
                device->NewItem(Bstr(std::string(counter) + "." + PortText(p)), tag.ReleaseAndGetAddressOf());
                tag->put_ObjectId(Bstr(".1.3.6.1.2.1.2.2.1.10." + std::to_string(p)));
                tag->put_DataType(DT_COUNTER32);
            }
        }
        return device;
    }
};

void BM_Generate48PortSwitch(benchmark::State& state) {
    Workspace ws;
    int n = 0;
    int messages = 0;
    const Prompts prompts{[&](Icon, const std::string&) { ++messages; },
                          [](const std::string&) { return true; }};
    for (auto _ : state) {
        state.PauseTiming();
        ComPtr<IDevice> device = ws.Switch(++n);
        ComPtr<IDevice> analyst;
        device->get_NetworkAnalyst(analyst.ReleaseAndGetAddressOf());
        state.ResumeTiming();
        const GenerateResult result = Generate(analyst.Get(), device.Get(), prompts);
        if (result.created != kPorts * 3 + 1) {
            state.SkipWithError("not every tag was created");
            return;
        }
    }
    if (messages != 0)
        state.SkipWithError("generation reported messages");
    state.counters["tags_per_switch"] = kPorts * 3 + 1;
}
BENCHMARK(BM_Generate48PortSwitch)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
