// The client layer against the toolkit's own OPC UA server in this process, over a fake address
// space (opc/tests/fake_callback.h): browse, properties, items, reads, writes, data changes,
// update rates, a server that goes away and comes back, and servers that cannot be reached.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "opc/client/tests/test_sink.h"
#include "opc/tests/fake_callback.h"
#include "opc/toolkit/tk_server.h"
#include "platform/testing/own_network.h"

using namespace orvalis::opc;
using namespace orvalis::opc::client;
using namespace orvalis::opc::client::test;
using namespace std::chrono_literals;

namespace {

// The port of the restart test: a server that comes back must come back where it was.
constexpr std::uint16_t kRestartPort = 48505;

// cb is declared before tk, so it is built first and destroyed after tk; the server never outlives
// its callback object.
struct ToolkitServer {
    orvalis::opc::test::FakeCallback cb;
    CTKServerInterface tk;
    // Port 0 leaves the choice to the server; callers read the port in use from tk.GetPort().
    explicit ToolkitServer(std::uint16_t port = 0) {
        server::Settings s;
        s.bindAddress = "127.0.0.1";
        s.port = port;
        s.hostName = "127.0.0.1";
        tk.SetSettings(s);
        // Runs in this process; the fixture connects to it over loopback once the constructor
        // returns.
        tk.Initialize(nullptr, GUID_NULL, "Kestrel OPC Server");
        tk.SetCallbackObject(&cb);
        tk.SetStatus(OPC_STATUS_RUNNING);
    }
};

// hr and error are optional outputs; the returned pointer is null when the connection fails.
ComPtr<IOPCServer> Connect(std::uint16_t port, HRESULT* hr = nullptr, std::string* error = nullptr) {
    ServerConnectionOptions o;
    o.location = "127.0.0.1";
    o.port = port;
    // A short reconnect interval, which the restart test's waits depend on.
    o.reconnectInterval = 200ms;
    ComPtr<IOPCServer> server;
    HRESULT r = CreateOpcServerConnection(o, server.ReleaseAndGetAddressOf(), error);
    if (hr)
        *hr = r;
    return server;
}

class ClientToolkit : public ::testing::Test {
  protected:
    void SetUp() override {
        // Connects to whatever port the fresh server got.
        server_ = Connect(tk_.tk.GetPort());
        ASSERT_TRUE(server_);
    }
    ToolkitServer tk_;
    ComPtr<IOPCServer> server_;
};

TEST_F(ClientToolkit, BrowsesTheHierarchyAndFindsItemIds) {
    ComPtr<IOPCBrowseServerAddressSpace> browse;
    ASSERT_EQ(server_.As(IID_IOPCBrowseServerAddressSpace, &browse), S_OK);
    OPCNAMESPACETYPE ns = 0;
    EXPECT_EQ(browse->QueryOrganization(&ns), S_OK);
    EXPECT_EQ(ns, OPC_NS_HIERARCHIAL);

    EXPECT_EQ(Names(browse.Get(), OPC_BRANCH), std::vector<std::string>{"Plant"});
    EXPECT_TRUE(Names(browse.Get(), OPC_LEAF).empty());
    // Already at the top, so there is nothing to go up to.
    EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, ""), E_FAIL);  // already at the top
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Plant"), S_OK);
    EXPECT_EQ(Names(browse.Get(), OPC_BRANCH), std::vector<std::string>{"Line1"});
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Line1"), S_OK);
    auto leaves = Names(browse.Get(), OPC_LEAF);
    std::sort(leaves.begin(), leaves.end());
    EXPECT_EQ(leaves, (std::vector<std::string>{"Counter", "Down", "Name", "Setpoint", "Temp"}));
    // The pattern keeps names starting with N or S; the order is as the server returns it, without
    // sorting.
    EXPECT_EQ(Names(browse.Get(), OPC_LEAF, "[NS]*"), (std::vector<std::string>{"Name", "Setpoint"}));
    EXPECT_NE(browse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Temp"), S_OK);  // an item, not a branch

    LPWSTR id = nullptr;
    ASSERT_EQ(browse->GetItemID(const_cast<char*>("Temp"), &id), S_OK);
    EXPECT_STREQ(id, "Plant.Line1.Temp");
    CoTaskMemFree(id);
    // An empty name gives the id of the current position itself.
    ASSERT_EQ(browse->GetItemID(const_cast<char*>(""), &id), S_OK);
    EXPECT_STREQ(id, "Plant.Line1");
    CoTaskMemFree(id);
    EXPECT_NE(browse->GetItemID(const_cast<char*>("Nope"), &id), S_OK);

    // Two steps up from Line1 return to the top.
    EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, ""), S_OK);
    EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, ""), S_OK);
    auto flat = Names(browse.Get(), OPC_FLAT);
    EXPECT_EQ(flat.size(), 5u);
    EXPECT_NE(std::find(flat.begin(), flat.end(), "Plant.Line1.Setpoint"), flat.end());

    // Straight to a folder by its id; up from there walks the real parents.
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, "Plant.Line1"), S_OK);
    EXPECT_EQ(Names(browse.Get(), OPC_LEAF, "T*"), std::vector<std::string>{"Temp"});
    EXPECT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_UP, ""), S_OK);
    EXPECT_EQ(Names(browse.Get(), OPC_BRANCH), std::vector<std::string>{"Line1"});
    EXPECT_NE(browse->ChangeBrowsePosition(OPC_BROWSE_TO, "No.Such.Folder"), S_OK);

    // Type and access filters: writable items only.
    ASSERT_EQ(browse->ChangeBrowsePosition(OPC_BROWSE_TO, "Plant.Line1"), S_OK);
    ComPtr<IEnumString> e;
    // VT_EMPTY places no limit on the type; OPC_WRITEABLE keeps only items that can be written.
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_LEAF, "*", VT_EMPTY, OPC_WRITEABLE, e.ReleaseAndGetAddressOf()),
              S_OK);
    // At most eight names are fetched; each one returned is freed after copying.
    LPOLESTR s[8];
    ULONG n = 0;
    e->Next(8, s, &n);
    std::vector<std::string> writable(s, s + n);
    for (ULONG i = 0; i < n; ++i)
        CoTaskMemFree(s[i]);
    std::sort(writable.begin(), writable.end());
    EXPECT_EQ(writable, (std::vector<std::string>{"Setpoint", "Temp"}));
}

