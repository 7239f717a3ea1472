#include "snmp/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "snmp/ber.h"
#include "snmp/engine_messages.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {

namespace {

constexpr int kReceiveBuffer = 131072;

// A blocking read of the reply socket ends this long before the request's own timeout at the latest
// (the socket's time limit counts in scheduler ticks and may end late by a tick or two); the rest of the
// wait is then met exactly by ppoll. Timeouts shorter than twice this always wait with ppoll.
constexpr std::chrono::milliseconds kBlockingReadLead{25};
// A read blocks only when this little of the wait has gone, so that it cannot outlast the request's
// deadline: in practice, right after a transmission.
constexpr std::chrono::milliseconds kBlockingReadSlack{5};

sockaddr_in makeAddress(const IpAddress& address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::memcpy(&sa.sin_addr, address.data(), 4);
    return sa;
}

}  // namespace

Udp::Udp(std::uint16_t replyPort, int timeoutMs, int retries)
    : m_replyPort(replyPort), m_timeoutMs(timeoutMs), m_retries(retries) {
    if (replyPort != 0) {
        m_ports.emplace(replyPort, -1);
    }
}

Udp::~Udp() {
    m_stopping = true;
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        // The receive thread polls this descriptor with its sockets and ends as soon as it is readable.
        [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    closeSockets();
    {
        std::lock_guard lock(m_pendingMutex);
        for (auto& [id, request] : m_pending) {
            request->signaled = true;
            request->wake.notify_all();
        }
    }
    m_stopCallback.reset();
    if (m_overflow != nullptr) {
        ::munmap(m_overflow, m_overflowSize);
    }
    std::lock_guard lock(m_queueMutex);
    m_queue.clear();
    m_queueReady.notify_all();
}

void Udp::closeSockets() {
    for (auto& [port, fd] : m_ports) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    m_replySocket = -1;
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

namespace {

// The ports whose bind failure has been reported and that have not been bound since: a port held by
// another program is said once in the log, not at every request that tries it.
std::mutex g_unboundMutex;
std::set<std::uint16_t> g_unboundPorts;

void reportBindFailure(std::uint16_t port, int error) {
    {
        std::lock_guard lock(g_unboundMutex);
        if (!g_unboundPorts.insert(port).second) {
            return;
        }
    }
    ReportMessage(
        FormatText("UDP port %u cannot be opened: %s. Another program holds it; until it is free, SNMP "
                   "through this port fails (the engine's ports start at its BaseUdpPort setting, "
                   "traps arrive on port 162).",
                   unsigned{port}, std::strerror(error)));
}

void bindSucceeded(std::uint16_t port) {
    std::lock_guard lock(g_unboundMutex);
    g_unboundPorts.erase(port);
}

}  // namespace

void Udp::addListenPort(std::uint16_t port) {
    if (m_started) {
        throw SNMPEXC_BAD_STATE;
    }
    if (port == 0 || port == m_replyPort) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    m_ports.emplace(port, -1);
}

void Udp::start() {
    if (m_started) {
        throw SNMPEXC_BAD_STATE;
    }
    for (auto& [port, fd] : m_ports) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            closeSockets();
            throw SNMPEXC_SOCKET;
        }
        // Room for bursts of replies while the receive thread decodes.
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        if (port == m_replyPort) {
            m_replySocket = fd;
        }
        const sockaddr_in local = makeAddress(IpAddress{}, port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            reportBindFailure(port, errno);
            closeSockets();
            throw SNMPEXC_BIND;
        }
        bindSucceeded(port);
    }
    if (m_replySocket >= 0 && std::chrono::milliseconds(m_timeoutMs) >= 2 * kBlockingReadLead) {
        // A requester then waits for its reply in the read itself, without a ppoll first.
        const auto limit = std::chrono::milliseconds(m_timeoutMs) - kBlockingReadLead;
        const timeval tv{static_cast<time_t>(limit.count() / 1000),
                         static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
        if (::setsockopt(m_replySocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0) {
            m_blockingRead = limit;
        }
    }
    m_started = true;
    // The receive thread serves the listen ports only (requesters read the reply socket themselves), so
    // an object without listen ports needs none.
    if (m_ports.size() == (m_replySocket >= 0 ? 1U : 0U)) {
        return;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        m_started = false;
        closeSockets();
        throw SNMPEXC_NO_HANDLE;
    }
    try {
        m_thread = std::thread([this] { receiveLoop(); });
    } catch (const std::system_error&) {
        m_started = false;
        closeSockets();
        throw SNMPEXC_NO_HANDLE;
    }
}

void Udp::receiveLoop() {
    std::vector<pollfd> fds;
    std::vector<std::uint16_t> localPorts;
    // The reply socket is read by the requests waiting on it (see sendRetr); this thread serves the listen
    // ports. A reply that comes when no request waits stays in the socket until the next request reads and
    // drops it.
    for (const auto& [port, fd] : m_ports) {
        if (fd != m_replySocket) {
            fds.push_back({fd, POLLIN, 0});
            localPorts.push_back(port);
        }
    }
    fds.push_back({m_wakeFd, POLLIN, 0});

    while (!m_stopping) {
        const int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno != EINTR) {
                // Nothing sensible to do but not spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        if (fds.back().revents != 0 || m_stopping) {
            break;
        }
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (fds[i].revents & (POLLIN | POLLERR)) {
                handleDatagram(fds[i].fd, localPorts[i]);
            }
        }
    }
}

