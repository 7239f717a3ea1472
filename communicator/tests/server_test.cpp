// The communicator against real peers: its form creates the OPC server's control object, which
// starts lumabridge on demand, and the server's engine talks to net-snmp's snmpd on 127.0.0.214
// (127.0.0.215 never answers). Engine ports 35400 to 35503, OPC UA port 48614. The tag tree comes
// from device files written through the store.

#include <gtest/gtest.h>

#include <filesystem>

#include "communicator/tag_tree.h"
#include "communicator/talkstaff_form.h"
#include "platform/testing/command_output.h"
#include "server/registration.h"
#include "server_env.h"
#include "server_processes.h"
#include "snmpd_fixture.h"
#include "store/enums.h"

namespace orvalis::communicator {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAgent = "127.0.0.214";
constexpr const char* kSilent = "127.0.0.215";
constexpr const char* kOpcPort = "48614";

// "public" reads everything, "private" may write sysContact, "small" sees only the system group.
std::string AgentConfiguration() {
    return "view systemonly included .1.3.6.1.2.1.1\n"
           "rocommunity public 127.0.0.0/8\n"
           "rwcommunity private 127.0.0.0/8\n"
           "rocommunity small 127.0.0.0/8 -V systemonly\n"
           "sysLocation Plant 1\n";
}

std::string Command(const std::string& command) {
    return orvalis::testing::CommandOutput(command + " 2>&1");
}

class CommunicatorServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime = env.PrepareServerProgram(kOpcPort);
        server::test::DeviceSpec edge;
        edge.name = "Edge";
        edge.address = kAgent;
        edge.community = "private";
        edge.snmpVersion = 1;
        edge.timeOut = 1000;
        edge.retries = 1;
        edge.tags.push_back(
            server::test::Tag("sysContact", ".1.3.6.1.2.1.1.4.0", DT_OCTETSTRING, ACC_READWRITE));
        edge.tags.push_back(server::test::Tag("sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READONLY));
        server::test::DeviceSpec gone = edge;
        gone.name = "Gone";
        gone.address = kSilent;
        gone.tags.resize(1);
        server::test::DeviceSpec pinger;
        pinger.name = "Pinger";
        pinger.type = DEV_HEARTBEAT;
        pinger.address = kAgent;
        env.WriteConfiguration({edge, gone, pinger});
        ASSERT_EQ(server::RegisterServerClasses(LUMABRIDGE_PATH), S_OK);
    }
    void TearDown() override { server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string()); }

    void Use(const TagSelection& tag) {
        form.SelectTag(tag);
        form.Fields().result.clear();
    }

    server::test::ServerEnv env{35400};
    fs::path runtime;
    snmp::test::SnmpdAgent agent{kAgent, AgentConfiguration(), 1};
    CTalkstaffForm form;
};

TEST_F(CommunicatorServerTest, GetGetNextAndSetReachTheAgentThroughTheServer) {
    CTalkstaffDoc doc;
    ASSERT_TRUE(doc.Open());
    // SNMP devices only, each with its tags.
    ASSERT_EQ(doc.Devices().size(), 2u);
    EXPECT_EQ(doc.Devices()[0].name, "Edge");
    EXPECT_EQ(doc.Devices()[0].tags, (std::vector<std::string>{"sysContact", "sysUpTime"}));
    const auto contact = doc.Selection("Edge", "sysContact");
    ASSERT_TRUE(contact);
    EXPECT_FALSE(doc.Selection("Edge", "nothing"));

    ASSERT_TRUE(form.ConnectServer());
    EXPECT_EQ(server::test::ServerProcesses(LUMABRIDGE_PATH, runtime.string()).size(), 1u);

    // Set a writable object, then check it with net-snmp's own tool and with Get.
    Use(*contact);
    EXPECT_EQ(form.Fields().dataType, "Octet String");
    EXPECT_TRUE(form.Buttons().set);
    form.Fields().value = "ops desk";
    form.Set();
    EXPECT_EQ(form.Fields().result, "Succeeded");
    EXPECT_NE(
        Command(std::string("snmpget -v2c -c public -Oqv ") + kAgent + " 1.3.6.1.2.1.1.4.0").find("ops desk"),
        std::string::npos);
    form.Fields().value.clear();
    form.Get();
    EXPECT_EQ(form.Fields().result, "Succeeded");
    EXPECT_EQ(form.Fields().value, "ops desk");

    // A read-only community is refused by the agent: the set is not a success.
    form.Fields().community = "public";
    form.Fields().value = "intruder";
    form.Set();
    // The agent refuses with an error status that has no text of its own.
    EXPECT_EQ(form.Fields().result, "General error");
    EXPECT_EQ(
        Command(std::string("snmpget -v2c -c public -Oqv ") + kAgent + " 1.3.6.1.2.1.1.4.0").find("intruder"),
        std::string::npos);

    // Get Next walks across the sysORTable's columns, one object per press.
    form.Fields().objectId = ".1.3.6.1.2.1.1.9.1.2";
    form.Fields().lastObjectId.clear();
    form.GetNext();
    EXPECT_EQ(form.Fields().result, "Succeeded");
    EXPECT_EQ(form.Fields().lastObjectId, ".1.3.6.1.2.1.1.9.1.2.1");
    EXPECT_EQ(form.Fields().returnedType, "Obj Identifier");
    form.GetNext();
    EXPECT_EQ(form.Fields().lastObjectId, ".1.3.6.1.2.1.1.9.1.2.2");
}

TEST_F(CommunicatorServerTest, AWalkPastTheEndOfTheViewStopsAtTheLastObject) {
    TagSelection tag{"", kAgent, "small", 1, ".1.3.6.1.2.1.1.9.1.4", 67, "", kAccessReadOnly, 0};
    Use(tag);
    // sysORUpTime's rows, then nothing more in this community's view.
    std::string last;
    for (int i = 0; i < 64; ++i) {
        form.GetNext();
        if (form.Fields().result != "Succeeded")
            break;
        EXPECT_EQ(form.Fields().returnedType, "Time Ticks");
        last = form.Fields().lastObjectId;
    }
    EXPECT_EQ(last.rfind(".1.3.6.1.2.1.1.9.1.4.", 0), 0u) << last;
    EXPECT_EQ(form.Fields().result, "Bad Object ID");
    EXPECT_EQ(form.Fields().lastObjectId, last);
    EXPECT_EQ(form.Fields().value, "");
}

TEST_F(CommunicatorServerTest, ADeviceThatDoesNotAnswerIsDownForGetAndSet) {
    TagSelection tag{"sysContact", kSilent, "private", 1, ".1.3.6.1.2.1.1.4.0", 4, "", kAccessReadWrite, 0};
    Use(tag);
    form.Get();
    EXPECT_EQ(form.Fields().result, "Device down / Timeout");
    EXPECT_EQ(form.Fields().value, "");
    form.Fields().value = "x";
    form.Set();
    EXPECT_EQ(form.Fields().result, "Device down / Timeout");
}

}  // namespace
}  // namespace orvalis::communicator
