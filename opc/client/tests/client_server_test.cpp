// The client layer against our own server program (lumabridge, in a process of its own) with
// items from net-snmp's snmpd through the engine: browse, properties, data changes, device and
// cache reads, writes with the agent's answers, the update rate the server grants, and the
// server stopped in the middle of a session and started again.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "opc/client/tests/child_process.h"
#include "opc/client/tests/test_sink.h"
#include "platform/testing/port_holder.h"
#include "server_env.h"
#include "server_processes.h"
#include "snmpd_fixture.h"

using namespace orvalis::opc::client;
using namespace orvalis::opc::client::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvalis::server::test::DeviceSpec;
using orvalis::server::test::ServerEnv;
using orvalis::server::test::Tag;

namespace {

constexpr const char* kAgent = "127.0.0.161";
constexpr const char* kSilent = "127.0.0.169";  // nothing answers there
// The lumabridge OPC UA port; SetUp checks it is free before the server starts.
constexpr std::uint16_t kPort = 48501;

// sysLocation comes from the configuration (read-only then); the private community may write
// sysContact.
std::string AgentConfiguration() {
    // Both communities are limited to loopback, where the agent and the server both live.
    return "rocommunity public 127.0.0.0/8\n"
           "rwcommunity private 127.0.0.0/8\n"
           "sysLocation Plant 1\n"
           "sysName edge-agent\n";
}

// Each test builds its own environment, snmpd agent and server process, so a restart or a write in
// one test does not reach another.
class ClientServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // The runtime directory sits next to the data directory of this test's environment.
        runtime = env.DataDir().parent_path() / "run";
        orvalis::server::test::UseRuntimeDir(runtime);
        env.RegisterAllComponents();
        // Fails the test at once when another process holds the port, instead of later with a
        // server that cannot listen.
        orvalis::testing::RequirePortsFree(orvalis::testing::Transport::Tcp, "127.0.0.1", kPort);
        env.SetEngineValue("OpcUaPort", std::to_string(kPort));
        env.SetEngineValue("OpcUaAddress", "127.0.0.1");
        // The SNMP trace goes beside the data directory, where it can be read after a failure.
        env.SetEngineValue("SnmpTraceFilePath", (env.DataDir().parent_path() / "server.log").string());
        DeviceSpec edge;
        edge.name = "Edge";
        edge.address = kAgent;
        edge.community = "private";
        // 500 ms with one retry keeps a refused or lost request short.
        edge.timeOut = 500;
        edge.retries = 1;
        // The tags with a fourth argument of 0 are the ones the tests expect to accept writes;
        // sysName, without it, is expected to be OPC_READABLE only and to refuse writes with
        // OPC_E_BADRIGHTS.
        edge.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", 4));
        edge.tags.push_back(Tag("sysUpTime", ".1.3.6.1.2.1.1.3.0", 11));
        edge.tags.push_back(Tag("sysContact", ".1.3.6.1.2.1.1.4.0", 4, 0));
        edge.tags.push_back(Tag("sysLocation", ".1.3.6.1.2.1.1.6.0", 4, 0));
        edge.tags.push_back(Tag("sysServices", ".1.3.6.1.2.1.1.7.0", 1, 0));
        // A device at an address where nothing answers; its item is expected to report a
        // communication failure rather than fail to be added.
        DeviceSpec gone;
        gone.name = "Gone";
        gone.address = kSilent;
        gone.timeOut = 200;
        gone.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", 4));
        env.WriteConfiguration({edge, gone});
        ASSERT_TRUE(StartServer());
    }

    // Starts the server without waiting for any output text and then polls for a session up to 150
    // times, 100 ms apart, about 15 s in all. It is also called after Stop to restart on the same
    // configuration.
    bool StartServer() {
        server = std::make_unique<ChildProcess>();
        if (!server->Start({LUMABRIDGE_PATH, "--service"}, {}, "", 1s))
            return false;
        // Ready when it takes a session.
        for (int i = 0; i < 150; ++i) {
            ComPtr<IOPCServer> probe = Connect();
            if (probe)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        // Drain hands back what the child wrote, so the failure shows the server's own messages.
        ADD_FAILURE() << "the server did not take a session:\n" << server->Drain();
        return false;
    }
    // Connect returns a null pointer when no session is made; the HRESULT is not checked.
    ComPtr<IOPCServer> Connect() {
        ServerConnectionOptions o;
        o.location = "127.0.0.1";
        o.port = kPort;
        // The short reconnect interval lets a subscription come back soon after a restart.
        o.reconnectInterval = 300ms;
        ComPtr<IOPCServer> s;
        CreateOpcServerConnection(o, s.ReleaseAndGetAddressOf());
        return s;
    }

    // Engine ports 33400 to 33502 are this test's.
    ServerEnv env{33400};
    // Members are built in declaration order, so env exists before the agent and both before SetUp
    // starts the server.
    orvalis::snmp::test::SnmpdAgent agent{kAgent, AgentConfiguration(), 1};
    fs::path runtime;
    // Held through a pointer so that StartServer can replace the stopped process with a new one.
    std::unique_ptr<ChildProcess> server;
};

