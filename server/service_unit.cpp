/*
 * Installs and removes the server as a systemd unit. The unit text is written to a directory, then
 * systemctl runs as a child process to reload, enable, stop or disable it. Both the directory and
 * the systemctl program can be replaced through environment variables. Installing writes the file
 * before reloading and enabling; uninstalling stops and disables the unit before deleting its file
 * and reloading. Each returns an empty string on success, otherwise a text carrying errno,
 * systemctl's exit status or a filesystem error code.
 */
#include "server/service_unit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

// The process environment, passed on to systemctl unchanged.
extern char** environ;

namespace orvalis::server {

namespace {

// systemd's ExecStart takes C-like quoting: a path with blanks or quotes stays one word.
std::string QuotedForUnit(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A "%" is doubled because systemd expands %-specifiers in ExecStart, so a path /opt/a b%1
        // is written as "/opt/a b%%1" inside quotes.
        if (c == '%') {
            out += "%%";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string Systemctl() {
    const char* override = std::getenv("ORVALIS_SYSTEMCTL");
    // An unset or empty variable falls back to the plain name, which posix_spawnp looks up on
    // PATH.
    return override && *override ? override : "systemctl";
}

// Runs systemctl with the given words; its exit status, or -1 when it could not be started.
int RunSystemctl(std::vector<std::string> words) {
    // The program becomes argv[0]. argv points into the strings of words, so words must outlive
    // the spawn.
    words.insert(words.begin(), Systemctl());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Here -1 means systemctl could not be started at all.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // Retries the wait while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const char* pattern, int code) {
    char text[160];
    // The result is cut at 159 characters; the pattern takes the single int.
    std::snprintf(text, sizeof text, pattern, code);
    return text;
}

}  // namespace

std::string ServiceUnitText(const std::string& programPath) {
    return "[Unit]\n"
           "Description=Orvalis Service\n"
           "After=network-online.target\n"
           "Wants=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" +
           QuotedForUnit(programPath) +
           " --service\n"
           "Restart=on-failure\n"
           "RuntimeDirectory=orvalis\n"
           "RuntimeDirectoryMode=0750\n"
           "RuntimeDirectoryPreserve=yes\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}

std::string ServiceUnitDirectory() {
    const char* override = std::getenv("ORVALIS_SYSTEMD_DIR");
    return override && *override ? override : "/etc/systemd/system";
}

std::string InstallService(const std::string& programPath) {
    const std::filesystem::path unit = std::filesystem::path(ServiceUnitDirectory()) / kServiceUnitName;
    {
        // trunc replaces an existing unit. The inner block closes the file before systemctl reads
        // it.
        std::ofstream out(unit, std::ios::trunc);
        out << ServiceUnitText(programPath);
        out.flush();
        // Any open, write or flush failure leaves the stream bad, and errno gives the code shown.
        if (!out)
            return Text("Error in Create Service: %d", errno);
    }
    // Only a spawn failure stops here; a reload that exits non-zero does not.
    if (RunSystemctl({"daemon-reload"}) < 0)
        return Text("Error in NTServiceInstall:OpenSCManager: %d", errno);
    const int enabled = RunSystemctl({"enable", kServiceUnitName});
    // Here the code shown is systemctl's exit status, not errno.
    if (enabled != 0)
        return Text("Error in Create Service: %d", enabled);
    return {};
}

std::string UninstallService() {
    const std::filesystem::path unit = std::filesystem::path(ServiceUnitDirectory()) / kServiceUnitName;
    std::error_code ec;
    // A unit file that is absent, or whose existence cannot be checked, is reported with ENOENT,
    // and nothing is run.
    if (!std::filesystem::exists(unit, ec))
        return Text("NTServiceUninstall:  OpenService failed:   GetLastError()=%d", ENOENT);
    // systemctl stop of a unit that is not running succeeds; only a failure to stop counts.
    const int stopped = RunSystemctl({"stop", kServiceUnitName});
    if (stopped < 0)
        return Text("Error in NTServiceUninstall:OpenSCManager: %d", errno);
    if (stopped != 0)
        return Text("NTServiceUninstall:  ControlService failed:   GetLastError()=%d", stopped);
    // Disable's result is not checked; removal goes ahead whatever it returns.
    RunSystemctl({"disable", kServiceUnitName});
    // remove also returns false when the file is already gone, and then ec holds 0.
    if (!std::filesystem::remove(unit, ec))
        return Text("NTServiceUninstall:  DeleteService failed:   GetLastError()=%d", ec.value());
    // Reloads after removal so systemd drops the deleted unit; the result is ignored.
    RunSystemctl({"daemon-reload"});
    return {};
}

}  // namespace orvalis::server
