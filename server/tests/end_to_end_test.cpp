// The server end to end, in one process with real peers: net-snmp's snmpd on 127.0.0.101 -> the
// polling engine (libgrainmill.so, created by ProgID) -> the callback -> the toolkit's OPC UA
// server on 127.0.0.1 -> node-opcua as the client, driven step by step through node/driver.js.
// 127.0.0.109 is a device whose agent never answers: a socket of the test takes its requests and
// says nothing, so that the test also sees when a write to it is under way. Traps come from
// snmptrap, sent from the agent's address to the engine's listener on UDP port 162.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "opc/toolkit/tk_server.h"
#include "platform/testing/command_output.h"
#include "raw_reply.h"
#include "server/opc_server_callback.h"
#include "server/server_log.h"
#include "server_env.h"
#include "snmp/ber.h"
#include "snmpd_fixture.h"
#include "store/enums.h"
#include "test_peers.h"

extern char** environ;

namespace orvalis::server::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent = "127.0.0.101";
constexpr const char* kPinger = "127.0.0.102";
constexpr const char* kSilent = "127.0.0.109";
constexpr const char* kQuirky = "127.0.0.110";
// Engine ports 31610 to 31713: apart from every other test's range.
constexpr int kBaseUdpPort = 31610;
constexpr const char* kAgentDescr = "Orvalis end-to-end agent";

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr const char* kSysContact = "1.3.6.1.2.1.1.4.0";
constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* kSnmpInSetRequests = "1.3.6.1.2.1.11.17.0";

// The agent lets community "private" set the system group's texts that its configuration leaves
// unset (sysContact, sysName, sysLocation); sysDescr and sysUpTime it refuses to set.
std::string AgentConfiguration() {
    return std::string(
               "rocommunity public 127.0.0.0/8\n"
               "rwcommunity private 127.0.0.0/8\n"
               "sysDescr ") +
           kAgentDescr + "\n";
}

TagSpec MakeTag(std::string name, std::string objectId, LONG dataType, LONG accessType) {
    TagSpec tag;
    tag.name = std::move(name);
    tag.objectId = std::move(objectId);
    tag.dataType = dataType;
    tag.accessType = accessType;
    return tag;
}

// Switch1 polls the agent: dotted names, read-write and read-only tags (and two the agent refuses
// to set), a history item, a trap with a variable, events, a derived tag and its HeartBeat. Pinger
// is a ping device; Silent never gets an answer.
std::vector<DeviceSpec> Configuration() {
    DeviceSpec sw;
    sw.name = "Switch1";
    sw.address = kAgent;
    sw.community = "private";
    sw.image = "switch.png";
    sw.timeOut = 400;
    sw.tags = {
        MakeTag("system.descr", "." + std::string(kSysDescr), DT_OCTETSTRING, ACC_READWRITE),
        MakeTag("system.contact", "." + std::string(kSysContact), DT_OCTETSTRING, ACC_READWRITE),
        MakeTag("system.name", "." + std::string(kSysName), DT_OCTETSTRING, ACC_READONLY),
        MakeTag("system.location", "." + std::string(kSysLocation), DT_OCTETSTRING, ACC_READWRITE),
        MakeTag("sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READWRITE),
        MakeTag("link.down", ".1.3.6.1.6.3.1.1.5.3", DT_TRAP, ACC_READWRITE),
    };
    sw.tags[4].historyFlags = FLG_PREVALUE;
    sw.tags[5].children = {MakeTag("ifIndex", ".1.3.6.1.2.1.2.2.1.1.2", DT_INTEGER32, ACC_NOTIFYONLY)};
    sw.userDefined = {MakeTag("twice", "return val(sysUpTime) * 2;", DT_FLOAT, ACC_READONLY)};
    sw.events = {MakeTag("count", ".-0", DT_INTEGER32, ACC_READWRITE),
                 MakeTag("last", ".1", DT_OCTETSTRING, ACC_READONLY)};

    DeviceSpec pinger;
    pinger.name = "Pinger";
    pinger.type = DEV_HEARTBEAT;
    pinger.address = kPinger;
    pinger.timeOut = 500;
    pinger.retries = 1;

    DeviceSpec silent;
    silent.name = "Silent";
    silent.address = kSilent;
    silent.community = "private";
    silent.tags = {MakeTag("sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READONLY),
                   MakeTag("sysContact", "." + std::string(kSysContact), DT_OCTETSTRING, ACC_READWRITE)};
    return {sw, pinger, silent};
}

// ---- reading the driver's JSON answers ----

// The raw text of a value in JSON text: a number, true, null, a quoted string, an array or object.
std::string RawValue(const std::string& json, std::size_t at) {
    std::size_t end = at;
    int depth = 0;
    bool inString = false;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (inString) {
            if (c == '\\')
                ++end;
            else if (c == '"')
                inString = false;
            if (!inString && depth == 0)
                return json.substr(at, end + 1 - at);
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            if (depth == 0)
                break;
            if (--depth == 0)
                return json.substr(at, end + 1 - at);
        } else if (c == ',' && depth == 0)
            break;
    }
    return json.substr(at, end - at);
}

// The raw text of a top-level field of an object; empty when there is none.
std::string Field(const std::string& json, const std::string& key) {
    const std::string pattern = "\"" + key + "\":";
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == '"') {
            if (depth == 1 && json.compare(i, pattern.size(), pattern) == 0)
                return RawValue(json, i + pattern.size());
            inString = true;
        }
    }
    return {};
}

// The elements of a JSON array, each as raw text.
std::vector<std::string> Elements(const std::string& array) {
    std::vector<std::string> out;
    std::size_t at = 1;
    while (at < array.size() && array[at] != ']') {
        std::string element = RawValue(array, at);
        at += element.size();
        out.push_back(std::move(element));
        if (at < array.size() && array[at] == ',')
            ++at;
    }
    return out;
}

