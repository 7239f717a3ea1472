// Devices polled against net-snmp's snmpd on 127.0.0.51:161: poll lists bounded by MaxPollItems,
// communities, table walks, rejected tags, an agent that dies and comes back, and the whole engine
// with its polling threads while tags come and go.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "engine/tests/engine_env.h"
#include "snmp/ber.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

// Polls CSNMPDevice objects owned by a CDataBase against a local agent at kAgent. Polling happens
// either one pass at a time through the fixture's Udp, or through the database's own polling
// threads after Start. Each test gets fresh hives, base port 31010, a started Udp on a free port
// and a new agent. When prepared, Pass imitates a worker's cycle: posts are held while
// PrepareCycle queues requests, sent together, then PollAllItems waits and EndCycle closes the
// cycle. Tags added with AddItem are placed into lists only during a pass, which ListSizes shows
// afterwards.
constexpr const char* kAgent = "127.0.0.51";
// Nothing answers here.
constexpr const char* kSilent = "127.0.0.59";
// Every plain tag reads this one object, so each answer is the same text, agent31.
constexpr const char* kSysName = ".1.3.6.1.2.1.1.5.0";

// The invariant locale keeps converted numbers in the same form on every machine.
std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

class PollingTest : public ::testing::Test {
  protected:
    // Hives and the port base are set before m_udp starts; m_agent was already started when the
    // fixture was constructed, since member initializers run before SetUp.
    void SetUp() override {
        test::UseTemporaryHives();
        test::UseBaseUdpPort(31010);
        m_udp.start();
    }

    struct Read {
        bool found;
        std::string value;
        LONG error;
        bool changed;
    };
    // found is GetValue's return; the value is converted to text even when nothing was found.
    Read Get(CDataBase& db, const std::string& id) {
        Variant value;
        Read r{};
        r.found = db.GetValue(id, DV_SNMP, DV_NULL, &value, &r.error, &r.changed);
        r.value = Text(value);
        return r;
    }
    // dynamic_cast on a reference throws std::bad_cast when the device is of another type, instead
    // of returning null.
    CSNMPDevice& Device(CDataBase& db, const std::string& name) {
        return dynamic_cast<CSNMPDevice&>(*db.FindDevice(DV_SNMP, name));
    }
    // One pass as a polling worker makes it (prepared: requests sent ahead, then waited for), or a
    // plain pass, which sends each list's request when it comes to it.
    BYTE Pass(CSNMPDevice& device, bool prepared) {
        if (!prepared) {
            return device.PollAllItems(&m_udp);
        }
        // Held posts let every request PrepareCycle queues go out together in sendHeldPosts,
        // before PollAllItems waits for the replies.
        m_udp.holdPosts();
        device.PrepareCycle(&m_udp);
        m_udp.sendHeldPosts();
        const BYTE status = device.PollAllItems(&m_udp);
        device.EndCycle();
        return status;
    }

    // Resetting m_agent stops the agent; constructing a new one at the same address brings it
    // back, which the outage tests rely on.
    std::unique_ptr<snmp::test::SnmpdAgent> m_agent = std::make_unique<snmp::test::SnmpdAgent>(kAgent);
    snmp::Udp m_udp{snmp::test::freePort(), 300, 1};
};

