/*
 * Presents an OPC UA server to OPC DA clients through a UaChannel. Create parses the location,
 * opens the first channel and starts Supervise, which keeps the session alive and, on loss, closes
 * the channel, tells every group, reopens until it succeeds and restores the groups. While any
 * group has a subscription, EnsurePublishing keeps kPublishDepth publish requests outstanding, and
 * OnPublish hands each notification to the group with the matching subscription id and posts the
 * next request. Browsing keeps a stack of NodeIds as the current position and caches children per
 * node. mu_ guards the channel, the groups and the publish state; browseMu_ serialises the
 * position and the child cache.
 */
#include "opc/client/server_object.h"

#include <charconv>

#include "opc/client/co_task_array.h"
#include "opc/client/da_mapping.h"
#include "opc/client/enum_string.h"
#include "opc/client/group.h"
#include "opc/ua/status.h"
#include "platform/com/unknown_object.h"

namespace orvalis::opc::client {

namespace {

constexpr std::uint32_t kObjectsFolder = 85;
constexpr std::uint32_t kHierarchicalReferences = 33;
constexpr std::uint32_t kHasProperty = 46;
constexpr std::uint32_t kServerStatus = 2256;
constexpr std::uint32_t kServerState = 2259;
// Interval between server-state reads in Supervise; the wait there wakes every two seconds, so a
// check comes up to two seconds after it is due.
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
constexpr std::uint32_t kBrowseResponse = 530;
constexpr std::uint32_t kBrowseNextResponse = 536;
constexpr std::uint32_t kReadResponse = 634;
constexpr std::uint32_t kPublishResponse = 829;
// Number of publish requests the server is kept holding at once.
constexpr int kPublishDepth = 3;

// UA attribute ids used in the reads below.
enum Attribute : std::uint32_t {
    kNodeClass = 2,
    kDescription = 5,
    kValue = 13,
    kDataType = 14,
    kAccessLevel = 17,
    kMinimumSamplingInterval = 19,
};

// The server's own property names and the DA property ids they stand for.
struct PropertyName {
    DWORD id;
    const char* name;
    const char* description;
    VARTYPE type;
};
// Matched against the browse names of a node's property variables in PropertyNodes; a DA property
// here is offered only when the node has a variable of exactly that name.
constexpr PropertyName kPropertyNames[] = {
    {OPC_PROP_IMAGEFILE, "ImageFile", "Image File", VT_BSTR},
    {OPC_PROP_OBJECTID, "ObjectId", "Object Id", VT_BSTR},
    {OPC_PROP_INDEX, "Index", "Index", VT_BSTR},
    {OPC_PROP_BROWSEKIND, "BrowseKind", "Browse Kind", VT_I4},
};
struct AttributeProperty {
    DWORD id;
    const char* description;
    VARTYPE type;
};
// DA properties answered from the node's own attributes, not from property variables; for a node
// that is not a variable only OPC_PROP_DESC is offered.
constexpr AttributeProperty kAttributeProperties[] = {
    {OPC_PROP_CDT, "Item Canonical DataType", VT_I2}, {OPC_PROP_VALUE, "Item Value", VT_VARIANT},
    {OPC_PROP_QUALITY, "Item Quality", VT_I2},        {OPC_PROP_TIME, "Item Timestamp", VT_DATE},
    {OPC_PROP_RIGHTS, "Item Access Rights", VT_I4},   {OPC_PROP_SCANRATE, "Server Scan Rate", VT_R4},
    {OPC_PROP_DESC, "Item Description", VT_BSTR},
};

}  // namespace

// ---- item ids and NodeIds ----

bool ParseNodeIdText(std::string_view text, ua::NodeId* out) {
    // Accepts only "ns=<n>;<k>=<id>" with kind 's' or 'i'. Example: "ns=2;i=1001" gives namespace
    // 2, numeric 1001; "ns=2;s=Line/Motor" gives string id "Line/Motor"; "ns=70000;i=1" fails, as
    // the namespace must fit 16 bits.
    if (text.substr(0, 3) != "ns=")
        return false;
    auto semi = text.find(';');
    // The kind letter and '=' must both follow the semicolon; the id after them may be empty.
    if (semi == std::string_view::npos || semi + 2 >= text.size() || text[semi + 2] != '=')
        return false;
    unsigned ns = 0;
    auto [p, ec] = std::from_chars(text.data() + 3, text.data() + semi, ns);
    // The whole span between "ns=" and ';' must be digits.
    if (ec != std::errc() || p != text.data() + semi || ns > 0xFFFF)
        return false;
    char kind = text[semi + 1];
    std::string_view id = text.substr(semi + 3);
    if (kind == 's') {
        *out = ua::NodeId(static_cast<std::uint16_t>(ns), std::string(id));
        return true;
    }
    if (kind == 'i') {
        std::uint32_t n = 0;
        auto [q, ec2] = std::from_chars(id.data(), id.data() + id.size(), n);
        // A numeric id must be digits to its end, so "ns=1;i=12x" is rejected.
        if (ec2 != std::errc() || q != id.data() + id.size())
            return false;
        *out = ua::NodeId(static_cast<std::uint16_t>(ns), n);
        return true;
    }
    // Other kinds are not parsed; ItemIdToNodeId then treats such text as a plain string id.
    return false;
}

// Inverse of ParseNodeIdText for numeric and string ids; every other id type is written with "b="
// and its text, which ParseNodeIdText does not read back.
std::string NodeIdText(const ua::NodeId& node) {
    std::string ns = "ns=" + std::to_string(node.ns) + ";";
    switch (node.type) {
        case ua::IdType::Numeric:
            return ns + "i=" + std::to_string(node.numeric);
        case ua::IdType::String:
            return ns + "s=" + node.text;
        default:
            return ns + "b=" + node.text;
    }
}

// Wildcards: '*' any run, '?' any one character, '#' one digit, "[set]" with ranges and '!'
// negation. A greedy scan that, on a mismatch, backtracks to the last '*'.
bool MatchFilter(std::string_view name, std::string_view filter) {
    if (filter.empty())
        return true;
    // starN and starF mark where the last '*' was met in name and filter; npos means none yet, so
    // a mismatch fails outright.
    std::size_t n = 0, f = 0, starN = std::string_view::npos, starF = 0;
    while (n < name.size()) {
        if (f < filter.size() && filter[f] == '*') {
            // A star first matches nothing; each backtrack below widens it by one character.
            starF = ++f;
            starN = n;
            continue;
        }
        bool one = false;
        if (f < filter.size()) {
            char c = filter[f];
            if (c == '?')
                one = true;
            else if (c == '#')
                one = name[n] >= '0' && name[n] <= '9';
            else if (c == '[') {
                // A '[' without a closing ']' leaves one false, so it is a mismatch and not a
                // literal '['.
                auto close = filter.find(']', f);
                if (close != std::string_view::npos) {
                    std::string_view set = filter.substr(f + 1, close - f - 1);
                    bool negate = !set.empty() && set[0] == '!';
                    if (negate)
                        set.remove_prefix(1);
                    bool in = false;
                    for (std::size_t i = 0; i < set.size(); ++i) {
                        // "a-z" is a range only when a character follows the '-'; in "ab-" the '-'
                        // is taken literally.
                        if (i + 2 < set.size() && set[i + 1] == '-') {
                            in = in || (name[n] >= set[i] && name[n] <= set[i + 2]);
                            i += 2;
                        } else {
                            in = in || name[n] == set[i];
                        }
                    }
                    // A match when membership differs from negation: with "[!0-9]" a letter
                    // matches and a digit does not.
                    if (in != negate) {
                        ++n;
                        f = close + 1;
                        continue;
                    }
                }
            } else
                one = c == name[n];
        }
        if (one) {
            ++n;
            ++f;
            continue;
        }
        if (starN == std::string_view::npos)
            return false;
        // The last '*' swallows one more name character and matching resumes just after it.
        // Example: name "abcabd" with filter "*abd" fails at 'c', then retries from name positions
        // 1, 2 and 3, where "abd" lines up.
        n = ++starN;
        f = starF;
    }
    // The name is used up, so only stars may remain: "ab" matches "ab*" but not "ab?".
    while (f < filter.size() && filter[f] == '*')
        ++f;
    return f == filter.size();
}

// Text in the "ns=...;" form names any node directly; anything else is a string id in the
// configured item namespace.
ua::NodeId OpcServer::ItemIdToNodeId(std::string_view id) const {
    ua::NodeId node;
    if (ParseNodeIdText(id, &node))
        return node;
    return ua::NodeId(options_.itemNamespace, std::string(id));
}

// Round-trips with ItemIdToNodeId: a string id in the item namespace is shown bare unless it
// starts with "ns=", which would then parse as a NodeId; those and all other nodes get the full
// text.
std::string OpcServer::NodeIdToItemId(const ua::NodeId& node) const {
    if (node.ns == options_.itemNamespace && node.type == ua::IdType::String &&
        node.text.rfind("ns=", 0) != 0)
        return node.text;
    return NodeIdText(node);
}

// ---- life ----

ComPtr<OpcServer> ServerLink::Get() {
    // Lets a group reach its server without keeping it alive; the destructor clears server under
    // this mutex, and a server whose count already reached zero yields null.
    std::lock_guard lock(mu);
    if (server && server->TryAddRef())
        return ComPtr<OpcServer>::Attach(server);
    return nullptr;
}

// Adds a reference only while the count is nonzero, so an object already being deleted is never
// revived; a failed compare_exchange_weak reloads n and the loop tries again.
bool OpcServer::TryAddRef() {
    ULONG n = refs_.load();
    while (n != 0)
        if (refs_.compare_exchange_weak(n, n + 1))
            return true;
    return false;
}

OpcServer::OpcServer(const ServerConnectionOptions& options)
    : link_(std::make_shared<ServerLink>()), options_(options) {
    link_->server = this;
    // The Objects folder is the root of the browse position; ChangeBrowsePosition never pops it.
    position_.push_back(ua::NodeId(0, kObjectsFolder));
    startTime_ = ua::Now();
}

// Unlinks first so groups can no longer reach this object, then stops and joins the supervisor,
// and only then closes the channel.
OpcServer::~OpcServer() {
    {
        std::lock_guard lock(link_->mu);
        link_->server = nullptr;
    }
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    cv_.notify_all();
    // Not joinable when Create failed before starting the supervisor.
    if (supervisor_.joinable())
        supervisor_.join();
    // The channel is moved out under mu_ and closed after the lock is released.
    std::shared_ptr<UaChannel> channel;
    {
        std::lock_guard lock(mu_);
        channel = std::move(channel_);
    }
    if (channel)
        channel->Close();
}

HRESULT OpcServer::Create(const ServerConnectionOptions& options, OpcServer** out, std::string* error) {
    *out = nullptr;
    // The object holds a reference of its own from here, so Release on each failure path deletes
    // it.
    auto* server = new OpcServer(options);
    server->AddRef();
    // "opc.tcp://host:port/path" as given, or a host with the port of the options.
    std::string location = options.location;
    server->port_ = options.port;
    if (location.rfind("opc.tcp://", 0) == 0) {
        server->endpointUrl_ = location;
        std::string rest = location.substr(10);
        std::string hostPort = rest.substr(0, rest.find('/'));
        std::string host = hostPort;
        auto colon = hostPort.rfind(':');
        if (!hostPort.empty() && hostPort[0] == '[') {
            auto close = hostPort.find(']');
            host = hostPort.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // In the bracketed form only a ':' right after ']' starts a port; colons inside the
            // brackets belong to the address.
            colon = close != std::string::npos && close + 1 < hostPort.size() && hostPort[close + 1] == ':'
                        ? close + 1
                        : std::string::npos;
        } else if (colon != std::string::npos) {
            host = hostPort.substr(0, colon);
        }
        if (colon != std::string::npos) {
            int port = 0;
            std::string p = hostPort.substr(colon + 1);
            auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
            // Parsed into an int so that a port above 65535 is caught before narrowing.
            if (ec != std::errc() || ptr != p.data() + p.size() || port <= 0 || port > 65535) {
                if (error)
                    *error = "'" + location + "' is not an endpoint URL";
                server->Release();
                return E_INVALIDARG;
            }
            server->port_ = static_cast<std::uint16_t>(port);
        }
        server->host_ = host;
    } else {
        server->host_ = location;
        // A bare host; EndpointUrlFor builds the URL from it and the port of the options.
        server->endpointUrl_ = EndpointUrlFor(location, options.port);
    }
    if (server->host_.empty()) {
        if (error)
            *error = "no server location given";
        server->Release();
        return E_INVALIDARG;
    }
    // A first connection that cannot be made fails Create as a whole; reconnecting is only done by
    // Supervise, which is not started on that path.
    HRESULT hr = server->OpenChannel(error);
    if (FAILED(hr)) {
        server->Release();
        return hr;
    }
    server->supervisor_ = std::thread([server] { server->Supervise(); });
    --server->refs_;  // the caller's QueryInterface takes the first reference
    *out = server;
    return S_OK;
}

// The lost callback captures this, and sets lost_ and wakes Supervise under mu_.
HRESULT OpcServer::OpenChannel(std::string* error) {
    auto channel = std::make_shared<UaChannel>();
    std::weak_ptr<UaChannel> weak = channel;
    HRESULT hr = channel->Open(
        host_, port_, endpointUrl_, options_.sessionName, Clock::now() + options_.connectTimeout,
        [this] {
            std::lock_guard lock(mu_);
            lost_ = true;
            cv_.notify_all();
        },
        error);
    if (FAILED(hr))
        return hr;
    // Who the server is, for GetStatus.
    WireReadRequest req;
    req.nodesToRead.push_back(WireReadValueId{ua::NodeId(0, kServerStatus), kValue, {}, 0, {}});
    ua::ReadResponse resp;
    std::string vendor;
    // A failed or unexpected status read is not an error; vendor_ then keeps its earlier value.
    if (SUCCEEDED(channel->Call(req, resp, options_.requestTimeout, kReadResponse)) &&
        resp.results.size() == 1 && resp.results[0].value.type == ua::BuiltinType::ExtensionObject &&
        resp.results[0].value.box) {
        ua::ServerStatusDataType status;
        if (ua::Unwrap(resp.results[0].value.box->extension, status)) {
            vendor = status.buildInfo.productName;
            if (!status.buildInfo.manufacturerName.empty())
                vendor = status.buildInfo.manufacturerName + (vendor.empty() ? "" : " " + vendor);
        }
    }
    // The new channel is installed together with a reset publish count and an empty
    // acknowledgement list, so no state of the previous channel is used with it.
    std::lock_guard lock(mu_);
    channel_ = std::move(channel);
    lost_ = false;
    publishInFlight_ = 0;
    acks_.clear();
    if (!vendor.empty())
        vendor_ = vendor;
    return S_OK;
}

// Returns a copy, so the caller keeps the channel alive while using it outside mu_.
std::shared_ptr<UaChannel> OpcServer::Channel() {
    std::lock_guard lock(mu_);
    return channel_;
}

// Watches the session: renews the channel's token, notices a server that went away, and
// reconnects until it is back, restoring every group on the new session.
void OpcServer::Supervise() {
    // mu_ is held whenever the loop waits; it is released around every network call and every call
    // into a group.
    std::unique_lock lock(mu_);
    auto lastCheck = Clock::now();
    for (;;) {
        // Wakes every two seconds to renew the token and check the server, or at once when the
        // channel reports loss or the destructor sets stop_.
        cv_.wait_for(lock, std::chrono::seconds(2), [&] { return stop_ || lost_; });
        if (stop_)
            return;
        if (!lost_) {
            auto channel = channel_;
            lock.unlock();
            if (channel)
                channel->RenewIfDue();
            // Now and then a read of the server's state: it keeps a session without
            // subscriptions alive, and finds a server that went silent without closing the
            // connection (a host that went down) or forgot the session.
            if (channel && Clock::now() - lastCheck >= kKeepAliveEvery) {
                lastCheck = Clock::now();
                WireReadRequest req;
                req.nodesToRead.push_back(WireReadValueId{ua::NodeId(0, kServerState), kValue, {}, 0, {}});
                ua::ReadResponse resp;
                HRESULT hr = channel->Call(req, resp, options_.requestTimeout, kReadResponse);
                // Only the upper 16 bits of a UA status code name the condition; the lower bits
                // are flags.
                auto code = resp.responseHeader.serviceResult & 0xFFFF0000u;
                bool gone = hr == OPCCLIENT_E_TIMEOUT || hr == RPC_E_DISCONNECTED ||
                            (SUCCEEDED(hr) && (code == ua::status::BadSessionIdInvalid ||
                                               code == ua::status::BadSessionClosed ||
                                               code == ua::status::BadSessionNotActivated));
                lock.lock();
                // Loss is marked only if channel_ is still the channel that was checked, so a late
                // failure of a replaced channel does not tear down its successor.
                if (gone && channel_ == channel)
                    lost_ = true;
                continue;
            }
            lock.lock();
            continue;
        }
        // Lost: every group reports the gap, then we try again until the server answers.
        auto old = std::move(channel_);
        std::vector<ComPtr<OpcGroup>> groups;
        // Groups are collected with a reference under mu_ and called with it released; TryAddRef
        // skips a group already being destroyed.
        for (auto& [h, g] : groups_)
            if (g->TryAddRef())
                groups.push_back(ComPtr<OpcGroup>::Attach(g));
        lock.unlock();
        if (old)
            old->Close();
        for (auto& g : groups)
            g->ConnectionLost();
        groups.clear();
        // Retries every reconnectInterval; the wait is on cv_, so the destructor's stop_ cuts it
        // short.
        for (;;) {
            std::string error;
            if (SUCCEEDED(OpenChannel(&error)))
                break;
            lock.lock();
            bool stopped = cv_.wait_for(lock, options_.reconnectInterval, [&] { return stop_; });
            lock.unlock();
            if (stopped)
                return;
        }
        // Collected again, since groups may have been added or removed while the server was away.
        lock.lock();
        for (auto& [h, g] : groups_)
            if (g->TryAddRef())
                groups.push_back(ComPtr<OpcGroup>::Attach(g));
        lock.unlock();
        for (auto& g : groups)
            g->Restore();
        groups.clear();
        // Restored groups may hold subscriptions again; publish requests start over on the new
        // channel.
        EnsurePublishing();
        lock.lock();
    }
}

// Tops outstanding publish requests up to kPublishDepth. The count is raised under mu_ before
// anything is posted, so two concurrent callers do not both send the same missing requests.
// Example: with 1 in flight, 2 are counted and posted; with 3, none.
void OpcServer::EnsurePublishing() {
    std::shared_ptr<UaChannel> channel;
    int missing = 0;
    {
        std::lock_guard lock(mu_);
        bool any = false;
        for (auto& [h, g] : groups_)
            any = any || g->SubscriptionId() != 0;
        // Without any subscription nothing is posted, since OnPublish would stop the chain on
        // BadNoSubscription anyway.
        if (!any || !channel_)
            return;
        missing = kPublishDepth - publishInFlight_;
        if (missing > 0)
            publishInFlight_ += missing;
        channel = channel_;
    }
    for (int i = 0; i < missing; ++i)
        PostPublish(channel);
}

void OpcServer::PostPublish(const std::shared_ptr<UaChannel>& channel) {
    ua::PublishRequest req;
    {
        std::lock_guard lock(mu_);
        // Every pending acknowledgement goes into this request and acks_ is left empty.
        req.subscriptionAcknowledgements.swap(acks_);
    }
    std::weak_ptr<UaChannel> weak = channel;
    // The callback holds only a weak pointer, so a reply after the channel is gone is ignored;
    // publishInFlight_ is then not lowered, and OpenChannel resets it for the new channel.
    bool sent = channel->Post(req, [this, weak](Reply& reply) {
        auto ch = weak.lock();
        if (!ch)
            return;
        OnPublish(reply);
    });
    if (!sent) {
        std::lock_guard lock(mu_);
        --publishInFlight_;
    }
}

// A publish response (network thread): its notifications go to their group, and another
// request takes the place of the one answered.
void OpcServer::OnPublish(Reply& reply) {
    ua::PublishResponse resp;
    HRESULT hr = UaChannel::DecodeReply(reply, resp, kPublishResponse);
    bool again = SUCCEEDED(hr);
    std::shared_ptr<UaChannel> channel;
    ComPtr<OpcGroup> group;
    {
        std::lock_guard lock(mu_);
        // The answered request leaves the count whether or not it decoded.
        --publishInFlight_;
        if (again) {
            // BadTimeout is the one bad result that still posts another request.
            auto code = resp.responseHeader.serviceResult & 0xFFFF0000u;
            // Without subscriptions, or with enough requests queued, the server answers at
            // once: asking again would only spin.
            if (code == ua::status::BadNoSubscription || code == ua::status::BadTooManyPublishRequests ||
                (ua::status::IsBad(code) && code != ua::status::BadTimeout))
                again = false;
        }
        if (SUCCEEDED(hr) && resp.subscriptionId != 0) {
            // An empty notification message is not acknowledged; a filled one is acknowledged in
            // the next request PostPublish sends.
            if (!resp.notificationMessage.notificationData.empty())
                acks_.push_back({resp.subscriptionId, resp.notificationMessage.sequenceNumber});
            // The first group with this subscription id gets the message.
            for (auto& [h, g] : groups_)
                if (g->SubscriptionId() == resp.subscriptionId && g->TryAddRef()) {
                    group = ComPtr<OpcGroup>::Attach(g);
                    break;
                }
        }
        channel = channel_;
        // Without a channel, or with the chain stopped, the count stays lowered; EnsurePublishing
        // after a reconnect or a new group fills it again.
        if (again && channel) {
            ++publishInFlight_;
        } else {
            again = false;
        }
    }
    // The next request first, so the server always holds one while this one is handled.
    if (again)
        PostPublish(channel);
    // The group is called after mu_ is released, through its own reference.
    if (group)
        group->OnNotification(resp.notificationMessage);
}

void OpcServer::UnregisterGroup(OpcGroup* group) {
    std::lock_guard lock(mu_);
    auto it = groups_.find(group->ServerHandle());
    // Erases only when the handle still maps to this very object, so a group that RemoveGroup
    // already took out changes nothing.
    if (it != groups_.end() && it->second == group)
        groups_.erase(it);
}

// ---- IUnknown ----

HRESULT OpcServer::QueryInterface(REFIID riid, void** ppv) {
    return QueryInterfaceOf<Exposes<IOPCServer, IID_IOPCServer>,
                            Exposes<IOPCBrowseServerAddressSpace, IID_IOPCBrowseServerAddressSpace>,
                            Exposes<IOPCItemProperties, IID_IOPCItemProperties>>(this, riid, ppv);
}

// Deletes at zero; TryAddRef cannot raise a count that reached zero, so no reference is handed out
// afterwards.
ULONG OpcServer::Release() {
    ULONG n = --refs_;
    if (n == 0)
        delete this;
    return n;
}

// ---- IOPCServer ----

HRESULT OpcServer::AddGroup(LPCWSTR szName, BOOL bActive, DWORD dwRequestedUpdateRate, OPCHANDLE hClientGroup,
                            LONG* pTimeBias, FLOAT* pPercentDeadband, DWORD dwLCID, OPCHANDLE* phServerGroup,
                            DWORD* pRevisedUpdateRate, REFIID riid, IUnknown** ppUnk) {
    if (!phServerGroup || !pRevisedUpdateRate || !ppUnk)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    // A deadband outside 0 to 100 is rejected before anything is created.
    if (pPercentDeadband && (*pPercentDeadband < 0 || *pPercentDeadband > 100))
        return E_INVALIDARG;
    std::string name = szName ? szName : "";
    OPCHANDLE handle;
    {
        std::lock_guard lock(mu_);
        // Names are unique among groups; an empty name becomes "Group" plus the handle, so handle
        // 3 gives "Group3".
        if (!name.empty())
            for (auto& [h, g] : groups_)
                if (g->Name() == name)
                    return OPC_E_DUPLICATENAME;
        // Each new handle is one higher than the last.
        handle = ++nextGroup_;
        if (name.empty())
            name = "Group" + std::to_string(handle);
    }
    auto group = ComPtr<OpcGroup>::Attach(new OpcGroup(link_, handle, name, bActive, dwRequestedUpdateRate,
                                                       hClientGroup, pTimeBias ? *pTimeBias : 0,
                                                       pPercentDeadband ? *pPercentDeadband : 0.0f, dwLCID));
    group->AddRef();
    DWORD revised = dwRequestedUpdateRate;
    // Start may revise the rate; a group that fails to start is never registered.
    HRESULT hr = group->Start(&revised);
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard lock(mu_);
        // Registered before EnsurePublishing so that a subscription made in Start counts toward
        // publishing.
        groups_[handle] = group.Get();
    }
    EnsurePublishing();
    hr = group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
    if (FAILED(hr)) {
        group->Stop();
        return hr;
    }
    *phServerGroup = handle;
    *pRevisedUpdateRate = revised;
    // OPC_S_UNSUPPORTEDRATE is a success code telling the client the revised rate differs from the
    // one asked for.
    return revised != dwRequestedUpdateRate ? OPC_S_UNSUPPORTEDRATE : S_OK;
}

