/*
 * Answers SNMP GetRequests for many simulated agents from a few threads. Each agent is a
 * nonblocking UDP socket on port 161 of its own loopback address; agents are dealt round-robin
 * over per-thread epoll sets, and each thread's Serve loop passes readable sockets to Answer,
 * which replies with Counter32 values. With no period set, the values come from a farm-wide answer
 * count; after ChangeValuesEvery, each agent's value changes once per period at its own phase,
 * which ChangesBetween and IsChangeTime compute too. A shared eventfd stops all threads.
 */
#include "agent_farm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "snmp/ber.h"
#include "snmp/snmp_pdu.h"

namespace orvalis::bench {
namespace {

constexpr std::uint16_t kAgentPort = 161;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string AgentFarm::Address(int i) {
    return "127.1." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200);
}

AgentFarm::AgentFarm(int count, int threads, int first) {
    // One eventfd, added to every epoll set with a null data pointer, which Serve takes as the
    // order to return.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (int t = 0; t < threads; ++t) {
        const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event stop{};
        stop.events = EPOLLIN;
        stop.data.ptr = nullptr;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, m_stopFd, &stop);
        m_epollFds.push_back(epollFd);
    }
    for (int i = 0; i < count; ++i) {
        auto agent = std::make_unique<Agent>();
        agent->index = i;
        agent->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kAgentPort);
        const std::string address = Address(first + i);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        // On a failed socket or bind, the agents made so far are released through Close before
        // throwing; the current one is not in m_agents yet, so its fd is closed here.
        if (agent->fd < 0 ||
            ::bind(agent->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            const std::string reason = std::strerror(errno);
            if (agent->fd >= 0) {
                ::close(agent->fd);
            }
            Close();
            throw std::runtime_error("cannot bind " + address + ":161: " + reason);
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = agent.get();
        ::epoll_ctl(m_epollFds[static_cast<std::size_t>(i % threads)], EPOLL_CTL_ADD, agent->fd, &event);
        m_agents.push_back(std::move(agent));
    }
    for (int epollFd : m_epollFds) {
        m_threads.emplace_back([this, epollFd] { Serve(epollFd); });
        // Named, so that a profile tells the agents' share from the poller's.
        ::pthread_setname_np(m_threads.back().native_handle(), "agent-farm");
    }
}

AgentFarm::~AgentFarm() {
    Close();
}

void AgentFarm::Close() {
    // The eventfd is never read, so its count stays above 0 and every epoll set keeps reporting it
    // until each thread has returned.
    if (m_stopFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stopFd, &one, sizeof one);
    }
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    for (auto& agent : m_agents) {
        ::close(agent->fd);
    }
    m_agents.clear();
    for (int epollFd : m_epollFds) {
        ::close(epollFd);
    }
    m_epollFds.clear();
    if (m_stopFd >= 0) {
        ::close(m_stopFd);
        m_stopFd = -1;
    }
}

std::chrono::steady_clock::time_point AgentFarm::LastAnswer(int i) const {
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(m_agents[static_cast<std::size_t>(i)]->lastAnswerNs.load()));
}

// Sums each serving thread's own CPU clock; a thread whose clock cannot be read adds nothing.
double AgentFarm::CpuSeconds() const {
    double seconds = 0;
    for (const std::thread& thread : m_threads) {
        clockid_t clock{};
        timespec used{};
        if (::pthread_getcpuclockid(const_cast<std::thread&>(thread).native_handle(), &clock) == 0 &&
            ::clock_gettime(clock, &used) == 0) {
            seconds += double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
        }
    }
    return seconds;
}

void AgentFarm::ChangeValuesEvery(std::chrono::steady_clock::time_point epoch,
                                  std::chrono::milliseconds period) {
    m_epochNs = std::chrono::duration_cast<std::chrono::nanoseconds>(epoch.time_since_epoch()).count();
    // Clamped to at least 1 ms, since ScheduledValue and ChangesBetween divide by the period.
    m_periodMs = std::max<std::int64_t>(1, period.count());
}

// Spreads the agents evenly over one period: with a 1000 ms period and 100 agents, agent 50
// changes at 501 ms, then 1501, 2501 and so on.
std::int64_t AgentFarm::PhaseMs(int i) const {
    // From 1 on, so that a value of 0 only ever means "not changed yet".
    return 1 + std::int64_t{i} * m_periodMs.load() / std::max(1, Count());
}

