// Ping, derived and notification devices: ping tags with their skip rule, a host that stops
// answering, derived tags computed by the equation component over tags polled from net-snmp's
// snmpd on 127.0.0.71, and event tags shifting.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "engine/data_base.h"
#include "engine/derived_device.h"
#include "engine/engine_messages.h"
#include "engine/notification_device.h"
#include "engine/ping_device.h"
#include "engine/tests/engine_env.h"
#include "platform/com/activation.h"
#include "platform/testing/own_network.h"
#include "snmp/ping_engine.h"
#include "snmpd_fixture.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

// Address of the snmpd agent that DerivedTest starts; the derived tags are computed over tags
// polled from it.
constexpr const char* kAgent = "127.0.0.71";

// Renders a value with the invariant locale, so tests compare plain strings such as "4" or ""
// whatever the machine's locale.
std::string Text(const VARIANT& value) {
    std::string text;
    VariantToText(value, &text, LOCALE_INVARIANT);
    return text;
}

// One tag's value as text together with its error code, as the tests compare them.
struct Reading {
    std::string value;
    LONG error = 0;
};

Reading Peek(CDataBase& db, const std::string& id) {
    Variant value;
    Reading r;
    db.PeekValue(id, &value, &r.error);
    r.value = Text(value);
    return r;
}

// Waits until `done` holds or the time is up.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 8s) {
    // Checks done first, then every 20 ms, and returns false once the deadline passes with done
    // still false.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A tag that counts how often it is written.
class CountingItem final : public snmp::CItemBase {
  public:
    // Takes the OID so the ping list can tell status, quality and other tags apart.
    CountingItem(std::string id, std::string oid) : CItemBase(std::move(id)) { SetOid(std::move(oid)); }
    void GetValue2(VARIANT* value, LONG* error, bool*, bool) override {
        VariantCopy(value, &m_varValue);
        *error = m_lError;
    }
    Variant GetValue1() override { return m_varValue; }
    // Only SetValue counts; SetError changes the error without adding to writes, so writes counts
    // the evaluations that store a value.
    void SetValue(const VARIANT& value, LONG error) override {
        VariantCopy(&m_varValue, &value);
        m_lError = error;
        ++writes;
    }
    void SetError(LONG error) override { m_lError = error; }
    int writes = 0;
};

TEST(PingListTest, DeadHostIsEvaluatedEverySkipLimitCycles) {
    // Without a database every evaluation finds "no answer".
    const struct {
        LONG skipLimit;
        int cycles;
        int evaluations;
    } cases[] = {{5, 11, 3}, {1, 4, 4}, {0, 3, 3}, {2, 6, 3}};
    for (const auto& c : cases) {
        CPingPollItems list("127.0.0.1", 1000, 1, c.skipLimit);
        CountingItem status("P.Status", kPingStatusOid);
        CountingItem quality("P.Quality", kPingQualityOid);
        CountingItem other("P.Other", ".3");
        list.AddItem(&status);
        list.AddItem(&quality);
        list.AddItem(&other);
        // Only the status and quality OIDs are polled, so P.Other is held but never written.
        EXPECT_EQ(list.NumberOfItemToPoll(), 2);
        for (int i = 0; i < c.cycles; ++i) {
            list.UpdateItem(nullptr, nullptr, "P");
        }
        EXPECT_EQ(status.writes, c.evaluations) << "skip limit " << c.skipLimit;
        EXPECT_EQ(quality.writes, c.evaluations);
        EXPECT_EQ(other.writes, 0);
        // No answer leaves status at 0 and quality with error 3.
        EXPECT_EQ(Text(status.GetValue1()), "0");
        Variant value;
        LONG error = 0;
        quality.GetValue2(&value, &error, nullptr, false);
        EXPECT_EQ(error, 3);
    }
}

TEST(PingListTest, TransportIsRefused) {
    CPingPollItems list("127.0.0.1", 1000, 1, 1);
    snmp::Udp udp(0, 100, 1);
    // The ping list takes no UDP transport, and passing one throws logic_error.
    EXPECT_THROW(list.UpdateItem(&udp, nullptr, "P"), std::logic_error);
}