HRESULT OpcServer::GetErrorString(HRESULT dwError, LCID dwLocale, LPWSTR* ppString) {
    if (!ppString)
        return E_INVALIDARG;
    const char* text = nullptr;
    // dwLocale is not used; the texts are English, and an unlisted code falls back to HResultName.
    switch (dwError) {
        case S_OK:
            text = "The operation succeeded.";
            break;
        case S_FALSE:
            text = "The operation succeeded with some errors.";
            break;
        case OPC_E_INVALIDHANDLE:
            text = "The value of the handle is invalid.";
            break;
        case OPC_E_BADTYPE:
            text =
                "The server cannot convert the data between the requested data type and the canonical data "
                "type.";
            break;
        case OPC_E_BADRIGHTS:
            text = "The item's access rights do not allow the operation.";
            break;
        case OPC_E_UNKNOWNITEMID:
            text = "The item is no longer available in the server address space.";
            break;
        case OPC_E_INVALIDITEMID:
            text = "The item definition does not conform to the server's syntax.";
            break;
        case OPC_E_RANGE:
            text = "The value was out of range.";
            break;
        case OPC_E_DUPLICATENAME:
            text = "Duplicate name not allowed.";
            break;
        case OPC_S_UNSUPPORTEDRATE:
            text =
                "The server does not support the requested data rate but will use the closest available "
                "rate.";
            break;
        case DISP_E_TYPEMISMATCH:
            text = "The value does not convert to the item's type.";
            break;
        case DISP_E_OVERFLOW:
            text = "The value is out of the range of the item's type.";
            break;
        case RPC_E_DISCONNECTED:
            text = "The connection to the server is lost; it is being restored.";
            break;
        case OPCCLIENT_E_HOSTNOTFOUND:
            text = "The host name could not be resolved.";
            break;
        case OPCCLIENT_E_UNAVAILABLE:
            text = "The server is unavailable.";
            break;
        case OPCCLIENT_E_TIMEOUT:
            text = "The server did not answer in time.";
            break;
        default:
            break;
    }
    *ppString = CoTaskStrDup(text ? std::string(text) : HResultName(dwError));
    return S_OK;
}

