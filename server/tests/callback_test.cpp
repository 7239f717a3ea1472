// Refreshes, device reads and writes through the callback, against an engine scripted per tag:
// qualities from error codes, the status item, device down and up, and what each write asks of
// the engine.

#include <gtest/gtest.h>

#include "fake_engine.h"
#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server_env.h"
#include "store/enums.h"

namespace orvalis::server::test {
namespace {

class CallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DeviceSpec sw;
        sw.name = "Switch1";
        sw.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READWRITE));
        sw.tags.push_back(Tag("sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READWRITE));
        TagSpec load = Tag("load", ".1.3.6.1.2.1.2.2.1.10", DT_COUNTER32);
        load.historyFlags = FLG_PREVALUE;
        sw.tags.push_back(load);
        sw.tags.push_back(Tag("hcInOctets", ".1.3.6.1.2.1.31.1.1.1.6.1", DT_COUNTER64));
        sw.tags.push_back(Tag("sysContact", ".1.3.6.1.2.1.1.4.0", 0, ACC_READWRITE));  // no type
        TagSpec trap = Tag("linkDown", ".1.3.6.1.6.3.1.1.5.3", DT_TRAP);
        trap.children.push_back(Tag("ifIndex", ".1.3.6.1.2.1.2.2.1.1", DT_INTEGER32, ACC_NOTIFYONLY));
        trap.children.push_back(Tag("ifDescr", ".1.3.6.1.2.1.2.2.1.2", DT_OCTETSTRING, ACC_NOTIFYONLY));
        sw.tags.push_back(trap);
        sw.events.push_back(Tag("count", ".-0", DT_INTEGER32, ACC_READWRITE));
        env.WriteConfiguration({sw});
        ASSERT_EQ(callback.Initialize(env.NewStore(), ComPtr<IUpdateItems>(engine.Get()), nullptr), S_OK);
    }
    CSNMPMib* Item(const std::string& id) {
        CSNMPMib* item = callback.Tree().FindItem(id);
        EXPECT_NE(item, nullptr) << id;
        return item;
    }
    void Refresh(std::vector<CTKItem*> items) {
        callback.Lock();  // the toolkit's update timer holds its lock around refreshes
        callback.UpdateItems(items.data(), static_cast<DWORD>(items.size()));
        callback.Unlock();
    }
    static FakeEngine::Answer Answer(Variant value, LONG error, bool changed) {
        FakeEngine::Answer a;
        a.value = std::move(value);
        a.error = error;
        a.changed = changed;
        a.hr = error == -1 ? S_FALSE : S_OK;
        return a;
    }

    LogCapture log;
    ServerEnv env{30830};
    ComPtr<FakeEngine> engine = FakeEngine::Create();
    COPCServerCallback callback;
};

TEST_F(CallbackTest, RefreshTurnsErrorCodesIntoQualitiesAndLogsChanges) {
    struct Row {
        LONG error;
        WORD quality;
        const char* text;  // logged when the error changed
    };
    const Row rows[] = {
        {0, OPC_QUALITY_GOOD, "Switch1.sysName  Tag good"},
        {2, OPC_QUALITY_BAD, "Switch1.sysName  Tag bad Object ID"},
        {17, OPC_QUALITY_BAD, "Switch1.sysName  Tag not writable"},
        {18, OPC_QUALITY_BAD, "Switch1.sysName  Tag inconsistent name"},
        {42, OPC_QUALITY_BAD, "Switch1.sysName Tag read error (42)"},
    };
    CSNMPMib* item = Item("Switch1.sysName");
    for (const Row& row : rows) {
        log.Clear();
        engine->SetValue("Switch1.sysName", Answer(Variant("core-1"), row.error, true));
        Refresh({item});
        EXPECT_EQ(item->GetQuality(), row.quality) << row.error;
        EXPECT_EQ(BstrView(item->GetValue().bstrVal), "core-1");
        EXPECT_EQ(log.Lines(), std::vector<std::string>{row.text}) << row.error;
        // Unchanged errors are not logged again.
        log.Clear();
        Refresh({item});
        EXPECT_TRUE(log.Lines().empty()) << row.error;
    }
    // A tag the engine does not know (never registered) reads bad, quietly.
    CSNMPMib* other = Item("Switch1.sysUpTime");
    log.Clear();
    Refresh({other});
    EXPECT_EQ(other->GetQuality(), OPC_QUALITY_BAD);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CallbackTest, ValuesTakeTheTypeTheirItemAnnounces) {
    // A Counter64 arrives from the engine as VT_UI8; the item announces a Double.
    CSNMPMib* counter = Item("Switch1.hcInOctets");
    ASSERT_EQ(counter->GetCanonicalType(), VT_R8);
    Variant big;
    big.vt = VT_UI8;
    big.ullVal = 1ull << 40;
    engine->SetValue("Switch1.hcInOctets", Answer(big, 0, false));
    Refresh({counter});
    ASSERT_EQ(counter->GetValue().vt, VT_R8);
    EXPECT_EQ(counter->GetValue().dblVal, 1099511627776.0);
    // A value that does not convert stays as it came rather than being lost.
    engine->SetValue("Switch1.sysUpTime", Answer(Variant("n/a"), 0, false));
    Refresh({Item("Switch1.sysUpTime")});
    EXPECT_EQ(Item("Switch1.sysUpTime")->GetValue().vt, VT_BSTR);
}

