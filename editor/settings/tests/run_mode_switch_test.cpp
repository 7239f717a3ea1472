// The run-mode switch with stand-in server programs (shell scripts that succeed, fail or hang)
// run for real, and with stand-in process lists and privilege checks.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "editor/settings/apply_settings.h"
#include "editor/settings/run_mode_switch.h"
#include "editor/settings/tests/settings_fixture.h"

namespace fs = std::filesystem;

namespace orvalis::editor::settings::test {
namespace {

// Each test gets its own folder from SettingsTest. bin holds the scripts that act as server
// programs, and calls collects one line per program run. The environment starts with a data folder
// whose sibling is bin, a process list that contains no server, and a privilege check that returns
// no problem text.
class RunModeSwitchTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        bin = Dir() / "bin";
        calls = Dir() / "calls";
        environment.dataPath = (Dir() / "data").string();
        environment.processes = [] { return std::vector<RunningProcess>{{1, "systemd"}, {77, "kiteform"}}; };
        environment.privileges = [](const Command&, const Command&) { return std::string(); };
    }
    // A stand-in server program that notes its name, arguments and folder, then runs `then`.
    void Program(const char* name, const std::string& then = "exit 0") {
        // Each run appends "name arguments folder" to calls, so Call() must build exactly this
        // form. The folder is the working directory the switch gave the program, and the tests
        // expect it to be bin.
        WriteScript(bin / name, "echo \"$(basename \"$0\") $* $(pwd)\" >> '" + calls.string() + "'\n" + then);
    }
    std::string Calls() const { return ReadFile(calls); }
    std::string Call(const char* program, const char* action) const {
        return std::string(program) + " " + action + " " + bin.string() + "\n";
    }

    fs::path bin, calls;
    SwitchEnvironment environment;
};

// To service, the application program is unregistered first and then the service program is
// registered, both run in bin. A success brings no message.
TEST_F(RunModeSwitchTest, ToServiceUnregistersTheApplicationThenRegistersTheService) {
    Program("lumabridge");
    Program("lumabridgesvc");
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_TRUE(r.succeeded);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(Calls(), Call("lumabridge", "/UnregServer") + Call("lumabridgesvc", "/RegServer"));
}

// Only the move to application mode brings the information message, and its programs run in the
// opposite order: the service program is unregistered, then the application program registered.
TEST_F(RunModeSwitchTest, ToApplicationShowsTheRestartNote) {
    Program("lumabridge");
    Program("lumabridgesvc");
    const SwitchResult r = SwitchRunMode(kRunModeApplication, environment);
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(Calls(), Call("lumabridgesvc", "/UnregServer") + Call("lumabridge", "/RegServer"));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].kind, SwitchMessage::Kind::Information);
    EXPECT_EQ(
        r.messages[0].text,
        "You have changed the Orvalis Server Run Mode from Service to Application.\n\nIf you are running "
        "Windows 2000, you must now restart Windows to apply this change.  If you are running Windows XP "
        "or Windows Server 2003, you do not need to restart Windows.");
}

// A process counts as a running server even when the program name sits inside a longer name, as
// with "my-lumabridge-copy". Such a process blocks the switch before any program runs.
TEST_F(RunModeSwitchTest, ARunningServerBlocksTheSwitch) {
    Program("lumabridge");
    Program("lumabridgesvc");
    for (const char* name : {"lumabridge", "lumabridgesvc", "my-lumabridge-copy"}) {
        environment.processes = [name] { return std::vector<RunningProcess>{{1, "init"}, {42, name}}; };
        const SwitchResult r = SwitchRunMode(kRunModeService, environment);
        EXPECT_FALSE(r.succeeded);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(
            r.messages[0].text,
            "The OPC Server is running.  You must shutdown the OPC Server before you change its run mode.");
    }
    // The name is compared as it is spelt.
    environment.processes = [] { return std::vector<RunningProcess>{{42, "Lumabridge"}}; };
    EXPECT_TRUE(SwitchRunMode(kRunModeService, environment).succeeded);
    // The calls file holds a single unregister and register, from this last switch only, which
    // shows that the three blocked attempts above ran nothing.
    EXPECT_EQ(Calls(), Call("lumabridge", "/UnregServer") + Call("lumabridgesvc", "/RegServer"));
}