HRESULT OpcServer::GetGroupByName(LPCWSTR szName, REFIID riid, IUnknown** ppUnk) {
    if (!szName || !ppUnk)
        return E_INVALIDARG;
    *ppUnk = nullptr;
    ComPtr<OpcGroup> group;
    {
        std::lock_guard lock(mu_);
        for (auto& [h, g] : groups_)
            if (g->Name() == szName && g->TryAddRef()) {
                group = ComPtr<OpcGroup>::Attach(g);
                break;
            }
    }
    if (!group)
        return E_INVALIDARG;
    return group->QueryInterface(riid, reinterpret_cast<void**>(ppUnk));
}

HRESULT OpcServer::GetStatus(OPCSERVERSTATUS** ppServerStatus) {
    if (!ppServerStatus)
        return E_INVALIDARG;
    // Always returns S_OK with a status. The state stays OPC_STATUS_COMM_FAULT when there is no
    // live channel or the read fails, and the times are local until the server reports its own.
    auto* s = CoTaskArray<OPCSERVERSTATUS>(1);
    s->ftStartTime = FileTimeOf(startTime_);
    s->ftCurrentTime = FileTimeOf(ua::Now());
    std::shared_ptr<UaChannel> channel;
    std::string vendor;
    {
        std::lock_guard lock(mu_);
        channel = channel_;
        s->dwGroupCount = static_cast<DWORD>(groups_.size());
        vendor = vendor_;
    }
    s->dwServerState = OPC_STATUS_COMM_FAULT;
    if (channel && channel->Alive()) {
        WireReadRequest req;
        req.nodesToRead.push_back(WireReadValueId{ua::NodeId(0, kServerStatus), kValue, {}, 0, {}});
        ua::ReadResponse resp;
        if (SUCCEEDED(channel->Call(req, resp, options_.requestTimeout, kReadResponse)) &&
            resp.results.size() == 1 && resp.results[0].value.box) {
            ua::ServerStatusDataType status;
            if (ua::Unwrap(resp.results[0].value.box->extension, status)) {
                // UA's Running is 0; DA's OPC_STATUS_RUNNING 1, FAILED 2, NOCONFIG 3, SUSPENDED 4, TEST 5.
                static constexpr DWORD kStates[] = {
                    OPC_STATUS_RUNNING, OPC_STATUS_FAILED, OPC_STATUS_NOCONFIG,   OPC_STATUS_SUSPENDED,
                    OPC_STATUS_FAILED,  OPC_STATUS_TEST,   OPC_STATUS_COMM_FAULT, OPC_STATUS_FAILED};
                // Example: UA state 0 gives OPC_STATUS_RUNNING and 3 gives OPC_STATUS_SUSPENDED;
                // anything outside 0 to 7 gives OPC_STATUS_FAILED.
                s->dwServerState =
                    status.state >= 0 && status.state < 8 ? kStates[status.state] : OPC_STATUS_FAILED;
                if (status.startTime)
                    s->ftStartTime = FileTimeOf(status.startTime);
                if (status.currentTime)
                    s->ftCurrentTime = FileTimeOf(status.currentTime);
                unsigned v[3] = {0, 0, 0};
                // Example: "1.4.372" gives major 1, minor 4, build 372; parts that do not parse
                // stay 0.
                std::sscanf(status.buildInfo.softwareVersion.c_str(), "%u.%u.%u", &v[0], &v[1], &v[2]);
                s->wMajorVersion = static_cast<WORD>(v[0]);
                s->wMinorVersion = static_cast<WORD>(v[1]);
                s->wBuildNumber = static_cast<WORD>(v[2]);
            } else {
                // A result that does not unwrap still shows the server answered, so it counts as
                // running.
                s->dwServerState = OPC_STATUS_RUNNING;
            }
        }
    }
    s->szVendorInfo = CoTaskStrDup(vendor);
    *ppServerStatus = s;
    return S_OK;
}