TEST(CallbackSettings, Counter64CanBePublishedExactly) {
    ServerEnv env{30850};
    env.SetEngineValue("Counter64AsUInt64", "true");
    DeviceSpec sw;
    sw.name = "Switch1";
    TagSpec counter = Tag("hcInOctets", ".1.3.6.1.2.1.31.1.1.1.6.1", DT_COUNTER64);
    counter.historyFlags = FLG_PREVALUE;
    sw.tags.push_back(counter);
    env.WriteConfiguration({sw});
    ComPtr<FakeEngine> engine = FakeEngine::Create();
    COPCServerCallback callback;
    ASSERT_EQ(callback.Initialize(env.NewStore(), ComPtr<IUpdateItems>(engine.Get()), nullptr), S_OK);
    CSNMPMib* item = callback.Tree().FindItem("Switch1.hcInOctets");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetCanonicalType(), VT_UI8);
    EXPECT_EQ(callback.Tree().FindItem("Switch1.hcInOctets$iHist.pre")->GetCanonicalType(), VT_UI8);
    Variant top;
    top.vt = VT_UI8;
    top.ullVal = 18446744073709551615ull;
    FakeEngine::Answer answer;
    answer.value = top;
    engine->SetValue("Switch1.hcInOctets", answer);
    CTKItem* items[] = {item};
    callback.Lock();
    callback.UpdateItems(items, 1);
    callback.Unlock();
    EXPECT_EQ(item->GetValue().vt, VT_UI8);
    EXPECT_EQ(item->GetValue().ullVal, 18446744073709551615ull);
}

TEST_F(CallbackTest, DeviceGoesDownOnceAndComesBackWithAGoodTag) {
    CSNMPMib* name = Item("Switch1.sysName");
    CSNMPMib* up = Item("Switch1.sysUpTime");
    CSNMPMib* status = Item("Switch1.$KestrelDeviceStatus");
    CSNMPMib* timeout = Item("Switch1.$KestrelDeviceTimeOut");
    for (const char* id : {"Switch1.sysName", "Switch1.sysUpTime", "Switch1.$KestrelDeviceStatus"})
        engine->SetValue(id, Answer(Variant(std::int32_t{7}), -1, true));
    Refresh({name, up, status, timeout});
    EXPECT_EQ(name->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(up->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(status->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(status->GetValue().lVal, 0);
    EXPECT_EQ(timeout->GetValue().lVal, 300);  // static points are not refreshed
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);

    // The status item coming back good does not count: it polls the device only for itself.
    engine->SetValue("Switch1.$KestrelDeviceStatus", Answer(Variant(std::int32_t{7}), 0, true));
    Refresh({status});
    EXPECT_EQ(status->GetValue().lVal, 1);
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));

    engine->SetValue("Switch1.sysName", Answer(Variant("core-1"), 0, true));
    engine->SetValue("Switch1.sysUpTime", Answer(Variant(std::int32_t{9}), 0, true));
    Refresh({name, up});
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device up"), 1);
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
}

TEST_F(CallbackTest, AGoodHistoryValueDoesNotBringItsDeviceUp) {
    engine->SetValue("Switch1.sysName", Answer(Variant("x"), -1, true));
    Refresh({Item("Switch1.sysName")});
    ASSERT_TRUE(callback.IsDeviceDown("Switch1"));
    engine->SetValue("Switch1.load$iHist.pre", Answer(Variant(std::int32_t{3}), 0, true));
    Refresh({Item("Switch1.load$iHist.pre")});
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device up"), 0);
}

