/*
 * Starts real SNMP agents as child processes for tests: net-snmp's snmpd, or snmpsimd serving
 * recorded values. Each agent gets its own temporary folder for configuration, state and log, and
 * listens on UDP port 161 of the given address, which must be free first. A constructor starts the
 * process and then probes it with GetRequests until one is answered, the process exits or a
 * deadline passes. stop ends the process with SIGTERM, then SIGKILL after three seconds, and
 * removes the folder. The destructor calls stop, and a failed start calls stop before throwing.
 */
#include "snmpd_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/testing/port_holder.h"
#include "snmp/ber.h"
#include "snmp/snmp_pdu.h"
#include "test_peers.h"

namespace orvalis::snmp::test {

namespace {

using namespace std::chrono_literals;

// Values served under 1.3.6.1.4.1.99999: scalars .1.0 to .5.0 and a table .10.1.<column>.<row>.
const char* const kPassScript = R"(#!/bin/sh
[ "$1" = "-g" ] || exit 0
case "$2" in
  .1.3.6.1.4.1.99999.1.0) printf '%s\noctet\n41 00 42\n' "$2";;
  .1.3.6.1.4.1.99999.2.0) printf '%s\ncounter\n3000000000\n' "$2";;
  .1.3.6.1.4.1.99999.3.0) printf '%s\ncounter64\n12345678901234\n' "$2";;
  .1.3.6.1.4.1.99999.4.0) printf '%s\nipaddress\n10.1.2.3\n' "$2";;
  .1.3.6.1.4.1.99999.5.0) printf '%s\nobjectid\n.1.3.6.1.4.1.8072.3.2.10\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.2.1) printf '%s\nstring\nGigabitEthernet0/1\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.2.2) printf '%s\nstring\nGigabitEthernet0/2\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.3.1) printf '%s\ngauge\n1000000000\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.3.2) printf '%s\ngauge\n100000000\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.4.1) printf '%s\ninteger\n-5\n' "$2";;
  .1.3.6.1.4.1.99999.10.1.4.2) printf '%s\ninteger\n2\n' "$2";;
esac
)";

// Returns a null-terminated array of pointers into strings, in the argv and envp form posix_spawn
// takes. The pointers are valid only while strings is alive and unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

// Starts argv[0] by its exact path, with no PATH search, under the given environment. stdin reads
// /dev/null, stdout appends to log, and stderr is a copy of stdout. argv and environment are taken
// by value so the strings behind the pointer arrays outlive the call. Throws when posix_spawn
// reports an error.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> environment,
            const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto args = pointers(argv);
    auto env = pointers(environment);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

// Waits for the process to end, at most `limit`; true when it ended.
bool waitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = ::waitpid(pid, status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Polls every 10 ms rather than blocking, so the deadline can be kept.
        std::this_thread::sleep_for(10ms);
    }
}

// True once the agent answers a GetRequest for sysDescr.0.
bool answers(const IpAddress& address, long version, const std::string& community = "public") {
    SnmpPdu pdu;
    pdu.version = version;
    pdu.community = community;
    pdu.type = PDU_GET_REQUEST;
    pdu.requestId = 1;
    VarBind v;
    v.setName("1.3.6.1.2.1.1.1.0");
    v.setType(TAG_NULL);
    pdu.addVarBind(v);
    Socket socket(IpAddress{127, 0, 0, 1}, 0);
    socket.sendTo(pdu.encode(), address, 161);
    pollfd fd{socket.fd(), POLLIN, 0};
    // Any datagram arriving within 200 ms counts as an answer; the reply is not decoded or
    // checked.
    return ::poll(&fd, 1, 200) == 1;
}

}  // namespace

// Points net-snmp's home, persistent state, configuration search and MIB directories at the
// folder, sets MIBS empty and fixes PATH. A tool run with it uses only files the test put there.
std::vector<std::string> netSnmpEnvironment(const std::filesystem::path& folder) {
    return {"HOME=" + folder.string(),         "SNMP_PERSISTENT_DIR=" + (folder / "persist").string(),
            "SNMPCONFPATH=" + folder.string(), "MIBS=",
            "MIBDIRS=" + folder.string(),      "PATH=/usr/sbin:/usr/bin:/bin"};
}