std::string Unquote(const std::string& raw) {
    return raw.size() >= 2 && raw.front() == '"' ? raw.substr(1, raw.size() - 2) : raw;
}

double Number(const std::string& raw) {
    try {
        return std::stod(raw);
    } catch (...) {
        return -1;
    }
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

std::string List(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items)
        out += (out.size() > 1 ? "," : "") + Quote(item);
    return out + "]";
}

// A value as a client saw it.
struct Seen {
    std::string v;    // JSON text: a number, a quoted string, null
    std::string s;    // status code name
    double age = -1;  // of the source timestamp, in ms
    int n = 0;        // notifications so far (subscriptions)

    std::string Text() const { return Unquote(v); }
    double Value() const { return Number(v); }
};

Seen ParseSeen(const std::string& json) {
    Seen seen;
    seen.v = Field(json, "v");
    seen.s = Unquote(Field(json, "s"));
    const std::string age = Field(json, "age");
    seen.age = age.empty() || age == "null" ? -1 : Number(age);
    const std::string n = Field(json, "n");
    seen.n = n.empty() ? 0 : static_cast<int>(Number(n));
    return seen;
}

// ---- the client ----

// node/driver.js in a process of its own, talked to through pipes. It starts loading node-opcua
// at once (that takes seconds), so that a test can start the server meanwhile and then name its
// endpoint. The process ends when the client is destroyed, and by itself when the test process
// goes (its input closes); either way without closing its sessions, which the server ends with it.
class NodeClient {
  public:
    NodeClient() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2 failed";
            return;
        }
        std::filesystem::create_directories(SERVER_NODE_HOME);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<std::string> args = {"node", SERVER_NODE_DIR "/driver.js"};
        // node-opcua keeps its client certificate under XDG_CONFIG_HOME: a folder of the build
        // tree, never the user's home.
        std::vector<std::string> env = {"HOME=" SERVER_NODE_HOME, "XDG_CONFIG_HOME=" SERVER_NODE_HOME};
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
                env.push_back(entry);
        }
        auto pointers = [](std::vector<std::string>& strings) {
            std::vector<char*> out;
            for (auto& s : strings)
                out.push_back(s.data());
            out.push_back(nullptr);
            return out;
        };
        auto argv = pointers(args);
        auto envp = pointers(env);
        const int rc = ::posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            ADD_FAILURE() << "cannot start node: " << std::strerror(rc);
        }
    }
    ~NodeClient() { Stop(); }
    NodeClient(const NodeClient&) = delete;
    NodeClient& operator=(const NodeClient&) = delete;

    // The server the sessions go to.
    void Connect(std::uint16_t port) {
        Call(R"({"op":"endpoint","url":"opc.tcp://127.0.0.1:)" + std::to_string(port) + "\"}");
    }

    // Sends a request and returns its answer (a JSON object); a failure of the request or of the
    // process fails the test.
    std::string Call(const std::string& request, std::chrono::milliseconds limit = 60s) {
        if (!Send(request))
            return {};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                if (line.rfind("@@ ", 0) == 0) {
                    std::string answer = line.substr(3);
                    EXPECT_TRUE(Field(answer, "error").empty()) << request << " -> " << answer << "\n"
                                                                << m_output;
                    return answer;
                }
                m_output += line + "\n";
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd fd{m_out, POLLIN, 0};
            if (m_out < 0 || left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                Fail("no answer to " + request);
                return {};
            }
            if (!ReadSome()) {
                Fail("the client ended before answering " + request);
                return {};
            }
        }
    }

    // Sends a request without waiting for its answer.
    bool Send(const std::string& request) {
        const std::string line = request + "\n";
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n =
                m_failed || m_in < 0 ? -1 : ::write(m_in, line.data() + done, line.size() - done);
            if (n <= 0) {
                Fail("cannot send " + request);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Ends the process at once, as a client that crashes or loses its machine.
    void Kill() {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Stop();
    }

  private:
    bool ReadSome() {
        char chunk[4096];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n > 0)
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        return n > 0;
    }

    // Reports the first failure with what the process printed (the reason it ended, most often);
    // the requests after it fail quietly.
    void Fail(const std::string& what) {
        if (m_failed)
            return;
        m_failed = true;
        for (pollfd fd{m_out, POLLIN, 0}; m_out >= 0 && ::poll(&fd, 1, 1000) > 0 && ReadSome();) {
        }
        ADD_FAILURE() << what << "\n" << m_output << m_buffer;
    }

    void Stop() {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        if (m_pid > 0) {
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (::waitpid(m_pid, &status, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
        m_pid = -1;
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_output;  // what the process printed besides its answers
    bool m_failed = false;
};

// Polls until `done` holds, at most `limit`.
template <class Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// ---- the fixture ----

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }

    void TearDown() override {
        tk.Uninitialize();
        if (HasFailure()) {
            for (const auto& line : log.Lines())
                std::printf("server log: %s\n", line.c_str());
        }
    }

    // The configuration, the agent, the engine behind the callback, and the OPC UA server. The
    // engine reads its settings once per process, so every test runs it with the trap listener:
    // the tests then need no process of their own.
    // extraDevices: more devices beside the usual configuration. demo: the shipped demo's device file
    // and agent configuration instead, the device moved to this test's agent.
    void Start(std::vector<DeviceSpec> extraDevices = {}, bool demo = false) {
        env = std::make_unique<ServerEnv>(kBaseUdpPort, true);
        env->RegisterAllComponents();
        if (demo) {
            std::filesystem::copy_file(ORVALIS_DEMO_DIR "/devices/Demo.spi", env->DataDir() / "Demo.spi");
            ComPtr<IDeviceFiles> store = env->NewStore();
            ASSERT_TRUE(store);
            store->LoadFiles();
            ComPtr<IDevice> device;
            ASSERT_EQ(store->ItemByName(Bstr("Demo"), device.ReleaseAndGetAddressOf()), S_OK);
            device->Load();
            device->put_IPAddress(Bstr(kAgent));
            ASSERT_EQ(store->SaveAll(), S_OK);
        } else {
            std::vector<DeviceSpec> devices = Configuration();
            devices.insert(devices.end(), extraDevices.begin(), extraDevices.end());
            env->WriteConfiguration(devices);
        }
        netSnmp = env->DataDir().parent_path() / "net-snmp";
        std::filesystem::create_directories(netSnmp);
        if (demo) {
            std::ifstream file(ORVALIS_DEMO_DIR "/snmpd.conf");
            agent = std::make_unique<snmp::test::SnmpdAgent>(
                kAgent, std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()),
                1);
        } else {
            StartAgent();
        }
        silent = std::make_unique<snmp::test::Peer>(
            snmp::parseIpAddress(kSilent), 161,
            [this](snmp::test::Peer&, const std::vector<std::uint8_t>& bytes, const sockaddr_in&) {
                snmp::SnmpPdu pdu;
                try {
                    pdu.decode(bytes.data(), bytes.size());
                } catch (...) {
                    return;
                }
                if (pdu.type == snmp::PDU_SET_REQUEST)
                    ++silentSets;
            });
        ASSERT_EQ(callback.Initialize(), S_OK);
        opc::server::Settings settings;
        settings.bindAddress = "127.0.0.1";
        settings.port = 0;
        settings.hostName = "127.0.0.1";
        tk.SetSettings(settings);
        ASSERT_TRUE(tk.Initialize(nullptr, GUID_NULL, "Kestrel OPC Server"));
        tk.SetCallbackObject(&callback);
        ASSERT_TRUE(tk.SetStatus(OPC_STATUS_RUNNING));
        port = tk.GetPort();
        ASSERT_NE(port, 0);
        client.Connect(port);
    }

    void StartAgent() { agent = std::make_unique<snmp::test::SnmpdAgent>(kAgent, AgentConfiguration(), 1); }

    // What the agent itself says about an object, asked with net-snmp's snmpget.
    std::string SnmpGet(const std::string& oid) {
        std::string command = "env -i";
        for (const auto& entry : snmp::test::netSnmpEnvironment(netSnmp))
            command += " '" + entry + "'";
        command +=
            " /usr/bin/snmpget -v2c -c public -Oqvt -t 1 -r 2 " + std::string(kAgent) + " " + oid + " 2>&1";
        std::string out = orvalis::testing::CommandOutput(command);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        // The value is the last line: the first run of a tool may say that it created its folders.
        return Unquote(out.substr(out.find_last_of('\n') + 1));
    }
    int SetRequestsSoFar() { return static_cast<int>(Number(SnmpGet(kSnmpInSetRequests))); }

    void SnmpTrap(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"/usr/bin/snmptrap", std::string("--clientaddr=") + kAgent};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(snmp::test::runProgram(argv, snmp::test::netSnmpEnvironment(netSnmp)), 0);
    }

    // ---- what a client sees ----

    std::vector<Seen> Read(NodeClient& client, const std::vector<std::string>& nodes, int maxAge = 0) {
        const std::string answer = client.Call(R"({"op":"read","nodes":)" + List(nodes) + R"(,"maxAge":)" +
                                               std::to_string(maxAge) + "}");
        std::vector<Seen> out;
        for (const auto& element : Elements(Field(answer, "results")))
            out.push_back(ParseSeen(element));
        out.resize(nodes.size());
        return out;
    }
    std::string Write(NodeClient& client, const std::string& node, const std::string& type,
                      const std::string& value) {
        return Unquote(Field(client.Call(R"({"op":"write","node":)" + Quote(node) + R"(,"type":)" +
                                         Quote(type) + R"(,"value":)" + value + "}"),
                             "s"));
    }
    void Subscribe(NodeClient& client, const std::string& sub, const std::vector<std::string>& nodes) {
        client.Call(R"({"op":"subscribe","sub":)" + Quote(sub) + R"(,"nodes":)" + List(nodes) + "}");
    }
    Seen Latest(NodeClient& client, const std::string& sub, const std::string& node) {
        return ParseSeen(
            client.Call(R"({"op":"latest","sub":)" + Quote(sub) + R"(,"node":)" + Quote(node) + "}"));
    }
    // Waits until the subscription's latest value of the node passes the check.
    template <class Check>
    bool WaitForLatest(NodeClient& client, const std::string& sub, const std::string& node, Check check,
                       std::chrono::milliseconds limit = 20s) {
        return WaitFor([&] { return check(Latest(client, sub, node)); }, limit);
    }

    LogCapture log;
    std::filesystem::path netSnmp;  // net-snmp's tools keep their state here
    std::unique_ptr<ServerEnv> env;
    std::unique_ptr<snmp::test::SnmpdAgent> agent;
    std::atomic<int> silentSets{0};
    std::unique_ptr<snmp::test::Peer> silent;
    COPCServerCallback callback;
    CTKServerInterface tk;
    std::uint16_t port = 0;
    NodeClient client;  // loads node-opcua while the server starts
};

