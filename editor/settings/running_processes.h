#pragma once
// The running processes' program names, read from /proc: for the check that no OPC server runs
// while its run mode changes. A process whose program file cannot be read (another user's)
// is named by its kernel name; processes that have ended but were not yet reaped are left out.

#include <sys/types.h>
#include <string>
#include <vector>

namespace orvalis::editor::settings {

struct RunningProcess {
    pid_t pid = 0;
    std::string name;  // the program file's name, without its folder
};

class CRunningProcesses {
  public:
    // `procRoot` is where the process list lies; tests give a folder of their own.
    explicit CRunningProcesses(std::string procRoot = "/proc") : m_procRoot(std::move(procRoot)) {}
    std::vector<RunningProcess> List() const;

  private:
    std::string m_procRoot;
};

// The running processes whose program name holds "lumabridge" (both server programs do).
std::vector<RunningProcess> RunningServers(const std::vector<RunningProcess>& processes);

}  // namespace orvalis::editor::settings
