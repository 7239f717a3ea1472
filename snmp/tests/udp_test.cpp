/*
 * Tests Udp against peer threads on loopback addresses: plain requests retransmitted by sendRetr,
 * requests posted ahead and collected with await, start-up and parameter errors, the bind-failure
 * message, and datagrams queued on listen ports. Peers answer with echoReply, which keeps the
 * request id and varbinds, so a reply is matched to its request by id and first varbind name.
 * Timings are checked against timeout × retries, with a few milliseconds of slack below and a
 * wider margin above for scheduling.
 */
#include "snmp/udp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/sink/message_sink.h"
#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"
#include "test_peers.h"

namespace orvalis::snmp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::echoReply;
using test::freePort;
using test::Peer;

const IpAddress kAgent{127, 0, 0, 32};
const IpAddress kOtherHost{127, 0, 0, 33};

// A GetRequest with version 1 (v2c), one varbind with a NULL value, and a fresh id from
// nextRequestId, so every call gives a different request id.
SnmpPdu request(const std::string& oid = "1.3.6.1.2.1.1.5.0") {
    SnmpPdu pdu;
    pdu.version = 1;
    pdu.community = "public";
    pdu.type = PDU_GET_REQUEST;
    pdu.requestId = nextRequestId();
    VarBind v;
    v.setName(oid);
    v.setType(TAG_NULL);
    pdu.addVarBind(v);
    return pdu;
}

// Returns the SnmpExceptions that f throws. If nothing is thrown, the test is marked failed and a
// default-constructed value comes back.
template <typename F>
SnmpExceptions thrown(F&& f) {
    try {
        f();
    } catch (SnmpExceptions e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    return SnmpExceptions{};
}

long elapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

TEST(UdpRequests, SilentAgentGivesNullAfterEveryTransmission) {
    struct Case {
        int retries;
        int timeout;
    };
    // Each case waits about the same total by different means: one 500 ms try, or three 150 ms
    // tries (450 ms). The peer must see exactly retries datagrams.
    for (const Case c : {Case{1, 500}, Case{3, 150}}) {
        Peer silent(kAgent, 0, [](Peer&, auto&, auto&) {});
        Udp udp(freePort(), c.timeout, c.retries);
        udp.start();
        const auto begin = Clock::now();
        EXPECT_EQ(udp.sendRetr(request(), kAgent, silent.port()), nullptr);
        const long took = elapsedMs(begin);
        EXPECT_GE(took, c.retries * c.timeout - 5);
        EXPECT_LT(took, c.retries * c.timeout + 400);
        // Gives the peer thread time to count the last datagram before received is compared.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(silent.received(), c.retries);
    }
}

TEST(UdpRequests, AnswerToTheThirdTransmissionIsRead) {
    Peer agent(kAgent, 0, [](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        // received is incremented before the handler runs, so 3 means the third transmission. The
        // 50 ms delay puts the reply inside the third 200 ms window.
        if (self.received() == 3) {
            std::this_thread::sleep_for(50ms);
            self.socket().sendTo(echoReply(bytes), from);
        }
    });
    Udp udp(freePort(), 200, 3);
    udp.start();
    const SnmpPdu sent = request();
    const auto begin = Clock::now();
    const auto reply = udp.sendRetr(sent, kAgent, agent.port());
    const long took = elapsedMs(begin);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->requestType(), PDU_GET_RESPONSE);
    EXPECT_EQ(reply->requestId, sent.requestId);
    // The reply arrives about 50 ms into the third window, so at least 400 + 45 ms (5 ms slack)
    // and before that window would end at 600 ms.
    EXPECT_GE(took, 2 * 200 + 45);
    EXPECT_LT(took, 3 * 200);
    EXPECT_EQ(agent.received(), 3);
}

TEST(UdpRequests, ReplyJustBeforeTheTimeoutIsRead) {
    // The wait for a reply has two stages (a blocking read that gives up a little early, then an exact
    // wait for the rest); a reply near the end of the timeout must still be read.
    Peer agent(kAgent, 0, [](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        // 280 ms leaves only 20 ms of the 300 ms timeout for the reply to be read.
        std::this_thread::sleep_for(280ms);
        self.socket().sendTo(echoReply(bytes), from);
    });
    Udp udp(freePort(), 300, 1);
    udp.start();
    const auto begin = Clock::now();
    const auto reply = udp.sendRetr(request(), kAgent, agent.port());
    const long took = elapsedMs(begin);
    ASSERT_NE(reply, nullptr);
    EXPECT_GE(took, 275);
}

