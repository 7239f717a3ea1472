// The engine polling agents other than snmpd: the snmpsim simulator on 127.0.0.171:161 replaying
// recordings made here (binary strings, code-page texts, Opaque floats, Counter64 near 2^64, a reply
// over 1472 bytes, a delayed OID), and an agent of our own on 127.0.0.172:161 that sends what
// neither can be made to: a padded INTEGER, genErr with error index 0 and tooBig.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_base.h"
#include "engine/tests/engine_env.h"
#include "platform/sink/message_sink.h"
#include "raw_reply.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kSimulator = "127.0.0.171";
constexpr const char* kOwnAgent = "127.0.0.172";

std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

std::string IfDescr(int i) {
    return "1.3.6.1.2.1.2.2.1.2." + std::to_string(i);
}

// A port description of 60 characters: 24 of them make a reply of about 2 kB.
std::string PortName(int i) {
    std::string name = "GigabitEthernet1/0/" + std::to_string(i) + " uplink to distribution switch ";
    name.resize(60, '-');
    return name;
}

std::vector<std::string> SwitchRecording() {
    std::vector<std::string> lines = {
        // sysDescr as a Windows agent sends it, with a zero byte at the end.
        "1.3.6.1.2.1.1.1.0|4x|57696e646f777300",
        // sysContact in windows-1251: "Привет".
        "1.3.6.1.2.1.1.4.0|4x|cff0e8e2e5f2",
        // ifPhysAddress, a MAC address that starts with a zero byte.
        "1.3.6.1.2.1.2.2.1.6.1|4x|0016c7026ec0",
        // hrSystemDate, a DateAndTime.
        "1.3.6.1.2.1.25.1.2.0|4x|07ea0c0d100509002b0100",
        // A binary status byte string.
        "1.3.6.1.4.1.9.9.13.1.0|4x|0100ff",
        // laLoadFloat as net-snmp sends it: an Opaque float 0.15.
        "1.3.6.1.4.1.2021.10.1.6.1|68x|9f78043e19999a",
        // ifHCInOctets near 2^64.
        "1.3.6.1.2.1.31.1.1.1.6.1|70|18446744073709551615",
        "1.3.6.1.2.1.31.1.1.1.6.2|70|18446744073709551557",
    };
    for (int i = 1; i <= 24; ++i) {
        lines.push_back(IfDescr(i) + "|4|" + PortName(i));
    }
    return lines;
}

// Our own agent. Community "public": each var bind gets INTEGER of its last arc, except .99.1,
// which comes as -2147483648 with a redundant sign byte. "generr": genErr with index 0. "small":
// tooBig for any request of more than four var binds.
class OwnAgent {
  public:
    OwnAgent()
        : m_peer(snmp::parseIpAddress(kOwnAgent), 161,
                 [this](snmp::test::Peer& peer, const std::vector<std::uint8_t>& bytes,
                        const sockaddr_in& from) {
                     snmp::SnmpPdu request;
                     request.decode(bytes.data(), bytes.size());
                     peer.socket().sendTo(Answer(request), from);
                 }) {}

  private:
    static snmp::test::Bytes Answer(const snmp::SnmpPdu& request) {
        if (request.community == "generr") {
            return snmp::test::rawResponse(request, 5, 0, {});
        }
        if (request.community == "small" && request.varBindCount() > 4) {
            return snmp::test::rawResponse(request, 1, 0, {});
        }
        std::vector<snmp::test::RawBind> binds;
        for (std::size_t i = 0; i < request.varBindCount(); ++i) {
            const std::string name(request.varBind(static_cast<std::ptrdiff_t>(i)).name());
            if (name == "1.3.6.1.4.1.99.1") {
                binds.push_back({name, snmp::TAG_INTEGER, {0xFF, 0x80, 0x00, 0x00, 0x00}});
            } else {
                const auto arc =
                    static_cast<std::uint8_t>(std::stoul(name.substr(name.rfind('.') + 1)) % 128);
                binds.push_back({name, snmp::TAG_INTEGER, {arc}});
            }
        }
        return snmp::test::rawResponse(request, 0, 0, binds);
    }

    snmp::test::Peer m_peer;
};

class AgentsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::UseTemporaryHives();
        test::UseBaseUdpPort(31210);
        // Agent texts that are not UTF-8 are read in the device files' code page.
        test::SetEngineValue("AnsiCodePage", "1251");
    }

    // Waits until every tag has a value or an error from a reply (at most `limit`).
    void WaitForValues(CDataBase& db, const std::vector<std::string>& ids, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            bool all = true;
            for (const std::string& id : ids) {
                Variant value;
                LONG error = 0;
                all = all && db.PeekValue(id, &value, &error) && value.vt != VT_EMPTY;
            }
            if (all || Clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    std::pair<std::string, LONG> Read(CDataBase& db, const std::string& id) {
        Variant value;
        LONG error = -9;
        db.PeekValue(id, &value, &error);
        return {Text(value), error};
    }

    snmp::test::SnmpsimAgent m_simulator{
        kSimulator,
        {{"switch", SwitchRecording()},
         {"slow", {"1.3.6.1.2.1.1.1.0|4|slow agent", "1.3.6.1.2.1.1.5.0|4:delay|value=late,wait=1200"}}}};
    OwnAgent m_own;
};

TEST_F(AgentsTest, RecordedValuesArriveWhole) {
    CDataBase db(1000, {{"Sw", 1000, 1}});
    // MaxPollItems 0: every tag of the community in one request, whose reply is about 2 kB.
    db.AddSNMPDevice(kSimulator, 1000, 1, 0, 0, "Sw", 1, "switch");
    const std::vector<std::pair<std::string, std::string>> tags = {
        {"descr", ".1.3.6.1.2.1.1.1.0"},          {"contact", ".1.3.6.1.2.1.1.4.0"},
        {"mac", ".1.3.6.1.2.1.2.2.1.6.1"},        {"date", ".1.3.6.1.2.1.25.1.2.0"},
        {"status", ".1.3.6.1.4.1.9.9.13.1.0"},    {"load", ".1.3.6.1.4.1.2021.10.1.6.1"},
        {"octets1", ".1.3.6.1.2.1.31.1.1.1.6.1"}, {"octets2", ".1.3.6.1.2.1.31.1.1.1.6.2"},
    };
    std::vector<std::string> ids;
    for (const auto& [name, oid] : tags) {
        db.AddItem(DV_SNMP, kSimulator, "Sw." + name, oid, 0, "switch", "", DV_NULL, 1);
        ids.push_back("Sw." + name);
    }
    for (int i = 1; i <= 24; ++i) {
        db.AddItem(DV_SNMP, kSimulator, "Sw.port" + std::to_string(i), "." + IfDescr(i), 0, "switch", "",
                   DV_NULL, 1);
        ids.push_back("Sw.port" + std::to_string(i));
    }
    db.AddHistoryItem("Sw.octets1$iHist.moveavg", "Sw.octets1", FLG_MOVAVG, Variant(5), 1);
    db.AddHistoryItem("Sw.octets1$iHist.pre", "Sw.octets1", FLG_PREVALUE, Variant(0), 1);
    db.Start();
    WaitForValues(db, ids, 10s);

    const std::map<std::string, std::string> expected = {
        {"Sw.descr", "Windows"},
        {"Sw.contact", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"Sw.mac", "00 16 C7 02 6E C0"},
        {"Sw.date", "07 EA 0C 0D 10 05 09 00 2B 01 00"},
        {"Sw.status", "01 00 FF"},
        {"Sw.load", "0.15"},
        {"Sw.octets1", "18446744073709551615"},
        {"Sw.octets2", "18446744073709551557"},
    };
    for (const auto& [id, text] : expected) {
        EXPECT_EQ(Read(db, id), std::make_pair(text, LONG{0})) << id;
    }
    for (int i = 1; i <= 24; ++i) {
        EXPECT_EQ(Read(db, "Sw.port" + std::to_string(i)), std::make_pair(PortName(i), LONG{0}));
    }
    // The counter keeps every digit, in its history too.
    for (int wait = 0; wait < 60 && Read(db, "Sw.octets1$iHist.pre").first != "18446744073709551615";
         ++wait) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Read(db, "Sw.octets1$iHist.pre").first, "18446744073709551615");
    EXPECT_EQ(Read(db, "Sw.octets1$iHist.moveavg").first, "18446744073709551615");
}

