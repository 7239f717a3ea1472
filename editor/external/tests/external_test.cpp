// SNMPExternal and the editor's one-instance start: the command line, the registration, the
// class served in this process (an AutoDiscovery that comes before the window is kept for it),
// and the real editor program started on demand by another process's AutoDiscovery, then reached
// again while it runs, and a second start that only brings it forward.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "editor/dialogs/tests/dialogs_env.h"
#include "editor/discovery/search_fields.h"
#include "editor/external/editor_instance.h"
#include "editor/external/snmp_external.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/local_server.h"
#include "platform/registry/registry.h"
#include "server_processes.h"

namespace orvalis::editor::external {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A token needs a '-' or '/' prefix and must match in full. "-Embedding" is not recognised, so it
// leaves Run.
TEST(EditorCommandLineTest, RegServerAndUnregServerInAnyCaseAfterDashOrSlash) {
    EXPECT_EQ(ParseStartAction({}), StartAction::Run);
    EXPECT_EQ(ParseStartAction({"/RegServer"}), StartAction::RegServer);
    EXPECT_EQ(ParseStartAction({"-regserver"}), StartAction::RegServer);
    EXPECT_EQ(ParseStartAction({"--no-server", "/UNREGSERVER"}), StartAction::UnregServer);
    EXPECT_EQ(ParseStartAction({"RegServer"}), StartAction::Run);
    EXPECT_EQ(ParseStartAction({"/RegServerX"}), StartAction::Run);
    EXPECT_EQ(ParseStartAction({"-Embedding"}), StartAction::Run);
}

class ExternalTest : public ::testing::Test {
  protected:
    // Each test serves its classes in a runtime folder beside the test data. The description is
    // registered before any CoCreateInstance.
    void SetUp() override {
        runtime = env.DataDir().parent_path() / "run";
        orvalis::server::test::UseRuntimeDir(runtime);
        SNMPExternalDescription();
    }
    editor::dialogs::test::DialogsEnv env;
    fs::path runtime;
};

// Checks that both ProgIDs resolve to the class, that LocalServer32 holds the given path, and that
// the AppID and TypeLib 1.0 keys exist. After unregistration the ProgID lookup fails with
// CO_E_CLASSSTRING, and the CLSID and TypeLib trees are gone.
TEST_F(ExternalTest, RegistrationNamesTheEditorAsTheClassesLocalServer) {
    ASSERT_EQ(RegisterEditorClasses("/opt/orvalis/bin/kiteform"), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID("Kiteform.SNMPExternal", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SNMPExternal);
    ASSERT_EQ(CLSIDFromProgID("Kiteform.SNMPExternal.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_SNMPExternal);
    const std::string base = "CLSID\\" + GuidToString(CLSID_SNMPExternal);
    auto server = registry::Key::Open(HKEY_CLASSES_ROOT, base + "\\LocalServer32");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->GetString(""), "/opt/orvalis/bin/kiteform");
    auto clsidKey = registry::Key::Open(HKEY_CLASSES_ROOT, base);
    EXPECT_EQ(clsidKey->GetString("AppID"), GuidToString(APPID_Kiteform));
    auto appId = registry::Key::Open(HKEY_CLASSES_ROOT, "AppID\\" + GuidToString(APPID_Kiteform));
    ASSERT_TRUE(appId);
    EXPECT_EQ(appId->GetString(""), "Kiteform");
    EXPECT_TRUE(
        registry::Key::Open(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(LIBID_KiteformLib) + "\\1.0"));

    ASSERT_EQ(UnregisterEditorClasses(), S_OK);
    EXPECT_EQ(CLSIDFromProgID("Kiteform.SNMPExternal", &clsid), CO_E_CLASSSTRING);
    EXPECT_FALSE(registry::Key::Open(HKEY_CLASSES_ROOT, base));
    EXPECT_FALSE(registry::Key::Open(HKEY_CLASSES_ROOT, "TypeLib\\" + GuidToString(LIBID_KiteformLib)));
}

TEST_F(ExternalTest, ACallBeforeTheWindowIsKeptAndASecondInstanceBringsTheFirstForward) {
    CEditorInstance first;
    ASSERT_EQ(first.Start(), CEditorInstance::Outcome::Serving);

    ComPtr<ISNMPExternal> external;
    ASSERT_EQ(CoCreateInstance(CLSID_SNMPExternal, CLSCTX_LOCAL_SERVER, IID_ISNMPExternal, &external), S_OK);
    EXPECT_EQ(external->AutoDiscovery(Bstr("10.1.2.3"), Bstr("255.0.0.0")), S_OK);
    EXPECT_EQ(discovery::FormatIpv4(discovery::Remembered().start), "10.0.0.1");
    EXPECT_EQ(discovery::FormatIpv4(discovery::Remembered().end), "10.255.255.255");

    std::atomic<int> opened{0};
    std::atomic<int> forward{0};
    // SetHooks runs the kept call exactly once.
    first.SetHooks({[&] { ++opened; }, [&] { ++forward; }, [] { return std::string("Search Network"); }});
    EXPECT_EQ(opened, 1);  // the kept call, once
    // Malformed texts still answer S_OK and give a range.
    EXPECT_EQ(external->AutoDiscovery(Bstr("not an address"), Bstr("")), S_OK);
    EXPECT_EQ(opened, 2);
    // This is the range a zero address and zero mask give: 0 with the lowest bit set, through 0 OR
    // NOT 0.
    EXPECT_EQ(discovery::FormatIpv4(discovery::Remembered().start), "0.0.0.1");
    EXPECT_EQ(discovery::FormatIpv4(discovery::Remembered().end), "255.255.255.255");

    {
        // Start meets CO_E_OBJISREG and calls Activate on the first instance. Because this
        // instance's cookie stays 0, its destructor leaves the first instance's hooks alone.
        CEditorInstance second;
        EXPECT_EQ(second.Start(), CEditorInstance::Outcome::OtherEditorRuns);
    }
    EXPECT_EQ(forward, 1);
    std::string dialog;
    EXPECT_EQ(DescribeRunningEditor(&dialog), S_OK);
    EXPECT_EQ(dialog, "Search Network");
    // The hooks capture opened and forward by reference, and those are destroyed before first is.
    // Clearing the hooks here stops any later call from reaching them.
    first.ClearHooks();
}

// The editor program itself, started by this process's call.
class EditorProgramTest : public ExternalTest {
  protected:
    // The offscreen platform lets the editor run without a display. "/RegServer" registers the
    // real program's path, so CoCreateInstance can start it.
    void SetUp() override {
        ExternalTest::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(std::system((std::string(KITEFORM_PATH) + " /RegServer").c_str()), 0);
    }
    // Stops every editor process started for this test's runtime folder.
    void TearDown() override { orvalis::server::test::StopServerProcesses(KITEFORM_PATH, runtime.string()); }
    std::vector<pid_t> Editors() const {
        return orvalis::server::test::ServerProcesses(KITEFORM_PATH, runtime.string());
    }
    // Waits until the running editor shows `expected`.
    std::string WaitForDialog(const std::string& expected) {
        // Polls up to 200 times at 50 ms, about 10 s. It returns the last text even when there is
        // no match, so a failed check prints it.
        std::string dialog;
        for (int i = 0; i < 200; ++i) {
            if (SUCCEEDED(DescribeRunningEditor(&dialog)) && dialog.find(expected) != std::string::npos)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return dialog;
    }
};

TEST_F(EditorProgramTest, AutoDiscoveryStartsTheEditorOnDemandAndReachesItAgainWhileItRuns) {
    ComPtr<ISNMPExternal> external;
    // No editor runs yet, so creating the object starts exactly one.
    ASSERT_EQ(CoCreateInstance(CLSID_SNMPExternal, CLSCTX_LOCAL_SERVER, IID_ISNMPExternal, &external), S_OK);
    ASSERT_EQ(Editors().size(), 1u);
    EXPECT_EQ(external->AutoDiscovery(Bstr("10.1.2.3"), Bstr("255.0.0.0")), S_OK);
    // The lines come from fields named "field<number>" in the open dialog. Waiting for the end
    // field ensures the new range has reached the dialog before its other fields are checked.
    std::string dialog = WaitForDialog("1068=10.255.255.255");
    EXPECT_NE(dialog.find("Search Network"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("1067=10.0.0.1"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("1068=10.255.255.255"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("1080=public"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("1074=1000"), std::string::npos) << dialog;

    // A second program's call reaches the same editor; the open dialog takes the new range.
    ComPtr<ISNMPExternal> again;
    ASSERT_EQ(CoCreateInstance(CLSID_SNMPExternal, CLSCTX_LOCAL_SERVER, IID_ISNMPExternal, &again), S_OK);
    EXPECT_EQ(again->AutoDiscovery(Bstr("192.168.10.77"), Bstr("255.255.255.0")), S_OK);
    dialog = WaitForDialog("1068=192.168.10.255");
    EXPECT_NE(dialog.find("1067=192.168.10.1"), std::string::npos) << dialog;
    EXPECT_EQ(Editors().size(), 1u);

    // Starting the editor again only brings the running one forward.
    const auto begun = std::chrono::steady_clock::now();
    // The new program meets the running editor, brings it forward and exits with 0 well within 10
    // s, leaving one editor.
    EXPECT_EQ(std::system(KITEFORM_PATH), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 10s);
    EXPECT_EQ(Editors().size(), 1u);
}

}  // namespace
}  // namespace orvalis::editor::external
