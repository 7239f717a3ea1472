#pragma once
// The Node.js poller (node/poll.js on net-snmp) as a child process: started once with the agents'
// addresses, then asked for one polling cycle at a time.

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::bench {

class NodePeer {
  public:
    // Installs the pinned packages with npm when node_modules is missing, starts node and waits
    // until every session is open. Check Error() afterwards.
    NodePeer(const std::string& scriptDir, const std::string& community, const std::vector<std::string>& oids,
             const std::vector<std::string>& addresses);
    ~NodePeer();
    NodePeer(const NodePeer&) = delete;
    NodePeer& operator=(const NodePeer&) = delete;

    // Empty when the peer is ready.
    const std::string& Error() const { return m_error; }
    struct CycleTimes {
        double ms = 0;     // from the first request sent to the last answer, as node measured it
        double cpuMs = 0;  // CPU time of the node process during the cycle
    };
    // One cycle, or nothing (see Error()).
    std::optional<CycleTimes> Cycle();

  private:
    std::optional<std::string> ReadLine();

    pid_t m_pid = -1;
    std::FILE* m_toNode = nullptr;
    std::FILE* m_fromNode = nullptr;
    std::string m_error;
};

}  // namespace orvalis::bench
