// Derived tags at the size of a plant network: the bandwidth tags of 14 switches with 48 ports each,
// with the equations the editor generates into each switch's NetworkAnalyst sub-device. Per port an
// inbound and an outbound percent tag (with a 30-point moving average) and an inbound status tag; per
// switch one overall status tag: 14 x (48 x 3 + 1) = 2,030 derived tags, each with its own equation
// object.
//
// The switches' counters are plain tags of the database (polling stays off) whose values the bench
// sets between cycles, as a poll would; one cycle runs PollAllItems of all 14 derived devices.
// Measured: the length of a full cycle (median and 95th percentile) and its CPU time (median),
// the cost per derived tag,
// and the heap and resident memory a derived tag costs.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/analyst/equations.h"
#include "engine/data_base.h"
#include "engine/derived_device.h"
#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "store/enums.h"

namespace {

using namespace orvalis;
using engine::CDataBase;
using Clock = std::chrono::steady_clock;

constexpr int kSwitches = 14;
constexpr int kPorts = 48;
constexpr int kDerivedTags = kSwitches * (kPorts * 3 + 1);
static_assert(kDerivedTags == 2030);
constexpr LONG kMovingAveragePoints = 30;

const char* const kInCounters[] = {"ifInUcastPkts", "ifInNUcastPkts", "ifInOctets"};
const char* const kOutCounters[] = {"ifOutUcastPkts", "ifOutNUcastPkts", "ifOutOctets"};

std::string Port(int p) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", p);
    return text;
}

std::string SwitchName(int s) {
    return "Sw" + Port(s + 1);
}

std::string PercentEquation(bool inbound, const std::string& pp) {
    return editor::analyst::PercentEquation(
        inbound ? editor::analyst::Direction::Inbound : editor::analyst::Direction::Outbound, pp, ".");
}

std::string StatusEquation(const std::string& pp) {
    return editor::analyst::StatusEquation(pp);
}

std::string SwitchStatusEquation() {
    return editor::analyst::SwitchStatusEquation("", kPorts, {});
}

// The server hands the engine equations whose names are full identifiers: the switch's name and a
// dot go right after every "val(".
std::string ForSwitch(const std::string& equation, const std::string& name) {
    return editor::analyst::ReplaceAll(equation, "val(", "val(" + name + ".");
}

void SetEngineValue(const char* name, const std::string& value) {
    if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, engine::kEngineKey)) {
        key->SetString(name, value);
    }
}

void UseTemporaryHives() {
    // Removed when the process ends.
    static const testing::TempHives hives("orvalis-derivedbench");
    SetEngineValue("DisableTraps", "TRUE");
    SetEngineValue("DisablePing", "TRUE");
    SetEngineValue("DisableSnmpPolling", "TRUE");
}

