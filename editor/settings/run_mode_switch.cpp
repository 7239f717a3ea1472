#include "editor/settings/run_mode_switch.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "editor/settings/server_settings.h"
#include "editor/settings/settings_texts.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::settings {

namespace {

namespace fs = std::filesystem;

// The unit the service form installs, and where (as the server program decides it).
constexpr const char* kServiceUnitName = "orvalis-server.service";

std::string UnitDirectory() {
    // A non-empty ORVALIS_SYSTEMD_DIR replaces the system unit folder in the privilege check; an
    // empty value is ignored.
    const char* override = std::getenv("ORVALIS_SYSTEMD_DIR");
    return override && *override ? override : "/etc/systemd/system";
}

bool IsProgram(const fs::path& path) {
    std::error_code ec;
    // A path counts as a program only when it is a regular file (following links) that this user
    // may execute. The error_code overload turns filesystem errors into false instead of
    // exceptions.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool HoldsServerPrograms(const std::string& folder) {
    // Both programs must be present, because a switch runs one of each.
    return !folder.empty() && IsProgram(fs::path(folder) / kApplicationProgram) &&
           IsProgram(fs::path(folder) / kServiceProgram);
}

// True when this user may replace `file` (or create it in its folder).
bool MayWrite(const fs::path& file) {
    std::error_code ec;
    // Replacing an existing file needs write access to the file and to its folder; creating a new
    // one needs only the folder.
    if (fs::exists(file, ec))
        return ::access(file.c_str(), W_OK) == 0 && ::access(file.parent_path().c_str(), W_OK) == 0;
    return ::access(file.parent_path().c_str(), W_OK) == 0;
}

std::string FailureText(const char* pattern, const Command& command, const CommandResult& result) {
    const std::string commandLine = command.Text();
    // The buffer is sized from the command line and the folder plus 256 bytes for the pattern's
    // own text, so long paths are not cut short.
    std::vector<char> text(commandLine.size() + command.workingDirectory.size() + 256);
    // The pattern receives, in order: a succeeded flag, the start error (0 once the program
    // started), the command line and the working folder.
    std::snprintf(text.data(), text.size(), pattern, result.Succeeded() ? 1 : 0,
                  result.started ? 0 : result.startError, commandLine.c_str(),
                  command.workingDirectory.c_str());
    std::string out = text.data();
    // Why it counted as failed, when the program did start.
    char why[128] = "";
    // Only one reason is given, in this priority: timeout, then signal, then a non-zero exit
    // status. A program that never started gets no reason here, since its start error is already
    // in the main text.
    if (result.timedOut)
        std::snprintf(why, sizeof why, texts::kTimedOut, static_cast<int>(kCommandLimit.count() / 1000));
    else if (result.signal != 0)
        std::snprintf(why, sizeof why, texts::kKilled, result.signal);
    else if (result.started && result.exitStatus != 0)
        std::snprintf(why, sizeof why, texts::kExitStatus, result.exitStatus);
    if (*why)
        out += std::string("\n\n") + why;
    // Trailing newlines and blanks are trimmed. The output is added only for a failed run, and
    // only its first 2000 characters.
    std::string said = result.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    if (!said.empty() && !result.Succeeded())
        out += std::string("\n") + texts::kProgramSaid + "\n" + said.substr(0, 2000);
    return out;
}

Command ServerCommand(const std::string& folder, const char* program, const char* action) {
    // For example, folder "/opt/o/bin", program "lumabridge" and action "/RegServer" give program
    // "/opt/o/bin/lumabridge" with one argument, run inside "/opt/o/bin".
    return Command{(fs::path(folder) / program).string(), {action}, folder};
}

}  // namespace

ProgramFolder FindProgramFolder(const std::string& dataPath, const std::string& fallbackFolder) {
    ProgramFolder result;
    if (dataPath.empty()) {
        result.error = texts::kNoInstallPath;
        return result;
    }
    // A trailing separator names the same folder: "/opt/orvalis/data/" is "/opt/orvalis/data".
    std::string path = dataPath;
    // The size check keeps a lone "/" intact.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    // A data path with no slash at all, such as "data", has no folder part.
    if (slash == std::string::npos) {
        std::vector<char> text(dataPath.size() + 64);
        std::snprintf(text.data(), text.size(), texts::kInvalidInstallPath, dataPath.c_str());
        result.error = text.data();
        return result;
    }
    // For example, "/opt/orvalis/data" gives "/opt/orvalis/bin", and "/data" gives "/bin".
    result.folder = path.substr(0, slash) + "/bin";
    // The fallback is taken only when it holds both programs. Otherwise the computed folder stays,
    // and the commands run there and fail with their own messages.
    if (!HoldsServerPrograms(result.folder) && HoldsServerPrograms(fallbackFolder))
        result.folder = fallbackFolder;
    return result;
}

