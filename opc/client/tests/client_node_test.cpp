// The client layer against an OPC UA server we did not write: node-opcua with a small address
// space (node/server.js), so that the client is not tuned to our own server's habits.
#include <gtest/gtest.h>

#include <filesystem>

#include "opc/client/tests/child_process.h"
#include "opc/client/tests/test_sink.h"
#include "platform/testing/port_holder.h"

using namespace orvalis::opc::client;
using namespace orvalis::opc::client::test;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kPort = 48511;

class NodeServer {
  public:
    bool Start() {
        // The directory must exist before node starts, because XDG_CONFIG_HOME below points the
        // child's configuration at it; create_directories does nothing when it is already there.
        std::filesystem::create_directories(OPC_CLIENT_NODE_HOME);
        // Starts `node server.js <port>` through ChildProcess with one extra environment entry,
        // the text "READY" and a 60 s limit, and reports whether that start succeeded.
        return process.Start({"node", std::string(OPC_CLIENT_NODE_DIR) + "/server.js", std::to_string(kPort)},
                             {std::string("XDG_CONFIG_HOME=") + OPC_CLIENT_NODE_HOME}, "READY", 60s);
    }
    // Its collected output is printed by SetUpTestSuite when the start fails.
    ChildProcess process;
};

class ClientNode : public ::testing::Test {
  protected:
    // One node-opcua server serves the whole suite. Setup never fails here: a missing install
    // leaves node_ null, a taken port fills portTaken_, and a failed start prints the child's
    // output and resets node_ to null. SetUp then turns each of these into a failed test with its
    // own message.
    static void SetUpTestSuite() {
        // The install is checked before the port, so a machine without node-opcua gets the install
        // message.
        if (!std::filesystem::exists(std::string(OPC_CLIENT_NODE_DIR) + "/node_modules/node-opcua"))
            return;
        // The line naming the holder of the port, when it is taken, instead of node-opcua's error.
        if (const std::string taken =
                orvalis::testing::PortTaken(orvalis::testing::Transport::Tcp, "0.0.0.0", kPort);
            !taken.empty()) {
            portTaken_ = taken;
            return;
        }
        // Held as a raw static pointer so that it outlives the single tests; TearDownTestSuite
        // deletes it, and deleting null there is harmless.
        node_ = new NodeServer;
        if (!node_->Start()) {
            std::fprintf(stderr, "node-opcua server did not start:\n%s\n", node_->process.output.c_str());
            delete node_;
            node_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete node_;
        node_ = nullptr;
    }
    void SetUp() override {
        // Checked first, so a taken port is reported by the name of its holder rather than as a
        // server that did not start.
        ASSERT_EQ(portTaken_, "");
        ASSERT_TRUE(node_)
            << "node-opcua is not installed (npm ci in opc/client/tests/node) or did not start";
        ServerConnectionOptions o;
        o.location = "localhost";  // a name, not an address: the remote path
        o.port = kPort;
        o.connectTimeout = 5000ms;
        std::string error;
        // Each test gets a fresh connection; error carries the client's text when the connection
        // fails.
        HRESULT hr = CreateOpcServerConnection(o, server_.ReleaseAndGetAddressOf(), &error);
        ASSERT_EQ(hr, S_OK) << error;
    }
    static NodeServer* node_;
    static std::string portTaken_;
    ComPtr<IOPCServer> server_;
};
NodeServer* ClientNode::node_ = nullptr;
std::string ClientNode::portTaken_;

TEST_F(ClientNode, BrowsesItsOwnObjectsButNotTheStandardOnes) {
    ComPtr<IOPCBrowseServerAddressSpace> browse;
    ASSERT_EQ(server_.As(IID_IOPCBrowseServerAddressSpace, &browse), S_OK);
    // The Server object (namespace 0) is not part of the item space.
    EXPECT_EQ(Names(browse.Get(), OPC_BRANCH), std::vector<std::string>{"Plant"});
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Plant"), S_OK);
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Line1"), S_OK);
    auto leaves = Names(browse.Get(), OPC_LEAF);
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<std::string>{"Counter", "Name", "Pressure", "Setpoint", "Temp"}));
    LPWSTR id = nullptr;
    // GetItemID takes a non-const char*, hence the cast on a literal.
    ASSERT_EQ(browse->GetItemID(const_cast<char*>("Temp"), &id), S_OK);
    EXPECT_STREQ(id, "Plant.Line1.Temp");
    CoTaskMemFree(id);
    // A node whose id is not a text in the item namespace keeps its NodeId form.
    ASSERT_EQ(browse->GetItemID(const_cast<char*>("Pressure"), &id), S_OK);
    EXPECT_STREQ(id, "ns=1;i=1001");
    CoTaskMemFree(id);
    // Browsing to the empty name returns to the top, so the flat listing covers every item: the
    // five leaves of Line1.
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, ""), S_OK);
    auto flat = Names(browse.Get(), OPC_FLAT);
    EXPECT_EQ(flat.size(), 5u);

    ComPtr<IOPCItemProperties> props;
    ASSERT_EQ(server_.As(IID_IOPCItemProperties, &props), S_OK);
    HRESULT hr;
    // The values come back in the order of the requested ids, so v[0] answers 1, v[1] answers 2,
    // and so on.
    auto v = Properties(props.Get(), "Plant.Line1.Setpoint", {1, 2, 5, 5000}, &hr);
    ASSERT_EQ(hr, S_OK);
    // Property 1 holds a VARTYPE, read through iVal.
    EXPECT_EQ(v[0].iVal, VT_I4);
    EXPECT_EQ(v[1].lVal, 5);
    // 3 is OPC_READABLE | OPC_WRITEABLE.
    EXPECT_EQ(v[2].lVal, 3);
    EXPECT_EQ(Text(v[3]), "The Setpoint");
    // An item can be named by its NodeId form as well as by a dotted path.
    v = Properties(props.Get(), "ns=1;i=1001", {1, 5}, &hr);
    EXPECT_EQ(v[0].iVal, VT_R4);
    EXPECT_EQ(v[1].lVal, 1);
    // An unknown item fails the whole call, not a single property.
    Properties(props.Get(), "Plant.Line1.Nothing", {1}, &hr);
    EXPECT_EQ(hr, OPC_E_UNKNOWNITEMID);
}

