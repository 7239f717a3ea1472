// The toolkit's server end to end: node-opcua as the real client, and our own client for the
// malformed input and limits node-opcua will not send.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "opc/loadclient/client.h"
#include "opc/server/convert.h"
#include "opc/tests/fake_callback.h"
#include "opc/toolkit/tk_server.h"
#include "opc/ua/status.h"
#include "platform/testing/command_output.h"

namespace orvalis::opc::test {
namespace {

using namespace std::chrono_literals;
namespace st = ua::status;

// cb is declared before tk, so tk is destroyed first and the callback outlives the server. Each
// test calls Start before using port.
class ServerTest : public ::testing::Test {
  protected:
    // Address, port and host are forced whatever settings are passed. Port 0 lets the system
    // choose one, which GetPort then reports. The callback is attached before the status goes to
    // running.
    void Start(server::Settings s = {}) {
        s.bindAddress = "127.0.0.1";
        s.port = 0;
        s.hostName = "127.0.0.1";
        tk.SetSettings(s);
        ASSERT_TRUE(tk.Initialize(nullptr, GUID_NULL, "Kestrel OPC Server"));
        tk.SetCallbackObject(&cb);
        ASSERT_TRUE(tk.SetStatus(OPC_STATUS_RUNNING));
        port = tk.GetPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { tk.Uninitialize(); }

    // Runs a node-opcua script against the server; its last output line is JSON.
    std::string Node(const std::string& script) {
        // A missing node-opcua install adds a failure but still runs the command, so its output
        // shows in the report.
        std::string dir = OPC_NODE_DIR;
        if (!std::filesystem::exists(dir + "/node_modules/node-opcua-client"))
            ADD_FAILURE() << "node-opcua is not installed: npm ci --prefix opc/tests/node";
        std::filesystem::create_directories(OPC_NODE_HOME);
        // HOME and XDG_CONFIG_HOME point at a directory of the test's own, so files the script
        // writes land there. timeout bounds a hung script at 120 seconds, and 2>&1 keeps error
        // text in the returned output.
        std::string cmd = "XDG_CONFIG_HOME=" OPC_NODE_HOME " HOME=" OPC_NODE_HOME " timeout 120 node " + dir +
                          "/" + script + " opc.tcp://127.0.0.1:" + std::to_string(port) + " 2>&1";
        auto [out, rc] = orvalis::testing::RunCommand(cmd);
        EXPECT_EQ(rc, 0) << out;
        return out;
    }

    FakeCallback cb;
    CTKServerInterface tk;
    std::uint16_t port = 0;
};

// A plain substring test; the expected JSON fragments must match the script's key order and
// spacing exactly.
bool Has(const std::string& out, const std::string& fragment) {
    return out.find(fragment) != std::string::npos;
}

TEST_F(ServerTest, NodeOpcuaBrowsesReadsWritesAndSubscribes) {
    Start();
    std::string out = Node("basic.js");
    EXPECT_TRUE(Has(out, R"("objects":["Plant","Server"])")) << out;
    EXPECT_TRUE(Has(out, R"("line1":["Counter","Down","Name","Setpoint","Temp"])")) << out;
    EXPECT_TRUE(Has(out, R"("tempProperties":["BrowseKind","ObjectId"])")) << out;
    EXPECT_TRUE(Has(out, R"({"value":21.5,"status":"Good","hasSourceTimestamp":true})")) << out;
    EXPECT_TRUE(Has(out, R"({"value":"Mixer","status":"Good","hasSourceTimestamp":true})")) << out;
    EXPECT_TRUE(Has(out, R"({"value":null,"status":"BadCommunicationError")")) << out;
    EXPECT_TRUE(Has(out, R"("accessTemp":3,"accessName":1,"description":"The Temp","dataType":11)")) << out;
    EXPECT_TRUE(Has(out, R"("unknown":"BadNodeIdUnknown")")) << out;
    EXPECT_TRUE(Has(out, R"("namespaces":["http://opcfoundation.org/UA/","urn:orvalis:opc:items")")) << out;
    EXPECT_TRUE(Has(out, R"("state":0)")) << out;
    EXPECT_TRUE(Has(
        out,
        R"("writeTemp":"Good","writeRefused":"BadDeviceFailure","writeReadOnly":"BadNotWritable","writeOtherType":"BadTypeMismatch")"))
        << out;
    EXPECT_TRUE(Has(out, R"("tempAfterWrite":30.25)")) << out;
    EXPECT_TRUE(Has(out, R"("revisedPublishingInterval":100)")) << out;
    EXPECT_TRUE(Has(out, R"("increasing":true)")) << out;
    // "\"changes\":" is 10 characters, so stoi starts at the number and stops at the next comma.
    auto pos = out.find("\"changes\":");
    ASSERT_NE(pos, std::string::npos) << out;
    int changes = std::stoi(out.substr(pos + 10));
    EXPECT_GE(changes, 8) << "at 100 ms, 1.5 s should bring about 15 changes";
    EXPECT_LE(changes, 20);

    // Every item the client touched was created once and released once when it was done.
    std::this_thread::sleep_for(200ms);
    for (const char* id :
         {"Plant.Line1.Temp", "Plant.Line1.Name", "Plant.Line1.Down", "Plant.Line1.Counter"}) {
        EXPECT_EQ(cb.Count(std::string("create:") + id), cb.Count(std::string("release:") + id)) << id;
        EXPECT_GE(cb.Count(std::string("create:") + id), 1) << id;
    }
    // Counter was created exactly once and switched active and inactive exactly once each.
    EXPECT_EQ(cb.Count("create:Plant.Line1.Counter"), 1);
    EXPECT_EQ(cb.Count("active:Plant.Line1.Counter=1"), 1);
    EXPECT_EQ(cb.Count("active:Plant.Line1.Counter=0"), 1);
    EXPECT_EQ(cb.Count("create:Nowhere"), 0);
    EXPECT_EQ(cb.Count("write:Plant.Line1.Name"), 0) << "read-only items never reach the callback";
    EXPECT_EQ(cb.connects.load(), 1);
    EXPECT_EQ(cb.disconnects.load(), 1);
    EXPECT_EQ(tk.IsServerInUse(), 0);
}

// The script measures changes seen by client a, by client b, and by b after a closed.
TEST_F(ServerTest, TwoNodeClientsShareOneItem) {
    Start();
    std::string out = Node("two_clients.js");
    // key.size() + 3 skips the key, its two quotes and the colon; for "a" that is the four
    // characters "a":. A missing key gives -1, which fails every lower bound.
    auto num = [&](const std::string& key) {
        auto p = out.find("\"" + key + "\":");
        return p == std::string::npos ? -1 : std::stoi(out.substr(p + key.size() + 3));
    };
    EXPECT_GE(num("a"), 4) << out;
    EXPECT_GE(num("b"), 4) << out;
    EXPECT_GE(num("bAfterAClosed"), 4) << out;
    std::this_thread::sleep_for(200ms);
    // The item is created for the first client and released after the last one left.
    auto events = cb.Events();
    std::vector<std::string> counter;
    for (const auto& e : events)
        if (e.find("Plant.Line1.Counter") != std::string::npos)
            counter.push_back(e);
    // Exact order and count: a second create or release in the middle would mean the two clients
    // did not share the item.
    std::vector<std::string> expected = {"create:Plant.Line1.Counter", "active:Plant.Line1.Counter=1",
                                         "active:Plant.Line1.Counter=0", "release:Plant.Line1.Counter"};
    EXPECT_EQ(counter, expected);
}

TEST_F(ServerTest, NodeOpcuaPagesBrowsesFollowsPathsAndChangesSubscriptions) {
    Start();
    std::string out = Node("services.js");
    auto num = [&](const std::string& key) {
        auto p = out.find("\"" + key + "\":");
        return p == std::string::npos ? -1 : std::stoi(out.substr(p + key.size() + 3));
    };
    EXPECT_TRUE(Has(out, R"("servers":["urn:orvalis:opc:server"],"otherServers":0)")) << out;
    // Line1 holds five items and one property (hierarchical references): pages of two.
    EXPECT_TRUE(Has(out, R"("wholeCount":6,"pageSizes":[2,2,2],"pagedSameAsWhole":true)")) << out;
    EXPECT_TRUE(Has(out, R"("releasedStatus":"Good","reusedStatus":"BadContinuationPointInvalid")")) << out;
    EXPECT_TRUE(
        Has(out, R"("paths":["ns=1;s=Plant.Line1.Temp","ns=0;i=2259","BadNoMatch","BadNodeIdUnknown"])"))
        << out;
    // The revised intervals are those the server granted to the script's requests.
    EXPECT_TRUE(Has(out, R"("revisedPublishingInterval":250,"revisedSamplingInterval":400)")) << out;
    // The counter changes at every sample: about 10 a second at 100 ms, 2.5 at 400 ms.
    EXPECT_GE(num("at100"), 6) << out;
    EXPECT_GE(num("at400"), 2) << out;
    EXPECT_LE(num("at400"), 8) << out;
    EXPECT_TRUE(Has(out, R"("disable":"Good","whileDisabled":0,"sampling":"Good","whileSampling":0)")) << out;
    EXPECT_GE(num("afterReporting"), 4) << out;
    EXPECT_TRUE(Has(out, R"("publishingOff":"Good","whilePublishingOff":0,"publishingOn":"Good")")) << out;
    EXPECT_GE(num("afterPublishingOn"), 4) << out;
    EXPECT_TRUE(Has(out, R"("increasing":true)")) << out;

    // Disabling stopped the item's refreshes; sampling started them again.
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> counter;
    for (const auto& e : cb.Events())
        if (e.find("Plant.Line1.Counter") != std::string::npos)
            counter.push_back(e);
    // Two active cycles: disabling made the item inactive, sampling made it active again, and the
    // end of the session released it.
    std::vector<std::string> expected = {"create:Plant.Line1.Counter",   "active:Plant.Line1.Counter=1",
                                         "active:Plant.Line1.Counter=0", "active:Plant.Line1.Counter=1",
                                         "active:Plant.Line1.Counter=0", "release:Plant.Line1.Counter"};
    EXPECT_EQ(counter, expected);
}

// Our own client: a subscription on the counter and a session with it.
struct Subscribed {
    std::uint32_t subscriptionId = 0;
    std::uint32_t itemId = 0;
};
// Uses EXPECT rather than ASSERT because ASSERT_* can only return from a void function. The
// monitored item carries client handle 7, which the Republish test checks, and creating it makes
// the toolkit create and activate Counter.
Subscribed SubscribeCounter(loadclient::Client& c) {
    Subscribed s;
    ua::CreateSubscriptionRequest cs;
    cs.requestedPublishingInterval = 50;
    cs.requestedMaxKeepAliveCount = 10;
    cs.requestedLifetimeCount = 1000;
    ua::CreateSubscriptionResponse csr;
    EXPECT_TRUE(c.Call(cs, csr, 790));
    s.subscriptionId = csr.subscriptionId;
    ua::CreateMonitoredItemsRequest mi;
    mi.subscriptionId = s.subscriptionId;
    ua::MonitoredItemCreateRequest r;
    r.itemToMonitor.nodeId = ua::NodeId(1, "Plant.Line1.Counter");
    r.requestedParameters.samplingInterval = 50;
    r.requestedParameters.clientHandle = 7;
    mi.itemsToCreate.push_back(r);
    ua::CreateMonitoredItemsResponse mir;
    EXPECT_TRUE(c.Call(mi, mir, 754));
    EXPECT_EQ(mir.results.size(), 1u);
    if (!mir.results.empty())
        s.itemId = mir.results[0].monitoredItemId;
    return s;
}

// What a client used to other OPC UA servers expects: folders without a value (and without a
// trip to CreateItem), property values with a time, no value with a bad status, writes of the
// item's type only, one status for a refused write, registered nodes, and no Publish request left
// waiting once the last subscription is gone.
TEST_F(ServerTest, NodeOpcuaGetsWhatClientsOfOtherServersExpect) {
    Start();
    std::string out = Node("expectations.js");
    const std::string noValue =
        R"(["BadAttributeIdInvalid","BadAttributeIdInvalid","BadAttributeIdInvalid","BadNodeIdUnknown"])";
    // Folders read or monitored answer with the statuses in noValue.
    EXPECT_TRUE(Has(out, R"("folderReads":)" + noValue)) << out;
    EXPECT_TRUE(Has(out, R"("folderMonitors":)" + noValue)) << out;
    for (const char* folder : {"Plant", "Plant.Line1"}) {
        // Folder ids are answered without CreateItem being asked, so neither a create nor an
        // unknown event is logged for them.
        EXPECT_EQ(cb.Count(std::string("create:") + folder), 0) << folder;
        EXPECT_EQ(cb.Count(std::string("unknown:") + folder), 0) << folder;
    }
    // One unknown event from the read and one from the monitor.
    EXPECT_EQ(cb.Count("unknown:Nowhere"), 2) << "an unknown id still reaches CreateItem, read and monitored";

    EXPECT_TRUE(Has(out, R"("propertyTimes":[{"value":3,"recent":true},{"value":4,"recent":true}])")) << out;
    EXPECT_TRUE(Has(out, R"("badRead":{"dataType":"Null","status":"BadCommunicationError"})")) << out;
    EXPECT_TRUE(Has(out, R"("goodRead":{"dataType":"Double","status":"Good"})")) << out;
    EXPECT_TRUE(Has(out, R"("badChange":{"dataType":"Null","status":"BadCommunicationError"})")) << out;

    EXPECT_TRUE(
        Has(out, R"("writes":{"Temp<-Double":"Good","Temp<-Float":"Good","Temp<-UInt16":"Good",)"
                 R"("Temp<-Int32":"Good","Temp<-Int64":"BadTypeMismatch","Temp<-String":"BadTypeMismatch",)"
                 R"("Temp<-Boolean":"BadTypeMismatch","Setpoint<-Int32":"Good","Setpoint<-Int16":"Good",)"
                 R"("Setpoint<-Byte":"Good","Setpoint<-Double":"BadTypeMismatch",)"
                 R"("Setpoint<-UInt32":"BadTypeMismatch","Setpoint<-String":"BadTypeMismatch"})"))
        << out;
    EXPECT_TRUE(Has(out, R"("tempAfterInt32":{"value":3,"dataType":"Double"})")) << out;
    // Refused (-1) or unanswered (-2000): the same status alone and with another node.
    const std::string failed = R"({"alone":["BadDeviceFailure"],"withOther":["BadDeviceFailure","Good"]})";
    // The fake answers -1 with bad and -2000 with communication failure, yet the client sees the
    // same status for both, alone or next to a successful write.
    EXPECT_TRUE(Has(out, R"("refusals":{"-1":)" + failed + R"(,"-2000":)" + failed + "}")) << out;

    EXPECT_TRUE(Has(out, R"("registered":["ns=1;s=Plant.Line1.Temp","ns=0;i=2258","ns=1;s=Plant.Line1"],)"
                         R"("readRegistered":"Good","unregistered":"Good")"))
        << out;
    auto pos = out.find("\"pendingBeforeDelete\":");
    ASSERT_NE(pos, std::string::npos) << out;
    // "\"pendingBeforeDelete\":" is 22 characters, the offset of the count.
    EXPECT_GE(std::stoi(out.substr(pos + 22)), 1) << out;
    EXPECT_TRUE(Has(out, R"("pendingAfterDelete":0,"publishAnswers":["BadNoSubscription"])")) << out;

    // Whatever the client held was released once it had gone.
    std::this_thread::sleep_for(200ms);
    for (const char* id :
         {"Plant.Line1.Temp", "Plant.Line1.Name", "Plant.Line1.Down", "Plant.Line1.Setpoint"}) {
        EXPECT_GE(cb.Count(std::string("create:") + id), 1) << id;
        EXPECT_EQ(cb.Count(std::string("create:") + id), cb.Count(std::string("release:") + id)) << id;
    }
}

// The value conversions a write may make: none, or one that loses nothing.
TEST(WrittenValues, TakeTheItemsTypeOrOneThatLosesNothing) {
    using B = ua::BuiltinType;
    struct Case {
        const char* name;
        ua::Variant value;
        VARTYPE item;
        ua::StatusCode status;
        VARTYPE written;
    } cases[] = {
        {"Double into Double", ua::Variant::Double(1.5), VT_R8, 0, VT_R8},
        {"Float into Double", ua::Variant::Float(2.5f), VT_R8, 0, VT_R8},
        {"Int32 into Double", ua::Variant::Int(B::Int32, 3), VT_R8, 0, VT_R8},
        {"UInt32 into Double", ua::Variant::UInt(B::UInt32, 4000000000u), VT_R8, 0, VT_R8},
        {"Int16 into Int32", ua::Variant::Int(B::Int16, -7), VT_I4, 0, VT_I4},
        {"Byte into UInt32", ua::Variant::UInt(B::Byte, 200), VT_UI4, 0, VT_UI4},
        {"UInt16 into Float", ua::Variant::UInt(B::UInt16, 65535), VT_R4, 0, VT_R4},
        {"UInt32 into UInt64", ua::Variant::UInt(B::UInt32, 7), VT_UI8, 0, VT_UI8},
        {"String into String", ua::Variant::Text(B::String, "x"), VT_BSTR, 0, VT_BSTR},
        {"Boolean into Boolean", ua::Variant::Boolean(true), VT_BOOL, 0, VT_BOOL},
        {"anything into an untyped item", ua::Variant::Text(B::String, "12.5"), VT_EMPTY, 0, VT_BSTR},
        {"Double into Int32", ua::Variant::Double(99.5), VT_I4, st::BadTypeMismatch, VT_EMPTY},
        {"whole Double into Int32", ua::Variant::Double(7), VT_I4, st::BadTypeMismatch, VT_EMPTY},
        {"String into Double", ua::Variant::Text(B::String, "12.5"), VT_R8, st::BadTypeMismatch, VT_EMPTY},
        {"Int64 into Double", ua::Variant::Int(B::Int64, 5), VT_R8, st::BadTypeMismatch, VT_EMPTY},
        {"Int32 into Float", ua::Variant::Int(B::Int32, 5), VT_R4, st::BadTypeMismatch, VT_EMPTY},
        {"Double into Float", ua::Variant::Double(0.5), VT_R4, st::BadTypeMismatch, VT_EMPTY},
        {"UInt32 into Int32", ua::Variant::UInt(B::UInt32, 5), VT_I4, st::BadTypeMismatch, VT_EMPTY},
        {"Int32 into UInt32", ua::Variant::Int(B::Int32, 5), VT_UI4, st::BadTypeMismatch, VT_EMPTY},
        {"SByte into UInt16", ua::Variant::Int(B::SByte, 5), VT_UI2, st::BadTypeMismatch, VT_EMPTY},
        {"Int32 into String", ua::Variant::Int(B::Int32, 5), VT_BSTR, st::BadTypeMismatch, VT_EMPTY},
        {"Boolean into Int32", ua::Variant::Boolean(true), VT_I4, st::BadTypeMismatch, VT_EMPTY},
        {"null", ua::Variant(), VT_R8, st::BadTypeMismatch, VT_EMPTY},
    };
    // The written type is checked only when the status is 0, meaning success.
    for (const auto& c : cases) {
        Variant out;
        EXPECT_EQ(server::ToItemValue(c.value, c.item, out), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(out.vt, c.written) << c.name;
        }
    }
    Variant out;
    // 4000000000 fits exactly in a double, so the converted value must equal 4000000000.0 with no
    // rounding.
    ASSERT_EQ(server::ToItemValue(ua::Variant::UInt(B::UInt32, 4000000000u), VT_R8, out), 0u);
    EXPECT_EQ(out.dblVal, 4000000000.0);
}

// Every quality reaches clients with its status, and a bad one without the last value: in reads
// and in notifications, which do not report a bad item's value changing.
TEST_F(ServerTest, BadValuesAreSentWithoutTheirValue) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    // A 50 ms publishing interval and a keep-alive count of 4 make each Publish return quickly,
    // with or without data.
    ua::CreateSubscriptionRequest cs;
    cs.requestedPublishingInterval = 50;
    cs.requestedMaxKeepAliveCount = 4;
    cs.requestedLifetimeCount = 1000;
    ua::CreateSubscriptionResponse csr;
    ASSERT_TRUE(c.Call(cs, csr, 790));
    ua::CreateMonitoredItemsRequest mi;
    mi.subscriptionId = csr.subscriptionId;
    ua::MonitoredItemCreateRequest r;
    r.itemToMonitor.nodeId = ua::NodeId(1, "Plant.Line1.Name");
    r.requestedParameters.samplingInterval = 50;
    mi.itemsToCreate.push_back(r);
    ua::CreateMonitoredItemsResponse mir;
    ASSERT_TRUE(c.Call(mi, mir, 754));
    // The next notification of Name, or none after a few publishes.
    auto nextChange = [&]() -> std::optional<ua::DataValue> {
        for (int i = 0; i < 4; ++i) {
            ua::PublishRequest p;
            ua::PublishResponse pr;
            EXPECT_TRUE(c.Call(p, pr, 829));
            for (const auto& ext : pr.notificationMessage.notificationData) {
                ua::DataChangeNotification dcn;
                if (ua::Unwrap(ext, dcn) && !dcn.monitoredItems.empty())
                    return dcn.monitoredItems.back().value;
            }
        }
        return std::nullopt;
    };
    // Consumes the initial value so later calls see only changes.
    ASSERT_TRUE(nextChange().has_value()) << "the first value";

    struct Case {
        WORD quality;
        ua::StatusCode status;
        bool hasValue;
    } cases[] = {{0x40, 0x40000000, true},  // uncertain
                 {OPC_QUALITY_BAD, st::Bad, false},
                 {OPC_QUALITY_COMM_FAILURE, st::BadCommunicationError, false},
                 {OPC_QUALITY_WAITING_FOR_INITIAL_DATA, st::BadWaitingForInitialData, false},
                 {OPC_QUALITY_GOOD, st::Good, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.quality);
        // The forced quality applies from the next refresh. The maxAge 0 read causes a device
        // read, so both the read and the next notification carry it.
        cb.ForceQuality("Plant.Line1.Name", k.quality);
        ua::ReadRequest read;
        read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(1, "Plant.Line1.Name"), 13, {}, {}});
        ua::ReadResponse rr;
        ASSERT_TRUE(c.Call(read, rr, 634));  // maxAge 0: from the device
        ASSERT_EQ(rr.results.size(), 1u);
        EXPECT_EQ(rr.results[0].status, k.status);
        EXPECT_EQ(rr.results[0].hasValue, k.hasValue);
        auto change = nextChange();
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->status, k.status);
        EXPECT_EQ(change->hasValue, k.hasValue);
        if (k.hasValue) {
            EXPECT_EQ(change->value.s, "Mixer");
        }
    }

