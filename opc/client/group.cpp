/*
 * Implements an OPC DA group on top of one OPC UA subscription. Items added to the group become
 * monitored items, reads and writes go out as batched UA Read and Write calls, and data changes
 * reach the single advised IOPCDataCallback sink. mu_ guards the items, the subscription id and
 * the group settings; sinkMu_ guards the sink. Ids are copied out under mu_ and every network call
 * is made without it. Start creates the subscription before items can be monitored, while
 * ConnectionLost and Restore drop it and rebuild it around a lost session.
 */
#include "opc/client/group.h"

#include <algorithm>

#include "opc/client/co_task_array.h"
#include "opc/client/da_mapping.h"
#include "opc/client/enum_string.h"
#include "opc/client/server_object.h"
#include "opc/ua/status.h"
#include "platform/com/unknown_object.h"

namespace orvalis::opc::client {

namespace {

// These are the response encoding ids each Call is told to expect for its request.
constexpr std::uint32_t kReadResponse = 634;
constexpr std::uint32_t kWriteResponse = 676;
constexpr std::uint32_t kCreateSubscriptionResponse = 790;
constexpr std::uint32_t kModifySubscriptionResponse = 796;
constexpr std::uint32_t kCreateMonitoredItemsResponse = 754;
constexpr std::uint32_t kModifyMonitoredItemsResponse = 766;
// With a batch size of 1000, adding 2500 items sends three requests, of 1000, 1000 and 500 nodes.
constexpr std::size_t kBatch = 1000;  // nodes per request, so each stays well inside the server's limits

bool AllOk(const HRESULT* errors, DWORD n) {
    for (DWORD i = 0; i < n; ++i)
        if (errors[i] != S_OK)
            return false;
    return true;
}

// Gives the per-item errors to the caller: S_FALSE when any item failed.
HRESULT HandOver(HRESULT* errors, DWORD n, HRESULT** ppErrors) {
    *ppErrors = errors;
    return AllOk(errors, n) ? S_OK : S_FALSE;
}

// Keep-alive about every ten seconds and a lifetime of a minute whatever the rate, so that a
// quiet subscription neither floods the wire nor dies while its client is still there.
void KeepAliveAndLifetime(double interval, std::uint32_t* keepAlive, std::uint32_t* lifetime) {
    // A 500 ms rate gives keep-alive 20 (10000 / 500) and lifetime max(60, 120) = 120, which is a
    // minute. A 100 ms rate gives 100 and 600. Rates of 1 ms or less count as 1 ms, capping the
    // two at 1000 and 30000. At 20 s the keep-alive floors at 3 and the lifetime at 9.
    double ms = std::max(interval, 1.0);
    *keepAlive = static_cast<std::uint32_t>(std::clamp(10000.0 / ms, 3.0, 1000.0));
    *lifetime =
        std::max<std::uint32_t>(*keepAlive * 3, static_cast<std::uint32_t>(std::min(60000.0 / ms, 30000.0)));
}

}  // namespace

// Any nonzero BOOL is stored as 1, so active_ always holds 0 or 1.
OpcGroup::OpcGroup(std::shared_ptr<ServerLink> link, OPCHANDLE hServer, std::string name, BOOL active,
                   DWORD rate, OPCHANDLE hClient, LONG timeBias, FLOAT deadband, DWORD lcid)
    : link_(std::move(link)),
      hServer_(hServer),
      name_(std::move(name)),
      active_(active ? 1 : 0),
      rate_(rate),
      hClientGroup_(hClient),
      timeBias_(timeBias),
      deadband_(deadband),
      lcid_(lcid) {}

// The subscription id is read under mu_, and that lock is dropped before link_->mu is taken, so
// the two are never held together here. A stopped group, or one whose server object is gone, sends
// nothing.
OpcGroup::~OpcGroup() {
    std::uint32_t id;
    {
        std::lock_guard lock(mu_);
        id = removed_ ? 0 : subscriptionId_;
    }
    std::lock_guard lock(link_->mu);
    if (!link_->server)
        return;
    link_->server->UnregisterGroup(this);
    // Released without RemoveGroup: its subscription goes without anyone waiting for it.
    if (id != 0)
        if (auto channel = link_->server->Channel()) {
            ua::DeleteSubscriptionsRequest req;
            req.subscriptionIds.push_back(id);
            // The request is posted rather than called, so destruction never waits on the network;
            // the reply is ignored.
            channel->Post(req, [](Reply&) {});
        }
}

// Adds a reference only while the count is above zero, so a group whose last reference is already
// being released is not revived. When another thread changes the count in between,
// compare_exchange_weak reloads n and the loop tries again.
bool OpcGroup::TryAddRef() {
    ULONG n = refs_.load();
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1))
            return true;
    return false;
}

// Returns the count after the decrement. At zero the group has deleted itself, and the caller must
// not touch it again.
ULONG OpcGroup::Release() {
    ULONG n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

// Zero means there is no subscription: none has been created yet, it was lost with the connection,
// or the group was stopped.
std::uint32_t OpcGroup::SubscriptionId() const {
    std::lock_guard lock(mu_);
    return removed_ ? 0 : subscriptionId_;
}

// An lcid of 0 means the user's default locale; the value conversions in reads, writes and
// notifications all use it.
LCID OpcGroup::Locale() const {
    return lcid_ ? lcid_ : LOCALE_USER_DEFAULT;
}

// IConnectionPoint is not among these four and is reached only through FindConnectionPoint.
HRESULT OpcGroup::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf<Exposes<IOPCItemMgt, IID_IOPCItemMgt>, Exposes<IOPCSyncIO, IID_IOPCSyncIO>,
                            Exposes<IOPCGroupStateMgt, IID_IOPCGroupStateMgt>,
                            Exposes<IConnectionPointContainer, IID_IConnectionPointContainer>>(this, riid,
                                                                                               ppv);
}

// ---- subscription ----

