// Subscriptions, monitored items and Publish. A monitored item on an item of the callback holds
// the item (its first holder creates it) and, while not disabled, keeps it active. The
// subscription thread is the toolkit's update timer: when items are due it calls the callback's
// UpdateItems for them between Lock and Unlock, compares what it finds with what each monitored
// item reported last, and answers queued Publish requests at each publishing interval.

#include <algorithm>
#include <cmath>
#include <limits>

#include "opc/server/convert.h"
#include "opc/server/server.h"
#include "opc/ua/status.h"

namespace orvalis::opc::server {

namespace {
// Attribute id of Value in OPC UA; every other attribute id is monitored through a
// ServerNodeMonitor rather than through an item of the callback.
constexpr std::uint32_t kValue = 13;

std::int64_t Align(std::int64_t now, double intervalMs) {
    auto iv = std::max<std::int64_t>(1, static_cast<std::int64_t>(intervalMs));
    return (now / iv + 1) * iv;
}

// Samples fall on multiples of their interval (Align), and so do publishing cycles: a subscription
// whose interval is a multiple of its items' sampling interval then publishes in the same pass
// that sampled, instead of holding every change for up to one more interval at a phase set by
// when the subscription happened to be created. The first cycle still lasts at least one interval.
std::int64_t FirstPublish(std::int64_t now, double intervalMs) {
    // Adding one interval less a millisecond before aligning puts the first cycle on the grid at
    // least one interval away. With interval 100, now 1000 gives Align(1099) = 1100, exactly one
    // interval; now 1001 gives Align(1100) = 1200, almost two.
    return Align(now + std::max<std::int64_t>(1, static_cast<std::int64_t>(intervalMs)) - 1, intervalMs);
}

// Decides whether a sampled value differs from the one last reported. Different variant types
// always count as a change, and strings compare by content. Any other scalar of the same type
// compares its 64-bit union member, and two EMPTY or NULL values are always equal.
bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt)
        return false;
    if (a.vt == VT_BSTR)
        return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    if (a.vt & VT_ARRAY)
        return false;  // arrays are reported on every sample
    return a.llVal == b.llVal || (a.vt == VT_EMPTY || a.vt == VT_NULL);
}

// Builds the DataValue sent for a monitored item at publish time. It reads the item's last stored
// value rather than a queued copy, so several changes between two publishes go out as the latest
// one only.
ua::DataValue Notification(const MonitoredItem& mi, std::int64_t serverTime) {
    ua::DataValue d;
    // A server-node monitor reports the DataValue it last stored, keeping that value's own source
    // timestamp flag. An item of the callback is rebuilt from its value, quality and source time.
    if (mi.serverNode && mi.serverNode->value) {
        d = *mi.serverNode->value;
    } else {
        SetItemValue(d, mi.lastValue, mi.lastQuality);
        d.sourceTimestamp = mi.lastTime;
        d.hasSourceTimestamp = true;
    }
    // timestampsToReturn, checked to be 0 to 3 on create and modify: 0 keeps the source timestamp,
    // 1 keeps the server timestamp, 2 keeps both, 3 keeps neither. The server time is always
    // filled in, but only flagged when asked for.
    bool source = mi.timestamps == 0 || mi.timestamps == 2;
    bool server = mi.timestamps == 1 || mi.timestamps == 2;
    d.hasSourceTimestamp = d.hasSourceTimestamp && source;
    d.hasServerTimestamp = server;
    d.serverTimestamp = serverTime;
    return d;
}
}  // namespace

// ---- subscriptions ----

ua::StatusCode Server::CreateSubscription(ServiceContext& ctx, const ua::CreateSubscriptionRequest& req,
                                          ua::CreateSubscriptionResponse& resp) {
    std::lock_guard lock(mu_);
    Session& s = *ctx.session;
    // The limit is checked before any id is taken, so a refused request consumes no subscription
    // id.
    if (s.subscriptions.size() >= settings_.maxSubscriptionsPerSession)
        return ua::status::BadTooManySubscriptions;
    auto sub = std::make_unique<Subscription>();
    sub->id = nextSubscriptionId_++;
    double interval = req.requestedPublishingInterval;
    // Written as a negated comparison so that NaN also fails it and falls back to the minimum, as
    // does any interval below it.
    if (!(interval >= settings_.minPublishingIntervalMs))
        interval = settings_.minPublishingIntervalMs;
    // The granted rate, not the requested interval, is what the response reports and what
    // scheduling and the per-interval count use.
    sub->publishingInterval = GrantRate(interval);
    sub->maxKeepAliveCount =
        std::clamp<std::uint32_t>(req.requestedMaxKeepAliveCount, 1, settings_.maxKeepAliveCount);
    // The lifetime is kept at least three keep-alive counts. The upper bound is raised to that
    // minimum when needed, because std::clamp requires lo <= hi. Example: keep-alive 1000 gives
    // bounds 3000..30000, so a requested 10 becomes 3000.
    sub->lifetimeCount =
        std::clamp<std::uint32_t>(req.requestedLifetimeCount, 3 * sub->maxKeepAliveCount,
                                  std::max(settings_.maxLifetimeCount, 3 * sub->maxKeepAliveCount));
    // Zero from the client means no limit of its own, so the server's maximum applies. Any other
    // value is capped by that maximum.
    sub->maxNotifications =
        req.maxNotificationsPerPublish == 0
            ? settings_.maxNotificationsPerPublish
            : std::min(req.maxNotificationsPerPublish, settings_.maxNotificationsPerPublish);
    sub->publishingEnabled = req.publishingEnabled;
    // The first cycle is put on the publishing grid from now (see FirstPublish).
    sub->nextPublish = FirstPublish(SteadyMs(), sub->publishingInterval);
    resp.subscriptionId = sub->id;
    resp.revisedPublishingInterval = sub->publishingInterval;
    resp.revisedLifetimeCount = sub->lifetimeCount;
    resp.revisedMaxKeepAliveCount = sub->maxKeepAliveCount;
    // Counts the subscription under its granted interval; it is counted off again when the
    // subscription is deleted or expires.
    CountSubscription(sub->publishingInterval, true);
    s.subscriptions[sub->id] = std::move(sub);
    // Wakes the subscription thread so that its sleep takes the new subscription's first publish
    // time into account.
    Wake();
    return 0;
}

