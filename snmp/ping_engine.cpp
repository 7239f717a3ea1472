/*
 * Pings a batch of IPv4 addresses over one ICMP socket. The socket is raw when the process may
 * open one, and the kernel's datagram ICMP socket otherwise. Start gives the addresses and a
 * result buffer to a new thread running Run. Run takes the machine-wide mutex, builds one echo
 * request per address, and sends each unanswered one per attempt. CollectReplies then marks the
 * replies that Matches accepts, and Finish runs the callback before it signals the done event that
 * Wait and the next Start check. DoPingLsPing keeps one engine per process behind a mutex,
 * resolves host names and runs each batch to its end.
 */
#include "snmp/ping_engine.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "snmp/engine_messages.h"
#include "snmp/host_lookup.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {
namespace {

using Clock = std::chrono::steady_clock;

// The 8-byte ICMP header plus a 16-byte payload: the job's tick stamp at byte 8, the target
// address at 12, then zeros.
constexpr std::size_t kRequestSize = 24;
constexpr int kSocketBuffer = 262144;
constexpr std::size_t kReceiveSize = 4096;

// Milliseconds of the steady clock cut to 32 bits; it wraps, and serves only as a job stamp echoed
// in the payload.
std::uint32_t TickCount() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Internet checksum (RFC 1071).
std::uint16_t Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    }
    if (length % 2) {
        sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    }
    // Carries above 16 bits are folded back in: 0x1FFFE folds to 0xFFFF, whose complement is 0.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

// Identifiers of the raw-socket requests: distinct per process and engine, so that replies to
// another pinger on the machine (a raw socket sees them all) are not taken for ours.
std::uint16_t NextIdentifier() {
    static std::atomic<std::uint16_t> engines{0};
    return static_cast<std::uint16_t>(::getpid() * 31 + engines.fetch_add(1) * 7919);
}

}  // namespace

PingEngine::PingEngine(DWORD replyWaitMs, int attempts, DWORD mutexWaitMs)
    : m_replyWait(replyWaitMs), m_attempts(attempts), m_mutexWait(mutexWaitMs) {
    // Each failed check sets m_error and returns early; Start then refuses with kStartNoThread,
    // and the destructor closes a socket only if one was opened.
    if (replyWaitMs == 0) {
        m_error = kBadReplyWait;
        return;
    }
    if (attempts < 0 || attempts > 255) {
        m_error = kBadAttempts;
        return;
    }
    m_processMutex = std::make_unique<sync::NamedMutex>(kPingProcessMutexName);
    if (!m_processMutex->Valid()) {
        m_error = kNoMutex;
        return;
    }
    // A raw socket needs CAP_NET_RAW; without it Linux offers the ICMP datagram socket to the
    // groups in net.ipv4.ping_group_range. The kernel then owns the identifier field.
    m_socket = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_socket >= 0) {
        m_raw = true;
        // A raw ICMP socket receives every ICMP message of the host; between jobs the errors for
        // other traffic (port unreachable for SNMP requests to dead hosts) would fill its buffer
        // and crowd out the next job's echo replies. Only echo replies are let in.
        icmp_filter filter{};
        // Each set bit blocks that ICMP type, so clearing only the echo reply bit admits type 0
        // alone.
        filter.data = ~(1U << ICMP_ECHOREPLY);
        ::setsockopt(m_socket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        // Kept in network order, as a reply carries it, so Matches compares the bytes without
        // converting them.
        const std::uint16_t id = htons(NextIdentifier());
        std::memcpy(m_wireId, &id, 2);
    } else {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (m_socket < 0) {
            m_error = kNoSocket;
            return;
        }
        // Binding to port 0 lets the kernel pick a port, and getsockname reads it back. That port
        // is what the kernel writes as the identifier of this socket's requests, so replies are
        // matched on it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        socklen_t length = sizeof local;
        if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            ::close(m_socket);
            m_socket = -1;
            m_error = kNoSocket;
            return;
        }
        std::memcpy(m_wireId, &local.sin_port, 2);
    }
    ::setsockopt(m_socket, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
}

