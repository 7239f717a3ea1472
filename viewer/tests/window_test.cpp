// The viewer's window offscreen: its main flows against a fake server behind the client
// interfaces (connect, browse, move tags, live values, write, save and open a document), an
// unreachable server that must not freeze the window, and the screenshots of the window and
// its dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_opc.h"
#include "offscreen_app.h"
#include "platform/testing/temp_hives.h"
#include "viewer/ui/main_window.h"

namespace orvalis::viewer::ui {
namespace {

using test::FakeServer;
namespace fs = std::filesystem;
using test::Until;

QApplication& App() {
    return test::OffscreenApp("viewer_window_tests");
}

void Grab(QWidget& w, const char* file) {
    EXPECT_TRUE(test::Screenshot(w, file)) << file;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        server = ComPtr<FakeServer>(new FakeServer);
        server->items["Core1.sysName"] = {VT_BSTR, 1, Variant("core-1"), "switch"};
        server->items["Core1.sysUpTime"] = {VT_UI4, 1, Variant(std::int32_t{1}), ""};
        server->items["Core1.UserDefined.ifSpeedLimit"] = {VT_I4, 3, Variant(std::int32_t{100}), ""};
        server->items["Core1.UserDefined.contact"] = {VT_BSTR, 3, Variant("ops"), ""};
        server->items["Ups7.load"] = {VT_R8, 1, Variant(12.5), ""};
    }
    std::unique_ptr<MainWindow> Open(bool reachable = true, int delayMs = 0, std::string file = {}) {
        WindowOptions o;
        o.file = std::move(file);
        o.connector = [this, reachable, delayMs](const std::string&, IOPCServer** out, std::string* why) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (!reachable) {
                *why = "connection refused";
                return HRESULT(MakeHr(0x800706BA));
            }
            server->AddRef();
            *out = server.Get();
            return S_OK;
        };
        auto w = std::make_unique<MainWindow>(std::move(o));
        w->SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
        w->resize(1280, 800);
        w->show();
        return w;
    }
    int Rows(MainWindow& w) { return w.Model().rowCount(); }
    QString Cell(MainWindow& w, int row, int column) {
        return w.Model().data(w.Model().index(row, column), Qt::DisplayRole).toString();
    }
    int RowOf(MainWindow& w, const std::string& id) { return static_cast<int>(w.Model().List().FindId(id)); }

    orvalis::testing::TempHives hives{"viewer-window"};
    ComPtr<FakeServer> server;
    std::vector<std::string> messages;
};

