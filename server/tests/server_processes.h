#pragma once
// For tests and benchmarks that start the OPC server program in processes of its own: a runtime
// folder of their own for those processes, every running copy of a given program binary that
// serves that folder (found in /proc), and an end to them.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvalis::server::test {

inline std::vector<pid_t> ServerProcesses(const std::string& programPath, const std::string& runtimeDir) {
    namespace fs = std::filesystem;
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec).string() != programPath)
            continue;
        std::ifstream in(entry.path() / "environ");
        std::stringstream environment;
        environment << in.rdbuf();
        if (environment.str().find("XDG_RUNTIME_DIR=" + runtimeDir) != std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// Makes `dir` (private to this user) the runtime folder of the processes started from now on (and
// `dir`/system their system service folder), and
// takes the display away from them so that the server program runs without a window.
inline void UseRuntimeDir(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("ORVALIS_RUNTIME_DIR", dir.c_str(), 1);
    // A server run with --service listens in the system folder, which every client also tries:
    // each test gets its own, or a client could reach another test's server.
    const fs::path system = dir / "system";
    fs::create_directories(system);
    fs::permissions(system, fs::perms::owner_all);
    ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", system.c_str(), 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
}

// Asks every copy of the program serving `runtimeDir` to stop and gives each up to five seconds.
inline void StopServerProcesses(const std::string& programPath, const std::string& runtimeDir) {
    using namespace std::chrono_literals;
    for (pid_t pid : ServerProcesses(programPath, runtimeDir)) {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
}

}  // namespace orvalis::server::test