TEST_F(ClientToolkit, PropertiesComeFromAttributesAndPropertyNodes) {
    ComPtr<IOPCItemProperties> props;
    ASSERT_EQ(server_.As(IID_IOPCItemProperties, &props), S_OK);
    HRESULT hr;
    // Property 1 comes back as VT_I2 holding the VARTYPE; 2 is the value, 4 a date, 5 the rights
    // (3, readable and writable).
    auto v = Properties(props.Get(), "Plant.Line1.Temp", {1, 2, 4, 5, 5000, 5003}, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(v[0].vt, VT_I2);
    EXPECT_EQ(v[0].iVal, VT_R8);
    EXPECT_EQ(v[1].vt, VT_R8);
    EXPECT_EQ(v[1].dblVal, 21.5);
    EXPECT_EQ(v[2].vt, VT_DATE);
    EXPECT_EQ(v[3].lVal, 3);
    EXPECT_EQ(Text(v[4]), "The Temp");
    EXPECT_EQ(Text(v[5]), ".1.3.6.1.2.1.1.Temp");

    v = Properties(props.Get(), "Plant.Line1.Name", {1, 5}, &hr);
    EXPECT_EQ(v[0].iVal, VT_BSTR);
    EXPECT_EQ(v[1].lVal, 1);

    // A folder answers its kind; item properties fail per property.
    std::vector<HRESULT> errors;
    // A mix of answers makes the call S_FALSE, with the per-property codes in errors.
    v = Properties(props.Get(), "Plant.Line1", {5005, 1}, &hr, &errors);
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(v[0].lVal, 4);
    EXPECT_EQ(errors[1], OPC_E_INVALIDPID);

    Properties(props.Get(), "Plant.Line1.Nope", {1}, &hr);
    EXPECT_EQ(hr, OPC_E_UNKNOWNITEMID);

    DWORD count = 0;
    DWORD* ids = nullptr;
    LPWSTR* descriptions = nullptr;
    VARTYPE* types = nullptr;
    // The server allocates the three arrays and each description; all of them are freed below.
    ASSERT_EQ(props->QueryAvailableProperties(const_cast<char*>("Plant.Line1.Temp"), &count, &ids,
                                              &descriptions, &types),
              S_OK);
    std::vector<DWORD> got(ids, ids + count);
    EXPECT_NE(std::find(got.begin(), got.end(), 1u), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), 5003u), got.end());
    for (DWORD i = 0; i < count; ++i)
        CoTaskMemFree(descriptions[i]);
    CoTaskMemFree(ids);
    CoTaskMemFree(descriptions);
    CoTaskMemFree(types);
}

