// The engine polling agents other than snmpd: the snmpsim simulator on 127.0.0.171:161 replaying
// recordings made here (binary strings, code-page texts, Opaque floats, Counter64 near 2^64, a reply
// over 1472 bytes, a delayed OID), and an agent of our own on 127.0.0.172:161 that sends what
// neither can be made to: a padded INTEGER, genErr with error index 0 and tooBig.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/data_base.h"
#include "engine/one_shot.h"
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

// What each recorded OCTET STRING must show, by the rule of "How SNMP values show".
const std::vector<std::pair<std::string, std::string>>& ValueCases() {
    static const std::vector<std::pair<std::string, std::string>> cases = {
        // Binary: syntax (ifPhysAddress, ipNetToMediaPhysAddress), bytes that are no words, a tag
        // configured as BITS ("bits").
        {".1.3.6.1.2.1.2.2.1.6.2", "0C C4 7A 57 C1 65"},
        {".1.3.6.1.2.1.4.22.1.2.3.10.0.0.7", "48 5B 39 3A BB 68"},
        {".1.3.6.1.2.1.4.22.1.2.3.10.0.0.8", "68 99 CD A5 9F C1"},
        {".1.3.6.1.4.1.9.9.46.1.0", "E8 B7 48 3A 5F C4"},
        {".1.3.6.1.4.1.9.9.46.2.0", "80"},
        {".1.3.6.1.4.1.9.9.46.3.0", "C0"},
        {".1.3.6.1.4.1.9.9.46.4.0", "A4 00"},
        {".1.3.6.1.4.1.9.9.46.5.0", "60 00"},
        {".1.3.6.1.4.1.9.9.46.6.0", "41 42"},
        // Texts: windows-1251 (this test's code page) and UTF-8, one with a Windows zero byte.
        {".1.3.6.1.2.1.25.4.2.1.2.4", "\xC2\xB5Torrent"},
        {".1.3.6.1.2.1.1.6.0",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\xB8\xA9\xE5\xBA\xA6 \xC2\xB0"
         "C"},
        {".1.3.6.1.2.1.47.1.1.1.1.2.1",
         "\xD0\x9A\xD0\xBE\xD0\xBC\xD0\xBC\xD1\x83\xD1\x82\xD0\xB0\xD1\x82"
         "\xD0\xBE\xD1\x80 D-Link"},
        {".1.3.6.1.2.1.2.2.1.2.25", "MS TCP Loopback interface"},
    };
    return cases;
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
        // Binary values whose bytes all happen to be printable, and real texts, as recorded from
        // switches and hosts (see ValueCases).
        "1.3.6.1.2.1.2.2.1.6.2|4x|0cc47a57c165",
        "1.3.6.1.2.1.4.22.1.2.3.10.0.0.7|4x|485b393abb68",
        "1.3.6.1.2.1.4.22.1.2.3.10.0.0.8|4x|6899cda59fc1",
        "1.3.6.1.4.1.9.9.46.1.0|4x|e8b7483a5fc4",
        "1.3.6.1.4.1.9.9.46.2.0|4x|80",
        "1.3.6.1.4.1.9.9.46.3.0|4x|c0",
        "1.3.6.1.4.1.9.9.46.4.0|4x|a400",
        "1.3.6.1.4.1.9.9.46.5.0|4x|6000",
        "1.3.6.1.4.1.9.9.46.6.0|4|AB",
        "1.3.6.1.2.1.25.4.2.1.2.4|4x|b5546f7272656e74",
        "1.3.6.1.2.1.1.6.0|4x|4772c3bcc39f6520e6b8a9e5baa620c2b043",
        "1.3.6.1.2.1.47.1.1.1.1.2.1|4x|caeeececf3f2e0f2eef020442d4c696e6b",
        "1.3.6.1.2.1.2.2.1.2.25|4x|4d5320544350204c6f6f706261636b20696e7465726661636500",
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
// which comes as -2147483648 with a redundant sign byte, .99.6.x, UInteger32 3000000000 (tag 0x47, as
// old agents send it), .99.7.x, NULL with error status 0, and .99.8.x, which the reply leaves out.
// "generr": genErr with index 0. "small": tooBig for any request of more than four var binds.
class OwnAgent {
  public:
    OwnAgent()
        : m_peer(snmp::parseIpAddress(kOwnAgent), 161,
                 [this](snmp::test::Peer& peer, const std::vector<std::uint8_t>& bytes,
                        const sockaddr_in& from) {
                     snmp::SnmpPdu request;
                     request.decode(bytes.data(), bytes.size());
                     {
                         std::lock_guard lock(m_mutex);
                         ++m_requests[request.community];
                         if (request.community == "small" && request.varBindCount() > 4) {
                             ++m_oversized;
                         }
                     }
                     peer.socket().sendTo(Answer(request), from);
                 }) {}

    // Requests received so far with this community.
    int Requests(const std::string& community) {
        std::lock_guard lock(m_mutex);
        return m_requests[community];
    }
    // Requests of community "small" that it answered with tooBig.
    int Oversized() {
        std::lock_guard lock(m_mutex);
        return m_oversized;
    }

  private:
    static bool Under(const std::string& name, const std::string& column) {
        return name.compare(0, column.size(), column) == 0;
    }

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
            } else if (Under(name, "1.3.6.1.4.1.99.6.")) {
                binds.push_back({name, snmp::TAG_UINTEGER32, {0x00, 0xB2, 0xD0, 0x5E, 0x00}});
            } else if (Under(name, "1.3.6.1.4.1.99.7.")) {
                binds.push_back({name, snmp::TAG_NULL, {}});
            } else if (!Under(name, "1.3.6.1.4.1.99.8.")) {
                const auto arc =
                    static_cast<std::uint8_t>(std::stoul(name.substr(name.rfind('.') + 1)) % 128);
                binds.push_back({name, snmp::TAG_INTEGER, {arc}});
            }
        }
        return snmp::test::rawResponse(request, 0, 0, binds);
    }

    std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    int m_oversized = 0;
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
    // "value8" is configured as BITS: its values are binary whatever their bytes.
    CDataBase db(1000, {{"Sw", 1000, 1, "", {"value8"}}});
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
    const auto& cases = ValueCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "Sw.value" + std::to_string(i);
        db.AddItem(DV_SNMP, kSimulator, id, cases[i].first, 0, "switch", "", DV_NULL, 1);
        ids.push_back(id);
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
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Read(db, "Sw.value" + std::to_string(i)), std::make_pair(cases[i].second, LONG{0}))
            << cases[i].first;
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

