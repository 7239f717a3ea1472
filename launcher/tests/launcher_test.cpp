// The launcher component from a program of its own, as another vendor's tool would use it: created
// by its ProgID from a copy of the library in a folder of the test's own; AutoDiscovery reaching an
// editor that runs and one started on demand (a stand-in serving the editor's class), S_FALSE with
// no editor installed; DaziDurar starting the dashboard next to the library with its one-blank
// argument, and "Cannot Execute %s" with the full path when it is missing; SNMPGui's chooser
// passing exactly the address and mask it was given.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "launcher/startwell.h"
#include "platform/com/activation.h"
#include "platform/com/local_server.h"
#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"
#include "platform/testing/temp_hives.h"

namespace orvalis::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for the file to hold `lines` lines.
std::string WaitForLines(const fs::path& path, int lines) {
    for (int i = 0; i < 200; ++i) {
        const std::string text = ReadFile(path);
        if (std::count(text.begin(), text.end(), '\n') >= lines)
            return text;
        std::this_thread::sleep_for(25ms);
    }
    return ReadFile(path);
}

QApplication& App() {
    static int argc = 1;
    static char name[] = "launcher_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: Qt's exit-time clean-up must not run after the application is gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = hives.Dir() / "startwell";
        fs::create_directories(folder);
        // A copy of the library with its chooser, alone in its folder: no dashboard next to it yet.
        fs::copy_file(STARTWELL_LIBRARY_PATH, folder / "libstartwell.so");
        fs::copy_file(STARTWELL_CHOOSER_PATH, folder / "libstartwell_chooser.so");
        const fs::path runtime = hives.Dir() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", (runtime / "system").c_str(), 1);
        ::setenv("FAKE_EDITOR_LOG", editorLog().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(RegisterLibrary((folder / "libstartwell.so").string()), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID("Startwell.SNMPLaunch", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_SNMPLaunch);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISNMPLaunch, launch.OutVoid()),
                  S_OK);
    }
    void TearDown() override {
        launch.Reset();
        for (pid_t pid : editorPids)
            ::kill(pid, SIGTERM);
        CoFreeUnusedLibraries();
    }
    fs::path editorLog() const { return hives.Dir() / "editor.log"; }
    void InstallEditor() {
        ASSERT_EQ(std::system((std::string(FAKE_EDITOR_PATH) + " /RegServer").c_str()), 0);
    }
    // The pids of the editors that served the calls so far, from the log.
    std::vector<pid_t> ServingPids() {
        std::vector<pid_t> pids;
        std::istringstream in(ReadFile(editorLog()));
        std::string line;
        while (std::getline(in, line))
            pids.push_back(std::stoi(line));
        for (pid_t pid : pids)
            if (std::find(editorPids.begin(), editorPids.end(), pid) == editorPids.end())
                editorPids.push_back(pid);
        return pids;
    }

    orvalis::testing::TempHives hives{"orvalis-launcher"};
    fs::path folder;
    ComPtr<ISNMPLaunch> launch;
    std::vector<pid_t> editorPids;
};