double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct Switches {
    Switches() {
        UseTemporaryHives();
        engine::SetErrorHandler([](const char* text) { std::fprintf(stderr, "engine: %s", text); });
        registered = RegisterLibrary(EQUATRON_LIBRARY_PATH) == S_OK;
        std::vector<engine::ConfiguredDevice> configured;
        for (int s = 0; s < kSwitches; ++s) {
            configured.push_back({SwitchName(s), 1000, 1, Host(s)});
        }
        db = std::make_unique<CDataBase>(1000, std::move(configured));
        for (int s = 0; s < kSwitches; ++s) {
            AddCounters(s);
        }
        SetCounters(1);
        SetCounters(2);  // previous values and delta times in place
        malloc_trim(0);
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        for (int s = 0; s < kSwitches; ++s) {
            AddDerivedTags(s);
        }
        heapPerTag = static_cast<double>(HeapInUse() - heapBefore) / kDerivedTags;
        residentPerTag = static_cast<double>(ResidentBytes() - residentBefore) / kDerivedTags;
        for (int s = 0; s < kSwitches; ++s) {
            devices.push_back(db->FindDevice(DV_DERIVED, SwitchName(s) + ".NetworkAnalyst"));
        }
    }

    static std::string Host(int s) { return "127.0.8." + std::to_string(s + 1); }

    void AddCounters(int s) {
        const std::string name = SwitchName(s);
        const std::string host = Host(s);
        db->AddSNMPDevice(host, 1000, 1, 1, 10, name, 1, "public");
        db->AddDerivedDevice(host, "NetworkAnalyst", name);
        for (int p = 1; p <= kPorts; ++p) {
            const std::string pp = Port(p);
            std::vector<std::string> counters(std::begin(kInCounters), std::end(kInCounters));
            counters.insert(counters.end(), std::begin(kOutCounters), std::end(kOutCounters));
            int column = 10;
            for (const std::string& counter : counters) {
                const std::string id = name + "." + counter + "." + pp;
                db->AddItem(DV_SNMP, host, id,
                            ".1.3.6.1.2.1.2.2.1." + std::to_string(column++) + "." + std::to_string(p), 0,
                            "public", "", DV_NULL, 1);
                db->AddHistoryItem(HistoryIdentifier(id, FLG_PREVALUE), id, FLG_PREVALUE,
                                   Variant(std::int32_t{0}), 1);
                if (counter == "ifOutUcastPkts") {
                    db->AddHistoryItem(HistoryIdentifier(id, FLG_DTIME), id, FLG_DTIME,
                                       Variant(std::int32_t{0}), 1);
                }
                counterIds.push_back(id);
            }
            const std::string speed = name + ".ifSpeed." + pp;
            db->AddItem(DV_SNMP, host, speed, ".1.3.6.1.2.1.2.2.1.5." + std::to_string(p), 0, "public", "",
                        DV_NULL, 1);
            db->GetItem(speed)->SetValue(Variant(std::int32_t{100000000}), 0);
        }
    }

    void AddDerivedTags(int s) {
        const std::string name = SwitchName(s);
        const std::string host = Host(s);
        const std::string analyst = name + ".NetworkAnalyst.";
        auto addDerived = [&](const std::string& id, const std::string& equation) {
            db->AddItem(DV_DERIVED, host, id, ForSwitch(equation, name), 0, "", "", DV_SNMP, 1);
        };
        for (int p = 1; p <= kPorts; ++p) {
            const std::string pp = Port(p);
            for (const bool inbound : {true, false}) {
                const std::string id = analyst + (inbound ? "buPctIn." : "buPctOut.") + pp;
                addDerived(id, PercentEquation(inbound, pp));
                db->AddHistoryItem(HistoryIdentifier(id, FLG_MOVAVG), id, FLG_MOVAVG,
                                   Variant(std::int32_t{kMovingAveragePoints}), 1);
                derivedIds.push_back(id);
            }
        }
        // Status tags read the percent tags' moving averages, so they come after them.
        for (int p = 1; p <= kPorts; ++p) {
            const std::string id = analyst + "buStat." + Port(p);
            addDerived(id, StatusEquation(Port(p)));
            derivedIds.push_back(id);
        }
        addDerived(analyst + "switchBUStat", SwitchStatusEquation());
        derivedIds.push_back(analyst + "switchBUStat");
    }

    // What a poll writes: every counter moves on by an amount of its own.
    void SetCounters(long round) {
        for (std::size_t i = 0; i < counterIds.size(); ++i) {
            const double value = static_cast<double>(round) * (1000.0 + static_cast<double>(i % 97) * 37.0);
            db->GetItem(counterIds[i])->SetValue(Variant(static_cast<std::int32_t>(value)), 0);
        }
    }

    // Derived tags whose last computation failed (error not 0); the first is named when asked.
    int Failing(bool name) {
        int failing = 0;
        for (const std::string& id : derivedIds) {
            Variant value;
            LONG error = 0;
            if (!db->PeekValue(id, &value, &error) || error != 0) {
                if (failing++ == 0 && name) {
                    std::fprintf(stderr, "derived tag failing: %s (error %d)\n", id.c_str(), int(error));
                }
            }
        }
        return failing;
    }

    bool registered = false;
    std::unique_ptr<CDataBase> db;
    std::vector<engine::CDevice*> devices;
    std::vector<std::string> counterIds;
    std::vector<std::string> derivedIds;
    double heapPerTag = 0;
    double residentPerTag = 0;
};

Switches& Bed() {
    static Switches bed;
    return bed;
}

void BM_DerivedCycle14Switches(benchmark::State& state) {
    Switches& bed = Bed();
    if (!bed.registered || bed.derivedIds.size() != kDerivedTags ||
        std::count(bed.devices.begin(), bed.devices.end(), nullptr) != 0) {
        state.SkipWithError("equation component or derived devices missing");
        return;
    }
    // The first cycle must compute every tag: anything else is a fault, not a figure.
    bed.SetCounters(3);
    for (engine::CDevice* device : bed.devices) {
        device->PollAllItems(nullptr);
    }
    if (const int failing = bed.Failing(true); failing != 0) {
        state.SkipWithError(
            (std::to_string(failing) + " derived tags in error after the first cycle").c_str());
        return;
    }
    long round = 4;
    long failedRuns = 0;
    std::vector<double> cycles;
    std::vector<double> cpu;
    for (auto _ : state) {
        bed.SetCounters(round++);
        const double cpuStart = ThreadCpuSeconds();
        const auto start = Clock::now();
        for (engine::CDevice* device : bed.devices) {
            device->PollAllItems(nullptr);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu.push_back(ThreadCpuSeconds() - cpuStart);
        state.SetIterationTime(seconds);
        cycles.push_back(seconds);
        failedRuns += bed.Failing(false);
    }
    std::sort(cycles.begin(), cycles.end());
    const double median = cycles[cycles.size() / 2];
    state.counters["derived_tags"] = kDerivedTags;
    state.counters["cycle_ms_median"] = median * 1e3;
    std::sort(cpu.begin(), cpu.end());
    // The cycle's own CPU time: what it costs when the machine is not shared with other work.
    state.counters["cycle_cpu_ms_median"] = cpu[cpu.size() / 2] * 1e3;
    state.counters["cycle_ms_p95"] = cycles[cycles.size() * 95 / 100] * 1e3;
    state.counters["us_per_tag_median"] = median * 1e6 / kDerivedTags;
    // Computations that failed after the first cycle, all tags and cycles together. On a loaded
    // machine a run stalled past the evaluator's time limit fails like a runaway equation.
    state.counters["failed_runs"] = static_cast<double>(failedRuns);
    state.counters["heap_bytes_per_tag"] = bed.heapPerTag;
    state.counters["rss_bytes_per_tag"] = bed.residentPerTag;
    state.SetItemsProcessed(state.iterations() * kDerivedTags);
}
BENCHMARK(BM_DerivedCycle14Switches)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
