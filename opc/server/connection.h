#pragma once
// One opc.tcp connection: the Hello/Acknowledge handshake, the secure channel with security
// policy None, and the assembly of message chunks into requests and of responses into chunks.
// Each connection is served by its own thread; responses may also be sent from the
// subscription thread, so sending is serialized by the connection's own mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "opc/server/settings.h"
#include "opc/ua/types.h"

namespace orvalis::opc::server {

class Connection;

// Receives every complete service request of every connection.
class RequestSink {
  public:
    virtual ~RequestSink() = default;
    virtual void OnRequest(const std::shared_ptr<Connection>& conn, std::uint32_t requestId,
                           std::string_view body) = 0;
    virtual void OnTrace(int level, const std::string& text) = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(int fd, std::uint32_t channelId, const Settings& settings, RequestSink& sink);
    ~Connection();

    // The thread body: reads until the peer closes, a protocol error, or Shutdown.
    void Run();
    // Sends one service response (its type's encoding id and encoded body), split into chunks.
    // Returns false when the connection is closed or the response exceeds the peer's limits.
    bool SendResponse(std::uint32_t requestId, std::uint32_t typeId, const std::string& body);
    void Shutdown();
    bool Closed() const { return closed_.load(); }
    std::uint32_t ChannelId() const { return channelId_; }
    std::uint32_t MaxResponseSize() const { return peerMaxMessage_; }

  private:
    // Makes at least n bytes available in the receive buffer; false when the peer closed, the
    // connection timed out or was shut down.
    bool Fill(std::size_t n);
    bool HandleHello(std::string_view body);
    bool HandleOpen(std::string_view body);
    bool HandleMessage(char chunkType, std::string_view body);
    void SendError(ua::StatusCode code, std::string_view reason);
    bool WriteAll(const std::string& bytes);
    bool SendChunks(const char* type, std::uint32_t requestId, std::uint32_t typeId, const std::string& body,
                    const std::string* asymHeader);

    int fd_;
    std::uint32_t channelId_;
    const Settings& settings_;
    RequestSink& sink_;
    std::atomic<bool> closed_{false};
    std::mutex sendMu_;

    // Handshake results.
    bool helloDone_ = false;
    bool channelOpen_ = false;
    std::uint32_t recvBufferSize_ = 0;  // largest chunk we accept
    std::uint32_t sendBufferSize_ = 0;  // largest chunk we send
    std::uint32_t peerMaxMessage_ = 0;  // 0: no limit
    std::uint32_t peerMaxChunks_ = 0;   // 0: no limit

    // Channel state.
    std::uint32_t tokenId_ = 0;
    std::uint32_t previousTokenId_ = 0;
    std::int64_t tokenExpiresMs_ = 0;
    std::uint32_t lastReceivedSeq_ = 0;
    bool haveReceivedSeq_ = false;
    std::uint32_t sendSeq_ = 0;

    // Bytes received and not yet consumed: [inStart_, inEnd_) of inBuf_. One receive call usually
    // brings a whole request, or several of a pipelining client.
    std::string inBuf_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;

    // Chunks of the request being assembled.
    std::string pending_;
    std::uint32_t pendingRequestId_ = 0;
    std::uint32_t pendingChunks_ = 0;
};

std::int64_t SteadyMs();

}  // namespace orvalis::opc::server
