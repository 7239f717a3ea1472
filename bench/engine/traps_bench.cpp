// The trap listener end to end: SNMPv2c traps sent from our own UDP sockets on 127.0.0.x to
// 127.0.0.1:162, through the listener thread, into the trap tags and the Events device of the
// sending device. Measured: the rate the listener sustains with traps paced at 10,000/s and with
// traps sent as fast as the sockets take them, and how many traps were lost (never counted by the Events
// devices), how many of those the kernel dropped at the socket, and whether every trap tag saw
// its trap; and the listener's processing of one trap without the socket.
//
// Runs as root (the listener binds port 162). Nothing else may listen on port 162 meanwhile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "engine/notification_device.h"
#include "platform/registry/registry.h"
#include "snmp/snmp_class.h"
#include "snmp/snmp_pdu.h"

namespace {

using namespace orvalis;
using engine::CDataBase;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSenders = 4;             // devices, each sending from its own 127.0.0.x
constexpr int kFirstSenderOctet = 151;  // 127.0.0.151 .. 127.0.0.154
constexpr int kEventTags = 3;           // E1 .. E3 per Events device
constexpr const char* kEnterprise = "1.3.6.1.4.1.99999.0.1";
constexpr const char* kPortOid = "1.3.6.1.2.1.2.2.1.1.7";
// How long the counters may stay still after the last trap was sent before the rest counts as lost.
constexpr auto kDrainLimit = 5s;

std::string SenderAddress(int s) {
    return "127.0.0." + std::to_string(kFirstSenderOctet + s);
}

std::string DeviceName(int s) {
    return "TrapSw" + std::to_string(s + 1);
}

void SetEngineValue(const char* name, const std::string& value) {
    if (auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, engine::kEngineKey)) {
        key->SetString(name, value);
    }
}

void UseTemporaryHives() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-trapbench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        return std::filesystem::path(made != nullptr ? made : pattern);
    }();
    ::setenv("ORVALIS_MACHINE_HIVE", (folder / "machine").c_str(), 1);
    ::setenv("ORVALIS_USER_HIVE", (folder / "user").c_str(), 1);
    ::setenv("ORVALIS_CLASSES_HIVE", (folder / "classes").c_str(), 1);
    SetEngineValue("DisableTraps", "");
    SetEngineValue("DisablePing", "TRUE");
    SetEngineValue("DisableSnmpPolling", "TRUE");
}

// The kernel's drop count of the UDP socket bound to port 162 (last column of /proc/net/udp).
long SocketDrops() {
    std::ifstream file("/proc/net/udp");
    std::string line;
    while (std::getline(file, line)) {
        if (line.find(":00A2 ") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
        return words.empty() ? 0 : std::strtol(words.back().c_str(), nullptr, 10);
    }
    return -1;
}

bool ListenerBound() {
    return SocketDrops() >= 0;
}

std::int32_t IntValue(CDataBase& db, const std::string& id) {
    Variant value;
    LONG error = 0;
    db.PeekValue(id, &value, &error);
    Variant number;
    if (FAILED(VariantChangeType(&number, &value, 0, VT_I4))) {
        return 0;
    }
    return number.lVal;
}

class UdpSender {
  public:
    explicit UdpSender(const std::string& from) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            std::perror("trap sender socket");
            std::abort();
        }
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(engine::kTrapPort);
        ::inet_pton(AF_INET, "127.0.0.1", &m_to.sin_addr);
    }
    ~UdpSender() { ::close(m_fd); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool Send(const std::vector<std::uint8_t>& datagram) const {
        return ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
                        sizeof m_to) == static_cast<ssize_t>(datagram.size());
    }

  private:
    int m_fd = -1;
    sockaddr_in m_to{};
};

// A linkDown-like enterprise trap as switches send it: sysUpTime.0, snmpTrapOID.0 and one var bind.
std::vector<std::uint8_t> TrapDatagram(std::uint32_t upTime, std::int32_t port) {
    snmp::SnmpPdu trap;
    trap.version = 1;
    trap.community = "public";
    trap.type = snmp::PDU_TRAP_V2;
    trap.requestId = static_cast<std::int32_t>(upTime);
    snmp::VarBind time;
    time.setName("1.3.6.1.2.1.1.3.0");
    time.setType(snmp::TAG_TIMETICKS);
    time.setUnsigned(upTime);
    trap.addVarBind(time);
    snmp::VarBind identity;
    identity.setName("1.3.6.1.6.3.1.1.4.1.0");
    identity.setType(snmp::TAG_OID);
    identity.setText(kEnterprise);
    trap.addVarBind(identity);
    snmp::VarBind value;
    value.setName(kPortOid);
    value.setType(snmp::TAG_INTEGER);
    value.setInteger(port);
    trap.addVarBind(value);
    return trap.encode();
}