HRESULT OpcGroup::CreateSubscription(const std::shared_ptr<UaChannel>& channel, DWORD rate, bool active,
                                     std::uint32_t* id, DWORD* revised) {
    // Publishing is enabled only for an active group, and keep-alive and lifetime are derived from
    // the rate as in KeepAliveAndLifetime.
    ua::CreateSubscriptionRequest req;
    req.requestedPublishingInterval = rate;
    KeepAliveAndLifetime(rate, &req.requestedMaxKeepAliveCount, &req.requestedLifetimeCount);
    req.publishingEnabled = active;
    ua::CreateSubscriptionResponse resp;
    auto server = link_->Get();
    // When the server object is already gone the call still runs, with a fixed 10-second time-out.
    HRESULT hr =
        channel->Call(req, resp, server ? server->RequestTimeout() : std::chrono::milliseconds(10000),
                      kCreateSubscriptionResponse);
    if (FAILED(hr))
        return hr;
    if (ua::status::IsBad(resp.responseHeader.serviceResult))
        return E_FAIL;
    *id = resp.subscriptionId;
    *revised = static_cast<DWORD>(std::max(0.0, resp.revisedPublishingInterval) + 0.5);
    return S_OK;
}

// Creates the group's subscription with its current rate and active state, then takes the server's
// revised rate as the group's rate. Rate and active state are copied under mu_ so that the
// blocking call runs without the lock.
HRESULT OpcGroup::Start(DWORD* revised) {
    auto server = link_->Get();
    if (!server)
        return E_FAIL;
    auto channel = server->Channel();
    // A dead connection fails at once with RPC_E_DISCONNECTED instead of waiting for the time-out.
    if (!channel || !channel->Alive())
        return RPC_E_DISCONNECTED;
    DWORD rate;
    bool active;
    {
        std::lock_guard lock(mu_);
        rate = rate_;
        active = active_;
    }
    std::uint32_t id = 0;
    HRESULT hr = CreateSubscription(channel, rate, active, &id, revised);
    if (FAILED(hr))
        return hr;
    std::lock_guard lock(mu_);
    subscriptionId_ = id;
    rate_ = *revised;
    return S_OK;
}

// Marks the group removed before anything else, so later notifications, Restore and AddItems see
// it and do nothing. The subscription is then deleted with a blocking call whose result is
// ignored.
void OpcGroup::Stop() {
    std::uint32_t id;
    {
        std::lock_guard lock(mu_);
        id = subscriptionId_;
        removed_ = true;
        subscriptionId_ = 0;
    }
    auto server = link_->Get();
    if (!server || id == 0)
        return;
    if (auto channel = server->Channel()) {
        ua::DeleteSubscriptionsRequest req;
        req.subscriptionIds.push_back(id);
        ua::DeleteSubscriptionsResponse resp;
        channel->Call(req, resp, server->RequestTimeout(), ua::encoding::kDeleteSubscriptionsResponse);
    }
}

// results gets one entry per handle, in the same order, and an entry stays S_OK unless the server
// refuses that item. Each batch reads the items and the subscription id under mu_, calls the
// server without the lock, then stores the monitored ids under mu_ again. A transport failure, or
// a response of the wrong length, stops at that batch and returns failure, keeping the ids already
// stored by earlier batches.
HRESULT OpcGroup::CreateMonitored(const std::shared_ptr<UaChannel>& channel,
                                  const std::vector<OPCHANDLE>& handles, std::vector<HRESULT>* results) {
    results->assign(handles.size(), S_OK);
    auto server = link_->Get();
    if (!server)
        return E_FAIL;
    for (std::size_t from = 0; from < handles.size(); from += kBatch) {
        std::size_t to = std::min(handles.size(), from + kBatch);
        WireCreateMonitoredItemsRequest req;
        {
            std::lock_guard lock(mu_);
            req.subscriptionId = subscriptionId_;
            req.timestampsToReturn = 0;  // source
            for (std::size_t i = from; i < to; ++i) {
                const Item& item = items_.at(handles[i]);
                WireMonitoredItemCreateRequest m;
                m.itemToMonitor.nodeId = item.node;
                // In UA, monitoring mode 2 is Reporting and 0 is Disabled, so an inactive item is
                // created but sends nothing.
                m.monitoringMode = item.active ? 2 : 0;
                // The client handle given to the server is the group's own server handle, which is
                // how notifications find their item again.
                m.requestedParameters.clientHandle = handles[i];
                m.requestedParameters.samplingInterval = rate_;
                // A queue of one that discards the oldest keeps only the latest value, as a DA
                // cache does.
                m.requestedParameters.queueSize = 1;
                m.requestedParameters.discardOldest = true;
                req.itemsToCreate.push_back(std::move(m));
            }
        }
        ua::CreateMonitoredItemsResponse resp;
        HRESULT hr = channel->Call(req, resp, server->RequestTimeout(), kCreateMonitoredItemsResponse);
        if (FAILED(hr))
            return hr;
        if (ua::status::IsBad(resp.responseHeader.serviceResult) || resp.results.size() != to - from)
            return E_FAIL;
        std::lock_guard lock(mu_);
        for (std::size_t i = from; i < to; ++i) {
            const auto& r = resp.results[i - from];
            auto it = items_.find(handles[i]);
            if (ua::status::IsBad(r.statusCode)) {
                (*results)[i] = StatusToResult(r.statusCode);
                // This keeps a refused item from ever being reported to the caller as S_OK.
                if ((*results)[i] == S_OK)
                    (*results)[i] = E_FAIL;
            } else if (it != items_.end()) {
                it->second.monitoredId = r.monitoredItemId;
            }
        }
    }
    return S_OK;
}

