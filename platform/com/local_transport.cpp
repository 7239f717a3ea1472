/*
 * Locates and vets the folders that hold local-server sockets, connects a client to one, and
 * carries whole length-prefixed messages over a connected stream socket for both ends.
 * MessageStream keeps one growing buffer with begin_ and end_ marks plus consumed_, so the body it
 * hands out stays valid until the following call, which only then drops it. LocalChannel owns a
 * descriptor and a stream on it. Open must run first (greeting, then choice of interface), then
 * Exchange sends each request and waits for its reply. Any failure there breaks the channel for
 * good.
 */
#include "platform/com/local_transport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/com/call_codec.h"
#include "platform/sync/named_mutex.h"

namespace orvalis::com {
namespace detail {
namespace {

constexpr std::size_t kInitialBuffer = 16 * 1024;

}  // namespace

std::string UserSocketFolder() {
    return sync::NamedMutex::RuntimeDirectory();
}

std::string SystemSocketFolder() {
    const char* dir = std::getenv("ORVALIS_SYSTEM_RUNTIME_DIR");
    return dir && *dir ? std::string(dir) : std::string("/run/orvalis");
}

std::string SocketFileName(REFCLSID clsid) {
    return GuidToString(clsid) + ".sock";
}

// lstat does not follow a symlink, so a link to a folder fails S_ISDIR; the mask 0022 rejects
// folders writable by group or others.
bool IsTrustedFolder(const std::string& folder) {
    struct stat st {};
    return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & 0022) == 0;
}

int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    // sun_path must hold the path and its terminating zero, hence >= rather than >.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may overwrite errno, so the connect failure is restored for the caller.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

MessageStream::MessageStream(int fd) : fd_(fd) {}

bool MessageStream::WaitAtMost(std::chrono::milliseconds limit) {
    // The socket option is only touched when the limit changes; 0 leaves the socket waiting
    // without limit.
    if (limit == timeout_)
        return true;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return false;
    timeout_ = limit;
    return true;
}

MessageStream::Result MessageStream::Next(std::span<const std::uint8_t>* body,
                                          std::optional<std::chrono::milliseconds> firstByte) {
    // The previous message is dropped only now, which is what keeps its body span valid between
    // calls.
    if (consumed_ > 0) {
        begin_ += consumed_;
        consumed_ = 0;
        if (begin_ == end_)
            begin_ = end_ = 0;
    }
    // Bytes left over from the last read mean this message has already begun.
    std::optional<Clock::time_point> started;
    if (end_ > begin_)
        started = Clock::now();
    for (;;) {
        const std::size_t have = end_ - begin_;
        std::uint32_t length = 0;
        if (!wire::BodyLength(buf_.data() + begin_, have, &length))
            return Result::Malformed;
        if (length > 0 && have >= wire::kLengthBytes + length) {
            *body = std::span<const std::uint8_t>(buf_.data() + begin_ + wire::kLengthBytes, length);
            consumed_ = wire::kLengthBytes + length;
            return Result::Message;
        }
        const std::size_t need = wire::kLengthBytes + length;
        // Compact, then grow, when the message cannot fit after begin_ or no byte is free.
        // Example: begin_ 100, 10 bytes held, need 20000 in a 16384-byte buffer moves the 10 bytes
        // to the front and resizes to max(20000, 16384, 11) = 20000.
        if (begin_ + need > buf_.size() || end_ == buf_.size()) {
            if (begin_ > 0) {
                std::memmove(buf_.data(), buf_.data() + begin_, have);
                begin_ = 0;
                end_ = have;
            }
            // end_ + 1 guarantees recv at least one free byte.
            const std::size_t want = std::max({need, kInitialBuffer, end_ + 1});
            if (buf_.size() < want)
                buf_.resize(want);
        }

        std::chrono::milliseconds limit{0};
        if (started) {
            // Counted from the message's first byte. If 3 s have passed, 7000 ms remain; at 10 s
            // or more the message times out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                kMessageTime - (Clock::now() - *started));
            if (left.count() <= 0)
                return Result::TimedOut;
            limit = left;
        } else if (firstByte) {
            // At least 1 ms, since a zero limit would mean waiting forever.
            limit = std::max(*firstByte, std::chrono::milliseconds(1));
        }
        if (!WaitAtMost(limit))
            return Result::Closed;
        const ssize_t n = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, 0);
        if (n > 0) {
            if (!started)
                started = Clock::now();
            end_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return Result::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A time-out here comes from the message-time limit (the loop then recomputes what is
            // left) or from a stale setting when no limit was asked for. Only the first-byte wait
            // ends the call.
            if (started || !firstByte)
                continue;  // the loop checks what is left of the message's time
            return Result::TimedOut;
        }
        return Result::Closed;
    }
}

bool MessageStream::Send(const std::vector<std::uint8_t>& message) {
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL: a peer that went away must not take this process with it through SIGPIPE.
        const ssize_t n = ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        // send may write only part; the loop resumes from the first unsent byte.
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace detail

void LocalChannelDeleter::operator()(LocalChannel* channel) const {
    delete channel;
}

LocalChannel::LocalChannel(int fd) : fd_(fd), stream_(fd) {}

// The channel owns fd_; its MessageStream only uses it.
LocalChannel::~LocalChannel() {
    ::close(fd_);
}

HRESULT LocalChannel::Open(REFIID iid) {
    std::span<const std::uint8_t> body;
    HRESULT hr = S_OK;
    // The greeting carries the server's admission result, so a refusal is returned before any
    // interface is requested.
    if (stream_.Next(&body, detail::kHandshakeTime) != detail::MessageStream::Result::Message)
        return CO_E_SERVER_EXEC_FAILURE;
    wire::Reader hello(body);
    if (!wire::GetHello(hello, &hr))
        return CO_E_SERVER_EXEC_FAILURE;
    if (FAILED(hr))
        return hr;
    wire::Writer w(request_);
    wire::PutOpen(w, iid);
    if (!stream_.Send(request_) ||
        stream_.Next(&body, detail::kHandshakeTime) != detail::MessageStream::Result::Message) {
        return CO_E_SERVER_EXEC_FAILURE;
    }
    wire::Reader opened(body);
    return wire::GetOpened(opened, &hr) ? hr : CO_E_SERVER_EXEC_FAILURE;
}

bool LocalChannel::Exchange(const std::vector<std::uint8_t>& request, std::span<const std::uint8_t>* reply) {
    // After a break no request is sent again.
    if (broken_)
        return false;
    // Calls wait for their reply without a limit: a method may take long (a network search does).
    if (!stream_.Send(request) ||
        stream_.Next(reply, std::nullopt) != detail::MessageStream::Result::Message) {
        Break();
        return false;
    }
    return true;
}

void LocalChannel::Break() {
    // shutdown rather than close keeps the descriptor number owned until the destructor, so it
    // cannot be reused while the channel exists.
    broken_ = true;
    // The server sees the end at once and releases this connection's object.
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace orvalis::com