std::string CheckPrivileges(const Command& unregister, const Command& reg) {
    return PrivilegeProblem(::geteuid() == 0, unregister, reg);
}

std::string PrivilegeProblem(bool root, const Command& unregister, const Command& reg) {
    if (root)
        return {};
    // The check covers the two places the registration commands change: the classes hive file and
    // the unit file.
    const fs::path classes = orvalis::registry::HiveFile(HKEY_CLASSES_ROOT);
    const fs::path unitDir = UnitDirectory();
    if (MayWrite(classes) && MayWrite(unitDir / kServiceUnitName))
        return {};
    const std::string first = "  " + unregister.Text(), second = "  " + reg.Text();
    // The extra 1024 bytes leave room for the kNeedsRoot pattern's own text.
    std::vector<char> text(classes.string().size() + unitDir.string().size() + first.size() + second.size() +
                           1024);
    std::snprintf(text.data(), text.size(), texts::kNeedsRoot, classes.c_str(), kServiceUnitName,
                  unitDir.c_str(), first.c_str(), second.c_str());
    return text.data();
}

SwitchResult SwitchRunMode(const std::string& newMode, const SwitchEnvironment& environment) {
    SwitchResult result;
    // Adds an Error message and returns the result as it stands, with succeeded still false.
    auto fail = [&](std::string text) {
        result.messages.push_back({SwitchMessage::Kind::Error, std::move(text)});
        return result;
    };

    // 1. A running server holds its registration: no switch under it.
    if (!RunningServers(environment.processes()).empty())
        return fail(texts::kServerRunning);

    // 2. The programs' folder.
    const ProgramFolder folder = FindProgramFolder(environment.dataPath, environment.fallbackFolder);
    if (!folder.error.empty())
        return fail(folder.error);

    // 3. The commands.
    const bool toApplication = newMode == kRunModeApplication;
    // Only kRunModeApplication selects application mode; any other mode string is treated as the
    // service mode.
    const char* oldProgram = toApplication ? kServiceProgram : kApplicationProgram;
    const char* newProgram = toApplication ? kApplicationProgram : kServiceProgram;
    const Command unregister = ServerCommand(folder.folder, oldProgram, "/UnregServer");
    const Command reg = ServerCommand(folder.folder, newProgram, "/RegServer");
    const Command fallback = ServerCommand(folder.folder, oldProgram, "/RegServer");

    // Without the rights the commands would fail halfway; the user learns how to do it instead.
    if (environment.privileges) {
        if (std::string problem = environment.privileges(unregister, reg); !problem.empty())
            return fail(std::move(problem));
    }

    // 4. Unregister the program of the old mode.
    if (const CommandResult r = environment.run(unregister, kCommandLimit); !r.Succeeded())
        return fail(FailureText(texts::kUnregisterFailed, unregister, r));

    // 5. Register the new one; on failure restore the old registration.
    if (const CommandResult r = environment.run(reg, kCommandLimit); !r.Succeeded()) {
        result.messages.push_back({SwitchMessage::Kind::Error, FailureText(texts::kRegisterFailed, reg, r)});
        // If the rollback also fails, a second error follows, and neither program may then be
        // registered.
        if (const CommandResult back = environment.run(fallback, kCommandLimit); !back.Succeeded())
            result.messages.push_back(
                {SwitchMessage::Kind::Error, FailureText(texts::kReregisterFailed, fallback, back)});
        // succeeded stays false, so the caller does not write the new mode.
        return result;
    }

    // 6. Done.
    if (toApplication)
        result.messages.push_back({SwitchMessage::Kind::Information, texts::kServiceToApplication});
    result.succeeded = true;
    return result;
}

std::string OwnProgramFolder() {
    char path[PATH_MAX];
    // readlink does not terminate the string, so one byte is reserved for the terminator. On
    // failure the result is empty, and HoldsServerPrograms then rejects it as a fallback.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return fs::path(path).parent_path().string();
}

}  // namespace orvalis::editor::settings
