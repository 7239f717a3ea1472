// The server's window, offscreen: it shows what was logged before it opened and what comes after,
// clears, saves the report and prints it page by page; beside the log it lists the devices with
// their states and counts devices, items and connected clients, and it asks before closing cuts
// connected clients off.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "fake_engine.h"
#include "opc/loadclient/client.h"
#include "server_env.h"

#include "platform/testing/temp_hives.h"
#include "server/lumabridge_app.h"
#include "server/server_log.h"
#include "server/ui/main_window.h"

namespace orvalis::server::test {
namespace {

namespace fs = std::filesystem;

class WindowTest : public ::testing::Test {
  public:
    static void StartQt() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps its runtime files there; a folder of the test's own is removed at exit.
        static const orvalis::testing::TempHives runtime("orvalis-window-runtime");
        fs::permissions(runtime.Dir(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.Dir().c_str(), 1);
        static int argc = 1;
        static char name[] = "window_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit it would go before Qt's own input-device statics, which then crash.
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }

  protected:
    static void SetUpTestSuite() { StartQt(); }
    orvalis::testing::TempHives hives{"orvalis-server-window"};
    CLumabridgeApp app{[](const std::string&) {}, false};
};

TEST_F(WindowTest, ShowsTheLogSavesAndPrintsIt) {
    CServerLog& log = CServerLog::Instance();
    log.SetEcho(nullptr);
    log.Clear();
    log.ExpectWindow();
    ServerLog("logged during start-up");
    ui::MainWindow window(app);
    ASSERT_EQ(window.Model().rowCount(), 1);
    EXPECT_TRUE(window.Model().Lines().front().endsWith(" logged during start-up"));
    // Without a store the server ends by itself, so it offers no Close.
    EXPECT_FALSE(window.findChild<QPushButton*>("Close")->isVisibleTo(&window));

    for (int i = 0; i < 150; ++i)
        ServerLog("line " + std::to_string(i));
    window.Model().Refresh();
    EXPECT_EQ(window.Model().rowCount(), 151);

    const fs::path report = hives.Dir() / "report.txt";
    ASSERT_TRUE(window.SaveReport(QString::fromStdString(report.string())));
    QFile saved(QString::fromStdString(report.string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(
        text.startsWith("Kestrel OPC Server - Version 4.0 Build 17\nOPC Error Report \nReport Time: "));
    EXPECT_TRUE(text.endsWith(" line 149\n"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const fs::path pdf = hives.Dir() / "report.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    const int pages = window.PrintReport(printer);
    EXPECT_GT(pages, 1);
    EXPECT_GT(fs::file_size(pdf), 1000u);

    window.findChild<QPushButton*>("Clear")->click();
    EXPECT_EQ(window.Model().rowCount(), 0);
    ServerLog("after clearing");
    window.Model().Refresh();
    EXPECT_EQ(window.Model().rowCount(), 1);

    if (const char* shot = std::getenv("ORVALIS_WINDOW_SHOT"))
        window.grab().save(shot);
    log.SetEcho(stderr);
}

// A server with a store, a fake engine and the real toolkit on a port of its own.
class ServedWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { WindowTest::StartQt(); }
    void SetUp() override {
        CServerLog::Instance().SetEcho(nullptr);
        env.WriteConfiguration(ThreeDevices());
        auto callback = std::make_unique<COPCServerCallback>();
        ASSERT_EQ(callback->Initialize(env.NewStore(), ComPtr<IUpdateItems>(engine.Get()), nullptr), S_OK);
        m_callback = callback.get();
        orvalis::opc::server::Settings wire;
        wire.bindAddress = "127.0.0.1";
        wire.port = 0;
        app.Toolkit().SetSettings(wire);
        ASSERT_TRUE(app.Toolkit().Initialize(nullptr, GUID_NULL, "Kestrel OPC Server"));
        app.Serve(std::move(callback));
        ASSERT_NE(app.Port(), 0);
    }
    void TearDown() override {
        app.Stop();
        CServerLog::Instance().SetEcho(stderr);
    }
    void Refresh(const std::string& id, LONG error) {
        FakeEngine::Answer a;
        a.value = Variant(std::int32_t{1});
        a.error = error;
        a.hr = error == -1 ? S_FALSE : S_OK;
        engine->SetValue(id, a);
        CTKItem* items[] = {m_callback->Tree().FindItem(id)};
        ASSERT_NE(items[0], nullptr) << id;
        m_callback->Lock();
        m_callback->UpdateItems(items, 1);
        m_callback->Unlock();
    }
    static QString Cell(ui::MainWindow& window, int row, int column) {
        return window.Devices().index(row, column).data().toString();
    }
    static QString Label(ui::MainWindow& window, const char* name) {
        return window.findChild<QLabel*>(name)->text();
    }
    // Answers the question the window is about to ask; what it asked lands in `asked`.
    static void AnswerStopQuestion(bool stop, QString* asked) {
        QTimer::singleShot(0, [stop, asked] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                *asked = "(no question)";
                return;
            }
            *asked = box->text();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == (stop ? "Stop server" : "Cancel"))
                    button->click();
            }
        });
    }

