// Requests and traps exchanged with net-snmp's own agent and trap sender.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"
#include "snmp/udp.h"
#include "snmpd_fixture.h"
#include "test_peers.h"

namespace orvalis::snmp {
namespace {

using namespace std::chrono_literals;
using test::freePort;

// The agent under test is bound to this loopback address. Port 161 is the standard SNMP agent
// port, and requests reach it through m_agent->address().
constexpr const char* kAgentAddress = "127.0.0.31";
constexpr std::uint16_t kAgentPort = 161;

// Builds a request with a fresh id from nextRequestId() and one var bind per OID, each typed NULL
// because a request carries no values. Version 0 is SNMPv1 and version 1 is v2c, as the replies
// and traps below show.
SnmpPdu request(std::int32_t version, std::uint8_t type, const std::vector<std::string>& oids,
                const std::string& community = "public") {
    SnmpPdu pdu;
    pdu.version = version;
    pdu.community = community;
    pdu.type = type;
    pdu.requestId = nextRequestId();
    pdu.errorStatus = 0;
    pdu.errorIndex = 0;
    for (const auto& oid : oids) {
        VarBind v;
        v.setName(oid);
        v.setType(TAG_NULL);
        pdu.addVarBind(v);
    }
    return pdu;
}

// Each test gets a fresh agent and a started transport. TearDown destroys them in the reverse
// order of SetUp.
class AgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_agent = std::make_unique<test::SnmpdAgent>(kAgentAddress);
        // The arguments are the reply port, the wait per attempt in milliseconds, and the number
        // of datagrams. The silent-community test shows 3 attempts at 200 ms taking about 600 ms.
        m_udp = std::make_unique<Udp>(m_replyPort, 1000, 2);
        m_udp->start();
    }
    void TearDown() override {
        m_udp.reset();
        m_agent.reset();
    }

    // A blocking send with retries. A null result means no reply arrived within the attempts.
    std::unique_ptr<SnmpPdu> ask(const SnmpPdu& pdu) {
        return m_udp->sendRetr(pdu, m_agent->address(), kAgentPort);
    }

    // Reads one agent counter over v2c through the fixture's transport, whose community the agent
    // answers. If no reply arrives it returns all ones, so reply->varBind(0) is never reached
    // through a null pointer.
    std::uint32_t badCommunityCount() {
        const auto reply = ask(request(1, PDU_GET_REQUEST, {"1.3.6.1.2.1.11.4.0"}));
        return reply ? reply->varBind(0).unsignedValue() : 0xFFFFFFFFu;
    }

    // This is initialised before SetUp runs, so each fixture instance opens its transport on its
    // own free port.
    std::uint16_t m_replyPort = freePort();
    std::unique_ptr<test::SnmpdAgent> m_agent;
    std::unique_ptr<Udp> m_udp;
};

