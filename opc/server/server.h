#pragma once
// The OPC UA server behind the toolkit: accepts connections, keeps sessions and subscriptions,
// and answers every service by asking the toolkit's callback. One row per service in the
// service table (services.cpp) ties a request type to its handler here.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "opc/server/connection.h"
#include "opc/server/settings.h"
#include "opc/server/state.h"
#include "opc/toolkit/tk_callback.h"

namespace orvalis::opc::server {

struct ServiceContext {
    std::shared_ptr<Connection> conn;
    std::uint32_t requestId = 0;
    std::uint32_t requestHandle = 0;
    std::shared_ptr<Session> session;
    bool deferred = false;  // the handler answers later (Publish)
};

// A reference found by browsing, before the result mask trims it.
using Reference = ua::ReferenceDescription;

class Server : public RequestSink {
  public:
    Server(Settings settings, CTKServerCallback& callback);
    ~Server() override;

    // Binds and listens; false when the address cannot be had.
    bool Listen();
    // Starts serving: the accept thread and the subscription thread.
    void Start();
    void Stop();
    std::uint16_t Port() const { return port_; }
    std::size_t SessionCount() const;
    // Activated sessions whose channel is still open: the clients connected right now. A
    // session whose client went away without closing it is kept for its time-out, in case the
    // client comes back on a new channel, but nobody is connected through it meanwhile.
    std::size_t ConnectedSessionCount() const;
    void SetServerState(std::int32_t state) { serverState_.store(state); }
    // Trace switches: service calls are traced at level 1 and above, or with call tracing on.
    void SetTraceLevel(int level, bool callTracing) {
        traceLevel_.store(level);
        callTracing_.store(callTracing);
    }

    // RequestSink
    void OnRequest(const std::shared_ptr<Connection>& conn, std::uint32_t requestId,
                   std::string_view body) override;
    void OnTrace(int level, const std::string& text) override;

    // Service handlers (services_*.cpp). A bad return becomes a ServiceFault.
    ua::StatusCode GetEndpoints(ServiceContext&, const ua::GetEndpointsRequest&, ua::GetEndpointsResponse&);
    ua::StatusCode FindServers(ServiceContext&, const ua::FindServersRequest&, ua::FindServersResponse&);
    ua::StatusCode CreateSession(ServiceContext&, const ua::CreateSessionRequest&,
                                 ua::CreateSessionResponse&);
    ua::StatusCode ActivateSession(ServiceContext&, const ua::ActivateSessionRequest&,
                                   ua::ActivateSessionResponse&);
    ua::StatusCode CloseSession(ServiceContext&, const ua::CloseSessionRequest&, ua::CloseSessionResponse&);
    ua::StatusCode Cancel(ServiceContext&, const ua::CancelRequest&, ua::CancelResponse&);
    ua::StatusCode Browse(ServiceContext&, const ua::BrowseRequest&, ua::BrowseResponse&);
    ua::StatusCode BrowseNext(ServiceContext&, const ua::BrowseNextRequest&, ua::BrowseNextResponse&);
    ua::StatusCode TranslateBrowsePaths(ServiceContext&, const ua::TranslateBrowsePathsToNodeIdsRequest&,
                                        ua::TranslateBrowsePathsToNodeIdsResponse&);
    ua::StatusCode Read(ServiceContext&, const ua::ReadRequest&, ua::ReadResponse&);
    ua::StatusCode Write(ServiceContext&, const ua::WriteRequest&, ua::WriteResponse&);
    ua::StatusCode RegisterNodes(ServiceContext&, const ua::RegisterNodesRequest&,
                                 ua::RegisterNodesResponse&);
    ua::StatusCode UnregisterNodes(ServiceContext&, const ua::UnregisterNodesRequest&,
                                   ua::UnregisterNodesResponse&);
    ua::StatusCode CreateSubscription(ServiceContext&, const ua::CreateSubscriptionRequest&,
                                      ua::CreateSubscriptionResponse&);
    ua::StatusCode ModifySubscription(ServiceContext&, const ua::ModifySubscriptionRequest&,
                                      ua::ModifySubscriptionResponse&);
    ua::StatusCode DeleteSubscriptions(ServiceContext&, const ua::DeleteSubscriptionsRequest&,
                                       ua::StatusResultsResponse&);
    ua::StatusCode SetPublishingMode(ServiceContext&, const ua::SetPublishingModeRequest&,
                                     ua::StatusResultsResponse&);
    ua::StatusCode Publish(ServiceContext&, const ua::PublishRequest&, ua::PublishResponse&);
    ua::StatusCode Republish(ServiceContext&, const ua::RepublishRequest&, ua::RepublishResponse&);
    ua::StatusCode CreateMonitoredItems(ServiceContext&, const ua::CreateMonitoredItemsRequest&,
                                        ua::CreateMonitoredItemsResponse&);
    ua::StatusCode ModifyMonitoredItems(ServiceContext&, const ua::ModifyMonitoredItemsRequest&,
                                        ua::ModifyMonitoredItemsResponse&);
    ua::StatusCode SetMonitoringMode(ServiceContext&, const ua::SetMonitoringModeRequest&,
                                     ua::StatusResultsResponse&);
    ua::StatusCode DeleteMonitoredItems(ServiceContext&, const ua::DeleteMonitoredItemsRequest&,
                                        ua::StatusResultsResponse&);