    // While bad, a new value is nobody's business; once good again, it is reported.
    cb.ForceQuality("Plant.Line1.Name", OPC_QUALITY_BAD);
    // Consumes the change to bad before the value is changed behind it.
    ASSERT_TRUE(nextChange().has_value());
    // Written under the toolkit's lock, as the fake's own refreshes are.
    cb.Lock();
    cb.items_["Plant.Line1.Name"].SetValue(Variant("Kneader"));
    cb.Unlock();
    // While the item is bad the new value produces no notification at all.
    EXPECT_FALSE(nextChange().has_value());
    cb.ForceQuality("Plant.Line1.Name", OPC_QUALITY_GOOD);
    auto change = nextChange();
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->value.s, "Kneader");
}

// Source and server timestamps as asked for; a value without a time of its own (a property)
// carries the server's.
TEST_F(ServerTest, ReadsReturnTheTimestampsAskedFor) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    // 60 × 10,000,000 ticks before now, well before the items' creation at Start.
    const std::int64_t before = ua::Now() - 60 * 10000000LL;  // the fake's items were made at start
    // which is timestampsToReturn: source for 0 and 2, server for 1 and 2, neither for 3.
    for (std::int32_t which : {0, 1, 2, 3}) {
        SCOPED_TRACE(which);
        ua::ReadRequest read;
        // maxAge 3600000 lets every node be served from the item instead of the device.
        read.maxAge = 3600000;
        read.timestampsToReturn = which;
        for (const ua::NodeId& id :
             {ua::NodeId(1, "Plant.Line1.Temp"), ua::NodeId(2, "5005:Plant.Line1.Temp"),
              ua::NodeId(2, "5005:Plant"), ua::NodeId(0, 2258)})
            read.nodesToRead.push_back(ua::ReadValueId{id, 13, {}, {}});
        ua::ReadResponse rr;
        ASSERT_TRUE(c.Call(read, rr, 634));
        ASSERT_EQ(rr.results.size(), 4u);
        for (const auto& d : rr.results) {
            EXPECT_TRUE(d.hasValue);
            EXPECT_EQ(d.hasSourceTimestamp, which == 0 || which == 2);
            EXPECT_EQ(d.hasServerTimestamp, which == 1 || which == 2);
            // When a timestamp is absent, before + 1 stands in for it so the comparison passes and
            // only present timestamps are checked.
            EXPECT_GT(d.hasSourceTimestamp ? d.sourceTimestamp : before + 1, before);
            EXPECT_GT(d.hasServerTimestamp ? d.serverTimestamp : before + 1, before);
        }
    }
}