TEST_F(CallbackTest, HeartBeatComTimeBringsBackOnlyADeviceARequestFoundDown) {
    // The agent does not answer its polls while the host answers pings: the device is logged down
    // once, and the heartbeat does not flap it up and down at every refresh.
    CSNMPMib* name = Item("Switch1.sysName");
    CSNMPMib* comTime = Item("Switch1.HeartBeat.comTime");
    engine->SetValue("Switch1.sysName", Answer(Variant("x"), -1, true));
    engine->SetValue("Switch1.HeartBeat.comTime", Answer(Variant(std::int32_t{3}), 0, false));
    for (int refresh = 0; refresh < 5; ++refresh) {
        Refresh({name, comTime});
        engine->SetValue("Switch1.sysName", Answer(Variant("x"), -1, false));
    }
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
    EXPECT_EQ(log.Count("Switch1 Device up"), 0);
    engine->SetValue("Switch1.sysName", Answer(Variant("core-1"), 0, true));
    Refresh({name, comTime});
    EXPECT_EQ(log.Count("Switch1 Device up"), 1);

    // A device that only a request found down (here a read) comes back with its heartbeat.
    EXPECT_EQ(callback.ReadItem(Item("Switch1.sysUpTime")), S_OK);  // no answer scripted
    ASSERT_TRUE(callback.IsDeviceDown("Switch1"));
    Refresh({comTime});
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device up"), 2);
}

// A client that only reads (no subscription) sees outages too: the read logs the device going down,
// once, and a refresh that then finds it down does not log it again; a good read brings it back.
TEST_F(CallbackTest, ADeviceFoundDownByAReadIsLoggedOnce) {
    CSNMPMib* up = Item("Switch1.sysUpTime");
    EXPECT_EQ(callback.ReadItem(up), S_OK);  // no read answer scripted: the device does not answer
    EXPECT_EQ(callback.ReadItem(up), S_OK);
    ASSERT_TRUE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
    engine->SetValue("Switch1.sysUpTime", Answer(Variant(std::int32_t{0}), -1, true));
    Refresh({up});
    Refresh({up});
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
    engine->SetReadAnswer("Switch1.sysUpTime", Answer(Variant(std::int32_t{9}), 0, false));
    EXPECT_EQ(callback.ReadItem(up), S_OK);
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device up"), 1);
}

TEST_F(CallbackTest, DeviceReadsGoWhereTheItemsLive) {
    FakeEngine::Answer answer = Answer(Variant("core-1"), 0, false);
    engine->SetReadAnswer("Switch1.sysName", answer);
    engine->SetReadAnswer("Switch1.HeartBeat.comTime", Answer(Variant(std::int32_t{4}), 0, false));
    EXPECT_EQ(callback.ReadItem(Item("Switch1.sysName")), S_OK);
    EXPECT_EQ(BstrView(Item("Switch1.sysName")->GetValue().bstrVal), "core-1");
    EXPECT_EQ(Item("Switch1.sysName")->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(callback.ReadItem(Item("Switch1.HeartBeat.comTime")), S_OK);
    auto reads = engine->CallsStartingWith("ReadItem");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], "ReadItem 1 127.0.0.109 .1.3.6.1.2.1.1.5.0 0 Switch1 Switch1.sysName");
    EXPECT_EQ(reads[1].substr(0, 11), "ReadItem 3 ");
    EXPECT_NE(reads[1].find(" Switch1.HeartBeat Switch1.HeartBeat.comTime"), std::string::npos);

    // Trap values and history values never go to the device; static points stay as they are.
    CSNMPMib* descr = Item("Switch1.linkDown.ifDescr");
    CSNMPMib* index = Item("Switch1.linkDown.ifIndex");
    EXPECT_EQ(callback.ReadItem(descr), S_OK);
    EXPECT_EQ(callback.ReadItem(index), S_OK);
    EXPECT_EQ(descr->GetValue().vt, VT_BSTR);
    EXPECT_EQ(index->GetValue().vt, VT_I4);
    EXPECT_EQ(index->GetQuality(), OPC_QUALITY_GOOD);
    engine->SetValue("Switch1.load$iHist.pre", Answer(Variant(std::int32_t{11}), 0, false));
    EXPECT_EQ(callback.ReadItem(Item("Switch1.load$iHist.pre")), S_OK);
    EXPECT_EQ(Item("Switch1.load$iHist.pre")->GetValue().lVal, 11);
    EXPECT_EQ(callback.ReadItem(Item("Switch1.$KestrelDeviceRetries")), S_OK);
    EXPECT_EQ(engine->Count("ReadItem"), 2);

    // A read the device does not answer marks the item and the device, and logs the device down.
    log.Clear();
    EXPECT_EQ(callback.ReadItem(Item("Switch1.sysUpTime")), S_OK);
    EXPECT_EQ(Item("Switch1.sysUpTime")->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Switch1 Device down"});
}

