/*
 * Keeps one OPC UA subscription alive over a raw client connection and turns its Publish responses
 * into per-item callbacks. Subscribe must run first: it opens the session, creates the
 * subscription and adds the monitored items in batches, and stores the subscription id that every
 * later Publish carries. Receive then keeps kPublishRequests Publish requests outstanding and
 * reassembles chunked messages by request id. Take handles each complete response and sends a
 * replacement Publish, carrying pending acknowledgements, so the number of waiting requests stays
 * level. Errors set m_error through Fail and end the call with false.
 */
#include "subscriber.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "opc/ua/describe.h"

namespace orvalis::bench {
namespace {

namespace ua = opc::ua;

// Take compares these with the numeric id of the type node id that opens each decoded response
// body.
constexpr std::uint32_t kCreateSubscriptionResponse = 790;
constexpr std::uint32_t kCreateMonitoredItemsResponse = 754;
constexpr std::uint32_t kPublishResponse = 829;
constexpr std::uint32_t kServiceFault = 397;
constexpr ua::StatusCode kBadTooManyPublishRequests = 0x80780000;
// Publish requests kept at the server: enough that one is always there while the client decodes
// the answers to the others, and that a burst of notifications split into several messages goes
// out at once (node-opcua sends at most 1,000 notifications a message, so 25,000 changes a second
// would need 25). Our server keeps up to 16 a session.
constexpr std::size_t kPublishRequests = 10;
// Monitored items per CreateMonitoredItems request: well inside the request limits of both servers.
constexpr std::size_t kItemsPerCall = 1000;

// Integers are cast to uint64 modulo 2^64, so an Int32 of -1 arrives as 18446744073709551615, and
// a Double 2.7 is truncated to 2; types not listed here report 0.
std::uint64_t Number(const ua::Variant& v) {
    switch (v.type) {
        case ua::BuiltinType::Boolean:
            return v.b ? 1 : 0;
        case ua::BuiltinType::SByte:
        case ua::BuiltinType::Int16:
        case ua::BuiltinType::Int32:
        case ua::BuiltinType::Int64:
            return static_cast<std::uint64_t>(v.i);
        case ua::BuiltinType::Byte:
        case ua::BuiltinType::UInt16:
        case ua::BuiltinType::UInt32:
        case ua::BuiltinType::UInt64:
            return v.u;
        case ua::BuiltinType::Float:
            return static_cast<std::uint64_t>(v.f);
        case ua::BuiltinType::Double:
            return static_cast<std::uint64_t>(v.d);
        default:
            return 0;
    }
}

}  // namespace

// Stores the reason and returns false, so each failing step can end with a single return
// Fail(...).
bool Subscriber::Fail(std::string error) {
    m_error = std::move(error);
    return false;
}

bool Subscriber::Subscribe(const std::string& host, std::uint16_t port,
                           const std::vector<std::string>& nodeIds, double intervalMs) {
    if (!m_client.Connect(host, port))
        return Fail("no connection to " + host + ":" + std::to_string(port));
    if (!m_client.OpenSession())
        return Fail("no session");

    ua::CreateSubscriptionRequest subscription;
    subscription.requestedPublishingInterval = intervalMs;
    // A keep-alive every interval when nothing changed, so that Receive ends on time.
    subscription.requestedMaxKeepAliveCount = 1;
    // In OPC UA, a maxNotificationsPerPublish of 0 means no limit per message.
    subscription.requestedLifetimeCount = 60;
    subscription.maxNotificationsPerPublish = 0;
    subscription.publishingEnabled = true;
    ua::CreateSubscriptionResponse created;
    if (!m_client.Call(subscription, created, kCreateSubscriptionResponse) ||
        created.responseHeader.serviceResult != 0)
        return Fail("CreateSubscription failed");
    m_subscriptionId = created.subscriptionId;
    m_publishingMs = created.revisedPublishingInterval;

    // Batches of kItemsPerCall: 2,500 node ids give three calls covering 0–999, 1000–1999 and
    // 2000–2499, because last is min(2500, 3000).
    for (std::size_t first = 0; first < nodeIds.size(); first += kItemsPerCall) {
        ua::CreateMonitoredItemsRequest request;
        request.subscriptionId = m_subscriptionId;
        request.timestampsToReturn = 0;  // source time stamps, as an HMI asks
        const std::size_t last = std::min(nodeIds.size(), first + kItemsPerCall);
        for (std::size_t i = first; i < last; ++i) {
            ua::MonitoredItemCreateRequest item;
            item.itemToMonitor.nodeId = ua::NodeId(1, nodeIds[i]);
            // In OPC UA's MonitoringMode enumeration, 2 is Reporting: the item is sampled and
            // reported. The client handle is the index in nodeIds, which is the item number the
            // handler receives.
            item.monitoringMode = 2;
            item.requestedParameters.clientHandle = static_cast<std::uint32_t>(i);
            item.requestedParameters.samplingInterval = intervalMs;
            item.requestedParameters.queueSize = 1;
            request.itemsToCreate.push_back(std::move(item));
        }
        ua::CreateMonitoredItemsResponse response;
        if (!m_client.Call(request, response, kCreateMonitoredItemsResponse) ||
            response.responseHeader.serviceResult != 0 || response.results.size() != last - first)
            return Fail("CreateMonitoredItems failed");
        for (std::size_t i = 0; i < response.results.size(); ++i) {
            if (response.results[i].statusCode != 0) {
                char status[16];
                std::snprintf(status, sizeof status, "0x%08X", response.results[i].statusCode);
                return Fail("monitored item " + nodeIds[first + i] + " refused: " + status);
            }
            // Only the last item's revised interval survives, so RevisedSamplingMs reports that
            // one.
            m_samplingMs = response.results[i].revisedSamplingInterval;
        }
    }
    return true;
}

// The request is encoded and sent by hand, so the token and timestamp are set here rather than by
// the client. Its id goes into m_waiting and the answer is read later by Receive. Sequences queued
// for acknowledgement are sent with it exactly once.
void Subscriber::SendPublish() {
    ua::PublishRequest request;
    for (std::uint32_t sequence : m_toAcknowledge)
        request.subscriptionAcknowledgements.push_back({m_subscriptionId, sequence});
    m_toAcknowledge.clear();
    request.requestHeader.authenticationToken = m_client.Token();
    request.requestHeader.timestamp = ua::Now();
    std::string body;
    ua::Writer writer(body);
    ua::Encode(writer, request);
    m_waiting.push_back(m_client.SendRequest(ua::PublishRequest::desc.binaryEncodingId, body));
}

bool Subscriber::Receive(Clock::time_point until, const Handler& handler) {
    // Tops up to kPublishRequests before listening, so the count holds across repeated calls.
    while (m_waiting.size() < kPublishRequests)
        SendPublish();
    std::string chunk;
    // The deadline is checked only between chunks, so a call can run past until by up to one
    // 10-second wait.
    while (Clock::now() < until) {
        if (!m_client.ReceiveRaw(&chunk, 10000))
            return Fail("connection lost or no answer for 10 s");
        const Clock::time_point arrived = Clock::now();
        if (chunk.compare(0, 3, "MSG") != 0)
            return Fail("unexpected message " + chunk.substr(0, 3));
        ua::Reader header(chunk);
        // Skips the OPC UA message header (8 bytes), then the channel id, token id and sequence
        // number, to reach the request id.
        header.Skip(8 + 4 + 4 + 4);
        const std::uint32_t requestId = header.UInt32();
        // The first chunk of a request creates its entry.
        std::string& body = m_partial[requestId];
        body.append(header.Position(), header.Remaining());
        // 'C' marks an intermediate chunk; the body stays in m_partial until the final 'F' chunk
        // arrives.
        if (chunk[3] == 'C')
            continue;
        std::string message = std::move(body);
        // The entry is erased before the abort check, so an aborted message leaves nothing behind.
        m_partial.erase(requestId);
        if (chunk[3] != 'F')
            return Fail("a response was aborted");
        try {
            if (!Take(message, requestId, handler, arrived))
                return false;
        } catch (const std::exception& e) {
            return Fail(std::string("an undecodable response: ") + e.what());
        }
    }
    return true;
}

bool Subscriber::Take(const std::string& message, std::uint32_t requestId, const Handler& handler,
                      Clock::time_point arrived) {
    ua::Reader reader(message);
    const std::uint32_t type = reader.NodeId().numeric;
    // Any answer frees its request id, whatever its type.
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), requestId), m_waiting.end());
    if (type == kServiceFault) {
        ua::ServiceFault fault;
        ua::Decode(reader, fault);
        // The server keeps fewer requests than we sent: do with one less.
        if (fault.responseHeader.serviceResult != kBadTooManyPublishRequests)
            SendPublish();
        // Once a request has been dropped after a too-many fault, this catches the case where none
        // are left.
        if (m_waiting.empty())
            return Fail("every Publish request was refused");
        return true;
    }
    if (type != kPublishResponse)
        return true;  // the answer to a request of an earlier step
    ua::PublishResponse response;
    ua::Decode(reader, response);
    // Only messages with notifications are acknowledged; keep-alives carry none.
    if (!response.notificationMessage.notificationData.empty())
        m_toAcknowledge.push_back(response.notificationMessage.sequenceNumber);
    // The replacement goes out before the handler runs, so the server has a request to answer
    // while the notifications are being handled.
    SendPublish();
    for (const ua::ExtensionObject& data : response.notificationMessage.notificationData) {
        ua::DataChangeNotification change;
        // Notifications other than data changes are skipped.
        if (!ua::Unwrap(data, change))
            continue;
        for (const ua::MonitoredItemNotification& n : change.monitoredItems) {
            // Only the top two severity bits are tested: 00 is Good, so Uncertain and Bad count as
            // not good, and a value without a status counts as good.
            const bool good = !n.value.hasStatus || (n.value.status & 0xC0000000u) == 0;
            handler(n.clientHandle, n.value.hasValue ? Number(n.value.value) : 0, good, arrived);
        }
    }
    return true;
}

}  // namespace orvalis::bench