TEST_F(AgentTest, V2cGetRequestIsAnsweredWithTypedValues) {
    const SnmpPdu sent =
        request(1, PDU_GET_REQUEST,
                {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0", "1.3.6.1.4.1.99999.1.0", "1.3.6.1.4.1.99999.2.0",
                 "1.3.6.1.4.1.99999.3.0", "1.3.6.1.4.1.99999.4.0", "1.3.6.1.4.1.99999.5.0",
                 "1.3.6.1.4.1.99999.10.1.2.2", "1.3.6.1.4.1.99999.10.1.3.1", "1.3.6.1.4.1.99999.10.1.4.1",
                 "1.3.6.1.4.1.99999.9.0"});
    const auto reply = ask(sent);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->requestType(), PDU_GET_RESPONSE);
    EXPECT_EQ(reply->requestId, sent.requestId);
    EXPECT_EQ(reply->version, 1);
    EXPECT_EQ(reply->community, "public");
    EXPECT_EQ(reply->errorStatus, 0);
    // The agent answers all 11 names in order, the missing one included, so the values below can
    // be read by position.
    ASSERT_EQ(reply->varBindCount(), 11u);
    for (std::ptrdiff_t i = 0; i < 11; ++i) {
        EXPECT_EQ(reply->varBind(i).name(), sent.varBind(i).name());
    }
    EXPECT_EQ(reply->varBind(0).textValue(), "Orvalis test agent");
    EXPECT_EQ(reply->varBind(1).type(), TAG_TIMETICKS);
    // octetsValue keeps all three bytes, including the embedded zero, while textValue stops at
    // that zero.
    EXPECT_EQ(reply->varBind(2).octetsValue(), std::string("A\0B", 3));
    EXPECT_EQ(reply->varBind(2).textValue(), "A");
    EXPECT_EQ(reply->varBind(3).type(), TAG_COUNTER32);
    EXPECT_EQ(reply->varBind(3).unsignedValue(), 3000000000u);
    EXPECT_EQ(reply->varBind(4).counter64Value(), 12345678901234ull);
    EXPECT_EQ(reply->varBind(5).ipValue(), (IpAddress{10, 1, 2, 3}));
    EXPECT_EQ(reply->varBind(6).type(), TAG_OID);
    // An OID value comes back as dotted text.
    EXPECT_EQ(reply->varBind(6).textValue(), "1.3.6.1.4.1.8072.3.2.10");
    EXPECT_EQ(reply->varBind(7).textValue(), "GigabitEthernet0/2");
    EXPECT_EQ(reply->varBind(8).type(), TAG_GAUGE32);
    EXPECT_EQ(reply->varBind(8).unsignedValue(), 1000000000u);
    EXPECT_EQ(reply->varBind(9).intValue(), -5);
    // In v2c a missing instance is reported inside its var bind, while errorStatus stays 0 as
    // checked above.
    EXPECT_EQ(reply->varBind(10).type(), TAG_NO_SUCH_INSTANCE);
}

TEST_F(AgentTest, V1RequestsAndErrors) {
    const auto reply = ask(request(0, PDU_GET_REQUEST, {"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.99999.2.0"}));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->version, 0);
    EXPECT_EQ(reply->varBind(0).textValue(), "agent31");
    EXPECT_EQ(reply->varBind(1).unsignedValue(), 3000000000u);

    // SNMPv1 cannot carry a Counter64: the agent answers noSuchName for the second var bind.
    const auto refused = ask(request(0, PDU_GET_REQUEST, {"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.99999.3.0"}));
    ASSERT_NE(refused, nullptr);
    // errorIndex counts var binds from 1, so 2 points at the second one, the Counter64.
    EXPECT_EQ(refused->errorStatus, 2);
    EXPECT_EQ(refused->errorIndex, 2);

    // GET-NEXT on a name that is not itself an instance returns the first instance after it, here
    // the .0 below it.
    const auto next = ask(request(1, PDU_GET_NEXT_REQUEST, {"1.3.6.1.2.1.1.1"}));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->varBind(0).name(), "1.3.6.1.2.1.1.1.0");
}

TEST_F(AgentTest, UnansweredRequestSendsExactlyRetriesDatagrams) {
    // The agent stays silent for an unknown community but counts every such datagram.
    const std::uint32_t before = badCommunityCount();
    // 200 ms per attempt times 3 attempts is 600 ms, so the bounds below allow 5 ms of slack under
    // it and 400 ms over it.
    Udp udp(freePort(), 200, 3);
    udp.start();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(udp.sendRetr(request(1, PDU_GET_REQUEST, {"1.3.6.1.2.1.1.1.0"}, "wrong"), m_agent->address(),
                           kAgentPort),
              nullptr);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, 595ms);
    EXPECT_LT(took, 1000ms);
    // A difference of exactly 3 shows that every attempt reached the agent and none was answered.
    EXPECT_EQ(badCommunityCount() - before, 3u);
}