class DevicesTest : public ::testing::Test {
  protected:
    // Before each test: temporary hives, a base UDP port, and the ping engine configured afresh.
    void SetUp() override {
        test::UseTemporaryHives();
        test::UseBaseUdpPort(31250);
        snmp::detail::ConfigureLsPingEngine(300, 1, 5000);
    }
};

TEST_F(DevicesTest, HeartBeatOfAnAnsweringHost) {
    CDataBase db(1000, {{"Router1", 1000, 1}});
    db.AddPingDevice("127.0.0.72", 1000, 1, 5, "HeartBeat", "Router1");
    db.AddItem(DV_PING, "127.0.0.72", "Router1.HeartBeat.Status", kPingStatusOid, 0, "", "", DV_SNMP, 1);
    db.AddItem(DV_PING, "127.0.0.72", "Router1.HeartBeat.Quality", kPingQualityOid, 0, "", "", DV_SNMP, 1);
    db.Start();
    ASSERT_TRUE(Eventually([&] { return Peek(db, "Router1.HeartBeat.Status").value == "1"; }));
    const Reading quality = Peek(db, "Router1.HeartBeat.Quality");
    EXPECT_EQ(quality.value, "0");
    EXPECT_EQ(quality.error, 0);
    // The ping device always counts as responding, so its tags are readable through GetValue.
    Variant value;
    // error starts at -5, so the check for 0 shows that GetValue wrote it.
    LONG error = -5;
    bool changed = true;
    EXPECT_TRUE(db.GetValue("Router1.HeartBeat.Status", DV_PING, DV_SNMP, &value, &error, &changed));
    EXPECT_EQ(error, 0);
}

TEST_F(DevicesTest, HostThatDoesNotResolveFailsOnlyItsOwnPing) {
    // The test stops at once if the resolver reports a problem, since the checks below depend on
    // no-such-host.invalid failing to resolve.
    ASSERT_EQ(testing::PrivateResolverProblem(), "");
    // The ping thread reports while the test reads; a report may also still be under way when the
    // handler is taken away.
    static std::mutex seenMutex;
    // These are static because the handler is a lambda without captures.
    static std::vector<std::string> seen;
    {
        std::lock_guard lock(seenMutex);
        seen.clear();
    }
    SetErrorHandler([](const char* text) {
        std::lock_guard lock(seenMutex);
        seen.emplace_back(text);
    });
    CDataBase db(1000, {{"A", 1000, 1}, {"B", 1000, 1}});
    db.AddPingDevice("no-such-host.invalid", 1000, 1, 1, "HeartBeat", "A");
    db.AddPingDevice("127.0.0.74", 1000, 1, 1, "HeartBeat", "B");
    db.AddItem(DV_PING, "no-such-host.invalid", "A.HeartBeat.Quality", kPingQualityOid, 0, "", "", DV_SNMP,
               1);
    db.AddItem(DV_PING, "127.0.0.74", "B.HeartBeat.Status", kPingStatusOid, 0, "", "", DV_SNMP, 1);
    db.Start();
    // B's status reaching 1 while A's quality settles at error 3 shows that one bad host does not
    // fail the other device's ping.
    EXPECT_TRUE(Eventually([&] { return Peek(db, "B.HeartBeat.Status").value == "1"; }));
    EXPECT_TRUE(Eventually([&] { return Peek(db, "A.HeartBeat.Quality").error == 3; }));
    SetErrorHandler(nullptr);
    std::lock_guard lock(seenMutex);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "CDatabase::GetPingResults:  Bad IP address!"), seen.end());
}