// Called when the session fails. It forgets the subscription and every monitored id, since they
// ended with the session. Each active item of an active group then gets one update with an empty
// value, OPC_QUALITY_COMM_FAILURE and the current time. A stopped group still has its ids cleared
// but sends nothing. mu_ is released before Deliver, which takes mu_ itself.
void OpcGroup::ConnectionLost() {
    std::vector<OPCHANDLE> clients;
    {
        std::lock_guard lock(mu_);
        subscriptionId_ = 0;
        for (auto& [h, item] : items_) {
            item.monitoredId = 0;
            if (item.active && active_)
                clients.push_back(item.hClient);
        }
        if (removed_)
            return;
    }
    if (clients.empty())
        return;
    std::vector<Variant> values(clients.size());
    std::vector<WORD> qualities(clients.size(), OPC_QUALITY_COMM_FAILURE);
    std::vector<FILETIME> times(clients.size(), FileTimeOf(ua::Now()));
    std::vector<HRESULT> errors(clients.size(), S_OK);
    Deliver(clients, values, qualities, times, errors);
}

// After a reconnect, recreates the subscription and then a monitored item for every item, under
// the same server handles and client handles. A failure to create the subscription simply returns,
// and the per-item results of CreateMonitored are dropped.
void OpcGroup::Restore() {
    auto server = link_->Get();
    if (!server)
        return;
    auto channel = server->Channel();
    if (!channel)
        return;
    DWORD rate;
    bool active;
    std::vector<OPCHANDLE> handles;
    {
        std::lock_guard lock(mu_);
        if (removed_)
            return;
        rate = rate_;
        active = active_;
        for (auto& [h, item] : items_)
            handles.push_back(h);
    }
    std::uint32_t id = 0;
    DWORD revised = rate;
    if (FAILED(CreateSubscription(channel, rate, active, &id, &revised)))
        return;
    {
        std::lock_guard lock(mu_);
        subscriptionId_ = id;
    }
    std::vector<HRESULT> results;
    CreateMonitored(channel, handles, &results);
}

// ---- notifications ----

void OpcGroup::OnNotification(const ua::NotificationMessage& message) {
    // Gathers every DataChangeNotification in the message into one callback. The arrays grow for
    // each notification and are trimmed back to the entries that matched an active item of this
    // group. Values are converted to the item's requested type in the group's locale; a failed
    // conversion leaves an empty value with OPC_QUALITY_BAD and OPC_E_BADTYPE. A removed or
    // inactive group returns without delivering anything.
    std::vector<OPCHANDLE> clients;
    std::vector<Variant> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> times;
    std::vector<HRESULT> errors;
    for (const auto& ext : message.notificationData) {
        ua::DataChangeNotification dcn;
        if (!ua::Unwrap(ext, dcn))
            continue;  // events and status changes are not for DA clients
        std::size_t base = clients.size();
        clients.resize(base + dcn.monitoredItems.size());
        values.resize(base + dcn.monitoredItems.size());
        qualities.resize(base + dcn.monitoredItems.size());
        times.resize(base + dcn.monitoredItems.size());
        errors.resize(base + dcn.monitoredItems.size());
        std::size_t n = base;
        // The lock lives inside the loop body, so it is released at the end of each notification
        // and is never held when Deliver runs.
        std::lock_guard lock(mu_);
        if (removed_ || !active_)
            return;
        for (auto& m : dcn.monitoredItems) {
            // The clientHandle the server sends back is the group's server handle (set when the
            // item was created), so items removed since then are simply skipped.
            auto it = items_.find(m.clientHandle);
            if (it == items_.end() || !it->second.active)
                continue;
            const Item& item = it->second;
            clients[n] = item.hClient;
            qualities[n] = StatusToQuality(m.value.status);
            errors[n] = S_OK;
            if (m.value.hasValue) {
                ValueFromUa(m.value.value, &values[n]);
                // No conversion is tried when the item asked for no type, when the value already
                // has that type, or when the value is empty.
                if (item.requested != VT_EMPTY && values[n].vt != item.requested &&
                    values[n].vt != VT_EMPTY && FAILED(values[n].ChangeType(item.requested, Locale()))) {
                    values[n].Clear();
                    qualities[n] = OPC_QUALITY_BAD;
                    errors[n] = OPC_E_BADTYPE;
                }
            } else {
                values[n].Clear();
            }
            // Timestamps prefer the source time, then the server time, then the message's publish
            // time.
            times[n] = FileTimeOf(m.value.hasSourceTimestamp   ? m.value.sourceTimestamp
                                  : m.value.hasServerTimestamp ? m.value.serverTimestamp
                                                               : message.publishTime);
            ++n;
        }
        clients.resize(n);
        values.resize(n);
        qualities.resize(n);
        times.resize(n);
        errors.resize(n);
    }
    if (!clients.empty())
        Deliver(clients, values, qualities, times, errors);
}

// Holds sinkMu_ across OnDataChange, so Unadvise cannot drop the sink in the middle of a call. mu_
// is taken inside only to read hClientGroup_, which fixes the lock order at sinkMu_ then mu_.
// Callers must therefore never call Deliver while holding mu_.
void OpcGroup::Deliver(std::vector<OPCHANDLE>& clients, std::vector<Variant>& values,
                       std::vector<WORD>& qualities, std::vector<FILETIME>& times,
                       std::vector<HRESULT>& errors) {
    std::lock_guard lock(sinkMu_);
    if (!sink_)
        return;
    HRESULT master = S_OK;
    HRESULT masterQuality = S_OK;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (errors[i] != S_OK)
            master = S_FALSE;
        // The mask keeps only the major quality bits, so a good value carrying limit bits still
        // counts as good. Any other quality, OPC_QUALITY_COMM_FAILURE for example, makes the
        // master quality S_FALSE.
        if ((qualities[i] & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD)
            masterQuality = S_FALSE;
    }
    OPCHANDLE hClientGroup;
    {
        std::lock_guard state(mu_);
        hClientGroup = hClientGroup_;
    }
    // Transaction id 0 marks an update the subscription produced, as opposed to the reply to an
    // asynchronous request.
    sink_->OnDataChange(0, hClientGroup, masterQuality, master, static_cast<DWORD>(clients.size()),
                        clients.data(), values.data(), qualities.data(), times.data(), errors.data());
}

// ---- IConnectionPointContainer, IConnectionPoint ----

