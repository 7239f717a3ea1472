// The trap listener on UDP port 162, fed by net-snmp's snmptrap and by datagrams of our own: event
// texts for the Events devices, trap tags, the name table, and what it refuses.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "engine/notification_device.h"
#include "engine/tests/engine_env.h"
#include "platform/testing/port_holder.h"
#include "snmp/snmp_class.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

// Traps are sent from this loopback address so that the listener sees them coming from Sw1 and
// Sw2, which are both configured at it.
constexpr const char* kSwitch = "127.0.0.81";
const snmp::IpAddress kSwitchAddress{127, 0, 0, 81};

// The error handler may be called from the listener's thread while a test reads the messages, so
// every access takes this lock.
std::mutex g_messagesMutex;
std::vector<std::string> g_messages;

// Given to SetErrorHandler in SetUpTestSuite; it keeps a copy of every engine message for
// MessageSeen.
void CollectMessage(const char* text) {
    std::lock_guard lock(g_messagesMutex);
    g_messages.emplace_back(text);
}

// True when any collected message contains part as a substring.
bool MessageSeen(const std::string& part) {
    std::lock_guard lock(g_messagesMutex);
    for (const std::string& message : g_messages) {
        if (message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The tests compare these texts, and "" is what they expect from a tag no trap has set.
std::string Text(const VARIANT& value) {
    std::string text;
    VariantToText(value, &text, LOCALE_INVARIANT);
    return text;
}

class TrapsTest : public ::testing::Test {
  protected:
    // Runs once for the suite: traps stay enabled (an empty value is not "TRUE") while ping and
    // polling are switched off, so only the trap listener changes tag values.
    static void SetUpTestSuite() {
        test::UseTemporaryHives();
        test::SetEngineValue("DisableTraps", "");
        test::SetEngineValue("DisablePing", "TRUE");
        test::SetEngineValue("DisableSnmpPolling", "TRUE");
        SetErrorHandler(&CollectMessage);
    }

    void SetUp() override {
        // Another trap receiver (snmptrapd, an installed server) would get the traps instead.
        ASSERT_EQ(testing::PortTaken(testing::Transport::Udp, "0.0.0.0", 162), "");
        // One folder per process; snmptrap and snmpget get their net-snmp environment from it.
        m_folder = std::filesystem::temp_directory_path() / ("orvalis-traps-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        // Two configured devices share the switch's address; a third is known by a host name.
        m_db = std::make_unique<CDataBase>(
            1000, std::vector<ConfiguredDevice>{
                      {"Sw1", 1000, 1, kSwitch}, {"Sw2", 1000, 1, kSwitch}, {"Named", 1000, 1, "localhost"}});
        // Start launches the trap listener, which WaitForListener then waits for.
        m_db->Start();
        // Each device gets an Events device with E1 (newest event text), E2 (the one before) and a
        // counter of events; Named is registered under "localhost", the others under the switch's
        // address.
        for (const char* device : {"Sw1", "Sw2", "Named"}) {
            const std::string host = std::string(device) == "Named" ? "localhost" : kSwitch;
            m_db->AddNotificationDevice(host, "Events", device);
            AddEventTag(std::string(device) + ".Events.E1", host);
            AddEventTag(std::string(device) + ".Events.E2", host);
            m_db->AddItem(DV_NOTIFICATION, host, std::string(device) + ".Events.Count", kEventCounterOid, 0,
                          "", "", DV_SNMP, 1);
        }
        // The device known by its host name is resolved once, as its polling would.
        snmp::CSNMPClass::ResolveHost("localhost");
        // Without this wait the first trap of a test could reach port 162 before the listener
        // binds it.
        WaitForListener();
    }

    // Each test builds its own database in SetUp, so its tags and counters start empty.
    void TearDown() override {
        m_db.reset();
        std::filesystem::remove_all(m_folder);
    }

    // An event tag is a notification item with OID ".1" on the SNMP side.
    void AddEventTag(const std::string& id, const std::string& host) {
        m_db->AddItem(DV_NOTIFICATION, host, id, ".1", 0, "", "", DV_SNMP, 1);
    }

    void AddTrapTag(const std::string& id, const std::string& host, const std::string& enterprise,
                    const std::string& oid, LONG index = 0) {
        m_db->AddItem(DV_SNMP, host, id, oid, index, "public", enterprise, DV_NULL, 1);
    }

    // The listener binds its port on its own thread; a trap sent earlier would be lost.
    void WaitForListener() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!testing::HeldByThisProcess(testing::Transport::Udp, 162)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                // FAIL returns from this helper, and the fatal failure in SetUp stops the test
                // body from running; the message names whatever holds the port.
                FAIL() << "the trap listener did not bind port 162; "
                       << testing::PortTaken(testing::Transport::Udp, "0.0.0.0", 162);
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs net-snmp's snmptrap and asserts it exits with 0; the trap is not yet processed when it
    // returns.
    void SnmpTrap(std::vector<std::string> arguments, const char* from = kSwitch) {
        // --clientaddr sets the trap's source address, which decides which devices and trap tags
        // the listener matches.
        std::vector<std::string> argv{"/usr/bin/snmptrap", std::string("--clientaddr=") + from};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(snmp::test::runProgram(argv, snmp::test::netSnmpEnvironment(m_folder)), 0);
    }

    // error receives the tag's error code when asked for; otherwise it is discarded.
    std::string Value(const std::string& id, LONG* error = nullptr) {
        Variant value;
        LONG ignored = 0;
        m_db->PeekValue(id, &value, error != nullptr ? error : &ignored);
        return Text(value);
    }

    // Waits until the tag shows something other than `before`.
    std::string WaitForChange(const std::string& id, const std::string& before) {
        return WaitFor(id, [&](const std::string& now) { return now != before; });
    }

    // Waits until the tag's text holds `part`. The listener sets a trap's tags one by one and its
    // event text last, so a test that saw one change waits for each further value it checks.
    std::string WaitForText(const std::string& id, const std::string& part) {
        return WaitFor(id, [&](const std::string& now) { return now.find(part) != std::string::npos; });
    }

    std::string WaitForValue(const std::string& id, const std::string& expected) {
        return WaitFor(id, [&](const std::string& now) { return now == expected; });
    }

    // Polls every 10 ms for up to 5 seconds and returns the last text seen even when done never
    // held, so the following EXPECT shows the actual value.
    std::string WaitFor(const std::string& id, const std::function<bool(const std::string&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::string now = Value(id);
        while (!done(now) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            now = Value(id);
        }
        return now;
    }

    std::filesystem::path m_folder;
    std::unique_ptr<CDataBase> m_db;
};

// "MM/DD/YY HH:MM:SS; " at the start of an event text.
bool StartsWithTimeStamp(const std::string& text) {
    // A '0' in the shape stands for any digit; every other character must match exactly, 19
    // characters in all.
    const std::string shape = "00/00/00 00:00:00; ";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// An event text without its time stamp; a text too short for one stays as it is, so that a
// comparison shows it.
std::string AfterTimeStamp(const std::string& text) {
    // 19 is the length of the time stamp shape, semicolon and space included.
    return StartsWithTimeStamp(text) ? text.substr(19) : text;
}

TEST_F(TrapsTest, LinkDownReachesTheEventsOfEveryDeviceAtThatAddress) {
    // Gives ifIndex.2 as the name of this OID in event texts; the second varbind's OID has no name
    // and appears as it is.
    m_db->Traps().AddDerefItem(kSwitch, ".1.3.6.1.2.1.2.2.1.1.2", "ifIndex.2");
    // 1.3.6.1.6.3.1.1.5.3 is the standard linkDown trap and 12345 its sysUpTime.
    SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "12345", "1.3.6.1.6.3.1.1.5.3",
              "1.3.6.1.2.1.2.2.1.1.2", "i", "2", "1.3.6.1.2.1.2.2.1.7.2", "i", "1"});
    for (const char* device : {"Sw1", "Sw2"}) {
        // Both devices at the switch's address get the event, each in its own E1 and counter.
        const std::string e1 = WaitForChange(std::string(device) + ".Events.E1", "");
        EXPECT_TRUE(StartsWithTimeStamp(e1)) << e1;
        EXPECT_EQ(AfterTimeStamp(e1), "sysUpTime: 12345; linkDown; ifIndex.2:2; .1.3.6.1.2.1.2.2.1.7.2:1; ")
            << device;
        EXPECT_EQ(WaitForValue(std::string(device) + ".Events.Count", "1"), "1");
    }
    // Named is registered under localhost, not at the sender's address, so it hears nothing.
    EXPECT_EQ(Value("Named.Events.E1"), "");
}

// Three linkUp traps with sysUpTime 1, 2 and 3; waiting for the counter after each keeps them in
// order, so E1 ends with the third, E2 with the second, and the first is gone.
TEST_F(TrapsTest, EventsShiftThroughTheTagsAndTheCounterCounts) {
    for (int i = 1; i <= 3; ++i) {
        const std::string before = Value("Sw1.Events.Count");
        SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", std::to_string(i), "1.3.6.1.6.3.1.1.5.4"});
        WaitForChange("Sw1.Events.Count", before);
    }
    EXPECT_NE(Value("Sw1.Events.E1").find("sysUpTime: 3; linkUp; "), std::string::npos);
    EXPECT_NE(Value("Sw1.Events.E2").find("sysUpTime: 2; linkUp; "), std::string::npos);
    EXPECT_EQ(Value("Sw1.Events.Count"), "3");
}

TEST_F(TrapsTest, EnterpriseTrapsUpdateTheirTagsInBothForms) {
    // enterprise.0.specific (the SNMPv2 form) and enterprise.specific name the same trap text.
    AddTrapTag("Sw1.Cisco.Trap", kSwitch, ".1.3.6.1.4.1.9.0.1", ".1.3.6.1.4.1.9.0.1");
    AddTrapTag("Sw1.Cisco.Port", kSwitch, ".1.3.6.1.4.1.9.0.1", ".1.3.6.1.2.1.2.2.1.1.7");
    AddTrapTag("Sw1.Other.Flag", kSwitch, ".1.3.6.1.4.1.9.5", ".1.3.6.1.4.1.9.5");
    AddTrapTag("Named.Cisco.Trap", "localhost", ".1.3.6.1.4.1.9.0.1", ".1.3.6.1.4.1.9.0.1");

    // Each round sends the same trap: Sw1.Cisco.Trap counts receipts (1, then 2) and
    // Sw1.Cisco.Port takes the varbind's value (41, then 42).
    for (int round = 1; round <= 2; ++round) {
        const std::string before = Value("Sw1.Cisco.Trap");
        SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "7", "1.3.6.1.4.1.9.0.1",
                  "1.3.6.1.2.1.2.2.1.1.7", "i", std::to_string(40 + round)});
        EXPECT_EQ(WaitForChange("Sw1.Cisco.Trap", before), std::to_string(round));
    }
    EXPECT_EQ(WaitForValue("Sw1.Cisco.Port", "42"), "42");
    // The event text is written after the trap's tags, so it is waited for on its own; .0.1 under
    // enterprise .1.3.6.1.4.1.9 shows as specific .1.3.6.1.4.1.9, type 1.
    EXPECT_NE(WaitForText("Sw1.Events.E1", "; specific: .1.3.6.1.4.1.9; type: 1; ")
                  .find("; specific: .1.3.6.1.4.1.9; type: 1; "),
              std::string::npos);

    // Without the .0 arc the last arc is the type: .1.3.6.1.4.1.9.5 gives type 5 under the same
    // enterprise.
    SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "7", "1.3.6.1.4.1.9.5"});
    EXPECT_EQ(WaitForChange("Sw1.Other.Flag", ""), "1");
    EXPECT_NE(WaitForText("Sw1.Events.E1", "; specific: .1.3.6.1.4.1.9; type: 5; ")
                  .find("; specific: .1.3.6.1.4.1.9; type: 5; "),
              std::string::npos);

    // From the device registered by host name: its Events device hears it, its trap tag does not
    // (trap tags are keyed by the sender's address).
    SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "7", "1.3.6.1.4.1.9.0.1"}, "127.0.0.1");
    EXPECT_NE(WaitForChange("Named.Events.E1", "").find("specific: .1.3.6.1.4.1.9; type: 1; "),
              std::string::npos);
    EXPECT_EQ(Value("Named.Cisco.Trap"), "");
}