ua::StatusCode Server::ModifySubscription(ServiceContext& ctx, const ua::ModifySubscriptionRequest& req,
                                          ua::ModifySubscriptionResponse& resp) {
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    Subscription& sub = *it->second;
    double interval = req.requestedPublishingInterval;
    if (!(interval >= settings_.minPublishingIntervalMs))
        interval = settings_.minPublishingIntervalMs;
    // The subscription moves from the old interval's count to the new one's. The decrement below
    // undoes what the second call adds to cumulatedSubscriptions_, since no subscription was
    // created.
    CountSubscription(sub.publishingInterval, false);
    sub.publishingInterval = GrantRate(interval);
    CountSubscription(sub.publishingInterval, true);
    --cumulatedSubscriptions_;  // the same subscription
    sub.maxKeepAliveCount =
        std::clamp<std::uint32_t>(req.requestedMaxKeepAliveCount, 1, settings_.maxKeepAliveCount);
    sub.lifetimeCount =
        std::clamp<std::uint32_t>(req.requestedLifetimeCount, 3 * sub.maxKeepAliveCount,
                                  std::max(settings_.maxLifetimeCount, 3 * sub.maxKeepAliveCount));
    sub.maxNotifications =
        req.maxNotificationsPerPublish == 0
            ? settings_.maxNotificationsPerPublish
            : std::min(req.maxNotificationsPerPublish, settings_.maxNotificationsPerPublish);
    // The publishing cycle restarts on the new interval's grid. The keep-alive and lifetime
    // counters and the queued notifications are kept.
    sub.nextPublish = FirstPublish(SteadyMs(), sub.publishingInterval);
    resp.revisedPublishingInterval = sub.publishingInterval;
    resp.revisedLifetimeCount = sub.lifetimeCount;
    resp.revisedMaxKeepAliveCount = sub.maxKeepAliveCount;
    Wake();
    return 0;
}

// Releases what one monitored item holds, with the state lock held. Only items with an entry were
// made active, and only while not disabled, so deactivation is done just in that case. This keeps
// the entry's active count balanced with CreateMonitoredItems and SetMonitoringMode. The affected
// toolkit items are gathered in released and changed for the caller's FinishItemCalls. Removing
// the item from the map and from the queue is left to the caller.
void Server::DeleteMonitoredItemLocked(MonitoredItem& mi, std::vector<CTKItem*>& released,
                                       std::vector<CTKItem*>& changed) {
    if (mi.entry) {
        if (mi.mode != 0)
            SetActiveLocked(mi.entry, false, changed);
        DropItemLocked(mi.entry, released);
        mi.entry = nullptr;
    }
    --monitoredItemCount_;
}

// Releases every monitored item of the subscription and uncounts its interval. The caller erases
// the subscription from the session afterwards; its retransmission queue goes with it.
void Server::DeleteSubscriptionLocked(Session&, Subscription& sub, std::vector<CTKItem*>& released,
                                      std::vector<CTKItem*>& changed) {
    CountSubscription(sub.publishingInterval, false);
    for (auto& [id, mi] : sub.items)
        DeleteMonitoredItemLocked(mi, released, changed);
    sub.items.clear();
    sub.queue.clear();
}

