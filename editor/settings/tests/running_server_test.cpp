// The real server programs: their own "/RegServer" and "/UnregServer" run by the switch (the
// systemd unit written to a folder of the test's, systemctl a stand-in), and the running-server
// check against a server that runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "editor/settings/run_mode_switch.h"
#include "editor/settings/server_settings.h"
#include "editor/settings/tests/settings_fixture.h"
#include "platform/com/activation.h"
#include "platform/com/guid.h"
#include "platform/registry/registry.h"

// Passed to posix_spawn below so that the spawned server inherits this test's environment,
// including the variables set in SetUp.
extern char** environ;

namespace fs = std::filesystem;

namespace orvalis::editor::settings::test {
namespace {

#if defined(LUMABRIDGE_PATH) && defined(LUMABRIDGESVC_PATH)

// The program registered as the OPC server class's local server; empty when none is.
std::string RegisteredServer() {
    // Resolves the ProgID to its class id, then reads the default value of LocalServer32 under
    // that class in the classes hive. Any failure on the way gives an empty string.
    CLSID clsid{};
    if (CLSIDFromProgID("Brindle.SNMPOPCServer", &clsid) != S_OK)
        return {};
    auto key =
        orvalis::registry::Key::Open(HKEY_CLASSES_ROOT, "CLSID\\" + GuidToString(clsid) + "\\LocalServer32");
    return key ? key->GetString("").value_or("") : "";
}

// Runs the built server programs through symlinks in bin. The unit folder and systemctl are
// redirected into the test's folder by environment variables, and the process list is empty so
// that servers elsewhere on the machine cannot block the switch.
class RealServerTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        bin = Dir() / "bin";
        units = Dir() / "units";
        fs::create_directories(bin);
        fs::create_directories(units);
        fs::create_symlink(LUMABRIDGE_PATH, bin / "lumabridge");
        fs::create_symlink(LUMABRIDGESVC_PATH, bin / "lumabridgesvc");
        // This systemctl only appends its arguments to a file, one line per call.
        WriteScript(Dir() / "systemctl", "echo \"$@\" >> '" + (Dir() / "systemctl.calls").string() + "'");
        ::setenv("ORVALIS_SYSTEMD_DIR", units.c_str(), 1);
        ::setenv("ORVALIS_SYSTEMCTL", (Dir() / "systemctl").c_str(), 1);
        // The programs run without a window, whatever the test's session has.
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        SetSuiteValue("OpcUaPort", "0");
        SetSuiteValue("DisableTraps", "TRUE");
        environment.dataPath = (Dir() / "data").string();
        // Other programs of this machine may run a server; this switch looks only at its own.
        environment.processes = [] { return std::vector<RunningProcess>{}; };
    }
    fs::path bin, units;
    SwitchEnvironment environment;
};

TEST_F(RealServerTest, SwitchesToServiceAndBack) {
    SwitchResult r = SwitchRunMode(kRunModeService, environment);
    ASSERT_TRUE(r.succeeded) << (r.messages.empty() ? "" : r.messages[0].text);
    EXPECT_TRUE(r.messages.empty());
    // The registered path is the symlink's resolved target, so the programs register their real
    // file rather than the link in bin.
    EXPECT_EQ(RegisteredServer(), fs::canonical(LUMABRIDGESVC_PATH).string());
    const std::string unit = ReadFile(units / "orvalis-server.service");
    // The unit starts the service program by its resolved, quoted path with --service.
    EXPECT_NE(unit.find("ExecStart=\"" + fs::canonical(LUMABRIDGESVC_PATH).string() + "\" --service"),
              std::string::npos);
    // Installing the service reloads systemd and then enables the unit, in that order.
    EXPECT_EQ(ReadFile(Dir() / "systemctl.calls"), "daemon-reload\nenable orvalis-server.service\n");

    r = SwitchRunMode(kRunModeApplication, environment);
    ASSERT_TRUE(r.succeeded) << (r.messages.empty() ? "" : r.messages[0].text);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].kind, SwitchMessage::Kind::Information);
    // Back in application mode the unit file is gone and the application program is registered
    // again.
    EXPECT_FALSE(fs::exists(units / "orvalis-server.service"));
    EXPECT_EQ(RegisteredServer(), fs::canonical(LUMABRIDGE_PATH).string());
}

