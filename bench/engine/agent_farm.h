#pragma once
// Many small SNMP agents for the polling benchmarks: one UDP socket on port 161 of each address
// 127.1.x.y, served by a few threads of their own. Every GetRequest is decoded with the stack's
// codec and answered with a Counter32 for each var bind. Agents can be switched dead (they then
// drop what they receive), and each remembers when it last answered.
//
// By default the values count answers, so they differ on every request. An end-to-end benchmark
// needs values that change when it says and that tell when they changed: with ChangeValuesEvery,
// each agent's values change on a fixed schedule and every var bind carries the time of the
// agent's last change, so whoever finally receives a value knows how old the change is and can
// count the changes it saw.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::bench {

class AgentFarm {
  public:
    // Binds count addresses (127.1.1.1, 127.1.1.2, ...; see Address) and starts `threads` threads.
    // `first` skips that many addresses, so that benchmarks running at the same time use farms of
    // their own: agent i then listens on Address(first + i). Throws std::runtime_error when an
    // address cannot be bound.
    AgentFarm(int count, int threads, int first = 0);
    ~AgentFarm();
    AgentFarm(const AgentFarm&) = delete;
    AgentFarm& operator=(const AgentFarm&) = delete;

    // The address of agent i: 200 agents per third octet, from 127.1.1.1 on.
    static std::string Address(int i);

    int Count() const { return static_cast<int>(m_agents.size()); }
    void SetDead(int i, bool dead) { m_agents[static_cast<std::size_t>(i)]->dead = dead; }
    // When agent i last sent an answer (the clock's zero when it never did).
    std::chrono::steady_clock::time_point LastAnswer(int i) const;
    std::uint64_t Answers() const { return m_answers.load(); }
    // Datagrams agent i has received, answered or not.
    std::uint64_t Received(int i) const { return m_agents[static_cast<std::size_t>(i)]->received.load(); }
    // CPU time the agents' threads have used so far, in seconds.
    double CpuSeconds() const;

    // From now on agent i's values change every `period`, at epoch + PhaseMs(i) + k * period for
    // k = 0, 1, ...; the phases spread the agents evenly over one period. Each var bind then
    // carries the time of the agent's last change in whole milliseconds since `epoch` (0 before
    // its first change).
    void ChangeValuesEvery(std::chrono::steady_clock::time_point epoch, std::chrono::milliseconds period);
    std::int64_t PhaseMs(int i) const;
    std::int64_t PeriodMs() const { return m_periodMs.load(); }
    // How many changes agent i makes at times in [fromMs, toMs) since the epoch.
    std::int64_t ChangesBetween(int i, std::int64_t fromMs, std::int64_t toMs) const;
    // Whether agent i changes its values at this time (ms since the epoch).
    bool IsChangeTime(int i, std::int64_t ms) const;

  private:
    struct Agent {
        int fd = -1;
        int index = 0;
        std::atomic<bool> dead{false};
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::int64_t> lastAnswerNs{0};
    };

    void Close();
    void Serve(int epollFd);
    void Answer(Agent& agent);
    // The value every var bind of agent i carries at this moment.
    std::uint32_t ScheduledValue(int i, std::int64_t nowNs) const;

    std::vector<std::unique_ptr<Agent>> m_agents;
    std::vector<int> m_epollFds;
    int m_stopFd = -1;
    std::atomic<std::uint64_t> m_answers{0};
    // The change schedule; a period of 0 means counting values.
    std::atomic<std::int64_t> m_epochNs{0};
    std::atomic<std::int64_t> m_periodMs{0};
    std::vector<std::thread> m_threads;
};

}  // namespace orvalis::bench