// A client that died leaves its session behind; at the limit the session without a channel that
// has been silent longest makes way for a new client, which is traced, and a live client's
// session never does.
TEST_F(ServerTest, ASessionWithoutAChannelMakesWayAtTheLimit) {
    server::Settings s;
    s.maxSessions = 3;
    Start(s);
    // Tracing is on so the eviction lines reach OnTrace.
    ASSERT_TRUE(tk.SetTraceInfo(1, 1, "", 0));
    loadclient::Client older, newer, alive, first, second, third;
    for (auto* c : {&older, &newer, &alive})
        ASSERT_TRUE(c->Connect("127.0.0.1", port) && c->OpenSession());
    SubscribeCounter(older);
    // Orders last activity: older subscribes, then newer reads 20 ms later, so older has been
    // silent longer.
    std::this_thread::sleep_for(20ms);
    ua::ReadRequest read;
    read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(1, "Plant.Line1.Temp"), 13, {}, {}});
    ua::ReadResponse rr;
    ASSERT_TRUE(newer.Call(read, rr, 634));
    ua::CreateSessionRequest create;
    ua::CreateSessionResponse created;
    ASSERT_TRUE(first.Connect("127.0.0.1", port) && first.Call(create, created, 464));
    // All three sessions still have channels, so none gives way.
    EXPECT_EQ(created.responseHeader.serviceResult, st::BadTooManySessions) << "every client is alive";

    older.Close();
    newer.Close();
    std::this_thread::sleep_for(200ms);  // the server sees both connections end
    // First takes older's session, which releases Counter but not Temp, which newer's read holds.
    ASSERT_TRUE(first.OpenSession());
    EXPECT_EQ(cb.Count("release:Plant.Line1.Counter"), 1) << "the session silent longest goes first";
    EXPECT_EQ(cb.Count("release:Plant.Line1.Temp"), 0);
    // Second then takes newer's session, releasing Temp. The two evictions count as two
    // disconnects.
    ASSERT_TRUE(second.Connect("127.0.0.1", port) && second.OpenSession());
    EXPECT_EQ(cb.Count("release:Plant.Line1.Temp"), 1);
    EXPECT_EQ(cb.disconnects.load(), 2);
    // The remaining sessions, alive, first and second, all have channels, so third is refused.
    ASSERT_TRUE(third.Connect("127.0.0.1", port) && third.Call(create, created, 464));
    EXPECT_EQ(created.responseHeader.serviceResult, st::BadTooManySessions)
        << "live clients keep their sessions";
    auto traces = cb.Traces();
    // Exactly one trace line per eviction, naming the limit of 3 and the evicted session.
    EXPECT_EQ(std::count_if(traces.begin(), traces.end(),
                            [](const std::string& t) {
                                return Has(
                                    t, "session closed for a new one at the limit of 3 sessions: loadclient");
                            }),
              2);
}

