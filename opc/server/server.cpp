/*
 * Runs the server's sockets, threads and session life cycle. Listen must bind the socket before
 * Start, whose accept thread gives each accepted socket a Connection and a thread of its own; Stop
 * undoes both and then closes every remaining session. Sessions live in sessions_ under mu_, keyed
 * by a random 32-byte token, and closing one releases its subscriptions and read items through the
 * item helpers. Discovery offers one endpoint, without security and for anonymous users only. The
 * diagnostics counts are atomics kept beside a multiset of publishing intervals under
 * diagnosticsMu_.
 */
#include "opc/server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "opc/ua/status.h"

namespace orvalis::opc::server {

namespace {
constexpr const char* kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr const char* kTransportBinary = "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";

// Each thread seeds its own generator once. Every byte is the low 8 bits of a 64-bit draw. Session
// tokens and nonces come from here.
std::string RandomBytes(std::size_t n) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}
}  // namespace

Server::Server(Settings settings, CTKServerCallback& callback)
    : settings_(std::move(settings)), callback_(callback) {
    if (settings_.hostName.empty()) {
        // The zeroed buffer and the size passed one short keep the name terminated even when
        // gethostname truncates it.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        settings_.hostName = host;
    }
}

Server::~Server() {
    Stop();
}

// Any failure closes the socket and leaves listenFd_ at -1. With port 0 the system picks a port,
// and getsockname reads it back into port_, which the discovery URLs use.
bool Server::Listen() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(settings_.port);
    // inet_pton returns 1 only for numeric IPv4 text, so bindAddress cannot be a host name.
    if (::inet_pton(AF_INET, settings_.bindAddress.c_str(), &addr.sin_addr) != 1 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    return true;
}

void Server::Start() {
    // The exchange makes a second Start do nothing.
    if (running_.exchange(true))
        return;
    startTime_ = ua::Now();
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    subscriptionThread_ = std::thread([this] { SubscriptionLoop(); });
}