TEST_F(ClientServer, BrowsesAndReadsPropertiesOfTheConfiguredTags) {
    auto opc = Connect();
    ASSERT_TRUE(opc);
    ComPtr<IOPCBrowseServerAddressSpace> browse;
    ASSERT_EQ(opc.As(IID_IOPCBrowseServerAddressSpace, &browse), S_OK);
    auto devices = Names(browse.Get(), OPC_BRANCH);
    EXPECT_NE(std::find(devices.begin(), devices.end(), "Edge"), devices.end());
    EXPECT_NE(std::find(devices.begin(), devices.end(), "Gone"), devices.end());
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Edge"), S_OK);
    // The "sys*" pattern keeps only the tag leaves.
    auto tags = Names(browse.Get(), OPC_LEAF, "sys*");
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags,
              (std::vector<std::string>{"sysContact", "sysLocation", "sysName", "sysServices", "sysUpTime"}));
    LPWSTR id = nullptr;
    ASSERT_EQ(browse->GetItemID(const_cast<char*>("sysName"), &id), S_OK);
    EXPECT_STREQ(id, "Edge.sysName");
    CoTaskMemFree(id);

    ComPtr<IOPCItemProperties> props;
    ASSERT_EQ(opc.As(IID_IOPCItemProperties, &props), S_OK);
    HRESULT hr;
    // The values follow the order of the requested ids.
    auto v = Properties(props.Get(), "Edge.sysName", {1, 5, 5003, 5005}, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(v[0].iVal, VT_BSTR);
    // 1 is OPC_READABLE, matching the rights reported for sysName when it is added.
    EXPECT_EQ(v[1].lVal, 1);
    // Property 5003 carries the tag's OID from the configuration.
    EXPECT_EQ(Text(v[2]), ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(v[3].lVal, 3);
    v = Properties(props.Get(), "Edge.sysContact", {5}, &hr);
    EXPECT_EQ(v[0].lVal, 3);
    // A folder answers 5005 though it is no item.
    v = Properties(props.Get(), "Edge", {5005}, &hr);
    EXPECT_EQ(v[0].lVal, 1);  // an SNMP device's folder
    Properties(props.Get(), "Edge.noSuchTag", {1}, &hr);
    EXPECT_EQ(hr, OPC_E_UNKNOWNITEMID);
}

TEST_F(ClientServer, ValuesChangeAreReadAndWritten) {
    auto opc = Connect();
    ASSERT_TRUE(opc);
    TestGroup g(opc.Get(), 500);
    ASSERT_TRUE(SUCCEEDED(g.hr));
    std::vector<OPCHANDLE> h;
    // Gone.sysName is added with S_OK although its agent is silent; the failure shows in its
    // quality instead.
    auto errors = g.Add({"Edge.sysUpTime", "Edge.sysName", "Edge.sysContact", "Edge.sysLocation",
                         "Edge.sysServices", "Gone.sysName", "Edge.noSuchTag", "Edge"},
                        &h);
    EXPECT_EQ(errors, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, OPC_E_UNKNOWNITEMID,
                                            OPC_E_UNKNOWNITEMID}));
    EXPECT_EQ(g.canonical[1], VT_BSTR);
    EXPECT_EQ(g.rights[1], OPC_READABLE);
    EXPECT_EQ(g.rights[2], OPC_READABLE | OPC_WRITEABLE);

    // Two good updates of sysUpTime show that polling runs; 20 s allows for agent and engine
    // start-up.
    ASSERT_TRUE(g.sink->WaitFor(
        [](TestSink& s) { return s.seen[0].count >= 2 && s.seen[0].quality == OPC_QUALITY_GOOD; }, 20s));
    ASSERT_TRUE(
        g.sink->WaitFor([](TestSink& s) { return s.seen[5].quality == OPC_QUALITY_COMM_FAILURE; }, 20s));
    // An item that has never been read carries no value, only its failure quality.
    EXPECT_EQ(g.sink->Get(5).value.vt, VT_EMPTY);

    Variant v;
    WORD q = 0;
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[1], &v, &q), S_OK);
    EXPECT_EQ(q, OPC_QUALITY_GOOD);
    EXPECT_EQ(Text(v), "edge-agent");
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[1], &v, &q), S_OK);
    EXPECT_EQ(Text(v), "edge-agent");
    // The call succeeds; the failure is in the quality, not in the HRESULT.
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[5], &v, &q), S_OK);
    EXPECT_EQ(q, OPC_QUALITY_COMM_FAILURE);

    // The agent takes sysContact, refuses sysLocation and sysServices; texts that are no number
    // and read-only items never reach it.
    HRESULT call;
    // Per item: sysContact is written; the agent refuses sysLocation, which comes from its
    // configuration, and sysServices, both giving S_FALSE; "seventy" does not convert to a number;
    // sysName is read-only.
    auto w = g.Write(
        {h[2], h[3], h[4], h[4], h[1]},
        {Variant("ops desk"), Variant("Plant 2"), Variant("72"), Variant("seventy"), Variant("x")}, &call);
    EXPECT_EQ(call, S_FALSE);
    EXPECT_EQ(w, (std::vector<HRESULT>{S_OK, S_FALSE, S_FALSE, DISP_E_TYPEMISMATCH, OPC_E_BADRIGHTS}));
    // A device read confirms that the agent stored the new sysContact.
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[2], &v, &q), S_OK);
    EXPECT_EQ(Text(v), "ops desk");

    // The server grants no faster rate than its items are polled at.
    DWORD requested = 1, revised = 0;
    // Rate 1 asks for more than the server grants.
    EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr),
              OPC_S_UNSUPPORTEDRATE);
    EXPECT_GT(revised, 1u);
}