TEST_F(ServerTest, RepublishResendsAMessageUntilItIsAcknowledged) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    Subscribed s = SubscribeCounter(c);
    ua::PublishRequest p;
    ua::PublishResponse first, second;
    // Two unacknowledged messages in a row: consecutive sequence numbers, both listed as
    // available.
    ASSERT_TRUE(c.Call(p, first, 829));
    ASSERT_TRUE(c.Call(p, second, 829));
    ASSERT_EQ(first.notificationMessage.notificationData.size(), 1u);
    std::uint32_t seq = first.notificationMessage.sequenceNumber;
    EXPECT_EQ(second.notificationMessage.sequenceNumber, seq + 1);
    EXPECT_EQ(second.availableSequenceNumbers, (std::vector<std::uint32_t>{seq, seq + 1}));

    // The first message again, byte for byte the same notification.
    ua::RepublishRequest rp;
    rp.subscriptionId = s.subscriptionId;
    rp.retransmitSequenceNumber = seq;
    ua::RepublishResponse rpr;
    ASSERT_TRUE(c.Call(rp, rpr, 835));
    EXPECT_EQ(rpr.responseHeader.serviceResult, 0u);
    EXPECT_EQ(rpr.notificationMessage.sequenceNumber, seq);
    ua::DataChangeNotification original, again;
    ASSERT_TRUE(ua::Unwrap(first.notificationMessage.notificationData[0], original));
    ASSERT_EQ(rpr.notificationMessage.notificationData.size(), 1u);
    ASSERT_TRUE(ua::Unwrap(rpr.notificationMessage.notificationData[0], again));
    ASSERT_EQ(again.monitoredItems.size(), 1u);
    EXPECT_EQ(again.monitoredItems[0].clientHandle, 7u);
    EXPECT_EQ(again.monitoredItems[0].value.value.i, original.monitoredItems[0].value.value.i);

    // Once acknowledged it is gone; other subscriptions and numbers are refused.
    ua::PublishRequest ack;
    // Acknowledges seq on the real subscription and on an id 100 higher that does not exist.
    // Results come back per acknowledgement, in request order.
    ack.subscriptionAcknowledgements.push_back({s.subscriptionId, seq});
    ack.subscriptionAcknowledgements.push_back({s.subscriptionId + 100, seq});
    ua::PublishResponse third;
    ASSERT_TRUE(c.Call(ack, third, 829));
    EXPECT_EQ(third.results, (std::vector<ua::StatusCode>{0, st::BadSubscriptionIdInvalid}));
    // After the acknowledgement, seq is gone, seq + 1 is still held, a number never sent is not
    // available, and the unknown subscription is refused.
    struct Case {
        std::uint32_t subscription, sequence;
        ua::StatusCode status;
    } cases[] = {{s.subscriptionId, seq, st::BadMessageNotAvailable},
                 {s.subscriptionId, seq + 1, 0},
                 {s.subscriptionId, seq + 1000, st::BadMessageNotAvailable},
                 {s.subscriptionId + 100, seq + 1, st::BadSubscriptionIdInvalid}};
    for (const auto& k : cases) {
        rp.subscriptionId = k.subscription;
        rp.retransmitSequenceNumber = k.sequence;
        ua::RepublishResponse r;
        ASSERT_TRUE(c.Call(rp, r, 835));
        EXPECT_EQ(r.responseHeader.serviceResult, k.status) << k.sequence;
    }
}