PingEngine::~PingEngine() {
    // Joining waits for a running job to end, which can take up to the mutex wait plus one reply
    // wait per attempt.
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

void PingEngine::SetCompletionCallback(std::function<void(const BYTE*, int)> callback) {
    m_callback = std::move(callback);
}

int PingEngine::Start(const IpAddress* addresses, int count, BYTE* results) {
    if (addresses == nullptr || results == nullptr || count <= 0) {
        return kStartBadArgument;
    }
    // A thread that has set done is finished with its job, so it is joined and the engine is
    // reused. A thread still running makes Start return kStartBusy without touching the new
    // buffers.
    if (m_thread.joinable()) {
        if (!m_done.IsSet()) {
            return kStartBusy;
        }
        m_thread.join();  // it has signalled done and is only returning
    }
    if (m_error != kOk) {
        return kStartNoThread;
    }
    // PING_NO_REPLY is both the pending mark that the send loop and Matches test and the final
    // answer for a host that never replies.
    std::memset(results, PING_NO_REPLY, static_cast<std::size_t>(count));
    m_addresses = addresses;
    m_count = count;
    m_results = results;
    // Changes per job, wrapping at 16 bits, so late replies to the previous job fail Matches.
    ++m_sequence;
    // Reset before the thread starts, so Wait cannot see the previous job's signal. If the thread
    // cannot be created, the event is set again so that Wait does not block.
    m_done.Reset();
    try {
        m_thread = std::thread([this] { m_threadResult = Run(); });
    } catch (const std::system_error&) {
        m_done.Set();
        return kStartNoThread;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

bool PingEngine::Wait(DWORD timeoutMs) {
    if (m_done.Wait(timeoutMs) != sync::WaitResult::Signaled) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return true;
}

void PingEngine::Finish(int code) {
    m_threadResult = code;
    // The callback runs on the ping thread before done is set, so Start still reports busy while
    // it runs.
    if (m_callback) {
        m_callback(m_results, m_count);
    }
    // Last: from here on the caller owns the results again.
    m_done.Set();
}

int PingEngine::Run() {
    std::vector<std::array<std::uint8_t, kRequestSize>> requests;
    std::vector<std::uint8_t> buffer;
    try {
        // An allocation failure ends the job with 100 and every result left as PING_NO_REPLY.
        requests.resize(static_cast<std::size_t>(m_count));
        buffer.resize(kReceiveSize);
    } catch (const std::bad_alloc&) {
        Finish(100);
        return 100;
    }
    // If another process holds the mutex for the whole mutex wait, every result becomes
    // PING_MUTEX_BUSY and the job ends with 13 without sending.
    if (!m_processMutex->Lock(m_mutexWait)) {
        std::memset(m_results, PING_MUTEX_BUSY, static_cast<std::size_t>(m_count));
        Finish(13);
        return 13;
    }

    // Whatever arrived since the last job (late replies, errors) is stale: drop it, so that the
    // replies of this job find room and are not mistaken for old ones.
    while (::recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
    }

    // Sequence and ticks are fixed for the whole job, so each attempt resends identical bytes and
    // a reply to any attempt matches.
    m_ticks = TickCount();
    const std::uint16_t sequence = htons(m_sequence);
    const std::uint32_t ticks = htonl(m_ticks);
    for (int i = 0; i < m_count; ++i) {
        std::uint8_t* r = requests[static_cast<std::size_t>(i)].data();
        std::memset(r, 0, kRequestSize);
        // The checksum field at byte 2 is still zero when the sum over all 24 bytes is taken.
        r[0] = 8;  // echo request
        std::memcpy(r + 4, m_wireId, 2);
        std::memcpy(r + 6, &sequence, 2);
        std::memcpy(r + 8, &ticks, 4);
        std::memcpy(r + 12, m_addresses[i].data(), 4);
        const std::uint16_t sum = htons(Checksum(r, kRequestSize));
        std::memcpy(r + 2, &sum, 2);
    }

    int code = 0;
    int pending = m_count;
    // Attempts stop early once no address is pending or a receive error has set the code. With
    // zero attempts nothing is sent, and every result stays PING_NO_REPLY.
    for (int attempt = 0; attempt < m_attempts && pending > 0 && code == 0; ++attempt) {
        // Every request of the batch goes out before any reply is awaited.
        for (int i = 0; i < m_count; ++i) {
            // Only addresses without a result are sent again. A failed send is final and leaves
            // the pending count.
            if (m_results[i] != PING_NO_REPLY) {
                continue;
            }
            sockaddr_in target{};
            target.sin_family = AF_INET;
            std::memcpy(&target.sin_addr, m_addresses[i].data(), 4);
            const ssize_t sent =
                ::sendto(m_socket, requests[static_cast<std::size_t>(i)].data(), kRequestSize, MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&target), sizeof target);
            if (sent != static_cast<ssize_t>(kRequestSize)) {
                m_results[i] = PING_SEND_FAILED;
                --pending;
            }
            ::sched_yield();
        }
        // Each attempt gets a full reply wait: with 3 attempts of 4000 ms and hosts that never
        // answer, the job takes about 12 seconds.
        CollectReplies(buffer.data(), buffer.size(), pending, code);
    }

    // Released before Finish, so another process's job can start while the callback runs.
    m_processMutex->Unlock();
    Finish(code);
    return code;
}

void PingEngine::CollectReplies(std::uint8_t* buffer, std::size_t size, int& pending, int& code) {
    // There is one deadline per call. An interrupted or empty poll loops back, and the timeout
    // shrinks to the time left until the deadline passes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_replyWait);
    while (pending > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return;
        }
        pollfd fd{m_socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) {
            code = 102;
            return;
        }
        if (ready <= 0) {
            continue;
        }
        // Read whatever is queued without blocking.
        while (pending > 0) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_socket, buffer, size, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            // EAGAIN means the queue is drained, and control returns to poll. Any other error sets
            // 102, which also ends Run's attempt loop.
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    code = 102;
                }
                if (code != 0) {
                    return;
                }
                break;
            }
            const std::uint8_t* icmp = buffer;
            std::size_t length = static_cast<std::size_t>(n);
            if (m_raw) {
                // A raw socket delivers the IP header too.
                if (length < 1) {
                    continue;
                }
                // The low nibble of the first IP byte counts 32-bit header words: 0x45 gives 20
                // bytes before the ICMP message.
                const std::size_t header = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
                if (length < header) {
                    continue;
                }
                icmp += header;
                length -= header;
            }
            if (length < kRequestSize) {
                continue;
            }
            IpAddress source;
            std::memcpy(source.data(), &from.sin_addr, 4);
            // The first pending entry with this address takes the reply. An address listed twice
            // therefore needs two replies to mark both entries.
            for (int i = 0; i < m_count; ++i) {
                if (Matches(icmp, length, source, i)) {
                    m_results[i] = PING_REPLIED;
                    --pending;
                    break;
                }
            }
        }
    }
}

