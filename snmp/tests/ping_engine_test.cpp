// The ping engine and host lookup. Every address is on loopback; hosts that never answer, sends that
// fail and the unprivileged socket are tried in a child process with a network namespace of its own,
// so the host's settings are never touched.

#include "snmp/ping_engine.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sink/message_sink.h"
#include "platform/sync/named_mutex.h"
#include "platform/testing/own_network.h"
#include "snmp/host_lookup.h"

namespace orvalis::snmp {
namespace {

// The exit code a child returns when it cannot set up its network. The parent turns it into a
// skipped test.
constexpr int kSkip = 77;

// Consecutive loopback addresses starting at 127.0.0.first. n spills into the third octet, so n =
// 300 gives 127.0.1.44.
std::vector<IpAddress> Loopback(int first, int count) {
    std::vector<IpAddress> addresses;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        addresses.push_back({127, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
    }
    return addresses;
}

// Each test gets its own folder for the machine-wide mutex, shared with the children it forks.
class PingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place. The folder is exported through
        // ORVALIS_RUNTIME_DIR, overwriting any earlier value, and children forked later inherit
        // it.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-ping-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        ::setenv("ORVALIS_RUNTIME_DIR", m_folder.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Runs `body` in a forked child and returns its exit code (kSkip when the child could not set
    // itself up). Checks inside the child report failures as distinct non-zero codes.
    static int InChild(const std::function<int()>& body) {
        // The child runs body and leaves through _exit, so gtest's and static destructors do not
        // run a second time. Any exception leaves the code at 99.
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 99;
            try {
                code = body();
            } catch (...) {
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child that did not exit normally, for example one killed by a signal, counts as 98.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    }

    std::filesystem::path m_folder;
};

// Writes one value to a kernel setting. Returns false if opening, writing or flushing failed.
bool WriteProc(const char* path, const char* value) {
    std::ofstream file(path);
    file << value;
    file.flush();
    return static_cast<bool>(file);
}

// Removes CAP_NET_RAW from both the effective and the permitted set, so it cannot be raised again.
// Its bit number is below 32, so it lives in data[0].
bool DropRawSocketCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~(1u << CAP_NET_RAW);
    data[0].permitted &= ~(1u << CAP_NET_RAW);
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(PingTest, LoopbackBatchAllAnswer) {
    // The constructor test shows the first argument is the reply wait and the second the attempt
    // count.
    PingEngine engine(2000, 3, 5000);
    ASSERT_EQ(engine.Error(), 0);
    EXPECT_TRUE(engine.UsesRawSocket());  // tests run as root
    const auto addresses = Loopback(1, 40);
    std::vector<BYTE> results(addresses.size(), 9);
    int notified = 0;
    engine.SetCompletionCallback(
        [&](const BYTE* r, int count) { notified = count + (r == results.data() ? 1000 : 0); });
    ASSERT_EQ(engine.Start(addresses.data(), static_cast<int>(addresses.size()), results.data()), 0);
    ASSERT_TRUE(engine.Wait(sync::kInfinite));
    EXPECT_EQ(engine.ThreadResult(), 0);
    EXPECT_EQ(results, std::vector<BYTE>(addresses.size(), PING_REPLIED));
    EXPECT_EQ(notified, 1040);

    // The engine takes one job after another.
    std::vector<BYTE> again(2, 9);
    // A second job on the same engine, started after Wait has seen the first one end.
    ASSERT_EQ(engine.Start(addresses.data(), 2, again.data()), 0);
    ASSERT_TRUE(engine.Wait(10000));
    EXPECT_EQ(again, std::vector<BYTE>(2, PING_REPLIED));
}

TEST_F(PingTest, ConstructionAndStartArguments) {
    EXPECT_EQ(PingEngine(0, 3, 100).Error(), PingEngine::kBadReplyWait);
    EXPECT_EQ(PingEngine(100, 256, 100).Error(), PingEngine::kBadAttempts);
    EXPECT_EQ(PingEngine(100, -1, 100).Error(), PingEngine::kBadAttempts);

    PingEngine engine(1000, 1, 3000);
    const auto addresses = Loopback(1, 1);
    BYTE result = 9;
    // Each refused Start leaves the result untouched at 9.
    EXPECT_EQ(engine.Start(addresses.data(), 0, &result), PingEngine::kStartBadArgument);
    EXPECT_EQ(engine.Start(nullptr, 1, &result), PingEngine::kStartBadArgument);
    EXPECT_EQ(engine.Start(addresses.data(), 1, nullptr), PingEngine::kStartBadArgument);
    EXPECT_EQ(result, 9);

    // While a job waits for the machine-wide mutex, a second Start is refused.
    sync::NamedMutex other(kPingProcessMutexName);
    ASSERT_TRUE(other.Lock(0));
    ASSERT_EQ(engine.Start(addresses.data(), 1, &result), 0);
    EXPECT_EQ(engine.Start(addresses.data(), 1, &result), PingEngine::kStartBusy);
    EXPECT_FALSE(engine.Wait(100));
    other.Unlock();
    ASSERT_TRUE(engine.Wait(10000));
    EXPECT_EQ(result, PING_REPLIED);
}

TEST_F(PingTest, AnotherProcessHoldingTheMutexMakesEveryResultThree) {
    // ready tells the parent whether the holder got the lock. release blocks the holder until the
    // parent closes its write end, which the holder's read sees as end of file.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        sync::NamedMutex mutex(kPingProcessMutexName);
        // Lock(0) tries once, so 'y' is sent only if the holder owns the mutex now.
        const char ok = mutex.Lock(0) ? 'y' : 'n';
        [[maybe_unused]] auto w = ::write(ready[1], &ok, 1);
        char byte;
        [[maybe_unused]] auto r = ::read(release[0], &byte, 1);  // until the parent closes it
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    // The third argument is 300 here; the batch call below takes at least 250 ms before it reports
    // the mutex as busy.
    PingEngine engine(1000, 3, 300);
    const auto addresses = Loopback(1, 5);
    std::vector<BYTE> results(addresses.size(), 9);
    ASSERT_EQ(engine.Start(addresses.data(), 5, results.data()), 0);
    ASSERT_TRUE(engine.Wait(10000));
    // With the mutex held by another process, no host is pinged and every slot gets
    // PING_MUTEX_BUSY.
    EXPECT_EQ(results, std::vector<BYTE>(5, PING_MUTEX_BUSY));
    EXPECT_EQ(engine.ThreadResult(), 13);

    // Set up with the same three values, the batch call also returns 0 and reports busy for every
    // host.
    detail::ConfigureLsPingEngine(1000, 3, 300);
    const std::vector<std::string> hosts = {"127.0.0.1", "127.0.0.2"};
    std::vector<BYTE> batch(2, 9);
    DWORD elapsed = 0;
    EXPECT_EQ(DoPingLsPing(hosts, batch, &elapsed), 0);
    EXPECT_EQ(batch, std::vector<BYTE>(2, PING_MUTEX_BUSY));
    EXPECT_GE(elapsed, 250u);

    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    // Released when the holder is gone.
    EXPECT_EQ(DoPingLsPing(hosts, batch, &elapsed), 0);
    EXPECT_EQ(batch, std::vector<BYTE>(2, PING_REPLIED));
}

TEST_F(PingTest, HostThatNeverAnswersKeepsZeroAfterEveryAttempt) {
    const int code = InChild([] {
        if (!testing::EnterOwnNetwork(true) || !WriteProc("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
            return kSkip;
        // Counts the echo requests that reach the silent host.
        const int listener = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        if (listener < 0)
            return 1;
        PingEngine engine(300, 3, 1000);
        if (engine.Error() != 0)
            return 2;
        const IpAddress silent{127, 0, 0, 9};
        BYTE result = 9;
        if (engine.Start(&silent, 1, &result) != 0 || !engine.Wait(10000))
            return 3;
        if (result != PING_NO_REPLY || engine.ThreadResult() != 0)
            return 4;
        int requests = 0;
        std::uint8_t buffer[256];
        while (true) {
            const ssize_t n = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0)
                break;
            // The IPv4 header length is the first byte's low nibble in 4-byte words. A packet
            // counts only if it is long enough, its ICMP type is 8 (echo request), and the 4 bytes
            // at offset 12 of the ICMP message equal the silent address.
            const std::size_t header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
            if (static_cast<std::size_t>(n) >= header + 24 && buffer[header] == 8 &&
                std::memcmp(buffer + header + 12, silent.data(), 4) == 0) {
                ++requests;
            }
        }
        // Puts the count in the exit code, so 2 requests exit with 12 and a failure shows how many
        // were seen.
        return requests == 3 ? 0 : 10 + requests;
    });
    if (code == kSkip)
        GTEST_SKIP() << "no network namespace";
    EXPECT_EQ(code, 0);
}

TEST_F(PingTest, UnsendableRequestGivesTwoAndIsReported) {
    const int code = InChild([] {
        if (!testing::EnterOwnNetwork(false))
            return kSkip;  // loopback down: nothing can be sent
        // Capture collects the messages written during the call, and they are compared below as an
        // exact list.
        sink::Capture capture;
        detail::ConfigureLsPingEngine(300, 3, 1000);
        const std::vector<std::string> hosts = {"127.0.0.9"};
        std::vector<BYTE> results(1, 9);
        DWORD elapsed = 0;
        if (DoPingLsPing(hosts, results, &elapsed) != 0)
            return 1;
        // With loopback down the send fails, so the slot gets PING_SEND_FAILED rather than a
        // no-reply result.
        if (results[0] != PING_SEND_FAILED)
            return 2;
        const auto texts = capture.Texts();
        return texts ==
                       std::vector<std::string>{
                           "Winsock2::DoPingLsPing:  Error sending Ping message to 127.0.0.9!"}
                   ? 0
                   : 3;
    });
    if (code == kSkip)
        GTEST_SKIP() << "no network namespace";
    EXPECT_EQ(code, 0);
}

TEST_F(PingTest, WithoutRawSocketsTheDatagramSocketIsUsed) {
    const int code = InChild([] {
        // Writing 0 0 to ping_group_range lets group 0 open datagram ICMP sockets. Dropping
        // CAP_NET_RAW then leaves that socket as the only one available.
        if (!testing::EnterOwnNetwork(true) || !WriteProc("/proc/sys/net/ipv4/ping_group_range", "0 0") ||
            !DropRawSocketCapability())
            return kSkip;
        PingEngine engine(1000, 3, 1000);
        if (engine.Error() != 0)
            return 1;
        if (engine.UsesRawSocket())
            return 2;
        const auto addresses = Loopback(1, 10);
        std::vector<BYTE> results(addresses.size(), 9);
        if (engine.Start(addresses.data(), 10, results.data()) != 0 || !engine.Wait(10000))
            return 3;
        return results == std::vector<BYTE>(10, PING_REPLIED) ? 0 : 4;
    });
    if (code == kSkip)
        GTEST_SKIP() << "cannot set up an unprivileged network";
    EXPECT_EQ(code, 0);
}

TEST_F(PingTest, WithNeitherSocketConstructionFails) {
    const int code = InChild([] {
        // A fresh namespace allows the datagram socket to no group.
        if (!testing::EnterOwnNetwork(true) || !DropRawSocketCapability())
            return kSkip;
        // With neither socket available, the engine reports kNoSocket at construction, and the
        // batch call below returns 8 and writes one message.
        if (PingEngine(1000, 3, 1000).Error() != PingEngine::kNoSocket)
            return 1;
        sink::Capture capture;
        detail::ConfigureLsPingEngine(1000, 3, 1000);
        const std::vector<std::string> hosts = {"127.0.0.1"};
        std::vector<BYTE> results(1, 9);
        if (DoPingLsPing(hosts, results, nullptr) != 8)
            return 2;
        return capture.Texts() ==
                       std::vector<std::string>{
                           "Winsock2::DoPingLsPing:  Ping Engine cannot create IP socket."}
                   ? 0
                   : 3;
    });
    if (code == kSkip)
        GTEST_SKIP() << "cannot set up an unprivileged network";
    EXPECT_EQ(code, 0);
}

TEST_F(PingTest, BatchPingResolvesHostsFirst) {
    // An empty text means PrivateResolverProblem found nothing wrong with the resolver setup.
    ASSERT_EQ(testing::PrivateResolverProblem(), "");
    detail::ConfigureLsPingEngine(1000, 3, 5000);
    sink::Capture capture;
    std::vector<BYTE> results(3, 9);
    DWORD elapsed = 12345;
    const std::vector<std::string> bad = {"127.0.0.1", "no-such-host.invalid", "127.0.0.2"};
    // One name that does not resolve fails the whole batch with 1 before any ping, so every slot
    // keeps 9.
    EXPECT_EQ(DoPingLsPing(bad, results, &elapsed), 1);
    EXPECT_EQ(results, std::vector<BYTE>(3, 9));  // nothing was sent
    const auto texts = capture.Texts();
    // Two messages are written, and the second is the batch call's conversion message naming the
    // bad host.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1],
              "Winsock2::DoPingLsPing:  failed to convert IP address to int32.  "
              "szIpAddress=no-such-host.invalid\n");

    const std::vector<std::string> good = {"127.0.0.1", "localhost", "127.0.0.3"};
    EXPECT_EQ(DoPingLsPing(good, results, &elapsed), 0);
    EXPECT_EQ(results, std::vector<BYTE>(3, PING_REPLIED));
    EXPECT_LT(elapsed, 1000u);
}

TEST(HostLookup, ResolvesNamesAndDottedText) {
    IpAddress address{};
    std::string text = "stale";
    EXPECT_EQ(GetIpForHostName("127.0.0.7", address, text), 0);
    EXPECT_EQ(address, (IpAddress{127, 0, 0, 7}));
    // On success the error text is cleared.
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetIpForHostName("localhost", address, text), 0);
    EXPECT_EQ(address, (IpAddress{127, 0, 0, 1}));
}

TEST(HostLookup, FailuresCarryTheResolverText) {
    sink::Capture capture;
    IpAddress address{};
    std::string text;
    // An unknown name, a name with an embedded NUL and an empty name each fail with -1, leave a
    // non-empty text and write one message.
    for (const std::string& name :
         {std::string("no-such-host.invalid"), std::string("bad\0name", 8), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetIpForHostName(name, address, text), -1);
        EXPECT_FALSE(text.empty());
    }
    const auto texts = capture.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(
        texts[0].rfind(
            "Winsock2::GetIpForHostName:  gethostbyname for hostname 'no-such-host.invalid' failed:  ", 0),
        0u);

    struct Case {
        int gai;
        int err;
        const char* text;
    };
    // The texts are keyed by the getaddrinfo code, with errno consulted for EAI_SYSTEM. A code
    // with no entry, such as EAI_MEMORY here, gets the generic text.
    for (const Case& c :
         {Case{EAI_NONAME, 0, "Authoritative Answer Host not found."},
          Case{EAI_AGAIN, 0, "Non-Authoritative Host not found, or SERVERFAIL."},
          Case{EAI_FAIL, 0, "Non recoverable errors, FORMERR, REFUSED, NOTIMP."},
          Case{EAI_NODATA, 0, "Valid name, no data record of requested type."},
          Case{EAI_SYSTEM, EINTR, "The (blocking) call was canceled via WSACancelBlockingCall."},
          Case{EAI_SYSTEM, ENETDOWN,
               "The Windows Sockets implementation has detected that the network subsystem has failed."},
          Case{EAI_MEMORY, 0, "Unknown failure."}}) {
        EXPECT_STREQ(HostLookupErrorText(c.gai, c.err), c.text);
    }
}

}  // namespace
}  // namespace orvalis::snmp