TEST_F(CallbackTest, SingleWritesShowTheirOutcomeInTheQuality) {
    CSNMPMib* name = Item("Switch1.sysName");
    EXPECT_EQ(callback.WriteItem(Variant("edge-2"), name), S_OK);
    EXPECT_EQ(name->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_EQ(name->GetValue().vt, VT_BSTR);
    EXPECT_EQ(BstrView(name->GetValue().bstrVal), "");  // the next refresh shows what the device took

    engine->SetWriteError(".1.3.6.1.2.1.1.3.0", 17);
    EXPECT_EQ(callback.WriteItem(Variant(std::int32_t{1}), Item("Switch1.sysUpTime")), S_OK);
    EXPECT_EQ(Item("Switch1.sysUpTime")->GetQuality(), OPC_QUALITY_BAD);
    EXPECT_EQ(log.Count("Switch1.sysUpTime  Tag not writable"), 1);

    engine->SetWriteError(".1.3.6.1.2.1.1.5.0", 5, S_FALSE);  // no reply
    EXPECT_EQ(callback.WriteItem(Variant("x"), name), S_OK);
    EXPECT_EQ(name->GetQuality(), OPC_QUALITY_COMM_FAILURE);
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));

    // A trap item is written into the engine's own value, and its variables start over.
    EXPECT_EQ(callback.WriteItem(Variant(std::int32_t{0}), Item("Switch1.linkDown.linkDown")), S_OK);
    auto writes = engine->Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().kind, DV_SNMP);
    EXPECT_TRUE(writes.back().toDatabase);
    EXPECT_EQ(writes.back().objectId, "Switch1.linkDown.linkDown");
    EXPECT_EQ(engine->Count("ResetPoint Switch1.linkDown."), 2);

    // An events counter is reset, not written.
    EXPECT_EQ(callback.WriteItem(Variant(std::int32_t{0}), Item("Switch1.Events.count")), S_OK);
    EXPECT_EQ(engine->Count("ResetPoint Switch1.Events.count"), 1);
}

// A tag configured without a type is written as the agent last answered; before it answered,
// the write is refused as a type mismatch and nothing is sent. A write refused before anything
// is sent never marks the device down.
TEST_F(CallbackTest, UntypedTagsAreWrittenAsTheAgentLastAnswered) {
    CSNMPMib* contact = Item("Switch1.sysContact");
    ASSERT_EQ(contact->m_lSnmpType, 0);
    const auto writesBefore = engine->Writes().size();
    EXPECT_EQ(callback.WriteItem(Variant("ops"), contact), OPC_E_BADTYPE);
    Variant value("ops");
    CTKItem* items[] = {contact};
    HRESULT errors[] = {S_OK};
    EXPECT_EQ(callback.Write(&value, items, 1, errors), S_FALSE);
    EXPECT_EQ(errors[0], OPC_E_BADTYPE);
    EXPECT_EQ(engine->Writes().size(), writesBefore);
    EXPECT_EQ(log.Count("Switch1.sysContact  Tag wrong type"), 2);
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));

    engine->SetAnsweredType("Switch1.sysContact", 4);
    EXPECT_EQ(callback.WriteItem(Variant("ops"), contact), S_OK);
    ASSERT_EQ(engine->Writes().size(), writesBefore + 1);
    EXPECT_EQ(engine->Writes().back().snmpType, 4);
    errors[0] = S_OK;
    EXPECT_EQ(callback.Write(&value, items, 1, errors), S_OK);
    EXPECT_EQ(engine->Writes().back().snmpType, 4);

    // The engine refuses a value no SetRequest can carry, before sending.
    engine->SetWriteError(".1.3.6.1.2.1.1.4.0", 7, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(callback.WriteItem(Variant(std::int32_t{5}), contact), OPC_E_BADTYPE);
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
}

TEST_F(CallbackTest, StaticPointsKeepWhatClientsWrite) {
    CSNMPMib* timeout = Item("Switch1.$KestrelDeviceTimeOut");
    const auto callsBefore = engine->Calls().size();
    EXPECT_EQ(callback.WriteItem(Variant(std::int32_t{5000}), timeout), S_OK);
    EXPECT_EQ(timeout->GetValue().lVal, 5000);
    Variant text("7");
    CTKItem* items[] = {Item("Switch1.$KestrelDeviceRetries")};
    HRESULT errors[] = {S_OK};
    EXPECT_EQ(callback.Write(&text, items, 1, errors), S_OK);
    EXPECT_EQ(Item("Switch1.$KestrelDeviceRetries")->GetValue().vt, VT_BSTR);  // kept as written
    // Nothing reached the engine but the empty bulk write.
    auto calls = engine->Calls();
    ASSERT_EQ(calls.size(), callsBefore + 1);
    EXPECT_EQ(calls.back(), "BulkWrite 0");
}

