// The dashboard offscreen against the OPC server program (started through its control interface)
// with net-snmp's snmpd agents behind it: Core (127.0.0.216, with bandwidth tags), Edge
// (127.0.0.217) and a ping-only device on Core's address. Edge's agent is stopped and started
// again; its tile turns red and green, and the events say so. Then the server stops and starts
// again, and the dashboard finds it by itself. Engine ports 35600 to 35703, OPC UA
// port 48616. Screenshots of both states are kept in the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "launcher/dashboard/ui/dashboard_window.h"
#include "platform/com/local_server.h"
#include "server/registration.h"
#include "server/server_interface.h"
#include "server_env.h"
#include "server_processes.h"
#include "snmpd_fixture.h"
#include "store/enums.h"

namespace orvalis::dashboard {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kCore = "127.0.0.216";
constexpr const char* kEdge = "127.0.0.217";
constexpr const char* kOpcPort = "48616";

QApplication& App() {
    static int argc = 1;
    static char name[] = "dashboard_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: Qt's exit-time clean-up must not run after the application is gone.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = new QApplication(argc, argv);
    // The server programs this test starts run without a window, as they do without a display.
    ::unsetenv("QT_QPA_PLATFORM");
    return *app;
}

server::test::TagSpec Derived(const std::string& name, const std::string& equation) {
    return server::test::Tag(name, equation, DT_FLOAT, ACC_READONLY);
}

QString TileHealth(QWidget& window, const QString& device) {
    for (QFrame* tile : window.findChildren<QFrame*>("tile"))
        if (tile->property("device").toString() == device)
            return tile->property("health").toString();
    return {};
}

// Runs the event loop until `done` or the time is up.
template <class Done>
bool Until(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class DashboardServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime = env.PrepareServerProgram(kOpcPort);
        server::test::DeviceSpec core;
        core.name = "Core";
        core.address = kCore;
        core.timeOut = 300;
        core.enableNetworkAnalyst = 1;
        core.tags.push_back(server::test::Tag("sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING));
        core.networkAnalyst = {Derived("switchBUStat", "return 1;"), Derived("buPctIn.01", "return 35;"),
                               Derived("buPctOut.01", "return 5;"), Derived("buPctIn.02", "return 12;"),
                               Derived("buPctOut.02", "return 80;")};
        server::test::DeviceSpec edge;
        edge.name = "Edge";
        edge.address = kEdge;
        edge.timeOut = 300;
        server::test::DeviceSpec printer;
        printer.name = "Printer";
        printer.type = DEV_HEARTBEAT;
        printer.address = kCore;
        env.WriteConfiguration({core, edge, printer});
        ASSERT_EQ(server::RegisterServerClasses(LUMABRIDGE_PATH), S_OK);
        // The server is started as the suite's programs start it: by creating its control object.
        server::ServerInterfaceDescription();
        ASSERT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_IServerInterface, control.OutVoid()),
                  S_OK);
        fs::create_directories(SHOT_DIR);
    }
    void TearDown() override {
        control.Reset();
        server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string());
    }

    server::test::ServerEnv env{35600};
    fs::path runtime;
    snmp::test::SnmpdAgent coreAgent{kCore};
    std::unique_ptr<snmp::test::SnmpdAgent> edgeAgent = std::make_unique<snmp::test::SnmpdAgent>(kEdge);
    ComPtr<IServerInterface> control;
};

TEST_F(DashboardServerTest, ADeviceThatStopsAnsweringTurnsRedAndGreenAgain) {
    App();
    ui::DashboardWindow window(std::string("127.0.0.1"), 1000ms);
    window.show();
    ASSERT_TRUE(Until(
        [&] {
            return TileHealth(window, "Core") == "up" && TileHealth(window, "Edge") == "up" &&
                   TileHealth(window, "Printer") == "up";
        },
        30s))
        << window.StatusText().toStdString() << " Core " << TileHealth(window, "Core").toStdString()
        << " Edge " << TileHealth(window, "Edge").toStdString() << " Printer "
        << TileHealth(window, "Printer").toStdString();
    // The switch's bandwidth status and its busiest port.
    ASSERT_TRUE(Until(
        [&] {
            const auto& tiles = window.Model().Tiles();
            return !tiles.empty() && tiles[0].bandwidthStatus == 1 && tiles[0].ports.size() == 2 &&
                   tiles[0].Busiest(1)[0].out == 80;
        },
        20s));
    EXPECT_EQ(window.Model().Tiles()[0].name, "Core");
    EXPECT_EQ(window.Model().Tiles()[2].kind, DeviceKind::Ping);
    window.grab().save(QString(SHOT_DIR) + "/dazidurar-up.png");

    edgeAgent.reset();
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(Until([&] { return TileHealth(window, "Edge") == "down"; }, 30s));
    std::cout << "Edge turned red "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       stopped)
                     .count()
              << " ms after its agent stopped\n";
    EXPECT_EQ(TileHealth(window, "Core"), "up");
    auto* events = window.findChild<QListWidget*>("events");
    ASSERT_TRUE(events && events->count() > 0);
    EXPECT_TRUE(events->item(0)->text().endsWith("Edge is down")) << events->item(0)->text().toStdString();
    window.grab().save(QString(SHOT_DIR) + "/dazidurar-down.png");

    edgeAgent = std::make_unique<snmp::test::SnmpdAgent>(kEdge);
    ASSERT_TRUE(Until([&] { return TileHealth(window, "Edge") == "up"; }, 30s));
    EXPECT_TRUE(events->item(0)->text().endsWith("Edge is up again"))
        << events->item(0)->text().toStdString();

    // The server goes away: nothing is known any more, and the window says so; it comes back: the
    // dashboard finds it again by itself.
    control.Reset();
    server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string());
    ASSERT_TRUE(Until([&] { return TileHealth(window, "Core") == "unknown"; }, 30s))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().contains("Error connecting to OPC server 127.0.0.1."))
        << window.StatusText().toStdString();
    ASSERT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, nullptr, CLSCTX_LOCAL_SERVER,
                               IID_IServerInterface, control.OutVoid()),
              S_OK);
    ASSERT_TRUE(
        Until([&] { return TileHealth(window, "Core") == "up" && TileHealth(window, "Edge") == "up"; }, 40s))
        << window.StatusText().toStdString();
}

TEST(DashboardNoServerTest, AServerThatCannotBeReachedIsToldAndTheWindowStays) {
    App();
    ui::DashboardWindow window(std::string("opc.tcp://127.0.0.1:9"), 500ms);
    window.show();
    ASSERT_TRUE(Until(
        [&] {
            return window.StatusText().contains("127.0.0.1:9") &&
                   !window.StatusText().startsWith("Connecting");
        },
        20s))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.Model().Tiles().empty());
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace orvalis::dashboard