void Udp::handleDatagram(int fd, std::uint16_t localPort) {
    // Room for the largest datagram, and one byte more so that anything larger shows as truncated.
    static thread_local std::vector<std::uint8_t> buffer(kMaxDatagram + 1);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0 || static_cast<std::size_t>(received) > kMaxDatagram || from.sin_family != AF_INET) {
        return;
    }
    const auto length = static_cast<std::size_t>(received);
    IpAddress sender;
    std::memcpy(sender.data(), &from.sin_addr, 4);

    try {
        if (length > 0) {
            ReceivedDatagram datagram{{sender, ntohs(from.sin_port), localPort},
                                      std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + length)};
            std::lock_guard lock(m_queueMutex);
            m_queue.push_back(std::move(datagram));
            m_queueReady.notify_one();
        }
    } catch (...) {
        // A datagram that does not decode, or any other failure with it, costs only that datagram.
    }
}

bool Udp::readReplySocket(std::chrono::steady_clock::time_point deadline, std::size_t batch) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return false;
    }
    if (m_blockingRead.count() > 0 && left >= m_blockingRead + kBlockingReadLead - kBlockingReadSlack) {
        // One system call instead of ppoll and recvfrom. When it ends without a reply (its limit, or a
        // signal), the caller comes back and waits for whatever is left of the deadline with ppoll.
        receiveReply(true, batch);
        return true;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    pollfd fd{m_replySocket, POLLIN, 0};
    const int ready = ::ppoll(&fd, 1, &wait, nullptr);
    if (ready == 0) {
        return false;
    }
    if (ready < 0) {
        return true;  // interrupted: the caller looks again
    }
    receiveReply(false, batch);
    return true;
}

