#include "platform/com/local_server.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/call_codec.h"
#include "platform/com/local_transport.h"
#include "platform/sink/message_sink.h"

namespace orvalis::com {
namespace {

using detail::MessageStream;

constexpr const char* kCaption = "Local server";
// Each connection has a thread; beyond this many, new callers are turned away.
constexpr std::size_t kMaxConnections = 64;
// A client that stops reading its replies holds its thread no longer than this.
constexpr int kSendTimeoutSeconds = 10;

void Report(const std::string& text) {
    sink::Report(text, kCaption);
}

std::string Errno() {
    return std::strerror(errno);
}

// The group that system-service sockets belong to when the machine has it.
bool GroupNamed(const char* name, gid_t* gid) {
    group g{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    while (::getgrnam_r(name, &g, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return false;
    *gid = found->gr_gid;
    return true;
}

// What a registration shares with its connection threads, which may outlive it by a few instructions.
struct Shared {
    ComPtr<IClassFactory> factory;
    uid_t uid = 0;
    gid_t gid = 0;  // the socket's group
    std::mutex mutex;
    std::condition_variable idle;
    std::set<int> connections;
    bool stopping = false;
};

// The caller's identity as the kernel recorded it when it connected.
HRESULT Admit(int fd, const Shared& shared) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return E_ACCESSDENIED;
    if (cred.uid == shared.uid || cred.gid == shared.gid)
        return S_OK;
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            break;
        }
        if (errno != ERANGE || bytes <= groups.size() * sizeof(gid_t))
            return E_ACCESSDENIED;
        groups.resize(bytes / sizeof(gid_t));
    }
    for (gid_t g : groups) {
        if (g == shared.gid)
            return S_OK;
    }
    return E_ACCESSDENIED;
}

// One connection: the greeting (or refusal), the choice of interface with which the connection's object
// is made, then calls until either side ends. The object is left in `object` for the caller to release.
void Converse(Shared& shared, int fd, MessageStream& stream, ComPtr<IUnknown>& object,
              ComPtr<ILocalDispatch>& dispatch) {
    std::vector<std::uint8_t> out;
    wire::Writer w(out);
    HRESULT hr = Admit(fd, shared);
    wire::PutHello(w, hr);
    if (!stream.Send(out) || FAILED(hr))
        return;
    std::span<const std::uint8_t> body;
    IID iid{};
    if (stream.Next(&body, detail::kHandshakeTime) != MessageStream::Result::Message)
        return;
    if (wire::Reader r(body); !wire::GetOpen(r, &iid))
        return;

    const InterfaceDesc* desc = FindDispatchInterface(iid);
    void* itf = nullptr;
    hr = desc ? shared.factory->CreateInstance(nullptr, iid, &itf) : E_NOINTERFACE;
    if (SUCCEEDED(hr) && !itf)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        // Every interface pointer is also an IUnknown pointer of its object.
        object = ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(itf));
        for (const MethodDesc& m : desc->methods) {
            if (!m.invoke) {
                object->QueryInterface(IID_ILocalDispatch, dispatch.OutVoid());
                break;
            }
        }
    }
    wire::PutOpened(w, hr);
    if (!stream.Send(out) || FAILED(hr))
        return;
    while (stream.Next(&body, std::nullopt) == MessageStream::Result::Message) {
        if (!wire::ServeCall(body, *desc, itf, dispatch.Get(), &out) || !stream.Send(out))
            return;
    }
}

