// The one-shot reads, get-next steps, writes and bulk writes against net-snmp's snmpd on
// 127.0.0.61:161, whose community "private" may set sysContact, sysName and sysLocation (sysDescr
// stays read-only); nothing answers on 127.0.0.69.

#include "engine/one_shot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_base.h"
#include "engine/engine_messages.h"
#include "engine/tests/engine_env.h"
#include "platform/testing/own_network.h"
#include "platform/testing/temp_hives.h"
#include "snmp/ber.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent = "127.0.0.61";
constexpr const char* kSilent = "127.0.0.69";
// Scalars of the system group end in .0; kIfDescr is a table column without a row, so the index
// argument or a get-next step supplies the row.
constexpr const char* kSysDescr = ".1.3.6.1.2.1.1.1.0";
constexpr const char* kSysContact = ".1.3.6.1.2.1.1.4.0";
constexpr const char* kSysName = ".1.3.6.1.2.1.1.5.0";
constexpr const char* kSysLocation = ".1.3.6.1.2.1.1.6.0";
constexpr const char* kIfNumber = ".1.3.6.1.2.1.2.1.0";
constexpr const char* kIfDescr = ".1.3.6.1.2.1.2.2.1.2";
// Counts the set requests the agent has received; SetRequestsSoFar reads it to count the sets a
// write sends.
constexpr const char* kSnmpInSetRequests = ".1.3.6.1.2.1.11.17.0";
constexpr const char* kAgentDescr = "Orvalis one-shot agent";
// SNMP's own version numbers: 0 for SNMPv1, 1 for SNMPv2c.
constexpr LONG kV1 = 0;
constexpr LONG kV2c = 1;
// The BER tags of OCTET STRING and INTEGER, passed as the type argument of a write.
constexpr LONG kOctetString = 0x04;
constexpr LONG kInteger = 0x02;

// snmpd on its own address with a writable community. The system group's texts that the
// configuration leaves unset are the ones snmpd lets a manager set.
std::string WritableConfiguration() {
    // Read access with public and write access with private from any loopback address; sysDescr is
    // fixed so reads can compare it exactly.
    return std::string(
               "rocommunity public 127.0.0.0/8\n"
               "rwcommunity private 127.0.0.0/8\n"
               "sysDescr ") +
           kAgentDescr + "\n";
}

// Guards both lists, since in the concurrency test engine messages can come from several threads
// at once.
std::mutex g_messagesMutex;
std::vector<std::string> g_messages;

// TakeMessages leaves this list alone; only SetUp empties it, once per test.
std::vector<std::string> g_log;  // every text of the test, shown when it fails

// The handler SetErrorHandler installs for the whole suite; each text goes to both lists.
void CaptureMessage(const char* text) {
    std::lock_guard lock(g_messagesMutex);
    g_messages.emplace_back(text);
    g_log.emplace_back(text);
}

// Hands back and empties the list in one step under the lock, so each check sees only the messages
// since the last take.
std::vector<std::string> TakeMessages() {
    std::lock_guard lock(g_messagesMutex);
    return std::exchange(g_messages, {});
}

std::string Text(const VARIANT& v) {
    std::string text;
    VariantToText(v, &text, LOCALE_INVARIANT);
    return text;
}

// hr and error start at E_FAIL and 99, so a field the read never writes shows up in the checks.
struct Reading {
    HRESULT hr = E_FAIL;
    std::string value;
    VARTYPE vt = VT_EMPTY;
    LONG error = 99;
    bool changed = false;
};