// Runs `body` in a child with a network namespace of its own (loopback up); kSkip when that is
// not possible here.
constexpr int kSkip = 77;
// The parent waits for the child and returns its exit code.
int InOwnNetwork(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The code stays 99 when the body throws.
        int code = 99;
        try {
            // _exit in the child skips exit handlers and stdio flushing inherited from the parent
            // process.
            code = testing::EnterOwnNetwork(true) ? body() : kSkip;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 98 means the child did not exit normally, for example after a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(DevicesTest, HeartBeatShowsAHostThatStopsAnswering) {
    // Return codes 1 to 4 name the step that failed: no first answer, status never dropping, wrong
    // quality while silent, and no recovery.
    const int code = InOwnNetwork([] {
        CDataBase db(1000, {{"Router1", 1000, 1}});
        db.AddPingDevice("127.0.0.73", 1000, 1, 1, "HeartBeat", "Router1");
        db.AddItem(DV_PING, "127.0.0.73", "Router1.HeartBeat.Status", kPingStatusOid, 0, "", "", DV_SNMP, 1);
        db.AddItem(DV_PING, "127.0.0.73", "Router1.HeartBeat.Quality", kPingQualityOid, 0, "", "", DV_SNMP,
                   1);
        db.Start();
        if (!Eventually([&] { return Peek(db, "Router1.HeartBeat.Status").value == "1"; })) {
            return 1;
        }
        // Makes the kernel drop echo requests inside the child's own network, so the host stops
        // answering.
        std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "1";
        if (!Eventually([&] { return Peek(db, "Router1.HeartBeat.Status").value == "0"; })) {
            return 2;
        }
        const Reading quality = Peek(db, "Router1.HeartBeat.Quality");
        if (quality.value != "0" || quality.error != 3) {
            return 3;
        }
        // Turns answering back on; quality must return to error 0.
        std::ofstream("/proc/sys/net/ipv4/icmp_echo_ignore_all") << "0";
        return Eventually([&] { return Peek(db, "Router1.HeartBeat.Quality").error == 0; }) ? 0 : 4;
    });
    if (code == kSkip) {
        GTEST_SKIP() << "no network namespace";
    }
    EXPECT_EQ(code, 0);
}

TEST_F(DevicesTest, RemovedTagsLeaveTheirDevicesAndHeldTagsLiveUntilReleased) {
    CDataBase db(1000, {{"Sw", 1000, 1, "127.0.0.75"}});
    // A ping device of its own (tags with parent kind DV_PING) and a heartbeat sub-device.
    db.AddPingDevice("127.0.0.75", 1000, 1, 1, "Pinger", "");
    // Same address as Pinger, but as the HeartBeat sub-device of Sw, so its tags have parent kind
    // DV_SNMP.
    db.AddPingDevice("127.0.0.75", 1000, 1, 1, "HeartBeat", "Sw");
    db.AddItem(DV_PING, "127.0.0.75", "Pinger.Status", kPingStatusOid, 0, "", "", DV_PING, 1);
    db.AddItem(DV_PING, "127.0.0.75", "Sw.HeartBeat.Status", kPingStatusOid, 0, "", "", DV_SNMP, 1);
    db.RemoveItem("Pinger.Status", DV_PING, DV_PING);
    db.RemoveItem("Sw.HeartBeat.Status", DV_PING, DV_SNMP);
    // Neither device may still reach its deleted tag (AddressSanitizer watches this pass).
    db.FindDevice(DV_PING, "Pinger")->PollAllItems(nullptr);
    db.FindDevice(DV_PING, "Sw.HeartBeat")->PollAllItems(nullptr);

    db.AddNotificationDevice("127.0.0.75", "Events", "Sw");
    db.AddItem(DV_NOTIFICATION, "127.0.0.75", "Sw.Events.E1", ".1", 0, "", "", DV_SNMP, 1);
    // The handle keeps the tag alive past RemoveItem: HasItem stays true and writes still reach it
    // until the handle is released.
    auto held = db.HoldItem("Sw.Events.E1");
    ASSERT_TRUE(held);
    db.RemoveItem("Sw.Events.E1", DV_NOTIFICATION, DV_SNMP);
    EXPECT_TRUE(db.HasItem("Sw.Events.E1"));
    held->SetValue(Variant("still here"), 0);
    held.reset();
    EXPECT_FALSE(db.HasItem("Sw.Events.E1"));
    // A notification for an address with no event tags left must pass without touching freed tags.
    db.ProcessNotification("127.0.0.75", "no tag left to show it");
}

TEST_F(DevicesTest, EventTagsShiftNewestFirstAndTheCounterCounts) {
    CDataBase db(1000, {{"Sw", 1000, 1, "10.0.0.5"}});
    db.AddNotificationDevice("10.0.0.5", "Events", "Sw");
    // The tags are added out of order, yet E1 still receives the newest text and older texts move
    // on to E2 and E3.
    for (const char* id : {"Sw.Events.E3", "Sw.Events.E1", "Sw.Events.E2"}) {
        db.AddItem(DV_NOTIFICATION, "10.0.0.5", id, ".1", 0, "", "", DV_SNMP, 1);
    }
    // The counter tag starts at 0 and counts each report for its address.
    db.AddItem(DV_NOTIFICATION, "10.0.0.5", "Sw.Events.Count", kEventCounterOid, 0, "", "", DV_SNMP, 1);
    EXPECT_EQ(Peek(db, "Sw.Events.Count").value, "0");
    db.ProcessNotification("10.0.0.5", "first");
    EXPECT_EQ(Peek(db, "Sw.Events.E1").value, "first");
    EXPECT_EQ(Peek(db, "Sw.Events.E2").value, "");
    db.ProcessNotification("10.0.0.5", "second");
    db.ProcessNotification("10.0.0.6", "elsewhere");
    db.ProcessNotification("10.0.0.5", "third");
    EXPECT_EQ(Peek(db, "Sw.Events.E1").value, "third");
    EXPECT_EQ(Peek(db, "Sw.Events.E2").value, "second");
    EXPECT_EQ(Peek(db, "Sw.Events.E3").value, "first");
    EXPECT_EQ(Peek(db, "Sw.Events.Count").value, "3");
    // A fourth report drops first off the end: E3 now holds second, and the count goes to 4.
    db.ProcessNotification("10.0.0.5", "fourth");
    EXPECT_EQ(Peek(db, "Sw.Events.E3").value, "second");
    EXPECT_EQ(Peek(db, "Sw.Events.Count").value, "4");
}

class DerivedTest : public DevicesTest {
  protected:
    void SetUp() override {
        DevicesTest::SetUp();
        // Registers the equation component library that derived tags need; the test stops if
        // registration fails.
        ASSERT_EQ(RegisterLibrary(EQUATRON_LIBRARY_PATH), S_OK);
    }
    // Lets libraries that are no longer in use be unloaded after each test.
    void TearDown() override { CoFreeUnusedLibraries(); }

    // Constructed with the fixture, before SetUp runs, and kept for the whole test.
    snmp::test::SnmpdAgent m_agent{kAgent};
};

TEST_F(DerivedTest, DerivedTagsFollowTheirSourcesInTheSamePass) {
    CDataBase db(1000, {{"D1", 1000, 1}});
    // SNMPv1, so that the missing object comes back as noSuchName (error 2).
    db.AddSNMPDevice(kAgent, 1000, 1, 1, 10, "D1", 0, "public");
    db.AddDerivedDevice(kAgent, "UserDefined", "D1");
    db.AddItem(DV_SNMP, kAgent, "D1.Services", ".1.3.6.1.4.1.99999.10.1.4.2", 0, "public", "", DV_NULL, 1);
    db.AddItem(DV_SNMP, kAgent, "D1.Missing", ".1.3.6.1.2.1.1.99.0", 0, "public", "", DV_NULL, 1);
    // Early names D1.Later, which is added only after it; the test expects it to fail with error 3
    // and value 0.
    db.AddItem(DV_DERIVED, kAgent, "D1.UserDefined.Early", "return val(D1.Later) + 1;", 0, "", "", DV_SNMP,
               1);
    db.AddItem(DV_SNMP, kAgent, "D1.Later", ".1.3.6.1.4.1.99999.10.1.4.2", 0, "public", "", DV_NULL, 1);
    db.AddItem(DV_DERIVED, kAgent, "D1.UserDefined.Double", "return val(D1.Services) * 2;", 0, "", "",
               DV_SNMP, 1);
    db.AddItem(DV_DERIVED, kAgent, "D1.UserDefined.Empty",
               "try { return val(D1.Missing); } catch (e) { return 'no value'; }", 0, "", "", DV_SNMP, 1);
    // A syntax error in the equation, which must also end with error 3.
    db.AddItem(DV_DERIVED, kAgent, "D1.UserDefined.Broken", "return val(D1.Services) +;", 0, "", "", DV_SNMP,
               1);
    db.AddItem(DV_DERIVED, kAgent, "D1.UserDefined.Runaway", "while (true) {} return 1;", 0, "", "", DV_SNMP,
               1);
    db.Start();
    // The derived tag reads its source in the pass that polled it: no cycle shows the old value.
    ASSERT_TRUE(Eventually([&] { return Peek(db, "D1.UserDefined.Double").value == "4"; }));
    // A runaway equation ends at the evaluator's time limit and its pass goes on.
    ASSERT_TRUE(Eventually([&] { return Peek(db, "D1.UserDefined.Runaway").error == 3; }));
    // The agent's object reads 2, so Double is 4.
    EXPECT_EQ(Peek(db, "D1.Services").value, "2");
    EXPECT_EQ(Peek(db, "D1.Missing").error, 2);
    EXPECT_EQ(Peek(db, "D1.UserDefined.Empty").value, "no value");
    for (const char* failing : {"D1.UserDefined.Early", "D1.UserDefined.Broken", "D1.UserDefined.Runaway"}) {
        const Reading r = Peek(db, failing);
        EXPECT_EQ(r.value, "0") << failing;
        EXPECT_EQ(r.error, 3) << failing;
    }
    // Removing a source leaves the derived tag computing with "no value", never a stale tag.
    db.RemoveItem("D1.Missing", DV_SNMP, DV_NULL);
    // The derived tag goes at once, while the SNMP tag goes with its device's next pass, hence the
    // wait for D1.Missing.
    db.RemoveItem("D1.UserDefined.Broken", DV_DERIVED, DV_SNMP);
    EXPECT_FALSE(db.HasItem("D1.UserDefined.Broken"));
    ASSERT_TRUE(Eventually([&] { return !db.HasItem("D1.Missing"); }));
    // Gives further passes time to evaluate Empty after its source is gone.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Peek(db, "D1.UserDefined.Empty").value, "no value");
}

TEST_F(DerivedTest, TransportIsRefusedAndUnknownTagsAreReported) {
    CDataBase db(1000, {{"D1", 1000, 1}});
    db.AddDerivedDevice(kAgent, "UserDefined", "D1");
    auto* device = db.FindDevice(DV_DERIVED, "D1.UserDefined");
    ASSERT_NE(device, nullptr);
    snmp::Udp udp(0, 100, 1);
    // A derived device takes no transport either, and passing one throws logic_error.
    EXPECT_THROW(device->PollAllItems(&udp), std::logic_error);
    std::vector<std::string> seen;
    // Static, so that the captureless lambda can reach the test's vector.
    static std::vector<std::string>* sink = nullptr;
    sink = &seen;
    SetErrorHandler([](const char* text) { sink->emplace_back(text); });
    // Removing an id the device does not hold reports an internal error instead of failing.
    device->RemoveItem("D1.UserDefined.Nothing");
    SetErrorHandler(nullptr);
    EXPECT_NE(
        std::find(seen.begin(), seen.end(),
                  "Internal Error in CDerivedDevice::RemoveItem, item D1.UserDefined.Nothing not found."),
        seen.end());
}

}  // namespace
}  // namespace orvalis::engine