TEST_F(PollingTest, ListsBoundedByMaxPollItemsAndCommunity) {
    // With a list limit of 10, the 25 public tags split into 10 + 10 + 5; each list is keyed by
    // community and walk base, here public with no base.
    CDataBase db(1000, {{"Ag", 300, 1}});
    db.AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 1, "public");
    for (int i = 1; i <= 25; ++i) {
        db.AddItem(DV_SNMP, kAgent, "Ag.t" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
    }
    auto& device = Device(db, "Ag");
    // The first pass both places the queued tags into lists and reads them, returning 1 because
    // the agent answered.
    EXPECT_EQ(device.PollAllItems(&m_udp), 1);
    const std::vector<std::pair<std::string, long>> lists = {
        {"public/", 10}, {"public/", 10}, {"public/", 5}};
    EXPECT_EQ(device.ListSizes(), lists);
    for (int i = 1; i <= 25; ++i) {
        const Read r = Get(db, "Ag.t" + std::to_string(i));
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.value, "agent31") << i;
        EXPECT_EQ(r.error, 0);
    }

    // Other communities and walk bases never share a list; no limit puts all into one.
    CDataBase other(1000, {{"B", 300, 1}});
    // With a limit of 0, all 30 public tags share one list. The private tag and the table-walk tag
    // (base plus index 1) each get a list of their own.
    other.AddSNMPDevice(kAgent, 300, 1, 0, 0, "B", 1, "public");
    for (int i = 1; i <= 30; ++i) {
        other.AddItem(DV_SNMP, kAgent, "B.p" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
    }
    other.AddItem(DV_SNMP, kAgent, "B.q", kSysName, 0, "private", "", DV_NULL, 1);
    other.AddItem(DV_SNMP, kAgent, "B.w", ".1.3.6.1.2.1.2.2.1.2", 1, "public", "", DV_NULL, 1);
    // A null Udp still places the queued tags into lists, which is all this part checks.
    Device(other, "B").PollAllItems(nullptr);
    const std::vector<std::pair<std::string, long>> split = {
        {"private/", 1}, {"public/", 30}, {"public/.1.3.6.1.2.1.2.2.1.2", 1}};
    EXPECT_EQ(Device(other, "B").ListSizes(), split);
}

// The agent's own count of the GetRequests it received (the asking request included).
std::uint32_t AgentGetRequests(snmp::Udp& udp, const snmp::IpAddress& agent) {
    snmp::SnmpPdu request;
    request.version = 1;
    request.community = "public";
    request.type = snmp::PDU_GET_REQUEST;
    request.requestId = snmp::nextRequestId();
    snmp::VarBind counter;
    counter.setName("1.3.6.1.2.1.11.15.0");  // snmpInGetRequests
    counter.setType(snmp::TAG_NULL);
    request.addVarBind(counter);
    // sendRetr gives nothing when no reply came, which reads as a count of 0.
    const auto reply = udp.sendRetr(request, agent, 161);
    return reply ? reply->varBind(0).unsignedValue() : 0;
}

TEST_F(PollingTest, OneRequestPerListAndCommunityInEveryPass) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared passes" : "plain passes");
        CDataBase db(1000, {{"Ag", 300, 1}});
        db.AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 1, "public");
        for (int i = 1; i <= 25; ++i) {
            db.AddItem(DV_SNMP, kAgent, "Ag.t" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
        }
        for (int i = 1; i <= 3; ++i) {
            db.AddItem(DV_SNMP, kAgent, "Ag.p" + std::to_string(i), kSysName, 0, "private", "", DV_NULL, 1);
        }
        auto& device = Device(db, "Ag");
        Pass(device, prepared);  // applies the queued tags
        for (int pass = 0; pass < 2; ++pass) {
            const std::uint32_t before = AgentGetRequests(m_udp, m_agent->address());
            EXPECT_EQ(Pass(device, prepared), 1);
            // after counts its own request while before's was already counted, so the pass's
            // requests are after - before - 1.
            const std::uint32_t after = AgentGetRequests(m_udp, m_agent->address());
            // Three lists of public tags (10, 10, 5) and one of private tags.
            EXPECT_EQ(after - before - 1, 4u) << "pass " << pass;
        }
        for (const char* id : {"Ag.t25", "Ag.p1", "Ag.p3"}) {
            const Read r = Get(db, id);
            EXPECT_EQ(r.value, "agent31") << id;
            EXPECT_EQ(r.error, 0) << id;
        }
    }
}

TEST_F(PollingTest, TableWalkHandsRowNToIndexN) {
    CDataBase db(1000, {{"Ag", 300, 1}});
    db.AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 1, "public");
    // ifDescr: the loopback interface is the first row.
    const std::string base = ".1.3.6.1.2.1.2.2.1.2";
    db.AddItem(DV_SNMP, kAgent, "Ag.if1", base, 1, "public", "", DV_NULL, 1);
    // Index 50 lies beyond the rows this agent has, so it reads error 2 while index 1 still reads
    // lo.
    db.AddItem(DV_SNMP, kAgent, "Ag.if50", base, 50, "public", "", DV_NULL, 1);
    auto& device = Device(db, "Ag");
    // Two passes: each starts again at the first row.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(device.PollAllItems(&m_udp), 1);
        const Read first = Get(db, "Ag.if1");
        EXPECT_EQ(first.value, "lo") << pass;
        EXPECT_EQ(first.error, 0) << pass;
        EXPECT_EQ(Get(db, "Ag.if50").error, 2) << pass;
    }
}