// The standard linkDown trap is keyed by its full trap OID rather than split into enterprise and
// type.
TEST_F(TrapsTest, StandardTrapsAreKeyedByTheirIdentity) {
    AddTrapTag("Sw1.LinkDown.Trap", kSwitch, ".1.3.6.1.6.3.1.1.5.3", ".1.3.6.1.6.3.1.1.5.3");
    AddTrapTag("Sw1.LinkDown.ifIndex", kSwitch, ".1.3.6.1.6.3.1.1.5.3", ".1.3.6.1.2.1.2.2.1.1.3");
    SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "5", "1.3.6.1.6.3.1.1.5.3",
              "1.3.6.1.2.1.2.2.1.1.3", "i", "3"});
    EXPECT_EQ(WaitForChange("Sw1.LinkDown.Trap", ""), "1");
    EXPECT_EQ(WaitForValue("Sw1.LinkDown.ifIndex", "3"), "3");
}

// Arguments after the address: enterprise, agent address, generic type 6, specific number 17,
// sysUpTime 4242, then one varbind.
TEST_F(TrapsTest, V1TrapIsKnownByItsEnterpriseWithItsTimeStamp) {
    AddTrapTag("Sw1.Agent.Trap", kSwitch, ".1.3.6.1.4.1.8072.2.3", ".1.3.6.1.4.1.8072.2.3");
    SnmpTrap({"-v", "1", "-c", "public", "127.0.0.1:162", "1.3.6.1.4.1.8072.2.3", kSwitch, "6", "17", "4242",
              "1.3.6.1.4.1.99999.1.0", "s", "link down"});
    EXPECT_EQ(WaitForChange("Sw1.Agent.Trap", ""), "1");
    // The expected text takes specific .1.3.6.1.4.1.8072.2 and type 3 from the enterprise OID, and
    // the v1 time stamp shows as sysUpTime.
    const std::string e1 = WaitForText("Sw1.Events.E1", "sysUpTime: 4242; ");
    EXPECT_TRUE(StartsWithTimeStamp(e1)) << e1;
    EXPECT_EQ(AfterTimeStamp(e1),
              "sysUpTime: 4242; specific: .1.3.6.1.4.1.8072.2; type: 3; .1.3.6.1.4.1.99999.1.0:link down; ");
}