HRESULT OpcGroup::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
    // The group is its own single connection point, offered for IOPCDataCallback only. The pointer
    // handed out carries one added reference.
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    if (riid != IID_IOPCDataCallback)
        return CONNECT_E_NOCONNECTION;
    *ppCP = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

HRESULT OpcGroup::GetConnectionInterface(IID* pIID) {
    if (!pIID)
        return E_POINTER;
    *pIID = IID_IOPCDataCallback;
    return S_OK;
}

HRESULT OpcGroup::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
    if (!ppCPC)
        return E_POINTER;
    *ppCPC = static_cast<IConnectionPointContainer*>(this);
    AddRef();
    return S_OK;
}

HRESULT OpcGroup::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
    if (!pUnkSink || !pdwCookie)
        return E_POINTER;
    // The sink is first asked for IOPCDataCallback, so a sink that lacks it never gets stored.
    ComPtr<IOPCDataCallback> sink;
    if (FAILED(pUnkSink->QueryInterface(IID_IOPCDataCallback, sink.OutVoid())))
        return CONNECT_E_CANNOTCONNECT;
    {
        std::lock_guard lock(sinkMu_);
        // Only one sink is taken at a time: a second Advise before Unadvise gets
        // CONNECT_E_ADVISELIMIT.
        if (sink_)
            return CONNECT_E_ADVISELIMIT;
        sink_ = sink;
        *pdwCookie = ++cookie_;
    }
    // A fresh sink gets the current values of the active items, as a refresh would give.
    auto server = link_->Get();
    // From here on, failures leave the sink advised and still return S_OK; the sink then simply
    // gets no initial values.
    if (!server)
        return S_OK;
    std::vector<OPCHANDLE> handles;
    {
        std::lock_guard lock(mu_);
        if (!active_)
            return S_OK;
        for (auto& [h, item] : items_)
            if (item.active)
                handles.push_back(h);
    }
    if (handles.empty())
        return S_OK;
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    // The same cache Read that clients call supplies the initial values, so its type conversions
    // and per-item errors carry over as they are.
    if (SUCCEEDED(Read(OPC_DS_CACHE, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors))) {
        std::vector<OPCHANDLE> c(handles.size());
        std::vector<Variant> v(handles.size());
        std::vector<WORD> q(handles.size());
        std::vector<FILETIME> t(handles.size());
        std::vector<HRESULT> e(handles.size());
        for (std::size_t i = 0; i < handles.size(); ++i) {
            c[i] = states[i].hClient;
            // Resetting the state's vt afterwards leaves the Variant in v as the only owner of the
            // value.
            static_cast<VARIANT&>(v[i]) = states[i].vDataValue;  // takes over the value
            states[i].vDataValue.vt = VT_EMPTY;
            q[i] = states[i].wQuality;
            t[i] = states[i].ftTimeStamp;
            e[i] = errors[i];
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        Deliver(c, v, q, t, e);
    }
    return S_OK;
}

// No sink, or a cookie other than the latest, gives CONNECT_E_NOCONNECTION.
HRESULT OpcGroup::Unadvise(DWORD dwCookie) {
    std::lock_guard lock(sinkMu_);
    if (!sink_ || dwCookie != cookie_)
        return CONNECT_E_NOCONNECTION;
    sink_.Reset();
    return S_OK;
}

// ---- IOPCItemMgt ----

HRESULT OpcGroup::Validate(DWORD count, const OPCITEMDEF* defs, std::vector<Validated>* out) {
    // Resolves each item id to a node and reads its DataType and AccessLevel, in one Read per
    // batch of 1000 items (2000 values). Each item gets its node, canonical VARTYPE, rights and a
    // per-item result. Results come back in pairs: item i of a batch is at 2*(i-from) and
    // 2*(i-from)+1. A transport or service failure fails the whole call, while per-item problems
    // only set that item's hr.
    out->assign(count, Validated{});
    auto server = link_->Get();
    if (!server)
        return E_FAIL;
    auto channel = server->Channel();
    if (!channel || !channel->Alive())
        return RPC_E_DISCONNECTED;
    for (std::size_t from = 0; from < count; from += kBatch) {
        std::size_t to = std::min<std::size_t>(count, from + kBatch);
        WireReadRequest req;
        for (std::size_t i = from; i < to; ++i) {
            (*out)[i].node = server->ItemIdToNodeId(defs[i].szItemID ? defs[i].szItemID : "");
            req.nodesToRead.push_back(WireReadValueId{(*out)[i].node, 14, {}, 0, {}});  // DataType
            req.nodesToRead.push_back(WireReadValueId{(*out)[i].node, 17, {}, 0, {}});  // AccessLevel
        }
        ua::ReadResponse resp;
        HRESULT hr = channel->Call(req, resp, server->RequestTimeout(), kReadResponse);
        if (FAILED(hr))
            return hr;
        if (ua::status::IsBad(resp.responseHeader.serviceResult) ||
            resp.results.size() != req.nodesToRead.size())
            return E_FAIL;
        for (std::size_t i = from; i < to; ++i) {
            auto& v = (*out)[i];
            const auto& type = resp.results[2 * (i - from)];
            const auto& access = resp.results[2 * (i - from) + 1];
            // An empty or null id is always OPC_E_INVALIDITEMID, whatever the server answered for
            // it.
            if (!defs[i].szItemID || !*defs[i].szItemID) {
                v.hr = OPC_E_INVALIDITEMID;
            } else if (ua::status::IsBad(type.status)) {
                // A folder has no DataType: it is not an item.
                auto code = type.status & 0xFFFF0000u;
                v.hr = code == ua::status::BadAttributeIdInvalid ? OPC_E_UNKNOWNITEMID
                                                                 : StatusToResult(type.status);
                // Any other bad status that maps to success or to generic failure is reported as
                // an unknown item.
                if (v.hr == S_OK || v.hr == E_FAIL)
                    v.hr = OPC_E_UNKNOWNITEMID;
            } else {
                // A DataType the mapping does not know gives VT_EMPTY, which means the item takes
                // any value.
                v.canonical = type.value.box ? DataTypeToVarType(type.value.box->nodeId) : VARTYPE{VT_EMPTY};
                // An AccessLevel that cannot be read counts as read-only.
                v.rights = ua::status::IsBad(access.status)
                               ? OPC_READABLE
                               : AccessRightsOf(static_cast<std::uint8_t>(access.value.u));
                VARTYPE requested = defs[i].vtRequestedDataType;
                if (requested != VT_EMPTY && requested != v.canonical) {
                    // The conversion must exist for values of the item's type.
                    Variant probe;
                    // The probe is a default value of the canonical type (VT_I4 when the type is
                    // open, the text "0" for strings), and the item is refused only if even that
                    // value will not convert.
                    probe.vt = v.canonical == VT_EMPTY ? VARTYPE{VT_I4} : v.canonical;
                    if (probe.vt == VT_BSTR)
                        probe.bstrVal = SysAllocString("0");
                    // A request for a text type or for VT_VARIANT is never refused.
                    if (FAILED(VariantChangeType(&probe, &probe, 0, requested)) &&
                        (requested & VT_TYPEMASK) != VT_BSTR && requested != VT_VARIANT)
                        v.hr = OPC_E_BADTYPE;
                }
            }
        }
    }
    return S_OK;
}

