#pragma once
// Switching the OPC server between its two run modes. Application mode: the server program
// "lumabridge" registered as the local server that clients start on demand. Service mode: the
// service form "lumabridgesvc" registered and its systemd unit installed. A switch unregisters
// the one (its own "/UnregServer") and registers the other ("/RegServer"), each within ten
// seconds; a failed registration re-registers the previous program.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "editor/settings/command_runner.h"
#include "editor/settings/running_processes.h"

namespace orvalis::editor::settings {

inline constexpr const char* kApplicationProgram = "lumabridge";
inline constexpr const char* kServiceProgram = "lumabridgesvc";
inline constexpr std::chrono::milliseconds kCommandLimit{10000};

struct SwitchMessage {
    enum class Kind { Error, Information } kind = Kind::Error;
    std::string text;
};

struct SwitchResult {
    bool succeeded = false;
    std::vector<SwitchMessage> messages;  // to show in order
};

// Where the server programs are: from the data path "Datapath", the folder "bin" beside the
// data folder; when that does not hold both programs, `fallbackFolder` (the editor's own folder,
// where an installation puts them) if it does. Empty with `error` set when the data path is
// empty or has no folder part.
struct ProgramFolder {
    std::string folder;
    std::string error;
};
ProgramFolder FindProgramFolder(const std::string& dataPath, const std::string& fallbackFolder);

// What switching needs beyond the commands: empty when this user may do it, else the reason
// and what to do instead, for the user.
using PrivilegeCheck = std::function<std::string(const Command& unregister, const Command& reg)>;
// The real check: root may; others may when they can write the classes hive and the systemd
// unit folder (a test's own folders).
std::string CheckPrivileges(const Command& unregister, const Command& reg);
std::string PrivilegeProblem(bool root, const Command& unregister, const Command& reg);

struct SwitchEnvironment {
    std::function<std::vector<RunningProcess>()> processes = [] { return CRunningProcesses().List(); };
    CommandRunner run = RunCommand;
    PrivilegeCheck privileges = CheckPrivileges;
    std::string dataPath;        // the suite key's "Datapath"
    std::string fallbackFolder;  // the editor's own folder
};

// Runs the switch to `newMode` ("RunModeApplication" or "RunModeService"). It does not write
// "ServerRunMode"; the caller does that after a success.
SwitchResult SwitchRunMode(const std::string& newMode, const SwitchEnvironment& environment);

// The folder of the running editor program.
std::string OwnProgramFolder();

}  // namespace orvalis::editor::settings
