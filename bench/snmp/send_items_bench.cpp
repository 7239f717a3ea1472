// One GetRequest of 25 tags through the request layer (var binds built, encoded, sent, the reply
// matched, decoded and converted into the tags) against an echo-style agent on loopback, beside a
// plain UDP ping-pong of the same datagram with a peer that only sends it back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ratio_reporter.h"
#include "snmp/ber.h"
#include "snmp/item_base.h"
#include "snmp/snmp_class.h"
#include "snmp/udp.h"

namespace {

using namespace orvalis::snmp;

constexpr int kTags = 25;

sockaddr_in Address(const char* ip, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &sa.sin_addr);
    return sa;
}

// Answers every datagram from its own thread: as it came (plain), or as a GetResponse, which is
// the request with its PDU tag changed (SNMP).
class Echo {
  public:
    Echo(const char* ip, std::uint16_t port, bool snmp)
        : m_fd(::socket(AF_INET, SOCK_DGRAM, 0)), m_snmp(snmp) {
        const sockaddr_in sa = Address(ip, port);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
            throw std::runtime_error(std::string("cannot bind ") + ip);
        }
        timeval tv{0, 100000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        m_thread = std::thread([this] { Run(); });
    }
    ~Echo() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

  private:
    void Run() {
        std::uint8_t b[2048];
        while (!m_stop) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0)
                continue;
            if (m_snmp) {
                std::size_t p = 1;
                p += (b[p] & 0x80) ? 1 + (b[p] & 0x7F) : 1;  // message header
                p += 2 + b[p + 1];                           // version
                p += 2 + b[p + 1];                           // community
                b[p] = PDU_GET_RESPONSE;
            }
            ::sendto(m_fd, b, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    int m_fd;
    bool m_snmp;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class Tag : public CItemBase {
  public:
    explicit Tag(int i) : CItemBase("Switch1.tag" + std::to_string(i)) {
        SetOid(".1.3.6.1.2.1.2.2.1.10." + std::to_string(i + 1));
    }
    void GetValue2(VARIANT* v, LONG* e, bool* c, bool) override {
        VariantCopy(v, &m_varValue);
        *e = m_lError;
        *c = false;
    }
    Variant GetValue1() override { return m_varValue; }
    void SetValue(const VARIANT& v, LONG e) override {
        VariantCopy(&m_varValue, &v);
        m_lError = e;
    }
    void SetError(LONG e) override { m_lError = e; }
};

void BM_SendItems25(benchmark::State& state) {
    Echo agent("127.0.0.44", 161, true);
    Udp udp(0xC000 + static_cast<std::uint16_t>(::getpid() % 8000), 1000, 1);
    udp.start();
    CSNMPClass snmp(1000, 1, "127.0.0.44", "public", "", 1);
    std::vector<std::unique_ptr<Tag>> tags;
    ItemList list;
    for (int i = 0; i < kTags; ++i) {
        tags.push_back(std::make_unique<Tag>(i));
        list.push_back(tags.back().get());
    }
    LONG status = 0, index = 0;
    for (auto _ : state) {
        if (!snmp.SendItems(PDU_GET_REQUEST, list, false, &udp, status, index)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendItems25)->UseRealTime();

void BM_PlainPingPong(benchmark::State& state) {
    Echo peer("127.0.0.45", 40161, false);
    // The same datagram as the request above.
    SnmpPdu pdu;
    pdu.version = 1;
    pdu.community = "public";
    pdu.type = PDU_GET_REQUEST;
    pdu.requestId = 1001;
    for (int i = 0; i < kTags; ++i) {
        VarBind v;
        v.setName("1.3.6.1.2.1.2.2.1.10." + std::to_string(i + 1));
        v.setType(TAG_NULL);
        pdu.addVarBind(v);
    }
    const std::vector<std::uint8_t> bytes = pdu.encode();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = Address("127.0.0.45", 40161);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::uint8_t reply[2048];
    for (auto _ : state) {
        ::send(fd, bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(::recv(fd, reply, sizeof reply, 0));
    }
    ::close(fd);
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Printed ratio: plain round-trip time over SendItems time, i.e. SendItems' rate as a share of
    // the plain rate.
    return orvalis::bench::runWithRatios(argc, argv, {{"BM_SendItems25", "BM_PlainPingPong"}}, false);
}