TEST(UdpRequests, ReplyFromAnotherAddressIsIgnored) {
    test::Socket impostor(kOtherHost, 0);
    Peer agent(kAgent, 0, [&](Peer&, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        impostor.sendTo(echoReply(bytes), from);
    });
    Udp udp(freePort(), 200, 2);
    udp.start();
    EXPECT_EQ(udp.sendRetr(request(), kAgent, agent.port()), nullptr);
    // Both transmissions reached the agent, so the null result comes from ignoring the replies,
    // not from lost requests.
    EXPECT_EQ(agent.received(), 2);
}

TEST(UdpRequests, LateReplyIsDroppedAndDoesNotAnswerTheNextRequest) {
    Peer agent(kAgent, 0, [&](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        // Only the first request is held back, 350 ms against a 200 ms timeout. Peer handles
        // datagrams on one thread, so the second request is read only after that stale reply goes
        // out. The stale reply therefore arrives first during the second wait.
        if (self.received() == 1) {
            std::this_thread::sleep_for(350ms);
        }
        self.socket().sendTo(echoReply(bytes), from);
    });
    Udp udp(freePort(), 200, 1);
    udp.start();
    EXPECT_EQ(udp.sendRetr(request(), kAgent, agent.port()), nullptr);
    // The first reply arrives while the second request waits; it must not be taken for the second.
    const SnmpPdu second = request("1.3.6.1.2.1.1.6.0");
    std::this_thread::sleep_for(50ms);
    const auto reply = udp.sendRetr(second, kAgent, agent.port());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->requestId, second.requestId);
    // Checking the OID as well as the id shows that the reply is the echo of the second request.
    EXPECT_EQ(reply->varBind(0).name(), "1.3.6.1.2.1.1.6.0");
}

