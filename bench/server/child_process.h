#pragma once
// A server under measurement, run as a process of its own so that its CPU time and memory can be
// read from /proc without the client's, the agents' or the benchmark's own: started with its
// standard input and output as pipes, spoken to in lines, and stopped by closing its input.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orvalis::bench {

class ChildProcess {
  public:
    // Starts the program (looked up on PATH when it holds no "/"); check Error() afterwards. Its
    // standard error goes to the file when one is named (a server's log would bury the results).
    explicit ChildProcess(std::vector<std::string> args, const std::string& errorFile = {});
    // Stops the process if it still runs (see Stop).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    const std::string& Error() const { return m_error; }
    pid_t Pid() const { return m_pid; }

    // The next line the process writes, without its end; nothing when it ended or wrote no whole
    // line within the time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    bool WriteLine(const std::string& line);

    // CPU time (user and system, all threads) the process has used so far, in seconds.
    double CpuSeconds() const;
    // Resident memory of the process now, in bytes.
    std::size_t ResidentBytes() const;

    // Closes the process's input, which asks it to end, and waits for it; after the grace time
    // it is killed. Its exit status, or -1 when it was killed or never ran.
    int Stop(std::chrono::milliseconds grace);

  private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
    std::string m_buffer;
    std::string m_error;
};

}  // namespace orvalis::bench