    const Settings& GetSettings() const { return settings_; }
    CTKServerCallback& Callback() { return callback_; }
    bool TraceOn(int level) const {
        return callTracing_.load() || (traceLevel_.load() >= level && level > 0);
    }
    void SendFault(const std::shared_ptr<Connection>& conn, std::uint32_t requestId, std::uint32_t handle,
                   ua::StatusCode code);

  private:
    void AcceptLoop();
    void SubscriptionLoop();
    void ServeConnection(std::shared_ptr<Connection> conn);

    // Sessions (server.cpp). Called with mu_ held.
    void CloseSessionLocked(Session& s);
    // At the session limit: closes the session without a channel that has been silent longest,
    // whose client has most likely died. Returns it (closed and removed), or null when every
    // session still has its channel.
    std::shared_ptr<Session> EvictOrphanedSessionLocked(bool* wasActive);
    std::shared_ptr<Session> FindSessionLocked(const ua::NodeId& token);
    std::vector<ua::EndpointDescription> Endpoints(const std::string& url) const;
    ua::ApplicationDescription Application() const;

    // Items of the callback (items.cpp). Called with mu_ held; the callback's CreateItem,
    // ReleaseItems, ActiveStateChanged and SetUpdateRate run under it too, which keeps the
    // creations and releases it sees in order. They must not call Lock.
    ItemEntry* AcquireItemLocked(const std::string& id, ua::StatusCode* error);
    void DropItemLocked(ItemEntry* e, std::vector<CTKItem*>& released);
    void SetActiveLocked(ItemEntry* e, bool active, std::vector<CTKItem*>& changed);
    void FinishItemCalls(std::vector<CTKItem*>& released, std::vector<CTKItem*>& activeChanged);
    double GrantRate(double requestedMs);

    // Address space (address_space.cpp).
    enum class NodeKind { Unknown, ServerNode, Folder, Item, Property };
    NodeKind Classify(const ua::NodeId& id, Session& s);
    ua::DataValue ReadServerNode(const ua::NodeId& id, std::uint32_t attribute);
    ua::DataValue ReadNodeAttribute(Session& s, const ua::NodeId& id, std::uint32_t attribute, NodeKind kind);
    ua::StatusCode BrowseNode(Session& s, const ua::BrowseDescription& d, std::vector<Reference>& out);
    bool BrowseItemSpace(Session& s, const std::string& position, std::vector<Reference>& out);
    std::string ItemName(const std::string& id);
    void RememberName(const std::string& id, const std::string& name);
    ua::StatusCode ItemProperties(const std::string& id, std::vector<std::pair<DWORD, Variant>>& props,
                                  std::vector<std::string>* descriptions);

    // What the ServerDiagnosticsSummary node shows. Never takes mu_: monitored server nodes are
    // read with it held.
    ua::ServerDiagnosticsSummaryDataType DiagnosticsSummary() const;
    void CountSubscription(double interval, bool added);

    // Subscriptions (subscriptions.cpp). Called with mu_ held.
    void DeleteSubscriptionLocked(Session& s, Subscription& sub, std::vector<CTKItem*>& released,
                                  std::vector<CTKItem*>& changed);
    void DeleteMonitoredItemLocked(MonitoredItem& mi, std::vector<CTKItem*>& released,
                                   std::vector<CTKItem*>& changed);
    struct Outgoing {
        std::weak_ptr<Connection> conn;
        std::uint32_t requestId;
        std::uint32_t typeId;
        std::string body;
        std::uint32_t handle;
    };
    bool PublishLocked(Session& s, Subscription& sub, std::int64_t now, bool keepAliveDue,
                       std::vector<Outgoing>& out);
    void Wake() { wake_.notify_all(); }

    Settings settings_;
    CTKServerCallback& callback_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> serverState_{0};
    std::atomic<int> traceLevel_{0};
    std::atomic<bool> callTracing_{false};
    std::int64_t startTime_ = 0;

    std::thread acceptThread_;
    std::thread subscriptionThread_;
    std::mutex connMu_;
    std::list<std::pair<std::shared_ptr<Connection>, std::thread>> connections_;
    std::uint32_t nextChannelId_ = 1;

    mutable std::mutex mu_;  // sessions, subscriptions, items
    std::condition_variable wake_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;  // by authentication token
    // Keyed by a view of the entry's own id: a server may hold tens of thousands of items, and
    // need not hold every id twice.
    std::unordered_map<std::string_view, ItemEntry> items_;
    std::uint32_t nextSessionNumber_ = 1;
    std::uint32_t nextSubscriptionId_ = 1;
    std::uint32_t nextMonitoredItemId_ = 1;
    std::uint64_t cycle_ = 0;
    std::size_t monitoredItemCount_ = 0;

    // Diagnostics counts since the start.
    std::atomic<std::uint32_t> currentSessions_{0}, cumulatedSessions_{0}, rejectedSessions_{0},
        sessionTimeouts_{0}, sessionAborts_{0}, cumulatedSubscriptions_{0}, rejectedRequests_{0};
    mutable std::mutex diagnosticsMu_;
    std::multiset<double> publishingIntervals_;  // of the subscriptions that exist, under diagnosticsMu_

    std::mutex namesMu_;
    std::unordered_map<std::string, std::string> names_;  // browse names seen while browsing
};

}  // namespace orvalis::opc::server
