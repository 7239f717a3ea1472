// Request/reply exchanges one after another from one thread against a loopback responder that echoes every
// datagram: `Udp::sendRetr` beside a plain blocking socket doing the same ping-pong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "snmp/ber.h"
#include "snmp/udp.h"

using namespace orvalis::snmp;

namespace {

// The loopback address the echo binds to and both benchmarks send to; `Udp::sendRetr` takes it in
// this form.
const IpAddress kResponder{127, 0, 0, 41};

// The four bytes of `ip` are copied as stored, so they go into `sin_addr` in their written order
// (127, 0, 0, 41); only the port needs `htons`.
sockaddr_in address(const IpAddress& ip, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::memcpy(&sa.sin_addr, ip.data(), 4);
    return sa;
}

// Port 0 lets the kernel choose a free port, which `portOf` reads back. A failed socket or bind
// prints the reason and ends the whole process rather than returning an unusable descriptor.
int boundSocket(const IpAddress& ip, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = address(ip, port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

// Gives the port the kernel assigned after a bind, converted from network order.
std::uint16_t portOf(int fd) {
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
    return ntohs(sa.sin_port);
}

// Sends every datagram straight back to where it came from.
class Echo {
  public:
    // `m_fd` is declared before `m_thread`, so the socket is bound before `run` starts on it;
    // reordering those fields would start the thread on an unset descriptor.
    Echo() : m_fd(boundSocket(kResponder, 0)), m_thread([this] { run(); }) {}
    // The flag is set before the join; `run` notices it within one 50 ms poll timeout.
    ~Echo() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::uint16_t port() const { return portOf(m_fd); }

  private:
    void run() {
        std::vector<std::uint8_t> buffer(2048);
        pollfd fd{m_fd, POLLIN, 0};
        while (!m_stop) {
            // The 50 ms timeout makes the loop recheck `m_stop`; a timeout or poll error just
            // loops again.
            if (::poll(&fd, 1, 50) != 1) {
                continue;
            }
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) {
                ::sendto(m_fd, buffer.data(), static_cast<std::size_t>(n), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Three OIDs with NULL values; the request id is left to the caller.
SnmpPdu getRequest() {
    SnmpPdu pdu;
    pdu.version = 1;
    pdu.community = "public";
    pdu.type = PDU_GET_REQUEST;
    pdu.errorStatus = 0;
    pdu.errorIndex = 0;
    for (const char* oid : {"1.3.6.1.2.1.2.2.1.10.1", "1.3.6.1.2.1.2.2.1.16.1", "1.3.6.1.2.1.1.3.0"}) {
        VarBind v;
        v.setName(oid);
        v.setType(TAG_NULL);
        pdu.addVarBind(v);
    }
    return pdu;
}

// Lets the kernel pick a port, then closes the socket so `Udp` can bind that number; nothing holds
// the port in between.
std::uint16_t freePort() {
    const int fd = boundSocket(IpAddress{}, 0);
    const std::uint16_t port = portOf(fd);
    ::close(fd);
    return port;
}

void Ours_SendRetr(benchmark::State& state) {
    Echo echo;
    Udp udp(freePort(), 1000, 3);
    udp.start();
    SnmpPdu pdu = getRequest();
    std::int64_t lost = 0;
    for (auto _ : state) {
        // Each exchange takes a new id from `nextRequestId`, while the plain side encodes once
        // with a single id.
        pdu.requestId = nextRequestId();
        const auto reply = udp.sendRetr(pdu, kResponder, echo.port());
        // Counts exchanges that returned no reply; reported as a total, not a rate.
        lost += reply == nullptr;
    }
    state.counters["lost"] = static_cast<double>(lost);
}

// The same exchange with nothing but a blocking socket: send the encoded request, wait for the echo.
void Plain_PingPong(benchmark::State& state) {
    Echo echo;
    const int fd = boundSocket(IpAddress{}, 0);
    const sockaddr_in to = address(kResponder, echo.port());
    SnmpPdu pdu = getRequest();
    pdu.requestId = nextRequestId();
    // Encoded once outside the loop, so this side measures only the socket round trip.
    const std::vector<std::uint8_t> request = pdu.encode();
    std::vector<std::uint8_t> buffer(2048);
    for (auto _ : state) {
        ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        benchmark::DoNotOptimize(::recv(fd, buffer.data(), buffer.size(), 0));
    }
    ::close(fd);
}

}  // namespace

// Wall time, since both sides mostly wait on the echo thread.
BENCHMARK(Ours_SendRetr)->UseRealTime();
BENCHMARK(Plain_PingPong)->UseRealTime();

// With the pair (ours, theirs) the printed ratio is `Plain_PingPong` time over `Ours_SendRetr`
// time.
int main(int argc, char** argv) {
    // Wall time: both sides spend most of it waiting for the other thread.
    return orvalis::bench::runWithRatios(argc, argv, {{"Ours_SendRetr", "Plain_PingPong"}}, false);
}