TEST_F(RealServerTest, AServiceThatCannotBeInstalledLeavesTheApplicationRegistered) {
    // With the privilege check cleared, nothing stops the switch early, so the service program
    // meets the missing unit folder itself.
    environment.privileges = {};  // let the program itself find out
    ASSERT_TRUE(SwitchRunMode(kRunModeService, environment).succeeded);
    ASSERT_TRUE(SwitchRunMode(kRunModeApplication, environment).succeeded);
    ::setenv("ORVALIS_SYSTEMD_DIR", (Dir() / "no-units").c_str(), 1);
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_FALSE(r.succeeded);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text.rfind(
                  "Failed to register OPC Server!  success=0   error from CreateProcess()=0", 0),
              0u);
    EXPECT_NE(r.messages[0].text.find("Error in Create Service: "), std::string::npos) << r.messages[0].text;
    // After the failed register the application program is registered again, so it is still the
    // registered server.
    EXPECT_EQ(RegisteredServer(), fs::canonical(LUMABRIDGE_PATH).string());
}

TEST_F(RealServerTest, TheCheckFindsARunningServer) {
    SetSuiteValue("Datapath", (Dir() / "data").string());
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
    std::string program = (bin / "lumabridge").string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The server's output and errors go to /dev/null, and it runs without arguments.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);

    auto found = [pid] {
        for (const auto& p : RunningServers(CRunningProcesses().List()))
            if (p.pid == pid)
                return true;
        return false;
    };
    bool seen = false;
    // Polls up to 100 times, 50 ms apart (about five seconds in all), until the spawned process
    // appears among the running servers.
    for (int i = 0; i < 100 && !(seen = found()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(seen);

    SwitchEnvironment real = environment;
    // Unlike the fixture's empty list, the real process list is used here, so the spawned server
    // is seen.
    real.processes = [] { return CRunningProcesses().List(); };
    const SwitchResult r = SwitchRunMode(kRunModeService, real);
    EXPECT_FALSE(r.succeeded);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text,
              "The OPC Server is running.  You must shutdown the OPC Server before you change its run mode.");
    // The blocked switch ran no program, so no unit was written.
    EXPECT_FALSE(fs::exists(units / "orvalis-server.service"));

    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_FALSE(found());  // ended and reaped: no longer counted
}

#endif

// Reads a process tree built in the test's folder. A process's name is the file name of its exe
// link when that link exists and comm otherwise, a " (deleted)" suffix on the link is dropped, and
// zombies (state Z) are left out.
TEST(RunningProcessesTest, NamesComeFromTheProgramFileOrTheKernelName) {
    orvalis::testing::TempHives hives("proc-test");
    const fs::path proc = hives.Dir() / "proc";
    auto process = [&](const char* pid, const char* exe, const char* comm, char state) {
        fs::create_directories(proc / pid);
        if (*exe)
            fs::create_symlink(exe, proc / pid / "exe");
        std::ofstream(proc / pid / "comm") << comm << "\n";
        std::ofstream(proc / pid / "stat") << pid << " (" << comm << ") " << state << " 1 2 3\n";
    };
    process("10", "/usr/bin/lumabridgesvc", "lumabridgesvc", 'S');
    process("11", "", "lumabridge", 'R');                     // another user's: no program file to read
    process("12", "/usr/bin/lumabridge", "lumabridge", 'Z');  // ended, not yet reaped
    process("13", "/opt/x/kiteform", "kiteform", 'S');
    process("14", "/usr/bin/lumabridge (deleted)", "lumabridge", 'S');
    // A non-numeric entry such as self is not a process and is skipped.
    fs::create_directories(proc / "self");
    auto list = CRunningProcesses(proc.string()).List();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    std::vector<std::pair<pid_t, std::string>> got;
    for (const auto& p : list)
        got.emplace_back(p.pid, p.name);
    EXPECT_EQ(got, (std::vector<std::pair<pid_t, std::string>>{
                       {10, "lumabridgesvc"}, {11, "lumabridge"}, {13, "kiteform"}, {14, "lumabridge"}}));
    // Processes 10, 11 and 14 run server programs; kiteform is not one of them.
    EXPECT_EQ(RunningServers(list).size(), 3u);
}

}  // namespace
}  // namespace orvalis::editor::settings::test
