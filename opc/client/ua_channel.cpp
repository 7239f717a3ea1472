/*
 * Runs one client OPC UA connection over a plain TCP socket. Open connects, exchanges HEL/ACK,
 * opens a secure channel with security None, starts the reader thread, and then creates and
 * activates an anonymous session. Each request is encoded, split into MSG chunks under sendMu_ and
 * registered in pending_ under its request id; the reader reassembles the chunks of each id and
 * hands the finished body to the stored handler. Exchange builds the blocking call with a time-out
 * on top of this. When the reader stops, Fail empties pending_ and reports the loss once, and
 * Close first sends CloseSession and CLO when called off the reader thread.
 */
#include "opc/client/ua_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

#include "opc/client/connection.h"
#include "opc/client/resolve.h"

namespace orvalis::opc::client {

namespace {
constexpr const char* kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
// Receive chunk size the client announces in HEL. ReadMessage rejects any incoming message larger
// than this plus 64 bytes.
constexpr std::uint32_t kReceiveBufferSize = 1u << 20;
// Largest whole message announced in HEL and asked for in CreateSession. The reader fails any
// response whose reassembled body grows beyond it.
constexpr std::uint32_t kMaxMessageSize = 64u << 20;
// Requested secure channel lifetime, one hour. It is also used when the server revises the
// lifetime to 0.
constexpr std::uint32_t kChannelLifetimeMs = 3600000;
constexpr std::uint32_t kCreateSessionResponse = 464;
constexpr std::uint32_t kActivateSessionResponse = 470;

// Writes the 8-byte message header: the 3-letter type, the chunk flag ('F' final, 'C' continued)
// and a 4-byte size left at zero for PatchSize.
void PutHeader(std::string& out, const char* type, char chunk) {
    out.append(type, 3);
    out.push_back(chunk);
    out.append(4, '\0');
}
// Stores the byte count from `at` to the end into the size field of the header that starts at
// `at`. A HEL with 32 bytes after its header gets size 40.
void PatchSize(std::string& out, std::size_t at) {
    auto n = static_cast<std::uint32_t>(out.size() - at);
    std::memcpy(&out[at + 4], &n, 4);
}
// Milliseconds left before the deadline, 0 once it has passed, capped at 2^30 so the cast to int
// for poll cannot overflow.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}
}  // namespace

UaChannel::~UaChannel() {
    Close();
}

HRESULT UaChannel::ProtocolError() {
    return OPCCLIENT_E_PROTOCOL;
}

// send may take only part of the data, so the loop advances by what went out. EINTR retries, while
// 0 or any other error fails. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
bool UaChannel::SendAll(const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t sent = ::send(fd_, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads one whole message (header included) into `message`; the reader alone calls it once
// the channel is open. timeoutMs < 0 waits without limit.
bool UaChannel::ReadMessage(std::string& message, int timeoutMs) {
    // fill ensures at least n unread bytes in in_[inStart_, inEnd_). When the room after inStart_
    // cannot hold n, or the buffer is full, the unread bytes move to the front and the buffer
    // grows to at least max(n, 256 KiB). One recv may bring several messages, and the extra bytes
    // stay for later calls.
    auto fill = [&](std::size_t n) {
        while (inEnd_ - inStart_ < n) {
            if (in_.size() - inStart_ < n || in_.size() == inEnd_) {
                std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
                inEnd_ -= inStart_;
                inStart_ = 0;
                if (in_.size() < std::max<std::size_t>(n, 256 * 1024))
                    in_.resize(std::max<std::size_t>(n, 256 * 1024));
            }
            // With a time-out, poll waits first so that recv does not block. timeoutMs applies to
            // each wait for more bytes.
            if (timeoutMs >= 0) {
                pollfd p{fd_, POLLIN, 0};
                int r = ::poll(&p, 1, timeoutMs);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    return false;
            }
            ssize_t got = ::recv(fd_, in_.data() + inEnd_, in_.size() - inEnd_, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            inEnd_ += static_cast<std::size_t>(got);
        }
        return true;
    };
    if (!fill(8))
        return false;
    std::uint32_t size;
    // The size field follows the 3-letter type and the chunk byte, at offset 4.
    std::memcpy(&size, in_.data() + inStart_ + 4, 4);
    // A size below the header's 8 bytes, or above the announced receive size plus 64, fails the
    // read. A 2 MiB chunk against the 1 MiB buffer is one example.
    if (size < 8 || size > kReceiveBufferSize + 64)
        return false;
    if (!fill(size))
        return false;
    message.assign(in_.data() + inStart_, size);
    inStart_ += size;
    // Resetting both offsets once the buffer is drained lets the next recv start at the front
    // without a memmove.
    if (inStart_ == inEnd_)
        inStart_ = inEnd_ = 0;
    return true;
}

HRESULT UaChannel::Open(const std::string& host, std::uint16_t port, const std::string& endpointUrl,
                        const std::string& sessionName, Clock::time_point deadline,
                        std::function<void()> lost, std::string* error) {
    // OpenChannel's HEL needs endpointUrl_.
    endpointUrl_ = endpointUrl;
    lost_ = std::move(lost);
    HRESULT hr = ConnectTcp(host, port, deadline, &fd_, error);
    if (FAILED(hr))
        return hr;
    // A server that stops reading must not hold a sender for ever: a send that cannot go out
    // within this time breaks the connection (and the reconnection takes over).
    timeval sendLimit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    // OpenChannel runs before the reader starts, so it reads its replies itself through
    // ReadMessage.
    hr = OpenChannel(deadline, error);
    if (FAILED(hr)) {
        ::close(fd_);
        fd_ = -1;
        return hr;
    }
    // alive_ must be set before the reader starts, because ReaderLoop exits at once otherwise, and
    // before Call, which refuses while not alive. shared_from_this requires the channel to be
    // owned by a shared_ptr already.
    alive_ = true;
    // The reader keeps the channel alive while it runs; Close ends it.
    reader_ = std::thread([self = shared_from_this()] { self->ReaderLoop(); });

    // Each call gets the time left before the deadline, but at least 1 ms, so an expired deadline
    // still gives a short wait and not a zero one.
    auto timeout = [&] { return std::chrono::milliseconds(std::max(1, MsLeft(deadline))); };
    ua::CreateSessionRequest cs;
    cs.sessionName = sessionName;
    cs.endpointUrl = endpointUrl;
    cs.requestedSessionTimeout = 60000;
    cs.clientDescription.applicationUri = "urn:orvalis:opc:client";
    cs.clientDescription.productUri = "urn:orvalis:opc";
    cs.clientDescription.applicationName.text = sessionName;
    cs.clientDescription.applicationType = 1;  // client
    cs.maxResponseMessageSize = kMaxMessageSize;
    ua::CreateSessionResponse csr;
    // The response encoding is named explicitly. A ServiceFault comes back as S_OK with a nonzero
    // service result, so both the HRESULT and the service result are checked.
    hr = Call(cs, csr, timeout(), kCreateSessionResponse);
    if (SUCCEEDED(hr) && csr.responseHeader.serviceResult != 0)
        hr = OPCCLIENT_E_PROTOCOL;
    if (SUCCEEDED(hr)) {
        // The token is stored before ActivateSession so that Encode puts it into that request's
        // header.
        token_ = csr.authenticationToken;
        // The policy id the server names for anonymous users, where it names one.
        std::string policy = "anonymous";
        // Among endpoints with security None, the last user token of type 0 supplies the policy
        // id; if there is none, "anonymous" is sent.
        for (const auto& ep : csr.serverEndpoints)
            if (ep.securityPolicyUri == kPolicyNone)
                for (const auto& t : ep.userIdentityTokens)
                    if (t.tokenType == 0)
                        policy = t.policyId;
        ua::ActivateSessionRequest as;
        as.userIdentityToken = ua::Wrap(ua::AnonymousIdentityToken{policy});
        ua::ActivateSessionResponse asr;
        hr = Call(as, asr, timeout(), kActivateSessionResponse);
        if (SUCCEEDED(hr) && asr.responseHeader.serviceResult != 0)
            hr = OPCCLIENT_E_PROTOCOL;
    }
    if (FAILED(hr)) {
        // A more specific message already set by OpenChannel or ConnectTcp is kept. Otherwise the
        // message names a time-out or a refusal.
        if (error && error->empty())
            *error = hr == OPCCLIENT_E_TIMEOUT ? "the server did not open a session in time"
                                               : "the server refused the session";
        // Close also stops the reader thread, and while the channel is still alive it tries
        // CloseSession and CLO.
        Close();
        return hr;
    }
    return S_OK;
}

HRESULT UaChannel::OpenChannel(Clock::time_point deadline, std::string* error) {
    std::string hel;
    // HEL body: protocol version 0, receive and send buffer sizes, maximum message size, maximum
    // chunk count 0 (no limit), then the endpoint URL.
    PutHeader(hel, "HEL", 'F');
    ua::Writer w(hel);
    w.UInt32(0);
    w.UInt32(kReceiveBufferSize);
    w.UInt32(kReceiveBufferSize);
    w.UInt32(kMaxMessageSize);
    w.UInt32(0);
    w.String(endpointUrl_);
    PatchSize(hel, 0);
    std::string reply;
    auto fail = [&](HRESULT hr, const char* text) {
        if (error)
            *error = text;
        return hr;
    };
    if (!SendAll(hel.data(), hel.size()))
        return fail(OPCCLIENT_E_UNAVAILABLE, "the server closed the connection");
    // A failed read with the deadline used up is reported as a time-out; any other failure means
    // the socket closed or the reply was malformed.
    if (!ReadMessage(reply, MsLeft(deadline)))
        return fail(MsLeft(deadline) == 0 ? OPCCLIENT_E_TIMEOUT : OPCCLIENT_E_PROTOCOL,
                    "the server did not answer the OPC UA greeting");
    // 28 bytes is the 8-byte header plus the five 4-byte ACK fields.
    if (reply.compare(0, 3, "ACK") != 0 || reply.size() < 28)
        return fail(OPCCLIENT_E_PROTOCOL, "the server refused the OPC UA greeting");
    {
        ua::Reader r(reply);
        r.Skip(8);
        r.UInt32();                                // protocol version
        std::uint32_t serverReceive = r.UInt32();  // the largest chunk the server takes
        // The server's receive size bounds the chunks this side sends. It is clamped to the range
        // 8192 to 1 MiB, so 4096 becomes 8192 and 16 MiB becomes 1 MiB.
        sendBufferSize_ = std::clamp<std::uint32_t>(serverReceive, 8192, kReceiveBufferSize);
    }

    std::string opn;
    ua::OpenSecureChannelRequest req;
    req.requestHeader.timestamp = ua::Now();
    // securityMode 1 is None in the OPC UA enumeration.
    req.securityMode = 1;
    req.requestedLifetime = kChannelLifetimeMs;
    std::string body;
    ua::Writer b(body);
    ua::Encode(b, req);
    // channelId_ is still 0 here, the value a new channel's first OPN carries.
    if (!SendChunks("OPN", ++requestId_, req.desc.binaryEncodingId, body, true))
        return fail(OPCCLIENT_E_UNAVAILABLE, "the server closed the connection");
    if (!ReadMessage(reply, MsLeft(deadline)) || reply.compare(0, 3, "OPN") != 0)
        return fail(MsLeft(deadline) == 0 ? OPCCLIENT_E_TIMEOUT : OPCCLIENT_E_PROTOCOL,
                    "the server did not open a secure channel");
    // HandleOpenResponse throws DecodeError for a wrong type id or a refused service result, as
    // well as for truncated data.
    try {
        HandleOpenResponse(reply);
    } catch (const ua::DecodeError&) {
        return fail(OPCCLIENT_E_PROTOCOL, "the server's secure channel answer could not be read");
    }
    return S_OK;
}

void UaChannel::HandleOpenResponse(const std::string& message) {
    ua::Reader r(message);
    r.Skip(8);
    // After the header come the channel id, the asymmetric security header (policy URI,
    // certificate, thumbprint) and the sequence header (sequence number, request id). Only the
    // channel id is kept, and then the type id is checked.
    std::uint32_t channel = r.UInt32();
    r.String();
    r.ByteString();
    r.ByteString();
    r.UInt32();
    r.UInt32();
    ua::NodeId type = r.NodeId();
    if (!type.Is(ua::OpenSecureChannelResponse::desc.binaryEncodingId))
        throw ua::DecodeError("not an OpenSecureChannelResponse");
    ua::OpenSecureChannelResponse resp;
    ua::Decode(r, resp);
    if (resp.responseHeader.serviceResult != 0)
        throw ua::DecodeError("secure channel refused");
    // Channel and token state are written under sendMu_ so that SendChunks never pairs a new
    // channel id with an old token id.
    std::lock_guard lock(sendMu_);
    channelId_ = channel;
    tokenId_ = resp.securityToken.tokenId;
    tokenCreated_ = Clock::now();
    // A revised lifetime of 0 falls back to the requested hour.
    tokenLifetimeMs_ =
        resp.securityToken.revisedLifetime ? resp.securityToken.revisedLifetime : kChannelLifetimeMs;
    // Clears the flag set by RenewIfDue so that the next renewal can start.
    renewing_ = false;
}

// Returns early while dead or while a renewal is outstanding; otherwise it renews once half the
// lifetime has passed, such as 30 minutes into a one-hour token. The answer arrives on the reader
// as an OPN message and is applied by HandleOpenResponse.
void UaChannel::RenewIfDue() {
    if (!alive_ || renewing_)
        return;
    {
        std::lock_guard lock(sendMu_);
        if (Clock::now() - tokenCreated_ < std::chrono::milliseconds(tokenLifetimeMs_ / 2))
            return;
    }
    renewing_ = true;
    ua::OpenSecureChannelRequest req;
    req.requestHeader.timestamp = ua::Now();
    req.requestType = 1;  // renew
    req.securityMode = 1;
    req.requestedLifetime = kChannelLifetimeMs;
    std::string body;
    ua::Writer b(body);
    ua::Encode(b, req);
    // Only a failed send clears renewing_ here; otherwise the flag stays set until the OPN answer
    // is handled.
    if (!SendChunks("OPN", ++requestId_, req.desc.binaryEncodingId, body, true))
        renewing_ = false;
}

bool UaChannel::SendChunks(const char* type, std::uint32_t requestId, std::uint32_t typeId,
                           const std::string& body, bool asymmetric) {
    std::string payload;
    // The payload is the encoded type NodeId followed by the body, with 8 bytes reserved for the
    // NodeId.
    payload.reserve(body.size() + 8);
    {
        ua::Writer w(payload);
        w.NodeId(ua::NodeId(0, typeId));
    }
    payload.append(body);
    // The whole message is built and sent under sendMu_, so the chunks of two requests never
    // interleave and seq_ rises by one per chunk in sending order.
    std::lock_guard lock(sendMu_);
    if (fd_ < 0)
        return false;
    std::string out;
    if (asymmetric) {
        // OPN goes in one chunk: the asymmetric header with security None.
        PutHeader(out, type, 'F');
        ua::Writer w(out);
        w.UInt32(channelId_);
        w.String(kPolicyNone);
        // The -1 lengths encode a null sender certificate and a null receiver thumbprint.
        w.Int32(-1);
        w.Int32(-1);
        w.UInt32(++seq_);
        w.UInt32(requestId);
        out.append(payload);
        PatchSize(out, 0);
        return SendAll(out.data(), out.size());
    }
    // Symmetric chunk header: the 8-byte message header, then channel id, token id, sequence
    // number and request id.
    const std::size_t header = 8 + 4 + 4 + 4 + 4;
    const std::size_t perChunk = sendBufferSize_ - header;
    // Ceiling division with at least one chunk, so an empty payload still sends one final chunk.
    // With 65536-byte chunks perChunk is 65512, so a 100000-byte payload goes out as 65512 bytes
    // marked 'C' and then 34488 bytes marked 'F'.
    std::size_t chunks = std::max<std::size_t>(1, (payload.size() + perChunk - 1) / perChunk);
    out.reserve(payload.size() + chunks * header);
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t at = out.size();
        PutHeader(out, type, c + 1 == chunks ? 'F' : 'C');
        ua::Writer w(out);
        w.UInt32(channelId_);
        w.UInt32(tokenId_);
        w.UInt32(++seq_);
        w.UInt32(requestId);
        std::size_t from = c * perChunk;
        out.append(payload, from, std::min(perChunk, payload.size() - from));
        PatchSize(out, at);
    }
    // After a failed send, shutdown makes the reader's recv return, so ReaderLoop ends and Fail
    // fails every pending request.
    if (SendAll(out.data(), out.size()))
        return true;
    // Part of a message may have gone: the stream is no good any more.
    ::shutdown(fd_, SHUT_RDWR);
    return false;
}

bool UaChannel::Send(std::uint32_t typeId, const std::string& body, Handler handler) {
    if (!alive_)
        return false;
    std::uint32_t id = ++requestId_;
    {
        std::lock_guard lock(pendingMu_);
        // The handler is registered before sending, so a response that arrives at once still finds
        // it.
        pending_[id].handler = std::move(handler);
    }
    // Checking !alive_ after the send covers a reader that stopped meanwhile; its Fail may already
    // have taken this entry, which is why the entry is looked up and not assumed.
    if (!SendChunks("MSG", id, typeId, body, false) || !alive_) {
        Handler h;
        {
            std::lock_guard lock(pendingMu_);
            auto it = pending_.find(id);
            if (it == pending_.end())
                return false;  // the reader failed it already
            h = std::move(it->second.handler);
            pending_.erase(it);
        }
        return false;
    }
    return true;
}

Reply UaChannel::Exchange(std::uint32_t typeId, const std::string& body, std::chrono::milliseconds timeout) {
    if (!alive_)
        return Reply{RPC_E_DISCONNECTED, 0, {}};
    // A blocking call on the reader thread would wait for a response that only this thread can
    // deliver, so it fails at once.
    if (OnReaderThread())
        return Reply{MakeHr(0x8001010D), 0, {}};  // RPC_E_CANTCALLOUT_ININPUTSYNCCALL
    struct Waiter {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        Reply reply;
    };
    // The handler shares ownership of the waiter, so a response arriving after a time-out still
    // writes into live memory.
    auto waiter = std::make_shared<Waiter>();
    bool sent = Send(typeId, body, [waiter](Reply& r) {
        std::lock_guard lock(waiter->mu);
        waiter->reply = std::move(r);
        waiter->done = true;
        waiter->cv.notify_all();
    });
    if (!sent)
        return Reply{RPC_E_DISCONNECTED, 0, {}};
    std::unique_lock lock(waiter->mu);
    // On a time-out the handler stays in pending_; a late response, or Fail, still fills the
    // abandoned waiter.
    if (!waiter->cv.wait_for(lock, timeout, [&] { return waiter->done; })) {
        // The request stays pending; its late response is dropped by the handler's owner.
        return Reply{OPCCLIENT_E_TIMEOUT, 0, {}};
    }
    return std::move(waiter->reply);
}

void UaChannel::ReaderLoop() {
    // Recorded first, so that OnReaderThread is true inside handlers and lost_ that run on this
    // thread.
    readerId_ = std::this_thread::get_id();
    std::string message;
    while (alive_) {
        // A limit of -1 waits without end; Close ends the wait by shutting the socket down.
        if (!ReadMessage(message, -1))
            break;
        // An OPN arriving here answers a renewal; one that cannot be applied ends the loop like a
        // broken connection.
        if (message.compare(0, 3, "OPN") == 0) {
            try {
                HandleOpenResponse(message);
            } catch (const ua::DecodeError&) {
                break;
            }
            continue;
        }
        // An ERR message from the server ends the connection.
        if (message.compare(0, 3, "ERR") == 0)
            break;
        // Any other message type, or a MSG shorter than a symmetric header, is skipped.
        if (message.compare(0, 3, "MSG") != 0 || message.size() < 24)
            continue;
        char chunk = message[3];
        std::uint32_t id;
        // The request id is the last field of the 24-byte symmetric header, at offset 20.
        std::memcpy(&id, message.data() + 20, 4);
        Handler handler;
        Reply reply;
        {
            std::lock_guard lock(pendingMu_);
            auto it = pending_.find(id);
            if (it == pending_.end())
                continue;  // a response nobody waits for any more
            Pending& p = it->second;
            // An 'A' chunk aborts the request: its handler gets a protocol error, and the chunks
            // received so far are dropped.
            if (chunk == 'A') {
                reply.hr = OPCCLIENT_E_PROTOCOL;
            } else {
                // Each chunk's bytes after the 24-byte header are appended. 'C' chunks leave the
                // entry waiting, and the 'F' chunk completes it.
                p.body.append(message, 24, std::string::npos);
                // An oversized body is treated as an abort, so the request ends with a protocol
                // error and the body stops growing.
                if (p.body.size() > kMaxMessageSize) {
                    reply.hr = OPCCLIENT_E_PROTOCOL;
                    chunk = 'A';
                }
                if (chunk == 'C')
                    continue;
            }
            handler = std::move(p.handler);
            reply.body = std::move(p.body);
            pending_.erase(it);
        }
        // The body starts with the response's type NodeId. Its numeric id goes into typeId and the
        // encoded NodeId is cut off, which leaves what DecodeReply expects.
        if (SUCCEEDED(reply.hr)) {
            try {
                ua::Reader r(reply.body);
                reply.typeId = r.NodeId().numeric;
                reply.body.erase(0, reply.body.size() - r.Remaining());
            } catch (const ua::DecodeError&) {
                reply.hr = OPCCLIENT_E_PROTOCOL;
            }
        }
        // Handlers run outside pendingMu_, so they may Send or Post again without deadlock.
        if (handler)
            handler(reply);
    }
    // Reached after a read failure, an ERR, a bad renewal answer, or once alive_ is cleared.
    Fail();
}

// The connection is gone: every waiting request fails, the owner hears of it once.
void UaChannel::Fail() {
    // exchange lets only the first caller see true, so lost_ runs at most once even though both
    // Close and the reader call Fail.
    bool wasAlive = alive_.exchange(false);
    std::unordered_map<std::uint32_t, Pending> pending;
    {
        std::lock_guard lock(pendingMu_);
        // Entries are swapped out under the lock and answered outside it, so a handler may take
        // pendingMu_ itself.
        pending.swap(pending_);
    }
    for (auto& [id, p] : pending) {
        Reply r{RPC_E_DISCONNECTED, 0, {}};
        if (p.handler)
            p.handler(r);
    }
    // A closing_ flag set by Close suppresses lost_.
    if (wasAlive && !closing_ && lost_)
        lost_();
}

void UaChannel::Close() {
    // The orderly close needs a running reader to receive CloseSession's answer, so it is skipped
    // on the reader thread and on a dead channel. Call waits up to 500 ms.
    if (alive_ && !OnReaderThread()) {
        ua::CloseSessionRequest req;
        req.deleteSubscriptions = true;
        ua::CloseSessionResponse resp;
        Call(req, resp, std::chrono::milliseconds(500));
        // CLO is sent under sendMu_ so that it cannot land between another request's chunks, and
        // nothing waits for an answer to it.
        std::lock_guard lock(sendMu_);
        std::string clo;
        PutHeader(clo, "CLO", 'F');
        ua::Writer w(clo);
        w.UInt32(channelId_);
        w.UInt32(tokenId_);
        w.UInt32(++seq_);
        w.UInt32(++requestId_);
        w.NodeId(ua::NodeId(0, ua::CloseSecureChannelRequest::desc.binaryEncodingId));
        ua::CloseSecureChannelRequest close;
        ua::Encode(w, close);
        PatchSize(clo, 0);
        SendAll(clo.data(), clo.size());
    }
    // closing_ is set before alive_ is cleared, so the reader's Fail sees the deliberate close and
    // does not call lost_.
    closing_ = true;  // a deliberate close is no loss
    alive_ = false;
    // shutdown wakes a reader blocked in recv. The descriptor is closed only after the join, so
    // the reader never reads a descriptor number that has been reused.
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) {
        // On the reader thread, for instance inside a handler, joining would wait on itself, so
        // the thread is detached instead.
        if (OnReaderThread())
            reader_.detach();
        else
            reader_.join();
    }
    // Fails whatever is still pending, for example when the reader never started or was detached.
    Fail();
    // fd_ is cleared under sendMu_, so a concurrent SendChunks sees -1 and returns false instead
    // of using a closed descriptor.
    std::lock_guard lock(sendMu_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace orvalis::opc::client
