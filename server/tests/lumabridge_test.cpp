// The server program as its users meet it, in processes of its own: the control interface created
// by CLSID from this test starts lumabridge on demand, its calls reach the engine (against snmpd on
// 127.0.0.111), its clients are counted in the log, a second copy is refused while the first keeps
// serving, another user is refused, and OPC UA clients are served while the control interface is
// in use.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/testing/command_output.h"
#include "platform/testing/port_holder.h"
#include "server/registration.h"
#include "server/server_interface.h"
#include "server_env.h"
#include "server_processes.h"
#include "snmpd_fixture.h"

namespace orvalis::server::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kAgent = "127.0.0.111";
constexpr const char* kOpcPort = "48471";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The agent's sysLocation comes from its configuration (read-only then); the private community
// may write sysContact, which the configuration leaves unset.
std::string AgentConfiguration() {
    return "rocommunity public 127.0.0.0/8\n"
           "rwcommunity private 127.0.0.0/8\n"
           "sysLocation Plant 1\n";
}

std::string Command(const std::string& command) {
    return orvalis::testing::CommandOutput(command + " 2>&1");
}

std::vector<pid_t> ServerProcesses(const std::string& runtimeDir) {
    return orvalis::server::test::ServerProcesses(LUMABRIDGE_PATH, runtimeDir);
}

class LumabridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime = env.PrepareServerProgram(kOpcPort);
        log = env.DataDir().parent_path() / "log" / "server.log";
        env.SetEngineValue("SnmpTraceFilePath", log.string());
        DeviceSpec d;
        d.name = "Edge";
        d.address = kAgent;
        d.timeOut = 1000;
        d.retries = 1;
        d.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", 4));
        env.WriteConfiguration({d});
        ASSERT_EQ(RegisterServerClasses(LUMABRIDGE_PATH), S_OK);
    }
    void TearDown() override {
        orvalis::server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string());
    }
    ComPtr<IServerInterface> Create() {
        orvalis::server::ServerInterfaceDescription();
        ComPtr<IServerInterface> control;
        EXPECT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IServerInterface, control.OutVoid()),
                  S_OK);
        return control;
    }
    bool LogHas(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (ReadFile(log).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Engine ports 31730 to 31833, apart from every other test's range (the end-to-end tests have 31610 on).
    ServerEnv env{31730};
    fs::path runtime;
    fs::path log;
    orvalis::snmp::test::SnmpdAgent agent{kAgent, AgentConfiguration(), 1};
};

TEST_F(LumabridgeTest, ControlCallsReachTheEngineOfAServerStartedOnDemand) {
    ASSERT_TRUE(ServerProcesses(runtime.string()).empty());
    ComPtr<IServerInterface> control = Create();
    ASSERT_TRUE(control);
    EXPECT_EQ(ServerProcesses(runtime.string()).size(), 1u);

    EXPECT_EQ(control->Connect(Bstr("editor")), S_OK);
    EXPECT_EQ(control->Connect(Bstr("communicator")), S_OK);
    EXPECT_EQ(control->Disconnect(Bstr("communicator")), S_OK);
    EXPECT_TRUE(LogHas("KestrelServerInterface:  Client connected:  name=editor\n"));
    EXPECT_TRUE(LogHas("KestrelServerInterface:  Client disconnected:  name=communicator\n"));
    EXPECT_TRUE(LogHas("Client disconnected:  name=communicator\n") &&
                ReadFile(log).rfind("KestrelServerInterface:  Number of clients:  1\n") != std::string::npos);

    Variant value;
    LONG error = 7;
    VARIANT_BOOL changed = VARIANT_FALSE;
    EXPECT_EQ(control->ReadItem(1, Bstr(kAgent), Bstr("public"), Bstr(".1.3.6.1.2.1.1.6.0"), 0, &value,
                                &error, &changed, 1, Bstr("Edge"), Bstr("")),
              S_OK);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(BstrView(value.bstrVal), "Plant 1");

    // A device that does not answer: S_FALSE with -1, as the engine says.
    EXPECT_EQ(control->ReadItem(1, Bstr("127.0.0.119"), Bstr("public"), Bstr(".1.3.6.1.2.1.1.6.0"), 0, &value,
                                &error, &changed, 1, Bstr("Gone"), Bstr("")),
              S_FALSE);
    EXPECT_EQ(error, -1);

    BSTR next = SysAllocString(".1.3.6.1.2.1.1.5");
    LONG dataType = 0;
    EXPECT_EQ(control->ReadNextItem(1, Bstr(kAgent), Bstr("public"), Bstr(".1.3.6.1.2.1.1"), &next, &dataType,
                                    0, &value, &error, &changed, 1, Bstr("Edge")),
              S_OK);
    EXPECT_EQ(std::string(BstrView(next)), ".1.3.6.1.2.1.1.5.0");
    SysFreeString(next);

    EXPECT_EQ(control->WriteItem(1, Bstr(kAgent), Bstr("private"), Bstr(".1.3.6.1.2.1.1.4.0"), 4,
                                 Variant("ops desk"), &error, &changed, VARIANT_FALSE, 1),
              S_OK);
    EXPECT_EQ(error, 0);
    EXPECT_NE(
        Command(std::string("snmpget -v2c -c public -Oqv ") + kAgent + " 1.3.6.1.2.1.1.4.0").find("ops desk"),
        std::string::npos);
    // The agent's refusal comes back as its error status.
    EXPECT_EQ(control->WriteItem(1, Bstr(kAgent), Bstr("private"), Bstr(".1.3.6.1.2.1.1.6.0"), 4,
                                 Variant("Plant 2"), &error, &changed, VARIANT_FALSE, 1),
              S_OK);
    EXPECT_EQ(error, 17);

    ULONG address = 0;
    BSTR message = nullptr;
    EXPECT_EQ(control->GetHostInfoByName(Bstr("127.0.0.7"), &address, &error, &message), S_OK);
    EXPECT_EQ(address, 0x0700007Fu);  // network order
    SysFreeString(message);

    // A search over three loopback addresses: all answer the ping, one of them as an SNMP agent.
    EXPECT_EQ(control->SearchRange(Bstr("127.0.0.110"), Bstr("127.0.0.112"), 500, Bstr("public")), S_OK);
    EXPECT_EQ(control->InitIterator(), S_OK);
    BSTR found = nullptr, device = nullptr, ifNumber = nullptr, description = nullptr;
    LONG version = -1;
    std::vector<std::string> agents;
    while (control->GetIteratorItem(&found, &device, &ifNumber, &description, &version) == S_OK) {
        if (!BstrView(description).empty())
            agents.emplace_back(BstrView(found));
        for (BSTR* b : {&found, &device, &ifNumber, &description}) {
            SysFreeString(*b);
            *b = nullptr;
        }
    }
    EXPECT_EQ(agents, std::vector<std::string>{kAgent});
}

TEST_F(LumabridgeTest, ASecondCopyIsRefusedAndTheFirstServesOn) {
    ComPtr<IServerInterface> control = Create();
    ASSERT_TRUE(control);
    const std::string second = Command(std::string(LUMABRIDGE_PATH) + " --service; echo exit=$?");
    EXPECT_NE(second.find("SNMP/OPC Server is already running."), std::string::npos) << second;
    EXPECT_NE(second.find("exit=1"), std::string::npos) << second;
    // Registration while a server runs is refused too, and leaves the entries alone.
    EXPECT_NE(Command(std::string(LUMABRIDGE_PATH) + " /UnregServer").find("already running"),
              std::string::npos);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Brindle SNMP/OPC Server", &clsid), S_OK);
    EXPECT_EQ(control->Connect(Bstr("still there")), S_OK);
    EXPECT_EQ(ServerProcesses(runtime.string()).size(), 1u);
}

TEST_F(LumabridgeTest, AnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    ComPtr<IServerInterface> control = Create();
    ASSERT_TRUE(control);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ComPtr<IServerInterface> stranger;
        const HRESULT hr = CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                            IID_IServerInterface, stranger.OutVoid());
        ::_exit(SUCCEEDED(hr) && stranger && stranger->Connect(Bstr("nobody")) == S_OK ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(log).find("name=nobody"), std::string::npos);
}

