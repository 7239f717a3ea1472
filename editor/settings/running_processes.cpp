/*
 * Lists processes by scanning the numeric entries of a proc-style folder and skipping zombie and
 * dead ones. Each process is named by the file name of its exe link, or by its comm file when that
 * link cannot be read. RunningServers then filters this list by a substring match on the name, and
 * the run-mode switch uses the result to refuse switching under a running server.
 */
#include "editor/settings/running_processes.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvalis::editor::settings {

namespace {

// The name part of the server programs, "lumabridge" and "lumabridgesvc".
constexpr const char* kServerName = "lumabridge";

std::string FirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // Only the first line is read; an unreadable file gives an empty string.
    std::getline(in, line);
    return line;
}

// The state letter of /proc/<pid>/stat: after the name, which is in parentheses and may itself
// hold blanks and parentheses.
char State(const std::filesystem::path& dir) {
    const std::string stat = FirstLine(dir / "stat");
    // Searching for the last ')' skips over parentheses inside the name. For example, "123 (a) b)
    // S 1" has its last ')' at index 9, so the state is 'S' at index 11. An unreadable stat gives
    // '?', which is not filtered out.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

}  // namespace

std::vector<RunningProcess> CRunningProcesses::List() const {
    std::vector<RunningProcess> out;
    std::error_code ec;
    // A read error ends the scan quietly with what was found so far. increment(ec) avoids throwing
    // when a process vanishes mid-scan.
    for (std::filesystem::directory_iterator it(m_procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(),
                                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        const char state = State(it->path());
        if (state == 'Z' || state == 'X')
            continue;
        RunningProcess p;
        // The entry is known to be all digits at this point.
        p.pid = static_cast<pid_t>(std::stol(entry));
        char target[PATH_MAX];
        const ssize_t n = ::readlink((it->path() / "exe").c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            std::string path(target);
            // A program replaced while it runs reads "<path> (deleted)".
            if (const auto suffix = path.rfind(" (deleted)");
                suffix != std::string::npos && suffix + 10 == path.size())
                path.erase(suffix);
            p.name = std::filesystem::path(path).filename().string();
        } else {
            p.name = FirstLine(it->path() / "comm");
        }
        // A process with neither a readable exe link nor a readable comm file is dropped.
        if (!p.name.empty())
            out.push_back(std::move(p));
    }
    return out;
}

std::vector<RunningProcess> RunningServers(const std::vector<RunningProcess>& processes) {
    std::vector<RunningProcess> out;
    for (const auto& p : processes)
        if (p.name.find(kServerName) != std::string::npos)
            out.push_back(p);
    return out;
}

}  // namespace orvalis::editor::settings