// Runs snmptrap against a listen port of a receive-only transport and returns what arrived.
class TrapTest : public ::testing::Test {
  protected:
    // Listen ports are added before start(); traps are sent to this port.
    void SetUp() override {
        m_udp.addListenPort(m_port);
        m_udp.start();
        // The pid in the name keeps concurrent test processes out of each other's folder. TearDown
        // removes the folder.
        m_folder =
            std::filesystem::temp_directory_path() / ("orvalis-snmptrap-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Prepends the program path, runs it with an environment built from the per-test folder, and
    // fails the test on a non-zero exit status.
    void sendTrap(std::vector<std::string> arguments) {
        std::vector<std::string> argv{"/usr/bin/snmptrap"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(test::runProgram(argv, test::netSnmpEnvironment(m_folder)), 0);
    }

    std::uint16_t m_port = freePort();
    Udp m_udp{0, 3000, 3};
    std::filesystem::path m_folder;
};

TEST_F(TrapTest, V1TrapArrivesThroughReceive) {
    // In v1 the arguments are: target, enterprise, agent address, generic 6, specific 17,
    // time-stamp 4242, then one name/type/value triple, where type s is a string.
    sendTrap({"-v", "1", "-c", "public", "127.0.0.1:" + std::to_string(m_port), "1.3.6.1.4.1.8072.2.3",
              "127.0.0.31", "6", "17", "4242", "1.3.6.1.4.1.99999.1.0", "s", "link down"});
    SnmpPdu trap;
    DatagramSource source;
    // Waits up to 3000 ms and fills source with the sender's address and the local port the trap
    // came in on.
    ASSERT_TRUE(m_udp.receive(trap, 3000, &source));
    EXPECT_EQ(trap.requestType(), PDU_TRAP_V1);
    EXPECT_EQ(trap.version, 0);
    EXPECT_EQ(trap.enterprise, "1.3.6.1.4.1.8072.2.3");
    EXPECT_EQ(trap.agentAddress, (IpAddress{127, 0, 0, 31}));
    EXPECT_EQ(trap.errorStatus, 6);
    EXPECT_EQ(trap.errorIndex, 17);
    EXPECT_EQ(trap.requestId, 4242);
    ASSERT_EQ(trap.varBindCount(), 1u);
    EXPECT_EQ(trap.varBind(0).textValue(), "link down");
    EXPECT_EQ(source.address, (IpAddress{127, 0, 0, 1}));
    EXPECT_EQ(source.localPort, m_port);
}

TEST_F(TrapTest, V2cTrapArrivesThroughReceive) {
    // In v2c the first argument after the target is the uptime (4242) and the next is the trap
    // OID. Two name/type/value triples follow.
    sendTrap({"-v", "2c", "-c", "public", "127.0.0.1:" + std::to_string(m_port), "4242",
              "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.2", "i", "2", "1.3.6.1.4.1.99999.3.0", "C",
              "12345678901234"});
    SnmpPdu trap;
    ASSERT_TRUE(m_udp.receive(trap, 3000));
    EXPECT_EQ(trap.requestType(), PDU_TRAP_V2);
    EXPECT_EQ(trap.version, 1);
    // Two var binds were given but four arrive. The sender puts the uptime and the trap OID in
    // front, so the given ones sit at positions 2 and 3.
    ASSERT_EQ(trap.varBindCount(), 4u);
    EXPECT_EQ(trap.varBind(0).name(), "1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(trap.varBind(0).unsignedValue(), 4242u);
    EXPECT_EQ(trap.varBind(1).name(), "1.3.6.1.6.3.1.1.4.1.0");
    EXPECT_EQ(trap.varBind(1).textValue(), "1.3.6.1.6.3.1.1.5.3");
    EXPECT_EQ(trap.varBind(2).intValue(), 2);
    EXPECT_EQ(trap.varBind(3).counter64Value(), 12345678901234ull);
}

// Sends raw datagrams to the agent and checks every raw reply decodes. With ORVALIS_SNMP_CORPUS_DIR set it
// also stores the replies (and two traps) there: that is how the fuzzer's seed corpus was captured.
TEST_F(AgentTest, RawRepliesDecode) {
    const char* corpus = std::getenv("ORVALIS_SNMP_CORPUS_DIR");
    // Writes the bytes to the corpus folder only when the variable is set; otherwise they are only
    // checked.
    const auto keep = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        if (corpus != nullptr) {
            std::ofstream(std::filesystem::path(corpus) / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }
    };
    // Sends out unless it is empty, since the trap sink only listens. It then waits up to 3000 ms
    // for one datagram. An empty result means nothing arrived, which the callers turn into a
    // failed assertion.
    const auto exchange = [&](test::Socket& socket, const std::vector<std::uint8_t>& out, const IpAddress& to,
                              std::uint16_t port) {
        if (!out.empty()) {
            socket.sendTo(out, to, port);
        }
        pollfd fd{socket.fd(), POLLIN, 0};
        // The buffer is sized before receiving and then shrunk to the number of bytes received.
        std::vector<std::uint8_t> in(2048);
        if (::poll(&fd, 1, 3000) != 1) {
            return std::vector<std::uint8_t>{};
        }
        in.resize(static_cast<std::size_t>(::recv(socket.fd(), in.data(), in.size(), 0)));
        return in;
    };
    // Port 0 lets the system pick a free port. Raw sockets bypass Udp, so the decoder sees exactly
    // what the agent sent.
    test::Socket socket(IpAddress{127, 0, 0, 1}, 0);
    const std::vector<std::pair<std::string, SnmpPdu>> requests = {
        {"v2c-get-values",
         request(1, PDU_GET_REQUEST,
                 {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.3.0", "1.3.6.1.4.1.99999.1.0", "1.3.6.1.4.1.99999.2.0",
                  "1.3.6.1.4.1.99999.3.0", "1.3.6.1.4.1.99999.4.0", "1.3.6.1.4.1.99999.5.0"})},
        {"v2c-get-table", request(1, PDU_GET_REQUEST,
                                  {"1.3.6.1.4.1.99999.10.1.2.1", "1.3.6.1.4.1.99999.10.1.3.1",
                                   "1.3.6.1.4.1.99999.10.1.4.1", "1.3.6.1.4.1.99999.10.1.2.2"})},
        {"v2c-get-missing", request(1, PDU_GET_REQUEST, {"1.3.6.1.4.1.99999.9.0", "1.3.6.1.2.1.99.1.0"})},
        {"v2c-getnext-end", request(1, PDU_GET_NEXT_REQUEST, {"1.3.6.1.9"})},
        {"v1-get", request(0, PDU_GET_REQUEST, {"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.99999.4.0"})},
        {"v1-get-error", request(0, PDU_GET_REQUEST, {"1.3.6.1.4.1.99999.3.0"})},
        {"v1-getnext", request(0, PDU_GET_NEXT_REQUEST, {"1.3.6.1.2.1.1"})},
    };
    for (const auto& [name, pdu] : requests) {
        // encode() produces the whole datagram. The request-id check below ties each reply to the
        // request it answers.
        const auto reply = exchange(socket, pdu.encode(), m_agent->address(), kAgentPort);
        ASSERT_FALSE(reply.empty()) << name;
        SnmpPdu decoded;
        EXPECT_NO_THROW(decoded.decode(reply.data(), reply.size())) << name;
        EXPECT_EQ(decoded.requestId, pdu.requestId) << name;
        keep("reply-" + name, reply);
    }

    // A separate socket receives the traps, and its port becomes the target passed to the trap
    // sender.
    test::Socket trapSink(IpAddress{127, 0, 0, 1}, 0);
    const auto folder = m_agent->folder();
    const std::string target = "127.0.0.1:" + std::to_string(trapSink.port());
    const std::vector<std::pair<std::string, std::vector<std::string>>> traps = {
        {"trap-v1",
         {"/usr/bin/snmptrap", "-v", "1", "-c", "public", target, "1.3.6.1.4.1.8072.2.3", "127.0.0.31", "2",
          "0", "100", "1.3.6.1.2.1.2.2.1.1.2", "i", "2"}},
        {"trap-v2c",
         {"/usr/bin/snmptrap", "-v", "2c", "-c", "public", target, "100", "1.3.6.1.6.3.1.1.5.4",
          "1.3.6.1.2.1.2.2.1.1.2", "i", "2", "1.3.6.1.4.1.99999.5.0", "o", "1.3.6.1.4.1.8072"}},
    };
    for (const auto& [name, argv] : traps) {
        ASSERT_EQ(test::runProgram(argv, test::netSnmpEnvironment(folder)), 0) << name;
        // Receive only: with an empty out, the address and port are not used.
        const auto trap = exchange(trapSink, {}, {}, 0);
        ASSERT_FALSE(trap.empty()) << name;
        SnmpPdu decoded;
        EXPECT_NO_THROW(decoded.decode(trap.data(), trap.size())) << name;
        keep(name, trap);
    }
}

}  // namespace
}  // namespace orvalis::snmp
