#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

#include "snmp/snmp_pdu.h"
#include "snmp/var_bind.h"

namespace orvalis::snmp {

// Where a queued datagram came from and on which local port it arrived.
struct DatagramSource {
    IpAddress address{};
    std::uint16_t port = 0;
    std::uint16_t localPort = 0;
};

// The SNMP transport: bound UDP sockets, one receive thread, requests waiting for their replies and a
// queue of datagrams that are not replies (traps). Requests leave from the reply port and are matched to
// their replies by request id and sender address; datagrams on listen ports are queued for `receive`.
class Udp {
  public:
    // replyPort 0 makes a receive-only object. timeoutMs is the wait after each of `retries` transmissions.
    Udp(std::uint16_t replyPort, int timeoutMs, int retries);
    ~Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    // A receive-only port; only before start. Port 0 or the reply port throw SNMPEXC_BAD_PARAMETER.
    void addListenPort(std::uint16_t port);
    // Binds every port (any local address) and starts the receive thread.
    void start();

    // Sends the PDU to address:port and waits for the reply, retransmitting the same bytes after each
    // timeout. Returns the reply, or null when none came. A reply that came but cannot be decoded ends
    // the wait at once and throws SNMPEXC_BAD_ENCODING (the agent would only send it again).
    std::unique_ptr<SnmpPdu> sendRetr(const SnmpPdu& pdu, const IpAddress& address, std::uint16_t port);

  private:
    struct PendingRequest;

  public:
    // A request sent ahead of the wait for its reply (see `post`). Whoever reads the reply socket
    // meanwhile hands its reply to it. Destroying it forgets the request; it must not outlive its Udp.
    class Posted {
      public:
        ~Posted();
        Posted(const Posted&) = delete;
        Posted& operator=(const Posted&) = delete;

      private:
        friend class Udp;
        Posted(Udp& udp, std::int32_t id, std::unique_ptr<PendingRequest> request);
        Udp& m_udp;
        std::int32_t m_id;
        std::unique_ptr<PendingRequest> m_request;
    };

    // Sends the PDU's first transmission now and returns at once, so that one thread can have the
    // requests of several agents under way together. `await` then waits for the reply as sendRetr
    // does, the timeout counting from the start of that wait.
    std::unique_ptr<Posted> post(const SnmpPdu& pdu, const IpAddress& address, std::uint16_t port);
    // The posted request's reply, or null when none came; once per posted request.
    std::unique_ptr<SnmpPdu> await(Posted& posted);
    // From holdPosts on, `post` keeps its transmissions back until sendHeldPosts sends them all with
    // as few system calls as the kernel allows. A request is waited for only once it has gone.
    void holdPosts();
    void sendHeldPosts();

    // Waits up to timeoutMs (-1: for ever) for a queued datagram and decodes it into `pdu`. False when
    // nothing arrived or the stop token ended the wait; a datagram that does not decode throws.
    bool receive(SnmpPdu& pdu, int timeoutMs, DatagramSource* source = nullptr);

    // Lets the owner end a waiting `receive` from another thread.
    void setStopToken(std::stop_token token);

    std::uint16_t retransmPort() const { return m_replyPort; }
    int timeout() const { return m_timeoutMs; }
    int retries() const { return m_retries; }

  private:
    struct PendingRequest {
        IpAddress address{};
        std::uint16_t port = 0;
        std::unique_ptr<SnmpPdu> reply;
        // Set, with signaled, when the agent answered with a datagram that does not decode.
        bool undecodable = false;
        bool signaled = false;
        // Set while a thread waits on `wake` for another thread's reading to deliver the reply.
        bool waiting = false;
        std::condition_variable wake;
        // A posted request's encoded bytes, kept for its retransmissions, and how its first went.
        std::vector<std::uint8_t> bytes;
        bool firstSent = false;
    };
    struct ReceivedDatagram {
        DatagramSource source;
        std::vector<std::uint8_t> bytes;
    };

    bool sendDatagram(std::span<const std::uint8_t> bytes, const IpAddress& address, std::uint16_t port);
    // Sends `bytes` (unless the first transmission already went) and waits for the reply of a registered
    // request, retransmitting after each timeout; `lock` holds m_pendingMutex throughout, except while
    // sending and reading. Leaves the request registered.
    void awaitRegistered(PendingRequest& request, std::unique_lock<std::mutex>& lock,
                         std::span<const std::uint8_t> bytes, bool firstSent);
    void receiveLoop();
    void handleDatagram(int fd, std::uint16_t localPort);
    // Waits until the reply socket is readable or the deadline passes; then reads and delivers one reply.
    // Returns false on reaching the deadline.
    // `batch`: how many datagrams one read may fetch (more than one only when several requests wait).
    bool readReplySocket(std::chrono::steady_clock::time_point deadline, std::size_t batch);
    // Reads one datagram from the reply socket and hands it to its request. `wait` lets the read block
    // up to the socket's receive time limit; else only a datagram already there is read.
    void receiveReply(bool wait, std::size_t batch);
    // Lets another waiting request take over reading the reply socket.
    void handOverReading(const PendingRequest* leaving);
    void closeSockets();

    const std::uint16_t m_replyPort;
    const int m_timeoutMs;
    const int m_retries;

    // Local port -> socket (-1 until start). Fixed once started, so the receive thread reads it freely.
    std::map<std::uint16_t, int> m_ports;
    int m_replySocket = -1;
    // How long a blocking read of the reply socket waits at most (its SO_RCVTIMEO); 0 when reads never
    // block. Shorter than the timeout, so that the end of a wait is always met with the exact remainder.
    std::chrono::milliseconds m_blockingRead{0};
    int m_wakeFd = -1;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;

    std::mutex m_pendingMutex;
    std::unordered_map<std::int32_t, PendingRequest*> m_pending;
    // Posted requests whose first transmission holdPosts keeps back; under m_pendingMutex.
    bool m_holdPosts = false;
    std::vector<PendingRequest*> m_held;
    // Reading the reply socket fetches up to this many datagrams per system call, into buffers used
    // only by the thread that holds the reading role.
    static constexpr std::size_t kReadBatch = 16;
    std::unique_ptr<std::uint8_t[]> m_readBuffers;
    // Room for the rest of each datagram of a batch that does not fit its read buffer, up to the
    // largest datagram: mapped when first needed, and its pages take memory only once a large reply
    // has filled them.
    std::uint8_t* m_overflow = nullptr;
    std::size_t m_overflowSize = 0;
    // Replies are read by the requesters themselves, one at a time: whoever holds this role reads the reply
    // socket and delivers each reply to its request, so a reply reaches its sender with no thread between.
    bool m_senderReading = false;

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;
    std::deque<ReceivedDatagram> m_queue;
    std::stop_token m_stopToken;
    std::optional<std::stop_callback<std::function<void()>>> m_stopCallback;
};

}  // namespace orvalis::snmp