void Serve(std::shared_ptr<Shared> shared, int fd) {
    timeval tv{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    MessageStream stream(fd);
    ComPtr<IUnknown> object;
    ComPtr<ILocalDispatch> dispatch;
    try {
        Converse(*shared, fd, stream, object, dispatch);
    } catch (...) {
        // Running out of memory for one client's message ends that client's connection only.
    }
    // The object goes before the connection is struck off, so that once a revocation has seen every
    // connection end, no object of the class is left.
    dispatch.Reset();
    object.Reset();
    {
        std::lock_guard lock(shared->mutex);
        shared->connections.erase(fd);
        ::close(fd);
    }
    shared->idle.notify_all();
}

class Registration {
  public:
    HRESULT Start(REFCLSID clsid, ComPtr<IClassFactory> factory, const LocalServerOptions& options);
    void Stop();

  private:
    HRESULT TakeLock();
    HRESULT Listen(const std::string& folder, REFCLSID clsid, gid_t group);
    void Accept();
    void Cleanup();

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::string socketPath_, lockPath_;
    int listen_ = -1, wake_ = -1, lock_ = -1;
    std::thread acceptor_;
};

HRESULT Registration::TakeLock() {
    // The lock file keeps a second server of the class from taking the socket over. Whoever held it
    // before may have removed the file between our open and our lock: then the lock guards nothing and
    // we try again with the file that is there now.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Report("Cannot open the lock file " + lockPath_ + ": " + Errno());
            return E_ACCESSDENIED;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            return held ? CO_E_OBJISREG : E_ACCESSDENIED;
        }
        struct stat mine {
        }, there{};
        if (::fstat(fd, &mine) == 0 && ::stat(lockPath_.c_str(), &there) == 0 &&
            mine.st_ino == there.st_ino && mine.st_dev == there.st_dev) {
            lock_ = fd;
            return S_OK;
        }
        ::close(fd);
    }
    return CO_E_OBJISREG;
}

HRESULT Registration::Listen(const std::string& folder, REFCLSID clsid, gid_t group) {
    // Bound under a name of its own, given its mode and group, and only then renamed into place (over
    // a dead server's socket, if one was left), so no client ever reaches it with other permissions.
    const std::string temporary = folder + "/" + GuidToString(clsid) + ".new";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, temporary.c_str(), temporary.size() + 1);
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::unlink(temporary.c_str());
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        Report("Cannot create the socket " + temporary + ": " + Errno());
        return E_ACCESSDENIED;
    }
    struct stat st {};
    if (::chmod(temporary.c_str(), 0660) != 0 ||
        (::chown(temporary.c_str(), static_cast<uid_t>(-1), group) != 0 && errno != EPERM)) {
        Report("Cannot set the permissions of " + temporary + ": " + Errno());
        ::unlink(temporary.c_str());
        return E_ACCESSDENIED;
    }
    // Without the right to give the socket that group it keeps the server's own, and so does the check.
    if (::stat(temporary.c_str(), &st) != 0 || ::listen(listen_, SOMAXCONN) != 0 ||
        ::rename(temporary.c_str(), socketPath_.c_str()) != 0) {
        Report("Cannot listen on " + socketPath_ + ": " + Errno());
        ::unlink(temporary.c_str());
        return E_ACCESSDENIED;
    }
    shared_->gid = st.st_gid;
    return S_OK;
}

HRESULT Registration::Start(REFCLSID clsid, ComPtr<IClassFactory> factory,
                            const LocalServerOptions& options) {
    const bool system = options.scope == LocalServerScope::System;
    std::string folder = system ? detail::SystemSocketFolder() : detail::UserSocketFolder();
    if (system && !folder.empty() && ::mkdir(folder.c_str(), 0755) == 0)
        ::chmod(folder.c_str(), 0755);  // whatever the umask: users of the group must reach the socket
    if (!detail::IsTrustedFolder(folder)) {
        Report("No folder for the local server's socket" +
               (folder.empty() ? std::string() : " in " + folder) + " (missing, or others may write in it)");
        return E_ACCESSDENIED;
    }
    socketPath_ = folder + "/" + detail::SocketFileName(clsid);
    lockPath_ = folder + "/" + GuidToString(clsid) + ".lock";
    if (socketPath_.size() >= sizeof(sockaddr_un{}.sun_path)) {
        Report("The socket path " + socketPath_ + " is too long");
        return E_ACCESSDENIED;
    }
    if (HRESULT hr = TakeLock(); FAILED(hr))
        return hr;

    gid_t group = ::getegid();
    if (system)
        GroupNamed("orvalis", &group);
    shared_->factory = std::move(factory);
    shared_->uid = ::geteuid();
    HRESULT hr = Listen(folder, clsid, group);
    if (SUCCEEDED(hr)) {
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (wake_ < 0) {
            Report("Cannot create an event: " + Errno());
            hr = E_OUTOFMEMORY;
        }
    }
    if (SUCCEEDED(hr)) {
        try {
            acceptor_ = std::thread([this] { Accept(); });
        } catch (const std::system_error&) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) {
        if (listen_ >= 0)
            ::unlink(socketPath_.c_str());
        ::unlink(lockPath_.c_str());
        Cleanup();
    }
    return hr;
}