class OneShotTest : public ::testing::Test {
  protected:
    // Runs once for the suite. UseBaseUdpPort checks that all kEnginePortCount ports from 30410
    // are free before setting BaseUdpPort, so a busy port fails the suite with its holder named
    // instead of a read failing later.
    static void SetUpTestSuite() {
        static const orvalis::testing::TempHives hives("orvalis-oneshot");
        // Read ports 30510 to 30512: apart from the other engine tests, and below the range from which
        // the system hands out ephemeral ports, so that no client socket of another process holds one.
        test::UseBaseUdpPort(30410);
        // Port 162 belongs to the trap tests.
        test::SetEngineValue("DisableTraps", "TRUE");
        // Installed last, so every engine message from here on lands in both lists.
        SetErrorHandler(&CaptureMessage);
    }
    // Drops messages left by an earlier test, so each test starts with both lists empty.
    void SetUp() override {
        TakeMessages();
        std::lock_guard lock(g_messagesMutex);
        g_log.clear();
    }
    // The log is printed only for a failing test, to show what the engine said before the failure.
    void TearDown() override {
        if (HasFailure()) {
            std::lock_guard lock(g_messagesMutex);
            for (const std::string& text : g_log) {
                std::printf("engine message: %s\n", text.c_str());
            }
        }
    }

    // Wraps ReadItem with community public and device name Ag, and by default index 0, SNMPv2c, no
    // database and the SNMP kind; the value comes back as text with its VARTYPE kept beside it.
    Reading Read(const std::string& host, const std::string& oid, LONG index = 0, LONG version = kV2c,
                 CDataBase* db = nullptr, const std::string& tagId = {}, LONG kind = DV_SNMP) {
        Variant value;
        Reading r;
        r.hr = m_oneShot.ReadItem(db, kind, host, "public", oid, index, &value, &r.error, &r.changed, version,
                                  "Ag", tagId);
        r.value = Text(value);
        r.vt = value.vt;
        return r;
    }
    // The read is a get, which this counter does not count, so the difference of two calls is the
    // number of sets sent in between.
    ULONG SetRequestsSoFar() {
        const Reading r = Read(kAgent, kSnmpInSetRequests);
        EXPECT_EQ(r.hr, S_OK);
        return static_cast<ULONG>(std::stoul(r.value));
    }

    // A member, so each test gets its own agent object, built before m_oneShot in declaration
    // order.
    snmp::test::SnmpdAgent m_agent{kAgent, WritableConfiguration(), kV2c};
    COneShot m_oneShot;
};

// An error the agent reports comes back with S_OK and a nonzero error; a device that never answers
// gives S_FALSE, error -1 and the text "0"; each failing case shows changed as true.
TEST_F(OneShotTest, ReadItemOfScalarsTableCellsAndSilentDevices) {
    struct Case {
        const char* what;
        const char* host;
        const char* oid;
        LONG index;
        LONG version;
        HRESULT hr;
        const char* value;
        LONG error;
        bool changed;
    };
    const Case cases[] = {
        {"scalar", kAgent, kSysDescr, 0, kV2c, S_OK, kAgentDescr, 0, false},
        {"first row of ifDescr by index", kAgent, kIfDescr, 1, kV2c, S_OK, "lo", 0, false},
        {"row beyond the table", kAgent, kIfDescr, 1000, kV2c, S_OK, "0", 2, true},
        {"SNMPv1 agent rejects an unknown object", kAgent, ".1.3.6.1.2.1.1.99.0", 0, kV1, S_OK, "", 2, true},
        {"silent scalar", kSilent, kSysDescr, 0, kV2c, S_FALSE, "0", -1, true},
        {"silent table cell", kSilent, kIfDescr, 1, kV2c, S_FALSE, "0", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const Reading r = Read(c.host, c.oid, c.index, c.version);
        EXPECT_EQ(r.hr, c.hr);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.changed, c.changed);
        // The two-second bound shows that a silent device costs one timeout, not several.
        if (c.hr == S_FALSE) {
            // One transmission and one timeout, then the read gives up.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
        }
    }
}

