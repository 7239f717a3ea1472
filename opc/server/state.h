#pragma once
// What the server keeps per client: sessions, their subscriptions and monitored items, and the
// items of the callback that clients hold. All of it is guarded by the server's one state mutex.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "opc/server/connection.h"
#include "opc/toolkit/tk_item.h"
#include "opc/ua/structs.h"

namespace orvalis::opc::server {

// One item of the callback, shared by every session, monitored item and read that holds it.
struct ItemEntry {
    std::string id;
    CTKItem* item = nullptr;
    std::uint32_t refs = 0;        // monitored items, sessions that read it, requests in flight
    std::uint32_t activeRefs = 0;  // monitored items that sample it
    // Written only by the subscription thread: the data seen at its last refresh.
    std::uint64_t cycle = 0;
    Variant snapValue;
    WORD snapQuality = 0;
    std::int64_t snapTime = 0;
};

// A monitored item on a node of the server's own (its status, time ...), or on an attribute
// other than the Value of any node, rather than on an item's value.
struct ServerNodeMonitor {
    ua::NodeId node;
    std::uint32_t attribute = 13;
    // Attributes of items, folders and properties, read when the item was created: the item
    // space does not change while the server runs. Null for the server's own nodes, sampled.
    std::unique_ptr<ua::DataValue> constant;
    std::unique_ptr<ua::DataValue> value;  // the value last reported
};

// One per item a client subscribes to, and clients subscribe to tens of thousands: what only
// monitored server nodes need sits apart, and the fields are ordered to pack.
struct MonitoredItem {
    std::uint32_t id = 0;
    std::uint32_t clientHandle = 0;
    // Checked when they are set: each fits a byte.
    std::int8_t mode = 2;     // 0 disabled, 1 sampling, 2 reporting
    std::int8_t trigger = 1;  // data change trigger
    std::int8_t timestamps = 0;
    WORD lastQuality = 0;
    bool hasLast = false;
    bool queued = false;  // a notification waits in the subscription
    bool held = false;    // sampled and changed while not reporting: sent once reporting
    double samplingInterval = 0;
    std::int64_t nextSample = 0;
    ItemEntry* entry = nullptr;                     // an item of the callback
    std::unique_ptr<ServerNodeMonitor> serverNode;  // or a server node, when entry is null
    Variant lastValue;
    std::int64_t lastTime = 0;
};

struct Subscription {
    std::uint32_t id = 0;
    double publishingInterval = 0;
    std::uint32_t lifetimeCount = 0;
    std::uint32_t maxKeepAliveCount = 0;
    std::uint32_t maxNotifications = 0;
    bool publishingEnabled = true;
    std::int64_t nextPublish = 0;
    std::uint32_t keepAliveCounter = 0;
    std::uint32_t lifetimeCounter = 0;
    std::uint32_t nextSequence = 1;
    bool late = false;  // due with something to send, but no publish request was waiting
    bool sentFirst = false;
    // No item that samples is due before this (it may be earlier than the first one due): the
    // subscription thread wakes for every Publish request, and walking tens of thousands of
    // items on each wake to find none due cost more than the sampling itself.
    std::int64_t nextSample = 0;
    std::map<std::uint32_t, MonitoredItem> items;
    std::vector<std::uint32_t> queue;  // monitored items with a notification waiting
    std::deque<ua::NotificationMessage> retransmit;
};

struct PendingPublish {
    std::weak_ptr<Connection> conn;
    std::uint32_t requestId = 0;
    std::uint32_t requestHandle = 0;
    std::int64_t received = 0;
    std::uint32_t timeoutHint = 0;
    std::vector<ua::StatusCode> ackResults;
};

struct BrowseContinuation {
    std::string id;
    std::vector<ua::ReferenceDescription> remaining;
    std::uint32_t max = 0;
};

class CTKBrowserHolder;

struct Session {
    ua::NodeId sessionId;
    std::string token;  // the authentication token's opaque bytes
    std::string name;
    bool activated = false;
    std::weak_ptr<Connection> conn;
    std::uint32_t channelId = 0;
    double timeoutMs = 0;
    std::int64_t lastActivity = 0;
    std::uint32_t maxResponseSize = 0;
    std::map<std::uint32_t, std::unique_ptr<Subscription>> subscriptions;
    std::deque<PendingPublish> publishQueue;
    std::unordered_map<std::string, ItemEntry*> readItems;  // items added by reads
    // The entries of readItems that the last Read used, by the position of its nodes: a client
    // that reads the same nodes again (an HMI polling) finds each one by comparing its id with the
    // entry's, without hashing it. Entries of readItems stay where they are until the session ends.
    std::vector<std::pair<const std::string, ItemEntry*>*> recentReads;
    std::deque<BrowseContinuation> continuations;
    std::uint32_t nextContinuation = 1;
    // Browsing walks a browser of the callback, one per session, used by one request at a time.
    std::shared_ptr<std::mutex> browseMu = std::make_shared<std::mutex>();
    std::shared_ptr<void> browser;
};

}  // namespace orvalis::opc::server
