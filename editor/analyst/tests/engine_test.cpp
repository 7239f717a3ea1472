// The generated tags computed by the real engine and equation evaluator over counters polled from
// an agent of our own on 127.0.0.201:161, whose counters grow by known amounts between polls. The
// engine's clock is the test's, so each poll interval is exactly 10 s. The tags come from the store
// as generated and reach the engine as the server hands them over (names made full identifiers).

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "editor/analyst/equations.h"
#include "editor/analyst/settings.h"
#include "editor/analyst/tests/analyst_fixture.h"
#include "editor/dialogs/store_access.h"
#include "engine/data_base.h"
#include "engine/device.h"
#include "engine/mib_item.h"
#include "snmp/snmp_pdu.h"
#include "snmp/udp.h"
#include "snmpd_fixture.h"
#include "store/enums.h"
#include "test_peers.h"

namespace orvalis::editor::analyst::test {
namespace {

using dialogs::GetNumber;
using dialogs::GetText;

constexpr const char* kHost = "127.0.0.201";
constexpr std::uint64_t k2to32 = 4294967296ULL;

std::int64_t g_now = 1000000;
std::int64_t TestClock() {
    return g_now;
}

// Answers every GetRequest from its table of object identifiers (Counter32 values, Gauge32 for
// ifSpeed); what it does not hold is noSuchInstance.
class CounterAgent {
  public:
    CounterAgent()
        : m_peer(snmp::IpAddress{127, 0, 0, 201}, 161,
                 [this](snmp::test::Peer& self, const std::vector<std::uint8_t>& bytes,
                        const sockaddr_in& from) { Answer(self, bytes, from); }) {}

    void Set(const std::string& oid, std::uint64_t value) {
        std::lock_guard lock(m_mutex);
        m_values[oid] = static_cast<std::uint32_t>(value % k2to32);
    }

  private:
    void Answer(snmp::test::Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        snmp::SnmpPdu pdu;
        try {
            pdu.decode(bytes.data(), bytes.size());
        } catch (...) {
            return;
        }
        pdu.type = snmp::PDU_GET_RESPONSE;
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < pdu.varBindCount(); ++i) {
            snmp::VarBind& vb = pdu.varBind(static_cast<std::ptrdiff_t>(i));
            const std::string name(vb.name());
            const auto it = m_values.find(name.front() == '.' ? name : "." + name);
            if (it == m_values.end()) {
                vb.setType(snmp::TAG_NO_SUCH_INSTANCE);
                continue;
            }
            // ifSpeed is column 5 of the ifTable.
            vb.setType(name.find("1.3.6.1.2.1.2.2.1.5.") != std::string::npos ? snmp::TAG_GAUGE32
                                                                              : snmp::TAG_COUNTER32);
            vb.setUnsigned(it->second);
        }
        self.socket().sendTo(pdu.encode(), from);
    }

    std::mutex m_mutex;
    std::map<std::string, std::uint32_t> m_values;
    snmp::test::Peer m_peer;
};

// One port's traffic over an interval: octets and packets in and out.
struct Traffic {
    std::uint64_t inOctets = 0, inUcast = 0, inNUcast = 0;
    std::uint64_t outOctets = 0, outUcast = 0, outNUcast = 0;
};

class AnalystEngineTest : public AnalystTest {
  protected:
    void SetUp() override {
        engine::detail::SetSecondsClock(&TestClock);
        m_udp.start();
    }
    void TearDown() override { engine::detail::SetSecondsClock(nullptr); }

    // The switch's polled tags and its NetworkAnalyst tags into the engine, as the server adds them.
    void Load(IDevice* sw, const char* host = kHost) {
        const std::string name = GetText(sw, &IDevice::get_Name);
        m_db = std::make_unique<engine::CDataBase>(
            1000, std::vector<engine::ConfiguredDevice>{{name, 1000, 1, host}});
        m_db->AddSNMPDevice(host, 1000, 1, 1, 100, name, 1, "public");
        m_db->AddDerivedDevice(host, "NetworkAnalyst", name);
        LONG count = GetNumber(sw, &IDevice::get_Count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IQueryItem> tag;
            sw->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
            const std::string id = name + "." + GetText(tag.Get(), &IQueryItem::get_Name);
            const std::string oid = GetText(tag.Get(), &IQueryItem::get_ObjectId);
            m_db->AddItem(DV_SNMP, host, id, oid, 0, "public", "", DV_NULL, 1);
            m_oids[GetText(tag.Get(), &IQueryItem::get_Name)] = oid;
            const LONG flags = GetNumber(tag.Get(), &IQueryItem::get_HistoryFlags);
            for (LONG flag : {FLG_PREVALUE, FLG_DTIME})
                if (flags & flag)
                    m_db->AddHistoryItem(HistoryIdentifier(id, flag), id, flag, Variant(std::int32_t{0}), 1);
        }
        ComPtr<IDevice> na = Analyst(sw);
        count = GetNumber(na.Get(), &IDevice::get_Count);
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IQueryItem> tag;
            na->Item(Variant(static_cast<std::int32_t>(i)), tag.ReleaseAndGetAddressOf());
            const std::string id = name + ".NetworkAnalyst." + GetText(tag.Get(), &IQueryItem::get_Name);
            const std::string equation =
                ReplaceAll(GetText(tag.Get(), &IQueryItem::get_ObjectId), "val(", "val(" + name + ".");
            m_db->AddItem(DV_DERIVED, host, id, equation, 0, "", "", DV_SNMP, 1);
            if (GetNumber(tag.Get(), &IQueryItem::get_HistoryFlags) & FLG_MOVAVG) {
                LONG points = 0;
                tag->get_HistoryFlagsValue(FLG_MOVAVG, &points);
                m_db->AddHistoryItem(HistoryIdentifier(id, FLG_MOVAVG), id, FLG_MOVAVG,
                                     Variant(static_cast<std::int32_t>(points)), 1);
            }
        }
        m_name = name;
    }

