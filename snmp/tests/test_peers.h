#pragma once

// Small UDP peers for transport tests: a socket on a chosen loopback address run by a thread that hands
// every datagram to a handler, and a helper that finds a free local port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "snmp/snmp_pdu.h"
#include "snmp/var_bind.h"

namespace orvalis::snmp::test {

inline sockaddr_in socketAddress(const IpAddress& address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::memcpy(&sa.sin_addr, address.data(), 4);
    return sa;
}

// A bound UDP socket, closed on destruction.
class Socket {
  public:
    Socket(const IpAddress& address, std::uint16_t port)
        : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const sockaddr_in sa = socketAddress(address, port);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            throw std::runtime_error("cannot bind test socket: " + std::string(std::strerror(errno)));
        }
        timeval tv{0, 50000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }
    std::uint16_t port() const {
        sockaddr_in sa{};
        socklen_t length = sizeof sa;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length);
        return ntohs(sa.sin_port);
    }
    void sendTo(const std::vector<std::uint8_t>& bytes, const sockaddr_in& to) const {
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    void sendTo(const std::vector<std::uint8_t>& bytes, const IpAddress& address, std::uint16_t port) const {
        sendTo(bytes, socketAddress(address, port));
    }

  private:
    int m_fd;
};

// A local UDP port that was free a moment ago.
inline std::uint16_t freePort() {
    Socket probe(IpAddress{}, 0);
    return probe.port();
}

// Runs `handler` for every datagram that reaches address:port until destroyed.
class Peer {
  public:
    using Handler = std::function<void(Peer&, const std::vector<std::uint8_t>&, const sockaddr_in&)>;

    Peer(const IpAddress& address, std::uint16_t port, Handler handler)
        : m_socket(address, port), m_handler(std::move(handler)), m_thread([this] { run(); }) {}
    ~Peer() {
        m_stop = true;
        m_thread.join();
    }

    const Socket& socket() const { return m_socket; }
    std::uint16_t port() const { return m_socket.port(); }
    int received() const { return m_received; }

  private:
    void run() {
        std::vector<std::uint8_t> buffer(65536);
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_socket.fd(), buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) {
                continue;
            }
            ++m_received;
            m_handler(*this, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), from);
        }
    }

    Socket m_socket;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

// The request turned into its own GetResponse.
inline std::vector<std::uint8_t> echoReply(const std::vector<std::uint8_t>& request) {
    SnmpPdu pdu;
    pdu.decode(request.data(), request.size());
    pdu.type = PDU_GET_RESPONSE;
    return pdu.encode();
}

}  // namespace orvalis::snmp::test