auto Status(const char* status) {
    return [status](const Seen& seen) { return seen.s == status; };
}

TEST_F(EndToEndTest, ClientsBrowseTheConfiguredTree) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string top = client.Call(R"({"op":"browse","node":"ns=0;i=85"})");
    EXPECT_EQ(Field(top, "objects"), R"(["Server","Pinger","Silent","Switch1"])") << top;
    EXPECT_TRUE(log.Contains("Loading Browser information"));

    struct Row {
        const char* node;
        const char* objects;
        const char* variables;
        const char* properties;
    };
    const Row rows[] = {
        {"Switch1", R"(["Events","HeartBeat","UserDefined","link.down","sysUpTime$iHist","system"])",
         R"(["$KestrelDeviceNoItems","$KestrelDeviceRetries","$KestrelDeviceSkipCount","$KestrelDeviceStatus",)"
         R"("$KestrelDeviceTimeOut","$KestrelMinimumPollTime","sysUpTime"])",
         R"(["ImageFile","BrowseKind"])"},
        {"Switch1.system", "[]", R"(["contact","descr","location","name"])", R"(["ImageFile","BrowseKind"])"},
        {"Switch1.sysUpTime$iHist", "[]", R"(["pre"])", R"(["ImageFile","BrowseKind"])"},
        {"Switch1.link.down", "[]", R"(["ifIndex","link.down"])", R"(["ImageFile","BrowseKind"])"},
        {"Switch1.UserDefined", "[]", R"(["twice"])", R"(["ImageFile","BrowseKind"])"},
        {"Switch1.HeartBeat", "[]", R"(["comStatus","comTime"])", R"(["ImageFile","BrowseKind"])"},
        {"Switch1.Events", "[]", R"(["count","last"])", R"(["ImageFile","BrowseKind"])"},
        {"Pinger", "[]",
         R"(["$iPingDeviceRetries","$iPingDeviceSkipCount","$iPingDeviceTimeOut","comStatus","comTime"])",
         R"(["ImageFile","BrowseKind"])"},
        {"Silent", R"(["HeartBeat"])",
         R"(["$KestrelDeviceNoItems","$KestrelDeviceRetries","$KestrelDeviceSkipCount","$KestrelDeviceStatus",)"
         R"("$KestrelDeviceTimeOut","$KestrelMinimumPollTime","sysContact","sysUpTime"])",
         R"(["ImageFile","BrowseKind"])"},
        {"Switch1.sysUpTime", "[]", "[]", R"(["ImageFile","ObjectId","Index","BrowseKind"])"},
    };
    for (const Row& row : rows) {
        const std::string answer = client.Call(R"({"op":"browse","node":)" + Quote(row.node) + "}");
        EXPECT_EQ(Field(answer, "objects"), row.objects) << row.node;
        EXPECT_EQ(Field(answer, "variables"), row.variables) << row.node;
        EXPECT_EQ(Field(answer, "properties"), row.properties) << row.node;
    }

    // Properties tell the kind of each folder, the device's image and where a value comes from;
    // the derived tag's equation was rewritten to name its owner's tag in full.
    struct Property {
        const char* node;
        const char* value;
    };
    const Property properties[] = {
        {"ns=2;s=5005:Switch1", "1"},
        {"ns=2;s=5005:Switch1.link.down", "2"},
        {"ns=2;s=5005:Switch1.system.contact", "3"},
        {"ns=2;s=5005:Switch1.system", "4"},
        {"ns=2;s=5005:Switch1.UserDefined", "6"},
        {"ns=2;s=5005:Pinger", "7"},
        {"ns=2;s=5005:Switch1.HeartBeat", "7"},
        {"ns=2;s=5005:Switch1.Events", "8"},
        {"ns=2;s=5002:Switch1", R"("switch.png")"},
        {"ns=2;s=5003:Switch1.system.contact", R"(".1.3.6.1.2.1.1.4.0")"},
        {"ns=2;s=5003:Switch1.UserDefined.twice", R"("UserDefined.twice")"},
    };
    std::vector<std::string> nodes;
    for (const Property& p : properties)
        nodes.push_back(p.node);
    const auto values = Read(client, nodes);
    for (std::size_t i = 0; i < std::size(properties); ++i) {
        EXPECT_EQ(values[i].v, properties[i].value) << properties[i].node;
        EXPECT_EQ(values[i].s, "Good") << properties[i].node;
    }
    const CSNMPMib* twice = callback.Tree().FindItem("Switch1.UserDefined.twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->ObjectId(), "return val(Switch1.sysUpTime) * 2;");

    // An id that names nothing.
    const auto unknown = Read(client, {"Switch1.nosuch"});
    EXPECT_EQ(unknown[0].s, "BadNodeIdUnknown");
    EXPECT_EQ(log.Count("Unknown Item Is: Switch1.nosuch"), 1);
    EXPECT_EQ(Unquote(Field(client.Call(R"({"op":"browse","node":"Switch1.nosuch"})"), "s")),
              "BadNodeIdUnknown");
}