TEST_F(ClientToolkit, ItemsReadWriteAndChange) {
    TestGroup g(server_.Get(), 100);
    ASSERT_TRUE(SUCCEEDED(g.hr));
    std::vector<OPCHANDLE> h;
    // The empty id is rejected as invalid, while ids that name nothing or a folder are unknown.
    auto errors = g.Add({"Plant.Line1.Temp", "Plant.Line1.Name", "Plant.Line1.Counter",
                         "Plant.Line1.Setpoint", "Plant.Line1.Down", "Plant.Line1.Nope", "Plant.Line1", ""},
                        &h);
    EXPECT_EQ(errors, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, S_OK, OPC_E_UNKNOWNITEMID,
                                            OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID}));
    EXPECT_EQ(g.canonical[0], VT_R8);
    EXPECT_EQ(g.canonical[1], VT_BSTR);
    EXPECT_EQ(g.rights[0], OPC_READABLE | OPC_WRITEABLE);
    EXPECT_EQ(g.rights[1], OPC_READABLE);
    // A failed item gets server handle 0.
    EXPECT_EQ(h[5], 0u);

    // Data changes: the counter counts, the item whose device is down shows it.
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[2].count >= 3; }));
    EXPECT_EQ(g.sink->Get(2).quality, OPC_QUALITY_GOOD);
    EXPECT_EQ(g.sink->Get(2).value.vt, VT_I4);
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[4].count >= 1; }));
    EXPECT_EQ(g.sink->Get(4).quality, OPC_QUALITY_COMM_FAILURE);
    EXPECT_EQ(g.sink->Get(4).value.vt, VT_EMPTY);
    EXPECT_EQ(g.sink->Get(0).value.dblVal, 21.5);

    // Sync reads: the cache does not ask the device, the device read does.
    Variant v;
    WORD q = 0;
    // deviceReads counts the calls the fake address space received from the server for device
    // reads.
    int before = tk_.cb.deviceReads;
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[1], &v, &q), S_OK);
    EXPECT_EQ(Text(v), "Mixer");
    EXPECT_EQ(q, OPC_QUALITY_GOOD);
    EXPECT_EQ(tk_.cb.deviceReads, before);
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[1], &v, &q), S_OK);
    EXPECT_GT(tk_.cb.deviceReads, before);
    ASSERT_EQ(g.ReadOne(OPC_DS_DEVICE, h[4], &v, &q), S_OK);
    EXPECT_EQ(q, OPC_QUALITY_COMM_FAILURE);
    // 9999 was never handed out as a handle.
    EXPECT_EQ(g.ReadOne(OPC_DS_CACHE, 9999, &v, &q), OPC_E_INVALIDHANDLE);

    // Writes: texts convert to the item's type; those that do not never leave the client.
    HRESULT call = S_OK;
    // Per entry: "22.75" converts; "warm" does not; -5 reaches the server and is refused
    // (S_FALSE); Name is read-only; "1e12" converts but does not fit the item's type; 9999 is no
    // handle.
    auto w = g.Write({h[0], h[0], h[3], h[1], h[3], 9999},
                     {Variant("22.75"), Variant("warm"), Variant(std::int32_t{-5}), Variant("x"),
                      Variant("1e12"), Variant(1.0)},
                     &call);
    EXPECT_EQ(call, S_FALSE);
    EXPECT_EQ(w, (std::vector<HRESULT>{S_OK, DISP_E_TYPEMISMATCH, S_FALSE, OPC_E_BADRIGHTS, DISP_E_OVERFLOW,
                                       OPC_E_INVALIDHANDLE}));
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[0], &v, &q), S_OK);
    EXPECT_EQ(v.dblVal, 22.75);
    // When every item succeeds, the call returns S_OK.
    w = g.Write({h[3]}, {Variant("17")}, &call);
    EXPECT_EQ(call, S_OK);
    EXPECT_EQ(w, std::vector<HRESULT>{S_OK});

    // Requested types: values arrive converted.
    std::vector<OPCHANDLE> h2;
    // A second group with its own name; VT_BSTR asks for Temp's values as text.
    TestGroup text(server_.Get(), 100, "AsText");
    text.Add({"Plant.Line1.Temp"}, &h2, VT_BSTR);
    ASSERT_TRUE(text.sink->WaitFor([](TestSink& s) { return s.seen[0].count >= 1; }));
    EXPECT_EQ(text.sink->Get(0).value.vt, VT_BSTR);

    // Inactive items report nothing; removed items are gone.
    HRESULT* errs = nullptr;
    // One handle set to inactive (FALSE).
    ASSERT_EQ(g.items->SetActiveState(1, &h[2], 0, &errs), S_OK);
    CoTaskMemFree(errs);
    // The first pause lets updates already in flight arrive; after that the count must stay the
    // same for 500 ms.
    std::this_thread::sleep_for(300ms);
    int counted = g.sink->Get(2).count;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(g.sink->Get(2).count, counted);
    ASSERT_EQ(g.items->RemoveItems(1, &h[0], &errs), S_OK);
    CoTaskMemFree(errs);
    EXPECT_EQ(g.ReadOne(OPC_DS_CACHE, h[0], &v, &q), OPC_E_INVALIDHANDLE);
    // Removing the same handle again fails per item, giving S_FALSE for the call.
    ASSERT_EQ(g.items->RemoveItems(1, &h[0], &errs), S_FALSE);
    EXPECT_EQ(errs[0], OPC_E_INVALIDHANDLE);
    CoTaskMemFree(errs);
}