TEST_F(AgentsTest, OwnAgentsPaddingErrorsAndSizes) {
    CDataBase db(1000, {{"Own", 1000, 1}});
    db.AddSNMPDevice(kOwnAgent, 1000, 1, 0, 0, "Own", 1, "public");
    db.AddItem(DV_SNMP, kOwnAgent, "Own.padded", ".1.3.6.1.4.1.99.1", 0, "public", "", DV_NULL, 1);
    // 150 tags of long names: too large for one request, so the list splits.
    std::vector<std::string> ids = {"Own.padded"};
    for (int i = 1; i <= 150; ++i) {
        const std::string id = "Own.wide" + std::to_string(i);
        db.AddItem(DV_SNMP, kOwnAgent, id, ".1.3.6.1.4.1.99.2.1.2.3.4.5.6.7.8.9." + std::to_string(i), 0,
                   "public", "", DV_NULL, 1);
        ids.push_back(id);
    }
    for (int i = 1; i <= 10; ++i) {
        const std::string id = "Own.small" + std::to_string(i);
        db.AddItem(DV_SNMP, kOwnAgent, id, ".1.3.6.1.4.1.99.3." + std::to_string(i), 0, "small", "", DV_NULL,
                   1);
        ids.push_back(id);
    }
    db.AddItem(DV_SNMP, kOwnAgent, "Own.gen1", ".1.3.6.1.4.1.99.4.1", 0, "generr", "", DV_NULL, 1);
    db.AddItem(DV_SNMP, kOwnAgent, "Own.gen2", ".1.3.6.1.4.1.99.4.2", 0, "generr", "", DV_NULL, 1);
    ids.push_back("Own.gen1");
    ids.push_back("Own.gen2");
    db.Start();
    WaitForValues(db, ids, 10s);

    EXPECT_EQ(Read(db, "Own.padded"), std::make_pair(std::string("-2147483648"), LONG{0}));
    for (int i = 1; i <= 150; ++i) {
        EXPECT_EQ(Read(db, "Own.wide" + std::to_string(i)), std::make_pair(std::to_string(i % 128), LONG{0}));
    }
    // tooBig split the list until the agent could answer each part.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(Read(db, "Own.small" + std::to_string(i)), std::make_pair(std::to_string(i), LONG{0}));
    }
    auto& device = dynamic_cast<CSNMPDevice&>(*db.FindDevice(DV_SNMP, "Own"));
    for (const auto& [key, size] : device.ListSizes()) {
        if (key == "small/") {
            EXPECT_LE(size, 4);
        }
    }
    // genErr with index 0 is the error of every tag of the request.
    EXPECT_EQ(Read(db, "Own.gen1").second, 5);
    EXPECT_EQ(Read(db, "Own.gen2").second, 5);
}

TEST_F(AgentsTest, SlowDeviceDelaysOnlyItsOwnGroup) {
    // Two groups: Fast on our agent, Slow on the simulator, whose sysName answers 1.2 s late.
    CDataBase db(1000, {{"Fast", 500, 1}, {"Slow", 3000, 1}});
    std::mutex mutex;
    std::map<int, int> passes;
    db.SetCycleObserver([&](int group, Clock::time_point, Clock::duration) {
        std::lock_guard lock(mutex);
        ++passes[group];
    });
    db.AddSNMPDevice(kOwnAgent, 500, 1, 0, 10, "Fast", 1, "public");
    db.AddSNMPDevice(kSimulator, 3000, 1, 0, 10, "Slow", 1, "slow");
    db.AddItem(DV_SNMP, kOwnAgent, "Fast.t", ".1.3.6.1.4.1.99.5.1", 0, "public", "", DV_NULL, 1);
    db.AddItem(DV_SNMP, kSimulator, "Slow.name", ".1.3.6.1.2.1.1.5.0", 0, "slow", "", DV_NULL, 1);
    db.Start();
    WaitForValues(db, {"Fast.t", "Slow.name"}, 5s);
    {
        std::lock_guard lock(mutex);
        passes.clear();
    }
    std::this_thread::sleep_for(5000ms);
    std::lock_guard lock(mutex);
    // The fast group's cycle is its own pass and the wait time (about 1 s); the slow group's about
    // 2.2 s. Were the groups to wait for each other, both would make the slow group's count.
    const int fast = passes[0];
    const int slow = passes[1];
    EXPECT_GE(fast, 4) << "slow group: " << slow;
    EXPECT_LE(slow, 3);
    EXPECT_EQ(Read(db, "Slow.name"), std::make_pair(std::string("late"), LONG{0}));
}

}  // namespace
}  // namespace orvalis::engine