// A hand-built v2c trap (version field 1) whose first varbind comes before snmpTrapOID.0; it
// carries no sysUpTime, so the event text starts at "specific:".
TEST_F(TrapsTest, VarBindBeforeTheIdentityIsIgnored) {
    AddTrapTag("Sw1.Early.Value", kSwitch, ".1.3.6.1.4.1.9.0.1", ".1.3.6.1.2.1.1.5.0");
    snmp::SnmpPdu trap;
    trap.version = 1;
    trap.community = "public";
    trap.type = snmp::PDU_TRAP_V2;
    trap.requestId = 99;
    snmp::VarBind early;
    early.setName("1.3.6.1.2.1.1.5.0");
    early.setType(snmp::TAG_OCTET_STRING);
    early.setText("too early");
    trap.addVarBind(early);
    snmp::VarBind identity;
    identity.setName("1.3.6.1.6.3.1.1.4.1.0");
    identity.setType(snmp::TAG_OID);
    identity.setText("1.3.6.1.4.1.9.0.1");
    trap.addVarBind(identity);
    // Port 0 lets the system pick the source port; the source address is the switch's, so Sw1
    // matches.
    snmp::test::Socket sender(kSwitchAddress, 0);
    sender.sendTo(trap.encode(), snmp::IpAddress{127, 0, 0, 1}, 162);
    const std::string e1 = WaitForChange("Sw1.Events.E1", "");
    EXPECT_EQ(AfterTimeStamp(e1), "specific: .1.3.6.1.4.1.9; type: 1; ");
    // The varbind before the identity sets nothing, although Sw1.Early.Value is registered for
    // exactly that trap and OID.
    EXPECT_EQ(Value("Sw1.Early.Value"), "");
}