bool PingEngine::Matches(const std::uint8_t* icmp, std::size_t length, const IpAddress& source,
                         int index) const {
    // Accepts only an echo reply (type 0) for a pending entry from its own address. The reply must
    // carry this engine's identifier, this job's sequence and tick stamp, and the same target
    // address in its payload.
    if (m_results[index] != PING_NO_REPLY || m_addresses[index] != source || length < kRequestSize) {
        return false;
    }
    const std::uint16_t sequence = htons(m_sequence);
    const std::uint32_t ticks = htonl(m_ticks);
    return icmp[0] == 0 && std::memcmp(icmp + 4, m_wireId, 2) == 0 &&
           std::memcmp(icmp + 6, &sequence, 2) == 0 && std::memcmp(icmp + 8, &ticks, 4) == 0 &&
           std::memcmp(icmp + 12, m_addresses[index].data(), 4) == 0;
}

// ---- The process's batch ping -------------------------------------------------------------------

namespace {

// Settings and the lazily created engine of the process's batch ping; the mutex serialises batches
// and changes of configuration.
struct LsPingState {
    std::mutex mutex;
    std::unique_ptr<PingEngine> engine;
    DWORD replyWait = 4000;
    int attempts = 3;
    DWORD mutexWait = 60000;
};

LsPingState& lsPing() {
    static LsPingState state;
    return state;
}

// Maps a construction code to the batch results 4 to 9. Codes without a case, such as a bad reply
// wait or attempt count, give 9.
int ReportConstructionFailure(int code) {
    switch (code) {
        case 1313:
            ReportMessage("Winsock2::DoPingLsPing:  Ping Engine unable to initialize TCP/IP protocol stack.");
            return 4;
        case PingEngine::kNoMutex:
            ReportMessage("Winsock2::DoPingLsPing:  Ping Engine cannot create Event object.");
            return 5;
        case -1:
            ReportMessage("Winsock2::DoPingLsPing:  Another Ping Engine is already active.");
            return 6;
        case PingEngine::kNoIcmpProtocol:
            ReportMessage("Winsock2::DoPingLsPing:  ICMP protocol is not available.");
            return 7;
        case PingEngine::kNoSocket:
            ReportMessage("Winsock2::DoPingLsPing:  Ping Engine cannot create IP socket.");
            return 8;
        default:
            ReportMessage("Winsock2::DoPingLsPing:  Unknown error creating Ping Engine.");
            return 9;
    }
}

int PingBatch(LsPingState& state, std::span<const std::string> hosts, std::span<BYTE> results) {
    if (!state.engine) {
        auto engine = std::make_unique<PingEngine>(state.replyWait, state.attempts, state.mutexWait);
        if (engine->Error() != 0) {
            // Not kept: a later call tries again (the capability may have been granted since).
            return ReportConstructionFailure(engine->Error());
        }
        state.engine = std::move(engine);
    }
    // Every host is resolved before anything is sent. One that fails ends the batch with 1, and
    // the results are left untouched.
    std::vector<IpAddress> addresses(hosts.size());
    std::string text;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (GetIpForHostName(hosts[i], addresses[i], text) != 0) {
            ReportMessage(FormatText(
                "Winsock2::DoPingLsPing:  failed to convert IP address to int32.  szIpAddress=%s\n",
                hosts[i].c_str()));
            return 1;
        }
    }
    // With fewer result bytes than hosts, or with no hosts, count is 0, so Start refuses with
    // kStartBadArgument and the batch returns 2.
    const int count = hosts.size() <= results.size() ? static_cast<int>(hosts.size()) : 0;
    const int started = state.engine->Start(addresses.data(), count, results.data());
    if (started != 0) {
        ReportMessage(FormatText("Winsock2::DoPingLsPing:  Ping failed! error=%d", started));
        return 2;
    }
    if (!state.engine->Wait(sync::kInfinite)) {
        return 3;
    }
    // Only the first failed send is reported. The batch still returns 0, because failed and silent
    // hosts show in the result bytes.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (results[i] == PING_SEND_FAILED) {
            ReportMessage(
                FormatText("Winsock2::DoPingLsPing:  Error sending Ping message to %s!", hosts[i].c_str()));
            break;
        }
    }
    return 0;
}

}  // namespace

