#pragma once
// Inside local-server calls (not for use outside platform/com): where the sockets live, one message at
// a time over a connected Unix-domain stream socket, and the client's end of a connection.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/guid.h"

namespace orvalis::com {

namespace detail {

using Clock = std::chrono::steady_clock;

// Connecting (greeting, choice of interface) must be done within this time, and so must the rest of a
// message once its first byte has come; waiting for the next call has no limit.
constexpr std::chrono::milliseconds kHandshakeTime{10000};
constexpr std::chrono::milliseconds kMessageTime{10000};

// The user's folder: the runtime folder of the named mutexes ($XDG_RUNTIME_DIR/orvalis), private to the
// user; empty when there is none.
std::string UserSocketFolder();
// The system service's folder: $ORVALIS_SYSTEM_RUNTIME_DIR (for tests) or /run/orvalis.
std::string SystemSocketFolder();
// "{CLSID}.sock"
std::string SocketFileName(REFCLSID clsid);
// False when `folder` is not a real folder (a symlink, say) or others than its owner may write in it,
// so that a socket found there can only have been put there by its owner.
bool IsTrustedFolder(const std::string& folder);

// Reads and writes whole messages on a socket it does not own.
class MessageStream {
  public:
    explicit MessageStream(int fd);

    enum class Result { Message, Closed, Malformed, TimedOut };
    // The next message's body, valid until the next call. `firstByte` limits the wait for the message to
    // begin (none: no limit); the rest must follow within kMessageTime.
    Result Next(std::span<const std::uint8_t>* body, std::optional<std::chrono::milliseconds> firstByte);
    // Sends a finished message (length and body); false when the peer is gone or stopped reading.
    bool Send(const std::vector<std::uint8_t>& message);

  private:
    bool WaitAtMost(std::chrono::milliseconds limit);

    int fd_;
    std::vector<std::uint8_t> buf_;
    std::size_t begin_ = 0, end_ = 0, consumed_ = 0;
    std::chrono::milliseconds timeout_{0};  // the socket's receive time-out; 0: none
};

// Connects to the socket at `path`; -1 with errno set when nothing listens there.
int ConnectTo(const std::string& path);

// CoGetClassObject for CLSCTX_LOCAL_SERVER: a class factory whose CreateInstance connects to the class's
// server, starting it when none answers. REGDB_E_CLASSNOTREG when no server listens and none is
// registered.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace detail

// The client's end of one connection, on which the server made the object for `iid`.
class LocalChannel {
  public:
    explicit LocalChannel(int fd);
    ~LocalChannel();
    LocalChannel(const LocalChannel&) = delete;
    LocalChannel& operator=(const LocalChannel&) = delete;

    // Greeting and choice of interface. S_OK, the server's refusal (E_ACCESSDENIED, E_NOINTERFACE, the
    // class factory's failure), or CO_E_SERVER_EXEC_FAILURE for a peer that does not speak the protocol.
    HRESULT Open(REFIID iid);
    // One request and its reply, one at a time; the reply's body is valid until the next exchange.
    // False when the connection broke (it stays broken).
    bool Exchange(const std::vector<std::uint8_t>& request, std::span<const std::uint8_t>* reply);
    void Break();

    std::mutex& Mutex() { return mutex_; }
    std::vector<std::uint8_t>& Request() { return request_; }

  private:
    int fd_;
    detail::MessageStream stream_;
    std::mutex mutex_;
    std::vector<std::uint8_t> request_;
    bool broken_ = false;
};

}  // namespace orvalis::com