// Runs a program to completion with its output discarded. Returns its exit status, or -1 if it ran
// longer than 5 seconds and was killed, or was ended by a signal.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    const pid_t pid = spawn(argv, environment, "/dev/null");
    int status = 0;
    if (!waitFor(pid, 5000ms, &status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Port 161 of the agent's address must be free (a system agent on every address takes it too);
// otherwise the test fails with the line naming its holder.
void requireAgentPort(const std::string& address) {
    orvalis::testing::RequirePortsFree(orvalis::testing::Transport::Udp, address, 161);
}

// A folder of its own for each agent's configuration, state and log.
std::filesystem::path makeAgentFolder() {
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-snmpd-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

std::string defaultConfiguration(const std::filesystem::path& folder) {
    const auto script = folder / "pass.sh";
    std::ofstream(script) << kPassScript;
    return "rocommunity public 127.0.0.0/8\n"
           "rocommunity private 127.0.0.0/8\n"
           "sysDescr Orvalis test agent\n"
           "sysName agent31\n"
           "sysLocation lab\n"
           "pass .1.3.6.1.4.1.99999 /bin/sh " +
           script.string() + "\n";
}

}  // namespace

// The default agent is probed with version 1 and community public, which the default configuration
// grants.
SnmpdAgent::SnmpdAgent(const std::string& address) : m_address(parseIpAddress(address)) {
    requireAgentPort(address);
    m_folder = makeAgentFolder();
    start(address, defaultConfiguration(m_folder), 1);
}

SnmpdAgent::SnmpdAgent(const std::string& address, const std::string& configuration, long probeVersion)
    : m_address(parseIpAddress(address)) {
    // The port is checked before the folder exists, so a busy port leaves nothing behind to clean
    // up.
    requireAgentPort(address);
    m_folder = makeAgentFolder();
    start(address, configuration, probeVersion);
}

void SnmpdAgent::start(const std::string& address, const std::string& configuration, long probeVersion) {
    // Appends "master no" to any configuration, so snmpd is not the AgentX master.
    std::ofstream(m_folder / "snmpd.conf") << configuration << "\nmaster no\n";
    // -f keeps snmpd in the foreground, so m_pid is the agent itself. -Lo logs to stdout, which is
    // snmpd.log. -C skips the default configuration files, so only the file given with -c is read.
    m_pid = spawn({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", (m_folder / "snmpd.conf").string(), "-p",
                   (m_folder / "snmpd.pid").string(), "udp:" + address + ":161"},
                  netSnmpEnvironment(m_folder), m_folder / "snmpd.log");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each failed probe already waits up to 200 ms, which paces this loop.
    while (!answers(m_address, probeVersion)) {
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (ended) {
            // The process has been reaped, so stop must not signal a pid that may be reused.
            m_pid = -1;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            // A constructor that throws gets no destructor call, so the process and folder are
            // cleaned up here before the throw.
            stop();
            throw std::runtime_error("snmpd did not start on " + address);
        }
    }
}

SnmpdAgent::~SnmpdAgent() {
    stop();
}

// Can be called more than once: m_pid becomes -1 after the first stop. remove_all reports through
// an error code instead of throwing, so the destructor cannot throw from here.
void SnmpdAgent::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        if (!waitFor(m_pid, 3000ms, &status)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

namespace {

// The arcs of a dotted OID, for ordering the lines of a recording as snmpsim expects them.
std::vector<unsigned long> arcsOf(const std::string& line) {
    // Parses the dotted part before '|' into numbers, so the sort compares arcs numerically. For
    // example, ….2|… comes before ….10|…, where a text sort would put it after.
    std::vector<unsigned long> arcs;
    std::size_t i = 0;
    const std::size_t end = line.find('|');
    while (i < end) {
        std::size_t next = line.find('.', i);
        if (next == std::string::npos || next > end) {
            next = end;
        }
        arcs.push_back(std::stoul(line.substr(i, next - i)));
        i = next + 1;
    }
    return arcs;
}

}  // namespace

SnmpsimAgent::SnmpsimAgent(const std::string& address,
                           const std::vector<std::pair<std::string, std::vector<std::string>>>& recordings) {
    requireAgentPort(address);
    m_folder = makeAgentFolder();
    namespace fs = std::filesystem;
    // snmpsimd drops root for an unprivileged user, who must still read the recordings.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;
    // Gives group and others read and search rights on the folder and data directory, and full
    // rights on the cache directory, so snmpsimd can still use them after dropping root.
    fs::permissions(m_folder, open);
    fs::create_directory(m_folder / "data");
    fs::permissions(m_folder / "data", open);
    fs::create_directory(m_folder / "cache");
    fs::permissions(m_folder / "cache", fs::perms::all);
    // Each recording becomes <community>.snmprec in the data directory, with its lines sorted by
    // OID.
    for (const auto& [community, lines] : recordings) {
        std::vector<std::string> sorted = lines;
        std::sort(sorted.begin(), sorted.end(),
                  [](const std::string& a, const std::string& b) { return arcsOf(a) < arcsOf(b); });
        const fs::path file = m_folder / "data" / (community + ".snmprec");
        std::ofstream out(file);
        for (const std::string& line : sorted) {
            out << line << "\n";
        }
        out.close();
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
    }
    std::vector<std::string> argv = {"/usr/bin/snmpsimd", "--data-dir=" + (m_folder / "data").string(),
                                     "--cache-dir=" + (m_folder / "cache").string(),
                                     "--variation-modules-dir=/usr/share/snmpsim/variation",
                                     "--agent-udpv4-endpoint=" + address + ":161"};
    // Only when run as root is snmpsimd told to switch to nobody and nogroup, which is why the
    // folders above were opened up.
    if (::geteuid() == 0) {
        argv.push_back("--process-user=nobody");
        argv.push_back("--process-group=nogroup");
    }
    m_pid =
        spawn(argv, {"HOME=" + m_folder.string(), "PATH=/usr/sbin:/usr/bin:/bin"}, m_folder / "snmpsimd.log");
    const IpAddress ip = parseIpAddress(address);
    // A Python program: it takes a few seconds to answer.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Probes with version 1 and the first recording's community, so recordings must not be empty.
    while (!answers(ip, 1, recordings.front().first)) {
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (ended) {
            m_pid = -1;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            // The log is read before stop deletes the folder, so the error message can include it.
            std::ifstream log(m_folder / "snmpsimd.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            stop();
            throw std::runtime_error("snmpsimd did not start on " + address + ": " + text);
        }
    }
}

SnmpsimAgent::~SnmpsimAgent() {
    stop();
}

// Same shutdown as SnmpdAgent::stop: SIGTERM, SIGKILL after three seconds, then the folder is
// removed. It is also safe to call twice.
void SnmpsimAgent::stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        if (!waitFor(m_pid, 3000ms, &status)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

}  // namespace orvalis::snmp::test