// The database knows device Ag at kAgent and tag Ag.sysDescr with a previous-value tag; a read
// naming that tag id must store the agent's text in the tag and move "before" into the history
// tag.
TEST_F(OneShotTest, ReadItemWithDatabaseTagUpdatesThatTagAndItsHistory) {
    CDataBase db(1000, {{"Ag", 500, 1}});
    db.AddSNMPDevice(kAgent, 500, 1, 0, 10, "Ag", kV2c, "public");
    db.AddItem(DV_SNMP, kAgent, "Ag.sysDescr", kSysDescr, 0, "public", "", DV_NULL, 1);
    db.AddHistoryItem("Ag.sysDescr.Prev", "Ag.sysDescr", FLG_PREVALUE, Variant(std::int32_t{0}), 1);
    db.GetItem("Ag.sysDescr")->SetValue(Variant("before"), 0);

    const Reading r = Read(kAgent, kSysDescr, 0, kV2c, &db, "Ag.sysDescr");
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, kAgentDescr);
    Variant stored;
    db.GetItem("Ag.sysDescr")->GetValue2(&stored, nullptr, nullptr, false);
    EXPECT_EQ(Text(stored), kAgentDescr);
    Variant previous;
    db.GetItem("Ag.sysDescr.Prev")->GetValue2(&previous, nullptr, nullptr, false);
    EXPECT_EQ(Text(previous), "before");

    // A tag the host has made inactive is left out of requests, yet read when asked for.
    db.AddItem(DV_SNMP, kAgent, "Ag.sysName", kSysName, 0, "public", "", DV_NULL, 0);
    db.GetItem("Ag.sysName")->SetValue(Variant("before"), 0);
    // This tag was added with 0 instead of 1 in the last argument; the read still fetches a real
    // name and stores it in the tag.
    const Reading inactive = Read(kAgent, kSysName, 0, kV2c, &db, "Ag.sysName");
    EXPECT_EQ(inactive.hr, S_OK);
    EXPECT_NE(inactive.value, "before");
    EXPECT_FALSE(inactive.value.empty());
    db.GetItem("Ag.sysName")->GetValue2(&stored, nullptr, nullptr, false);
    EXPECT_EQ(Text(stored), inactive.value);

    // A tag id the database does not know reads through a scratch tag and adds nothing.
    const Reading scratch = Read(kAgent, kSysDescr, 0, kV2c, &db, "Ag.unknown");
    // Dummy is the scratch tag's id, as the computed reader later in this file sees it; neither it
    // nor the unknown id may end up in the database.
    EXPECT_EQ(scratch.value, kAgentDescr);
    EXPECT_FALSE(db.HasItem("Ag.unknown"));
    EXPECT_FALSE(db.HasItem("Dummy"));
}

TEST_F(OneShotTest, ReadItemWithItsPortHeldElsewhereFailsAndSaysWhy) {
    {
        // Holds BaseUdpPort() + 100, the port of one-shot reads, while `holder` lives; the read
        // must fail with S_FALSE and error -1 and give the two messages below, in that order.
        const snmp::test::Socket holder(snmp::IpAddress{}, static_cast<std::uint16_t>(BaseUdpPort() + 100));
        const Reading r = Read(kAgent, kSysDescr);
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(r.error, -1);
        // The port and the reason in plain words, then the engine's own line.
        EXPECT_EQ(
            TakeMessages(),
            (std::vector<std::string>{
                "UDP port " + std::to_string(BaseUdpPort() + 100) +
                    " cannot be opened: Address already in use. Another program holds it; until it is free, "
                    "SNMP through this port fails (the engine's ports start at its BaseUdpPort setting, "
                    "traps "
                    "arrive on port 162).",
                "CUpdateItems::ReadItem:  SNMP Exception!  SnmpException=33."}));
    }
    // Once the port is free again, the next read opens it.
    EXPECT_EQ(Read(kAgent, kSysDescr).value, kAgentDescr);
}