TEST_F(ClientToolkit, UpdateRateIsRevisedByTheServer) {
    TestGroup g(server_.Get(), 1);  // below the server's fastest publishing interval
    EXPECT_EQ(g.hr, S_OK);
    // A requested rate of 1 ms comes back raised to 10 ms.
    EXPECT_EQ(g.revised, 10u);
    DWORD requested = 2, revised = 0;
    EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr),
              OPC_S_UNSUPPORTEDRATE);
    EXPECT_EQ(revised, 10u);
    requested = 750;
    EXPECT_EQ(g.state->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(revised, 750u);
    DWORD rate = 0, lcid = 0;
    BOOL active = 0;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE hc = 0, hs = 0;
    ASSERT_EQ(g.state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &hc, &hs), S_OK);
    EXPECT_EQ(rate, 750u);
    EXPECT_EQ(active, 1);
    // The test expects the group's default name, client handle 7 and the server handle given at
    // creation.
    EXPECT_STREQ(name, "ClientGroup1");
    EXPECT_EQ(hc, 7u);
    EXPECT_EQ(hs, g.hGroup);
    CoTaskMemFree(name);

    // Group names are unique; a removed group is gone.
    OPCHANDLE h2 = 0;
    DWORD r2 = 0;
    ComPtr<IUnknown> unk;
    // A second group with a name already in use is refused.
    EXPECT_EQ(server_->AddGroup("ClientGroup1", 1, 100, 0, nullptr, nullptr, 0, &h2, &r2, IID_IUnknown,
                                unk.ReleaseAndGetAddressOf()),
              OPC_E_DUPLICATENAME);
    EXPECT_EQ(server_->RemoveGroup(g.hGroup, 1), S_OK);
    // A handle that was removed is no longer known.
    EXPECT_EQ(server_->RemoveGroup(g.hGroup, 1), E_INVALIDARG);

    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server_->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_RUNNING);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

