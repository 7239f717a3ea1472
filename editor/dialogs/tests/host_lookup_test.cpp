// "Test" against the running server program: the control interface created by its class starts
// lumabridge in a process of its own (hives, data and runtime folders in this test's temporary
// folder); a name that resolves and one that does not give the wizard's two messages, and a
// server that has gone away is reported as unreachable.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "editor/dialogs/host_lookup.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "platform/com/activation.h"
#include "platform/testing/own_network.h"
#include "server/server_interface.h"
#include "server_processes.h"

namespace orvalis::editor::dialogs::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HostLookupServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime = env.DataDir().parent_path() / "run";
        orvalis::server::test::UseRuntimeDir(runtime);
        ASSERT_EQ(RegisterLibrary(GRAINMILL_LIBRARY_PATH), S_OK);
        env.SetSuiteValue("BaseUdpPort", "33200");
        env.SetSuiteValue("DisableTraps", "TRUE");
        env.SetSuiteValue("OpcUaAddress", "127.0.0.151");
        env.SetSuiteValue("OpcUaPort", "48491");
        env.SetSuiteValue("SnmpTraceFilePath", (env.DataDir().parent_path() / "server.log").string());
        ASSERT_EQ(std::system((std::string(LUMABRIDGE_PATH) + " /RegServer").c_str()), 0);
    }
    void TearDown() override {
        orvalis::server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string());
    }
    std::vector<pid_t> Servers() const {
        return orvalis::server::test::ServerProcesses(LUMABRIDGE_PATH, runtime.string());
    }
    ComPtr<IServerInterface> Connect() {
        orvalis::server::ServerInterfaceDescription();
        ComPtr<IServerInterface> server;
        EXPECT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IServerInterface, server.OutVoid()),
                  S_OK);
        return server;
    }

    DialogsEnv env;
    fs::path runtime;
};

TEST_F(HostLookupServerTest, NamesThatResolveAndNamesThatDoNotAndAServerThatWentAway) {
    // The server process looks the names up through this test's own resolver (own_network.h).
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    ComPtr<IServerInterface> server = Connect();
    ASSERT_TRUE(server);
    ASSERT_EQ(Servers().size(), 1u);
    EXPECT_EQ(server->Connect(Bstr("kiteform")), S_OK);

    HostLookupAnswer found = LookUpHost(server.Get(), "localhost");
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.address, "127.0.0.1");
    EXPECT_EQ(found.message, "IP Address for Hostname 'localhost' is '127.0.0.1'");

    HostLookupAnswer dotted = LookUpHost(server.Get(), "127.0.0.155");
    EXPECT_EQ(dotted.message, "IP Address for Hostname '127.0.0.155' is '127.0.0.155'");

    HostLookupAnswer missing = LookUpHost(server.Get(), "no-such-host.invalid");
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.serverReachable);
    EXPECT_EQ(missing.message,
              "Error looking up IP Address for Hostname 'no-such-host.invalid':  Authoritative Answer Host "
              "not found.");

    // The server ends while the wizard still holds its interface.
    for (pid_t pid : Servers()) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(Servers().empty());
    HostLookupAnswer gone = LookUpHost(server.Get(), "localhost");
    EXPECT_FALSE(gone.found);
    EXPECT_FALSE(gone.serverReachable);
    EXPECT_NE(
        gone.message.find("Error looking up IP Address for Hostname 'localhost':  The OPC server cannot be "
                          "reached"),
        std::string::npos)
        << gone.message;
}

}  // namespace
}  // namespace orvalis::editor::dialogs::test