TEST_F(CallbackTest, BulkWriteReportsPerItemResults) {
    engine->SetWriteError("Switch1.sysUpTime", 17);
    Variant values[] = {Variant("edge-2"), Variant(std::int32_t{5}), Variant(std::int32_t{1}),
                        Variant(std::int32_t{9}), Variant(std::int32_t{0})};
    CTKItem* items[] = {Item("Switch1.sysName"), Item("Switch1.sysUpTime"), Item("Switch1.linkDown.ifIndex"),
                        Item("Switch1.$KestrelDeviceSkipCount"), Item("Switch1.Events.count")};
    HRESULT errors[] = {S_OK, S_OK, S_OK, S_OK, S_OK};
    const WORD before = Item("Switch1.sysUpTime")->GetQuality();
    EXPECT_EQ(callback.Write(values, items, 5, errors), S_FALSE);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[1], S_FALSE);
    EXPECT_EQ(errors[2], S_OK);
    EXPECT_EQ(errors[3], S_OK);
    EXPECT_EQ(errors[4], S_OK);
    EXPECT_EQ(log.Count("Switch1.sysUpTime  Tag not writable"), 1);
    EXPECT_EQ(Item("Switch1.sysUpTime")->GetQuality(), before);
    EXPECT_EQ(Item("Switch1.$KestrelDeviceSkipCount")->GetValue().lVal, 9);
    EXPECT_EQ(engine->Count("ResetPoint Switch1.Events.count"), 1);

    auto writes = engine->Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].id, "Switch1.sysName");
    EXPECT_EQ(writes[0].objectId, ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(writes[0].snmpType, 4);
    EXPECT_FALSE(writes[0].toDatabase);
    EXPECT_EQ(writes[2].id, "Switch1.linkDown.ifIndex");
    EXPECT_EQ(writes[2].kind, DV_SNMP);
    EXPECT_TRUE(writes[2].toDatabase);

    // A slot the toolkit already refused is left alone.
    HRESULT refused[] = {E_FAIL};
    EXPECT_EQ(callback.Write(values, items, 1, refused), S_FALSE);
    EXPECT_EQ(engine->Writes().size(), 3u);
}

TEST_F(CallbackTest, UpdateRateAndActiveState) {
    DWORD granted = 0;
    EXPECT_EQ(callback.SetUpdateRate(500, &granted), S_OK);
    EXPECT_EQ(granted, 1000u);
    EXPECT_EQ(engine->Count("UpdateInterval 500"), 0);  // below the scan rate: not asked
    EXPECT_EQ(callback.SetUpdateRate(1500, &granted), S_OK);
    EXPECT_EQ(granted, 1500u);
    CTKItem* items[] = {Item("Switch1.sysName"), Item("Switch1.$KestrelDeviceTimeOut"),
                        Item("Switch1.$KestrelDeviceStatus")};
    callback.ActiveStateChanged(items, 3);
    EXPECT_EQ(engine->Count("UpdateItemActiveState Switch1.sysName 0"), 1);
    EXPECT_EQ(engine->Count("UpdateItemActiveState Switch1.$KestrelDeviceStatus 0"), 1);
    // Static points are the server's own values: the engine, which has no tag for them, is not asked
    // (it would log that it does not know them).
    EXPECT_EQ(engine->Count("UpdateItemActiveState Switch1.$KestrelDeviceTimeOut"), 0);
}

TEST_F(CallbackTest, ItemsNotPolledYetWaitForInitialDataQuietly) {
    CSNMPMib* name = Item("Switch1.sysName");
    CSNMPMib* status = Item("Switch1.$KestrelDeviceStatus");
    engine->SetValue("Switch1.sysName", Answer(Variant(), -2, false));
    engine->SetValue("Switch1.$KestrelDeviceStatus", Answer(Variant(), -2, false));
    Refresh({name, status});
    Refresh({name, status});
    EXPECT_EQ(name->GetQuality(), OPC_QUALITY_WAITING_FOR_INITIAL_DATA);
    EXPECT_EQ(status->GetValue().lVal, 0);
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_TRUE(log.Lines().empty());
    // The first value arrives: no change the engine reports, nothing to log.
    engine->SetValue("Switch1.sysName", Answer(Variant("core-1"), 0, false));
    Refresh({name});
    EXPECT_EQ(name->GetQuality(), OPC_QUALITY_GOOD);
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace orvalis::server::test