void Server::Stop() {
    // If the server was never started, or is already stopped, only the socket Listen may have
    // opened is closed. This is the path the destructor takes after a Listen without a Start.
    if (!running_.exchange(false)) {
        if (listenFd_ >= 0) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        return;
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    wake_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    if (subscriptionThread_.joinable())
        subscriptionThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    // The connections are shut down and taken out under connMu_, and their threads are then joined
    // without holding the lock.
    std::list<std::pair<std::shared_ptr<Connection>, std::thread>> conns;
    {
        std::lock_guard lock(connMu_);
        for (auto& c : connections_)
            c.first->Shutdown();
        conns.swap(connections_);
    }
    for (auto& c : conns)
        if (c.second.joinable())
            c.second.join();
    // Whatever clients still hold is released, so that the callback sees every item go.
    std::lock_guard lock(mu_);
    for (auto& [token, s] : sessions_)
        CloseSessionLocked(*s);
    sessions_.clear();
    currentSessions_.store(0);
}

void Server::AcceptLoop() {
    while (running_.load()) {
        // EINTR and ECONNABORTED are retried at once. EINVAL and EBADF end the loop. Any other
        // error is retried after a 50 ms pause.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!running_.load())
                break;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EINVAL || errno == EBADF)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(connMu_);
        // Reap the threads of connections that have ended.
        for (auto it = connections_.begin(); it != connections_.end();) {
            // Ended connection threads are joined only here, when a new socket arrives.
            if (it->first->Closed() && it->second.joinable()) {
                it->second.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // The limit counts only live connections, after reaping. The refused client gets a fixed
        // 22-byte error message before its socket is closed.
        if (connections_.size() >= settings_.maxConnections) {
            static const char kErr[] = "ERRF\x16\0\0\0\0\0\x81\x80\x0a\0\0\0too many\0";
            (void)!::send(fd, kErr, 22, MSG_NOSIGNAL);
            ::close(fd);
            OnTrace(2, "connection refused: too many connections");
            continue;
        }
        // Channel ids rise by one per connection under connMu_. The thread holds its own
        // reference, so the Connection lives as long as its Run does.
        auto conn = std::make_shared<Connection>(fd, nextChannelId_++, settings_, *this);
        connections_.emplace_back(conn, std::thread([conn] { conn->Run(); }));
    }
}

std::size_t Server::SessionCount() const {
    std::lock_guard lock(mu_);
    return sessions_.size();
}

std::size_t Server::ConnectedSessionCount() const {
    std::lock_guard lock(mu_);
    std::size_t count = 0;
    for (const auto& [token, s] : sessions_) {
        auto conn = s->conn.lock();
        if (s->activated && conn && !conn->Closed())
            ++count;
    }
    return count;
}

void Server::OnTrace(int level, const std::string& text) {
    // Callers may call this without checking first. Level 0 passes only while call tracing is on.
    if (!TraceOn(level))
        return;
    callback_.OnTrace(static_cast<DWORD>(level), text);
}

// ---- discovery ----

ua::ApplicationDescription Server::Application() const {
    ua::ApplicationDescription app;
    app.applicationUri = settings_.applicationUri;
    app.productUri = settings_.productUri;
    app.applicationName.text = settings_.applicationName;
    app.applicationType = 0;
    app.discoveryUrls.push_back("opc.tcp://" + settings_.hostName + ":" + std::to_string(port_));
    return app;
}

std::vector<ua::EndpointDescription> Server::Endpoints(const std::string& url) const {
    ua::EndpointDescription e;
    // Clients compare the endpoint with the address they dialled, so the one they used is echoed.
    e.endpointUrl = url.rfind("opc.tcp://", 0) == 0 && url.size() < 1024
                        ? url
                        : "opc.tcp://" + settings_.hostName + ":" + std::to_string(port_);
    e.server = Application();
    e.securityMode = 1;
    e.securityPolicyUri = kPolicyNone;
    ua::UserTokenPolicy anonymous;
    anonymous.policyId = "anonymous";
    anonymous.tokenType = 0;
    e.userIdentityTokens.push_back(anonymous);
    e.transportProfileUri = kTransportBinary;
    e.securityLevel = 0;
    return {e};
}

ua::StatusCode Server::GetEndpoints(ServiceContext&, const ua::GetEndpointsRequest& req,
                                    ua::GetEndpointsResponse& resp) {
    resp.endpoints = Endpoints(req.endpointUrl);
    // A client may ask only for endpoints of the transports it speaks.
    if (!req.profileUris.empty())
        std::erase_if(resp.endpoints, [&](const ua::EndpointDescription& e) {
            return std::find(req.profileUris.begin(), req.profileUris.end(), e.transportProfileUri) ==
                   req.profileUris.end();
        });
    return 0;
}

ua::ServerDiagnosticsSummaryDataType Server::DiagnosticsSummary() const {
    ua::ServerDiagnosticsSummaryDataType d;
    // The atomics are read one by one without a lock, so they need not agree with each other. Only
    // the interval multiset is read under diagnosticsMu_.
    d.currentSessionCount = currentSessions_.load();
    d.cumulatedSessionCount = cumulatedSessions_.load();
    d.rejectedSessionCount = rejectedSessions_.load();
    d.sessionTimeoutCount = sessionTimeouts_.load();
    d.sessionAbortCount = sessionAborts_.load();
    d.cumulatedSubscriptionCount = cumulatedSubscriptions_.load();
    d.rejectedRequestsCount = rejectedRequests_.load();
    std::lock_guard lock(diagnosticsMu_);
    d.currentSubscriptionCount = static_cast<std::uint32_t>(publishingIntervals_.size());
    // Example: intervals {100, 100, 500} give 3 subscriptions and 2 distinct publishing intervals.
    std::set<double> distinct(publishingIntervals_.begin(), publishingIntervals_.end());
    d.publishingIntervalCount = static_cast<std::uint32_t>(distinct.size());
    return d;
}

void Server::CountSubscription(double interval, bool added) {
    std::lock_guard lock(diagnosticsMu_);
    if (added) {
        publishingIntervals_.insert(interval);
        ++cumulatedSubscriptions_;
    } else if (auto it = publishingIntervals_.find(interval); it != publishingIntervals_.end()) {
        publishingIntervals_.erase(it);
    }
}

// Publish requests are the only ones that wait in the server: those with the handle are answered
// at once with Bad_RequestCancelledByClient. Any other request was answered before this one was read.
ua::StatusCode Server::Cancel(ServiceContext& ctx, const ua::CancelRequest& req, ua::CancelResponse& resp) {
    // Matches are taken out under mu_, and their faults are sent after the lock is released.
    // cancelCount counts only the queued Publish requests that matched.
    std::vector<PendingPublish> cancelled;
    {
        std::lock_guard lock(mu_);
        auto& queue = ctx.session->publishQueue;
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->requestHandle == req.requestHandle) {
                cancelled.push_back(std::move(*it));
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& p : cancelled)
        if (auto c = p.conn.lock())
            SendFault(c, p.requestId, p.requestHandle, ua::status::BadRequestCancelledByClient);
    resp.cancelCount = static_cast<std::uint32_t>(cancelled.size());
    return 0;
}

ua::StatusCode Server::FindServers(ServiceContext&, const ua::FindServersRequest& req,
                                   ua::FindServersResponse& resp) {
    // An empty filter matches. Otherwise this server is listed only if one of the URIs equals its
    // applicationUri.
    bool wanted = req.serverUris.empty();
    for (const auto& uri : req.serverUris)
        wanted = wanted || uri == settings_.applicationUri;
    if (wanted)
        resp.servers.push_back(Application());
    return 0;
}

// ---- sessions ----

std::shared_ptr<Session> Server::FindSessionLocked(const ua::NodeId& token) {
    // Tokens are always handed out as opaque ids, so a token of any other id type never matches.
    if (token.type != ua::IdType::Opaque)
        return nullptr;
    auto it = sessions_.find(token.text);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> Server::EvictOrphanedSessionLocked(bool* wasActive) {
    std::shared_ptr<Session> oldest;
    // A session counts as orphaned when its connection is gone or closed. On a tie in
    // lastActivity, the first one in token order is kept. At most one session is evicted, and
    // *wasActive is left untouched when none is found.
    for (auto& [token, s] : sessions_) {
        auto conn = s->conn.lock();
        if (conn && !conn->Closed())
            continue;
        if (!oldest || s->lastActivity < oldest->lastActivity)
            oldest = s;
    }
    if (oldest) {
        *wasActive = oldest->activated;
        CloseSessionLocked(*oldest);
        sessions_.erase(oldest->token);
        currentSessions_.store(static_cast<std::uint32_t>(sessions_.size()));
    }
    return oldest;
}

ua::StatusCode Server::CreateSession(ServiceContext& ctx, const ua::CreateSessionRequest& req,
                                     ua::CreateSessionResponse& resp) {
    auto s = std::make_shared<Session>();
    std::shared_ptr<Session> evicted;
    bool evictedWasActive = false;
    {
        std::lock_guard lock(mu_);
        if (sessions_.size() >= settings_.maxSessions) {
            // Clients that died keep their sessions until the session time-out; rather than
            // refuse a live client for them, the channel-less one silent longest gives way.
            evicted = EvictOrphanedSessionLocked(&evictedWasActive);
            if (!evicted) {
                ++rejectedSessions_;
                return ua::status::BadTooManySessions;
            }
            // The eviction counts as an aborted session, and the new session takes its place.
            ++sessionAborts_;
        }
        // Session numbers start at 1, so the first id is 0x80000001 in namespace 1.
        s->sessionId = ua::NodeId(1, 0x80000000u + nextSessionNumber_++);
        // A fresh token is drawn until none of the existing sessions has it.
        do {
            s->token = RandomBytes(32);
        } while (sessions_.count(s->token));
        s->name = req.sessionName.substr(0, 256);
        s->conn = ctx.conn;
        s->channelId = ctx.conn->ChannelId();
        double timeout = req.requestedSessionTimeout;
        // The negated comparison also catches NaN. Example with a 10 s minimum: a request of 0 ms
        // or NaN becomes 10000, and a very large request is cut to maxSessionTimeoutMs.
        if (!(timeout >= settings_.minSessionTimeoutMs))
            timeout = settings_.minSessionTimeoutMs;
        s->timeoutMs = std::min(timeout, settings_.maxSessionTimeoutMs);
        s->lastActivity = SteadyMs();
        s->maxResponseSize = req.maxResponseMessageSize;
        sessions_[s->token] = s;
        currentSessions_.store(static_cast<std::uint32_t>(sessions_.size()));
        ++cumulatedSessions_;
    }
    if (evicted) {
        // Traced at level 1 with the service calls, not only with the other session events: a
        // client loses its session here, which whoever traces anything wants to see.
        OnTrace(1, "session closed for a new one at the limit of " + std::to_string(settings_.maxSessions) +
                       " sessions: " + evicted->name + " (no channel, silent for " +
                       std::to_string((SteadyMs() - evicted->lastActivity) / 1000) + " s)");
        // The disconnect is reported only if the evicted session had been activated, matching the
        // connect reported on first activation.
        if (evictedWasActive)
            callback_.OnClientDisconnect();
    }
    resp.sessionId = s->sessionId;
    resp.authenticationToken = ua::NodeId::Opaque(0, s->token);
    resp.revisedSessionTimeout = s->timeoutMs;
    resp.serverNonce = RandomBytes(32);
    resp.serverEndpoints = Endpoints(req.endpointUrl);
    resp.maxRequestMessageSize = settings_.maxMessageSize;
    OnTrace(2, "session created: " + s->name);
    return 0;
}

ua::StatusCode Server::ActivateSession(ServiceContext& ctx, const ua::ActivateSessionRequest& req,
                                       ua::ActivateSessionResponse& resp) {
    // Only anonymous users are offered; an absent token means anonymous as well.
    const auto& token = req.userIdentityToken;
    // A null typeId is taken as anonymous. Any other token must unwrap as an anonymous token.
    if (!token.typeId.IsNull()) {
        ua::AnonymousIdentityToken anonymous;
        if (!ua::Unwrap(token, anonymous)) {
            bool known = token.typeId.Is(ua::encoding::kUserNameIdentityToken) ||
                         token.typeId.Is(ua::encoding::kX509IdentityToken) ||
                         token.typeId.Is(ua::encoding::kIssuedIdentityToken);
            // Token types that are known but not offered get Rejected, and anything else gets
            // Invalid.
            return known ? ua::status::BadIdentityTokenRejected : ua::status::BadIdentityTokenInvalid;
        }
    }
    bool first = false;
    {
        std::lock_guard lock(mu_);
        // Only the first activation reports OnClientConnect; a reactivation, for example on a new
        // channel, does not. The callback runs after mu_ is released.
        first = !ctx.session->activated;
        ctx.session->activated = true;
        // A session may move to another channel of the same client (after a reconnect).
        ctx.session->conn = ctx.conn;
        ctx.session->channelId = ctx.conn->ChannelId();
    }
    resp.serverNonce = RandomBytes(32);
    if (first)
        callback_.OnClientConnect();
    return 0;
}

void Server::CloseSessionLocked(Session& s) {
    // Subscriptions go first, then read items, and the callback hears of all released and
    // deactivated items in one batch at the end, still under mu_.
    std::vector<CTKItem*> released, changed;
    for (auto& [id, sub] : s.subscriptions)
        DeleteSubscriptionLocked(s, *sub, released, changed);
    s.subscriptions.clear();
    for (auto& [id, entry] : s.readItems)
        DropItemLocked(entry, released);
    s.readItems.clear();
    s.recentReads.clear();
    s.publishQueue.clear();
    s.continuations.clear();
    s.activated = false;
    FinishItemCalls(released, changed);
}

ua::StatusCode Server::CloseSession(ServiceContext& ctx, const ua::CloseSessionRequest&,
                                    ua::CloseSessionResponse&) {
    bool wasActive;
    {
        std::lock_guard lock(mu_);
        // The activated flag is read before CloseSessionLocked clears it.
        wasActive = ctx.session->activated;
        CloseSessionLocked(*ctx.session);
        sessions_.erase(ctx.session->token);
        currentSessions_.store(static_cast<std::uint32_t>(sessions_.size()));
    }
    if (wasActive)
        callback_.OnClientDisconnect();
    // ctx.session still holds the erased session, so its name is available here.
    OnTrace(2, "session closed: " + ctx.session->name);
    return 0;
}

}  // namespace orvalis::opc::server