TEST_F(PollingTest, RejectedTagIsIsolatedUnderSnmpV1) {
    CDataBase db(1000, {{"Ag", 300, 1}});
    // The 0 version argument makes this an SNMPv1 device, where one unknown object fails the whole
    // request; tag 4 names an object the agent lacks.
    db.AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 0, "public");
    for (int i = 1; i <= 10; ++i) {
        const std::string oid = i == 4 ? ".1.3.6.1.4.1.99999.77.0" : kSysName;
        db.AddItem(DV_SNMP, kAgent, "Ag.t" + std::to_string(i), oid, 0, "public", "", DV_NULL, 1);
    }
    auto& device = Device(db, "Ag");
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(device.PollAllItems(&m_udp), 1);
        for (int i = 1; i <= 10; ++i) {
            const Read r = Get(db, "Ag.t" + std::to_string(i));
            if (i == 4) {
                EXPECT_EQ(r.error, 2) << pass;
            } else {
                EXPECT_EQ(r.error, 0) << i << " pass " << pass;
                EXPECT_EQ(r.value, "agent31") << i;
            }
        }
    }
    // The refused tag stays in the single list of 10 after both passes; it is not moved into a
    // list of its own.
    ASSERT_EQ(device.ListSizes().size(), 1u);
    EXPECT_EQ(device.ListSizes()[0].second, 10);
}

TEST_F(PollingTest, TagQueuedDuringAPreparedPassIsPolledInTheNext) {
    CDataBase db(1000, {{"Ag", 300, 1}});
    db.AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 1, "public");
    db.AddItem(DV_SNMP, kAgent, "Ag.t1", kSysName, 0, "public", "", DV_NULL, 1);
    auto& device = Device(db, "Ag");
    ASSERT_EQ(Pass(device, true), 1);
    // Queued after the pass's requests went out: that pass must not change its lists under them.
    m_udp.holdPosts();
    device.PrepareCycle(&m_udp);
    m_udp.sendHeldPosts();
    // Added after the requests went out and before PollAllItems, so this pass keeps its list of
    // one.
    db.AddItem(DV_SNMP, kAgent, "Ag.t2", kSysName, 0, "public", "", DV_NULL, 1);
    EXPECT_EQ(device.PollAllItems(&m_udp), 1);
    device.EndCycle();
    EXPECT_EQ(device.ListSizes().at(0).second, 1);
    // The next prepared pass applies the queued tag, giving a list of 2.
    EXPECT_EQ(Pass(device, true), 1);
    EXPECT_EQ(device.ListSizes().at(0).second, 2);
    const Read r = Get(db, "Ag.t2");
    EXPECT_EQ(r.value, "agent31");
    EXPECT_EQ(r.error, 0);
}

TEST_F(PollingTest, AgentThatStopsAnsweringAndComesBack) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared passes" : "plain passes");
        CDataBase db(1000, {{"Ag", 300, 1}});
        // A list limit of 2 for 6 tags gives the three lists that the timing check below counts
        // on.
        db.AddSNMPDevice(kAgent, 300, 1, 0, 2, "Ag", 1, "public");
        for (int i = 1; i <= 6; ++i) {
            db.AddItem(DV_SNMP, kAgent, "Ag.t" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
        }
        auto& device = Device(db, "Ag");
        ASSERT_EQ(Pass(device, prepared), 1);
        // Its first answer is no change to tell: the device was never known to be down.
        Read r = Get(db, "Ag.t1");
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.error, 0);

        m_agent.reset();
        // With nothing answering, the pass returns 0 and every tag turns not found with error -1.
        EXPECT_EQ(Pass(device, prepared), 0);
        for (int i = 1; i <= 6; ++i) {
            r = Get(db, "Ag.t" + std::to_string(i));
            EXPECT_FALSE(r.found);
            EXPECT_EQ(r.error, -1);
        }
        r = Get(db, "Ag.t1");
        EXPECT_FALSE(r.changed);
        // Once known dead, a pass costs one time-out, not one per list (three lists here).
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Pass(device, prepared), 0);
        // Three lists each waiting out a 300 ms time-out would exceed 800 ms; a single wait stays
        // under it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);

        m_agent = std::make_unique<snmp::test::SnmpdAgent>(kAgent);
        EXPECT_EQ(Pass(device, prepared), 1);
        r = Get(db, "Ag.t6");
        EXPECT_TRUE(r.found);
        // The first answer after the outage reports changed, unlike the very first answer.
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.value, "agent31");
    }
}

