/*
 * Serves one opc.tcp socket from a single reading thread. Run reads each 8-byte chunk header and
 * then the whole chunk through Fill into a reusable receive buffer, and dispatches the chunk by
 * type to HandleHello, HandleOpen or HandleMessage. The handshake must happen in order: HEL sets
 * the buffer sizes and peer limits, OPN opens or renews the channel and its token deadline, and
 * only then are MSG chunks assembled into requests for the sink. Responses leave through
 * SendChunks under sendMu_, so other threads calling SendResponse never interleave bytes. When any
 * handler returns false, Run stops and shuts the socket down; the destructor closes it.
 */
#include "opc/server/connection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "opc/ua/binary.h"
#include "opc/ua/status.h"
#include "opc/ua/structs.h"

namespace orvalis::opc::server {

namespace {
// The only policy URI that OPN accepts, and the one echoed in the asymmetric header of the OPN
// response.
constexpr std::string_view kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
// Smallest buffer either side may use: a HEL offering less is refused, and negotiated sizes are
// raised to it.
constexpr std::uint32_t kMinBuffer = 8192;
// Before HEL is handled, no chunk may be larger than this.
constexpr std::uint32_t kMaxHelloSize = 8192;
constexpr std::size_t kMaxEndpointUrl = 4096;
// Bytes before the payload of a symmetric chunk; SendChunks subtracts this from the send buffer to
// get the payload room per chunk.
constexpr std::size_t kSymHeader = 8 + 4 + 4 + 8;  // header, channel id, token id, sequence header
// Set as the socket's receive time-out in Run, so recv returns EAGAIN at this interval and Fill
// can check closed_ and the deadlines.
constexpr int kReceiveWaitMs = 200;

// The size placeholder must be overwritten by PatchSize once all of the chunk's bytes have been
// appended.
void PutHeader(std::string& out, const char* type, char chunk) {
    out.append(type, 3);
    out.push_back(chunk);
    out.append(4, '\0');  // size, filled in when the chunk is complete
}
// The size covers everything appended since the header at offset at, including the header. It is
// copied in host byte order. Example: a header at 0 followed by 20 bytes gives 28.
void PatchSize(std::string& out, std::size_t at) {
    auto size = static_cast<std::uint32_t>(out.size() - at);
    std::memcpy(&out[at + 4], &size, 4);
}
}  // namespace

// Uses a monotonic clock, so wall-clock changes cannot move the channel and hello deadlines.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Connection::Connection(int fd, std::uint32_t channelId, const Settings& settings, RequestSink& sink)
    : fd_(fd), channelId_(channelId), settings_(settings), sink_(sink) {}

// The connection owns the descriptor and closes it only here; Shutdown merely stops traffic.
Connection::~Connection() {
    ::close(fd_);
}

// Callable from another thread. The flag stops Run and Fill at their next check, and shutting the
// socket down wakes a blocked recv or send.
void Connection::Shutdown() {
    closed_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
}

bool Connection::Fill(std::size_t n) {
    if (inEnd_ - inStart_ >= n)
        return true;
    // Too little room past inStart_: the unconsumed bytes are moved to the front, and the buffer
    // grows only when n exceeds its whole size.
    if (inBuf_.size() - inStart_ < n) {
        // Move what is left of the previous chunk to the front to make room for this one.
        std::memmove(inBuf_.data(), inBuf_.data() + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
        if (inBuf_.size() < n)
            inBuf_.resize(n);
    }
    // Zero means no time-out has happened since the last bytes arrived.
    std::int64_t idleSince = 0;
    while (inEnd_ - inStart_ < n) {
        if (closed_.load())
            return false;
        // The socket's receive time-out wakes us now and then to check the deadlines.
        ssize_t got = ::recv(fd_, inBuf_.data() + inEnd_, inBuf_.size() - inEnd_, 0);
        if (got > 0) {
            inEnd_ += static_cast<std::size_t>(got);
            idleSince = 0;
            continue;
        }
        if (got == 0)
            return false;
        // A signal interrupted recv, so it is retried without counting toward any deadline.
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        // Before the channel is open the peer has a short time to speak; afterwards the channel
        // lives as long as its token (with the customary quarter of grace) unless renewed.
        std::int64_t now = SteadyMs();
        // On the first time-out of an idle spell, the wait that has already passed is counted.
        // Example: a time-out at T gives idleSince T-200, so the hello deadline fires once now
        // exceeds T-200+helloTimeoutMs.
        if (idleSince == 0)
            idleSince = now - kReceiveWaitMs;
        // Before OPN the deadline slides, because any received bytes reset idleSince. After OPN it
        // is the fixed token expiry, which only a renewal moves.
        std::int64_t deadline = channelOpen_ ? tokenExpiresMs_ : idleSince + settings_.helloTimeoutMs;
        if (now > deadline) {
            sink_.OnTrace(2, "connection timed out");
            return false;
        }
    }
    return true;
}

// Loops until partial sends add up to the whole string. MSG_NOSIGNAL makes a vanished peer produce
// an error instead of SIGPIPE. Any failure marks the connection closed. Callers hold sendMu_.
bool Connection::WriteAll(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            closed_.store(true);
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The write result is ignored because every caller ends the connection right after.
void Connection::SendError(ua::StatusCode code, std::string_view reason) {
    std::string out;
    PutHeader(out, "ERR", 'F');
    ua::Writer w(out);
    w.UInt32(code);
    w.String(reason);
    PatchSize(out, 0);
    std::lock_guard lock(sendMu_);
    WriteAll(out);
}

void Connection::Run() {
    sink_.OnTrace(3, "connection opened");
    timeval wait{0, kReceiveWaitMs * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Room for the largest chunk either side may agree on.
    inBuf_.resize(std::max({settings_.receiveBufferSize, kMinBuffer, kMaxHelloSize}));
    while (!closed_.load()) {
        // Only the header is awaited first; its bytes stay in the buffer until the whole chunk has
        // arrived.
        if (!Fill(8))
            break;
        char header[8];
        std::memcpy(header, inBuf_.data() + inStart_, 8);
        std::uint32_t size;
        std::memcpy(&size, header + 4, 4);
        std::string_view type(header, 3);
        char chunk = header[3];
        // Before HEL only a hello-sized chunk is allowed. Afterwards the limit is the negotiated
        // receive size, which HandleHello never sets below kMinBuffer.
        std::uint32_t limit = helloDone_ ? recvBufferSize_ : kMaxHelloSize;
        // The size includes the 8 header bytes, so anything smaller is malformed.
        if (size < 8 || size > limit) {
            SendError(ua::status::BadTcpMessageTooLarge, "chunk size out of bounds");
            break;
        }
        if (!Fill(size))
            break;
        // Checked here as well, because a peer that keeps sending never lets Fill reach its
        // time-out branch.
        if (channelOpen_ && SteadyMs() > tokenExpiresMs_) {
            sink_.OnTrace(2, "connection timed out");
            break;
        }
        // The chunk stays in the buffer while it is handled; nothing reads into it meanwhile.
        std::string_view body(inBuf_.data() + inStart_ + 8, size - 8);
        // The chunk is marked consumed before it is handled. An emptied buffer is reset to offset
        // 0, so the next Fill does not need to compact it.
        inStart_ += size;
        if (inStart_ == inEnd_)
            inStart_ = inEnd_ = 0;
        bool ok = false;
        try {
            // Each type is accepted only at its stage: HEL once, OPN after HEL, MSG and CLO once
            // the channel is open. Anything else gets an error and ends the connection; CLO ends
            // it without one.
            if (type == "HEL" && chunk == 'F' && !helloDone_) {
                ok = HandleHello(body);
            } else if (type == "OPN" && chunk == 'F' && helloDone_) {
                ok = HandleOpen(body);
            } else if (type == "MSG" && channelOpen_ && (chunk == 'F' || chunk == 'C' || chunk == 'A')) {
                ok = HandleMessage(chunk, body);
            } else if (type == "CLO" && channelOpen_) {
                sink_.OnTrace(2, "secure channel closed by the client");
                ok = false;
            } else {
                SendError(ua::status::BadTcpMessageTypeInvalid, "unexpected message type");
            }
        } catch (const ua::DecodeError& e) {
            SendError(ua::status::BadDecodingError, e.what());
            ok = false;
        }
        if (!ok)
            break;
    }
    // Every exit from the loop ends here, including when the peer closes the socket.
    closed_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
    sink_.OnTrace(3, "connection closed");
}

bool Connection::HandleHello(std::string_view body) {
    ua::Reader r(body);
    std::uint32_t version = r.UInt32();
    std::uint32_t peerRecv = r.UInt32();
    std::uint32_t peerSend = r.UInt32();
    std::uint32_t peerMaxMessage = r.UInt32();
    std::uint32_t peerMaxChunks = r.UInt32();
    std::int32_t urlLength = r.Int32();
    // Only the declared length is checked; the URL bytes themselves are never read.
    if (urlLength > static_cast<std::int32_t>(kMaxEndpointUrl)) {
        SendError(ua::status::BadTcpEndpointUrlInvalid, "endpoint URL too long");
        return false;
    }
    if (peerRecv < kMinBuffer || peerSend < kMinBuffer) {
        SendError(ua::status::BadTcpNotEnoughResources, "buffers below 8192 bytes");
        return false;
    }
    (void)version;  // version 0 is the only one; a later client speaks it too
    // Each direction gets our setting capped by the peer's matching size, floored at kMinBuffer.
    // Example: a setting of 65536 against a peer send size of 16384 gives 16384.
    recvBufferSize_ = std::max(kMinBuffer, std::min(settings_.receiveBufferSize, peerSend));
    sendBufferSize_ = std::max(kMinBuffer, std::min(settings_.sendBufferSize, peerRecv));
    peerMaxMessage_ = peerMaxMessage;
    peerMaxChunks_ = peerMaxChunks;
    helloDone_ = true;

    std::string out;
    PutHeader(out, "ACK", 'F');
    ua::Writer w(out);
    // Protocol version 0 is answered whatever version the peer sent.
    w.UInt32(0);
    w.UInt32(recvBufferSize_);
    w.UInt32(sendBufferSize_);
    w.UInt32(settings_.maxMessageSize);
    w.UInt32(settings_.maxChunkCount);
    PatchSize(out, 0);
    std::lock_guard lock(sendMu_);
    return WriteAll(out);
}

bool Connection::HandleOpen(std::string_view body) {
    ua::Reader r(body);
    std::uint32_t channelId = r.UInt32();
    std::string policy = r.String();
    std::string cert = r.ByteString();
    std::string thumb = r.ByteString();
    std::uint32_t seq = r.UInt32();
    std::uint32_t requestId = r.UInt32();
    if (policy != kPolicyNone) {
        SendError(ua::status::BadSecurityPolicyRejected, "only SecurityPolicy None is offered");
        return false;
    }
    // On a renewal the client must name this channel. On the first open its id is ignored, and
    // channelId_ is assigned in the response.
    if (channelOpen_ && channelId != channelId_) {
        SendError(ua::status::BadTcpSecureChannelUnknown, "unknown secure channel");
        return false;
    }
    ua::NodeId type = r.NodeId();
    if (!type.Is(ua::OpenSecureChannelRequest::desc.binaryEncodingId)) {
        SendError(ua::status::BadTcpMessageTypeInvalid, "OpenSecureChannel expected");
        return false;
    }
    ua::OpenSecureChannelRequest req;
    ua::Decode(r, req);
    if (req.securityMode != 1) {
        SendError(ua::status::BadSecurityModeRejected, "only security mode None is offered");
        return false;
    }
    // A renewal needs an open channel and a first request needs none, so a second issue on the
    // same connection is refused.
    bool renew = req.requestType == 1;
    if (renew != channelOpen_) {
        SendError(ua::status::BadSecurityChecksFailed,
                  renew ? "renew of no channel" : "channel already open");
        return false;
    }
    // The sequence is checked only on renewal; the first OPN starts the count at whatever number
    // it carries.
    if (channelOpen_ && seq != lastReceivedSeq_ + 1) {
        SendError(ua::status::BadSequenceNumberInvalid, "sequence number out of order");
        return false;
    }
    lastReceivedSeq_ = seq;
    haveReceivedSeq_ = true;

    // The old token keeps working for MSG chunks after a renewal. Tokens start at 1, so a
    // previousTokenId_ of 0 means there is none.
    previousTokenId_ = tokenId_;
    tokenId_ = tokenId_ + 1;
    // Example: a requested 0 becomes 600000. It is clamped to between 10000 and the configured
    // maximum, and the deadline adds a quarter: 60000 expires after 75000 ms.
    std::uint32_t lifetime = req.requestedLifetime == 0 ? 600000 : req.requestedLifetime;
    lifetime = std::max<std::uint32_t>(10000, std::min(lifetime, settings_.maxChannelLifetimeMs));
    tokenExpiresMs_ = SteadyMs() + static_cast<std::int64_t>(lifetime) * 5 / 4;
    channelOpen_ = true;

    ua::OpenSecureChannelResponse resp;
    resp.responseHeader.timestamp = ua::Now();
    resp.responseHeader.requestHandle = req.requestHeader.requestHandle;
    resp.securityToken.channelId = channelId_;
    resp.securityToken.tokenId = tokenId_;
    resp.securityToken.createdAt = ua::Now();
    resp.securityToken.revisedLifetime = lifetime;
    std::string encoded;
    ua::Writer bw(encoded);
    ua::Encode(bw, resp);

    // The policy URI, then two null byte strings (length -1) in place of a sender certificate and
    // a thumbprint.
    std::string asym;
    ua::Writer aw(asym);
    aw.String(kPolicyNone);
    aw.Int32(-1);
    aw.Int32(-1);
    sink_.OnTrace(2, renew ? "secure channel renewed" : "secure channel opened");
    return SendChunks("OPN", requestId, ua::OpenSecureChannelResponse::desc.binaryEncodingId, encoded, &asym);
}

bool Connection::HandleMessage(char chunkType, std::string_view body) {
    ua::Reader r(body);
    std::uint32_t channelId = r.UInt32();
    std::uint32_t tokenId = r.UInt32();
    std::uint32_t seq = r.UInt32();
    std::uint32_t requestId = r.UInt32();
    if (channelId != channelId_) {
        SendError(ua::status::BadTcpSecureChannelUnknown, "unknown secure channel");
        return false;
    }
    // Accepts the current token, or the previous one if a renewal has replaced it.
    if (tokenId != tokenId_ && (tokenId != previousTokenId_ || previousTokenId_ == 0)) {
        SendError(ua::status::BadSecureChannelTokenUnknown, "unknown security token");
        return false;
    }
    // Sequence numbers rise by one per chunk; they may wrap below 1024 near the top.
    bool inOrder = seq == lastReceivedSeq_ + 1 || (lastReceivedSeq_ > 4294966271u && seq < 1024);
    if (!inOrder) {
        SendError(ua::status::BadSequenceNumberInvalid, "sequence number out of order");
        return false;
    }
    lastReceivedSeq_ = seq;

    // An abort chunk discards the partial request and ends nothing.
    if (chunkType == 'A') {
        pending_.clear();
        pendingChunks_ = 0;
        return true;
    }
    // All chunks of one request must carry the same request id.
    if (pendingChunks_ > 0 && requestId != pendingRequestId_) {
        SendError(ua::status::BadTcpMessageTypeInvalid, "chunks of two requests interleaved");
        return false;
    }
    pendingRequestId_ = requestId;
    ++pendingChunks_;
    // The checks run before this chunk's payload is appended: the bytes so far plus this payload
    // must fit maxMessageSize. A maxChunkCount of 0 disables the count check.
    if ((settings_.maxChunkCount && pendingChunks_ > settings_.maxChunkCount) ||
        pending_.size() + r.Remaining() > settings_.maxMessageSize) {
        SendError(ua::status::BadTcpMessageTooLarge, "request too large");
        return false;
    }
    if (chunkType == 'C') {
        pending_.append(r.Position(), r.Remaining());
        return true;
    }
    // The view points into the receive buffer, which the next Fill may overwrite, so the sink must
    // not keep it past the call.
    if (pendingChunks_ == 1) {
        // A request in one chunk is handled where it lies.
        pendingChunks_ = 0;
        sink_.OnRequest(shared_from_this(), requestId, std::string_view(r.Position(), r.Remaining()));
        // If the sink shut the connection down during the call, Run stops.
        return !closed_.load();
    }
    pending_.append(r.Position(), r.Remaining());
    std::string request;
    // The swap hands over the assembled bytes without copying and leaves pending_ empty for the
    // next request.
    request.swap(pending_);
    pendingChunks_ = 0;
    sink_.OnRequest(shared_from_this(), requestId, request);
    return !closed_.load();
}

bool Connection::SendChunks(const char* type, std::uint32_t requestId, std::uint32_t typeId,
                            const std::string& body, const std::string* asymHeader) {
    std::string typeBytes;
    ua::Writer tw(typeBytes);
    tw.NodeId(ua::NodeId(0, typeId));
    std::size_t total = typeBytes.size() + body.size();
    // The asymmetric header is 12 bytes (message header and channel id), plus the policy header,
    // plus 8 bytes for the sequence number and request id. The symmetric header is 24 bytes.
    std::size_t header = asymHeader ? 12 + asymHeader->size() + 8 : kSymHeader;
    // Example: sendBufferSize_ 8192 with a symmetric header leaves 8168 payload bytes. A total of
    // 20000 then gives 3 chunks: 8168, 8168 and 3664.
    std::size_t perChunk = sendBufferSize_ > header ? sendBufferSize_ - header : 1;
    std::size_t chunks = (total + perChunk - 1) / perChunk;
    // A response beyond the peer's limits is dropped before locking, with nothing sent and the
    // connection left open.
    if ((peerMaxMessage_ && total > peerMaxMessage_) || (peerMaxChunks_ && chunks > peerMaxChunks_))
        return false;

    std::lock_guard lock(sendMu_);
    // Checked under the lock, so nothing is written after another thread has closed the
    // connection.
    if (closed_.load())
        return false;
    // The chunks are put together in a buffer of the sending thread, kept between responses.
    thread_local std::string out;
    out.clear();
    out.reserve(total + chunks * header);
    std::size_t sent = 0;
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t at = out.size();
        // The last chunk is flagged F and all others C.
        PutHeader(out, type, c + 1 == chunks ? 'F' : 'C');
        ua::Writer w(out);
        w.UInt32(channelId_);
        if (asymHeader)
            out.append(*asymHeader);
        else
            w.UInt32(tokenId_);
        // One counter across all responses and chunk types, advanced only under sendMu_.
        w.UInt32(++sendSeq_);
        w.UInt32(requestId);
        std::size_t n = std::min(perChunk, total - sent);
        // The payload is the type id followed by the body, cut at chunk boundaries.
        for (std::size_t i = 0; i < n;) {
            std::size_t pos = sent + i;
            if (pos < typeBytes.size()) {
                std::size_t k = std::min(typeBytes.size() - pos, n - i);
                out.append(typeBytes, pos, k);
                i += k;
            } else {
                std::size_t k = n - i;
                out.append(body, pos - typeBytes.size(), k);
                i += k;
            }
        }
        sent += n;
        PatchSize(out, at);
    }
    bool ok = WriteAll(out);
    // A buffer grown beyond 256 KiB is released instead of kept.
    if (out.capacity() > (256u << 10))
        std::string().swap(out);  // a rare large response does not stay with the thread
    return ok;
}

bool Connection::SendResponse(std::uint32_t requestId, std::uint32_t typeId, const std::string& body) {
    return SendChunks("MSG", requestId, typeId, body, nullptr);
}

}  // namespace orvalis::opc::server
