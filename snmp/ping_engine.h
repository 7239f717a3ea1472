#pragma once
// ICMP echo for many hosts at once: one request to every host of a batch, then collection of the
// replies for a fixed time, repeated for the hosts that have not answered. One job runs at a time
// on a thread of the engine's own; a mutex shared by every process on the machine lets only one
// ping job run at a time across them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "platform/com/hresult.h"
#include "platform/sync/event.h"
#include "platform/sync/named_mutex.h"
#include "snmp/var_bind.h"

namespace orvalis::snmp {

// Result byte per address.
enum : BYTE {
    PING_NO_REPLY = 0,
    PING_REPLIED = 1,
    PING_SEND_FAILED = 2,
    PING_MUTEX_BUSY = 3,  // another ping job held the machine-wide mutex
};

// Name of the machine-wide mutex that serialises ping jobs.
inline constexpr const char* kPingProcessMutexName = "NarwenPingDiscoveryProcessMutex";

class PingEngine {
  public:
    // Codes of Error() after construction.
    enum : int {
        kOk = 0,
        kNoEvent = 12,
        kNoMutex = 13,
        kNoIcmpProtocol = 101,
        kNoSocket = 102,
        kBadReplyWait = 1001,
        kBadAttempts = 1002,
    };
    // Codes of Start().
    enum : int { kStartBadArgument = 1000, kStartBusy = 2000, kStartNoThread = 3000 };

    // replyWaitMs: collection time after each attempt; attempts: 0 to 255; mutexWaitMs: how long a
    // job waits for the machine-wide mutex.
    PingEngine(DWORD replyWaitMs, int attempts, DWORD mutexWaitMs);
    ~PingEngine();
    PingEngine(const PingEngine&) = delete;
    PingEngine& operator=(const PingEngine&) = delete;

    // 0 when the engine is usable, else the construction code above.
    int Error() const { return m_error; }
    // A raw ICMP socket (needs CAP_NET_RAW); otherwise the unprivileged ICMP datagram socket.
    bool UsesRawSocket() const { return m_raw; }

    // Called on the ping thread when a job ends, with the results and their count.
    void SetCompletionCallback(std::function<void(const BYTE* results, int count)> callback);

    // Starts a job over `count` addresses; `results` receives one byte per address and belongs to
    // the job until Wait reports it finished. 0, or kStartBadArgument, kStartBusy, kStartNoThread.
    int Start(const IpAddress* addresses, int count, BYTE* results);
    // True when the job finished within timeoutMs (kInfinite: no limit).
    bool Wait(DWORD timeoutMs);
    // The last job's end code: 0, 13 (mutex not obtained), 100 (no memory), 102 (receive failed).
    int ThreadResult() const { return m_threadResult; }

  private:
    int Run();
    void CollectReplies(std::uint8_t* buffer, std::size_t size, int& pending, int& code);
    bool Matches(const std::uint8_t* icmp, std::size_t length, const IpAddress& source, int index) const;
    void Finish(int code);

    const DWORD m_replyWait;
    const int m_attempts;
    const DWORD m_mutexWait;
    int m_error = kOk;

    sync::Event m_done{sync::Event::Mode::ManualReset, true};
    std::unique_ptr<sync::NamedMutex> m_processMutex;
    std::function<void(const BYTE*, int)> m_callback;

    int m_socket = -1;
    bool m_raw = false;
    std::uint8_t m_wireId[2]{};  // identifier as the replies carry it

    std::thread m_thread;
    std::atomic<int> m_threadResult{0};

    // The current job; touched only by the ping thread between Start and the done event.
    const IpAddress* m_addresses = nullptr;
    int m_count = 0;
    BYTE* m_results = nullptr;
    std::uint16_t m_sequence = 0;
    std::uint32_t m_ticks = 0;
};

// Pings `hosts` (names or dotted text) with the process's one engine and fills one result byte per
// host. 0 when the job ran; 1 a host did not resolve; 2 the job could not start; 3 waiting failed;
// 4 to 9 the engine could not be created. The elapsed milliseconds go to *elapsedMs.
int DoPingLsPing(std::span<const std::string> hosts, std::span<BYTE> results, DWORD* elapsedMs);

namespace detail {
// Parameters of the process's engine (reply wait 4000, 3 attempts, mutex wait 60000 by default);
// the next call creates the engine anew with them. For tests and benchmarks.
void ConfigureLsPingEngine(DWORD replyWaitMs, int attempts, DWORD mutexWaitMs);
}  // namespace detail

}  // namespace orvalis::snmp