// One database with its listener for the whole run: the process-wide trap table outlives it anyway.
struct TrapBed {
    TrapBed() {
        UseTemporaryHives();
        engine::SetErrorHandler([](const char* text) { std::fprintf(stderr, "engine: %s", text); });
        std::vector<engine::ConfiguredDevice> configured;
        for (int s = 0; s < kSenders; ++s) {
            configured.push_back({DeviceName(s), 1000, 1, SenderAddress(s)});
        }
        db = std::make_unique<CDataBase>(1000, std::move(configured));
        db->Start();
        for (int s = 0; s < kSenders; ++s) {
            const std::string name = DeviceName(s);
            const std::string host = SenderAddress(s);
            db->AddSNMPDevice(host, 1000, 1, 1, 10, name, 1, "public");
            db->AddNotificationDevice(host, "Events", name);
            for (int e = 1; e <= kEventTags; ++e) {
                db->AddItem(DV_NOTIFICATION, host, name + ".Events.E" + std::to_string(e), ".1", 0, "", "",
                            DV_SNMP, 1);
            }
            db->AddItem(DV_NOTIFICATION, host, name + ".Events.Count", engine::kEventCounterOid, 0, "", "",
                        DV_SNMP, 1);
            // The trap's identity tag counts (its id ends with ".Trap"); the port tag takes the var bind.
            const std::string enterprise = std::string(".") + kEnterprise;
            db->AddItem(DV_SNMP, host, name + ".LinkTrap.Trap", enterprise, 0, "public", enterprise, DV_NULL,
                        1);
            db->AddItem(DV_SNMP, host, name + ".LinkTrap.Port", std::string(".") + kPortOid, 0, "public",
                        enterprise, DV_NULL, 1);
            senders.push_back(std::make_unique<UdpSender>(host));
        }
        const auto deadline = Clock::now() + 5s;
        while (!ListenerBound() && Clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // Traps counted by all Events devices, and by all identity tags.
    long Events() {
        long total = 0;
        for (int s = 0; s < kSenders; ++s) {
            total += IntValue(*db, DeviceName(s) + ".Events.Count");
        }
        return total;
    }
    long TrapTags() {
        long total = 0;
        for (int s = 0; s < kSenders; ++s) {
            total += IntValue(*db, DeviceName(s) + ".LinkTrap.Trap");
        }
        return total;
    }

    std::unique_ptr<CDataBase> db;
    std::vector<std::unique_ptr<UdpSender>> senders;
};

TrapBed& Bed() {
    static TrapBed bed;
    return bed;
}

// Sends `count` traps round-robin over the senders at `rate` per second (0: as fast as possible),
// then waits until the Events devices have counted them all or stopped counting.
// Args: {traps per iteration, rate per second}.
void BM_TrapsEndToEnd(benchmark::State& state) {
    TrapBed& bed = Bed();
    if (!ListenerBound()) {
        state.SkipWithError("nothing listens on port 162 (root needed; port free?)");
        return;
    }
    const long count = state.range(0);
    const long rate = state.range(1);
    // Datagrams are built beforehand, so the sender's speed is the socket's.
    std::vector<std::vector<std::uint8_t>> datagrams;
    datagrams.reserve(256);
    for (int i = 0; i < 256; ++i) {
        datagrams.push_back(TrapDatagram(static_cast<std::uint32_t>(1000 + i), i));
    }

    long sentTotal = 0, lostTotal = 0, dropsTotal = 0, tagMisses = 0;
    double sendSeconds = 0, processSeconds = 0;
    std::vector<double> rates;
    for (auto _ : state) {
        const long eventsBefore = bed.Events();
        const long tagsBefore = bed.TrapTags();
        const long dropsBefore = SocketDrops();
        const auto start = Clock::now();
        // Paced in slices of 1 ms: at 10,000/s ten traps leave together every millisecond.
        const long perSlice = rate > 0 ? std::max(1L, rate / 1000) : count;
        auto next = start;
        long sent = 0;
        while (sent < count) {
            const long slice = std::min(perSlice, count - sent);
            for (long i = 0; i < slice; ++i, ++sent) {
                bed.senders[static_cast<std::size_t>(sent % kSenders)]->Send(
                    datagrams[static_cast<std::size_t>(sent % 256)]);
            }
            if (rate > 0) {
                next += std::chrono::microseconds(1'000'000L * slice / rate);
                std::this_thread::sleep_until(next);
            }
        }
        const auto sentAt = Clock::now();
        // Wait for the counters; give up once they stand still for kDrainLimit.
        long events = bed.Events() - eventsBefore;
        auto lastProgress = Clock::now();
        auto doneAt = lastProgress;
        while (events < count) {
            std::this_thread::sleep_for(200us);
            const long now = bed.Events() - eventsBefore;
            if (now != events) {
                events = now;
                lastProgress = doneAt = Clock::now();
            } else if (Clock::now() - lastProgress > kDrainLimit) {
                break;
            }
        }
        if (events >= count) {
            doneAt = Clock::now();
        }
        const double seconds = std::chrono::duration<double>(doneAt - start).count();
        state.SetIterationTime(seconds);
        sentTotal += count;
        lostTotal += count - events;
        dropsTotal += SocketDrops() - dropsBefore;
        tagMisses += events - (bed.TrapTags() - tagsBefore);
        sendSeconds += std::chrono::duration<double>(sentAt - start).count();
        processSeconds += seconds;
        rates.push_back(static_cast<double>(events) / seconds);
    }
    std::sort(rates.begin(), rates.end());
    state.counters["processed_per_s_median"] = rates[rates.size() / 2];
    state.counters["sent_per_s"] = static_cast<double>(sentTotal) / sendSeconds;
    state.counters["processed_per_s"] = static_cast<double>(sentTotal - lostTotal) / processSeconds;
    state.counters["lost"] = static_cast<double>(lostTotal);
    state.counters["kernel_drops"] = static_cast<double>(dropsTotal);
    // Traps counted by an Events device whose identity tag did not count them (should be 0).
    state.counters["trap_tag_misses"] = static_cast<double>(tagMisses);
    state.SetItemsProcessed(sentTotal - lostTotal);
}
// 10,000/s is the goal; the higher paced rates show where traps begin to be lost, and the
// unpaced run sends as fast as the sender's sockets take them, far beyond the socket buffer.
BENCHMARK(BM_TrapsEndToEnd)
    ->ArgNames({"traps", "rate"})
    ->Args({10000, 10000})
    ->Args({20000, 20000})
    ->Args({40000, 40000})
    ->Args({20000, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Fills the process-wide host-name cache up to `hosts` other entries (it only grows).
void FillHostCache(long hosts) {
    static long filled = 0;
    for (; filled < hosts; ++filled) {
        snmp::CSNMPClass::ResolveHost("127.3." + std::to_string(filled / 250) + "." +
                                      std::to_string(1 + filled % 250));
    }
}

// The listener's work for one trap without the socket: ProcessTrap on a decoded PDU, with 0 and
// with 1,000 other hosts in the host-name cache (the engine's cache after polling 1,000 devices),
// since every trap looks its sender up there. Arg: hosts in the cache.
void BM_ProcessTrap(benchmark::State& state) {
    TrapBed& bed = Bed();
    FillHostCache(state.range(0));
    snmp::SnmpPdu pdu;
    const std::vector<std::uint8_t> datagram = TrapDatagram(4242, 7);
    pdu.decode(datagram.data(), datagram.size());
    const snmp::IpAddress sender{127, 0, 0, kFirstSenderOctet};
    const long before = bed.Events();
    for (auto _ : state) {
        bed.db->Traps().ProcessTrap(pdu, sender, 40000);
    }
    if (bed.Events() - before != state.iterations()) {
        state.SkipWithError("a trap did not reach its Events device");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessTrap)->ArgName("hosts")->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The end-to-end run again with those 1,000 hosts in the cache.
BENCHMARK(BM_TrapsEndToEnd)
    ->Name("BM_TrapsEndToEnd_1000CachedHosts")
    ->ArgNames({"traps", "rate"})
    ->Args({10000, 10000})
    ->Args({20000, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
