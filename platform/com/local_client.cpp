// Client side of local-server calls: the proxies, finding a running server of a class, and starting the
// registered program when none answers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/call_codec.h"
#include "platform/com/local_proxy.h"
#include "platform/com/local_server.h"
#include "platform/com/local_transport.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

// posix_spawn is passed this process's environment, so the started server inherits it.
extern char** environ;

namespace orvalis::com {

// desc_ keeps only a reference, so the interface description must outlive every proxy built on it.
ProxyCore::ProxyCore(LocalChannelPtr channel, const InterfaceDesc& desc)
    : channel_(std::move(channel)), desc_(desc) {}

ProxyCore::~ProxyCore() = default;

// Each parameter kind must fit the row's declared argument. A wrong count is reported before any
// type is checked.
HRESULT ProxyCore::Check(DISPID dispid, const detail::ParamKind* kinds, std::size_t count,
                         const MethodDesc** m) const {
    *m = desc_.Find(dispid);
    if (!*m)
        return DISP_E_MEMBERNOTFOUND;
    if ((*m)->args.size() != count)
        return DISP_E_BADPARAMCOUNT;
    for (std::size_t i = 0; i < count; ++i) {
        if (!detail::Fits((*m)->args[i], kinds[i]))
            return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

// The channel mutex is held for the whole round trip, so the calls on one channel run strictly one
// after another. `ran` is cleared first so that every early return reports the method as not run.
HRESULT ProxyCore::Exchange(const MethodDesc& m, const VARIANT* args, Variant* values, bool* ran) {
    *ran = false;
    std::lock_guard lock(channel_->Mutex());
    std::vector<std::uint8_t>& request = channel_->Request();
    wire::Writer w(request);
    if (HRESULT hr = wire::PutCall(w, m, args); FAILED(hr))
        return hr;
    std::span<const std::uint8_t> reply;
    // A failed exchange means the connection is gone; the caller sees RPC_E_DISCONNECTED.
    if (!channel_->Exchange(request, &reply))
        return RPC_E_DISCONNECTED;
    wire::Reader r(reply);
    HRESULT hr = S_OK;
    // A reply that cannot be decoded breaks the channel, so later calls on this proxy fail rather
    // than read misaligned data.
    if (!wire::GetReply(r, m, &hr, values, ran)) {
        // Out of step with the server: nothing more on this connection can be trusted.
        channel_->Break();
        *ran = false;
        return RPC_E_CLIENT_CANTUNMARSHAL_DATA;
    }
    return hr;
}

// This is the untyped path used by ILocalDispatch callers. Each sent argument whose VARIANT type
// differs from the declared one is converted with VariantChangeType. If any conversion fails, the
// call fails with DISP_E_TYPEMISMATCH before anything is sent.
HRESULT ProxyCore::Invoke(DISPID dispid, VARIANT* args, UINT count) {
    const MethodDesc* m = desc_.Find(dispid);
    if (!m)
        return DISP_E_MEMBERNOTFOUND;
    if (m->args.size() != count)
        return DISP_E_BADPARAMCOUNT;
    // A null argument array is accepted only for a method with no arguments.
    if (count > 0 && !args)
        return E_POINTER;
    std::array<Variant, kMaxDispatchArgs> converted;
    std::array<VARIANT, kMaxDispatchArgs> views;
    for (std::size_t i = 0; i < count; ++i) {
        const ArgDesc& a = m->args[i];
        // Arguments that are not sent (out-only) keep an empty view; the codec skips them.
        if (!a.Sent())
            continue;
        // An argument declared VT_VARIANT, or one that already has the declared type, is passed
        // through as a view without conversion.
        if (a.vt == VT_VARIANT || args[i].vt == a.vt) {
            views[i] = args[i];
        } else if (SUCCEEDED(VariantChangeType(&converted[i], &args[i], 0, a.vt))) {
            views[i] = converted[i];
        } else {
            return DISP_E_TYPEMISMATCH;
        }
    }
    std::array<Variant, kMaxDispatchArgs> values;
    bool ran = false;
    const HRESULT hr = Exchange(*m, views.data(), values.data(), &ran);
    for (std::size_t i = 0; i < count; ++i) {
        const ArgDesc& a = m->args[i];
        // After a run, every returned argument gets its value. Without a run, out arguments are
        // still overwritten with the empty value, while in-out arguments keep the caller's data.
        if (a.Returned() && (ran || a.dir == ArgDir::Out))
            values[i].Detach(&args[i]);
    }
    return hr;
}

namespace {

using detail::Clock;

// Caption of every report this file sends to the message sink.
constexpr const char* kCaption = "Component activation";

// Time in milliseconds a started server has to answer. SetLocalServerStartTimeout changes it, and
// each start reads it once.
std::atomic<long long> g_startTimeoutMs{10000};

// The proxy of an interface described without a proxy class: it answers for the interface's IID with
// its ILocalDispatch, as a dispatch-only interface does.
class DispatchProxy final : public ILocalDispatch {
  public:
    DispatchProxy(LocalChannelPtr channel, const InterfaceDesc& desc) : core_(std::move(channel), desc) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        // The class's own interface, IUnknown and ILocalDispatch all return the same
        // ILocalDispatch pointer.
        if (riid != IID_IUnknown && riid != IID_ILocalDispatch && riid != core_.Interface().iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ILocalDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    // The proxy deletes itself when the last reference goes. That also destroys core_, which holds
    // its channel.
    ULONG Release() override {
        const ULONG left = refs_.Sub();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Invoke(DISPID dispid, VARIANT* args, UINT count) override {
        return core_.Invoke(dispid, args, count);
    }

  private:
    ProxyCore core_;
    RefCount refs_;
};

std::string ClassText(REFCLSID clsid) {
    return GuidToString(clsid);
}

// The folders a server of the class may listen in, the user's first.
std::vector<std::string> SocketFolders() {
    std::vector<std::string> folders;
    const std::string user = detail::UserSocketFolder();
    const std::string system = detail::SystemSocketFolder();
    if (detail::IsTrustedFolder(user))
        folders.push_back(user);
    if (system != user && detail::IsTrustedFolder(system))
        folders.push_back(system);
    return folders;
}

// S_OK with the channel open on a new object; S_FALSE when no server of the class answers; otherwise the
// refusal of a server that did answer, which starting another one would not change.
HRESULT ConnectRunning(REFCLSID clsid, REFIID iid, LocalChannelPtr* channel) {
    // Records whether any connect was refused for permissions. That matters only if no folder
    // answers, so a missing user socket plus EACCES on the system socket gives E_ACCESSDENIED.
    bool denied = false;
    for (const std::string& folder : SocketFolders()) {
        const int fd = detail::ConnectTo(folder + "/" + detail::SocketFileName(clsid));
        if (fd < 0) {
            denied = denied || errno == EACCES || errno == EPERM;
            continue;
        }
        LocalChannelPtr opened(new LocalChannel(fd));
        // Asks the server to create an object and open it for `iid` on this connection.
        const HRESULT hr = opened->Open(iid);
        if (SUCCEEDED(hr)) {
            *channel = std::move(opened);
            return S_OK;
        }
        // A server that stopped while we were connecting does not answer; look further.
        if (hr != CO_E_SERVER_EXEC_FAILURE)
            return hr;
    }
    return denied ? E_ACCESSDENIED : S_FALSE;
}

// Reads the default value of the class's LocalServer32 key. An empty or whitespace-only command
// counts as not registered.
std::optional<std::string> RegisteredCommand(REFCLSID clsid) {
    auto key = registry::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + ClassText(clsid) + "\\LocalServer32");
    auto command = key ? key->GetString("") : std::nullopt;
    if (command && command->find_first_not_of(" \t") == std::string::npos)
        return std::nullopt;
    return command;
}

// LocalServer32 is a command line: the program, possibly in double quotes, and its arguments.
std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// Starts the server detached from this process: its own session, no terminal input, standard output
// discarded (standard error is kept for its diagnostics), no descriptors of ours, default signals.
int Spawn(std::vector<std::string>& argv, pid_t* pid) {
    // The pointers point into argv's strings, which is why argv is taken by non-const reference;
    // it must stay unchanged until posix_spawn returns.
    std::vector<char*> args;
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The child starts with an empty signal mask, and the listed signals are reset to their
    // default action.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    // posix_spawn does not search PATH, so the registered program must be given as a path. It
    // returns an error number instead of setting errno.
    const int rc = ::posix_spawn(pid, args[0], &actions, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    ::posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// The started server outlives this call; a thread collects its exit status so that it leaves no zombie.
void Reap(pid_t pid) {
    try {
        std::thread([pid] {
            // Retries only when the wait was interrupted by a signal. If the thread cannot be
            // started, the exception is ignored.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
}

// A child that called exit(3) gives "exit code 3"; one killed by SIGKILL gives "signal 9".
std::string HowItEnded(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Starts the registered server and then polls until some server of the class answers. It gives up
// when the child ends without serving or when the start timeout passes.
HRESULT StartAndConnect(REFCLSID clsid, REFIID iid, LocalChannelPtr* channel) {
    const std::optional<std::string> command = RegisteredCommand(clsid);
    if (!command)
        return REGDB_E_CLASSNOTREG;
    std::vector<std::string> argv = SplitCommandLine(*command);
    const std::string program = argv.empty() ? *command : argv[0];
    // The flag goes after the registered arguments.
    argv.push_back("-Embedding");  // as COM tells a server that it was started for a client
    pid_t pid = 0;
    if (const int rc = Spawn(argv, &pid); rc != 0) {
        sink::Report("Cannot start the local server " + program + " of class " + ClassText(clsid) + ": " +
                         std::strerror(rc),
                     kCaption);
        return CO_E_SERVER_EXEC_FAILURE;
    }

    const auto timeout = std::chrono::milliseconds(g_startTimeoutMs.load());
    const auto deadline = Clock::now() + timeout;
    // The polling pause doubles from 5 ms up to a cap of 100 ms: 5, 10, 20, 40, 80, 100, 100, and
    // so on.
    auto pause = std::chrono::milliseconds(5);
    bool ours = true;  // false once someone else collected the child (a SIGCHLD handler, say)
    for (;;) {
        HRESULT hr = ConnectRunning(clsid, iid, channel);
        // Any answer other than S_FALSE ends the wait, whether it is a success or a refusal. The
        // child keeps running and is handed to Reap.
        if (hr != S_FALSE) {
            if (ours)
                Reap(pid);
            return hr;
        }
        int status = 0;
        // WNOHANG returns 0 while the child runs. ECHILD means another part of the process already
        // collected it, so the child is no longer waited on or killed.
        const pid_t ended = ours ? ::waitpid(pid, &status, WNOHANG) : 0;
        if (ended < 0 && errno == ECHILD)
            ours = false;
        // The child has ended, so one last connect attempt is made before reporting that it never
        // served.
        if (ended == pid) {
            // It may have lost a race with a server of the class started by another client.
            hr = ConnectRunning(clsid, iid, channel);
            if (hr != S_FALSE)
                return hr;
            sink::Report("The local server " + program + " of class " + ClassText(clsid) + " ended (" +
                             HowItEnded(status) + ") without serving it",
                         kCaption);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        const auto now = Clock::now();
        // When the deadline passes, a child still owned here is killed and collected synchronously
        // before the failure is reported.
        if (now >= deadline) {
            if (ours) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            sink::Report("The local server " + program + " of class " + ClassText(clsid) +
                             " did not serve it within " + std::to_string(timeout.count()) +
                             " ms; it was stopped",
                         kCaption);
            return CO_E_SERVER_EXEC_FAILURE;
        }
        // Never sleeps past the deadline, so the last check comes close to the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

// A function-local static, so it is created on first use and shared by every thread.
std::mutex& StartMutex() {
    static std::mutex m;
    return m;
}

// Only interfaces with a dispatch description can be made across processes. The connect is tried
// without the lock, then again under StartMutex, and only after that does a start happen. This way
// a second thread that waited on the lock finds the first thread's server running.
HRESULT CreateLocalInstance(REFCLSID clsid, REFIID riid, void** ppv) {
    const InterfaceDesc* desc = FindDispatchInterface(riid);
    if (!desc)
        return E_NOINTERFACE;
    LocalChannelPtr channel;
    HRESULT hr = ConnectRunning(clsid, riid, &channel);
    if (hr == S_FALSE) {
        // One start at a time: a thread that comes while a server starts finds it running.
        std::lock_guard lock(StartMutex());
        hr = ConnectRunning(clsid, riid, &channel);
        if (hr == S_FALSE)
            hr = StartAndConnect(clsid, riid, &channel);
    }
    if (FAILED(hr))
        return hr;
    // A described proxy class is used when the description has one; otherwise DispatchProxy is
    // used. The local reference is held across QueryInterface and dropped after it, so the
    // caller's *ppv keeps whatever reference QueryInterface added.
    IUnknown* proxy = desc->makeProxy ? desc->makeProxy(std::move(channel), *desc)
                                      : new DispatchProxy(std::move(channel), *desc);
    proxy->AddRef();
    hr = proxy->QueryInterface(riid, ppv);
    proxy->Release();
    return hr;
}

// A class object for one class served by a local server. It holds only the CLSID, and each
// CreateInstance connects anew. Aggregation is refused, and LockServer does nothing but return
// S_OK.
class LocalClassFactory final : public IClassFactory {
  public:
    explicit LocalClassFactory(REFCLSID clsid) : clsid_(clsid) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        const ULONG left = refs_.Sub();
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return CreateLocalInstance(clsid_, riid, ppv);
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    CLSID clsid_;
    RefCount refs_;
};

// Uses lstat so a symbolic link is not followed. Only an actual socket counts.
bool SocketPresent(REFCLSID clsid) {
    for (const std::string& folder : SocketFolders()) {
        struct stat st {};
        if (::lstat((folder + "/" + detail::SocketFileName(clsid)).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
    }
    return false;
}

}  // namespace

namespace detail {

// A class is available when a server socket exists or a LocalServer32 command is registered. No
// connection is made here; that happens in CreateInstance.
HRESULT GetLocalClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!SocketPresent(clsid) && !RegisteredCommand(clsid))
        return REGDB_E_CLASSNOTREG;
    auto* factory = new LocalClassFactory(clsid);
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

}  // namespace detail

// Swaps the value atomically and returns the previous timeout. Only starts that begin afterwards
// use the new value.
std::chrono::milliseconds SetLocalServerStartTimeout(std::chrono::milliseconds timeout) {
    return std::chrono::milliseconds(g_startTimeoutMs.exchange(timeout.count()));
}

}  // namespace orvalis::com