// Validates the items without adding any, and the unnamed BOOL is not used. Both arrays go to the
// caller as task memory, and the call returns S_FALSE when any item failed.
HRESULT OpcGroup::ValidateItems(DWORD dwCount, OPCITEMDEF* pItemArray, BOOL,
                                OPCITEMRESULT** ppValidationResults, HRESULT** ppErrors) {
    if (!dwCount || !pItemArray || !ppValidationResults || !ppErrors)
        return E_INVALIDARG;
    *ppValidationResults = nullptr;
    *ppErrors = nullptr;
    std::vector<Validated> v;
    HRESULT hr = Validate(dwCount, pItemArray, &v);
    if (FAILED(hr))
        return hr;
    auto* results = CoTaskArray<OPCITEMRESULT>(dwCount);
    auto* errors = CoTaskArray<HRESULT>(dwCount);
    for (DWORD i = 0; i < dwCount; ++i) {
        errors[i] = v[i].hr;
        results[i].vtCanonicalDataType = v[i].canonical;
        results[i].dwAccessRights = v[i].rights;
    }
    *ppValidationResults = results;
    return HandOver(errors, dwCount, ppErrors);
}

// Validates every item, keeps the valid ones under new server handles and creates their monitored
// items, then reports by position in the caller's array. If creating the monitored items fails as
// a whole, every new item is removed again and no arrays are handed out. Items the server refuses
// one by one are removed and get the server's error.
HRESULT OpcGroup::AddItems(DWORD dwCount, OPCITEMDEF* pItemArray, OPCITEMRESULT** ppAddResults,
                           HRESULT** ppErrors) {
    if (!dwCount || !pItemArray || !ppAddResults || !ppErrors)
        return E_INVALIDARG;
    *ppAddResults = nullptr;
    *ppErrors = nullptr;
    {
        std::lock_guard lock(mu_);
        // The check runs before validation so that a stopped group costs no server round trip; it
        // is not repeated after the Read.
        if (removed_)
            return E_FAIL;
    }
    std::vector<Validated> v;
    HRESULT hr = Validate(dwCount, pItemArray, &v);
    if (FAILED(hr))
        return hr;
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    if (!channel)
        return RPC_E_DISCONNECTED;
    std::vector<OPCHANDLE> handles;
    std::vector<DWORD> positions;
    {
        std::lock_guard lock(mu_);
        for (DWORD i = 0; i < dwCount; ++i) {
            if (v[i].hr != S_OK)
                continue;
            Item item;
            item.hClient = pItemArray[i].hClient;
            item.id = pItemArray[i].szItemID;
            item.node = v[i].node;
            item.canonical = v[i].canonical;
            item.requested = pItemArray[i].vtRequestedDataType;
            item.rights = v[i].rights;
            item.active = pItemArray[i].bActive != 0;
            // Handles go up by one for each item added and are not reused after removal.
            OPCHANDLE h = ++nextItem_;
            items_.emplace(h, std::move(item));
            handles.push_back(h);
            // positions maps each new handle back to its index in pItemArray, since invalid items
            // leave gaps. If items 0 and 2 are valid and item 1 is not, the two new handles map to
            // positions 0 and 2.
            positions.push_back(i);
        }
    }
    std::vector<HRESULT> created;
    hr = CreateMonitored(channel, handles, &created);
    if (FAILED(hr)) {
        std::lock_guard lock(mu_);
        for (auto h : handles)
            items_.erase(h);
        return hr;
    }
    auto* results = CoTaskArray<OPCITEMRESULT>(dwCount);
    auto* errors = CoTaskArray<HRESULT>(dwCount);
    for (DWORD i = 0; i < dwCount; ++i)
        errors[i] = v[i].hr;
    {
        std::lock_guard lock(mu_);
        for (std::size_t k = 0; k < handles.size(); ++k) {
            DWORD i = positions[k];
            if (created[k] != S_OK) {
                errors[i] = created[k];
                items_.erase(handles[k]);
                continue;
            }
            // Only items that were created get a server handle and type here; the other results
            // stay value-initialised.
            results[i].hServer = handles[k];
            results[i].vtCanonicalDataType = v[i].canonical;
            results[i].dwAccessRights = v[i].rights;
        }
    }
    *ppAddResults = results;
    return HandOver(errors, dwCount, ppErrors);
}

template <class Fn>
HRESULT* OpcGroup::ForEachItem(DWORD count, const OPCHANDLE* handles, Fn&& fn) {
    auto* errors = CoTaskArray<HRESULT>(count);
    std::lock_guard lock(mu_);
    for (DWORD i = 0; i < count; ++i) {
        auto it = items_.find(handles[i]);
        errors[i] = it == items_.end() ? OPC_E_INVALIDHANDLE : fn(i, it);
    }
    return errors;
}