TEST_F(OneShotTest, ReadItemOfNotificationDerivedAndPingKinds) {
    // A notification tag read with ".-0" gives the integer 0; any other OID gives an empty text.
    EXPECT_EQ(Read(kAgent, ".-0", 0, kV2c, nullptr, {}, DV_NOTIFICATION).vt, VT_I4);
    const Reading events = Read(kAgent, ".-0", 0, kV2c, nullptr, {}, DV_NOTIFICATION);
    EXPECT_EQ(events.hr, S_OK);
    EXPECT_EQ(events.value, "0");
    EXPECT_EQ(events.error, 0);
    const Reading other = Read(kAgent, ".1.3.6.1.4.1.9", 0, kV2c, nullptr, {}, DV_NOTIFICATION);
    EXPECT_EQ(other.vt, VT_BSTR);
    EXPECT_EQ(other.value, "");

    // Without a reader for computed tags the read fails.
    const Reading derived = Read("", "Ag.a + 1", 0, kV2c, nullptr, {}, DV_DERIVED);
    // Until SetComputedReader is called, a derived tag cannot be read and gives S_FALSE with error
    // -1.
    EXPECT_EQ(derived.hr, S_FALSE);
    EXPECT_EQ(derived.error, -1);

    std::string seen;
    m_oneShot.SetComputedReader(
        [&](LONG kind, CDataBase*, CMibItem& item, const std::string& ip, const std::string& device) {
            seen = std::to_string(kind) + " " + item.Id() + " " + item.Oid() + " " +
                   std::to_string(item.Index()) + " " + ip + " " + device;
            item.SetValue(Variant(std::int32_t{1}), 0);
            return kind == DV_PING;
        });
    const Reading ping = Read("127.0.0.1", ".1", 7, kV2c, nullptr, {}, DV_PING);
    EXPECT_EQ(ping.hr, S_OK);
    EXPECT_EQ(ping.value, "1");
    EXPECT_EQ(ping.error, 0);
    EXPECT_EQ(seen, "3 Dummy .1 7 127.0.0.1 Ag");
    EXPECT_EQ(Read("", "x", 0, kV2c, nullptr, {}, DV_DERIVED).hr, S_FALSE);
}

TEST_F(OneShotTest, ReadNextItemWalksIfDescrToTheEndOfTheColumn) {
    // ifNumber gives the number of rows ifDescr should have, so the walk below must stop after
    // exactly that many.
    const LONG interfaces = std::stol(Read(kAgent, kIfNumber).value);
    ASSERT_GT(interfaces, 0);
    std::string objId = kIfDescr;
    std::vector<std::string> names;
    std::vector<std::string> oids;
    // Each step takes objId in and gives the next OID back in it; an empty objId with error 2
    // marks the end of the column, and the 1000-step cap keeps a missing end from looping forever.
    for (int step = 0; step < 1000; ++step) {
        Variant value;
        LONG type = 0;
        LONG error = 99;
        bool changed = true;
        const HRESULT hr = m_oneShot.ReadNextItem(DV_SNMP, kAgent, "public", kIfDescr, &objId, &type, 1,
                                                  &value, &error, &changed, kV2c, "");
        ASSERT_EQ(hr, S_OK);
        if (objId.empty()) {
            EXPECT_EQ(error, 2);
            break;
        }
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(changed);
        EXPECT_EQ(type, 0x04);
        // rfind at position 0 checks that the OID starts with the column followed by a dot.
        EXPECT_EQ(objId.rfind(std::string(kIfDescr) + ".", 0), 0u) << objId;
        if (!oids.empty()) {
            // substr(1) drops the leading dot before compareOid; each OID must sort after the one
            // before it.
            EXPECT_GT(snmp::compareOid(objId.substr(1), oids.back().substr(1)), 0);
        }
        oids.push_back(objId);
        names.push_back(Text(value));
    }
    ASSERT_EQ(static_cast<LONG>(names.size()), interfaces);
    EXPECT_EQ(names.front(), "lo");

    // An index of n takes n steps at once.
    std::string second = kIfDescr;
    LONG type = 0;
    LONG error = 0;
    Variant value;
    // Only tried with two or more rows; starting again from the column, two steps must land on the
    // second row found by the walk.
    if (interfaces >= 2) {
        EXPECT_EQ(m_oneShot.ReadNextItem(DV_SNMP, kAgent, "public", kIfDescr, &second, &type, 2, &value,
                                         &error, nullptr, kV2c, ""),
                  S_OK);
        EXPECT_EQ(second, oids[1]);
        EXPECT_EQ(Text(value), names[1]);
    }
}

