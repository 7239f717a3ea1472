#pragma once
// For tests and benchmarks that start the OPC server program in processes of its own: every
// running copy of a given program binary that serves a given runtime folder, found in /proc.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

}  // namespace orvalis::server::test