HRESULT OpcGroup::RemoveItems(DWORD dwCount, OPCHANDLE* phServer, HRESULT** ppErrors) {
    if (!dwCount || !phServer || !ppErrors)
        return E_INVALIDARG;
    std::vector<std::uint32_t> monitored;
    std::uint32_t subscription = 0;
    // The lambda runs under mu_, so it reads subscriptionId_ directly. It collects the monitored
    // ids while erasing, and the server is called only after the lock is dropped.
    auto* errors = ForEachItem(dwCount, phServer, [&](DWORD, ItemMap::iterator it) {
        subscription = subscriptionId_;
        if (it->second.monitoredId)
            monitored.push_back(it->second.monitoredId);
        items_.erase(it);
        return S_OK;
    });
    // The items are gone for the client whatever the server says; its monitored items follow.
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    if (channel && subscription && !monitored.empty()) {
        for (std::size_t from = 0; from < monitored.size(); from += kBatch) {
            ua::DeleteMonitoredItemsRequest req;
            req.subscriptionId = subscription;
            req.monitoredItemIds.assign(
                monitored.begin() + static_cast<std::ptrdiff_t>(from),
                monitored.begin() + static_cast<std::ptrdiff_t>(std::min(monitored.size(), from + kBatch)));
            ua::DeleteMonitoredItemsResponse resp;
            // A failed batch stops the remaining deletes but does not change what the caller is
            // told.
            if (FAILED(channel->Call(req, resp, server->RequestTimeout(),
                                     ua::encoding::kDeleteMonitoredItemsResponse)))
                break;
        }
    }
    return HandOver(errors, dwCount, ppErrors);
}

// Sends one SetMonitoringMode request for all the ids, without batching; an empty list does
// nothing and succeeds.
HRESULT OpcGroup::SetMonitoring(const std::vector<std::uint32_t>& ids, bool active) {
    if (ids.empty())
        return S_OK;
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    if (!channel)
        return RPC_E_DISCONNECTED;
    ua::SetMonitoringModeRequest req;
    {
        std::lock_guard lock(mu_);
        req.subscriptionId = subscriptionId_;
    }
    req.monitoringMode = active ? 2 : 0;
    req.monitoredItemIds = ids;
    ua::SetMonitoringModeResponse resp;
    return channel->Call(req, resp, server->RequestTimeout(), ua::encoding::kSetMonitoringModeResponse);
}

HRESULT OpcGroup::SetActiveState(DWORD dwCount, OPCHANDLE* phServer, BOOL bActive, HRESULT** ppErrors) {
    if (!dwCount || !phServer || !ppErrors)
        return E_INVALIDARG;
    std::vector<std::uint32_t> changed;
    auto* errors = ForEachItem(dwCount, phServer, [&](DWORD, ItemMap::iterator it) {
        // Only items whose state really changes and that have a monitored item are sent to the
        // server.
        if (it->second.active != (bActive != 0) && it->second.monitoredId)
            changed.push_back(it->second.monitoredId);
        it->second.active = bActive != 0;
        return S_OK;
    });
    // An item made active reports its current value again (the server's first sample).
    SetMonitoring(changed, bActive != 0);
    return HandOver(errors, dwCount, ppErrors);
}

HRESULT OpcGroup::SetClientHandles(DWORD dwCount, OPCHANDLE* phServer, OPCHANDLE* phClient,
                                   HRESULT** ppErrors) {
    if (!dwCount || !phServer || !phClient || !ppErrors)
        return E_INVALIDARG;
    // The new client handle is used from the next notification on, since notifications and Deliver
    // read hClient under mu_.
    auto* errors = ForEachItem(dwCount, phServer, [&](DWORD i, ItemMap::iterator it) {
        it->second.hClient = phClient[i];
        return S_OK;
    });
    return HandOver(errors, dwCount, ppErrors);
}

HRESULT OpcGroup::SetDatatypes(DWORD dwCount, OPCHANDLE* phServer, VARTYPE* pRequestedDatatypes,
                               HRESULT** ppErrors) {
    if (!dwCount || !phServer || !pRequestedDatatypes || !ppErrors)
        return E_INVALIDARG;
    auto* errors = ForEachItem(dwCount, phServer, [&](DWORD i, ItemMap::iterator it) {
        // The new type applies to later reads and notifications, and it is not checked against the
        // item's canonical type the way Validate checks it.
        it->second.requested = pRequestedDatatypes[i];
        return S_OK;
    });
    return HandOver(errors, dwCount, ppErrors);
}

// ---- IOPCSyncIO ----