// The program folder is the bin folder beside the data folder: the last part of the data path is
// replaced by bin, and a trailing slash is ignored, so "/Data" gives "/bin".
TEST_F(RunModeSwitchTest, ProgramFolderComesFromTheDataPath) {
    struct Case {
        std::string dataPath, folder, error;
    };
    const Case cases[] = {
        {"", "", "Can't find the product install path!"},
        {"Data", "", "Invalid product install path!  path=Data"},
        {"/srv/orvalis/Data", "/srv/orvalis/bin", ""},
        {"/srv/orvalis/Data/", "/srv/orvalis/bin", ""},
        {"/Data", "/bin", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataPath);
        // The second argument is the editor's own folder; empty means there is none to fall back
        // on.
        const ProgramFolder f = FindProgramFolder(c.dataPath, "");
        EXPECT_EQ(f.folder, c.folder);
        EXPECT_EQ(f.error, c.error);
    }
    // Where the folder beside the data does not hold the programs, the editor's own folder does.
    Program("lumabridge");
    Program("lumabridgesvc");
    // Here /srv/orvalis/bin lacks the programs and bin holds both, so bin is chosen. On the next
    // line the data folder's sibling is bin itself, so the unusable "/nowhere" plays no part.
    EXPECT_EQ(FindProgramFolder("/srv/orvalis/Data", bin.string()).folder, bin.string());
    EXPECT_EQ(FindProgramFolder((Dir() / "data").string(), "/nowhere").folder, bin.string());
    // With one program gone, the editor's folder no longer qualifies, so the folder beside the
    // data is returned even though it holds neither program.
    fs::remove(bin / "lumabridgesvc");
    EXPECT_EQ(FindProgramFolder("/srv/orvalis/Data", bin.string()).folder, "/srv/orvalis/bin");

    environment.dataPath = "";
    // An empty data path stops the switch with the install-path message and runs no program.
    SwitchResult r = SwitchRunMode(kRunModeService, environment);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Can't find the product install path!");
    EXPECT_EQ(Calls(), "");
}

// When the service program fails to register, the application program is registered again so that
// a server stays registered. Only the register failure is reported, with its exit status and the
// program's error output appended.
TEST_F(RunModeSwitchTest, FailedRegistrationReRegistersThePreviousProgram) {
    Program("lumabridge");
    Program("lumabridgesvc", "echo 'Error in Create Service: 13' >&2\nexit 3");
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(Calls(), Call("lumabridge", "/UnregServer") + Call("lumabridgesvc", "/RegServer") +
                           Call("lumabridge", "/RegServer"));
    ASSERT_EQ(r.messages.size(), 1u);
    // success=0 with error 0 means the program started but failed. The command line quotes the
    // program path, and the working folder is bin.
    EXPECT_EQ(r.messages[0].text,
              "Failed to register OPC Server!  success=0   error from CreateProcess()=0  "
              "cmdLine='\"" +
                  (bin / "lumabridgesvc").string() + "\" /RegServer'  runningDir='" + bin.string() +
                  "'\n\nThe program ended with exit status 3.\nIt reported:\n"
                  "Error in Create Service: 13");
}

// The re-registration can fail as well. The service program kills itself with signal 9, and the
// application program accepts /UnregServer but exits 1 on /RegServer, which gives two messages in
// order.
TEST_F(RunModeSwitchTest, FailedReRegistrationIsReportedToo) {
    Program("lumabridge", "[ \"$1\" = /RegServer ] && exit 1\nexit 0");
    Program("lumabridgesvc", "kill -9 $$");
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_FALSE(r.succeeded);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].text.rfind("Failed to register OPC Server!  success=0", 0), 0u);
    EXPECT_NE(r.messages[0].text.find("The program was ended by signal 9."), std::string::npos);
    EXPECT_EQ(r.messages[1].text.rfind("Failed to re-register OPC Server!  success=0   error from "
                                       "CreateProcess()=0  cmdLine='\"" +
                                           (bin / "lumabridge").string() + "\" /RegServer'",
                                       0),
              0u);
}

// The application program's file is missing, so starting it fails with error 2 (ENOENT). No cause
// text follows, and the switch stops before registering anything.
TEST_F(RunModeSwitchTest, AMissingProgramFailsTheUnregisterWithItsSystemError) {
    Program("lumabridgesvc");
    fs::create_directories(bin);
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_FALSE(r.succeeded);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text,
              "Failed to unregister OPC Server!  success=0   error from CreateProcess()=2  "
              "cmdLine='\"" +
                  (bin / "lumabridge").string() + "\" /UnregServer'  runningDir='" + bin.string() + "'");
    EXPECT_EQ(Calls(), "");  // nothing registered after a failed unregister
}