// The Server object's mandatory nodes, endpoints of one transport, the status of a negative
// maxAge and of an unknown view, Cancel, and monitored attributes other than Value.
TEST_F(ServerTest, NodeOpcuaFindsTheServerObjectAndTheStatusesItExpects) {
    Start();
    std::string out = Node("server_object.js");
    // Counts of the endpoints the script saw for each transport.
    EXPECT_TRUE(Has(out, R"("httpsEndpoints":0,"tcpEndpoints":1)")) << out;
    EXPECT_TRUE(Has(out,
                    R"("browseNames":{"serverDiagnostics":"ServerDiagnostics","enabledFlag":"EnabledFlag",)"
                    R"("summary":"ServerDiagnosticsSummary","vendorServerInfo":"VendorServerInfo",)"
                    R"("serverRedundancy":"ServerRedundancy","redundancySupport":"RedundancySupport",)"
                    R"("auditing":"Auditing","currentSessionCount":"CurrentSessionCount"})"))
        << out;
    EXPECT_TRUE(
        Has(out, R"("enabledFlag":true,"summary":{"currentSessionCount":1,"cumulatedSessionCount":1},)"
                 R"("vendorServerInfo":"BadAttributeIdInvalid","serverRedundancy":"BadAttributeIdInvalid",)"
                 R"("redundancySupport":0,"auditing":false,"currentSessionCount":1})"))
        << out;
    EXPECT_TRUE(Has(
        out, R"("serverChildren":["Auditing","NamespaceArray","ServerArray","ServerCapabilities",)"
             R"("ServerDiagnostics","ServerRedundancy","ServerStatus","ServiceLevel","VendorServerInfo"])"))
        << out;
    EXPECT_TRUE(Has(out, R"("negativeMaxAge":"BadMaxAgeInvalid","unknownView":"BadViewIdUnknown",)"
                         R"("cancel":{"status":"Good","count":0})"))
        << out;
    EXPECT_TRUE(Has(out, R"("monitorStatus":{"displayName":"Good","description":"Good","dataType":"Good",)"
                         R"("folderName":"Good","serverBrowseName":"Good"})"))
        << out;
    // Names of nodes not browsed yet are their ids, as reads of the attribute give them.
    EXPECT_TRUE(Has(out, R"("monitored":{"displayName":"Plant.Line1.Temp","description":"The Temp",)"
                         R"("dataType":"ns=0;i=11","folderName":"Plant.Line1","serverBrowseName":"Server"})"))
        << out;
}

// Cancel answers the Publish requests waiting with its handle, and counts them.
TEST_F(ServerTest, CancelAnswersTheWaitingPublishRequestsItNames) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    ua::CreateSubscriptionRequest cs;
    // An interval of 1000 ms with keep-alive 100 keeps a second Publish waiting long enough to be
    // cancelled.
    cs.requestedPublishingInterval = 1000;
    cs.requestedMaxKeepAliveCount = 100;
    cs.requestedLifetimeCount = 300;
    ua::CreateSubscriptionResponse csr;
    ASSERT_TRUE(c.Call(cs, csr, 790));
    // The first Publish answers at once with a keep-alive; the next one waits.
    ua::PublishRequest p;
    ua::PublishResponse first;
    ASSERT_TRUE(c.Call(p, first, 829));
    // SendRequest bypasses Call, so the token and handle are set by hand. Handle 4242 is what the
    // Cancel names.
    p.requestHeader.authenticationToken = c.Token();
    p.requestHeader.requestHandle = 4242;
    std::string body;
    ua::Writer w(body);
    ua::Encode(w, p);
    // Sent without waiting for the answer; the returned id is used to collect it later.
    const std::uint32_t waiting = c.SendRequest(826, body);
    // Lets the server queue the Publish before the Cancel arrives.
    std::this_thread::sleep_for(100ms);
    ua::CancelRequest cancel;
    cancel.requestHandle = 4242;
    // The cancelled Publish is answered first, then the Cancel.
    std::string reply;
    std::uint32_t type = 0;
    std::string cancelBody;
    ua::Writer cw(cancelBody);
    cancel.requestHeader.authenticationToken = c.Token();
    cancel.requestHeader.requestHandle = 4243;
    ua::Encode(cw, cancel);
    // Both requests are in flight, and each answer is collected by its own request id.
    const std::uint32_t cancelId = c.SendRequest(479, cancelBody);
    // The waiting Publish ends as a ServiceFault that keeps its own handle, 4242.
    ASSERT_TRUE(c.ReceiveResponse(waiting, &type, &reply));
    ASSERT_EQ(type, ua::ServiceFault::desc.binaryEncodingId);
    ua::Reader fr(reply);
    ua::ServiceFault fault;
    ua::Decode(fr, fault);
    EXPECT_EQ(fault.responseHeader.serviceResult, st::BadRequestCancelledByClient);
    EXPECT_EQ(fault.responseHeader.requestHandle, 4242u);
    ASSERT_TRUE(c.ReceiveResponse(cancelId, &type, &reply));
    ASSERT_EQ(type, 482u);
    ua::Reader rr(reply);
    ua::CancelResponse cr;
    ua::Decode(rr, cr);
    EXPECT_EQ(cr.responseHeader.serviceResult, 0u);
    EXPECT_EQ(cr.cancelCount, 1u);
}