TEST_F(WindowTest, BrowseMoveSeeValuesWriteSaveAndOpen) {
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    EXPECT_EQ(w->Browser().LeafCount(), 5u);
    EXPECT_EQ(w->BrowserTree()->topLevelItem(0)->text(0), "Orvalis");

    // A branch moves every leaf below it.
    w->MoveToScanList("Core1");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 4; }));
    EXPECT_EQ(w->Browser().LeafCount(), 1u);
    w->MoveToScanList("Ups7.load");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 5; }));
    EXPECT_EQ(Cell(*w, RowOf(*w, "Core1.sysName"), 1), "R");
    EXPECT_EQ(Cell(*w, RowOf(*w, "Core1.UserDefined.ifSpeedLimit"), 1), "R/W");

    // Live values, as the network thread delivers them.
    ASSERT_TRUE(Until([&] { return server->group->HasSink(); }));
    server->group->Push({server->group->ClientOf("Core1.sysName"), server->group->ClientOf("Ups7.load")},
                        {Variant("core-1 (lab)"), Variant(13.25)}, {192, 192});
    ASSERT_TRUE(Until([&] { return Cell(*w, RowOf(*w, "Ups7.load"), 2) == "13.25"; }));
    EXPECT_EQ(Cell(*w, RowOf(*w, "Core1.sysName"), 2), "core-1 (lab)");
    EXPECT_EQ(Cell(*w, RowOf(*w, "Core1.sysName"), 3).size(), 8);
    server->group->Push({server->group->ClientOf("Core1.UserDefined.contact")}, {Variant("ops")}, {24});
    ASSERT_TRUE(Until([&] {
        return w->Model().data(w->Model().index(RowOf(*w, "Core1.UserDefined.contact"), 0),
                               Qt::ForegroundRole) == QVariant(QBrush(QColor(255, 0, 0)));
    }));
    server->group->Push({server->group->ClientOf("Core1.UserDefined.contact")}, {Variant("ops")}, {192});
    w->Refresh();
    ASSERT_TRUE(Until([&] { return Cell(*w, RowOf(*w, "Core1.UserDefined.ifSpeedLimit"), 2) == "100"; }));
    QApplication::processEvents();
    Grab(*w, "glasspane-main.png");

    // Write one: a text that does not convert keeps the dialog open with "Invalid Data Value".
    const int limit = RowOf(*w, "Core1.UserDefined.ifSpeedLimit");
    int attempts = 0;
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = dynamic_cast<WriteValueDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        d.resize(460, d.sizeHint().height());
        d.show();
        dialog->ValueEdit()->setText("fast");
        dialog->accept();
        ++attempts;
        EXPECT_EQ(messages.back(), "Invalid Data Value");
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        dialog->ValueEdit()->setText("250");
        Grab(d, "glasspane-write.png");
        dialog->accept();
        return d.result();
    });
    w->WriteRow(limit);
    ASSERT_TRUE(Until([&] { return server->group->writes.size() == 1; }));
    EXPECT_EQ(server->group->writes[0].first, "Core1.UserDefined.ifSpeedLimit");
    EXPECT_EQ(server->group->writes[0].second.vt, VT_I4);
    EXPECT_EQ(server->group->writes[0].second.lVal, 250);
    // A read-only row opens nothing.
    w->WriteRow(RowOf(*w, "Core1.sysName"));
    EXPECT_EQ(attempts, 1);

    // Write to selected: the read-only row is warned about and left out.
    messages.clear();
    w->ScanView()->selectionModel()->clearSelection();
    for (const char* id : {"Core1.sysName", "Core1.UserDefined.contact"})
        w->ScanView()->selectionModel()->select(w->Model().index(RowOf(*w, id), 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::size_t lines = 0;
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = dynamic_cast<WriteToSelectedDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        lines = dialog->Lines().size();
        d.show();
        dialog->ValueEdit()->setText("night shift");
        dialog->Apply();
        Grab(d, "glasspane-write-selected.png");
        return int(QDialog::Accepted);
    });
    server->group->writeItem["Core1.UserDefined.contact"] = S_FALSE;
    w->WriteToSelected();
    EXPECT_EQ(lines, 1u);
    ASSERT_TRUE(Until([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages[0], "Can't write to Read Only tag 'Core1.sysName'");
    EXPECT_EQ(messages[1],
              "The Write operation succeeded with some errors.  See the Kestrel Server log for details.");
    EXPECT_EQ(BstrView(server->group->writes.back().second.bstrVal), "night shift");

    // Inactive rows are grey.
    w->SetSelectedActive(false);
    EXPECT_EQ(w->Model().data(w->Model().index(RowOf(*w, "Core1.sysName"), 0), Qt::ForegroundRole),
              QVariant(QBrush(QColor(127, 127, 127))));
    ASSERT_TRUE(Until([&] { return server->group->activeCalls.size() == 2; }));

    // Save, empty the list (tags go back to the browser), open again.
    const QString path = QString::fromStdString((hives.Dir() / "plant.idv").string());
    const std::vector<std::string> ids = w->Model().List().Ids();
    ASSERT_TRUE(w->SaveDocument(path));
    w->RemoveAll();
    ASSERT_TRUE(Until([&] { return Rows(*w) == 0; }));
    EXPECT_EQ(w->Browser().LeafCount(), 5u);
    messages.clear();
    ASSERT_TRUE(w->OpenDocument(path));
    ASSERT_TRUE(Until([&] { return Rows(*w) == 5 && w->PendingWork() == 0; }));
    EXPECT_EQ(w->Model().List().Ids(), ids);
    EXPECT_EQ(w->windowTitle(), "plant.idv - Glasspane");
    EXPECT_EQ(ViewerSettings::RecentFiles().front(), fs::absolute(path.toStdString()).string());
    ASSERT_TRUE(Until([&] { return server->group->adviseCalls >= 2; }));
    server->group->Push({server->group->ClientOf("Core1.sysName")}, {Variant("again")}, {192});
    ASSERT_TRUE(Until([&] { return Cell(*w, RowOf(*w, "Core1.sysName"), 2) == "again"; }));
}

TEST_F(WindowTest, BadDocumentsOpenWhatTheyName) {
    const fs::path path = hives.Dir() / "bad.idv";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\r\n"
            << "Core1.sysName\r\n"
            << "No.Such.tag\n"
            << std::string(100000, 'z') << "\n"
            << std::string("\x00\xff\xfe garbage", 11) << "\n\n"
            << "Ups7.load";
    }
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    ASSERT_TRUE(w->OpenDocument(QString::fromStdString(path.string())));
    ASSERT_TRUE(Until([&] { return Rows(*w) == 2 && w->PendingWork() == 0; }));
    EXPECT_EQ(w->Model().List().Ids(), (std::vector<std::string>{"Core1.sysName", "Ups7.load"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(w->OpenDocument(QString::fromStdString((hives.Dir() / "missing.idv").string())));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot open the file"), std::string::npos);
}

TEST_F(WindowTest, OpensTheFileGivenOnTheCommandLineOnceConnected) {
    const fs::path path = hives.Dir() / "start.idv";
    std::ofstream(path) << "Ups7.load\nCore1.sysName\n";
    auto w = Open(true, 300, path.string());
    ASSERT_TRUE(Until([&] { return Rows(*w) == 2; }));
    EXPECT_EQ(w->Model().List().Ids(), (std::vector<std::string>{"Ups7.load", "Core1.sysName"}));
    EXPECT_EQ(w->windowTitle(), "start.idv - Glasspane");
    EXPECT_FALSE(w->Browser().Contains("Ups7.load"));
}

TEST_F(WindowTest, UnreachableServerLeavesTheWindowResponsive) {
    // The connection attempt takes two seconds; the event loop keeps turning meanwhile.
    auto w = Open(false, 2000);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    ASSERT_TRUE(Until([&] { return !messages.empty(); }, 8000));
    EXPECT_GE(ticks, 20);
    EXPECT_EQ(messages[0].substr(0, messages[0].find('\n')), "Error connecting to OPC server 127.0.0.1.");
    EXPECT_FALSE(w->IsConnected());
    EXPECT_EQ(w->StatusText(), "Not connected");
    // Commands without a server do nothing and say nothing more.
    w->Refresh();
    w->ChangeUpdateRate();
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(WindowTest, ServerLocationAndUpdateRateDialogs) {
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    // "Remote Server:" with an empty name keeps the dialog open; then a name reconnects.
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = dynamic_cast<ServerLocationDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        d.show();
        dialog->RemoteButton()->setChecked(true);
        dialog->NameEdit()->setText("");
        dialog->accept();
        EXPECT_EQ(messages.back(), "Please Enter a Server Name");
        dialog->NameEdit()->setText("plant-gw.example");
        Grab(d, "glasspane-location.png");
        dialog->accept();
        return d.result();
    });
    const int groups = server->groupsAdded;
    w->ServerLocation();
    EXPECT_EQ(ViewerSettings::ServerLocation(), "plant-gw.example");
    ASSERT_TRUE(Until([&] { return server->groupsAdded == groups + 1 && w->IsConnected(); }));

    // The rate below the server's minimum: the revised one is shown and stored.
    w->SetDialogRunner([&](QDialog& d) {
        auto* dialog = dynamic_cast<UpdateRateDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_EQ(dialog->RateEdit()->text(), "1000");
        dialog->RateEdit()->setText("20");
        return int(QDialog::Accepted);
    });
    messages.clear();
    w->ChangeUpdateRate();
    ASSERT_TRUE(Until([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], "SNMP Update Rate set to OPC Server Min. 100 ms.");
    EXPECT_EQ(ViewerSettings::ScanRate(), 100u);
}

}  // namespace
}  // namespace orvalis::viewer::ui