TEST_F(EndToEndTest, LiveValuesAreGoodAndCountersChange) {
    ASSERT_NO_FATAL_FAILURE(Start());

    // A device read of the silent device fails, and says so, in the log too...
    EXPECT_EQ(Read(client, {"Silent.sysUpTime"})[0].s, "BadCommunicationError");
    EXPECT_TRUE(callback.IsDeviceDown("Silent"));
    EXPECT_EQ(log.Count("Silent Device down"), 1);

    // ... while the agent, the ping devices and a static point read good, each with a fresh source
    // time.
    const std::vector<std::string> nodes = {"Switch1.system.descr",         "Switch1.sysUpTime",
                                            "Switch1.$KestrelDeviceStatus", "Pinger.comStatus",
                                            "Switch1.HeartBeat.comStatus",  "Switch1.$KestrelDeviceTimeOut"};
    const auto read = Read(client, nodes);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(read[i].s, "Good") << nodes[i];
        EXPECT_GE(read[i].age, -1000) << nodes[i];
        EXPECT_LE(read[i].age, 10000) << nodes[i] << " has no fresh source timestamp";
    }
    EXPECT_EQ(read[0].Text(), kAgentDescr);
    EXPECT_GT(read[1].Value(), 0);
    EXPECT_EQ(read[2].v, "1");
    EXPECT_EQ(read[3].v, "1");
    EXPECT_EQ(read[4].v, "1");
    EXPECT_EQ(read[5].v, "400");

    // Subscribed: the counter goes up every cycle; the derived tag follows it, the history item
    // holds its previous value. The silent device's items fail on their own.
    Subscribe(client, "live",
              {"Switch1.sysUpTime", "Switch1.UserDefined.twice", "Switch1.sysUpTime$iHist.pre",
               "Switch1.$KestrelDeviceStatus", "Pinger.comStatus", "Silent.sysUpTime",
               "Silent.$KestrelDeviceStatus"});
    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.sysUpTime", [](const Seen& s) { return s.n >= 4; }));
    const std::string seen = client.Call(R"({"op":"values","sub":"live","node":"Switch1.sysUpTime"})");
    std::vector<double> counts;
    for (const auto& v : Elements(Field(seen, "values")))
        if (v != "null")
            counts.push_back(Number(v));
    ASSERT_GE(counts.size(), 3u) << seen;
    for (std::size_t i = 1; i < counts.size(); ++i)
        EXPECT_GT(counts[i], counts[i - 1]) << seen;

    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.UserDefined.twice",
                              [](const Seen& s) { return s.s == "Good" && s.Value() > 0; }));
    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.sysUpTime$iHist.pre",
                              [](const Seen& s) { return s.s == "Good" && s.Value() > 0; }));
    const Seen upTime = Latest(client, "live", "Switch1.sysUpTime");
    const Seen twice = Latest(client, "live", "Switch1.UserDefined.twice");
    const Seen previous = Latest(client, "live", "Switch1.sysUpTime$iHist.pre");
    EXPECT_EQ(upTime.s, "Good");
    // The three come from cycles at most a few seconds (hundreds of ticks) apart.
    EXPECT_NEAR(twice.Value() / 2, upTime.Value(), 500) << twice.v << " " << upTime.v;
    EXPECT_LE(previous.Value(), upTime.Value());  // equal when a newer cycle came in between
    EXPECT_GT(previous.Value(), upTime.Value() - 500);

    EXPECT_TRUE(WaitForLatest(client, "live", "Silent.sysUpTime", Status("BadCommunicationError")));
    const Seen silentStatus = Latest(client, "live", "Silent.$KestrelDeviceStatus");
    EXPECT_EQ(silentStatus.s, "Good");
    EXPECT_EQ(silentStatus.v, "0");
    const Seen switchStatus = Latest(client, "live", "Switch1.$KestrelDeviceStatus");
    EXPECT_EQ(switchStatus.s, "Good");
    EXPECT_EQ(switchStatus.v, "1");
    EXPECT_EQ(Latest(client, "live", "Pinger.comStatus").v, "1");
    // The silent device costs the others nothing: the counter keeps going.
    const int before = Latest(client, "live", "Switch1.sysUpTime").n;
    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.sysUpTime",
                              [&](const Seen& s) { return s.s == "Good" && s.n >= before + 2; }));
    // The read logged the silent device down; the refreshes that find it down do not again.
    EXPECT_EQ(log.Count("Silent Device down"), 1);
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
}