void Udp::receiveReply(bool wait, std::size_t batch) {
    // Each datagram of a batch is read into a buffer of the largest message the stack sends, which
    // holds nearly every reply, and what does not fit goes on into that datagram's part of the overflow
    // area. Left uninitialised: a buffer takes memory only once a datagram has filled it.
    constexpr std::size_t kBufferSize = kMaxMessage + 1;
    // The rest of the largest datagram, and one byte more so that anything larger shows as truncated.
    constexpr std::size_t kOverflowPart = kMaxDatagram + 1 - kBufferSize;
    if (!m_readBuffers) {
        m_readBuffers.reset(new std::uint8_t[kReadBatch * kBufferSize]);
    }
    if (m_overflow == nullptr) {
        // Mapped rather than allocated: its pages are only reserved until a large reply comes.
        const std::size_t size = kReadBatch * kOverflowPart;
        void* area =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area != MAP_FAILED) {
            m_overflow = static_cast<std::uint8_t*>(area);
            m_overflowSize = size;
        }
    }
    batch = std::clamp<std::size_t>(batch, 1, kReadBatch);
    std::array<mmsghdr, kReadBatch> messages{};
    std::array<std::array<iovec, 2>, kReadBatch> vectors{};
    std::array<sockaddr_in, kReadBatch> senders{};
    for (std::size_t i = 0; i < batch; ++i) {
        vectors[i][0] = {m_readBuffers.get() + i * kBufferSize, kBufferSize};
        if (m_overflow != nullptr) {
            vectors[i][1] = {m_overflow + i * kOverflowPart, kOverflowPart};
        }
        messages[i].msg_hdr.msg_name = &senders[i];
        messages[i].msg_hdr.msg_namelen = sizeof senders[i];
        messages[i].msg_hdr.msg_iov = vectors[i].data();
        messages[i].msg_hdr.msg_iovlen = m_overflow != nullptr ? 2 : 1;
    }
    // A blocking read waits (up to the socket's time limit) for the first datagram only and then takes
    // whatever else is already there, so that replies that came together cost one system call.
    const int received = ::recvmmsg(m_replySocket, messages.data(), static_cast<unsigned>(batch),
                                    wait ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
    if (received <= 0) {
        return;
    }
    std::array<std::unique_ptr<SnmpPdu>, kReadBatch> replies;
    std::array<IpAddress, kReadBatch> from{};
    // Datagrams from an agent that did not decode: the request id when the message got that far.
    std::array<bool, kReadBatch> undecodable{};
    std::array<std::optional<std::int32_t>, kReadBatch> undecodableId{};
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
        const msghdr& header = messages[i].msg_hdr;
        const std::size_t length = messages[i].msg_len;
        if (length == 0 || length > kMaxDatagram || (header.msg_flags & MSG_TRUNC) != 0 ||
            senders[i].sin_family != AF_INET) {
            continue;
        }
        std::memcpy(from[i].data(), &senders[i].sin_addr, 4);
        const std::uint8_t* bytes = m_readBuffers.get() + i * kBufferSize;
        std::vector<std::uint8_t> whole;
        if (length > kBufferSize) {
            // A large reply: its two parts joined.
            whole.reserve(length);
            whole.assign(bytes, bytes + kBufferSize);
            whole.insert(whole.end(), m_overflow + i * kOverflowPart,
                         m_overflow + i * kOverflowPart + (length - kBufferSize));
            bytes = whole.data();
        }
        try {
            auto reply = std::make_unique<SnmpPdu>();
            reply->decode(bytes, length);
            replies[i] = std::move(reply);
        } catch (...) {
            // Reported to the request it answers (see below), which ends at once.
            undecodable[i] = true;
            undecodableId[i] = SnmpPdu::peekRequestId(bytes, length);
        }
    }
    std::lock_guard lock(m_pendingMutex);
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
        PendingRequest* request = nullptr;
        if (replies[i]) {
            const auto it = m_pending.find(replies[i]->requestId);
            // Only the agent the request went to may answer it; replies to requests that are gone are
            // dropped.
            if (it != m_pending.end() && it->second->address == from[i]) {
                request = it->second;
                request->reply = std::move(replies[i]);
            }
        } else if (undecodable[i]) {
            // The request it answers: by its id when that could be read, else the only one waiting for
            // that agent.
            if (undecodableId[i]) {
                const auto it = m_pending.find(*undecodableId[i]);
                if (it != m_pending.end() && it->second->address == from[i]) {
                    request = it->second;
                }
            } else {
                for (auto& [id, pending] : m_pending) {
                    if (pending->address == from[i] && !pending->signaled) {
                        if (request != nullptr) {
                            request = nullptr;
                            break;
                        }
                        request = pending;
                    }
                }
            }
            if (request != nullptr && request->signaled) {
                request = nullptr;
            }
            if (request != nullptr) {
                request->undecodable = true;
            }
        }
        if (request == nullptr) {
            continue;
        }
        request->signaled = true;
        // Notify under the lock: the waiter owns the entry and may leave as soon as it is unlocked.
        request->wake.notify_one();
    }
}

void Udp::handOverReading(const PendingRequest* leaving) {
    for (auto& [id, request] : m_pending) {
        // A posted request that nobody waits for yet cannot take the role over.
        if (request != leaving && !request->signaled && request->waiting) {
            request->wake.notify_one();
            return;
        }
    }
}