TEST_F(OneShotTest, ReadNextItemAtTheEdges) {
    struct Case {
        const char* what;
        const char* host;
        const char* base;
        const char* start;
        LONG version;
        HRESULT hr;
        const char* oid;
        LONG type;
        LONG error;
    };
    // A base the next OID leaves behind gives an empty objId and error 2 while type still holds
    // that object's type; at the end of the view SNMPv2c reports type 0x82 and SNMPv1 -1, both
    // with error 2.
    const Case cases[] = {
        {"address of the special sub-devices", kNoDeviceAddress, kIfDescr, kIfDescr, kV2c, S_FALSE, "", -1,
         -1},
        {"silent agent", kSilent, kIfDescr, kIfDescr, kV2c, S_FALSE, "", -1, -1},
        {"next object from any name", kAgent, ".", kSysDescr, kV2c, S_OK, ".1.3.6.1.2.1.1.2.0", 0x06, 0},
        {"base given without its leading dot", kAgent, "1.3.6.1.2.1.1", kSysDescr, kV2c, S_OK,
         ".1.3.6.1.2.1.1.2.0", 0x06, 0},
        {"next object outside the base", kAgent, ".1.3.6.1.2.1.1.1", kSysDescr, kV2c, S_OK, "", 0x06, 2},
        {"end of the agent's view, SNMPv2c", kAgent, ".", ".1.3.6.1.9", kV2c, S_OK, "", 0x82, 2},
        {"end of the agent's view, SNMPv1", kAgent, ".", ".1.3.6.1.9", kV1, S_OK, "", -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string objId = c.start;
        LONG type = 0;
        LONG error = 99;
        Variant value;
        const HRESULT hr = m_oneShot.ReadNextItem(DV_SNMP, c.host, "public", c.base, &objId, &type, 1, &value,
                                                  &error, nullptr, c.version, "");
        EXPECT_EQ(hr, c.hr);
        EXPECT_EQ(objId, c.oid);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(error, c.error);
    }
    // The special address is not even looked up.
    TakeMessages();
    // The messages were cleared just before, so an empty list proves this call reported nothing;
    // its null out-pointers are accepted.
    std::string objId = kIfDescr;
    m_oneShot.ReadNextItem(DV_SNMP, kNoDeviceAddress, "public", kIfDescr, &objId, nullptr, 1, nullptr,
                           nullptr, nullptr, kV2c, "");
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(OneShotTest, WriteItemReportsTheAgentsVerdict) {
    struct Case {
        const char* what;
        const char* host;
        const char* community;
        const char* oid;
        LONG type;
        Variant value;
        HRESULT hr;
        LONG error;
        bool changed;
    };
    // A reply from the agent gives S_OK with the agent's error; no reply gives S_FALSE and 5; a
    // missing type or a value that does not fit it is refused locally with DISP_E_TYPEMISMATCH and
    // 7.
    const Case cases[] = {
        {"accepted", kAgent, "private", kSysContact, kOctetString, Variant("ops@lab.example"), S_OK, 0,
         false},
        {"read-only object of a v2c agent", kAgent, "private", kSysDescr, kOctetString, Variant("x"), S_OK,
         17, true},
        {"read-only community", kAgent, "public", kSysContact, kOctetString, Variant("y"), S_OK, 6, true},
        {"wrong type", kAgent, "private", kSysContact, kInteger, Variant(std::int32_t{5}), S_OK, 7, true},
        {"no reply", kSilent, "private", kSysContact, kOctetString, Variant("z"), S_FALSE, 5, true},
        // Refused before anything is sent, even to a device that would not answer: no type, or a
        // value without the type's form.
        {"no type", kSilent, "private", kSysContact, 0, Variant("z"), DISP_E_TYPEMISMATCH, 7, true},
        {"text as a number", kSilent, "private", kSysContact, kInteger, Variant("many"), DISP_E_TYPEMISMATCH,
         7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LONG error = 99;
        // changed starts opposite to the expected result, so each case proves that WriteItem sets
        // it.
        bool changed = !c.changed;
        EXPECT_EQ(m_oneShot.WriteItem(nullptr, DV_SNMP, c.host, c.community, c.oid, c.type, c.value, &error,
                                      &changed, false, kV2c),
                  c.hr);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(changed, c.changed);
    }
    // Only the accepted write changed anything.
    EXPECT_EQ(Read(kAgent, kSysContact).value, "ops@lab.example");
    // sysDescr still holds the configured text, so the refused write changed nothing there.
    EXPECT_EQ(Read(kAgent, kSysDescr).value, kAgentDescr);
}

TEST_F(OneShotTest, WriteItemToTheDatabase) {
    CDataBase db(1000, {{"Ag", 500, 1}});
    db.AddSNMPDevice(kAgent, 500, 1, 0, 10, "Ag", kV2c, "private");
    db.AddItem(DV_SNMP, kAgent, "Ag.sysName", kSysName, 0, "private", "", DV_NULL, 1);
    const ULONG setsBefore = SetRequestsSoFar();

    LONG error = 99;
    bool changed = true;
    // With the last-but-one argument true, the oid argument is a tag id: the value goes into that
    // database tag and no set request leaves, as the unchanged counter shows.
    EXPECT_EQ(m_oneShot.WriteItem(&db, DV_SNMP, kAgent, "private", "Ag.sysName", kOctetString,
                                  Variant("stored"), &error, &changed, true, kV2c),
              S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(changed);
    Variant stored;
    db.GetItem("Ag.sysName")->GetValue2(&stored, nullptr, nullptr, false);
    EXPECT_EQ(Text(stored), "stored");

    // An id the database lacks gives S_FALSE, error 5 and changed true.
    EXPECT_EQ(m_oneShot.WriteItem(&db, DV_SNMP, kAgent, "private", "Ag.nothing", kOctetString,
                                  Variant("lost"), &error, &changed, true, kV2c),
              S_FALSE);
    EXPECT_EQ(error, 5);
    EXPECT_TRUE(changed);
    // No device was contacted.
    EXPECT_EQ(SetRequestsSoFar(), setsBefore);
    // The agent's sysName is not the value stored in the database.
    EXPECT_NE(Read(kAgent, kSysName).value, "stored");
}

// Builds one write of text to kAgent through the private community as an OCTET STRING over
// SNMPv2c; callers change the fields that differ.
BulkWriteEntry SnmpWrite(const std::string& id, const char* oid, const char* text) {
    BulkWriteEntry entry;
    entry.deviceKind = DV_SNMP;
    entry.ipAddress = kAgent;
    entry.community = "private";
    entry.objId = oid;
    entry.fullTagId = id;
    entry.type = kOctetString;
    entry.value = Variant(text);
    entry.snmpVersion = kV2c;
    return entry;
}

// Three SNMP entries go out in requests of at most two, two plus one, so the counter rises by 2;
// the database entry changes only the tag, and the ping entry is left alone.
TEST_F(OneShotTest, BulkWriteSendsSetRequestsOfAtMostMaxPollItems) {
    CDataBase db(1000, {{"Ag", 500, 1}});
    db.AddSNMPDevice(kAgent, 500, 1, 0, 2, "Ag", kV2c, "private");
    db.AddItem(DV_SNMP, kAgent, "Ag.sysContact", kSysContact, 0, "private", "", DV_NULL, 1);

    std::vector<BulkWriteEntry> entries = {
        SnmpWrite("Ag.sysContact", kSysContact, "bulk contact"),
        SnmpWrite("Ag.sysName", kSysName, "bulk-name"),
        SnmpWrite("Ag.sysLocation", kSysLocation, "bulk location"),
    };
    BulkWriteEntry stored = SnmpWrite("Ag.sysContact", kSysContact, "in the database");
    stored.writeToDB = true;
    stored.fullTagId = "Ag.sysContact";
    entries.push_back(stored);
    BulkWriteEntry ping = SnmpWrite("Ag.HeartBeat.Ping", ".1", "0");
    ping.deviceKind = DV_PING;
    entries.push_back(ping);

    // Errors start at 77 and changed at true, so untouched entries stand out: the ping entry keeps
    // both.
    std::vector<LONG> errors(entries.size(), 77);
    bool changed[5] = {true, true, true, true, true};
    const ULONG setsBefore = SetRequestsSoFar();
    EXPECT_EQ(m_oneShot.BulkWrite(&db, entries, errors, changed), S_OK);
    EXPECT_EQ(SetRequestsSoFar() - setsBefore, 2u);
    EXPECT_EQ(errors, (std::vector<LONG>{0, 0, 0, 0, 77}));
    EXPECT_FALSE(changed[0] || changed[1] || changed[2] || changed[3]);
    EXPECT_TRUE(changed[4]);  // other kinds are left as they were

    EXPECT_EQ(Read(kAgent, kSysContact).value, "bulk contact");
    EXPECT_EQ(Read(kAgent, kSysName).value, "bulk-name");
    EXPECT_EQ(Read(kAgent, kSysLocation).value, "bulk location");
    Variant value;
    db.GetItem("Ag.sysContact")->GetValue2(&value, nullptr, nullptr, false);
    EXPECT_EQ(Text(value), "in the database");
    // A bulk write that succeeds reports nothing.
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(OneShotTest, BulkWriteRefusedTagDoesNotCostTheOthersTheirWrite) {
    CDataBase db(1000, {{"Ag", 500, 1}});
    db.AddSNMPDevice(kAgent, 500, 1, 0, 0, "Ag", kV2c, "private");
    const std::vector<BulkWriteEntry> entries = {
        SnmpWrite("Ag.sysContact", kSysContact, "kept contact"),
        SnmpWrite("Ag.sysDescr", kSysDescr, "refused"),
        SnmpWrite("Ag.sysLocation", kSysLocation, "kept location"),
    };
    std::vector<LONG> errors(entries.size(), 77);
    bool changed[3] = {};
    const ULONG setsBefore = SetRequestsSoFar();
    EXPECT_EQ(m_oneShot.BulkWrite(&db, entries, errors, changed), S_OK);
    // The agent refuses the whole first request; the other two go again on their own.
    EXPECT_EQ(SetRequestsSoFar() - setsBefore, 2u);
    // Only the sysDescr entry reports an error, 17; the two others end up written, as the reads
    // below confirm.
    EXPECT_EQ(errors, (std::vector<LONG>{0, 17, 0}));
    EXPECT_FALSE(changed[0]);
    EXPECT_TRUE(changed[1]);
    EXPECT_FALSE(changed[2]);
    EXPECT_EQ(Read(kAgent, kSysContact).value, "kept contact");
    EXPECT_EQ(Read(kAgent, kSysDescr).value, kAgentDescr);
    EXPECT_EQ(Read(kAgent, kSysLocation).value, "kept location");
}

// Every entry carries kAgent's address from SnmpWrite, yet the expected errors follow the device
// named before the dot: 3 for both Mute entries, whose device sits at the silent address, and 5
// for Gone, which the database lacks; BulkWrite still returns S_OK.
TEST_F(OneShotTest, BulkWriteToSilentAndUnknownDevices) {
    CDataBase db(1000, {{"Mute", 200, 1}});
    db.AddSNMPDevice(kSilent, 200, 1, 0, 10, "Mute", kV2c, "private");
    std::vector<BulkWriteEntry> entries = {
        SnmpWrite("Mute.sysContact", kSysContact, "a"),
        SnmpWrite("Mute.sysName", kSysName, "b"),
        SnmpWrite("Gone.sysName", kSysName, "c"),
    };
    std::vector<LONG> errors(entries.size(), 0);
    bool changed[3] = {};
    EXPECT_EQ(m_oneShot.BulkWrite(&db, entries, errors, changed), S_OK);
    EXPECT_EQ(errors, (std::vector<LONG>{3, 3, 5}));
    EXPECT_TRUE(changed[0] && changed[1] && changed[2]);

    // Arrays shorter than the entries are refused before anything is written.
    std::vector<LONG> few(1);
    // One error slot for three entries makes BulkWrite return E_INVALIDARG before any write.
    EXPECT_EQ(m_oneShot.BulkWrite(&db, entries, few, changed), E_INVALIDARG);
}

// Names are looked up through the test's own resolver (own_network.h): offline the answers are the same.
TEST_F(OneShotTest, GetHostInfoByName) {
    // Stops the test unless the private resolver is in place, since every lookup below depends on
    // it.
    ASSERT_EQ(testing::PrivateResolverProblem(), "");
    ULONG ip = 1;
    LONG error = 99;
    std::string message = "stale";
    EXPECT_EQ(COneShot::GetHostInfoByName("localhost", &ip, &error, &message), S_OK);
    unsigned char bytes[4];
    std::memcpy(bytes, &ip, 4);
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(message, "");

    // An unknown name still returns S_OK; the failure shows in ip 0, error -1 and the message.
    EXPECT_EQ(COneShot::GetHostInfoByName("no-such-host.invalid", &ip, &error, &message), S_OK);
    EXPECT_EQ(ip, 0u);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(message, "Authoritative Answer Host not found.");

    // A name only DNS knows.
    testing::AddResolverName("plc7.orvalis.test", "127.0.0.62");
    EXPECT_EQ(COneShot::GetHostInfoByName("plc7.orvalis.test", &ip, &error, &message), S_OK);
    std::memcpy(bytes, &ip, 4);
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{127, 0, 0, 62}));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(message, "");
}

// Each kind of operation owns one local port: two of a kind wait for each other, different kinds
// run side by side.
TEST_F(OneShotTest, ConcurrentOperationsKeepToTheirPorts) {
    // Two threads of each kind make five calls each; any failed call or wrong value adds to
    // `failures`, and an empty message list shows that no port clash was reported.
    std::atomic<int> failures{0};
    const auto reads = [&] {
        for (int i = 0; i < 5; ++i) {
            Variant value;
            LONG error = 0;
            if (m_oneShot.ReadItem(nullptr, DV_SNMP, kAgent, "public", kSysDescr, 0, &value, &error, nullptr,
                                   kV2c, "", "") != S_OK ||
                Text(value) != kAgentDescr) {
                ++failures;
            }
        }
    };
    const auto nexts = [&] {
        for (int i = 0; i < 5; ++i) {
            std::string objId = kIfDescr;
            LONG error = 0;
            if (m_oneShot.ReadNextItem(DV_SNMP, kAgent, "public", kIfDescr, &objId, nullptr, 1, nullptr,
                                       &error, nullptr, kV2c, "") != S_OK ||
                error != 0) {
                ++failures;
            }
        }
    };
    const auto writes = [&] {
        for (int i = 0; i < 5; ++i) {
            LONG error = 0;
            if (m_oneShot.WriteItem(nullptr, DV_SNMP, kAgent, "private", kSysLocation, kOctetString,
                                    Variant("room " + std::to_string(i)), &error, nullptr, false,
                                    kV2c) != S_OK ||
                error != 0) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    // Wrapping each lambda in std::function gives the braced list a single element type, since the
    // three lambdas have different types.
    for (const std::function<void()>& work :
         {std::function<void()>(reads), std::function<void()>(reads), std::function<void()>(nexts),
          std::function<void()>(nexts), std::function<void()>(writes), std::function<void()>(writes)}) {
        threads.emplace_back(work);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
}  // namespace orvalis::engine