TEST_F(EndToEndTest, WritesReachTheAgentOnlyWhereAllowed) {
    static const std::string kRefusedByAgent = "refused by the agent";
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string sysNameBefore = SnmpGet(kSysName);

    struct Row {
        const char* node;
        const char* type;
        const char* value;
        std::string status;
        int setRequests;    // that reach the agent
        const char* oid;    // the object the agent shows afterwards, if any
        std::string shows;  // ... and what it shows
    };
    const Row rows[] = {
        {"Switch1.system.contact", "String", R"("ops desk")", "Good", 1, kSysContact, "ops desk"},
        {"Switch1.system.location", "String", R"("rack 7")", "Good", 1, kSysLocation, "rack 7"},
        // Read-only in the configuration: refused before any device is asked.
        {"Switch1.system.name", "String", R"("intruder")", "BadNotWritable", 0, kSysName, sysNameBefore},
        {"Switch1.sysUpTime$iHist.pre", "UInt32", "5", "BadNotWritable", 0, nullptr, ""},
        // Read-write in the configuration, refused by the agent: a bad status of the device's.
        {"Switch1.system.descr", "String", R"("renamed")", kRefusedByAgent, 1, kSysDescr, kAgentDescr},
        {"Switch1.sysUpTime", "UInt32", "5", kRefusedByAgent, 1, nullptr, ""},
        // A static point: the value clients read back, nothing sent anywhere.
        {"Switch1.$KestrelDeviceTimeOut", "Int32", "5000", "Good", 0, nullptr, ""},
    };
    for (const Row& row : rows) {
        const int before = SetRequestsSoFar();
        const std::string status = Write(client, row.node, row.type, row.value);
        if (row.status == kRefusedByAgent) {
            EXPECT_EQ(status.rfind("Bad", 0), 0u) << row.node << ": " << status;
            EXPECT_NE(status, "BadNotWritable") << row.node;
            EXPECT_NE(status, "BadTypeMismatch") << row.node;
        } else {
            EXPECT_EQ(status, row.status) << row.node;
        }
        EXPECT_EQ(SetRequestsSoFar() - before, row.setRequests) << row.node;
        if (row.oid) {
            EXPECT_EQ(SnmpGet(row.oid), row.shows) << row.node;
        }
    }

    // Clients read the new values back from the device, and the static point as written.
    const auto back =
        Read(client, {"Switch1.system.contact", "Switch1.system.location", "Switch1.system.descr",
                      "Switch1.sysUpTime", "Switch1.$KestrelDeviceTimeOut"});
    EXPECT_EQ(back[0].Text(), "ops desk");
    EXPECT_EQ(back[1].Text(), "rack 7");
    EXPECT_EQ(back[2].Text(), kAgentDescr);
    EXPECT_EQ(back[3].s, "Good");
    EXPECT_GT(back[3].Value(), 5);
    EXPECT_EQ(back[4].v, "5000");
    EXPECT_EQ(back[4].s, "Good");

    // The written time-out is the clients' value only: the device files are as they were and the
    // engine polls the device as configured.
    const CSNMPMib* timeout = callback.Tree().FindItem("Switch1.$KestrelDeviceTimeOut");
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->m_lItemClass, MIB_STATIC_POINT);
    Subscribe(client, "live", {"Switch1.sysUpTime"});
    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.sysUpTime",
                              [](const Seen& s) { return s.s == "Good" && s.n >= 3; }));
    ComPtr<IDeviceFiles> store = env->NewStore();
    ASSERT_TRUE(store);
    store->LoadFiles();
    ComPtr<IDevice> device;
    ASSERT_EQ(store->ItemByName(Bstr("Switch1"), device.ReleaseAndGetAddressOf()), S_OK);
    LONG configured = 0;
    device->get_TimeOut(&configured);
    EXPECT_EQ(configured, 400);
    EXPECT_FALSE(log.Contains("Unexpected exception"));
}