TEST(UdpRequests, SeveralThreadsShareOneObject) {
    Peer agent(kAgent, 0, [](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        self.socket().sendTo(echoReply(bytes), from);
    });
    // Four threads each send 50 requests with distinct OIDs through one Udp. Every reply must
    // reach the thread whose request id it carries.
    Udp udp(freePort(), 1000, 3);
    udp.start();
    constexpr int kThreads = 4;
    constexpr int kRequests = 50;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop variable changes while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                const std::string oid = "1.3.6.1.4.1.99999." + std::to_string(t) + "." + std::to_string(i);
                const SnmpPdu sent = request(oid);
                const auto reply = udp.sendRetr(sent, kAgent, agent.port());
                if (reply && reply->requestId == sent.requestId && reply->varBind(0).name() == oid) {
                    ++answered;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(answered, kThreads * kRequests);
}

TEST(UdpRequests, RequestIdAlreadyWaitingIsRefused) {
    Peer silent(kAgent, 0, [](Peer&, auto&, auto&) {});
    Udp udp(freePort(), 400, 1);
    udp.start();
    const SnmpPdu sent = request();
    // The first call waits 400 ms on a silent peer. The second call, made 100 ms in, reuses the
    // same request id while the first is still pending, and it must throw.
    auto first = std::async(std::launch::async, [&] { return udp.sendRetr(sent, kAgent, silent.port()); });
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(thrown([&] { udp.sendRetr(sent, kAgent, silent.port()); }), SNMPEXC_BAD_PARAMETER);
    // The refused duplicate leaves the first wait alone; it still ends with null at its timeout.
    EXPECT_EQ(first.get(), nullptr);
}

// Requests sent ahead: one thread has many agents' requests under way and collects the replies as they
// come, in any order and several per read.
TEST(UdpPosted, HeldRequestsGoTogetherAndEachGetsItsOwnReply) {
    // More than one read fetches at once, answered all together in reverse order once every request is in.
    constexpr int kRequests = 40;
    std::mutex mutex;
    std::vector<std::pair<std::vector<std::uint8_t>, sockaddr_in>> waiting;
    // The peer keeps every request until all 40 are in, then answers in reverse order. Replies
    // thus reach the Udp out of order, and several can be waiting for one read.
    Peer agent(kAgent, 0, [&](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        std::lock_guard lock(mutex);
        waiting.emplace_back(bytes, from);
        if (static_cast<int>(waiting.size()) == kRequests) {
            for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
                self.socket().sendTo(echoReply(it->first), it->second);
            }
        }
    });
    Udp udp(freePort(), 2000, 1);
    udp.start();
    std::vector<SnmpPdu> sent;
    std::vector<std::unique_ptr<Udp::Posted>> posted;
    // From here, post only queues requests; the assertion below checks that nothing reaches the
    // agent before sendHeldPosts.
    udp.holdPosts();
    for (int i = 0; i < kRequests; ++i) {
        sent.push_back(request("1.3.6.1.4.1.99999." + std::to_string(i)));
        posted.push_back(udp.post(sent.back(), kAgent, agent.port()));
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(agent.received(), 0) << "held requests went out before they were released";
    udp.sendHeldPosts();
    for (int i = 0; i < kRequests; ++i) {
        // Replies came in reverse while they are awaited in sending order, so most replies are
        // already read and must be found by request id.
        const auto reply = udp.await(*posted[static_cast<std::size_t>(i)]);
        ASSERT_NE(reply, nullptr) << i;
        EXPECT_EQ(reply->requestId, sent[static_cast<std::size_t>(i)].requestId);
        EXPECT_EQ(reply->varBind(0).name(), sent[static_cast<std::size_t>(i)].varBind(0).name());
    }
    EXPECT_EQ(agent.received(), kRequests);
    // A Posted that has been awaited once cannot be awaited again.
    EXPECT_EQ(thrown([&] { udp.await(*posted.front()); }), SNMPEXC_BAD_PARAMETER);
}

TEST(UdpPosted, TimeoutCountsFromTheWaitAndRetransmits) {
    Peer silent(kAgent, 0, [](Peer&, auto&, auto&) {});
    Udp udp(freePort(), 150, 2);
    udp.start();
    // Without holdPosts, the request goes out at once. The 200 ms sleep then outlasts its 150 ms
    // timeout before await starts.
    const auto posted = udp.post(request(), kAgent, silent.port());
    // A request waited for late is not given up at once: its reply may be in the socket by now.
    std::this_thread::sleep_for(200ms);
    const auto begin = Clock::now();
    EXPECT_EQ(udp.await(*posted), nullptr);
    const long took = elapsedMs(begin);
    // await still runs both 150 ms transmissions from its own start, about 300 ms in all, and the
    // peer sees two datagrams.
    EXPECT_GE(took, 2 * 150 - 5);
    EXPECT_LT(took, 2 * 150 + 400);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(silent.received(), 2);
}

TEST(UdpPosted, WaitingForAHeldRequestSendsItAndADroppedOneIsForgotten) {
    Peer agent(kAgent, 0, [](Peer& self, const std::vector<std::uint8_t>& bytes, const sockaddr_in& from) {
        self.socket().sendTo(echoReply(bytes), from);
    });
    Udp udp(freePort(), 1000, 1);
    udp.start();
    udp.holdPosts();
    const SnmpPdu first = request();
    auto dropped = udp.post(request("1.3.6.1.2.1.1.6.0"), kAgent, agent.port());
    const auto held = udp.post(first, kAgent, agent.port());
    // Forgotten while still held: it never goes out, and nothing points at it any more.
    dropped.reset();
    // Awaiting a held request sends it without sendHeldPosts. The agent sees a single datagram,
    // which shows the dropped request never went out.
    const auto reply = udp.await(*held);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->requestId, first.requestId);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(agent.received(), 1);

    // Forgotten after it went: its reply comes to nobody and answers no later request.
    auto late = udp.post(request("1.3.6.1.2.1.1.7.0"), kAgent, agent.port());
    // The pause lets the request reach the agent and its echo come back before reset discards the
    // Posted.
    std::this_thread::sleep_for(50ms);
    late.reset();
    const SnmpPdu next = request("1.3.6.1.2.1.1.4.0");
    // next must get its own echo, not the orphaned reply to late.
    const auto answer = udp.sendRetr(next, kAgent, agent.port());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->requestId, next.requestId);
    EXPECT_EQ(answer->varBind(0).name(), "1.3.6.1.2.1.1.4.0");
}

TEST(UdpLifecycle, StateAndParameterErrors) {
    const std::uint16_t port = freePort();
    Udp udp(port, 100, 1);
    // Port 0 and the retransmission port itself are both refused as listen ports.
    EXPECT_EQ(thrown([&] { udp.addListenPort(0); }), SNMPEXC_BAD_PARAMETER);
    EXPECT_EQ(thrown([&] { udp.addListenPort(port); }), SNMPEXC_BAD_PARAMETER);
    SnmpPdu pdu;
    EXPECT_EQ(thrown([&] { udp.receive(pdu, 0); }), SNMPEXC_NOT_STARTED);
    EXPECT_EQ(thrown([&] { udp.sendRetr(request(), kAgent, 161); }), SNMPEXC_NOT_STARTED);
    EXPECT_EQ(thrown([&] { udp.post(request(), kAgent, 161); }), SNMPEXC_NOT_STARTED);
    udp.start();
    // retransmPort reports the port given to the constructor.
    EXPECT_EQ(udp.retransmPort(), port);
    // Once started, the Udp refuses any new listen port.
    EXPECT_EQ(thrown([&] { udp.addListenPort(freePort()); }), SNMPEXC_BAD_STATE);

    // With port 0 as its retransmission port, the Udp starts but sending is a state error.
    Udp receiveOnly(0, 100, 1);
    receiveOnly.start();
    EXPECT_EQ(thrown([&] { receiveOnly.sendRetr(request(), kAgent, 161); }), SNMPEXC_BAD_STATE);
    EXPECT_EQ(thrown([&] { receiveOnly.post(request(), kAgent, 161); }), SNMPEXC_BAD_STATE);

    // holder binds a free port on any address, so starting on that port fails with BIND.
    test::Socket holder(IpAddress{}, 0);
    Udp taken(holder.port(), 100, 1);
    EXPECT_EQ(thrown([&] { taken.start(); }), SNMPEXC_BIND);
}