TEST_F(ClientNode, ItemsChangeReadAndWrite) {
    TestGroup g(server_.Get(), 100);
    ASSERT_TRUE(SUCCEEDED(g.hr));
    std::vector<OPCHANDLE> h;
    // Seven ids: the last two fail, one a leaf that does not exist and one a folder, which is no
    // item.
    auto errors = g.Add({"Plant.Line1.Temp", "Plant.Line1.Name", "Plant.Line1.Counter",
                         "Plant.Line1.Setpoint", "ns=1;i=1001", "Plant.Line1.Nothing", "Plant.Line1"},
                        &h);
    EXPECT_EQ(errors,
              (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, S_OK, OPC_E_UNKNOWNITEMID, OPC_E_UNKNOWNITEMID}));
    EXPECT_EQ(g.canonical[4], VT_R4);

    // seen is indexed by the order of Add, so 2 is Counter; three reports show that its value
    // keeps changing.
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[2].count >= 3; }));
    EXPECT_EQ(g.sink->Get(2).quality, OPC_QUALITY_GOOD);
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[4].count >= 1; }));
    EXPECT_FLOAT_EQ(g.sink->Get(4).value.fltVal, 1.25f);

    Variant v;
    WORD q = 0;
    // A device read asks the server now; a cache read returns what the subscription last
    // delivered.
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[1], &v, &q), S_OK);
    EXPECT_EQ(Text(v), "Mixer");
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[0], &v, &q), S_OK);
    EXPECT_EQ(v.dblVal, 21.5);

    HRESULT call;
    // Texts are converted to each item's type before sending: "23.5" fits Temp, "hot" does not
    // convert, the server refuses "-3" for Setpoint as out of range, "42" is taken, and Name is
    // read-only.
    auto w = g.Write({h[0], h[0], h[3], h[3], h[1]},
                     {Variant("23.5"), Variant("hot"), Variant("-3"), Variant("42"), Variant("x")}, &call);
    // S_FALSE at call level means at least one item failed.
    EXPECT_EQ(call, S_FALSE);
    EXPECT_EQ(w, (std::vector<HRESULT>{S_OK, DISP_E_TYPEMISMATCH, OPC_E_RANGE, S_OK, OPC_E_BADRIGHTS}));
    // Device reads prove that the accepted writes reached the server.
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[3], &v, &q), S_OK);
    EXPECT_EQ(v.lVal, 42);
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[0], &v, &q), S_OK);
    EXPECT_EQ(v.dblVal, 23.5);
}

TEST_F(ClientNode, UpdateRateIsRevisedByTheServer) {
    TestGroup g(server_.Get(), 1);
    ASSERT_TRUE(SUCCEEDED(g.hr));
    EXPECT_GT(g.revised, 1u);  // node-opcua publishes no faster than its own minimum
    DWORD requested = 2, revised = 0;
    // Any revision of the requested rate comes back as OPC_S_UNSUPPORTEDRATE, with the granted
    // rate in revised.
    EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr),
              OPC_S_UNSUPPORTEDRATE);
    EXPECT_GT(revised, 2u);
    requested = 1000;
    // A rate the server can meet is granted unchanged, with S_OK.
    EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(revised, 1000u);

    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server_->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
    EXPECT_NE(std::string(status->szVendorInfo).find("TestServer"), std::string::npos);
    EXPECT_EQ(status->wMajorVersion, 2);
    // The vendor text and the structure are freed separately, text first.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

}  // namespace