// bForce is not used. The entry is erased even for a group already being destroyed, and Stop runs
// outside mu_.
HRESULT OpcServer::RemoveGroup(OPCHANDLE hServerGroup, BOOL bForce) {
    ComPtr<OpcGroup> group;
    {
        std::lock_guard lock(mu_);
        auto it = groups_.find(hServerGroup);
        if (it == groups_.end())
            return E_INVALIDARG;
        if (it->second->TryAddRef())
            group = ComPtr<OpcGroup>::Attach(it->second);
        groups_.erase(it);
    }
    if (group)
        group->Stop();
    return S_OK;
}

// ---- browsing ----

HRESULT OpcServer::ReadAttributes(const std::vector<WireReadValueId>& ids, double maxAge,
                                  std::vector<ua::DataValue>* out) {
    // One request for all ids; the size check keeps the results parallel to ids, so callers index
    // values by position.
    auto channel = Channel();
    if (!channel)
        return RPC_E_DISCONNECTED;
    WireReadRequest req;
    // A maxAge of 0 asks the server for fresh values; GetItemProperties passes 1e9 to accept
    // cached ones.
    req.maxAge = maxAge;
    req.nodesToRead = ids;
    ua::ReadResponse resp;
    HRESULT hr = channel->Call(req, resp, options_.requestTimeout, kReadResponse);
    if (FAILED(hr))
        return hr;
    if (ua::status::IsBad(resp.responseHeader.serviceResult))
        return E_FAIL;
    if (resp.results.size() != ids.size())
        return OPCCLIENT_E_PROTOCOL;
    *out = std::move(resp.results);
    return S_OK;
}