TEST_F(LumabridgeTest, OpcUaClientsAreServedWhileTheControlInterfaceIsBusy) {
    ComPtr<IServerInterface> control = Create();
    ASSERT_TRUE(control);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread busy([&] {
        while (!stop) {
            Variant value;
            LONG error = 0;
            VARIANT_BOOL changed = VARIANT_FALSE;
            if (control->ReadItem(1, Bstr(kAgent), Bstr("public"), Bstr(".1.3.6.1.2.1.1.5.0"), 0, &value,
                                  &error, &changed, 1, Bstr("Edge"), Bstr("")) == S_OK)
                ++reads;
        }
    });
    const std::string script = std::string(SERVER_NODE_DIR) + "/read_value.js";
    // A read from the device shares the engine's one-shot reads with the busy control client, and on
    // a loaded machine one of them may miss the device's time-out; the next one must then succeed.
    std::string out;
    for (int attempt = 0; attempt < 3 && out.find("\"status\":\"Good\"") == std::string::npos; ++attempt)
        out = Command("XDG_CONFIG_HOME=" SERVER_NODE_HOME " HOME=" SERVER_NODE_HOME
                      " NODE_PATH=" OPC_NODE_MODULES " timeout 60 node " +
                      script + " opc.tcp://127.0.0.1:" + kOpcPort + " 'ns=1;s=Edge.sysName'");
    stop = true;
    busy.join();
    EXPECT_NE(out.find("\"status\":\"Good\""), std::string::npos) << out;
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace orvalis::server::test