// What a monitored item holds back follows its mode: disabling drops a waiting notification,
// sampling keeps the latest sample unreported, and reporting sends it.
TEST_F(ServerTest, MonitoringModeDecidesWhatIsReported) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    ua::CreateSubscriptionRequest cs;
    cs.requestedPublishingInterval = 50;
    cs.requestedMaxKeepAliveCount = 4;
    cs.requestedLifetimeCount = 1000;
    ua::CreateSubscriptionResponse csr;
    ASSERT_TRUE(c.Call(cs, csr, 790));
    // Creates one monitored item in the given mode and returns its id, or 0 if the response has no
    // results. The tests' messages use 0 for disabled, 1 for sampling and 2 for reporting.
    auto create = [&](const char* node, std::int32_t mode, std::uint32_t handle) {
        ua::CreateMonitoredItemsRequest mi;
        mi.subscriptionId = csr.subscriptionId;
        ua::MonitoredItemCreateRequest r;
        r.itemToMonitor.nodeId = ua::NodeId(1, node);
        r.monitoringMode = mode;
        r.requestedParameters.samplingInterval = 50;
        r.requestedParameters.clientHandle = handle;
        mi.itemsToCreate.push_back(r);
        ua::CreateMonitoredItemsResponse mir;
        EXPECT_TRUE(c.Call(mi, mir, 754));
        return mir.results.empty() ? 0u : mir.results[0].monitoredItemId;
    };
    auto setMode = [&](std::uint32_t id, std::int32_t mode) {
        ua::SetMonitoringModeRequest sm;
        sm.subscriptionId = csr.subscriptionId;
        sm.monitoringMode = mode;
        sm.monitoredItemIds.push_back(id);
        ua::StatusResultsResponse smr;
        ASSERT_TRUE(c.Call(sm, smr, 772));
        EXPECT_EQ(smr.results, std::vector<ua::StatusCode>{0});
    };
    // The client handles of the notifications in the next Publish response.
    auto publish = [&] {
        ua::PublishRequest p;
        ua::PublishResponse pr;
        EXPECT_TRUE(c.Call(p, pr, 829));
        std::vector<std::uint32_t> handles;
        for (const auto& ext : pr.notificationMessage.notificationData) {
            ua::DataChangeNotification dcn;
            if (ua::Unwrap(ext, dcn))
                for (const auto& n : dcn.monitoredItems)
                    handles.push_back(n.clientHandle);
        }
        return handles;
    };
    using H = std::vector<std::uint32_t>;

    // Temp never changes: its first sample is all there is to report.
    std::uint32_t temp = create("Plant.Line1.Temp", 2, 1);
    // Enough time for at least one 50 ms sample to be queued before anyone publishes.
    std::this_thread::sleep_for(150ms);  // sampled and queued, nobody asked yet
    setMode(temp, 0);
    EXPECT_EQ(publish(), H{}) << "a disabled item's waiting notification is dropped";
    setMode(temp, 2);
    EXPECT_EQ(publish(), H{1}) << "reporting again reports the current value";

    // A new handle, 2, keeps Name's notifications apart from Temp's.
    std::uint32_t name = create("Plant.Line1.Name", 1, 2);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(publish(), H{}) << "sampling reports nothing";
    setMode(name, 2);
    EXPECT_EQ(publish(), H{2}) << "the sample held back goes out once reporting";
    // After the held sample is sent, nothing changes, so the next Publish reports nothing.
    EXPECT_EQ(publish(), H{});
}

TEST_F(ServerTest, BrowseContinuationPointsAreLimited) {
    server::Settings settings;
    // One continuation point per session, with one reference per page, so the first node takes the
    // only point.
    settings.maxBrowseContinuationPoints = 1;
    Start(settings);
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    ua::BrowseRequest b;
    b.requestedMaxReferencesPerNode = 1;
    for (const char* node : {"Plant.Line1", "Plant"}) {
        ua::BrowseDescription d;
        d.nodeId = ua::NodeId(1, node);
        d.resultMask = 0x3F;
        b.nodesToBrowse.push_back(d);
    }
    ua::BrowseResponse br;
    ASSERT_TRUE(c.Call(b, br, 530));
    ASSERT_EQ(br.results.size(), 2u);
    EXPECT_EQ(br.results[0].statusCode, 0u);
    EXPECT_FALSE(br.results[0].continuationPoint.empty());
    // The second node is refused rather than given a point.
    EXPECT_EQ(br.results[1].statusCode, st::BadNoContinuationPoints);

    // Paging on frees the point once the last page is out; then the other node can page.
    ua::BrowseNextRequest next;
    next.continuationPoints.push_back(br.results[0].continuationPoint);
    // Counts the first Browse page, then one per BrowseNext, until a response has no continuation
    // point. ASSERT_LT stops a point that never ends after 20 pages.
    int pages = 1;
    for (;;) {
        ua::BrowseNextResponse nr;
        ASSERT_TRUE(c.Call(next, nr, 536));
        ASSERT_EQ(nr.results.size(), 1u);
        ASSERT_EQ(nr.results[0].statusCode, 0u);
        ASSERT_EQ(nr.results[0].references.size(), 1u);
        ++pages;
        if (nr.results[0].continuationPoint.empty())
            break;
        next.continuationPoints[0] = nr.results[0].continuationPoint;
        ASSERT_LT(pages, 20);
    }
    EXPECT_EQ(pages, 7);
    // With Line1's point freed, Plant browsed alone can have one.
    b.nodesToBrowse.erase(b.nodesToBrowse.begin());
    ASSERT_TRUE(c.Call(b, br, 530));
    ASSERT_EQ(br.results.size(), 1u);
    EXPECT_EQ(br.results[0].statusCode, 0u);
    EXPECT_FALSE(br.results[0].continuationPoint.empty());
}