// Follows continuation points until the server sends none, appending to out, which is not cleared
// first.
HRESULT OpcServer::BrowseAll(const ua::BrowseDescription& what, std::vector<ua::ReferenceDescription>* out) {
    auto channel = Channel();
    if (!channel)
        return RPC_E_DISCONNECTED;
    ua::BrowseRequest req;
    req.nodesToBrowse.push_back(what);
    ua::BrowseResponse resp;
    HRESULT hr = channel->Call(req, resp, options_.requestTimeout, kBrowseResponse);
    if (FAILED(hr))
        return hr;
    if (ua::status::IsBad(resp.responseHeader.serviceResult) || resp.results.size() != 1)
        return E_FAIL;
    ua::BrowseResult result = std::move(resp.results[0]);
    for (;;) {
        if (ua::status::IsBad(result.statusCode))
            return StatusToResult(result.statusCode) == S_OK ? E_FAIL : StatusToResult(result.statusCode);
        for (auto& r : result.references)
            out->push_back(std::move(r));
        if (result.continuationPoint.empty())
            return S_OK;
        ua::BrowseNextRequest next;
        next.continuationPoints.push_back(result.continuationPoint);
        ua::BrowseNextResponse nextResp;
        hr = channel->Call(next, nextResp, options_.requestTimeout, kBrowseNextResponse);
        if (FAILED(hr))
            return hr;
        if (ua::status::IsBad(nextResp.responseHeader.serviceResult) || nextResp.results.size() != 1)
            return E_FAIL;
        result = std::move(nextResp.results[0]);
    }
}