// The shipped demo: its system texts are written through to the agent, sysUpTime is read-only,
// and no write marks the device down.
TEST_F(EndToEndTest, TheDemoWritesItsSystemTextsToTheAgent) {
    ASSERT_NO_FATAL_FAILURE(Start({}, true));
    EXPECT_EQ(Write(client, "Demo.sysContact", "String", R"("ops desk")"), "Good");
    EXPECT_EQ(SnmpGet(kSysContact), "ops desk");
    EXPECT_EQ(Write(client, "Demo.sysName", "String", R"("demo-2")"), "Good");
    EXPECT_EQ(SnmpGet(kSysName), "demo-2");
    EXPECT_EQ(Write(client, "Demo.sysLocation", "String", R"("rack 9")"), "Good");
    EXPECT_EQ(SnmpGet(kSysLocation), "rack 9");
    const int before = SetRequestsSoFar();
    EXPECT_EQ(Write(client, "Demo.sysUpTime", "UInt32", "5"), "BadNotWritable");
    EXPECT_EQ(SetRequestsSoFar(), before);
    const auto back = Read(client, {"Demo.sysContact", "Demo.sysUpTime", "Demo.$KestrelDeviceStatus"});
    EXPECT_EQ(back[0].Text(), "ops desk");
    EXPECT_EQ(back[1].s, "Good");
    EXPECT_EQ(back[2].v, "1");
    EXPECT_FALSE(log.Contains("Device down"));
    EXPECT_FALSE(log.Contains("unknown ASN type"));
}

TEST_F(EndToEndTest, AnAgentThatStopsAndComesBackIsLoggedOnceEachWay) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<std::string> nodes = {"Switch1.sysUpTime", "Switch1.system.descr",
                                            "Switch1.$KestrelDeviceStatus"};
    Subscribe(client, "watch", nodes);
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.$KestrelDeviceStatus",
                              [](const Seen& s) { return s.s == "Good" && s.v == "1"; }));
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.system.descr",
                              [](const Seen& s) { return s.s == "Good" && s.Text() == kAgentDescr; }));
    // A device is not down before a poll of it failed: the start logged neither a down nor an up.
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device down"), 0);
    EXPECT_EQ(log.Count("Switch1 Device up"), 0);
    log.Clear();

    agent.reset();
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.sysUpTime", Status("BadCommunicationError")));
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.system.descr", Status("BadCommunicationError")));
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.$KestrelDeviceStatus",
                              [](const Seen& s) { return s.s == "Good" && s.v == "0"; }));
    // A device read while it is down says the same.
    const auto down = Read(client, {"Switch1.system.descr", "Switch1.$KestrelDeviceStatus"});
    EXPECT_EQ(down[0].s, "BadCommunicationError");
    EXPECT_EQ(down[1].s, "Good");
    EXPECT_EQ(down[1].v, "0");
    EXPECT_TRUE(callback.IsDeviceDown("Switch1"));

    StartAgent();
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.system.descr",
                              [](const Seen& s) { return s.s == "Good" && s.Text() == kAgentDescr; }));
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.sysUpTime", Status("Good")));
    EXPECT_TRUE(WaitForLatest(client, "watch", "Switch1.$KestrelDeviceStatus",
                              [](const Seen& s) { return s.s == "Good" && s.v == "1"; }));
    EXPECT_FALSE(callback.IsDeviceDown("Switch1"));
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
    EXPECT_EQ(log.Count("Switch1 Device up"), 1);
}

