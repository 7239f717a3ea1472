#pragma once
// The OPC UA client of the end-to-end benchmark: one session, one subscription, one monitored item
// per node id, and Publish requests kept waiting at the server so that a notification goes out
// the moment the server has one. The same client reads both servers, so that their figures differ
// only by the server.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "opc/loadclient/client.h"

namespace orvalis::bench {

class Subscriber {
  public:
    using Clock = std::chrono::steady_clock;
    // One notification: the monitored item's index in the subscribed list, its value as a number
    // (0 when it holds none), whether its status is good, and when its message had arrived whole.
    using Handler =
        std::function<void(std::uint32_t item, std::uint64_t value, bool good, Clock::time_point)>;

    // Connects, opens a session and subscribes to every node id of namespace 1 with this sampling
    // and publishing interval. False with the reason in Error() when any step fails.
    bool Subscribe(const std::string& host, std::uint16_t port, const std::vector<std::string>& nodeIds,
                   double intervalMs);
    // Takes notifications until `until`, handing each to the handler. False when the connection
    // failed or the server refused a Publish.
    bool Receive(Clock::time_point until, const Handler& handler);
    void Close() { m_client.Close(); }

    const std::string& Error() const { return m_error; }
    double RevisedPublishingMs() const { return m_publishingMs; }
    double RevisedSamplingMs() const { return m_samplingMs; }

  private:
    void SendPublish();
    // One whole response: a Publish response's notifications go to the handler.
    bool Take(const std::string& message, std::uint32_t requestId, const Handler& handler,
              Clock::time_point arrived);
    bool Fail(std::string error);

    opc::loadclient::Client m_client;
    std::uint32_t m_subscriptionId = 0;
    std::vector<std::uint32_t> m_toAcknowledge;
    std::vector<std::uint32_t> m_waiting;  // request ids of the Publish requests at the server
    // Bodies of messages whose chunks are still arriving, by request id; Receive may return
    // between two chunks of one message.
    std::map<std::uint32_t, std::string> m_partial;
    std::string m_error;
    double m_publishingMs = 0;
    double m_samplingMs = 0;
};

}  // namespace orvalis::bench
