#pragma once

// Runs net-snmp's snmpd on its own loopback address for the length of a test, serving scalars, a small
// table and values of every awkward type (a zero byte in a string, Counter32 above 2^31, Counter64,
// IpAddress, an OID value) through a pass script.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "snmp/var_bind.h"

namespace orvalis::snmp::test {

class SnmpdAgent {
  public:
    // Starts snmpd on address:161 and returns once it answers; throws std::runtime_error otherwise.
    explicit SnmpdAgent(const std::string& address);
    ~SnmpdAgent();
    SnmpdAgent(const SnmpdAgent&) = delete;
    SnmpdAgent& operator=(const SnmpdAgent&) = delete;

    const IpAddress& address() const { return m_address; }
    const std::filesystem::path& folder() const { return m_folder; }

  private:
    void stop();

    IpAddress m_address;
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

// Environment for net-snmp tools that keeps them away from $HOME and the system's state folders.
std::vector<std::string> netSnmpEnvironment(const std::filesystem::path& folder);

// Runs a program to its end (at most a few seconds); returns its exit status.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment);

}  // namespace orvalis::snmp::test
