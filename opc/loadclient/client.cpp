/*
 * Implements the blocking test client. Connect opens a TCP socket, exchanges Hello and
 * Acknowledge, then opens a secure channel with policy None and keeps the channel and token ids
 * that every later MSG chunk carries. OpenSession runs CreateSession and ActivateSession through
 * Call, which frames bodies with SendRequest and matches replies by request id in ReceiveResponse.
 * All received bytes pass through one buffer refilled by Fill, so ReceiveRaw can assemble a whole
 * message of the size its header declares across partial reads.
 */
#include "opc/loadclient/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvalis::opc::loadclient {

namespace {
constexpr const char* kPolicyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";

// Writes the 8-byte chunk header: the three-letter type, the chunk flag ('F' for final), and four
// zero bytes that Patch fills once the body is complete.
void Header(std::string& out, const char* type, char chunk) {
    out.append(type, 3);
    out.push_back(chunk);
    out.append(4, '\0');
}
// Stores the total length, header included, into bytes 4 to 7 in host byte order, the same way
// ReceiveRaw reads it back; it must run after the last byte is appended.
void Patch(std::string& out) {
    auto n = static_cast<std::uint32_t>(out.size());
    std::memcpy(&out[4], &n, 4);
}
}  // namespace

Client::~Client() {
    Close();
}