    void SetCounter(const std::string& tag, std::uint64_t value) { m_agent.Set(m_oids.at(tag), value); }

    // One poll of the switch and one cycle of its derived tags.
    void PollOnce() {
        ASSERT_EQ(m_db->FindDevice(DV_SNMP, m_name)->PollAllItems(&m_udp), 1);
        m_db->FindDevice(DV_DERIVED, m_name + ".NetworkAnalyst")->PollAllItems(nullptr);
    }

    // Every port's counters moved on by its traffic, then one poll 10 s after the last and one
    // cycle of the derived tags.
    void Poll(const std::map<int, Traffic>& traffic) {
        for (const auto& [port, t] : traffic) {
            const std::string pp = "." + PortText(port);
            Traffic& total = m_totals[port];
            for (auto [field, name, amount] : {std::tuple{&total.inOctets, "ifInOctets", t.inOctets},
                                               {&total.inUcast, "ifInUcastPkts", t.inUcast},
                                               {&total.inNUcast, "ifInNUcastPkts", t.inNUcast},
                                               {&total.outOctets, "ifOutOctets", t.outOctets},
                                               {&total.outUcast, "ifOutUcastPkts", t.outUcast},
                                               {&total.outNUcast, "ifOutNUcastPkts", t.outNUcast}}) {
                *field += amount;
                SetCounter(name + pp, *field);
            }
        }
        g_now += 10;
        PollOnce();
    }

    // A polled tag's value as a whole number.
    std::uint64_t Counter(const std::string& tag) {
        Variant value;
        LONG error = 0;
        if (!m_db->PeekValue(m_name + "." + tag, &value, &error) || error != 0 ||
            FAILED(value.ChangeType(VT_UI8)))
            return 0;
        return value.ullVal;
    }

    // A derived tag's value; NaN when it is in error.
    double Value(const std::string& tag) {
        Variant value;
        LONG error = 0;
        if (!m_db->PeekValue(m_name + ".NetworkAnalyst." + tag, &value, &error) || error != 0 ||
            FAILED(value.ChangeType(VT_R8)))
            return std::nan("");
        return value.dblVal;
    }

    CounterAgent m_agent;
    snmp::Udp m_udp{snmp::test::freePort(), 300, 1};
    std::unique_ptr<engine::CDataBase> m_db;
    std::map<std::string, std::string> m_oids;
    std::map<int, Traffic> m_totals;
    std::string m_name;
};