TEST_F(RunModeSwitchTest, AnUnregisterThatHangsFailsAfterTenSecondsAndIsStopped) {
    const fs::path pidFile = Dir() / "pid";
    // The script records its own process id and then execs the sleep, so the recorded id is the
    // very process that the switch has to stop.
    Program("lumabridge", "echo $$ > '" + pidFile.string() + "'\nexec sleep 60");
    Program("lumabridgesvc");
    const auto start = std::chrono::steady_clock::now();
    const SwitchResult r = SwitchRunMode(kRunModeService, environment);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.succeeded);
    // The switch waits at least the ten-second limit, with up to three seconds more allowed for
    // stopping the program and collecting it.
    EXPECT_GE(took, std::chrono::milliseconds(10000));
    EXPECT_LT(took, std::chrono::milliseconds(13000));
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text.rfind(
                  "Failed to unregister OPC Server!  success=0   error from CreateProcess()=0", 0),
              0u);
    EXPECT_NE(r.messages[0].text.find("The program did not end within 10 seconds and was stopped."),
              std::string::npos);
    EXPECT_EQ(Calls(), Call("lumabridge", "/UnregServer"));
    const pid_t pid = std::stoi(ReadFile(pidFile));
    // Signal 0 only tests whether the process exists. ESRCH shows the timed-out program was ended
    // and reaped, because an unreaped one would still answer.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunModeSwitchTest, WithoutTheRightsNothingIsRunAndTheUserLearnsHow) {
    Program("lumabridge");
    Program("lumabridgesvc");
    // A non-empty text from the privilege check becomes the one message exactly as returned and
    // blocks both commands. The check receives both commands so it can name them.
    environment.privileges = [](const Command& unregister, const Command& reg) {
        return "no rights for " + unregister.Text() + " and " + reg.Text();
    };
    SwitchResult r = SwitchRunMode(kRunModeService, environment);
    EXPECT_FALSE(r.succeeded);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "no rights for \"" + (bin / "lumabridge").string() +
                                      "\" /UnregServer and \"" + (bin / "lumabridgesvc").string() +
                                      "\" /RegServer");
    EXPECT_EQ(Calls(), "");

    // The real check: root may; another user who cannot write the unit folder is told what to run.
    ::setenv("ORVALIS_SYSTEMD_DIR", (Dir() / "no-units").c_str(), 1);
    const Command unregister{(bin / "lumabridge").string(), {"/UnregServer"}, bin.string()};
    const Command reg{(bin / "lumabridgesvc").string(), {"/RegServer"}, bin.string()};
    // With true as the first argument no problem text results, whatever the state of the unit
    // folder.
    EXPECT_EQ(PrivilegeProblem(true, unregister, reg), "");
    const std::string text = PrivilegeProblem(false, unregister, reg);
    EXPECT_EQ(text.rfind("Changing the run mode of the OPC Server needs root: ", 0), 0u);
    EXPECT_NE(text.find("orvalis-server.service in " + (Dir() / "no-units").string()), std::string::npos);
    EXPECT_NE(text.find("Nothing was changed."), std::string::npos);
    EXPECT_NE(text.find("\n  " + unregister.Text() + "\n  " + reg.Text()), std::string::npos);
    fs::create_directories(Dir() / "no-units");
    // Once the folder exists, the result follows the test's real effective user id: empty under
    // root, otherwise the same text as before.
    EXPECT_EQ(PrivilegeProblem(false, unregister, reg), ::geteuid() == 0 ? "" : text);
}

// A failed switch leaves ServerRunMode as it was while the other values are still written. A later
// successful switch writes the new mode.
TEST_F(RunModeSwitchTest, OkWritesTheRunModeOnlyAfterASuccessfulSwitch) {
    Program("lumabridge");
    Program("lumabridgesvc", "exit 1");
    SetSuiteValue("ServerRunMode", "RunModeApplication");
    ServerSettingsValues chosen;
    chosen.runMode = kRunModeService;
    chosen.maxThreads = 9;
    // The second argument is the mode currently in effect; a switch runs only when it differs from
    // the chosen mode.
    ApplyResult r = ApplyServerSettings(chosen, kRunModeApplication, nullptr, environment);
    EXPECT_FALSE(r.switched);
    EXPECT_EQ(SuiteValue("ServerRunMode"), "RunModeApplication");
    EXPECT_EQ(SuiteValue("MaxThreadsNumber"), "9");  // the other settings are written all the same
    ASSERT_EQ(r.messages.size(), 1u);

    Program("lumabridgesvc");
    chosen.maxThreads = 10;
    r = ApplyServerSettings(chosen, kRunModeApplication, nullptr, environment);
    EXPECT_TRUE(r.switched);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(SuiteValue("ServerRunMode"), "RunModeService");
    EXPECT_EQ(SuiteValue("MaxThreadsNumber"), "10");

    // The same mode again: no switch at all.
    fs::remove(calls);
    // The chosen mode equals the current one, so no program runs and the calls file removed above
    // is not created again.
    r = ApplyServerSettings(chosen, kRunModeService, nullptr, environment);
    EXPECT_FALSE(r.switched);
    EXPECT_EQ(Calls(), "");
}

}  // namespace
}  // namespace orvalis::editor::settings::test