// An agent of our own on 127.0.0.110 that answers as real agents do and snmpd cannot be made to:
// every reply 1.2 s late (the device's time-out is 3 s), UInteger32 (tag 0x47), NULL with error
// status 0, a var bind left out, a MAC address whose bytes could be read as text, and a value of a
// tag configured as BITS.
TEST_F(EndToEndTest, WhatAnAgentGivesNoValueForIsNotGoodAndSlowDevicesAreRead) {
    snmp::test::Peer quirky(
        snmp::parseIpAddress(kQuirky), 161,
        [](snmp::test::Peer& peer, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
            snmp::SnmpPdu request;
            try {
                request.decode(bytes.data(), bytes.size());
            } catch (...) {
                return;
            }
            std::vector<snmp::test::RawBind> binds;
            for (std::size_t i = 0; i < request.varBindCount(); ++i) {
                const std::string name(request.varBind(static_cast<std::ptrdiff_t>(i)).name());
                if (name == "1.3.6.1.4.1.99.6.0")
                    binds.push_back({name, snmp::TAG_UINTEGER32, {0x00, 0xB2, 0xD0, 0x5E, 0x00}});
                else if (name == "1.3.6.1.4.1.99.7.0")
                    binds.push_back({name, snmp::TAG_NULL, {}});
                else if (name == "1.3.6.1.2.1.2.2.1.6.1")
                    binds.push_back({name, snmp::TAG_OCTET_STRING, snmp::test::text("AbCdEf")});
                else if (name == "1.3.6.1.4.1.99.10.0")
                    binds.push_back({name, snmp::TAG_OCTET_STRING, snmp::test::text("AB")});
                // .99.8.0 is left out.
            }
            std::this_thread::sleep_for(1200ms);
            peer.socket().sendTo(snmp::test::rawResponse(request, 0, 0, binds), from);
        });
    DeviceSpec device;
    device.name = "Quirky";
    device.address = kQuirky;
    device.timeOut = 3000;
    device.retries = 1;
    device.tags = {MakeTag("uint", ".1.3.6.1.4.1.99.6.0", DT_UNSIGNED32, ACC_READONLY),
                   MakeTag("null", ".1.3.6.1.4.1.99.7.0", DT_OCTETSTRING, ACC_READONLY),
                   MakeTag("gone", ".1.3.6.1.4.1.99.8.0", DT_INTEGER32, ACC_READONLY),
                   MakeTag("mac", ".1.3.6.1.2.1.2.2.1.6.1", DT_OCTETSTRING, ACC_READONLY),
                   MakeTag("bits", ".1.3.6.1.4.1.99.10.0", DT_BITS, ACC_READONLY)};
    ASSERT_NO_FATAL_FAILURE(Start({device}));
    const std::vector<std::string> nodes = {"Quirky.uint", "Quirky.null", "Quirky.gone", "Quirky.mac",
                                            "Quirky.bits"};
    Subscribe(client, "q", nodes);
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.uint",
                              [](const Seen& s) { return s.s == "Good" && s.v == "3000000000"; }));
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.mac", [](const Seen& s) {
        return s.s == "Good" && s.Text() == "41 62 43 64 45 66";
    }));
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.bits",
                              [](const Seen& s) { return s.s == "Good" && s.Text() == "41 42"; }));
    // NULL and a var bind left out are no values: bad, not good with nothing in it.
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.null", Status("Bad")));
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.gone", Status("Bad")));
    // Before its first poll ended, the item waited for its first value, never bad; the device was not down.
    const std::string seen = client.Call(R"({"op":"values","sub":"q","node":"Quirky.uint"})");
    const auto statuses = Elements(Field(seen, "statuses"));
    ASSERT_FALSE(statuses.empty()) << seen;
    // The first poll may end before the first publish; then the first value is already the good one.
    EXPECT_TRUE(Unquote(statuses.front()) == "BadWaitingForInitialData" ||
                Unquote(statuses.front()) == "Good")
        << seen;
    for (const auto& status : statuses)
        EXPECT_NE(Unquote(status), "BadCommunicationError") << seen;
    EXPECT_EQ(log.Count("Quirky Device down"), 0);

    // A device read waits for the device as long as its polling does.
    const auto read = Read(client, {"Quirky.uint", "Quirky.gone"});
    EXPECT_EQ(read[0].s, "Good");
    EXPECT_EQ(read[0].v, "3000000000");
    EXPECT_EQ(read[1].s, "Bad");
    EXPECT_TRUE(WaitForLatest(client, "q", "Quirky.uint", Status("Good")));
    EXPECT_FALSE(callback.IsDeviceDown("Quirky"));
}

// A device whose agent never answers while its host answers pings, watched with its heartbeat and
// status: logged down once, not down and up again at every refresh. Static points come and go
// without the engine. An outage that only a reading client sees is logged once too.
TEST_F(EndToEndTest, DeadDevicesAreLoggedOnceWhoeverWatchesThem) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Subscribe(client, "dead",
              {"Silent.sysUpTime", "Silent.HeartBeat.comTime", "Silent.$KestrelDeviceStatus",
               "Silent.$KestrelDeviceTimeOut", "Silent.$KestrelDeviceNoItems"});
    EXPECT_TRUE(WaitForLatest(client, "dead", "Silent.sysUpTime", Status("BadCommunicationError")));
    EXPECT_TRUE(WaitForLatest(client, "dead", "Silent.HeartBeat.comTime", Status("Good")));
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(log.Count("Silent Device down"), 1);
    EXPECT_EQ(log.Count("Silent Device up"), 0);
    client.Call(R"({"op":"unsubscribe","sub":"dead"})");
    EXPECT_FALSE(log.Contains("Internal Error"));

    // Nobody subscribes to Switch1; a client reads it from the device.
    EXPECT_EQ(Read(client, {"Switch1.system.descr"})[0].s, "Good");
    agent.reset();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Read(client, {"Switch1.system.descr"})[0].s, "BadCommunicationError");
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
    StartAgent();
    EXPECT_TRUE(WaitFor([&] { return Read(client, {"Switch1.system.descr"})[0].s == "Good"; }));
    EXPECT_EQ(log.Count("Switch1 Device up"), 1);
    EXPECT_EQ(log.Count("Switch1 Device down"), 1);
}

