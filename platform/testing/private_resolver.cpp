// Linked into the test binaries that look names up (as an object, so that it is there even when no
// test calls it): before main, the process moves into a network and mount namespace of its own and
// starts a small DNS responder on its loopback. Look-ups then never depend on the machine's network:
// offline, on an isolated plant network or on a build box they give the same answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/testing/own_network.h"

namespace orvalis::testing {
namespace {

namespace fs = std::filesystem;

std::string SystemText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool ListingTestsOnly() {
    std::ifstream file("/proc/self/cmdline");
    const std::string line((std::istreambuf_iterator<char>(file)), {});
    return line.find("--gtest_list_tests") != std::string::npos;
}

// The system's name-service switch with host names looked up in /etc/hosts, then DNS.
std::string NsswitchText() {
    std::ifstream system("/etc/nsswitch.conf");
    std::string text;
    std::string line;
    while (std::getline(system, line)) {
        if (!line.starts_with("hosts:")) {
            text += line + "\n";
        }
    }
    return text + "hosts: files dns\n";
}

class PrivateResolver;
PrivateResolver& Resolver();

class PrivateResolver {
  public:
    PrivateResolver() : m_owner(::getpid()) { m_problem = Start(); }
    ~PrivateResolver() {
        m_stop = true;
        if (m_thread.joinable()) {
            // A forked child has the object but not the thread.
            if (::getpid() == m_owner) {
                m_thread.join();
            } else {
                m_thread.detach();
            }
        }
        if (m_socket >= 0) {
            ::close(m_socket);
        }
    }

    const std::string& Problem() const { return m_problem; }

    void Add(const std::string& name, const std::string& address) {
        in_addr bytes{};
        if (::inet_pton(AF_INET, address.c_str(), &bytes) != 1) {
            throw std::invalid_argument("not an IPv4 address: " + address);
        }
        std::lock_guard lock(m_mutex);
        m_names[Lower(name)] = bytes;
    }

  private:
    static std::string Lower(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }

    std::string Start() {
        if (ListingTestsOnly()) {
            return "not started while the tests are only listed";
        }
        if (::geteuid() != 0) {
            return "the private resolver needs a network namespace of its own, which needs root "
                   "(./test.sh runs the tests as root)";
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            return SystemText("unshare(CLONE_NEWNS)");
        }
        // Nothing mounted here may reach the system's mount table.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return SystemText("making / private");
        }
        if (!EnterOwnNetwork(true)) {
            return SystemText("a network namespace with loopback up");
        }
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(53);
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            return SystemText("binding 127.0.0.1:53");
        }
        if (std::string problem = ReplaceSystemFiles(); !problem.empty()) {
            return problem;
        }
        m_thread = std::thread([this] { Serve(); });
        // Tests that fork a child (to change the child's network) fork a process of one thread:
        // the responder stops for the fork and goes on in the parent. ThreadSanitizer cannot follow
        // a child forked from a threaded process, and the child never needs the responder.
        ::pthread_atfork([] { Resolver().PauseForFork(); }, [] { Resolver().ResumeAfterFork(); }, nullptr);
        return {};
    }

  public:
    void PauseForFork() {
        if (::getpid() != m_owner || !m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        m_paused = true;
    }

    void ResumeAfterFork() {
        if (!m_paused)
            return;
        m_paused = false;
        m_stop = false;
        m_thread = std::thread([this] { Serve(); });
    }

  private:
    // Our resolv.conf and nsswitch.conf over the system's, seen only inside this mount namespace. The
    // files are written to a temporary folder, mounted, and the folder removed at once: the mounts
    // keep them, and nothing stays in /tmp.
    static std::string ReplaceSystemFiles() {
        char folderName[] = "/tmp/orvalis-resolver.XXXXXX";
        if (::mkdtemp(folderName) == nullptr) {
            return SystemText("a temporary folder");
        }
        const fs::path folder(folderName);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:2\n"},
            {"/etc/nsswitch.conf", NsswitchText()},
        };
        std::string problem;
        for (const auto& [target, text] : files) {
            const fs::path source = folder / fs::path(target).filename();
            std::ofstream(source) << text;
            fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                        fs::perms::others_read);
            // Without the file glibc uses 127.0.0.1 and its own defaults, which are ours too.
            if (fs::exists(target) &&
                ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0 && problem.empty()) {
                problem = SystemText(("mounting over " + target).c_str());
            }
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return problem;
    }

    void Serve() {
        std::vector<unsigned char> query(512);
        while (!m_stop) {
            pollfd wait{m_socket, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t size = ::recvfrom(m_socket, query.data(), query.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (size <= 0) {
                continue;
            }
            const std::vector<unsigned char> reply = Answer(query.data(), static_cast<std::size_t>(size));
            if (!reply.empty()) {
                ::sendto(m_socket, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from),
                         fromLength);
            }
        }
    }

    // One question in, its answer out (RFC 1035 4.1): the A record of a name we were given, no record
    // of another type for it, or "no such name". Anything else is dropped.
    std::vector<unsigned char> Answer(const unsigned char* query, std::size_t size) {
        if (size < 12 || (query[2] & 0x80) != 0 || query[4] != 0 || query[5] != 1) {
            return {};
        }
        std::size_t at = 12;
        std::string name;
        while (at < size && query[at] != 0) {
            const std::size_t length = query[at];
            if (length > 63 || at + 1 + length >= size) {
                return {};
            }
            if (!name.empty()) {
                name += '.';
            }
            name.append(reinterpret_cast<const char*>(query + at + 1), length);
            at += 1 + length;
        }
        if (at + 5 > size) {
            return {};
        }
        const std::size_t questionEnd = at + 5;  // the zero byte, type and class
        const unsigned type = (query[at + 1] << 8) | query[at + 2];
        std::vector<unsigned char> reply(query, query + questionEnd);
        // Response, authoritative, recursion desired as asked, recursion available.
        reply[2] = static_cast<unsigned char>(0x84 | (query[2] & 0x01));
        reply[3] = 0x80;
        reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
        std::lock_guard lock(m_mutex);
        const auto known = m_names.find(Lower(name));
        if (known == m_names.end()) {
            reply[3] |= 3;  // NXDOMAIN
        } else if (type == 1) {
            reply[7] = 1;
            const unsigned char record[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
            reply.insert(reply.end(), std::begin(record), std::end(record));
            const auto* address = reinterpret_cast<const unsigned char*>(&known->second);
            reply.insert(reply.end(), address, address + 4);
        }
        return reply;
    }

    const pid_t m_owner;
    std::string m_problem;
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    bool m_paused = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, in_addr> m_names;
};

PrivateResolver& Resolver() {
    static PrivateResolver resolver;
    return resolver;
}

// Before main, while the process has one thread: every thread and child it starts later inherits
// the namespaces.
const bool g_started = (Resolver(), true);

}  // namespace

std::string PrivateResolverProblem() {
    return Resolver().Problem();
}

void AddResolverName(const std::string& name, const std::string& address) {
    Resolver().Add(name, address);
}

}  // namespace orvalis::testing