// The server stops in the middle of a session and starts again: the items report the gap
// with quality "communication failure", calls fail at once meanwhile, and values resume by
// themselves once it is back.
TEST(ClientRestart, ValuesResumeAfterTheServerComesBack) {
    // Held through a pointer so that the server can be destroyed in the middle of the session.
    auto first = std::make_unique<ToolkitServer>(kRestartPort);
    ASSERT_EQ(first->tk.GetPort(), kRestartPort);
    auto server = Connect(kRestartPort);
    ASSERT_TRUE(server);
    TestGroup g(server.Get(), 50);
    std::vector<OPCHANDLE> h;
    g.Add({"Plant.Line1.Counter", "Plant.Line1.Temp"}, &h);
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[0].count >= 2; }));

    first.reset();  // the server goes away
    ASSERT_TRUE(g.sink->WaitFor([](TestSink& s) { return s.seen[0].quality == OPC_QUALITY_COMM_FAILURE; }));
    EXPECT_EQ(g.sink->Get(1).quality, OPC_QUALITY_COMM_FAILURE);
    OPCSERVERSTATUS* status = nullptr;
    // GetStatus still answers while the server is gone, reporting OPC_STATUS_COMM_FAULT.
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    EXPECT_EQ(status->dwServerState, OPC_STATUS_COMM_FAULT);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    Variant v;
    WORD q;
    // The call must fail at once, within 100 ms, rather than wait for a time-out.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(g.ReadOne(OPC_DS_CACHE, h[0], &v, &q), RPC_E_DISCONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);

    // A new server on the same fixed port, which the client's reconnect finds by itself.
    ToolkitServer second(kRestartPort);
    ASSERT_TRUE(g.sink->WaitFor(
        [](TestSink& s) {
            return s.seen[0].quality == OPC_QUALITY_GOOD && s.seen[1].quality == OPC_QUALITY_GOOD;
        },
        15s));
    int count = g.sink->Get(0).count;
    // More than one new update after recovery shows that the values keep flowing.
    ASSERT_TRUE(g.sink->WaitFor([&](TestSink& s) { return s.seen[0].count > count + 1; }));
    ASSERT_EQ(g.ReadOne(OPC_DS_CACHE, h[1], &v, &q), S_OK);
    EXPECT_EQ(v.dblVal, 21.5);
    // The quality history must include the gap, even though the latest quality is good again.
    auto history = g.sink->History(0);
    EXPECT_NE(std::find(history.begin(), history.end(), OPC_QUALITY_COMM_FAILURE), history.end());
}

TEST(ClientUnreachable, NoServerAndUnknownHostFailFastWithTheirOwnCodes) {
    // The unknown-host case needs a resolver that answers "not found" for .invalid names.
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    struct Case {
        std::string location;
        std::uint16_t port;
        HRESULT expected;
        std::string inText;
    };
    // Each case must fail with its own code and a text naming the cause, leave no server, and
    // return within 2.5 s, 0.5 s over the connect time-out.
    for (const auto& c : std::vector<Case>{
             {"127.0.0.1", kRestartPort - 1, OPCCLIENT_E_UNAVAILABLE, "refused"},
             {"no-such-host.invalid", 4840, OPCCLIENT_E_HOSTNOTFOUND, "no-such-host.invalid"},
             {"opc.tcp://127.0.0.1:notaport", 4840, E_INVALIDARG, "not an endpoint URL"},
             {"", 4840, E_INVALIDARG, "no server location"},
         }) {
        SCOPED_TRACE(c.location);
        HRESULT hr = S_OK;
        std::string error;
        auto start = std::chrono::steady_clock::now();
        ServerConnectionOptions o;
        o.location = c.location;
        o.port = c.port;
        o.connectTimeout = 2000ms;
        ComPtr<IOPCServer> server;
        hr = CreateOpcServerConnection(o, server.ReleaseAndGetAddressOf(), &error);
        EXPECT_EQ(hr, c.expected) << HResultName(hr) << " " << error;
        EXPECT_FALSE(server);
        EXPECT_NE(error.find(c.inText), std::string::npos) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    }
}

// Something accepts the connection but never answers: the caller gets its answer when the
// connect time-out is up, not later.
TEST(ClientUnreachable, ASilentServerTimesOutWithinTheConnectTimeOut) {
    // A loopback listener that never accepts: connections complete in the backlog but nothing is
    // ever sent back.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // Only the port and the time-out are set here.
    ServerConnectionOptions o;
    o.port = ntohs(a.sin_port);
    o.connectTimeout = 800ms;
    std::string error;
    ComPtr<IOPCServer> server;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CreateOpcServerConnection(o, server.ReleaseAndGetAddressOf(), &error), OPCCLIENT_E_TIMEOUT)
        << error;
    auto took = std::chrono::steady_clock::now() - start;
    // The answer must come close to the 800 ms time-out: no sooner than 700 ms and no later than
    // 1500 ms.
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_FALSE(error.empty());
    ::close(listener);
}

}  // namespace