TEST_F(EndToEndTest, ATrapUpdatesItsItemVariablesAndEvents) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string trap = "Switch1.link.down.link.down", ifIndex = "Switch1.link.down.ifIndex";
    Subscribe(client, "traps", {trap, ifIndex, "Switch1.Events.count", "Switch1.Events.last"});
    // The listener binds its port on a thread of its own; a trap sent earlier would be lost.
    EXPECT_TRUE(WaitFor([] {
        std::ifstream file("/proc/net/udp");
        return std::string(std::istreambuf_iterator<char>(file), {}).find(":00A2 ") != std::string::npos;
    }));

    ASSERT_NO_FATAL_FAILURE(SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "4242",
                                      "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.2", "i", "7"}));
    EXPECT_TRUE(
        WaitForLatest(client, "traps", trap, [](const Seen& s) { return s.s == "Good" && s.v == "1"; }));
    EXPECT_TRUE(WaitForLatest(client, "traps", ifIndex, [](const Seen& s) { return s.v == "7"; }));
    EXPECT_TRUE(
        WaitForLatest(client, "traps", "Switch1.Events.count", [](const Seen& s) { return s.v == "1"; }));
    const Seen event = Latest(client, "traps", "Switch1.Events.last");
    EXPECT_NE(event.Text().find("sysUpTime: 4242; linkDown; "), std::string::npos) << event.v;

    // The next trap brings the variable's new value; the trap item still says it came.
    ASSERT_NO_FATAL_FAILURE(SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "4343",
                                      "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.2", "i", "9"}));
    EXPECT_TRUE(WaitForLatest(client, "traps", ifIndex, [](const Seen& s) { return s.v == "9"; }));
    EXPECT_TRUE(
        WaitForLatest(client, "traps", "Switch1.Events.count", [](const Seen& s) { return s.v == "2"; }));
    EXPECT_EQ(Latest(client, "traps", trap).v, "1");

    // A client acknowledges the trap by writing 0: the item and its variables start over.
    EXPECT_EQ(Write(client, trap, "Int32", "0"), "Good");
    EXPECT_TRUE(WaitForLatest(client, "traps", trap, [](const Seen& s) { return s.v == "0"; }));
    EXPECT_TRUE(WaitForLatest(client, "traps", ifIndex, [](const Seen& s) { return s.v == "0"; }));

    // A trap from an address where no device is configured changes nothing; the one the agent
    // sends after it shows that it has been taken in.
    std::vector<std::string> argv{
        "/usr/bin/snmptrap",   "--clientaddr=127.0.0.103", "-v", "2c", "-c", "public", "127.0.0.1:162", "1",
        "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.2",    "i",  "5"};
    ASSERT_EQ(snmp::test::runProgram(argv, snmp::test::netSnmpEnvironment(netSnmp)), 0);
    ASSERT_NO_FATAL_FAILURE(
        SnmpTrap({"-v", "2c", "-c", "public", "127.0.0.1:162", "4444", "1.3.6.1.6.3.1.1.5.4"}));
    EXPECT_TRUE(
        WaitForLatest(client, "traps", "Switch1.Events.count", [](const Seen& s) { return s.v == "3"; }));
    EXPECT_NE(Latest(client, "traps", "Switch1.Events.last").Text().find("sysUpTime: 4444; linkUp; "),
              std::string::npos);
    EXPECT_EQ(Latest(client, "traps", ifIndex).v, "0");
    EXPECT_EQ(Latest(client, "traps", trap).v, "0");
}

TEST_F(EndToEndTest, SessionsAddingAndReleasingTheSameItemsLeaveTheEngineBalanced) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::vector<std::string> ids = {"Switch1.sysUpTime", "Switch1.UserDefined.twice",
                                          "Switch1.sysUpTime$iHist.pre", "Switch1.$KestrelDeviceStatus",
                                          "Switch1.system.descr"};
    // Three sessions at once subscribe to the same items, read them (from the device and from the
    // last refresh), and let them go, round after round; then they close.
    const std::string answer =
        client.Call(R"({"op":"churn","sessions":3,"rounds":4,"nodes":)" + List(ids) + "}", 100s);
    EXPECT_EQ(Field(answer, "rounds"), "12") << answer;
    EXPECT_GT(Number(Field(answer, "good")), 0) << answer;
    // No remove without its add...
    EXPECT_FALSE(log.Contains("Internal Error")) << "the engine was asked to remove what it did not hold";
    // ... and none missing: once every session is gone, the engine holds none of the tags.
    for (const auto& id : ids) {
        const CSNMPMib* item = callback.Tree().FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_TRUE(WaitFor(
            [&] {
                Variant value;
                LONG error = 0;
                VARIANT_BOOL changed = VARIANT_FALSE;
                // Not found, and not for a device that does not answer (Switch1 does).
                return callback.Engine()->GetValue(item->m_bstrFullId, item->m_lItemKind, item->m_lTopKind,
                                                   &value, &error, &changed) == S_FALSE &&
                       error != -1;
            },
            10s))
            << id << " is still registered";
    }
    // Nothing was lost: a new session gets every item, live.
    Subscribe(client, "again", ids);
    for (const auto& id : ids)
        EXPECT_TRUE(WaitForLatest(client, "again", id, [](const Seen& s) {
            return s.s == "Good" && s.v != "null";
        })) << id;
}

TEST_F(EndToEndTest, AClientKilledDuringAWriteLeavesTheOthersServed) {
    NodeClient victim;
    ASSERT_NO_FATAL_FAILURE(Start());
    victim.Connect(port);
    Subscribe(client, "live", {"Switch1.sysUpTime"});
    {
        EXPECT_EQ(Read(victim, {"Silent.$KestrelDeviceTimeOut"})[0].s, "Good");  // its session is open
        // The silent device never answers, so the write waits out its time-out; the client goes
        // once the request is on its way to the device.
        victim.Send(R"({"op":"write","node":"Silent.sysContact","type":"String","value":"gone"})");
        EXPECT_TRUE(WaitFor([&] { return silentSets.load() > 0; }));
        victim.Kill();
    }
    // The interrupted write runs to its end in the server...
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Silent Device down"); }));
    // ... and everyone else is served: device reads, writes and the subscription.
    const auto read = Read(client, {"Switch1.system.descr"});
    EXPECT_EQ(read[0].s, "Good");
    EXPECT_EQ(read[0].Text(), kAgentDescr);
    EXPECT_EQ(Write(client, "Switch1.system.location", "String", R"("after the crash")"), "Good");
    EXPECT_EQ(SnmpGet(kSysLocation), "after the crash");
    const int before = Latest(client, "live", "Switch1.sysUpTime").n;
    EXPECT_TRUE(WaitForLatest(client, "live", "Switch1.sysUpTime",
                              [&](const Seen& s) { return s.s == "Good" && s.n >= before + 2; }));
    EXPECT_FALSE(log.Contains("Unexpected exception"));
}

}  // namespace
}  // namespace orvalis::server::test