TEST_F(PollingTest, EngineRunsWhileTagsComeAndGoAndStopsPromptly) {
    std::unique_ptr<CDataBase> db = std::make_unique<CDataBase>(
        1000, std::vector<ConfiguredDevice>{{"Ag", 300, 1}, {"Quiet", 300, 1}, {"Ag2", 300, 1}});
    db->AddSNMPDevice(kAgent, 300, 1, 0, 3, "Ag", 1, "public");
    db->AddSNMPDevice(kSilent, 300, 1, 0, 3, "Quiet", 1, "public");
    db->AddSNMPDevice(kAgent, 300, 1, 0, 3, "Ag2", 1, "public");
    for (int i = 0; i < 8; ++i) {
        db->AddItem(DV_SNMP, kAgent, "Ag.keep" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
        db->AddItem(DV_SNMP, kSilent, "Quiet.t" + std::to_string(i), kSysName, 0, "public", "", DV_NULL, 1);
    }
    db->Start();
    EXPECT_EQ(db->GetPollGroupsCount(), 3u);

    const auto until = std::chrono::steady_clock::now() + 4s;
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::string id = "Ag2.c" + std::to_string(round % 5);
        db->AddItem(DV_SNMP, kAgent, id, kSysName, 0, "public", "", DV_NULL, 1);
        Variant value;
        LONG error = 0;
        bool changed = false;
        db->GetValue("Ag.keep3", DV_SNMP, DV_NULL, &value, &error, &changed);
        db->RemoveItem(id, DV_SNMP, DV_NULL);
        db->UpdateItemActiveState("Ag.keep2", round % 2);
        if (round == 40) {
            m_agent.reset();
        }
        if (round == 80) {
            m_agent = std::make_unique<snmp::test::SnmpdAgent>(kAgent);
        }
        ++round;
        std::this_thread::sleep_for(20ms);
    }
    // Wait for a pass that reads the returned agent.
    bool back = false;
    // Up to 50 tries 100 ms apart, about 5 s, for a pass that reads the returned agent.
    for (int i = 0; i < 50 && !back; ++i) {
        Variant value;
        LONG error = 0;
        bool changed = false;
        back = db->GetValue("Ag.keep7", DV_SNMP, DV_NULL, &value, &error, &changed) && error == 0 &&
               Text(value) == "agent31";
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(back);
    for (int i = 0; i < 8; ++i) {
        // The keep tags survive the churn; only the added Ag2.c tags were removed.
        EXPECT_TRUE(db->HasItem("Ag.keep" + std::to_string(i)));
    }

    const auto start = std::chrono::steady_clock::now();
    // Destroying the database must stop its polling threads before returning.
    db.reset();
    // The wait time plus the longest group time-out (one try and one retry), with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms + 2 * 300ms + 1500ms);
}

TEST_F(PollingTest, ShutdownInTheMiddleOfACycle) {
    // The Quiet group uses a 2000 ms time-out, so 500 ms in it is still waiting for its reply.
    // Shutdown must finish within the wait time, one such time-out and a margin.
    auto db =
        std::make_unique<CDataBase>(1000, std::vector<ConfiguredDevice>{{"Quiet", 2000, 1}, {"Ag", 300, 1}});
    db->AddSNMPDevice(kSilent, 2000, 1, 0, 10, "Quiet", 1, "public");
    db->AddSNMPDevice(kAgent, 300, 1, 0, 10, "Ag", 1, "public");
    db->AddItem(DV_SNMP, kSilent, "Quiet.t", kSysName, 0, "public", "", DV_NULL, 1);
    db->AddItem(DV_SNMP, kAgent, "Ag.t", kSysName, 0, "public", "", DV_NULL, 1);
    db->Start();
    // The silent device's group is still waiting for its reply.
    std::this_thread::sleep_for(500ms);
    const auto start = std::chrono::steady_clock::now();
    db.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms + 2000ms + 1000ms);
}

}  // namespace
}  // namespace orvalis::engine