// Folders (objects) and items (variables) below a node; properties and the standard
// namespace's own objects (the Server object) are not part of the item space.
HRESULT OpcServer::Children(const ua::NodeId& node, bool fresh, std::vector<Child>** out) {
    // Cached per node under NodeIdText; fresh forces a new browse that replaces the entry. The
    // pointer handed out refers to the cache entry.
    std::string key = NodeIdText(node);
    auto cached = childCache_.find(key);
    if (!fresh && cached != childCache_.end()) {
        *out = &cached->second;
        return S_OK;
    }
    ua::BrowseDescription what;
    what.nodeId = node;
    what.browseDirection = 0;
    what.referenceTypeId = ua::NodeId(0, kHierarchicalReferences);
    what.includeSubtypes = true;
    what.nodeClassMask = 1 | 2;  // Object, Variable
    what.resultMask = 0x3F;
    std::vector<ua::ReferenceDescription> refs;
    HRESULT hr = BrowseAll(what, &refs);
    if (FAILED(hr))
        return hr;
    std::vector<Child> children;
    for (auto& r : refs) {
        // Skips property references, nodes on other servers and nodes in namespace 0.
        if (r.referenceTypeId.Is(kHasProperty) || r.nodeId.serverIndex != 0 || r.nodeId.nodeId.ns == 0)
            continue;
        if (r.nodeClass != 1 && r.nodeClass != 2)
            continue;
        // Objects (class 1) become branches, variables leaves.
        children.push_back(Child{r.browseName.name, r.nodeId.nodeId, r.nodeClass == 1});
    }
    auto& slot = childCache_[key];
    slot = std::move(children);
    *out = &slot;
    return S_OK;
}

HRESULT OpcServer::QueryOrganization(OPCNAMESPACETYPE* pNameSpaceType) {
    if (!pNameSpaceType)
        return E_INVALIDARG;
    *pNameSpaceType = OPC_NS_HIERARCHIAL;
    return S_OK;
}

HRESULT OpcServer::FindChild(const std::string& name, Child* out) {
    std::vector<Child>* children = nullptr;
    // The cached list is tried first and a fresh browse only when the name is not in it.
    HRESULT hr = Children(position_.back(), false, &children);
    if (FAILED(hr))
        return hr;
    for (const auto& c : *children)
        if (c.name == name) {
            *out = c;
            return S_OK;
        }
    // The server may have changed since the last look.
    hr = Children(position_.back(), true, &children);
    if (FAILED(hr))
        return hr;
    for (const auto& c : *children)
        if (c.name == name) {
            *out = c;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT OpcServer::ChangeBrowsePosition(OPCBROWSEDIRECTION dwBrowseDirection, LPCWSTR szString) {
    std::lock_guard lock(browseMu_);
    std::string name = szString ? szString : "";
    switch (dwBrowseDirection) {
        case OPC_BROWSE_UP:
            // The root cannot be left, so up from the root is E_FAIL.
            if (position_.size() <= 1)
                return E_FAIL;
            position_.pop_back();
            return S_OK;
        case OPC_BROWSE_DOWN: {
            Child c;
            HRESULT hr = FindChild(name, &c);
            if (FAILED(hr))
                return hr;
            // A leaf cannot become the position.
            if (!c.branch)
                return E_INVALIDARG;
            position_.push_back(c.node);
            return S_OK;
        }
        case OPC_BROWSE_TO: {
            if (name.empty()) {
                // An empty name returns to the root.
                position_.resize(1);
                return S_OK;
            }
            ua::NodeId node = ItemIdToNodeId(name);
            std::vector<ua::DataValue> values;
            HRESULT hr = ReadAttributes({WireReadValueId{node, kNodeClass, {}, 0, {}}}, 0, &values);
            if (FAILED(hr))
                return hr;
            // Only objects (NodeClass 1) can be browse positions.
            if (ua::status::IsBad(values[0].status) || values[0].value.i != 1)
                return E_INVALIDARG;
            // The path from the top, found by walking the parents up.
            std::vector<ua::NodeId> path{node};
            // Walks inverse hierarchical references, taking the first parent each step, for at
            // most 64 steps; a walk that stops short gets the Objects folder put on top. Example:
            // M under Plant under Objects gives path M, Plant, Objects, reversed into the
            // position.
            for (int depth = 0; depth < 64 && !path.back().Is(kObjectsFolder); ++depth) {
                ua::BrowseDescription what;
                what.nodeId = path.back();
                what.browseDirection = 1;
                what.referenceTypeId = ua::NodeId(0, kHierarchicalReferences);
                what.includeSubtypes = true;
                what.nodeClassMask = 1;
                what.resultMask = 0x3F;
                std::vector<ua::ReferenceDescription> refs;
                if (FAILED(BrowseAll(what, &refs)) || refs.empty())
                    break;
                path.push_back(refs[0].nodeId.nodeId);
            }
            if (!path.back().Is(kObjectsFolder))
                path.push_back(ua::NodeId(0, kObjectsFolder));
            position_.assign(path.rbegin(), path.rend());
            return S_OK;
        }
        default:
            return E_INVALIDARG;
    }
}

HRESULT OpcServer::BrowseOPCItemIDs(OPCBROWSETYPE dwBrowseFilterType, LPCWSTR szFilterCriteria,
                                    VARTYPE vtDataTypeFilter, DWORD dwAccessRightsFilter,
                                    IEnumString** ppIEnumString) {
    if (!ppIEnumString)
        return E_INVALIDARG;
    *ppIEnumString = nullptr;
    // Any other browse type is rejected before the lock is taken.
    if (dwBrowseFilterType != OPC_BRANCH && dwBrowseFilterType != OPC_LEAF && dwBrowseFilterType != OPC_FLAT)
        return E_INVALIDARG;
    std::string filter = szFilterCriteria ? szFilterCriteria : "";
    std::lock_guard lock(browseMu_);
    struct Found {
        std::string text;  // the name, or the item id for OPC_FLAT
        ua::NodeId node;
    };
    std::vector<Found> found;
    // Flat browsing walks the whole subtree below the position depth first, with fresh browses,
    // over at most 100000 nodes, and yields item ids of the leaves whose names match; branch names
    // are not filtered.
    if (dwBrowseFilterType == OPC_FLAT) {
        std::vector<ua::NodeId> todo{position_.back()};
        std::size_t visited = 0;
        while (!todo.empty() && visited < 100000) {
            ua::NodeId node = std::move(todo.back());
            todo.pop_back();
            ++visited;
            std::vector<Child>* children = nullptr;
            HRESULT hr = Children(node, true, &children);
            if (FAILED(hr))
                return hr;
            for (const auto& c : *children) {
                if (c.branch)
                    todo.push_back(c.node);
                else if (MatchFilter(c.name, filter))
                    found.push_back({NodeIdToItemId(c.node), c.node});
            }
        }
    } else {
        std::vector<Child>* children = nullptr;
        HRESULT hr = Children(position_.back(), true, &children);
        if (FAILED(hr))
            return hr;
        // Branch and leaf browsing look at the current level only and yield names.
        for (const auto& c : *children)
            if (c.branch == (dwBrowseFilterType == OPC_BRANCH) && MatchFilter(c.name, filter))
                found.push_back({c.name, c.node});
    }
    // Type and access filters apply to items, by their attributes.
    if (dwBrowseFilterType != OPC_BRANCH && (vtDataTypeFilter != VT_EMPTY || dwAccessRightsFilter != 0) &&
        !found.empty()) {
        // Two reads per item, data type then access level, so item i has its values at 2i and
        // 2i+1.
        std::vector<WireReadValueId> ids;
        for (const auto& f : found) {
            ids.push_back(WireReadValueId{f.node, kDataType, {}, 0, {}});
            ids.push_back(WireReadValueId{f.node, kAccessLevel, {}, 0, {}});
        }
        std::vector<ua::DataValue> values;
        HRESULT hr = ReadAttributes(ids, 0, &values);
        if (FAILED(hr))
            return hr;
        std::vector<Found> kept;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& type = values[2 * i];
            const auto& access = values[2 * i + 1];
            VARTYPE vt = type.value.type == ua::BuiltinType::NodeId && type.value.box
                             ? DataTypeToVarType(type.value.box->nodeId)
                             : VARTYPE{VT_EMPTY};
            DWORD rights = AccessRightsOf(static_cast<std::uint8_t>(access.value.u));
            if (vtDataTypeFilter != VT_EMPTY && vt != vtDataTypeFilter)
                continue;
            // Every requested rights bit must be present, not just one.
            if (dwAccessRightsFilter != 0 && (rights & dwAccessRightsFilter) != dwAccessRightsFilter)
                continue;
            kept.push_back(std::move(found[i]));
        }
        found = std::move(kept);
    }
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& f : found)
        names.push_back(std::move(f.text));
    bool empty = names.empty();
    *ppIEnumString = new StringEnum(std::move(names));
    (*ppIEnumString)->AddRef();
    // With nothing found the client still gets an enumerator, empty, and S_FALSE.
    return empty ? S_FALSE : S_OK;
}

