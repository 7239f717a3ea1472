// The line a test with a fixed port fails with when the port is taken: which port, for which
// address, and which process holds it.

#include "platform/testing/port_holder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace orvalis::testing {
namespace {

// A socket of this process bound to address:port (port 0: one the system picks).
class Bound {
  public:
    // m_fd is set from socket() before the body runs; a failed socket() leaves it negative, and
    // the check below throws before bind is tried.
    Bound(int type, const char* address, std::uint16_t port) : m_fd(::socket(AF_INET, type, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        // Any failing step throws, so a constructed Bound holds its port; stream sockets also
        // listen.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            (type == SOCK_STREAM && ::listen(m_fd, 1) != 0)) {
            throw std::runtime_error("cannot bind the test's socket");
        }
        // Reads the bound address back, so a request for port 0 yields the port the system chose.
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    // Closing the descriptor releases the port, which the free-port test relies on.
    ~Bound() { ::close(m_fd); }
    std::uint16_t Port() const { return m_port; }

  private:
    int m_fd;
    std::uint16_t m_port = 0;
};

// Reads this process's short name from /proc, the name the expected holder text is built from.
std::string ThisProgram() {
    std::ifstream file("/proc/self/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

TEST(PortHolder, NamesThePortTheAddressAndTheProcess) {
    const Bound udp(SOCK_DGRAM, "127.0.0.1", 0);
    const std::string port = std::to_string(udp.Port());
    const std::string holder = ThisProgram() + " (pid " + std::to_string(::getpid()) + ")";
    EXPECT_EQ(PortTaken(Transport::Udp, "127.0.0.1", udp.Port()),
              "UDP port " + port + " (for 127.0.0.1) is taken: 127.0.0.1:" + port + " held by " + holder);
    // Every address clashes with it; another loopback address and the other transport do not.
    EXPECT_NE(PortTaken(Transport::Udp, "0.0.0.0", udp.Port()), "");
    EXPECT_EQ(PortTaken(Transport::Udp, "127.0.0.2", udp.Port()), "");
    EXPECT_TRUE(HeldByThisProcess(Transport::Udp, udp.Port()));

    const Bound any(SOCK_DGRAM, "0.0.0.0", 0);
    EXPECT_NE(PortTaken(Transport::Udp, "127.0.0.9", any.Port()), "");
    // The range starts two below the held port and spans five, so it covers it: with port 40000 it
    // checks 39998 to 40002 and throws.
    EXPECT_THROW(RequirePortsFree(Transport::Udp, "127.0.0.9", static_cast<std::uint16_t>(any.Port() - 2), 5),
                 std::runtime_error);

    const Bound tcp(SOCK_STREAM, "127.0.0.1", 0);
    EXPECT_EQ(PortTaken(Transport::Tcp, "127.0.0.1", tcp.Port()),
              "TCP port " + std::to_string(tcp.Port()) + " (for 127.0.0.1) is taken: 127.0.0.1:" +
                  std::to_string(tcp.Port()) + " held by " + holder);
}

TEST(PortHolder, AFreePortIsFree) {
    std::uint16_t port = 0;
    {
        const Bound udp(SOCK_DGRAM, "127.0.0.1", 0);
        // The socket closes when the scope ends, so the port recorded here is free for the checks
        // below.
        port = udp.Port();
    }
    EXPECT_EQ(PortTaken(Transport::Udp, "127.0.0.1", port), "");
    EXPECT_NO_THROW(RequirePortsFree(Transport::Udp, "127.0.0.1", port));
    EXPECT_FALSE(HeldByThisProcess(Transport::Udp, port));
}

}  // namespace
}  // namespace orvalis::testing
