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
    // timeout. Returns the reply, or null when none came.
    std::unique_ptr<SnmpPdu> sendRetr(const SnmpPdu& pdu, const IpAddress& address, std::uint16_t port);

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
        bool signaled = false;
        std::condition_variable wake;
    };
    struct ReceivedDatagram {
        DatagramSource source;
        std::vector<std::uint8_t> bytes;
    };

    bool sendDatagram(std::span<const std::uint8_t> bytes, const IpAddress& address, std::uint16_t port);
    void receiveLoop();
    void handleDatagram(int fd, std::uint16_t localPort);
    // Waits until the reply socket is readable or the deadline passes; then reads and delivers one reply.
    // Returns false on reaching the deadline.
    bool readReplySocket(std::chrono::steady_clock::time_point deadline);
    // Reads one datagram from the reply socket and hands it to its request. `wait` lets the read block
    // up to the socket's receive time limit; else only a datagram already there is read.
    void receiveReply(bool wait);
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
