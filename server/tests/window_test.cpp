// The server's window, offscreen: it shows what was logged before it opened and what comes after,
// clears, saves the report and prints it page by page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>

#include "platform/testing/temp_hives.h"
#include "server/lumabridge_app.h"
#include "server/server_log.h"
#include "server/ui/main_window.h"

namespace orvalis::server::test {
namespace {

namespace fs = std::filesystem;

class WindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps its runtime files there; a folder of the test's own is removed at exit.
        static const orvalis::testing::TempHives runtime("orvalis-window-runtime");
        fs::permissions(runtime.Dir(), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.Dir().c_str(), 1);
        static int argc = 1;
        static char name[] = "window_test";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }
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

}  // namespace
}  // namespace orvalis::server::test
