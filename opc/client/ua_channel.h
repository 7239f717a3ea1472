#pragma once
// One OPC UA connection of the client: TCP, secure channel (security None) and an anonymous
// session, with a reader thread that hands each response to whoever waits for it. Requests may
// be sent from any thread; a blocking call waits at most its time-out, an asynchronous one
// gets its response on the reader thread. When the connection breaks every waiting call fails
// at once and the owner hears of it once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "opc/ua/structs.h"
#include "platform/com/hresult.h"

namespace orvalis::opc::client {

using Clock = std::chrono::steady_clock;

// Response of one request: S_OK with the response's type id and body (after the type id), or
// the failure that ended it.
struct Reply {
    HRESULT hr = S_OK;
    std::uint32_t typeId = 0;
    std::string body;
};

class UaChannel : public std::enable_shared_from_this<UaChannel> {
  public:
    using Handler = std::function<void(Reply&)>;

    UaChannel() = default;
    ~UaChannel();
    UaChannel(const UaChannel&) = delete;
    UaChannel& operator=(const UaChannel&) = delete;

    // Connects to host:port, opens the channel and the session, all before the deadline.
    // `lost` is called once, on the reader thread, when the connection breaks afterwards.
    HRESULT Open(const std::string& host, std::uint16_t port, const std::string& endpointUrl,
                 const std::string& sessionName, Clock::time_point deadline, std::function<void()> lost,
                 std::string* error);
    // Closes the session (briefly waiting for the server's answer) and the connection.
    void Close();
    bool Alive() const { return alive_.load(); }
    bool OnReaderThread() const { return std::this_thread::get_id() == readerId_.load(); }

    // Sends a request and waits for its response. S_OK when the response of type Resp arrived
    // and was decoded (its service result is the caller's to check); a ServiceFault's result
    // lands in resp.responseHeader.serviceResult with S_OK.
    // `responseType` names the response's encoding where several responses share one
    // structure (StatusResultsResponse); 0 takes Resp's own.
    template <class Req, class Resp>
    HRESULT Call(Req& req, Resp& resp, std::chrono::milliseconds timeout, std::uint32_t responseType = 0) {
        Reply reply = Exchange(Req::desc.binaryEncodingId, Encode(req), timeout);
        return DecodeReply(reply, resp, responseType);
    }
    // Sends a request whose response goes to `handler` on the reader thread (or, when the
    // connection breaks first, with a failure).
    template <class Req>
    bool Post(Req& req, Handler handler) {
        return Send(Req::desc.binaryEncodingId, Encode(req), std::move(handler));
    }

    template <class Resp>
    static HRESULT DecodeReply(Reply& reply, Resp& resp, std::uint32_t responseType = 0) {
        if (FAILED(reply.hr))
            return reply.hr;
        try {
            ua::Reader r(reply.body);
            if (reply.typeId == ua::ServiceFault::desc.binaryEncodingId) {
                ua::ServiceFault fault;
                ua::Decode(r, fault);
                resp.responseHeader = fault.responseHeader;
                if (resp.responseHeader.serviceResult == 0)
                    resp.responseHeader.serviceResult = 0x80000000;
                return S_OK;
            }
            if (reply.typeId != (responseType ? responseType : Resp::desc.binaryEncodingId))
                return ProtocolError();
            ua::Decode(r, resp);
            return S_OK;
        } catch (const ua::DecodeError&) {
            return ProtocolError();
        }
    }

    // Renews the channel's security token when half its lifetime has passed.
    void RenewIfDue();

  private:
    static HRESULT ProtocolError();

    template <class Req>
    std::string Encode(Req& req) {
        req.requestHeader.authenticationToken = token_;
        req.requestHeader.timestamp = ua::Now();
        req.requestHeader.requestHandle = ++handle_;
        req.requestHeader.timeoutHint = 0;
        std::string body;
        ua::Writer w(body);
        ua::Encode(w, req);
        return body;
    }
    Reply Exchange(std::uint32_t typeId, const std::string& body, std::chrono::milliseconds timeout);
    bool Send(std::uint32_t typeId, const std::string& body, Handler handler);
    bool SendChunks(const char* type, std::uint32_t requestId, std::uint32_t typeId, const std::string& body,
                    bool asymmetric);
    bool SendAll(const char* data, std::size_t n);
    bool ReadMessage(std::string& message, int timeoutMs);
    void ReaderLoop();
    void Fail();
    HRESULT OpenChannel(Clock::time_point deadline, std::string* error);
    void HandleOpenResponse(const std::string& message);

    struct Pending {
        Handler handler;
        std::string body;  // chunks received so far
        bool started = false;
    };

    int fd_ = -1;
    std::string endpointUrl_;
    std::atomic<bool> alive_{false};
    std::atomic<bool> closing_{false};
    std::atomic<std::thread::id> readerId_{};
    std::thread reader_;
    std::function<void()> lost_;

    std::mutex sendMu_;  // one request's chunks at a time, and the sequence numbers
    std::uint32_t sendBufferSize_ = 65536;
    std::uint32_t seq_ = 0;
    std::uint32_t channelId_ = 0;
    std::atomic<std::uint32_t> tokenId_{0};
    std::atomic<std::uint32_t> requestId_{0};
    std::atomic<std::uint32_t> handle_{0};
    ua::NodeId token_;
    Clock::time_point tokenCreated_{};
    std::uint32_t tokenLifetimeMs_ = 0;
    std::atomic<bool> renewing_{false};

    std::mutex pendingMu_;
    std::unordered_map<std::uint32_t, Pending> pending_;

    // Receive buffer of the reader (and of Open before the reader starts).
    std::string in_;
    std::size_t inStart_ = 0, inEnd_ = 0;
};

}  // namespace orvalis::opc::client