HRESULT OpcGroup::Read(OPCDATASOURCE dwSource, DWORD dwCount, OPCHANDLE* phServer,
                       OPCITEMSTATE** ppItemValues, HRESULT** ppErrors) {
    if (!dwCount || !phServer || !ppItemValues || !ppErrors)
        return E_INVALIDARG;
    // Any data source other than cache or device is refused before anything is allocated.
    if (dwSource != OPC_DS_CACHE && dwSource != OPC_DS_DEVICE)
        return E_INVALIDARG;
    *ppItemValues = nullptr;
    *ppErrors = nullptr;
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    if (!channel || !channel->Alive())
        return RPC_E_DISCONNECTED;
    // Both arrays are allocated before any reads, so an unknown handle still has a slot to report
    // OPC_E_INVALIDHANDLE.
    auto* states = CoTaskArray<OPCITEMSTATE>(dwCount);
    auto* errors = CoTaskArray<HRESULT>(dwCount);
    std::vector<DWORD> positions;
    std::vector<VARTYPE> requested;
    WireReadRequest req;
    LCID locale;
    {
        std::lock_guard lock(mu_);
        locale = Locale();
        // From the cache: as fresh as the group's rate; from the device: read it now.
        req.maxAge = dwSource == OPC_DS_DEVICE ? 0.0 : std::max<double>(rate_, 1.0);
        for (DWORD i = 0; i < dwCount; ++i) {
            auto it = items_.find(phServer[i]);
            if (it == items_.end()) {
                errors[i] = OPC_E_INVALIDHANDLE;
                continue;
            }
            states[i].hClient = it->second.hClient;
            positions.push_back(i);
            requested.push_back(it->second.requested);
            // Attribute 13 is requested for every known item, and positions and requested record,
            // in the same order, the caller's index and the type to convert to.
            req.nodesToRead.push_back(WireReadValueId{it->second.node, 13, {}, 0, {}});
        }
    }
    HRESULT hr = S_OK;
    for (std::size_t from = 0; from < req.nodesToRead.size() && SUCCEEDED(hr); from += kBatch) {
        std::size_t to = std::min(req.nodesToRead.size(), from + kBatch);
        WireReadRequest part;
        part.maxAge = req.maxAge;
        part.nodesToRead.assign(req.nodesToRead.begin() + static_cast<std::ptrdiff_t>(from),
                                req.nodesToRead.begin() + static_cast<std::ptrdiff_t>(to));
        ua::ReadResponse resp;
        hr = channel->Call(part, resp, server->RequestTimeout(), kReadResponse);
        if (SUCCEEDED(hr) &&
            (ua::status::IsBad(resp.responseHeader.serviceResult) || resp.results.size() != to - from))
            hr = E_FAIL;
        if (FAILED(hr))
            break;
        for (std::size_t k = from; k < to; ++k) {
            const ua::DataValue& d = resp.results[k - from];
            // positions[k] maps the k-th value read back to its caller index. For handles {7, 99,
            // 8} with 99 unknown, values 0 and 1 fill states[0] and states[2].
            OPCITEMSTATE& s = states[positions[k]];
            s.wQuality = StatusToQuality(d.status);
            s.ftTimeStamp = FileTimeOf(d.hasSourceTimestamp   ? d.sourceTimestamp
                                       : d.hasServerTimestamp ? d.serverTimestamp
                                                              : ua::Now());
            auto code = d.status & 0xFFFF0000u;
            // A node that no longer exists is reported as an unknown item with no value, though
            // its quality and timestamp are already filled in.
            if (code == ua::status::BadNodeIdUnknown || code == ua::status::BadAttributeIdInvalid) {
                errors[positions[k]] = OPC_E_UNKNOWNITEMID;
                continue;
            }
            if (d.hasValue) {
                ValueFromUa(d.value, &s.vDataValue);
                VARTYPE want = requested[k];
                if (want != VT_EMPTY && s.vDataValue.vt != want && s.vDataValue.vt != VT_EMPTY &&
                    FAILED(VariantChangeTypeEx(&s.vDataValue, &s.vDataValue, locale, 0, want))) {
                    VariantClear(&s.vDataValue);
                    errors[positions[k]] = OPC_E_BADTYPE;
                }
            }
        }
    }
    // Any failed batch throws away everything, including values from batches that succeeded, and
    // hands out no arrays.
    if (FAILED(hr)) {
        for (DWORD i = 0; i < dwCount; ++i)
            VariantClear(&states[i].vDataValue);
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return hr;
    }
    *ppItemValues = states;
    return HandOver(errors, dwCount, ppErrors);
}

// Every value is converted to the item's canonical type, in the group's locale, and then to a UA
// value before anything is sent, so rights and type errors are settled up front. The valid writes
// then go out in a single Write request without batching. A failed request fails the whole call;
// otherwise each server result is mapped back to its item's position.
HRESULT OpcGroup::Write(DWORD dwCount, OPCHANDLE* phServer, VARIANT* pItemValues, HRESULT** ppErrors) {
    if (!dwCount || !phServer || !pItemValues || !ppErrors)
        return E_INVALIDARG;
    *ppErrors = nullptr;
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    if (!channel || !channel->Alive())
        return RPC_E_DISCONNECTED;
    std::vector<DWORD> positions;
    WireWriteRequest req;
    auto* errors = ForEachItem(dwCount, phServer, [&](DWORD i, ItemMap::iterator it) -> HRESULT {
        const Item& item = it->second;
        if (!(item.rights & OPC_WRITEABLE))
            return OPC_E_BADRIGHTS;
        // The value in the item's own type, as the user's text means it; a text that is
        // no number of that type never reaches the server.
        Variant value;
        // VariantCopyInd follows a by-reference VARIANT, so the copy holds the value itself.
        HRESULT hr = VariantCopyInd(&value, &pItemValues[i]);
        if (SUCCEEDED(hr) && item.canonical != VT_EMPTY && value.vt != item.canonical)
            hr = VariantChangeTypeEx(&value, &value, Locale(), 0, item.canonical);
        WireWriteValue w;
        if (SUCCEEDED(hr) && !ValueToUa(value, &w.value.value))
            hr = OPC_E_BADTYPE;
        if (FAILED(hr))
            return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW
                                         : (hr == OPC_E_BADTYPE ? OPC_E_BADTYPE : DISP_E_TYPEMISMATCH);
        w.nodeId = item.node;
        w.attributeId = 13;
        w.value.hasValue = true;
        req.nodesToWrite.push_back(std::move(w));
        positions.push_back(i);
        return S_OK;
    });
    if (!req.nodesToWrite.empty()) {
        ua::WriteResponse resp;
        HRESULT hr = channel->Call(req, resp, server->RequestTimeout(), kWriteResponse);
        if (SUCCEEDED(hr) &&
            (ua::status::IsBad(resp.responseHeader.serviceResult) || resp.results.size() != positions.size()))
            hr = E_FAIL;
        if (FAILED(hr)) {
            CoTaskMemFree(errors);
            return hr;
        }
        for (std::size_t k = 0; k < positions.size(); ++k)
            errors[positions[k]] = WriteStatusToResult(resp.results[k]);
    }
    return HandOver(errors, dwCount, ppErrors);
}