bool Udp::sendDatagram(std::span<const std::uint8_t> bytes, const IpAddress& address, std::uint16_t port) {
    if (!m_started) {
        throw SNMPEXC_NOT_STARTED;
    }
    if (bytes.empty()) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    if (m_replySocket < 0) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    const sockaddr_in to = makeAddress(address, port);
    const ssize_t sent = ::sendto(m_replySocket, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<ssize_t>(bytes.size());
}

std::unique_ptr<SnmpPdu> Udp::sendRetr(const SnmpPdu& pdu, const IpAddress& address, std::uint16_t port) {
    if (m_replyPort == 0) {
        throw SNMPEXC_BAD_STATE;
    }
    if (!m_started) {
        throw SNMPEXC_NOT_STARTED;
    }
    // Encoded once: every transmission carries the same bytes and request id, so a late answer to an
    // earlier transmission still completes the request.
    std::array<std::uint8_t, SnmpPdu::kEncodeBuffer> encoded;
    const std::span<const std::uint8_t> bytes = pdu.encode(encoded);

    PendingRequest request;
    request.address = address;
    request.port = port;
    const std::int32_t id = pdu.requestId;
    std::unique_lock lock(m_pendingMutex);
    if (!m_pending.emplace(id, &request).second) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    try {
        awaitRegistered(request, lock, bytes, false);
    } catch (...) {
        m_pending.erase(id);
        throw;
    }
    m_pending.erase(id);
    if (!request.reply && request.undecodable) {
        throw SNMPEXC_BAD_ENCODING;
    }
    return std::move(request.reply);
}

Udp::Posted::Posted(Udp& udp, std::int32_t id, std::unique_ptr<PendingRequest> request)
    : m_udp(udp), m_id(id), m_request(std::move(request)) {}

Udp::Posted::~Posted() {
    std::lock_guard lock(m_udp.m_pendingMutex);
    std::erase(m_udp.m_held, m_request.get());
    const auto it = m_udp.m_pending.find(m_id);
    if (it != m_udp.m_pending.end() && it->second == m_request.get()) {
        m_udp.m_pending.erase(it);
    }
}

std::unique_ptr<Udp::Posted> Udp::post(const SnmpPdu& pdu, const IpAddress& address, std::uint16_t port) {
    if (m_replyPort == 0) {
        throw SNMPEXC_BAD_STATE;
    }
    if (!m_started) {
        throw SNMPEXC_NOT_STARTED;
    }
    std::array<std::uint8_t, SnmpPdu::kEncodeBuffer> encoded;
    const std::span<const std::uint8_t> bytes = pdu.encode(encoded);
    auto request = std::make_unique<PendingRequest>();
    request->address = address;
    request->port = port;
    request->bytes.assign(bytes.begin(), bytes.end());
    PendingRequest& pending = *request;
    const std::int32_t id = pdu.requestId;
    {
        std::lock_guard lock(m_pendingMutex);
        if (!m_pending.emplace(id, &pending).second) {
            throw SNMPEXC_BAD_PARAMETER;
        }
    }
    // Registered before it is sent, so that a reply read at once by another request finds it.
    auto posted = std::unique_ptr<Posted>(new Posted(*this, id, std::move(request)));
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_holdPosts) {
            m_held.push_back(&pending);
            return posted;
        }
    }
    bool whole = false;
    try {
        whole = sendDatagram(pending.bytes, address, port);
    } catch (...) {
        whole = false;
    }
    std::lock_guard lock(m_pendingMutex);
    pending.firstSent = whole;
    return posted;
}

void Udp::holdPosts() {
    std::lock_guard lock(m_pendingMutex);
    m_holdPosts = true;
}

