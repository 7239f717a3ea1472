#pragma once
// Every limit of the server is a setting, so that a deployment can size it and the tests can
// reach each limit with a handful of requests.

#include <cstdint>
#include <string>

namespace orvalis::opc::server {

struct Settings {
    std::string bindAddress = "0.0.0.0";
    std::uint16_t port = 4840;  // 0 picks a free port (tests)
    std::string hostName;       // for endpoint URLs; empty means the machine's name
    std::string applicationUri = "urn:orvalis:opc:server";
    std::string productUri = "urn:orvalis:opc";
    std::string applicationName = "Orvalis OPC Server";

    // Transport.
    std::uint32_t receiveBufferSize = 65536;
    std::uint32_t sendBufferSize = 65536;
    std::uint32_t maxMessageSize = 4u << 20;
    std::uint32_t maxChunkCount = 128;
    std::uint32_t maxConnections = 64;
    std::uint32_t helloTimeoutMs = 10000;
    std::uint32_t maxChannelLifetimeMs = 3600000;

    // Sessions and their contents.
    std::uint32_t maxSessions = 32;
    double minSessionTimeoutMs = 10000;
    double maxSessionTimeoutMs = 3600000;
    std::uint32_t maxNodesPerRequest = 10000;
    std::uint32_t maxBrowseContinuationPoints = 16;
    std::uint32_t maxReferencesPerBrowse = 1000;
    std::uint32_t maxSubscriptionsPerSession = 16;
    std::uint32_t maxMonitoredItemsPerSubscription = 50000;
    std::uint32_t maxMonitoredItems = 200000;  // all sessions together
    std::uint32_t maxPublishRequestsPerSession = 16;
    std::uint32_t maxRetransmissionQueue = 16;  // notification messages kept for Republish
    std::uint32_t maxNotificationsPerPublish = 10000;
    double minPublishingIntervalMs = 10;
    double minSamplingIntervalMs = 10;
    std::uint32_t maxKeepAliveCount = 1000;
    std::uint32_t maxLifetimeCount = 30000;
};

}  // namespace orvalis::opc::server