TEST_F(LauncherTest, RegistrationWritesTheLibraryThreadingModelProgIdsAndTypeLibrary) {
    using orvalis::registry::Key;
    const std::string clsid = "CLSID\\" + GuidToString(CLSID_SNMPLaunch);
    auto inproc = Key::Open(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32");
    ASSERT_TRUE(inproc);
    EXPECT_EQ(inproc->GetString(""), (folder / "libstartwell.so").string());
    EXPECT_EQ(inproc->GetString("ThreadingModel"), "Both");
    EXPECT_EQ(Key::Open(HKEY_CLASSES_ROOT, clsid + "\\TypeLib")->GetString(""),
              GuidToString(LIBID_STARTWELLLib));
    EXPECT_EQ(Key::Open(HKEY_CLASSES_ROOT, "Startwell.SNMPLaunch\\CurVer")->GetString(""),
              "Startwell.SNMPLaunch.1");
    launch.Reset();
    ASSERT_EQ(RegisterLibrary((folder / "libstartwell.so").string(), true), S_OK);
    CLSID gone{};
    EXPECT_NE(CLSIDFromProgID("Startwell.SNMPLaunch.1", &gone), S_OK);
    EXPECT_FALSE(Key::Open(HKEY_CLASSES_ROOT, clsid));
}

TEST_F(LauncherTest, AutoDiscoveryWithoutTheEditorInstalledIsSFalse) {
    EXPECT_EQ(launch->AutoDiscovery(Bstr("192.168.10.77"), Bstr("255.255.255.0")), S_FALSE);
}

TEST_F(LauncherTest, AutoDiscoveryStartsTheEditorOnDemandAndThenReachesTheRunningOne) {
    InstallEditor();
    EXPECT_EQ(launch->AutoDiscovery(Bstr("192.168.10.77"), Bstr("255.255.255.0")), S_OK);
    EXPECT_EQ(launch->AutoDiscovery(Bstr("10.1.2.3"), Bstr("255.0.0.0")), S_OK);
    const std::string log = WaitForLines(editorLog(), 2);
    EXPECT_NE(log.find(" 192.168.10.77 255.255.255.0\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 10.1.2.3 255.0.0.0\n"), std::string::npos) << log;
    const std::vector<pid_t> pids = ServingPids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_EQ(pids[0], pids[1]) << "the second call went to the editor already running";
}

TEST_F(LauncherTest, DaziDurarMissingIsToldWithItsFullPathAndStillSucceeds) {
    sink::Capture capture;
    EXPECT_EQ(launch->DaziDurar(), S_OK);
    ASSERT_EQ(capture.Messages().size(), 1u);
    const std::string expected = "Cannot Execute " + fs::canonical(folder).string() + "/dazidurar";
    EXPECT_EQ(capture.Messages()[0].text, expected);
    EXPECT_EQ(capture.Messages()[0].severity, sink::Severity::Info);
}

TEST_F(LauncherTest, DaziDurarStartsTheDashboardBesideTheLibraryWithOneBlank) {
    const fs::path started = hives.Dir() / "started.txt";
    std::ofstream(folder / "dazidurar")
        << "#!/bin/sh\nprintf '%s:[%s]\\n' \"$#\" \"$1\" > '" << started.string() << "'\n";
    fs::permissions(folder / "dazidurar", fs::perms::owner_all);
    sink::Capture capture;
    EXPECT_EQ(launch->DaziDurar(), S_OK);
    EXPECT_EQ(WaitForLines(started, 1), "1:[ ]\n");
    EXPECT_TRUE(capture.Messages().empty());
    // Not executable: told, still S_OK.
    fs::permissions(folder / "dazidurar", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(launch->DaziDurar(), S_OK);
    EXPECT_EQ(capture.Messages().size(), 1u);
}

TEST_F(LauncherTest, TheChoosersAutoDiscoveryPassesTheAddressAndMaskOfSNMPGui) {
    InstallEditor();
    App();
    std::string shown;
    int presses = 0;
    // Presses a button of the chooser once it is shown: first "Auto Discovery", then "Close".
    std::function<void()> press = [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            QTimer::singleShot(20, press);
            return;
        }
        shown = dialog->windowTitle().toStdString();
        if (presses == 0)
            dialog->grab().save(
                QString::fromStdString((fs::path(SHOT_DIR) / "startwell-chooser.png").string()));
        const char* button = presses++ == 0 ? "201" : "IDCANCEL";
        dialog->findChild<QPushButton*>(button)->click();
    };
    fs::create_directories(SHOT_DIR);
    QTimer::singleShot(20, press);
    EXPECT_EQ(launch->SNMPGui(Bstr("172.16.4.9"), Bstr("255.255.0.0")), S_OK);
    EXPECT_EQ(shown, "Kestrel Interface");
    EXPECT_NE(WaitForLines(editorLog(), 1).find(" 172.16.4.9 255.255.0.0\n"), std::string::npos);
    ServingPids();
    QTimer::singleShot(20, press);
    EXPECT_EQ(launch->SNMPGui(Bstr("10.0.0.1"), Bstr("255.0.0.0")), S_OK);
    EXPECT_EQ(presses, 2);
    const std::string log = ReadFile(editorLog());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "Close asked the editor nothing";
}

}  // namespace
}  // namespace orvalis::launcher