TEST_F(ServerTest, ASessionThatTimesOutReleasesItsItems) {
    server::Settings settings;
    // Fixes the session timeout at 300 ms whatever the client asks for.
    settings.minSessionTimeoutMs = 300;
    settings.maxSessionTimeoutMs = 300;
    Start(settings);
    loadclient::Client c, other;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    ASSERT_TRUE(other.Connect("127.0.0.1", port) && other.OpenSession());
    SubscribeCounter(c);
    ua::ReadRequest read;
    read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(1, "Plant.Line1.Temp"), 13, {}, {}});
    ua::ReadResponse rr;
    ASSERT_TRUE(c.Call(read, rr, 634));
    EXPECT_EQ(cb.Count("active:Plant.Line1.Counter=1"), 1);

    // The other session stays alive by asking now and then; the first says nothing.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(other.Call(read, rr, 634));
        EXPECT_EQ(rr.responseHeader.serviceResult, 0u);
    }
    // Waits up to 30 × 50 ms = 1.5 s for the timeout to release Counter.
    for (int i = 0; i < 30 && cb.Count("release:Plant.Line1.Counter") == 0; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cb.Count("active:Plant.Line1.Counter=0"), 1);
    EXPECT_EQ(cb.Count("release:Plant.Line1.Counter"), 1);
    EXPECT_EQ(cb.Count("release:Plant.Line1.Temp"), 0) << "the other session still holds it";
    EXPECT_EQ(cb.disconnects.load(), 1);
    // The channel is still open but the session is gone, so the read is refused with a status.
    ASSERT_TRUE(c.Call(read, rr, 634));
    EXPECT_EQ(rr.responseHeader.serviceResult, st::BadSessionIdInvalid);
}

TEST_F(ServerTest, SessionsAndStatisticsFollowClients) {
    Start();
    VARIANT v{};
    // Statistic 1 is the count of connected clients these tests follow; it starts at 0.
    ASSERT_EQ(tk.GetStatistic(1, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 0);
    loadclient::Client a, b;
    ASSERT_TRUE(a.Connect("127.0.0.1", port) && a.OpenSession());
    ASSERT_TRUE(b.Connect("127.0.0.1", port) && b.OpenSession());
    tk.GetStatistic(1, &v);
    EXPECT_EQ(v.lVal, 2);
    EXPECT_EQ(tk.IsServerInUse(), 1);
    ua::CloseSessionRequest close;
    ua::CloseSessionResponse closed;
    // Closing a session lowers the count at once, while b remains.
    ASSERT_TRUE(a.Call(close, closed, 476));
    tk.GetStatistic(1, &v);
    EXPECT_EQ(v.lVal, 1);
}

// The number of connected clients follows a client that goes away without closing its session
// (killed, or its socket dropped) as soon as the connection closes, not when the session times
// out a minute later; the session itself waits for the client to come back meanwhile.
TEST_F(ServerTest, TheClientCountDropsWithTheConnection) {
    Start();
    auto connected = [this] {
        VARIANT v{};
        tk.GetStatistic(1, &v);
        return v.lVal;
    };
    // Polls up to 150 × 20 ms = 3 s for the count and returns whatever it is then.
    auto waitFor = [&](long count) {
        for (int i = 0; i < 150 && connected() != count; ++i)
            std::this_thread::sleep_for(20ms);
        return connected();
    };
    loadclient::Client a, b;
    ASSERT_TRUE(a.Connect("127.0.0.1", port) && a.OpenSession());
    ASSERT_TRUE(b.Connect("127.0.0.1", port) && b.OpenSession());
    ASSERT_EQ(connected(), 2);
    // Only the socket closes; the count must drop while the session still exists.
    a.Close();  // the socket closes; no CloseSession
    EXPECT_EQ(waitFor(1), 1);
    EXPECT_EQ(tk.IsServerInUse(), 1);

    // node-opcua ending at once with a subscription open.
    std::atomic<bool> done{false};
    long seen = 0;
    std::string out;
    // Runs the script on its own thread so this thread can sample the count while the script is
    // connected.
    std::thread node([&] {
        out = Node("vanish.js");
        done = true;
    });
    while (!done) {
        // Keeps the highest count seen; b plus the script make 2.
        seen = std::max<long>(seen, connected());
        std::this_thread::sleep_for(20ms);
    }
    node.join();
    EXPECT_TRUE(Has(out, R"({"connected":true})")) << out;
    EXPECT_EQ(seen, 2) << "node-opcua was counted while connected";
    EXPECT_EQ(waitFor(1), 1) << "within three seconds of the process's end";
    b.Close();
    EXPECT_EQ(waitFor(0), 0);
}

TEST_F(ServerTest, LimitsAnswerWithTheirStatus) {
    server::Settings s;
    // Each limit is set one above or at what the test uses, so the next request crosses it.
    s.maxSessions = 1;
    s.maxSubscriptionsPerSession = 1;
    s.maxMonitoredItemsPerSubscription = 2;
    s.maxNodesPerRequest = 3;
    Start(s);
    loadclient::Client a, b;
    ASSERT_TRUE(a.Connect("127.0.0.1", port) && a.OpenSession());
    ASSERT_TRUE(b.Connect("127.0.0.1", port));
    ua::CreateSessionRequest cs;
    ua::CreateSessionResponse csr;
    ASSERT_TRUE(b.Call(cs, csr, 464));
    EXPECT_EQ(csr.responseHeader.serviceResult, st::BadTooManySessions);

    ua::CreateSubscriptionRequest sub;
    sub.requestedPublishingInterval = 100;
    ua::CreateSubscriptionResponse subr;
    ASSERT_TRUE(a.Call(sub, subr, 790));
    EXPECT_EQ(subr.responseHeader.serviceResult, 0u);
    ua::CreateSubscriptionResponse sub2;
    ASSERT_TRUE(a.Call(sub, sub2, 790));
    EXPECT_EQ(sub2.responseHeader.serviceResult, st::BadTooManySubscriptions);

    ua::CreateMonitoredItemsRequest mi;
    mi.subscriptionId = subr.subscriptionId;
    for (const char* n : {"Temp", "Name", "Counter"}) {
        ua::MonitoredItemCreateRequest c;
        c.itemToMonitor.nodeId = ua::NodeId(1, std::string("Plant.Line1.") + n);
        c.requestedParameters.samplingInterval = 100;
        mi.itemsToCreate.push_back(c);
    }
    ua::CreateMonitoredItemsResponse mir;
    ASSERT_TRUE(a.Call(mi, mir, 754));
    ASSERT_EQ(mir.results.size(), 3u);
    EXPECT_EQ(mir.results[0].statusCode, 0u);
    EXPECT_EQ(mir.results[1].statusCode, 0u);
    // The third item is refused before reaching CreateItem, so Counter is never created.
    EXPECT_EQ(mir.results[2].statusCode, st::BadTooManyMonitoredItems);
    EXPECT_EQ(cb.Count("create:Plant.Line1.Counter"), 0);

    ua::ReadRequest read;
    for (int i = 0; i < 4; ++i)
        read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(0, 2258), 13, {}, {}});
    ua::ReadResponse rr;
    ASSERT_TRUE(a.Call(read, rr, 634));
    // Four nodes against a limit of 3 refuse the whole request, not just the extra node.
    EXPECT_EQ(rr.responseHeader.serviceResult, st::BadTooManyOperations);
}