void Registration::Accept() {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            continue;
        }
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(20));  // no busy loop while out of files
            continue;
        }
        bool admitted = false;
        {
            std::lock_guard lock(shared_->mutex);
            admitted = !shared_->stopping && shared_->connections.size() < kMaxConnections;
            if (admitted)
                shared_->connections.insert(fd);
        }
        if (!admitted) {
            std::vector<std::uint8_t> out;
            wire::Writer w(out);
            wire::PutHello(w, E_OUTOFMEMORY);
            ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        try {
            std::thread(Serve, shared_, fd).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(shared_->mutex);
            shared_->connections.erase(fd);
            ::close(fd);
        }
    }
}

void Registration::Stop() {
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, which one write cannot reach.
    }
    acceptor_.join();
    // The socket goes first: a client arriving from now on finds no server and may start a new one.
    ::unlink(socketPath_.c_str());
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        for (int fd : shared_->connections)
            ::shutdown(fd, SHUT_RDWR);
        shared_->idle.wait(lock, [&] { return shared_->connections.empty(); });
    }
    ::unlink(lockPath_.c_str());  // while still holding the lock, see TakeLock
    Cleanup();
    shared_->factory.Reset();
}

void Registration::Cleanup() {
    for (int* fd : {&listen_, &wake_, &lock_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::mutex& RegistrationsMutex() {
    static std::mutex m;
    return m;
}
std::map<DWORD, std::unique_ptr<Registration>>& Registrations() {
    static std::map<DWORD, std::unique_ptr<Registration>> map;
    return map;
}
DWORD g_nextCookie = 1;

}  // namespace

HRESULT RegisterLocalClassObject(REFCLSID clsid, IUnknown* classObject, const LocalServerOptions& options,
                                 DWORD* cookie) {
    if (!classObject || !cookie)
        return E_POINTER;
    *cookie = 0;
    ComPtr<IClassFactory> factory;
    if (FAILED(classObject->QueryInterface(IID_IClassFactory, factory.OutVoid())))
        return E_NOINTERFACE;
    auto registration = std::make_unique<Registration>();
    if (HRESULT hr = registration->Start(clsid, std::move(factory), options); FAILED(hr))
        return hr;
    std::lock_guard lock(RegistrationsMutex());
    *cookie = g_nextCookie++;
    Registrations().emplace(*cookie, std::move(registration));
    return S_OK;
}

std::string LocalServerSocketPath(REFCLSID clsid, LocalServerScope scope) {
    const std::string folder =
        scope == LocalServerScope::System ? detail::SystemSocketFolder() : detail::UserSocketFolder();
    return folder.empty() ? std::string() : folder + "/" + detail::SocketFileName(clsid);
}

}  // namespace orvalis::com

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsctx, DWORD flags,
                              DWORD* cookie) {
    if (!(clsctx & CLSCTX_LOCAL_SERVER) || flags != REGCLS_MULTIPLEUSE)
        return E_INVALIDARG;
    return orvalis::com::RegisterLocalClassObject(clsid, classObject, {}, cookie);
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    std::unique_ptr<orvalis::com::Registration> registration;
    {
        std::lock_guard lock(orvalis::com::RegistrationsMutex());
        auto& map = orvalis::com::Registrations();
        auto it = map.find(cookie);
        if (it == map.end())
            return E_INVALIDARG;
        registration = std::move(it->second);
        map.erase(it);
    }
    registration->Stop();
    return S_OK;
}