TEST_F(AgentsTest, ValuesTheAgentDoesNotGiveAreNotGood) {
    CDataBase db(1000, {{"Own", 1000, 1}});
    db.AddSNMPDevice(kOwnAgent, 1000, 1, 0, 0, "Own", 1, "public");
    // error: what the tag shows; value: its text ("" for none).
    struct Case {
        const char* id;
        const char* oid;
        LONG error;
        const char* value;
        VARTYPE vt;
    };
    const std::vector<Case> cases = {
        {"Own.uint", ".1.3.6.1.4.1.99.6.1", 0, "3000000000", VT_UI4},  // UInteger32, unsigned
        {"Own.null", ".1.3.6.1.4.1.99.7.1", 5, "", VT_EMPTY},          // NULL, error status 0
        {"Own.gone", ".1.3.6.1.4.1.99.8.1", 5, "", VT_EMPTY},          // left out of the reply
        {"Own.here", ".1.3.6.1.4.1.99.5.2", 0, "2", VT_I4},
    };
    for (const Case& c : cases) {
        db.AddItem(DV_SNMP, kOwnAgent, c.id, c.oid, 0, "public", "", DV_NULL, 1);
    }
    // Before the first poll no tag has a value: each says it waits for one, none is good, and the
    // device is not down.
    for (const Case& c : cases) {
        Variant value;
        LONG error = 0;
        bool changed = true;
        EXPECT_TRUE(db.GetValue(c.id, DV_SNMP, DV_NULL, &value, &error, &changed)) << c.id;
        EXPECT_EQ(error, kNoValueYet) << c.id;
        EXPECT_FALSE(changed) << c.id;
    }
    db.Start();
    const auto deadline = Clock::now() + 5s;
    while (Read(db, "Own.here").second != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    for (const Case& c : cases) {
        Variant value;
        LONG error = -9;
        bool changed = true;
        db.GetValue(c.id, DV_SNMP, DV_NULL, &value, &error, &changed);
        EXPECT_EQ(error, c.error) << c.id;
        EXPECT_EQ(value.vt, c.vt) << c.id;
        EXPECT_EQ(Text(value), c.value) << c.id;
        // A first good value is no change worth telling; a first error is.
        EXPECT_EQ(changed, c.error != 0) << c.id;
    }
}

TEST_F(AgentsTest, ADeviceIsDownOnlyOnceAPollOfItFailed) {
    // Nothing answers on 127.0.0.173.
    CDataBase db(1000, {{"Dead", 300, 1}});
    db.AddSNMPDevice("127.0.0.173", 300, 1, 0, 0, "Dead", 1, "public");
    db.AddItem(DV_SNMP, "127.0.0.173", "Dead.name", ".1.3.6.1.2.1.1.5.0", 0, "public", "", DV_NULL, 1);
    Variant value;
    LONG error = 0;
    bool changed = true;
    EXPECT_TRUE(db.GetValue("Dead.name", DV_SNMP, DV_NULL, &value, &error, &changed));
    EXPECT_EQ(error, kNoValueYet);
    EXPECT_FALSE(changed);
    db.Start();
    auto& device = *db.FindDevice(DV_SNMP, "Dead");
    const auto deadline = Clock::now() + 5s;
    while (!device.Polled() && Clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // Down now, and told once.
    EXPECT_FALSE(db.GetValue("Dead.name", DV_SNMP, DV_NULL, &value, &error, &changed));
    EXPECT_EQ(error, -1);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(db.GetValue("Dead.name", DV_SNMP, DV_NULL, &value, &error, &changed));
    EXPECT_EQ(error, -1);
    EXPECT_FALSE(changed);
}

TEST_F(AgentsTest, ATooBigSplitIsKeptAndGrownBackOnlyNowAndThen) {
    // tooBig for more than four var binds: ten tags settle in lists the agent answers.
    CDataBase db(1000, {{"Own", 1000, 1}});
    std::atomic<int> cycles{0};
    db.SetCycleObserver([&](int, Clock::time_point, Clock::duration) { ++cycles; });
    db.AddSNMPDevice(kOwnAgent, 1000, 1, 0, 0, "Own", 1, "small");
    std::vector<std::string> ids;
    const auto add = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            const std::string id = "Own.small" + std::to_string(i);
            db.AddItem(DV_SNMP, kOwnAgent, id, ".1.3.6.1.4.1.99.3." + std::to_string(i), 0, "small", "",
                       DV_NULL, 1);
            ids.push_back(id);
        }
    };
    const auto waitCycles = [&](int n) {
        const int target = cycles.load() + n;
        const auto deadline = Clock::now() + 20s;
        while (cycles.load() < target && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    };
    add(1, 10);
    db.Start();
    WaitForValues(db, ids, 10s);
    waitCycles(1);
    auto& device = dynamic_cast<CSNMPDevice&>(*db.FindDevice(DV_SNMP, "Own"));
    const int settled = m_own.Oversized();
    EXPECT_GE(settled, 1);
    const std::size_t lists = device.ListSizes().size();
    const int before = m_own.Requests("small");
    waitCycles(3);
    // One request per list and cycle: the split that worked is not redone.
    EXPECT_EQ(m_own.Oversized(), settled);
    EXPECT_LE(m_own.Requests("small") - before, static_cast<int>(lists) * 4);

    // Tags added later go into lists of the size the agent answers, not into one it refuses.
    add(11, 16);
    WaitForValues(db, ids, 10s);
    waitCycles(2);
    EXPECT_EQ(m_own.Oversized(), settled);
    for (const auto& [key, size] : device.ListSizes()) {
        EXPECT_LE(size, 4) << key;
    }

    // Now and then the device tries larger lists again, and splits them again when it must.
    device.SetGrowBackPasses(3);
    waitCycles(7);
    EXPECT_GT(m_own.Oversized(), settled);
    device.SetGrowBackPasses(CSNMPDevice::kGrowBackPasses);
    waitCycles(2);
    const int grown = m_own.Oversized();
    waitCycles(2);
    EXPECT_EQ(m_own.Oversized(), grown);
    for (const std::string& id : ids) {
        EXPECT_EQ(Read(db, id).second, 0) << id;
    }
}

TEST_F(AgentsTest, ADeviceReadTakesTheDevicesOwnTiming) {
    // The simulator answers sysName of "slow" after 1.2 s; the device's time-out is 3 s.
    CDataBase db(1000, {{"Slow", 3000, 1}});
    db.AddSNMPDevice(kSimulator, 3000, 1, 0, 10, "Slow", 1, "slow");
    COneShot oneShot;
    Variant value;
    LONG error = -9;
    bool changed = false;
    const auto start = Clock::now();
    EXPECT_EQ(oneShot.ReadItem(&db, DV_SNMP, kSimulator, "slow", ".1.3.6.1.2.1.1.5.0", 0, &value, &error,
                               &changed, 1, "Slow", "Slow.name"),
              S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Text(value), "late");
    EXPECT_GE(Clock::now() - start, 1000ms);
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