// Raw messages that a broken or hostile peer might send; the server answers with an error
// or closes, and goes on serving others.
TEST_F(ServerTest, MalformedMessagesAreRefused) {
    server::Settings s;
    s.maxMessageSize = 64 * 1024;
    s.maxChunkCount = 4;
    Start(s);
    // Builds one raw chunk: "MSG", the chunk type, a size placeholder, then channel id, token id,
    // sequence number and request id 99, followed by the body. The size field at offset 4 is
    // filled once the whole message is known.
    auto msg = [](loadclient::Client& c, char chunk, std::uint32_t seq, const std::string& body) {
        std::string m("MSG");
        m.push_back(chunk);
        m.append(4, '\0');
        ua::Writer w(m);
        w.UInt32(c.ChannelId());
        w.UInt32(c.TokenId());
        w.UInt32(seq);
        w.UInt32(99);
        m += body;
        auto n = static_cast<std::uint32_t>(m.size());
        std::memcpy(&m[4], &n, 4);
        return m;
    };
    struct Case {
        const char* name;
        std::function<std::string(loadclient::Client&)> bytes;
        bool expectFault;  // a ServiceFault on an open channel rather than ERR and close
        ua::StatusCode status;
    };
    std::vector<Case> cases = {
        {"unknown service",
         [&](auto& c) {
             // The body names a service the server does not implement, padded with zeros.
             return msg(c, 'F', c.NextSequence(), std::string("\x01\x00\x39\x30", 4) + std::string(40, '\0'));
         },
         true, st::BadServiceUnsupported},
        {"truncated request",
         [&](auto& c) { return msg(c, 'F', c.NextSequence(), std::string("\x01\x00\x77\x02\x00", 5)); }, true,
         st::BadDecodingError},
        {"wrong sequence number",
         [&](auto& c) { return msg(c, 'F', c.NextSequence() + 5, std::string("\x01\x00\x77\x02", 4)); },
         false, st::BadSequenceNumberInvalid},
        {"oversized chunk",
         [&](auto& c) {
             std::string m = msg(c, 'F', c.NextSequence(), "");
             // Overwrites the size field with 1 << 30, far beyond the 64 KiB maximum.
             std::uint32_t n = 1u << 30;
             std::memcpy(&m[4], &n, 4);
             return m;
         },
         false, st::BadTcpMessageTooLarge},
        {"too many chunks",
         [&](auto& c) {
             std::string all;
             // Six intermediate chunks against a maximum of 4 chunks per message.
             for (int i = 0; i < 6; ++i)
                 all += msg(c, 'C', c.NextSequence(), std::string(100, 'x'));
             return all;
         },
         false, st::BadTcpMessageTooLarge},
        {"wrong channel",
         [&](auto& c) {
             std::string m = msg(c, 'F', c.NextSequence(), "");
             // Byte 8 is the first byte of the channel id, so the flip names a channel that does
             // not exist.
             m[8] ^= 0x55;
             return m;
         },
         false, st::BadTcpSecureChannelUnknown},
        {"unknown message type", [&](auto&) { return std::string("XYZF\x08\x00\x00\x00", 8); }, false,
         st::BadTcpMessageTypeInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case, since the cases that end in ERR close the connection.
        loadclient::Client client;
        ASSERT_TRUE(client.Connect("127.0.0.1", port));
        ASSERT_TRUE(client.SendRaw(c.bytes(client)));
        std::string reply;
        ASSERT_TRUE(client.ReceiveRaw(&reply));
        ua::Reader r(reply);
        // Skips the 8-byte message header. A fault then skips 16 more bytes (channel, token,
        // sequence and request id) before the type id and body.
        r.Skip(8);
        if (c.expectFault) {
            ASSERT_EQ(reply.substr(0, 3), "MSG");
            r.Skip(16);
            EXPECT_TRUE(r.NodeId().Is(397));
            ua::ServiceFault f;
            ua::Decode(r, f);
            EXPECT_EQ(f.responseHeader.serviceResult, c.status);
        } else {
            ASSERT_EQ(reply.substr(0, 3), "ERR");
            EXPECT_EQ(r.UInt32(), c.status);
            std::string more;
            // Waits 2000 ms for more data and expects the closed connection to give none.
            EXPECT_FALSE(client.ReceiveRaw(&more, 2000)) << "the connection should be closed";
        }
    }
    // The server still serves a well-behaved client.
    loadclient::Client good;
    // After all the refused connections a new client can still open a session.
    ASSERT_TRUE(good.Connect("127.0.0.1", port));
    EXPECT_TRUE(good.OpenSession());
}

TEST_F(ServerTest, RequestsWithoutASessionAreRefused) {
    Start();
    loadclient::Client c;
    // A channel without a session; the read is refused and never reaches CreateItem.
    ASSERT_TRUE(c.Connect("127.0.0.1", port));
    ua::ReadRequest read;
    read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(1, "Plant.Line1.Temp"), 13, {}, {}});
    ua::ReadResponse rr;
    ASSERT_TRUE(c.Call(read, rr, 634));
    EXPECT_EQ(rr.responseHeader.serviceResult, st::BadSessionIdInvalid);
    EXPECT_EQ(cb.Count("create:Plant.Line1.Temp"), 0);
}

TEST_F(ServerTest, CacheReadsServeFreshDataAndDeviceReadsGoToTheCallback) {
    Start();
    loadclient::Client c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    ua::ReadRequest read;
    read.nodesToRead.push_back(ua::ReadValueId{ua::NodeId(1, "Plant.Line1.Temp"), 13, {}, {}});
    // maxAge 0 forces a device read, counted by the fake's ReadItem.
    read.maxAge = 0;
    ua::ReadResponse rr;
    ASSERT_TRUE(c.Call(read, rr, 634));
    EXPECT_EQ(cb.deviceReads.load(), 1);
    // Temp's timestamp dates from Start, well inside an hour.
    read.maxAge = 3600000;  // Temp's data is fresh: served from the item
    ASSERT_TRUE(c.Call(read, rr, 634));
    EXPECT_EQ(cb.deviceReads.load(), 1);
    ASSERT_EQ(rr.results.size(), 1u);
    EXPECT_EQ(rr.results[0].value.d, 21.5);
    // The item stays created after the read because the session keeps it.
    EXPECT_EQ(cb.Count("create:Plant.Line1.Temp"), 1) << "the session holds what it read";
}

TEST_F(ServerTest, TraceFileRollsOver) {
    Start();
    // The process id in the directory name keeps concurrent runs apart.
    auto dir = std::filesystem::temp_directory_path() / ("opc_trace_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "trace.log").string();
    // With 400 as the size argument, five sessions' traces are expected to spill into path +
    // ".prev", leaving the current file under 600 bytes.
    ASSERT_TRUE(tk.SetTraceInfo(1, 1, path, 400));
    for (int i = 0; i < 5; ++i) {
        loadclient::Client c;
        ASSERT_TRUE(c.Connect("127.0.0.1", port) && c.OpenSession());
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(std::filesystem::exists(path + ".prev"));
    EXPECT_LT(std::filesystem::file_size(path), 600u);
    std::ifstream prev(path + ".prev");
    std::string old((std::istreambuf_iterator<char>(prev)), {});
    // The line may sit in either file, so both are searched together.
    EXPECT_TRUE(Has(old + text, "ActivateSession handle=")) << old << text;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalis::opc::test
