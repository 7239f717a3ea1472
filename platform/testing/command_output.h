// Runs a shell command for a test and gives back what it printed on standard output.
#pragma once

#include <cstdio>
#include <string>

namespace orvalis::testing {

struct CommandResult {
    std::string output;
    int status = -1;  // as pclose() returns it; -1 when the command could not be started
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

inline std::string CommandOutput(const std::string& command) {
    return RunCommand(command).output;
}

}  // namespace orvalis::testing
