// The viewer's window offscreen against our own server program in a process of its own, its
// items from net-snmp's snmpd on 127.0.0.181 through the engine: connect, browse, move a tag,
// see its value, write, save and open a document; and the server stopped mid-session and
// started again, with the gap shown and the values resuming without anything done.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <chrono>
#include <filesystem>
#include <thread>

#include "offscreen_app.h"
#include "platform/testing/own_network.h"
#include "server/tests/server_env.h"
#include "snmpd_fixture.h"
#include "viewer/ui/main_window.h"

extern char** environ;

namespace orvalis::viewer::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvalis::server::test::DeviceSpec;
using orvalis::server::test::ServerEnv;
using orvalis::server::test::Tag;
using test::Until;

constexpr const char* kAgent = "127.0.0.181";
constexpr const char* kOpcPort = "48521";

QApplication& App() {
    return test::OffscreenApp("viewer_lumabridge_tests");
}

class LumabridgeViewerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        runtime = env.DataDir().parent_path() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("ORVALIS_RUNTIME_DIR", runtime.c_str(), 1);
        // The server runs with --service and so listens in the system folder: one of our own,
        // apart from the other tests' servers.
        fs::create_directories(runtime / "system");
        fs::permissions(runtime / "system", fs::perms::owner_all);
        ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", (runtime / "system").c_str(), 1);
        env.RegisterAllComponents();
        env.SetEngineValue("OpcUaPort", kOpcPort);
        env.SetEngineValue("OpcUaAddress", "127.0.0.1");
        DeviceSpec d;
        d.name = "Edge";
        d.address = kAgent;
        d.community = "private";
        d.timeOut = 500;
        d.retries = 1;
        d.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", 4));
        d.tags.push_back(Tag("sysContact", ".1.3.6.1.2.1.1.4.0", 4, 0));  // read and write
        env.WriteConfiguration({d});
        StartServer();
    }
    void TearDown() override { StopServer(); }

    void StartServer() {
        char program[] = LUMABRIDGE_PATH;
        char service[] = "--service";
        char* argv[] = {program, service, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(::posix_spawn(&server, LUMABRIDGE_PATH, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    void StopServer() {
        if (server <= 0)
            return;
        ::kill(server, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(server, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(50ms);
        if (::waitpid(server, &status, WNOHANG) == 0) {
            ::kill(server, SIGKILL);
            ::waitpid(server, &status, 0);
        }
        server = 0;
    }
    QString Cell(MainWindow& w, const std::string& id, int column) {
        const long row = w.Model().List().FindId(id);
        return row < 0 ? QString()
                       : w.Model()
                             .data(w.Model().index(static_cast<int>(row), column), Qt::DisplayRole)
                             .toString();
    }

    // Engine ports 33600 on; the agent's address and the OPC UA port are this test's own.
    ServerEnv env{33600};
    fs::path runtime;
    orvalis::snmp::test::SnmpdAgent agent{kAgent,
                                          "rocommunity public 127.0.0.0/8\nrwcommunity private 127.0.0.0/8\n"
                                          "sysName edge-181\n",
                                          1};
    pid_t server = 0;
    std::vector<std::string> messages;
};

TEST_F(LumabridgeViewerTest, MainFlowsAndAServerRestart) {
    // The server takes a moment to listen; the window retries through New until it connects.
    std::unique_ptr<MainWindow> w;
    for (int attempt = 0; attempt < 20; ++attempt) {
        w = std::make_unique<MainWindow>(WindowOptions{});
        w->SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
        w->resize(1280, 800);
        w->show();
        if (Until([&] { return w->IsConnected() || !messages.empty(); }, 10000) && w->IsConnected())
            break;
        messages.clear();
        w.reset();
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(w && w->IsConnected());
    ASSERT_TRUE(w->Browser().IsLeaf("Edge.sysName")) << w->Browser().LeafCount();
    // The device's own tags (its sub-devices' status items stay in the browser).
    w->MoveToScanList("Edge.sysName");
    w->MoveToScanList("Edge.sysContact");
    ASSERT_TRUE(Until([&] { return w->Model().rowCount() == 2; }, 10000))
        << (messages.empty() ? "" : messages[0]) << " rows=" << w->Model().rowCount()
        << " leaves=" << w->Browser().LeafCount() << " pending=" << w->PendingWork();
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2) == "edge-181"; }, 15000));
    EXPECT_EQ(Cell(*w, "Edge.sysName", 1), "R");
    EXPECT_EQ(Cell(*w, "Edge.sysContact", 1), "R/W");
    EXPECT_TRUE(test::Screenshot(*w, "glasspane-live.png"));

    // Write through the dialog; the value comes back from the agent.
    w->SetDialogRunner([](QDialog& d) {
        auto* dialog = dynamic_cast<WriteValueDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->ValueEdit()->setText("night desk");
        dialog->accept();
        return d.result();
    });
    w->WriteRow(static_cast<int>(w->Model().List().FindId("Edge.sysContact")));
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysContact", 2) == "night desk"; }, 15000))
        << (messages.empty() ? "" : messages[0]);

    // Save, new, open.
    const QString path = QString::fromStdString((env.DataDir().parent_path() / "edge.idv").string());
    ASSERT_TRUE(w->SaveDocument(path));
    w->NewDocument();
    ASSERT_TRUE(Until([&] { return w->Model().rowCount() == 0 && w->PendingWork() == 0; }, 10000));
    ASSERT_TRUE(w->OpenDocument(path));
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2) == "edge-181"; }, 15000));
    EXPECT_EQ(w->Model().List().Ids(), (std::vector<std::string>{"Edge.sysName", "Edge.sysContact"}));

    // The server stops: the rows show the gap (no value, red); it starts again: values resume.
    StopServer();
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2).isEmpty(); }, 20000));
    EXPECT_NE(w->Model().List().Row(0).quality, 192);
    StartServer();
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2) == "edge-181"; }, 40000));
    EXPECT_TRUE(messages.empty()) << messages[0];
}

TEST_F(LumabridgeViewerTest, ServerNotRunningIsReported) {
    StopServer();
    // Our server's port with nothing listening: the message, and no frozen window.
    MainWindow w(WindowOptions{});
    w.SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
    ASSERT_TRUE(Until([&] { return !messages.empty(); }, 15000));
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "Error connecting to OPC server 127.0.0.1.");
    EXPECT_FALSE(w.IsConnected());
}

TEST_F(LumabridgeViewerTest, RemoteHostThatDoesNotResolveIsReported) {
    ASSERT_EQ(orvalis::testing::PrivateResolverProblem(), "");
    ASSERT_TRUE(ViewerSettings::SetServerLocation("no-such-host.invalid"));
    MainWindow w(WindowOptions{});
    w.SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
    ASSERT_TRUE(Until([&] { return !messages.empty(); }, 15000));
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')),
              "Error connecting to OPC server no-such-host.invalid.");
    EXPECT_NE(messages[0].find("szServerLocation=no-such-host.invalid"), std::string::npos);
    EXPECT_FALSE(w.IsConnected());
}

}  // namespace
}  // namespace orvalis::viewer::ui