int DoPingLsPing(std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsedMs) {
    const auto begin = Clock::now();
    // Stays 2 when an exception escapes. The elapsed time includes the wait for another thread's
    // batch to release the lock.
    int result = 2;
    try {
        LsPingState& state = lsPing();
        // The lock is held for the whole batch, so the one engine runs one job at a time and Start
        // never sees it busy through this path.
        std::lock_guard lock(state.mutex);
        result = PingBatch(state, hosts, results);
    } catch (int code) {
        ReportMessage(FormatText("Winsock2::DoPingLsPing:  Unhandled Exception!:  Exception code=%d", code));
        result = 2;
    } catch (SnmpExceptions code) {
        ReportMessage(FormatText("Winsock2::DoPingLsPing:  Unhandled Exception!:  Exception code=%d",
                                 static_cast<int>(code)));
        result = 2;
    } catch (...) {
        ReportMessage("Winsock2::DoPingLsPing:  Unhandled exception!");
        result = 2;
    }
    if (elapsedMs != nullptr) {
        *elapsedMs = static_cast<DWORD>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
    }
    return result;
}

namespace detail {
void ConfigureLsPingEngine(DWORD replyWaitMs, int attempts, DWORD mutexWaitMs) {
    LsPingState& state = lsPing();
    std::lock_guard lock(state.mutex);
    // The values are not checked here. A bad reply wait or attempt count shows up as result 9 when
    // the next batch creates the engine.
    state.replyWait = replyWaitMs;
    state.attempts = attempts;
    state.mutexWait = mutexWaitMs;
    state.engine.reset();  // the next call creates one with these parameters
}
}  // namespace detail

}  // namespace orvalis::snmp