TEST_F(TrapsTest, RequestsAndBrokenDatagramsAreReportedAndTheListenerGoesOn) {
    snmp::test::Socket sender(kSwitchAddress, 0);
    // A datagram too short to parse, which the listener reports as malformed and discards.
    sender.sendTo({0x30, 0x03, 0x02, 0x01}, snmp::IpAddress{127, 0, 0, 1}, 162);
    // A GetRequest (PDU type 160) to the trap port gets no answer, so snmpget gives up after its
    // 0.2 s timeout with no retries and exits with 1.
    ASSERT_EQ(snmp::test::runProgram({"/usr/bin/snmpget", "-v", "2c", "-c", "public", "-t", "0.2", "-r", "0",
                                      "127.0.0.1:162", "1.3.6.1.2.1.1.5.0"},
                                     snmp::test::netSnmpEnvironment(m_folder)),
              1);
    // A coldStart trap sent after both bad datagrams shows the listener still running.
    SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "1", "1.3.6.1.6.3.1.1.5.1"});
    EXPECT_NE(WaitForChange("Sw1.Events.E1", "").find("coldStart"), std::string::npos);
    EXPECT_TRUE(MessageSeen("CSNMPTraps::TrapListenThread:  Malformed packet received and discarded."));
    EXPECT_TRUE(MessageSeen("CSNMPTraps::TrapListenThread:  Invalid request:  Pdu.requestType()=160"));
}

