/*
 * Runs the node poller as a child process joined by two pipes: commands go to its standard input
 * and each one gets a single line back on its standard output. The constructor installs packages
 * with npm when node_modules is absent, then starts node with poll.js, the community, a
 * comma-joined OID list and the addresses, and waits for a "ready" line. Any failure is kept in
 * m_error, and from then on Cycle returns nothing. The destructor closes both streams before
 * waiting for the child.
 */
#include "node_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

extern char** environ;

namespace orvalis::bench {
namespace {

// Runs a program found on PATH and waits for it; its exit status, or -1 when it did not start.
int RunAndWait(std::vector<std::string> args) {
    // argv points into the strings of args, which stay alive until waitpid has returned.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

NodePeer::NodePeer(const std::string& scriptDir, const std::string& community,
                   const std::vector<std::string>& oids, const std::vector<std::string>& addresses) {
    if (!std::filesystem::exists(std::filesystem::path(scriptDir) / "node_modules")) {
        if (RunAndWait({"npm", "ci", "--prefix", scriptDir, "--no-audit", "--no-fund", "--loglevel=error"}) !=
            0) {
            m_error = "npm ci --prefix " + scriptDir + " failed";
            return;
        }
    }
    std::string oidList;
    for (const std::string& oid : oids) {
        // For example {"1.3.6", "1.3.7"} becomes "1.3.6,1.3.7".
        oidList += (oidList.empty() ? "" : ",") + oid;
    }
    std::vector<std::string> args{"node", scriptDir + "/poll.js", community, oidList};
    args.insert(args.end(), addresses.begin(), addresses.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    // O_CLOEXEC keeps these ends out of node; only the two descriptors duplicated onto stdin and
    // stdout reach it.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    const int spawned = ::posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The streams are opened even when the spawn fails, so the destructor still closes the
    // parent's pipe ends.
    m_toNode = ::fdopen(toChild[1], "w");
    m_fromNode = ::fdopen(fromChild[0], "r");
    if (spawned != 0) {
        m_pid = -1;
        m_error = "node could not be started";
        return;
    }
    const auto ready = ReadLine();
    if (!ready || *ready != "ready") {
        m_error = "node peer did not start: " + ready.value_or("no output");
    }
}

NodePeer::~NodePeer() {
    if (m_toNode != nullptr) {
        std::fclose(m_toNode);  // end of input: the peer closes its sessions and ends
    }
    if (m_fromNode != nullptr) {
        std::fclose(m_fromNode);
    }
    if (m_pid > 0) {
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::optional<std::string> NodePeer::ReadLine() {
    char line[256];
    // Longer lines arrive in 255-byte pieces, one piece per call.
    if (m_fromNode == nullptr || std::fgets(line, sizeof line, m_fromNode) == nullptr) {
        return std::nullopt;
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::optional<NodePeer::CycleTimes> NodePeer::Cycle() {
    if (!m_error.empty()) {
        return std::nullopt;
    }
    std::fputs("cycle\n", m_toNode);
    std::fflush(m_toNode);
    const auto line = ReadLine();
    if (!line) {
        m_error = "node peer ended";
        return std::nullopt;
    }
    char* end = nullptr;
    CycleTimes times;
    times.ms = std::strtod(line->c_str(), &end);
    if (end == line->c_str()) {
        m_error = "node peer: " + *line;
        return std::nullopt;
    }
    // A reply of "12.5 3.1" gives ms 12.5 and cpuMs 3.1; a reply with a single number gives cpuMs
    // 0.
    times.cpuMs = std::strtod(end, nullptr);
    return times;
}

}  // namespace orvalis::bench