HRESULT OpcServer::GetItemID(LPWSTR szItemDataID, LPWSTR* szItemID) {
    if (!szItemID)
        return E_INVALIDARG;
    *szItemID = nullptr;
    std::lock_guard lock(browseMu_);
    std::string name = szItemDataID ? szItemDataID : "";
    // An empty name gives the item id of the current position, or an empty string at the root.
    if (name.empty()) {
        *szItemID = CoTaskStrDup(position_.size() == 1 ? std::string() : NodeIdToItemId(position_.back()));
        return S_OK;
    }
    Child c;
    HRESULT hr = FindChild(name, &c);
    if (FAILED(hr))
        return hr;
    *szItemID = CoTaskStrDup(NodeIdToItemId(c.node));
    return S_OK;
}

HRESULT OpcServer::BrowseAccessPaths(LPCWSTR, IEnumString** ppIEnumString) {
    if (ppIEnumString)
        *ppIEnumString = nullptr;
    // Access paths are not supported.
    return E_NOTIMPL;
}

// ---- properties ----

// The property variables of a node that stand for DA properties, by id.
HRESULT OpcServer::PropertyNodes(const ua::NodeId& node, std::map<DWORD, ua::NodeId>* out) {
    // Only property variables whose browse names are in kPropertyNames are mapped; out is added
    // to, not cleared.
    ua::BrowseDescription what;
    what.nodeId = node;
    what.browseDirection = 0;
    what.referenceTypeId = ua::NodeId(0, kHasProperty);
    what.includeSubtypes = true;
    what.nodeClassMask = 2;
    what.resultMask = 0x3F;
    std::vector<ua::ReferenceDescription> refs;
    HRESULT hr = BrowseAll(what, &refs);
    if (FAILED(hr))
        return hr;
    for (const auto& r : refs)
        for (const auto& p : kPropertyNames)
            if (r.browseName.name == p.name)
                (*out)[p.id] = r.nodeId.nodeId;
    return S_OK;
}

HRESULT OpcServer::QueryAvailableProperties(LPWSTR szItemID, DWORD* pdwCount, DWORD** ppPropertyIDs,
                                            LPWSTR** ppDescriptions, VARTYPE** ppvtDataTypes) {
    if (!szItemID || !pdwCount || !ppPropertyIDs || !ppDescriptions || !ppvtDataTypes)
        return E_INVALIDARG;
    *pdwCount = 0;
    *ppPropertyIDs = nullptr;
    *ppDescriptions = nullptr;
    *ppvtDataTypes = nullptr;
    ua::NodeId node = ItemIdToNodeId(szItemID);
    std::vector<ua::DataValue> values;
    HRESULT hr = ReadAttributes({WireReadValueId{node, kNodeClass, {}, 0, {}}}, 0, &values);
    if (FAILED(hr))
        return hr;
    if (ua::status::IsBad(values[0].status))
        return OPC_E_UNKNOWNITEMID;
    // NodeClass 2 is Variable; for other nodes only the description attribute property is listed.
    bool variable = values[0].value.i == 2;
    std::map<DWORD, ua::NodeId> props;
    hr = PropertyNodes(node, &props);
    if (FAILED(hr))
        return hr;
    std::vector<std::tuple<DWORD, std::string, VARTYPE>> list;
    for (const auto& a : kAttributeProperties)
        if (variable || a.id == OPC_PROP_DESC)
            list.emplace_back(a.id, a.description, a.type);
    for (const auto& p : kPropertyNames)
        if (props.count(p.id))
            list.emplace_back(p.id, p.description, p.type);
    *pdwCount = static_cast<DWORD>(list.size());
    *ppPropertyIDs = CoTaskArray<DWORD>(list.size());
    *ppDescriptions = CoTaskArray<LPWSTR>(list.size());
    *ppvtDataTypes = CoTaskArray<VARTYPE>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        (*ppPropertyIDs)[i] = std::get<0>(list[i]);
        (*ppDescriptions)[i] = CoTaskStrDup(std::get<1>(list[i]));
        (*ppvtDataTypes)[i] = std::get<2>(list[i]);
    }
    return S_OK;
}