TEST_F(TrapsTest, RemovedTrapTagIsNoLongerUpdated) {
    AddTrapTag("Sw1.Gone.Trap", kSwitch, ".1.3.6.1.4.1.9.0.2", ".1.3.6.1.4.1.9.0.2");
    // The key is host, enterprise and OID concatenated.
    EXPECT_EQ(m_db->Traps().TagForKey("127.0.0.81.1.3.6.1.4.1.9.0.2.1.3.6.1.4.1.9.0.2"), "Sw1.Gone.Trap");
    m_db->RemoveItem("Sw1.Gone.Trap", DV_SNMP, DV_NULL);
    EXPECT_EQ(m_db->Traps().TagForKey("127.0.0.81.1.3.6.1.4.1.9.0.2.1.3.6.1.4.1.9.0.2"), "");
}

// With index 3 the enterprise becomes .1.3.6.1.4.1.9.3, and an OID equal to the enterprise gets
// the index too (A); a different OID is left as it is (B).
TEST(TrapKeys, IndexedRegistrationsUseTheIndexedEnterprise) {
    test::UseTemporaryHives();
    CDataBase db(1000, {});
    CSNMPTraps& traps = db.Traps();
    traps.TrapsToMonitor("A", "10.0.0.5", ".1.3.6.1.4.1.9", 3, ".1.3.6.1.4.1.9");
    traps.TrapsToMonitor("B", "10.0.0.5", ".1.3.6.1.4.1.9", 3, ".1.3.6.1.2.1.2.2.1.1");
    traps.TrapsToMonitor("C", "10.0.0.5", ".1.3.6.1.4.1.9.0.1", 0, ".1.3.6.1.4.1.9.0.1");
    // D is registered under the same key as C.
    traps.TrapsToMonitor("D", "10.0.0.5", ".1.3.6.1.4.1.9.0.1", 0, ".1.3.6.1.4.1.9.0.1");
    EXPECT_EQ(traps.TagForKey("10.0.0.5.1.3.6.1.4.1.9.3.1.3.6.1.4.1.9.3"), "A");
    EXPECT_EQ(traps.TagForKey("10.0.0.5.1.3.6.1.4.1.9.3.1.3.6.1.2.1.2.2.1.1"), "B");
    // The tag registered first under a key is the one found.
    EXPECT_EQ(traps.TagForKey("10.0.0.5.1.3.6.1.4.1.9.0.1.1.3.6.1.4.1.9.0.1"), "C");
}

// The names in event texts: per host, the name set last for an OID counts, whatever order the
// OIDs came in and however many a host has.
TEST(TrapNames, LastNameOfAnOidCountsPerHost) {
    // 200 OIDs are set in descending order, so the table gets them in the reverse of their numeric
    // order.
    CTrapNames names;
    for (int i = 200; i > 0; --i) {
        names.Set("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10." + std::to_string(i), "Sw.In" + std::to_string(i));
    }
    // The same OID under another host is a separate entry.
    names.Set("10.0.0.6", ".1.3.6.1.2.1.2.2.1.10.7", "Other.In7");
    names.Set("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.7", "Sw.Renamed");
    names.Set("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.7", "Sw.RenamedAgain");
    // "-" marks an OID with no name for that host.
    const auto name = [&](const char* host, const std::string& oid) {
        const std::string* found = names.Find(host, oid);
        return found ? *found : std::string("-");
    };
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.7"), "Sw.RenamedAgain");
    EXPECT_EQ(name("10.0.0.6", ".1.3.6.1.2.1.2.2.1.10.7"), "Other.In7");
    for (int i = 1; i <= 200; ++i) {
        if (i != 7) {
            EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10." + std::to_string(i)),
                      "Sw.In" + std::to_string(i));
        }
    }
    // An OID never set, the bare column prefix and an unknown host all find nothing.
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.201"), "-");
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10"), "-");
    EXPECT_EQ(name("10.0.0.7", ".1.3.6.1.2.1.2.2.1.10.7"), "-");
    // A name set after the first look-up counts too.
    names.Set("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.1", "Sw.Late");
    // Both are set after the look-ups above: one replaces an existing name, the other adds a new
    // OID.
    names.Set("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.0", "Sw.Zero");
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.1"), "Sw.Late");
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.0"), "Sw.Zero");
    EXPECT_EQ(name("10.0.0.5", ".1.3.6.1.2.1.2.2.1.10.2"), "Sw.In2");
}

}  // namespace
}  // namespace orvalis::engine