// A port another program holds is said once, in plain words with the port and the reason, however
// often it is tried; once it could be bound again, a new failure is said again.
TEST(UdpLifecycle, PortHeldElsewhereIsReportedOnceInPlainWords) {
    sink::Capture capture;
    auto holder = std::make_unique<test::Socket>(IpAddress{}, 0);
    const std::uint16_t port = holder->port();
    const std::string said =
        "UDP port " + std::to_string(port) +
        " cannot be opened: Address already in use. Another program holds it; until it is "
        "free, SNMP through this port fails (the engine's ports start at its BaseUdpPort "
        "setting, traps arrive on port 162).";
    // Three failed starts on the same held port must add only one message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Udp taken(port, 100, 1);
        EXPECT_EQ(thrown([&] { taken.start(); }), SNMPEXC_BIND);
    }
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{said});

    // Freeing the port and starting once with success resets the report, so the next failure on
    // that port is said again.
    holder.reset();
    {
        Udp bound(port, 100, 1);
        bound.start();
    }
    // The same port is taken again for the second failure.
    holder = std::make_unique<test::Socket>(IpAddress{}, port);
    Udp takenAgain(port, 100, 1);
    EXPECT_EQ(thrown([&] { takenAgain.start(); }), SNMPEXC_BIND);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{said, said}));
}

TEST(UdpLifecycle, DestroyReturnsPromptly) {
    auto udp = std::make_unique<Udp>(freePort(), 100, 1);
    udp->addListenPort(freePort());
    udp->start();
    std::this_thread::sleep_for(50ms);
    const auto begin = Clock::now();
    // Destruction must end the receiving work within 500 ms, even with a listen port open and
    // nothing arriving.
    udp.reset();
    EXPECT_LT(elapsedMs(begin), 500);
}

TEST(UdpListening, DatagramsOnListenPortsAreQueued) {
    const std::uint16_t listen = freePort();
    Udp udp(freePort(), 100, 1);
    udp.addListenPort(listen);
    udp.start();
    test::Socket sender(kAgent, 0);

    SnmpPdu trap = request("1.3.6.1.6.3.1.1.5.1");
    trap.type = PDU_TRAP_V2;
    sender.sendTo(trap.encode(), IpAddress{127, 0, 0, 1}, listen);
    // A SEQUENCE that claims three content bytes but carries only two, so decoding it fails.
    sender.sendTo(std::vector<std::uint8_t>{0x30, 0x03, 0x02, 0x01}, IpAddress{127, 0, 0, 1}, listen);

    SnmpPdu received;
    DatagramSource source;
    // Datagrams come out in arrival order: first the trap with its source filled in, then the
    // broken one, which throws BAD_ENCODING.
    ASSERT_TRUE(udp.receive(received, 2000, &source));
    EXPECT_EQ(received.requestType(), PDU_TRAP_V2);
    EXPECT_EQ(received.requestId, trap.requestId);
    EXPECT_EQ(source.address, kAgent);
    EXPECT_EQ(source.port, sender.port());
    EXPECT_EQ(source.localPort, listen);
    EXPECT_EQ(thrown([&] { udp.receive(received, 2000); }), SNMPEXC_BAD_ENCODING);

    const auto begin = Clock::now();
    // With the queue empty, receive returns false only after about its 150 ms timeout.
    EXPECT_FALSE(udp.receive(received, 150));
    EXPECT_GE(elapsedMs(begin), 140);
}

TEST(UdpListening, StopTokenEndsAnEndlessWait) {
    Udp udp(0, 3000, 3);
    udp.addListenPort(freePort());
    std::stop_source stop;
    udp.setStopToken(stop.get_token());
    udp.start();
    auto waiting = std::async(std::launch::async, [&] {
        SnmpPdu pdu;
        // A timeout of -1 has no end; here the stop token given before start ends it, and receive
        // returns false.
        return udp.receive(pdu, -1);
    });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

}  // namespace
}  // namespace orvalis::snmp