HRESULT OpcServer::GetItemProperties(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs, VARIANT** ppvData,
                                     HRESULT** ppErrors) {
    if (!szItemID || !ppvData || !ppErrors || (dwCount && !pdwPropertyIDs))
        return E_INVALIDARG;
    *ppvData = nullptr;
    *ppErrors = nullptr;
    ua::NodeId node = ItemIdToNodeId(szItemID);
    // The attributes behind properties 1 to 6 and 5000, and the node's class, in one read.
    static constexpr std::uint32_t kAttrs[] = {kNodeClass,   kDataType,    kValue,
                                               kAccessLevel, kDescription, kMinimumSamplingInterval};
    // The Value attribute is read only when value, quality or time is asked for, so a request
    // without them does not fetch the value.
    bool wantsValue = false;
    for (DWORD i = 0; i < dwCount; ++i)
        wantsValue = wantsValue || pdwPropertyIDs[i] == OPC_PROP_VALUE ||
                     pdwPropertyIDs[i] == OPC_PROP_QUALITY || pdwPropertyIDs[i] == OPC_PROP_TIME;
    std::vector<WireReadValueId> ids;
    for (auto a : kAttrs)
        if (a != kValue || wantsValue)
            ids.push_back(WireReadValueId{node, a, {}, 0, {}});
    std::vector<ua::DataValue> values;
    HRESULT hr = ReadAttributes(ids, 1e9, &values);
    if (FAILED(hr))
        return hr;
    // Looks up a result by attribute id; only kValue can be missing, and quality and time can rely
    // on it, since asking for either adds kValue.
    auto attr = [&](std::uint32_t id) -> const ua::DataValue* {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i].attributeId == id)
                return &values[i];
        return nullptr;
    };
    if (ua::status::IsBad(attr(kNodeClass)->status))
        return OPC_E_UNKNOWNITEMID;
    bool variable = attr(kNodeClass)->value.i == 2;
    std::map<DWORD, ua::NodeId> props;
    bool wantsNodes = false;
    // Ids above OPC_PROP_DESC are served from property variables, which need a browse and a second
    // read.
    for (DWORD i = 0; i < dwCount; ++i)
        wantsNodes = wantsNodes || pdwPropertyIDs[i] > OPC_PROP_DESC;
    std::vector<ua::DataValue> propValues;
    std::vector<DWORD> propIds;
    if (wantsNodes) {
        hr = PropertyNodes(node, &props);
        if (FAILED(hr))
            return hr;
        std::vector<WireReadValueId> pids;
        for (DWORD i = 0; i < dwCount; ++i)
            if (auto it = props.find(pdwPropertyIDs[i]); it != props.end()) {
                pids.push_back(WireReadValueId{it->second, kValue, {}, 0, {}});
                propIds.push_back(pdwPropertyIDs[i]);
            }
        if (!pids.empty()) {
            hr = ReadAttributes(pids, 1e9, &propValues);
            if (FAILED(hr))
                return hr;
        }
    }
    // One entry per requested id, in request order.
    auto* data = CoTaskArray<VARIANT>(dwCount);
    auto* errors = CoTaskArray<HRESULT>(dwCount);
    bool allGood = true;
    for (DWORD i = 0; i < dwCount; ++i) {
        VARIANT& v = data[i];
        HRESULT& e = errors[i];
        e = S_OK;
        const DWORD pid = pdwPropertyIDs[i];
        auto good = [](const ua::DataValue* d) { return d && !ua::status::IsBad(d->status); };
        // Properties from OPC_PROP_CDT to OPC_PROP_SCANRATE exist only for variables.
        if (pid >= OPC_PROP_CDT && pid <= OPC_PROP_SCANRATE && !variable) {
            e = OPC_E_INVALIDPID;
        } else if (pid == OPC_PROP_CDT) {
            const auto* d = attr(kDataType);
            if (good(d) && d->value.box) {
                v.vt = VT_I2;
                v.iVal = static_cast<std::int16_t>(DataTypeToVarType(d->value.box->nodeId));
            } else
                e = E_FAIL;
        } else if (pid == OPC_PROP_VALUE) {
            const auto* d = attr(kValue);
            // A good status without a value leaves the VARIANT as allocated and the entry S_OK.
            if (d && d->hasValue)
                ValueFromUa(d->value, &v);
            else if (!good(d))
                e = E_FAIL;
        } else if (pid == OPC_PROP_QUALITY) {
            v.vt = VT_I2;
            v.iVal = static_cast<std::int16_t>(StatusToQuality(attr(kValue)->status));
        } else if (pid == OPC_PROP_TIME) {
            const auto* d = attr(kValue);
            v.vt = VT_DATE;
            // Prefers the source timestamp, then the server timestamp, then the local time.
            v.date =
                OleDateOf(d->hasSourceTimestamp ? d->sourceTimestamp
                                                : (d->hasServerTimestamp ? d->serverTimestamp : ua::Now()));
        } else if (pid == OPC_PROP_RIGHTS) {
            const auto* d = attr(kAccessLevel);
            if (good(d)) {
                v.vt = VT_I4;
                v.lVal = static_cast<LONG>(AccessRightsOf(static_cast<std::uint8_t>(d->value.u)));
            } else
                e = E_FAIL;
        } else if (pid == OPC_PROP_SCANRATE) {
            const auto* d = attr(kMinimumSamplingInterval);
            if (good(d) && d->value.type == ua::BuiltinType::Double) {
                v.vt = VT_R4;
                v.fltVal = static_cast<float>(d->value.d);
            } else
                e = OPC_E_INVALIDPID;
        } else if (pid == OPC_PROP_DESC) {
            const auto* d = attr(kDescription);
            if (good(d) && d->value.type == ua::BuiltinType::LocalizedText && d->value.box) {
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocStringView(d->value.box->localized.text);
            } else
                e = OPC_E_INVALIDPID;
        } else {
            // Any other id succeeds only when PropertyNodes found a variable for it.
            e = OPC_E_INVALIDPID;
            for (std::size_t k = 0; k < propIds.size(); ++k)
                if (propIds[k] == pid) {
                    if (good(&propValues[k])) {
                        ValueFromUa(propValues[k].value, &v);
                        e = S_OK;
                    } else
                        e = E_FAIL;
                }
        }
        allGood = allGood && e == S_OK;
    }
    *ppvData = data;
    *ppErrors = errors;
    // S_FALSE when any entry failed; errors holds the code of each.
    return allGood ? S_OK : S_FALSE;
}

HRESULT OpcServer::LookupItemIDs(LPWSTR szItemID, DWORD dwCount, DWORD* pdwPropertyIDs,
                                 LPWSTR** ppszNewItemIDs, HRESULT** ppErrors) {
    if (!szItemID || !ppszNewItemIDs || !ppErrors || (dwCount && !pdwPropertyIDs))
        return E_INVALIDARG;
    *ppszNewItemIDs = nullptr;
    *ppErrors = nullptr;
    ua::NodeId node = ItemIdToNodeId(szItemID);
    std::map<DWORD, ua::NodeId> props;
    HRESULT hr = PropertyNodes(node, &props);
    // A browse of the item that returns E_FAIL is reported as an unknown item.
    if (FAILED(hr))
        return hr == E_FAIL ? OPC_E_UNKNOWNITEMID : hr;
    auto* ids = CoTaskArray<LPWSTR>(dwCount);
    auto* errors = CoTaskArray<HRESULT>(dwCount);
    bool allGood = true;
    for (DWORD i = 0; i < dwCount; ++i) {
        auto it = props.find(pdwPropertyIDs[i]);
        if (it == props.end()) {
            errors[i] = OPC_E_INVALIDPID;
            allGood = false;
        } else {
            // Each found property is named by the item id of its variable; missing ones leave
            // their slot as allocated.
            ids[i] = CoTaskStrDup(NodeIdToItemId(it->second));
        }
    }
    *ppszNewItemIDs = ids;
    *ppErrors = errors;
    return allGood ? S_OK : S_FALSE;
}

}  // namespace orvalis::opc::client