ua::StatusCode Server::DeleteSubscriptions(ServiceContext& ctx, const ua::DeleteSubscriptionsRequest& req,
                                           ua::StatusResultsResponse& resp) {
    // Both checks come before the lock is taken. An unknown id only fails its own result, and the
    // call itself returns Good.
    if (req.subscriptionIds.empty())
        return ua::status::BadNothingToDo;
    if (req.subscriptionIds.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    std::lock_guard lock(mu_);
    std::vector<CTKItem*> released, changed;
    for (auto id : req.subscriptionIds) {
        auto it = ctx.session->subscriptions.find(id);
        if (it == ctx.session->subscriptions.end()) {
            resp.results.push_back(ua::status::BadSubscriptionIdInvalid);
            continue;
        }
        DeleteSubscriptionLocked(*ctx.session, *it->second, released, changed);
        ctx.session->subscriptions.erase(it);
        resp.results.push_back(0);
    }
    // One FinishItemCalls covers the items of every subscription deleted by the request.
    FinishItemCalls(released, changed);
    Wake();
    return 0;
}

// Only the flag changes. While publishing is disabled, PublishLocked leaves queued notifications
// in place and still sends keep-alives. Sampling goes on.
ua::StatusCode Server::SetPublishingMode(ServiceContext& ctx, const ua::SetPublishingModeRequest& req,
                                         ua::StatusResultsResponse& resp) {
    if (req.subscriptionIds.empty())
        return ua::status::BadNothingToDo;
    if (req.subscriptionIds.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    std::lock_guard lock(mu_);
    for (auto id : req.subscriptionIds) {
        auto it = ctx.session->subscriptions.find(id);
        if (it == ctx.session->subscriptions.end()) {
            resp.results.push_back(ua::status::BadSubscriptionIdInvalid);
            continue;
        }
        it->second->publishingEnabled = req.publishingEnabled;
        resp.results.push_back(0);
    }
    return 0;
}

// ---- monitored items ----

ua::StatusCode Server::CreateMonitoredItems(ServiceContext& ctx, const ua::CreateMonitoredItemsRequest& req,
                                            ua::CreateMonitoredItemsResponse& resp) {
    if (req.itemsToCreate.empty())
        return ua::status::BadNothingToDo;
    if (req.itemsToCreate.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    // Only the four values handled by Notification are accepted.
    if (req.timestampsToReturn < 0 || req.timestampsToReturn > 3)
        return ua::status::BadTimestampsToReturnInvalid;
    // Server nodes and folders are told apart outside the lock (classifying may ask the
    // callback). Objects, folders among them, have no value to monitor; a folder must not reach
    // CreateItem, which would take it for an unknown item.
    std::vector<bool> fixed(req.itemsToCreate.size(), false), noValue(req.itemsToCreate.size(), false);
    // Attributes other than Value, of any node: monitored as other servers do, with their value
    // at once and whenever it changes.
    std::vector<std::unique_ptr<ua::DataValue>> attributes(req.itemsToCreate.size());
    // The first pass classifies each node and, for attributes other than Value, reads them now,
    // outside the state lock. Results are kept by position for the second pass.
    for (std::size_t i = 0; i < req.itemsToCreate.size(); ++i) {
        const auto& id = req.itemsToCreate[i].itemToMonitor.nodeId;
        const std::uint32_t attribute = req.itemsToCreate[i].itemToMonitor.attributeId;
        if (attribute != kValue) {
            // Attributes of nodes other than server nodes are read once here and stored as
            // constants. Server nodes are read again at each sample.
            const NodeKind kind = Classify(id, *ctx.session);
            if (kind != NodeKind::ServerNode)
                attributes[i] =
                    std::make_unique<ua::DataValue>(ReadNodeAttribute(*ctx.session, id, attribute, kind));
            fixed[i] = kind == NodeKind::ServerNode;
            continue;
        }
        // A namespace-0 server node whose Value read answers BadAttributeIdInvalid has no value
        // and is refused. A server node with a value is sampled through ReadServerNode.
        if (id.ns == 0 && Classify(id, *ctx.session) == NodeKind::ServerNode) {
            noValue[i] = ReadServerNode(id, kValue).status == ua::status::BadAttributeIdInvalid;
            fixed[i] = !noValue[i];
        } else if (id.ns == 1 && id.type == ua::IdType::String) {
            noValue[i] = Classify(id, *ctx.session) == NodeKind::Folder;
        }
    }
    // Taken only after classification, so the callback is never asked anything while the state
    // lock is held. The subscription is looked up only now.
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    Subscription& sub = *it->second;
    std::vector<CTKItem*> released, changed;
    // One time for the whole request: every created item gets its first sample at this same
    // moment.
    const std::int64_t now = SteadyMs();
    for (std::size_t i = 0; i < req.itemsToCreate.size(); ++i) {
        const auto& c = req.itemsToCreate[i];
        ua::MonitoredItemCreateResult result;
        const auto& node = c.itemToMonitor.nodeId;
        ua::DataChangeFilter filter;
        // The checks run per item and the first that fails gives its status. Once either limit is
        // reached, every remaining item in the request is refused, while those already created
        // stay created.
        if (sub.items.size() >= settings_.maxMonitoredItemsPerSubscription ||
            monitoredItemCount_ >= settings_.maxMonitoredItems) {
            result.statusCode = ua::status::BadTooManyMonitoredItems;
        } else if (c.monitoringMode < 0 || c.monitoringMode > 2) {
            result.statusCode = ua::status::BadMonitoringModeInvalid;
        } else if (noValue[i]) {
            result.statusCode = ua::status::BadAttributeIdInvalid;
        } else if (c.itemToMonitor.attributeId != kValue) {
            // For a server node the attribute is read now just to check it. For other nodes the
            // value read in the first pass is checked, and it becomes the item's constant. Only an
            // unknown node or attribute is refused; any other status is accepted and will be
            // reported.
            const ua::DataValue first =
                fixed[i] ? ReadServerNode(node, c.itemToMonitor.attributeId) : *attributes[i];
            if (first.status == ua::status::BadAttributeIdInvalid ||
                first.status == ua::status::BadNodeIdUnknown)
                result.statusCode = first.status;
        } else if (!c.requestedParameters.filter.typeId.IsNull() &&
                   !ua::Unwrap(c.requestedParameters.filter, filter)) {
            result.statusCode = ua::status::BadFilterNotAllowed;
        } else if (filter.deadbandType != 0 || filter.trigger < 0 || filter.trigger > 2) {
            result.statusCode = ua::status::BadMonitoredItemFilterUnsupported;
        } else if (!fixed[i] && !attributes[i] && (node.ns != 1 || node.type != ua::IdType::String)) {
            result.statusCode = ua::status::BadNodeIdUnknown;
        }
        // A non-zero status means one of the checks above refused the item; its result is recorded
        // and nothing is created.
        if (result.statusCode) {
            resp.results.push_back(std::move(result));
            continue;
        }
        MonitoredItem mi;
        // For attributes other than Value, the constant read earlier is moved in. It is null for
        // server nodes, which makes each sample read the node again.
        if (c.itemToMonitor.attributeId != kValue) {
            mi.serverNode = std::make_unique<ServerNodeMonitor>();
            mi.serverNode->node = node;
            mi.serverNode->attribute = c.itemToMonitor.attributeId;
            mi.serverNode->constant = std::move(attributes[i]);
        } else if (!fixed[i]) {
            ua::StatusCode error = 0;
            // Holds the item by its string id and gives a null entry with the callback's error
            // when it cannot be had. The monitored item is then refused with that error and not
            // counted.
            mi.entry = AcquireItemLocked(node.text, &error);
            if (!mi.entry) {
                result.statusCode = error;
                resp.results.push_back(std::move(result));
                continue;
            }
        } else {
            mi.serverNode = std::make_unique<ServerNodeMonitor>();
            mi.serverNode->node = node;
        }
        // Ids come from a counter of the server, so they are unique across all subscriptions and
        // sessions.
        mi.id = nextMonitoredItemId_++;
        mi.clientHandle = c.requestedParameters.clientHandle;
        mi.mode = static_cast<std::int8_t>(c.monitoringMode);
        mi.trigger = static_cast<std::int8_t>(filter.trigger);
        mi.timestamps = static_cast<std::int8_t>(req.timestampsToReturn);
        double requested = c.requestedParameters.samplingInterval;
        // A negative sampling interval asks for the subscription's publishing interval.
        mi.samplingInterval = requested < 0 ? sub.publishingInterval : GrantRate(requested);
        mi.nextSample = now;  // the first sample at once: clients expect an initial value
        // Lowering the subscription's earliest due time makes the subscription thread walk its
        // items on the next pass instead of skipping them.
        sub.nextSample = std::min(sub.nextSample, mi.nextSample);
        // A disabled item leaves its entry inactive; SetMonitoringMode activates it when it is
        // enabled.
        if (mi.entry && mi.mode != 0)
            SetActiveLocked(mi.entry, true, changed);
        result.monitoredItemId = mi.id;
        result.revisedSamplingInterval = mi.samplingInterval;
        // Only one value per item is ever held: a change overwrites lastValue and the item is
        // queued once.
        result.revisedQueueSize = 1;
        ++monitoredItemCount_;
        sub.items.emplace(mi.id, std::move(mi));
        resp.results.push_back(std::move(result));
    }
    FinishItemCalls(released, changed);
    // Wakes the subscription thread so that the initial value is sampled at once.
    Wake();
    return 0;
}

ua::StatusCode Server::ModifyMonitoredItems(ServiceContext& ctx, const ua::ModifyMonitoredItemsRequest& req,
                                            ua::ModifyMonitoredItemsResponse& resp) {
    if (req.itemsToModify.empty())
        return ua::status::BadNothingToDo;
    if (req.itemsToModify.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    if (req.timestampsToReturn < 0 || req.timestampsToReturn > 3)
        return ua::status::BadTimestampsToReturnInvalid;
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    Subscription& sub = *it->second;
    for (const auto& m : req.itemsToModify) {
        ua::MonitoredItemModifyResult result;
        // Each item gets its own result. Unknown ids and refused filters change nothing for that
        // item.
        auto mit = sub.items.find(m.monitoredItemId);
        ua::DataChangeFilter filter;
        if (mit == sub.items.end()) {
            result.statusCode = ua::status::BadMonitoredItemIdInvalid;
        } else if (!m.requestedParameters.filter.typeId.IsNull() &&
                   !ua::Unwrap(m.requestedParameters.filter, filter)) {
            result.statusCode = ua::status::BadFilterNotAllowed;
        } else if (filter.deadbandType != 0 || filter.trigger < 0 || filter.trigger > 2) {
            result.statusCode = ua::status::BadMonitoredItemFilterUnsupported;
        } else {
            MonitoredItem& mi = mit->second;
            double requested = m.requestedParameters.samplingInterval;
            // Monitoring mode and the item's previous value are kept, so a modified item reports
            // again only when its data changes.
            mi.samplingInterval = requested < 0 ? sub.publishingInterval : GrantRate(requested);
            mi.clientHandle = m.requestedParameters.clientHandle;
            mi.trigger = static_cast<std::int8_t>(filter.trigger);
            mi.timestamps = static_cast<std::int8_t>(req.timestampsToReturn);
            // Unlike creation, the next sample goes back on the new interval's grid rather than at
            // once.
            mi.nextSample = Align(SteadyMs(), mi.samplingInterval);
            sub.nextSample = std::min(sub.nextSample, mi.nextSample);
            result.revisedSamplingInterval = mi.samplingInterval;
            result.revisedQueueSize = 1;
        }
        resp.results.push_back(std::move(result));
    }
    Wake();
    return 0;
}

ua::StatusCode Server::SetMonitoringMode(ServiceContext& ctx, const ua::SetMonitoringModeRequest& req,
                                         ua::StatusResultsResponse& resp) {
    if (req.monitoredItemIds.empty())
        return ua::status::BadNothingToDo;
    if (req.monitoredItemIds.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    if (req.monitoringMode < 0 || req.monitoringMode > 2)
        return ua::status::BadMonitoringModeInvalid;
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    std::vector<CTKItem*> released, changed;
    bool unqueue = false;
    for (auto id : req.monitoredItemIds) {
        auto mit = it->second->items.find(id);
        if (mit == it->second->items.end()) {
            resp.results.push_back(ua::status::BadMonitoredItemIdInvalid);
            continue;
        }
        MonitoredItem& mi = mit->second;
        // Sampling and reporting both keep the entry active, so it changes only between disabled
        // and enabled.
        bool wasActive = mi.mode != 0, nowActive = req.monitoringMode != 0;
        if (mi.entry && wasActive != nowActive)
            SetActiveLocked(mi.entry, nowActive, changed);
        // A re-enabled item is sampled on the next pass and, with no previous value, reports
        // whatever it finds.
        if (!wasActive && nowActive) {
            mi.hasLast = false;  // report the current value again
            mi.nextSample = SteadyMs();
            it->second->nextSample = std::min(it->second->nextSample, mi.nextSample);
        }
        // A notification waiting to go out is dropped when the item is disabled and held back
        // while it only samples; what was held back goes out as soon as it reports.
        if (req.monitoringMode != 2 && mi.queued) {
            mi.queued = false;
            unqueue = true;
            mi.held = req.monitoringMode == 1;
        }
        if (req.monitoringMode == 0)
            mi.held = false;
        if (req.monitoringMode == 2 && mi.held && !mi.queued) {
            mi.queued = true;
            it->second->queue.push_back(mi.id);
        }
        if (req.monitoringMode == 2)
            mi.held = false;
        mi.mode = static_cast<std::int8_t>(req.monitoringMode);
        resp.results.push_back(0);
    }
    // The queue vector is filtered only when some item left it, dropping ids whose queued flag was
    // cleared and ids of items that no longer exist.
    if (unqueue) {
        auto& items = it->second->items;
        std::erase_if(it->second->queue, [&](std::uint32_t id) {
            auto m = items.find(id);
            return m == items.end() || !m->second.queued;
        });
    }
    FinishItemCalls(released, changed);
    Wake();
    return 0;
}

ua::StatusCode Server::DeleteMonitoredItems(ServiceContext& ctx, const ua::DeleteMonitoredItemsRequest& req,
                                            ua::StatusResultsResponse& resp) {
    if (req.monitoredItemIds.empty())
        return ua::status::BadNothingToDo;
    if (req.monitoredItemIds.size() > settings_.maxNodesPerRequest)
        return ua::status::BadTooManyOperations;
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    Subscription& sub = *it->second;
    std::vector<CTKItem*> released, changed;
    for (auto id : req.monitoredItemIds) {
        auto mit = sub.items.find(id);
        if (mit == sub.items.end()) {
            resp.results.push_back(ua::status::BadMonitoredItemIdInvalid);
            continue;
        }
        DeleteMonitoredItemLocked(mit->second, released, changed);
        sub.items.erase(mit);
        resp.results.push_back(0);
    }
    // Ids of deleted items are removed from the notification queue in one pass after the loop.
    std::erase_if(sub.queue, [&](std::uint32_t id) { return !sub.items.count(id); });
    FinishItemCalls(released, changed);
    return 0;
}

// ---- publishing ----

ua::StatusCode Server::Publish(ServiceContext& ctx, const ua::PublishRequest& req, ua::PublishResponse&) {
    std::lock_guard lock(mu_);
    Session& s = *ctx.session;
    // A Publish is refused at once when the session has no subscription to answer it.
    if (s.subscriptions.empty())
        return ua::status::BadNoSubscription;
    // Records where and how to answer. The request is not answered here: ctx.deferred leaves the
    // reply to the subscription thread through PublishLocked, the timeout check or the
    // no-subscription answer.
    PendingPublish p;
    p.conn = ctx.conn;
    p.requestId = ctx.requestId;
    p.requestHandle = ctx.requestHandle;
    p.received = SteadyMs();
    p.timeoutHint = req.requestHeader.timeoutHint;
    // Acknowledgements take effect at once. Their results wait with the request and go back in
    // whichever response answers it.
    for (const auto& ack : req.subscriptionAcknowledgements) {
        auto it = s.subscriptions.find(ack.subscriptionId);
        if (it == s.subscriptions.end()) {
            p.ackResults.push_back(ua::status::BadSubscriptionIdInvalid);
            continue;
        }
        auto& q = it->second->retransmit;
        auto m = std::find_if(q.begin(), q.end(), [&](const ua::NotificationMessage& n) {
            return n.sequenceNumber == ack.sequenceNumber;
        });
        if (m == q.end()) {
            p.ackResults.push_back(ua::status::BadSequenceNumberUnknown);
        } else {
            // Only acknowledged messages leave the retransmission queue; Republish leaves them
            // there.
            q.erase(m);
            p.ackResults.push_back(0);
        }
    }
    // At the per-session limit, the oldest waiting request is answered with a fault to make room
    // for the new one.
    if (s.publishQueue.size() >= settings_.maxPublishRequestsPerSession) {
        PendingPublish old = std::move(s.publishQueue.front());
        s.publishQueue.pop_front();
        if (auto c = old.conn.lock())
            SendFault(c, old.requestId, old.requestHandle, ua::status::BadTooManyPublishRequests);
    }
    s.publishQueue.push_back(std::move(p));
    // A waiting request restarts every subscription's lifetime count. The lifetime counter only
    // advances at intervals where no request is waiting.
    for (auto& [id, sub] : s.subscriptions)
        sub->lifetimeCounter = 0;
    ctx.deferred = true;
    // Wakes the subscription thread so that a subscription marked late is answered with this
    // request at once.
    Wake();
    return 0;
}

ua::StatusCode Server::Republish(ServiceContext& ctx, const ua::RepublishRequest& req,
                                 ua::RepublishResponse& resp) {
    std::lock_guard lock(mu_);
    auto it = ctx.session->subscriptions.find(req.subscriptionId);
    if (it == ctx.session->subscriptions.end())
        return ua::status::BadSubscriptionIdInvalid;
    // Sends a copy of the stored message and leaves it in the queue.
    for (const auto& m : it->second->retransmit) {
        if (m.sequenceNumber == req.retransmitSequenceNumber) {
            resp.notificationMessage = m;
            return 0;
        }
    }
    return ua::status::BadMessageNotAvailable;
}

// Builds and queues one Publish response for the subscription when it has something to say
// and a request is waiting. Returns whether more notifications remain.
bool Server::PublishLocked(Session& s, Subscription& sub, std::int64_t now, bool keepAliveDue,
                           std::vector<Outgoing>& out) {
    // With publishing disabled, queued notifications are not sent, but a due keep-alive still is.
    bool hasData = sub.publishingEnabled && !sub.queue.empty();
    if (!hasData && !keepAliveDue)
        return false;
    // Drop requests whose connection has gone.
    while (!s.publishQueue.empty() && !s.publishQueue.front().conn.lock())
        s.publishQueue.pop_front();
    // With nothing to answer with, the subscription is marked late. SubscriptionLoop then
    // publishes it as soon as a request waits, without waiting for the next interval.
    if (s.publishQueue.empty()) {
        sub.late = true;
        return false;
    }
    PendingPublish req = std::move(s.publishQueue.front());
    s.publishQueue.pop_front();
    sub.late = false;

    ua::PublishResponse resp;
    resp.responseHeader.timestamp = ua::Now();
    resp.responseHeader.requestHandle = req.requestHandle;
    resp.subscriptionId = sub.id;
    resp.results = std::move(req.ackResults);
    resp.notificationMessage.publishTime = ua::Now();
    bool more = false;
    if (hasData) {
        ua::DataChangeNotification dcn;
        // At most maxNotifications per response; the rest stay queued and more is returned.
        // Example: 25000 queued with a maximum of 10000 gives three responses of 10000, 10000 and
        // 5000, each using one waiting request.
        std::size_t count = std::min<std::size_t>(sub.queue.size(), sub.maxNotifications);
        dcn.monitoredItems.reserve(count);
        const std::int64_t serverTime = ua::Now();
        for (std::size_t i = 0; i < count; ++i) {
            auto it = sub.items.find(sub.queue[i]);
            // An id whose item is gone still uses up one place in count and is erased with the
            // others.
            if (it == sub.items.end())
                continue;
            it->second.queued = false;
            ua::MonitoredItemNotification n;
            n.clientHandle = it->second.clientHandle;
            n.value = Notification(it->second, serverTime);
            dcn.monitoredItems.push_back(std::move(n));
        }
        sub.queue.erase(sub.queue.begin(), sub.queue.begin() + static_cast<std::ptrdiff_t>(count));
        more = !sub.queue.empty();
        // Only messages with data use up a sequence number; keep-alives repeat the next one
        // without taking it.
        resp.notificationMessage.sequenceNumber = sub.nextSequence++;
        resp.notificationMessage.notificationData.push_back(ua::Wrap(dcn));
        // A copy is kept for Republish; beyond maxRetransmissionQueue, the oldest unacknowledged
        // message is dropped.
        sub.retransmit.push_back(resp.notificationMessage);
        while (sub.retransmit.size() > settings_.maxRetransmissionQueue)
            sub.retransmit.pop_front();
    } else {
        // A keep-alive carries the sequence number the next notification will have.
        resp.notificationMessage.sequenceNumber = sub.nextSequence;
    }
    // Every message still held for Republish is listed, not only the one just sent.
    for (const auto& m : sub.retransmit)
        resp.availableSequenceNumbers.push_back(m.sequenceNumber);
    resp.moreNotifications = more;
    // Any response, data or keep-alive, restarts the keep-alive count.
    sub.keepAliveCounter = 0;
    sub.sentFirst = true;
    Outgoing o;
    o.conn = req.conn;
    o.requestId = req.requestId;
    o.typeId = 829;
    o.handle = req.requestHandle;
    ua::Writer w(o.body);
    ua::Encode(w, resp);
    out.push_back(std::move(o));
    (void)now;
    return more;
}

void Server::SubscriptionLoop() {
    // The state lock is held throughout except while the callback refreshes items and while
    // responses are sent. This is why step 3 looks everything up again by id.
    std::unique_lock lock(mu_);
    while (running_.load()) {
        std::int64_t now = SteadyMs();
        // 1. Which monitored items are due for a sample; hold their items for the refresh.
        ++cycle_;
        std::vector<ItemEntry*> due;
        struct DueRef {
            Session* s;
            std::uint32_t sub;
            std::uint32_t mi;
        };
        std::vector<DueRef> dueItems;
        std::vector<std::string> expiredSessions;
        for (auto& [token, s] : sessions_) {
            // A session expires once it has been idle longer than its time-out. It is only
            // collected here and closed after the walk, so the session map is not changed while it
            // is being iterated.
            if (now - s->lastActivity > static_cast<std::int64_t>(s->timeoutMs)) {
                expiredSessions.push_back(token);
                continue;
            }
            for (auto& [sid, sub] : s->subscriptions) {
                // Skips a subscription none of whose items is due, without walking its items.
                if (sub->nextSample > now)
                    continue;
                std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
                for (auto& [mid, mi] : sub->items) {
                    // Disabled items are neither sampled nor counted into the earliest due time.
                    if (mi.mode == 0)
                        continue;
                    if (mi.nextSample <= now) {
                        // Next sample on the grid; example: now 1234, interval 500 gives 1500.
                        mi.nextSample = Align(now, mi.samplingInterval);
                        dueItems.push_back({s.get(), sid, mid});
                        if (mi.entry && mi.entry->cycle != cycle_) {
                            mi.entry->cycle = cycle_;
                            // The extra reference keeps the entry alive while the state lock is
                            // released in step 2; it is dropped again after step 3.
                            ++mi.entry->refs;
                            due.push_back(mi.entry);
                        }
                    }
                    earliest = std::min(earliest, mi.nextSample);
                }
                // When every item is disabled this is the largest int64, so the subscription is
                // skipped until creating or re-enabling an item lowers it.
                sub->nextSample = earliest;
            }
        }
        for (const auto& token : expiredSessions) {
            auto s = sessions_[token];
            bool wasActive = s->activated;
            CloseSessionLocked(*s);
            sessions_.erase(token);
            currentSessions_.store(static_cast<std::uint32_t>(sessions_.size()));
            ++sessionTimeouts_;
            OnTrace(2, "session timed out: " + s->name);
            // Only sessions that were activated are reported to the callback as a disconnect.
            if (wasActive)
                callback_.OnClientDisconnect();
        }

        // 2. Refresh the due items through the callback, outside the state lock.
        if (!due.empty()) {
            std::vector<CTKItem*> items;
            items.reserve(due.size());
            for (auto* e : due)
                items.push_back(e->item);
            // The state lock is released before the callback's Lock. The callback is called only
            // between its own Lock and Unlock, and reading the refreshed values is done inside
            // that pair too.
            lock.unlock();
            callback_.Lock();
            callback_.UpdateItems(items.data(), static_cast<DWORD>(items.size()));
            for (auto* e : due) {
                // Copying each value into the entry's snapshot lets step 3 compare without the
                // callback's lock.
                VariantCopy(&e->snapValue, &e->item->GetValue());
                e->snapQuality = e->item->GetQuality();
                e->snapTime = FileTimeToTicks(e->item->GetTimestamp());
            }
            callback_.Unlock();
            lock.lock();
        }

        // 3. Compare and queue notifications. Sessions may have gone meanwhile: look them up again.
        now = SteadyMs();
        for (const auto& d : dueItems) {
            bool alive = false;
            // The session pointer recorded in step 1 is only compared with those still in the map,
            // never dereferenced, until it is known to be live.
            for (auto& [token, s] : sessions_)
                if (s.get() == d.s)
                    alive = true;
            if (!alive)
                continue;
            auto sit = d.s->subscriptions.find(d.sub);
            // The subscription or the monitored item may have been deleted while the lock was
            // released.
            if (sit == d.s->subscriptions.end())
                continue;
            auto mit = sit->second->items.find(d.mi);
            if (mit == sit->second->items.end())
                continue;
            MonitoredItem& mi = mit->second;
            bool changed = false;
            if (mi.entry) {
                if (mi.entry->cycle != cycle_)
                    continue;  // entry not refreshed in this cycle
                const ItemEntry& e = *mi.entry;
                // A bad item is reported without its value, so only its quality can change.
                const bool bad = ua::status::IsBad(QualityToStatus(e.snapQuality));
                // Trigger 1: a new quality, or a good value that differs, is a change. Trigger 2
                // also counts a new source time. Trigger 0 (the line below) looks at quality only.
                // The first sample after creation or re-enabling always counts, since hasLast is
                // false.
                changed = !mi.hasLast || e.snapQuality != mi.lastQuality ||
                          (!bad && !SameValue(e.snapValue, mi.lastValue)) ||
                          (mi.trigger == 2 && e.snapTime != mi.lastTime);
                if (mi.trigger == 0)
                    changed = !mi.hasLast || e.snapQuality != mi.lastQuality;
                if (changed) {
                    VariantCopy(&mi.lastValue, &e.snapValue);
                    mi.lastQuality = e.snapQuality;
                    mi.lastTime = e.snapTime;
                }
            } else {
                const ServerNodeMonitor& m = *mi.serverNode;
                // A server node is compared by its encoded DataValue. Any difference in status,
                // value or timestamps is a change.
                ua::DataValue v = m.constant ? *m.constant : ReadServerNode(m.node, m.attribute);
                std::string a, b;
                ua::Writer wa(a), wb(b);
                wa.DataValue(v);
                if (mi.serverNode->value)
                    wb.DataValue(*mi.serverNode->value);
                changed = !mi.hasLast || a != b;
                if (changed)
                    mi.serverNode->value = std::make_unique<ua::DataValue>(std::move(v));
            }
            if (!changed)
                continue;
            mi.hasLast = true;
            // A sampling item only keeps its change as held; SetMonitoringMode queues it when the
            // item starts reporting.
            if (mi.mode == 1)
                mi.held = true;
            // The queued flag keeps an item in the queue at most once, however many times it
            // changes before the next publish.
            if (mi.mode == 2 && !mi.queued) {
                mi.queued = true;
                sit->second->queue.push_back(mi.id);
            }
        }
        std::vector<CTKItem*> released, changedItems;
        // Drops the references taken in step 1.
        for (auto* e : due)
            DropItemLocked(e, released);
        FinishItemCalls(released, changedItems);

        // 4. Publishing: at each interval, or at once for a subscription that was late.
        std::vector<Outgoing> out;
        // Answers a waiting Publish request with a ServiceFault carrying the given status.
        auto answerWith = [&](PendingPublish p, ua::StatusCode code) {
            ua::ServiceFault fault;
            fault.responseHeader.timestamp = ua::Now();
            fault.responseHeader.requestHandle = p.requestHandle;
            fault.responseHeader.serviceResult = code;
            Outgoing o{p.conn, p.requestId, ua::ServiceFault::desc.binaryEncodingId, {}, p.requestHandle};
            ua::Writer w(o.body);
            ua::Encode(w, fault);
            out.push_back(std::move(o));
        };
        for (auto& [token, s] : sessions_) {
            // Publish requests that waited longer than their time-out hint are answered.
            while (!s->publishQueue.empty() && s->publishQueue.front().timeoutHint &&
                   now - s->publishQueue.front().received > s->publishQueue.front().timeoutHint) {
                answerWith(std::move(s->publishQueue.front()), ua::status::BadTimeout);
                s->publishQueue.pop_front();
            }
            std::vector<std::uint32_t> expired;
            for (auto& [sid, sub] : s->subscriptions) {
                // A subscription is handled when its interval is due, or when it is late and a
                // request now waits.
                bool due = sub->nextPublish <= now;
                if (!due && !(sub->late && !s->publishQueue.empty()))
                    continue;
                if (due) {
                    // Normally the next cycle is one interval later. If the thread fell behind
                    // more than a whole interval, the cycle moves to the next grid point instead
                    // of firing repeatedly. Example: interval 100, nextPublish 1100, now 1350
                    // gives 1200, still past, so Align gives 1400.
                    sub->nextPublish += static_cast<std::int64_t>(sub->publishingInterval);
                    if (sub->nextPublish <= now)
                        sub->nextPublish = Align(now, sub->publishingInterval);  // back on the grid
                    ++sub->keepAliveCounter;
                    // The lifetime counter advances only at due intervals with no request waiting.
                    // When it reaches lifetimeCount, the subscription expires; it is deleted after
                    // the walk.
                    if (s->publishQueue.empty() && ++sub->lifetimeCounter >= sub->lifetimeCount) {
                        expired.push_back(sid);
                        continue;
                    }
                }
                // The first response is always sent, even without data, and so is a response after
                // maxKeepAliveCount intervals with nothing sent.
                bool keepAlive = !sub->sentFirst || sub->keepAliveCounter >= sub->maxKeepAliveCount;
                // Keeps answering while notifications remain and requests wait. Only the first
                // response may be a bare keep-alive.
                while (PublishLocked(*s, *sub, now, keepAlive, out))
                    keepAlive = false;
            }
            // Expired subscriptions are deleted after the walk over the session's subscription
            // map.
            for (auto sid : expired) {
                std::vector<CTKItem*> rel, chg;
                DeleteSubscriptionLocked(*s, *s->subscriptions[sid], rel, chg);
                FinishItemCalls(rel, chg);
                s->subscriptions.erase(sid);
                OnTrace(2, "subscription expired");
            }
            // Requests queued for subscriptions that are all gone (deleted or expired) would
            // otherwise wait out their time-out hint: the client learns at once that there is
            // nothing left to publish.
            if (s->subscriptions.empty()) {
                for (auto& p : s->publishQueue)
                    answerWith(std::move(p), ua::status::BadNoSubscription);
                s->publishQueue.clear();
            }
        }

        // 5. Send, then sleep until the next thing is due.
        if (!out.empty()) {
            // Responses are sent without the state lock. A send that fails on a connection still
            // open is answered with BadResponseTooLarge instead.
            lock.unlock();
            for (auto& o : out)
                if (auto c = o.conn.lock())
                    if (!c->SendResponse(o.requestId, o.typeId, o.body) && !c->Closed())
                        SendFault(c, o.requestId, o.handle, ua::status::BadResponseTooLarge);
            lock.lock();
        }
        // Sleeps at most a second, so session time-outs are checked even when nothing is due.
        std::int64_t next = SteadyMs() + 1000;
        for (auto& [token, s] : sessions_) {
            for (auto& [sid, sub] : s->subscriptions) {
                next = std::min(next, sub->nextPublish);
                // A late subscription with a request waiting means no sleep at all.
                if (sub->late && !s->publishQueue.empty())
                    next = SteadyMs();
                next = std::min(next, sub->nextSample);
            }
        }
        std::int64_t wait = next - SteadyMs();
        // Sleeps until the next due time, or earlier if woken through the condition variable.
        if (wait > 0)
            wake_.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

}  // namespace orvalis::opc::server
