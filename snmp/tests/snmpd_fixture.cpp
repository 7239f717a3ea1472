#include "snmpd_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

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

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) {
        result.push_back(s.data());
    }
    result.push_back(nullptr);
    return result;
}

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
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// True once the agent answers a GetRequest for sysDescr.0.
bool answers(const IpAddress& address, long version) {
    SnmpPdu pdu;
    pdu.version = version;
    pdu.community = "public";
    pdu.type = PDU_GET_REQUEST;
    pdu.requestId = 1;
    VarBind v;
    v.setName("1.3.6.1.2.1.1.1.0");
    v.setType(TAG_NULL);
    pdu.addVarBind(v);
    Socket socket(IpAddress{127, 0, 0, 1}, 0);
    socket.sendTo(pdu.encode(), address, 161);
    pollfd fd{socket.fd(), POLLIN, 0};
    return ::poll(&fd, 1, 100) == 1;
}

}  // namespace

std::vector<std::string> netSnmpEnvironment(const std::filesystem::path& folder) {
    return {"HOME=" + folder.string(),         "SNMP_PERSISTENT_DIR=" + (folder / "persist").string(),
            "SNMPCONFPATH=" + folder.string(), "MIBS=",
            "MIBDIRS=" + folder.string(),      "PATH=/usr/sbin:/usr/bin:/bin"};
}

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

// A folder of its own for each agent's configuration, state and log.
std::filesystem::path makeAgentFolder() {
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

SnmpdAgent::SnmpdAgent(const std::string& address) : m_address(parseIpAddress(address)) {
    m_folder = makeAgentFolder();
    start(address, defaultConfiguration(m_folder), 1);
}

SnmpdAgent::SnmpdAgent(const std::string& address, const std::string& configuration, long probeVersion)
    : m_address(parseIpAddress(address)) {
    m_folder = makeAgentFolder();
    start(address, configuration, probeVersion);
}

void SnmpdAgent::start(const std::string& address, const std::string& configuration, long probeVersion) {
    std::ofstream(m_folder / "snmpd.conf") << configuration << "\nmaster no\n";
    m_pid = spawn({"/usr/sbin/snmpd", "-f", "-Lo", "-C", "-c", (m_folder / "snmpd.conf").string(), "-p",
                   (m_folder / "snmpd.pid").string(), "udp:" + address + ":161"},
                  netSnmpEnvironment(m_folder), m_folder / "snmpd.log");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!answers(m_address, probeVersion)) {
        int status = 0;
        const bool ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
        if (ended) {
            m_pid = -1;
        }
        if (ended || std::chrono::steady_clock::now() >= deadline) {
            stop();
            throw std::runtime_error("snmpd did not start on " + address);
        }
    }
}

SnmpdAgent::~SnmpdAgent() {
    stop();
}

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

}  // namespace orvalis::snmp::test