void Udp::sendHeldPosts() {
    // Sent under the lock: a Posted object dropped meanwhile by another thread would take its request
    // with it. Replies read meanwhile wait only for the send.
    std::lock_guard lock(m_pendingMutex);
    m_holdPosts = false;
    std::vector<PendingRequest*> held;
    held.swap(m_held);
    constexpr std::size_t kChunk = 64;
    std::vector<char> sent(held.size(), 0);
    std::array<mmsghdr, kChunk> messages{};
    std::array<iovec, kChunk> vectors{};
    std::array<sockaddr_in, kChunk> targets{};
    for (std::size_t first = 0; first < held.size() && m_replySocket >= 0;) {
        const std::size_t count = std::min(kChunk, held.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            PendingRequest& request = *held[first + i];
            targets[i] = makeAddress(request.address, request.port);
            vectors[i] = {request.bytes.data(), request.bytes.size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &targets[i];
            messages[i].msg_hdr.msg_namelen = sizeof targets[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int done =
            ::sendmmsg(m_replySocket, messages.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        if (done <= 0) {
            // The first of the chunk failed: it is sent alone below, the rest in the next round.
            ++first;
            continue;
        }
        for (int i = 0; i < done; ++i) {
            sent[first + static_cast<std::size_t>(i)] =
                messages[static_cast<std::size_t>(i)].msg_len ==
                held[first + static_cast<std::size_t>(i)]->bytes.size();
        }
        first += static_cast<std::size_t>(done);
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (sent[i] == 0) {
            try {
                sent[i] = sendDatagram(held[i]->bytes, held[i]->address, held[i]->port);
            } catch (...) {
                sent[i] = 0;
            }
        }
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        held[i]->firstSent = sent[i] != 0;
    }
}

std::unique_ptr<SnmpPdu> Udp::await(Posted& posted) {
    PendingRequest& request = *posted.m_request;
    std::unique_lock lock(m_pendingMutex);
    if (&posted.m_udp != this || m_pending.find(posted.m_id) == m_pending.end()) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    if (std::find(m_held.begin(), m_held.end(), &request) != m_held.end()) {
        // Waited for while still held back: everything held goes now.
        lock.unlock();
        sendHeldPosts();
        lock.lock();
    }
    // A first transmission that did not go out fails the request, as in sendRetr.
    if (request.firstSent || request.signaled) {
        awaitRegistered(request, lock, request.bytes, true);
    }
    m_pending.erase(posted.m_id);
    if (!request.reply && request.undecodable) {
        throw SNMPEXC_BAD_ENCODING;
    }
    return std::move(request.reply);
}

void Udp::awaitRegistered(PendingRequest& request, std::unique_lock<std::mutex>& lock,
                          std::span<const std::uint8_t> bytes, bool firstSent) {
    for (int attempt = 0; attempt < m_retries && !request.signaled; ++attempt) {
        if (attempt > 0 || !firstSent) {
            lock.unlock();
            bool whole = false;
            try {
                whole = sendDatagram(bytes, request.address, request.port);
            } catch (...) {
                whole = false;
            }
            lock.lock();
            if (!whole) {
                break;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
        bool timedOut = false;
        while (!request.signaled && !timedOut) {
            if (!m_senderReading) {
                m_senderReading = true;
                const std::size_t batch = m_pending.size();
                lock.unlock();
                try {
                    timedOut = !readReplySocket(deadline, batch);
                } catch (...) {
                    lock.lock();
                    m_senderReading = false;
                    handOverReading(&request);
                    throw;
                }
                lock.lock();
                m_senderReading = false;
                handOverReading(&request);
            } else {
                request.waiting = true;
                timedOut = !request.wake.wait_until(lock, deadline,
                                                    [&] { return request.signaled || !m_senderReading; });
                request.waiting = false;
            }
        }
    }
}

bool Udp::receive(SnmpPdu& pdu, int timeoutMs, DatagramSource* source) {
    if (!m_started) {
        throw SNMPEXC_NOT_STARTED;
    }
    std::unique_lock lock(m_queueMutex);
    if (m_queue.empty()) {
        const auto ready = [&] {
            return !m_queue.empty() || m_stopping ||
                   (m_stopToken.stop_possible() && m_stopToken.stop_requested());
        };
        if (timeoutMs < 0) {
            m_queueReady.wait(lock, ready);
        } else {
            m_queueReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        }
        if (m_queue.empty()) {
            return false;
        }
    }
    ReceivedDatagram datagram = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    if (source != nullptr) {
        *source = datagram.source;
    }
    pdu.decode(datagram.bytes.data(), datagram.bytes.size());
    return true;
}

void Udp::setStopToken(std::stop_token token) {
    m_stopCallback.reset();
    {
        std::lock_guard lock(m_queueMutex);
        m_stopToken = token;
    }
    m_stopCallback.emplace(std::move(token), std::function<void()>([this] {
                               std::lock_guard lock(m_queueMutex);
                               m_queueReady.notify_all();
                           }));
}

}  // namespace orvalis::snmp
