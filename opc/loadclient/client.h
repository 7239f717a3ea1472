#pragma once
// A small blocking OPC UA client over opc.tcp with security None: enough to drive the server in
// tests (including malformed input) and to load it in the benchmark.

#include <cstdint>
#include <string>

#include "opc/ua/structs.h"

namespace orvalis::opc::loadclient {

class Client {
  public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // TCP connect, Hello, OpenSecureChannel.
    bool Connect(const std::string& host, std::uint16_t port);
    // CreateSession and ActivateSession (anonymous).
    bool OpenSession();
    void Close();

    // Sends one request and waits for its response; the response's type id is checked, and a
    // ServiceFault's result lands in serviceResult.
    template <class Req, class Resp>
    bool Call(Req& req, Resp& resp, std::uint32_t responseType) {
        req.requestHeader.authenticationToken = token_;
        req.requestHeader.requestHandle = ++handle_;
        std::string body;
        ua::Writer w(body);
        ua::Encode(w, req);
        std::uint32_t id = SendRequest(Req::desc.binaryEncodingId, body);
        std::string reply;
        std::uint32_t type = 0;
        if (!ReceiveResponse(id, &type, &reply))
            return false;
        ua::Reader r(reply);
        if (type == ua::ServiceFault::desc.binaryEncodingId) {
            ua::ServiceFault fault;
            ua::Decode(r, fault);
            resp.responseHeader = fault.responseHeader;
            return true;
        }
        if (type != responseType)
            return false;
        ua::Decode(r, resp);
        return true;
    }

    // Pipelining for the benchmark: send now, collect later (in order).
    std::uint32_t SendRequest(std::uint32_t typeId, const std::string& body);
    bool ReceiveResponse(std::uint32_t requestId, std::uint32_t* typeId, std::string* body);
    // Raw bytes, for malformed input.
    bool SendRaw(const std::string& bytes);
    // Reads one whole message (header and body); false when the server closed the connection.
    bool ReceiveRaw(std::string* message, int timeoutMs = 5000);

    const ua::NodeId& Token() const { return token_; }
    void SetToken(const ua::NodeId& token) { token_ = token; }
    std::uint32_t ChannelId() const { return channelId_; }
    std::uint32_t TokenId() const { return tokenId_; }
    std::uint32_t NextSequence() { return ++seq_; }
    int Fd() const { return fd_; }

  private:
    bool ReadExact(char* p, std::size_t n, int timeoutMs);
    bool Fill(std::size_t n, int timeoutMs);

    // Received bytes not yet taken: [inStart_, inEnd_) of inBuf_.
    std::string inBuf_;
    std::size_t inStart_ = 0;
    std::size_t inEnd_ = 0;
    int receiveTimeoutMs_ = -1;  // the socket's current receive time-out

    int fd_ = -1;
    std::uint32_t channelId_ = 0;
    std::uint32_t tokenId_ = 0;
    std::uint32_t seq_ = 0;
    std::uint32_t requestId_ = 0;
    std::uint32_t handle_ = 0;
    ua::NodeId token_;
};

}  // namespace orvalis::opc::loadclient