// ---- IOPCGroupStateMgt ----

HRESULT OpcGroup::GetState(DWORD* pUpdateRate, BOOL* pActive, LPWSTR* ppName, LONG* pTimeBias,
                           FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup,
                           OPCHANDLE* phServerGroup) {
    // Every out parameter is required by the standard; a null one is simply left out here.
    std::lock_guard lock(mu_);
    if (pUpdateRate)
        *pUpdateRate = rate_;
    if (pActive)
        *pActive = active_;
    if (ppName)
        *ppName = CoTaskStrDup(name_);
    if (pTimeBias)
        *pTimeBias = timeBias_;
    if (pPercentDeadband)
        *pPercentDeadband = deadband_;
    if (pLCID)
        *pLCID = lcid_;
    if (phClientGroup)
        *phClientGroup = hClientGroup_;
    if (phServerGroup)
        *phServerGroup = hServer_;
    return S_OK;
}

HRESULT OpcGroup::SetState(DWORD* pRequestedUpdateRate, DWORD* pRevisedUpdateRate, BOOL* pActive,
                           LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD* pLCID, OPCHANDLE* phClientGroup) {
    // pRevisedUpdateRate is required, and every other parameter is optional, with null meaning no
    // change. A deadband outside 0 to 100 is refused before anything changes.
    if (!pRevisedUpdateRate)
        return E_INVALIDARG;
    if (pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100))
        return E_INVALIDARG;
    auto server = link_->Get();
    auto channel = server ? server->Channel() : nullptr;
    std::uint32_t subscription;
    bool activeChanged = false;
    bool newActive;
    std::vector<std::pair<std::uint32_t, OPCHANDLE>> monitored;
    {
        std::lock_guard lock(mu_);
        subscription = subscriptionId_;
        // Time bias, deadband, locale and client handle are stored at once under mu_, even if the
        // rate change below fails.
        newActive = pActive ? *pActive != 0 : active_ != 0;
        activeChanged = newActive != (active_ != 0);
        if (pTimeBias)
            timeBias_ = *pTimeBias;
        if (pPercentDeadband)
            deadband_ = *pPercentDeadband;
        if (pLCID)
            lcid_ = *pLCID;
        if (phClientGroup)
            hClientGroup_ = *phClientGroup;
        // Monitored items are changed only when the rate really changes, and their ids are
        // gathered now so the network calls run without mu_.
        if (pRequestedUpdateRate && *pRequestedUpdateRate != rate_)
            for (auto& [h, item] : items_)
                if (item.monitoredId)
                    monitored.emplace_back(item.monitoredId, h);
    }
    HRESULT result = S_OK;
    if (pRequestedUpdateRate) {
        DWORD requested = *pRequestedUpdateRate;
        DWORD revised = requested;
        // A rate change needs a live connection and a subscription. Without them the call fails
        // after the settings above are stored but before any active-state change.
        if (!channel || !channel->Alive() || !subscription)
            return RPC_E_DISCONNECTED;
        ua::ModifySubscriptionRequest req;
        req.subscriptionId = subscription;
        req.requestedPublishingInterval = requested;
        KeepAliveAndLifetime(requested, &req.requestedMaxKeepAliveCount, &req.requestedLifetimeCount);
        ua::ModifySubscriptionResponse resp;
        HRESULT hr = channel->Call(req, resp, server->RequestTimeout(), kModifySubscriptionResponse);
        if (FAILED(hr))
            return hr;
        if (ua::status::IsBad(resp.responseHeader.serviceResult))
            return E_FAIL;
        revised = static_cast<DWORD>(std::max(0.0, resp.revisedPublishingInterval) + 0.5);
        // The items sample at the new rate too; the slowest a server grants is the group's rate.
        for (std::size_t from = 0; from < monitored.size(); from += kBatch) {
            ua::ModifyMonitoredItemsRequest mod;
            mod.subscriptionId = subscription;
            for (std::size_t k = from; k < std::min(monitored.size(), from + kBatch); ++k) {
                ua::MonitoredItemModifyRequest m;
                m.monitoredItemId = monitored[k].first;
                m.requestedParameters.clientHandle = monitored[k].second;
                m.requestedParameters.samplingInterval = requested;
                m.requestedParameters.queueSize = 1;
                m.requestedParameters.discardOldest = true;
                mod.itemsToModify.push_back(std::move(m));
            }
            ua::ModifyMonitoredItemsResponse modResp;
            if (FAILED(channel->Call(mod, modResp, server->RequestTimeout(), kModifyMonitoredItemsResponse)))
                break;
            for (const auto& r : modResp.results)
                if (!ua::status::IsBad(r.statusCode))
                    revised = std::max(revised, static_cast<DWORD>(r.revisedSamplingInterval + 0.5));
        }
        {
            std::lock_guard lock(mu_);
            rate_ = revised;
        }
        *pRevisedUpdateRate = revised;
        if (revised != requested)
            result = OPC_S_UNSUPPORTEDRATE;
    } else {
        std::lock_guard lock(mu_);
        *pRevisedUpdateRate = rate_;
    }
    // The active state is stored even without a connection, and the result of SetPublishingMode is
    // ignored.
    if (activeChanged) {
        {
            std::lock_guard lock(mu_);
            active_ = newActive ? 1 : 0;
        }
        if (channel && subscription) {
            ua::SetPublishingModeRequest req;
            req.publishingEnabled = newActive;
            req.subscriptionIds.push_back(subscription);
            ua::SetPublishingModeResponse resp;
            channel->Call(req, resp, server->RequestTimeout(), ua::encoding::kSetPublishingModeResponse);
        }
    }
    return result;
}

HRESULT OpcGroup::SetName(LPCWSTR szName) {
    // A null or empty name is refused; nothing here checks whether another group already has the
    // name.
    if (!szName || !*szName)
        return E_INVALIDARG;
    std::lock_guard lock(mu_);
    name_ = szName;
    return S_OK;
}

}  // namespace orvalis::opc::client