TEST_F(AnalystEngineTest, PercentagesStatusesExclusionAndAWrapBetweenTwoPolls) {
    ComPtr<IDevice> sw = MakeSwitch({"Sw1", Range(1, 4)});
    ComPtr<IDevice> na = Analyst(sw.Get());
    ASSERT_TRUE(Generate(na.Get(), sw.Get(), Recorder()).generated);
    // Port 1 is left out of the switch status.
    ApplySwitchStatus(na.Get(), dialogs::test::Tag(na.Get(), "switchBUStat").Get(), {10, 15, 30, "1"},
                      Recorder());
    Load(sw.Get());

    for (int port = 1; port <= 3; ++port)
        SetCounter("ifSpeed." + PortText(port), 100000000);
    SetCounter("ifSpeed.04", 1000000000);
    // Port 4's inbound octets start 250,000,000 short of 2^32: they pass it between the second and the
    // third poll.
    m_totals[4].inOctets = k2to32 - 250000000;

    // 10 s at 100 Mbit/s carry 125,000,000 octets; each packet adds 20 octets of framing.
    const std::map<int, Traffic> traffic = {
        {1, {62500000, 0, 0, 37500000, 0, 0}},  // in 50 %, out 30 %
        {2, {15000000, 0, 0, 0, 0, 0}},         // in 12 %
        {3, {5000000, 50000, 12500, 0, 0, 0}},  // in 4 % of octets + 1 % of framing
        {4, {100000000, 0, 0, 0, 0, 0}},        // in 8 % of a gigabit
    };
    Poll(traffic);  // the first values: no previous value yet, so nothing computed
    EXPECT_TRUE(std::isnan(Value("buPctIn.01")));
    Poll(traffic);
    EXPECT_NEAR(Value("buPctIn.01"), 50, 1);
    EXPECT_NEAR(Value("buPctOut.01"), 30, 1);
    EXPECT_NEAR(Value("buPctIn.02"), 12, 1);
    EXPECT_NEAR(Value("buPctIn.03"), 5, 1);
    EXPECT_NEAR(Value("buPctIn.04"), 8, 1);
    EXPECT_EQ(Value("buPctOut.02"), 0);
    EXPECT_EQ(Value("buStat.01"), 2);
    EXPECT_EQ(Value("buStat.02"), 1);
    EXPECT_EQ(Value("buStat.03"), 0);
    EXPECT_EQ(Value("buStat.04"), 0);
    EXPECT_EQ(Value("switchBUStat"), 1);  // port 1's red does not count

    ASSERT_LT(m_totals[4].inOctets, k2to32);
    Poll(traffic);  // port 4's counter wraps
    ASSERT_GT(m_totals[4].inOctets, k2to32);
    EXPECT_NEAR(Value("buPctIn.04"), 8, 1);
    EXPECT_EQ(Value("buStat.04"), 0);
    EXPECT_NEAR(Value("buPctIn.01"), 50, 1);
    EXPECT_EQ(Value("switchBUStat"), 1);
}

// The same against the snmpsim simulator on 127.0.0.202:161, whose numeric variation makes the
// counters grow at set rates with the wall clock; the engine keeps its own clock, so each poll is
// made just after a second begins, 5 s after the last.
class AnalystSimulatorTest : public AnalystEngineTest {
  protected:
    void SetUp() override {
        engine::detail::SetSecondsClock(nullptr);
        m_udp.start();
    }

    static std::vector<std::string> Recording() {
        const std::string column = "1.3.6.1.2.1.2.2.1.";
        std::vector<std::string> lines;
        auto add = [&](int col, int port, const std::string& value) {
            lines.push_back(column + std::to_string(col) + "." + std::to_string(port) + "|" + value);
        };
        for (int port : {1, 2}) {
            add(5, port, "66|100000000");  // ifSpeed, 100 Mbit/s
            for (int col : {11, 12, 17, 18})
                add(col, port, "65|1000");  // no packets
        }
        add(10, 1, "65:numeric|rate=6250000,initial=1000");  // in 50 %
        add(16, 1, "65:numeric|rate=2500000,initial=1000");  // out 20 %
        // In 12 %, passing 2^32 about 8 s after the simulator started.
        add(10, 2, "65:numeric|rate=1500000,initial=4282967295,wrap=1");
        add(16, 2, "65|5");
        return lines;
    }

    // Waits for the next whole second of the wall clock (plus 200 ms), `seconds` after the last.
    void PollOnTheSecond(int seconds) {
        const auto now = std::chrono::system_clock::now();
        auto target = std::chrono::time_point_cast<std::chrono::seconds>(now) +
                      std::chrono::seconds(seconds) + std::chrono::milliseconds(200);
        std::this_thread::sleep_until(target);
        PollOnce();
    }
};

TEST_F(AnalystSimulatorTest, CountersGrowingAtKnownRates) {
    snmp::test::SnmpsimAgent simulator("127.0.0.202", {{"public", Recording()}});
    ComPtr<IDevice> sw = MakeSwitch({"Sw2", Range(1, 2)});
    ComPtr<IDevice> na = Analyst(sw.Get());
    ASSERT_TRUE(Generate(na.Get(), sw.Get(), Recorder()).generated);
    ApplySwitchStatus(na.Get(), dialogs::test::Tag(na.Get(), "switchBUStat").Get(), {10, 15, 30, "1"},
                      Recorder());
    Load(sw.Get(), "127.0.0.202");

    PollOnTheSecond(1);
    const std::uint64_t first = Counter("ifInOctets.02");
    ASSERT_GT(first, 0u);
    for (int interval = 1; interval <= 3; ++interval) {
        PollOnTheSecond(5);
        EXPECT_NEAR(Value("buPctIn.01"), 50, 1) << interval;
        EXPECT_NEAR(Value("buPctOut.01"), 20, 1) << interval;
        EXPECT_NEAR(Value("buPctIn.02"), 12, 1) << interval;
        EXPECT_EQ(Value("buPctOut.02"), 0) << interval;
        EXPECT_EQ(Value("buStat.01"), 2) << interval;
        EXPECT_EQ(Value("buStat.02"), 1) << interval;
        EXPECT_EQ(Value("switchBUStat"), 1) << interval;  // port 1 is left out
    }
    EXPECT_LT(Counter("ifInOctets.02"), first);  // the counter wrapped on the way
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