// Counts the change times in [fromMs, toMs). With phase 501 and period 1000, below(2000) = (2000 -
// 501 - 1) / 1000 + 1 = 2 and below(501) = 0.
std::int64_t AgentFarm::ChangesBetween(int i, std::int64_t fromMs, std::int64_t toMs) const {
    const std::int64_t period = m_periodMs.load();
    if (period <= 0 || toMs <= fromMs) {
        return 0;
    }
    // Changes at phase + k * period, k >= 0: count those below toMs minus those below fromMs.
    const auto below = [&](std::int64_t ms) {
        const std::int64_t phase = PhaseMs(i);
        return ms <= phase ? std::int64_t{0} : (ms - phase - 1) / period + 1;
    };
    return below(toMs) - below(fromMs);
}

// With phase 501 and period 1000, this is true at 1501 and false at 1500.
bool AgentFarm::IsChangeTime(int i, std::int64_t ms) const {
    const std::int64_t period = m_periodMs.load();
    const std::int64_t phase = PhaseMs(i);
    return period > 0 && ms >= phase && (ms - phase) % period == 0;
}

std::uint32_t AgentFarm::ScheduledValue(int i, std::int64_t nowNs) const {
    const std::int64_t period = m_periodMs.load();
    const std::int64_t nowMs = (nowNs - m_epochNs.load()) / 1000000;
    const std::int64_t phase = PhaseMs(i);
    // Before its first change, an agent answers 0, which PhaseMs keeps apart from every change
    // time.
    if (nowMs < phase) {
        return 0;
    }
    // The latest change time not after now is the value: phase 501, period 1000 and nowMs 1700
    // give 501 + 1 x 1000 = 1501, which holds until 2501.
    return static_cast<std::uint32_t>(phase + (nowMs - phase) / period * period);
}

void AgentFarm::Serve(int epollFd) {
    epoll_event events[64];
    for (;;) {
        const int ready = ::epoll_wait(epollFd, events, 64, -1);
        for (int e = 0; e < ready; ++e) {
            auto* agent = static_cast<Agent*>(events[e].data.ptr);
            if (agent == nullptr) {
                return;
            }
            Answer(*agent);
        }
    }
}

void AgentFarm::Answer(Agent& agent) {
    // One datagram per readiness report: the epoll set is level-triggered, so a socket with more
    // waiting is reported again, and no extra call is spent finding it empty.
    std::uint8_t buffer[snmp::kMaxMessage + 1];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = ::recvfrom(agent.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received <= 0) {
        return;
    }
    // Counted before the dead check, so a dead agent still shows the requests it ignored.
    ++agent.received;
    if (agent.dead.load()) {
        return;
    }
    thread_local snmp::SnmpPdu pdu;
    try {
        pdu.decode(buffer, static_cast<std::size_t>(received));
        if (pdu.type != snmp::PDU_GET_REQUEST) {
            return;
        }
        // Shared by all threads; without a schedule, var bind v of an answer gets count + v, so
        // the values grow from one answer to the next.
        const std::uint32_t count = static_cast<std::uint32_t>(m_answers.fetch_add(1));
        const bool scheduled = m_periodMs.load() > 0;
        // Read once per request, so that all var binds of one answer agree.
        const std::uint32_t changedAt = scheduled ? ScheduledValue(agent.index, NowNs()) : 0;
        for (std::size_t v = 0; v < pdu.varBindCount(); ++v) {
            snmp::VarBind& varBind = pdu.varBind(static_cast<std::ptrdiff_t>(v));
            varBind.setType(snmp::TAG_COUNTER32);
            varBind.setUnsigned(scheduled ? changedAt : count + static_cast<std::uint32_t>(v));
        }
        pdu.type = snmp::PDU_GET_RESPONSE;
        const std::vector<std::uint8_t> reply = pdu.encode();
        agent.lastAnswerNs = NowNs();
        ::sendto(agent.fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                 fromLength);
    } catch (...) {
        // Anything that does not decode stays unanswered, as with a real agent.
    }
}

}  // namespace orvalis::bench
