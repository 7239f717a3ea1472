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
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <fstream>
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
        // The same agent through its read-only community: the agent refuses every write.
        DeviceSpec ro = d;
        ro.name = "EdgeRo";
        ro.community = "public";
        ro.tags = {Tag("sysContact", ".1.3.6.1.2.1.1.4.0", 4, 0)};
        env.WriteConfiguration({d, ro});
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
    std::unique_ptr<MainWindow> Connected();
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
    // The browser lists a device when it is opened.
    EXPECT_FALSE(w->Browser().Listed("Edge"));
    w->ExpandBranch("Edge");
    ASSERT_TRUE(Until([&] { return w->Browser().IsLeaf("Edge.sysName"); }, 10000))
        << w->Browser().LeafCount();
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
    EXPECT_EQ(
        messages[0],
        std::string("Error connecting to OPC server 127.0.0.1.\n\n127.0.0.1:") + kOpcPort +
            " refused the connection (Connection refused).\nCheck that the OPC server is running on that "
            "computer and that its OPC UA port is " +
            kOpcPort + ".");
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
    // Why, in words; the developer's text is for the log only.
    EXPECT_NE(messages[0].find("The host name 'no-such-host.invalid' could not be resolved"),
              std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("Check the server's name under File > OPC Server."), std::string::npos);
    EXPECT_EQ(messages[0].find("CGlasspaneDoc"), std::string::npos);
    EXPECT_FALSE(w.IsConnected());
}

// A window connected to the server; its messages go to `messages`.
std::unique_ptr<MainWindow> LumabridgeViewerTest::Connected() {
    std::unique_ptr<MainWindow> w;
    for (int attempt = 0; attempt < 20; ++attempt) {
        w = std::make_unique<MainWindow>(WindowOptions{});
        w->SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
        w->SetLogSink([](const std::string&) {});
        w->resize(1280, 800);
        w->show();
        if (Until([&] { return w->IsConnected() || !messages.empty(); }, 10000) && w->IsConnected())
            return w;
        messages.clear();
        w.reset();
        std::this_thread::sleep_for(500ms);
    }
    return nullptr;
}

// A write the agent refuses (its read-only community) is a failed write, said so with the item and
// the reason, not "succeeded with some errors".
TEST_F(LumabridgeViewerTest, AWriteTheAgentRefusesIsReportedAsFailed) {
    auto w = Connected();
    ASSERT_TRUE(w);
    w->ExpandBranch("EdgeRo");
    ASSERT_TRUE(Until([&] { return w->Browser().IsLeaf("EdgeRo.sysContact"); }, 10000));
    w->MoveToScanList("EdgeRo.sysContact");
    ASSERT_TRUE(Until([&] { return w->Model().List().CountState(RowState::Live) == 1; }, 10000));
    EXPECT_EQ(Cell(*w, "EdgeRo.sysContact", 1), "R/W");
    w->SetDialogRunner([](QDialog& d) {
        auto* dialog = dynamic_cast<WriteValueDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->ValueEdit()->setText("not allowed");
        dialog->accept();
        return d.result();
    });
    w->WriteRow(0);
    ASSERT_TRUE(Until([&] { return !messages.empty(); }, 20000));
    EXPECT_EQ(
        messages[0],
        "Write operation failed.\n\nEdgeRo.sysContact: The device did not take the value: it refused it or "
        "did not answer. The Kestrel Server log names the device's answer.");
}

// A server that cannot be reached keeps the scan list: Save writes it whole, and back on the
// server the same rows show values again.
TEST_F(LumabridgeViewerTest, ScanListSurvivesAServerThatCannotBeReached) {
    auto w = Connected();
    ASSERT_TRUE(w);
    w->ExpandBranch("Edge");
    ASSERT_TRUE(Until([&] { return w->Browser().IsLeaf("Edge.sysName"); }, 10000));
    w->MoveToScanList("Edge.sysName");
    w->MoveToScanList("Edge.sysContact");
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2) == "edge-181"; }, 15000));
    auto choose = [&](const char* location) {
        w->SetDialogRunner([location](QDialog& d) {
            auto* dialog = dynamic_cast<ServerLocationDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            (std::string(location) == "127.0.0.1" ? dialog->LocalButton() : dialog->RemoteButton())
                ->setChecked(true);
            dialog->NameEdit()->setText(location);
            dialog->accept();
            return d.result();
        });
        w->ServerLocation();
    };
    // Nothing listens on 127.0.0.2 at our port.
    choose("127.0.0.2");
    ASSERT_TRUE(Until([&] { return !messages.empty(); }, 15000));
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "Error connecting to OPC server 127.0.0.2.");
    EXPECT_EQ(w->Model().List().Ids(), (std::vector<std::string>{"Edge.sysName", "Edge.sysContact"}));
    const QString path = QString::fromStdString((env.DataDir().parent_path() / "kept.idv").string());
    ASSERT_TRUE(w->SaveDocument(path));
    std::ifstream in(path.toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Edge.sysName\nEdge.sysContact\n");

    messages.clear();
    choose("127.0.0.1");
    ASSERT_TRUE(Until([&] { return Cell(*w, "Edge.sysName", 2) == "edge-181"; }, 20000));
    EXPECT_EQ(w->Model().List().CountState(RowState::Live), 2u);
    EXPECT_TRUE(messages.empty()) << messages[0];
}

}  // namespace
}  // namespace orvalis::viewer::ui
