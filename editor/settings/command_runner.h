#pragma once
// Runs one program and waits a bounded time for it to end, as the run-mode switch runs the
// server programs' registration commands. The program runs in a process group of its own, in
// the given folder, with its standard input from /dev/null and its output collected.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvalis::editor::settings {

struct Command {
    std::string program;                 // full path
    std::vector<std::string> arguments;  // after the program
    std::string workingDirectory;
    // The command as the user reads it in messages: "\"<program>\" <arguments>".
    std::string Text() const;
};

struct CommandResult {
    bool started = false;
    int startError = 0;     // errno when it could not be started
    bool timedOut = false;  // still running at the limit: it was stopped
    int exitStatus = -1;    // when it ended by itself
    int signal = 0;         // when a signal ended it
    std::string output;     // what it wrote on standard output and error (the first 64 KiB)
    // Started, ended by itself within the limit, and said it succeeded.
    bool Succeeded() const { return started && !timedOut && signal == 0 && exitStatus == 0; }
};

// The way commands are run; tests put stand-ins in its place.
using CommandRunner = std::function<CommandResult(const Command&, std::chrono::milliseconds limit)>;

// Runs the command for real. A program still running at the limit is sent SIGTERM, then, a
// second later, SIGKILL (its whole process group), and reaped: a half-done registration must
// not run on beside the next command.
CommandResult RunCommand(const Command& command, std::chrono::milliseconds limit);

}  // namespace orvalis::editor::settings
