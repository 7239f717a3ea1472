/*
 * Opens a TCP connection to a named host within one deadline. Resolve runs getaddrinfo on a
 * detached thread that shares a reference-counted Lookup with the caller, who waits on its
 * condition variable only until the deadline. ConnectTcp then tries the resolved addresses in
 * order with a non-blocking connect bounded by the same deadline, and hands back the first socket
 * that connects, made blocking again with TCP_NODELAY set.
 */
#include "opc/client/resolve.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "opc/client/connection.h"

namespace orvalis::opc::client {

namespace {

// Shared by the waiting caller and the lookup thread, all under mu; done turns true only after rc
// and both vectors are filled. Entry i of lengths is the byte count of entry i of addresses.
struct Lookup {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
};

// getaddrinfo has no time limit of its own (a missing DNS server can hold it for many seconds):
// it runs on a thread of its own, and a caller whose deadline passes leaves it to finish alone.
int Resolve(const std::string& host, std::uint16_t port, std::chrono::steady_clock::time_point deadline,
            std::vector<sockaddr_storage>* out, std::vector<socklen_t>* lengths) {
    // Held by shared_ptr so that a thread outliving a caller that gave up still writes into live
    // memory.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* res = nullptr;
        int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
        std::lock_guard lock(lookup->mu);
        lookup->rc = rc;
        for (addrinfo* a = res; a; a = a->ai_next) {
            sockaddr_storage s{};
            std::memcpy(&s, a->ai_addr, a->ai_addrlen);
            lookup->addresses.push_back(s);
            lookup->lengths.push_back(a->ai_addrlen);
        }
        if (res)
            ::freeaddrinfo(res);
        lookup->done = true;
        lookup->cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mu);
    // On timeout, out and lengths stay untouched and the thread's later result is dropped.
    if (!lookup->cv.wait_until(lock, deadline, [&] { return lookup->done; }))
        return EAI_AGAIN;
    *out = lookup->addresses;
    *lengths = lookup->lengths;
    return lookup->rc;
}

}  // namespace

HRESULT ConnectTcp(const std::string& host, std::uint16_t port,
                   std::chrono::steady_clock::time_point deadline, int* fd, std::string* error) {
    *fd = -1;
    auto fail = [&](HRESULT hr, std::string text) {
        if (error)
            *error = std::move(text);
        return hr;
    };
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> lengths;
    int rc = Resolve(host, port, deadline, &addresses, &lengths);
    // getaddrinfo can also return EAI_AGAIN on its own; the clock check tells a lookup that ran
    // out of time from one that failed early.
    if (rc == EAI_AGAIN && std::chrono::steady_clock::now() >= deadline)
        return fail(OPCCLIENT_E_HOSTNOTFOUND, "the host name '" + host + "' could not be resolved in time");
    if (rc != 0 || addresses.empty())
        return fail(OPCCLIENT_E_HOSTNOTFOUND,
                    "the host name '" + host + "' could not be resolved (" + ::gai_strerror(rc) + ")");
    std::string where = host + ":" + std::to_string(port);
    HRESULT last = OPCCLIENT_E_UNAVAILABLE;
    // Stays the answer when every socket call fails; a refused address replaces it with its own
    // reason.
    std::string lastText = "nothing answers at " + where;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        int s = ::socket(addresses[i].ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0)
            continue;
        int r = ::connect(s, reinterpret_cast<sockaddr*>(&addresses[i]), lengths[i]);
        if (r != 0 && errno == EINPROGRESS) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{s, POLLOUT, 0};
            // A deadline already past skips poll and counts as a timeout. The time left is
            // measured again for each address, so later addresses get only what earlier ones left.
            int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
            // A timeout ends the search instead of trying the next address, since no time remains.
            if (n == 0) {
                ::close(s);
                return fail(OPCCLIENT_E_TIMEOUT, where + " did not answer in time");
            }
            // After POLLOUT, SO_ERROR holds the connect's outcome; copying it into errno lets the
            // refused branch report it like an immediate failure.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err == 0 ? 0 : -1;
            errno = err;
        }
        if (r != 0) {
            lastText = where + " refused the connection (" + std::strerror(errno) + ")";
            ::close(s);
            continue;
        }
        ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
        int one = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        *fd = s;
        return S_OK;
    }
    return fail(last, lastText);
}

}  // namespace orvalis::opc::client
