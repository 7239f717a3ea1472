#pragma once

// Runs net-snmp's snmpd on its own loopback address for the length of a test, serving scalars, a small
// table and values of every awkward type (a zero byte in a string, Counter32 above 2^31, Counter64,
// IpAddress, an OID value) through a pass script.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "snmp/var_bind.h"

namespace orvalis::snmp::test {

class SnmpdAgent {
  public:
    // Starts snmpd on address:161 and returns once it answers; throws std::runtime_error otherwise.
    explicit SnmpdAgent(const std::string& address);
    // The same with a configuration of the test's own (for instance a write community, or SNMPv1
    // access only); `probeVersion` is the SNMP version (0 v1, 1 v2c) the start-up check asks with.
    SnmpdAgent(const std::string& address, const std::string& configuration, long probeVersion);
    ~SnmpdAgent();
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;

    const IpAddress& address() const { return m_address; }
    const std::filesystem::path& folder() const { return m_folder; }

  private:
    void start(const std::string& address, const std::string& configuration, long probeVersion);
    void stop();

    IpAddress m_address;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

// Runs the snmpsim simulator (Debian `snmpsim`) on its own loopback address for the length of a test,
// replaying recordings the test makes: each entry is a community and the lines of its .snmprec file
// ("OID|type|value", with snmpsim's variation modules such as delay).
class SnmpsimAgent {
  public:
    // Starts snmpsimd on address:161 and returns once it answers the first community; throws
    // std::runtime_error otherwise.
    SnmpsimAgent(const std::string& address,
                 const std::vector<std::pair<std::string, std::vector<std::string>>>& recordings);
    ~SnmpsimAgent();
    SnmpsimAgent(const SnmpsimAgent&) = delete;
    SnmpsimAgent& operator=(const SnmpsimAgent&) = delete;

  private:
    void stop();

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

// Environment for net-snmp tools that keeps them away from $HOME and the system's state folders.
std::vector<std::string> netSnmpEnvironment(const std::filesystem::path& folder);

// Runs a program to its end (at most a few seconds); returns its exit status.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace orvalis::snmp::test