TEST_F(ClientServer, ValuesResumeAfterTheServerIsRestarted) {
    auto opc = Connect();
    ASSERT_TRUE(opc);
    TestGroup g(opc.Get(), 500);
    std::vector<OPCHANDLE> h;
    g.Add({"Edge.sysUpTime", "Edge.sysName"}, &h);
    ASSERT_TRUE(g.sink->WaitFor(
        [](TestSink& s) { return s.seen[0].count >= 2 && s.seen[0].quality == OPC_QUALITY_GOOD; }, 20s));

    // The session stays open on the client while its server is gone.
    server->Stop();
    ASSERT_TRUE(
        g.sink->WaitFor([](TestSink& s) { return s.seen[0].quality == OPC_QUALITY_COMM_FAILURE; }, 15s));
    EXPECT_EQ(g.sink->Get(1).quality, OPC_QUALITY_COMM_FAILURE);
    Variant v;
    WORD q;
    // While the server is down, even a cache read fails with RPC_E_DISCONNECTED.
    EXPECT_EQ(g.ReadOne(OPC_DS_CACHE, h[1], &v, &q), RPC_E_DISCONNECTED);

    // The same environment and configuration, so the item ids are unchanged.
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(g.sink->WaitFor(
        [](TestSink& s) {
            return s.seen[0].quality == OPC_QUALITY_GOOD && s.seen[1].quality == OPC_QUALITY_GOOD;
        },
        30s));
    // The count after recovery is saved, so the next wait proves that new values arrive, not just
    // a good quality.
    int count = g.sink->Get(0).count;
    ASSERT_TRUE(g.sink->WaitFor([&](TestSink& s) { return s.seen[0].count > count; }, 20s));
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[1], &v, &q), S_OK);
    EXPECT_EQ(Text(v), "edge-agent");
}

}  // namespace