    ServerEnv env{30890};
    ComPtr<FakeEngine> engine = FakeEngine::Create();
    COPCServerCallback* m_callback = nullptr;
    CLumabridgeApp app{[](const std::string&) {}, false};
};

TEST_F(ServedWindowTest, ListsDevicesCountsClientsAndAsksBeforeCuttingThemOff) {
    ui::MainWindow window(app);
    window.show();
    ASSERT_EQ(window.Devices().rowCount(), 3);
    EXPECT_EQ(Cell(window, 0, ui::DeviceModel::COL_DEVICE), "Pinger");
    EXPECT_EQ(Cell(window, 1, ui::DeviceModel::COL_DEVICE), "Router");
    EXPECT_EQ(Cell(window, 1, ui::DeviceModel::COL_ADDRESS), "127.0.0.110");
    EXPECT_EQ(Cell(window, 2, ui::DeviceModel::COL_STATE), "never answered");
    EXPECT_EQ(Cell(window, 2, ui::DeviceModel::COL_SINCE), "");
    EXPECT_EQ(Cell(window, 2, ui::DeviceModel::COL_ITEMS), "11");
    EXPECT_EQ(Label(window, "DeviceCount"), "3 devices: 3 never answered");
    EXPECT_EQ(Label(window, "ClientCount"), "0 OPC clients");
    EXPECT_TRUE(Label(window, "ItemCount").endsWith(" items"));

    Refresh("Switch1.sysName", 0);
    Refresh("Router.sysName", -1);
    window.RefreshStatus();
    EXPECT_EQ(Cell(window, 2, ui::DeviceModel::COL_STATE), "up");
    EXPECT_EQ(Cell(window, 1, ui::DeviceModel::COL_STATE), "down");
    EXPECT_FALSE(Cell(window, 1, ui::DeviceModel::COL_SINCE).isEmpty());
    EXPECT_EQ(Label(window, "DeviceCount"), "3 devices: 1 up, 1 down, 1 never answered");

    orvalis::opc::loadclient::Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", app.Port()) && client.OpenSession());
    window.RefreshStatus();
    EXPECT_EQ(Label(window, "ClientCount"), "1 OPC client");
    if (const char* shot = std::getenv("ORVALIS_SERVED_WINDOW_SHOT"))
        window.grab().save(shot);

    // Closing while the client is connected asks first; Cancel keeps the server.
    QString asked;
    AnswerStopQuestion(false, &asked);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(asked.startsWith("1 OPC client is connected.")) << asked.toStdString();
    EXPECT_TRUE(window.isVisible());

    // The tray menu: Show brings the hidden window back; Stop server asks the same question.
    window.findChild<QPushButton*>("Hide")->click();
    QAction* show = window.TrayMenu().findChild<QAction*>("Show");
    QAction* stop = window.TrayMenu().findChild<QAction*>("StopServer");
    ASSERT_TRUE(show && stop);
    EXPECT_EQ(stop->text(), "Stop server");
    show->trigger();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    asked.clear();
    AnswerStopQuestion(false, &asked);
    stop->trigger();
    EXPECT_TRUE(asked.startsWith("1 OPC client is connected.")) << asked.toStdString();
    EXPECT_TRUE(window.isVisible());

    // The client goes away without closing its session: the count follows within seconds.
    client.Close();
    for (int i = 0; i < 30 && Label(window, "ClientCount") != "0 OPC clients"; ++i)
        QTest::qWait(100);
    EXPECT_EQ(Label(window, "ClientCount"), "0 OPC clients");
    asked.clear();
    AnswerStopQuestion(true, &asked);
    EXPECT_TRUE(window.close());
    QTest::qWait(50);  // the answering timer finds no question
    EXPECT_EQ(asked, "(no question)") << "nobody is connected";
}

}  // namespace
}  // namespace orvalis::server::test