// Resetting receiveTimeoutMs_ makes Fill set SO_RCVTIMEO again on a later socket instead of
// trusting the value cached for this one.
void Client::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    inStart_ = inEnd_ = 0;
    receiveTimeoutMs_ = -1;
}

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE. On failure the bytes already sent stay sent.
bool Client::SendRaw(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes at least n unread bytes available. Compaction runs only when the room after inStart_
// cannot hold n: with a 262144-byte buffer, inStart_ 262140, inEnd_ 262144 and n 8, the four
// unread bytes move to the front and reading resumes at offset 4. The buffer grows to at least 256
// KiB when n exceeds it.
bool Client::Fill(std::size_t n, int timeoutMs) {
    if (inEnd_ - inStart_ >= n)
        return true;
    if (inBuf_.size() - inStart_ < n) {
        std::memmove(inBuf_.data(), inBuf_.data() + inStart_, inEnd_ - inStart_);
        inEnd_ -= inStart_;
        inStart_ = 0;
        if (inBuf_.size() < n)
            inBuf_.resize(std::max<std::size_t>(n, 256 * 1024));
    }
    // The option is set only when the time-out changes; for example 10000 ms becomes {10 s, 0 us}
    // and 1500 ms becomes {1 s, 500000 us}.
    if (timeoutMs != receiveTimeoutMs_) {
        // A blocking receive with a time-out: one system call per read.
        timeval t{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        receiveTimeoutMs_ = timeoutMs;
    }
    while (inEnd_ - inStart_ < n) {
        ssize_t got = ::recv(fd_, inBuf_.data() + inEnd_, inBuf_.size() - inEnd_, 0);
        // An interrupted call is retried; a time-out or an orderly close (0) returns false and
        // keeps the bytes received so far in the buffer.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        inEnd_ += static_cast<std::size_t>(got);
    }
    return true;
}

// Moving both offsets back to 0 once everything is taken lets the next Fill read from the start
// without a memmove.
bool Client::ReadExact(char* p, std::size_t n, int timeoutMs) {
    if (!Fill(n, timeoutMs))
        return false;
    std::memcpy(p, inBuf_.data() + inStart_, n);
    inStart_ += n;
    if (inStart_ == inEnd_)
        inStart_ = inEnd_ = 0;
    return true;
}

// Reads the 8-byte header first, then the rest of the size it declares.
bool Client::ReceiveRaw(std::string* message, int timeoutMs) {
    char h[8];
    if (!ReadExact(h, 8, timeoutMs))
        return false;
    std::uint32_t size;
    std::memcpy(&size, h + 4, 4);
    // A size under 8 cannot even hold the header, and one over 64 << 20 (67,108,864 bytes) is
    // refused before any allocation.
    if (size < 8 || size > (64u << 20))
        return false;
    message->assign(h, 8);
    message->resize(size);
    return ReadExact(message->data() + 8, size - 8, timeoutMs);
}

bool Client::Connect(const std::string& host, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string hel;
    Header(hel, "HEL", 'F');
    ua::Writer w(hel);
    w.UInt32(0);
    w.UInt32(1 << 20);
    w.UInt32(1 << 20);
    w.UInt32(0);
    w.UInt32(0);
    w.String("opc.tcp://" + host + ":" + std::to_string(port));
    Patch(hel);
    std::string reply;
    if (!SendRaw(hel) || !ReceiveRaw(&reply) || reply.compare(0, 3, "ACK") != 0)
        return false;

    // The OPN chunk carries channel id 0 since none exists yet, the policy URI, and -1 lengths for
    // the null certificate and thumbprint, then the sequence number, the request id and the
    // request's type id.
    std::string opn;
    Header(opn, "OPN", 'F');
    ua::Writer o(opn);
    o.UInt32(0);
    o.String(kPolicyNone);
    o.Int32(-1);
    o.Int32(-1);
    o.UInt32(++seq_);
    o.UInt32(++requestId_);
    o.NodeId(ua::NodeId(0, ua::OpenSecureChannelRequest::desc.binaryEncodingId));
    ua::OpenSecureChannelRequest req;
    req.securityMode = 1;
    req.requestedLifetime = 600000;
    ua::Encode(o, req);
    Patch(opn);
    if (!SendRaw(opn) || !ReceiveRaw(&reply) || reply.compare(0, 3, "OPN") != 0)
        return false;
    // Steps over the 8-byte header, keeps the assigned channel id, then skips the policy URI,
    // certificate, thumbprint, sequence number, request id and type id to reach the response body.
    ua::Reader r(reply);
    r.Skip(8);
    channelId_ = r.UInt32();
    r.String();
    r.ByteString();
    r.ByteString();
    r.UInt32();
    r.UInt32();
    r.NodeId();
    ua::OpenSecureChannelResponse resp;
    ua::Decode(r, resp);
    tokenId_ = resp.securityToken.tokenId;
    return true;
}

// Builds a single final MSG chunk carrying the channel and token ids from Connect plus fresh
// sequence and request ids; a failed send is noticed only when ReceiveResponse finds no reply.
std::uint32_t Client::SendRequest(std::uint32_t typeId, const std::string& body) {
    std::string msg;
    Header(msg, "MSG", 'F');
    ua::Writer w(msg);
    w.UInt32(channelId_);
    w.UInt32(tokenId_);
    w.UInt32(++seq_);
    std::uint32_t id = ++requestId_;
    w.UInt32(id);
    w.NodeId(ua::NodeId(0, typeId));
    msg.append(body);
    Patch(msg);
    SendRaw(msg);
    return id;
}

// Skips the header plus channel id, token id and sequence number (8 + 12 = 20 bytes) to reach the
// request id; chunks for other ids are dropped, and body parts are appended until a chunk flagged
// 'F'. A non-MSG chunk or no data within 10 seconds gives false.
bool Client::ReceiveResponse(std::uint32_t requestId, std::uint32_t* typeId, std::string* body) {
    body->clear();
    for (;;) {
        std::string chunk;
        if (!ReceiveRaw(&chunk, 10000))
            return false;
        if (chunk.compare(0, 3, "MSG") != 0)
            return false;
        ua::Reader r(chunk);
        r.Skip(8 + 4 + 4 + 4);
        std::uint32_t id = r.UInt32();
        if (id != requestId)
            continue;  // a response to an earlier request of a pipeline
        body->append(r.Position(), r.Remaining());
        if (chunk[3] == 'F')
            break;
    }
    // The body begins with the response's type NodeId; it is read off and erased so the caller
    // gets only the encoded response.
    ua::Reader r(*body);
    ua::NodeId type = r.NodeId();
    *typeId = type.numeric;
    body->erase(0, body->size() - r.Remaining());
    return true;
}

// The authentication token from CreateSession must be stored before ActivateSession, since Call
// copies token_ into each request header.
bool Client::OpenSession() {
    ua::CreateSessionRequest cs;
    cs.sessionName = "loadclient";
    cs.requestedSessionTimeout = 60000;
    cs.clientDescription.applicationUri = "urn:orvalis:loadclient";
    cs.clientDescription.applicationType = 1;
    ua::CreateSessionResponse csr;
    if (!Call(cs, csr, 464) || csr.responseHeader.serviceResult != 0)
        return false;
    token_ = csr.authenticationToken;
    ua::ActivateSessionRequest as;
    as.userIdentityToken = ua::Wrap(ua::AnonymousIdentityToken{"anonymous"});
    ua::ActivateSessionResponse asr;
    return Call(as, asr, 470) && asr.responseHeader.serviceResult == 0;
}

}  // namespace orvalis::opc::loadclient
