// The viewer's window offscreen: its main flows against a fake server behind the client
// interfaces (connect, browse, move tags, live values, write, save and open a document), an
// unreachable server that must not freeze the window, and the screenshots of the window and
// its dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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

// A picture of a widget in the test's own folder, and in $ORVALIS_SCREENSHOTS when it is set
// (to look at).
void Shot(QWidget& w, const fs::path& dir, const char* file) {
    const QPixmap picture = w.grab();
    picture.save(QString::fromStdString((dir / file).string()));
    if (const char* look = std::getenv("ORVALIS_SCREENSHOTS"))
        picture.save(QString::fromStdString((fs::path(look) / file).string()));
}

// A picture of the message box the window shows for this text (the same kind of box).
void ShotMessage(const std::string& text, const fs::path& dir, const char* file,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    QMessageBox box(buttons == QMessageBox::Ok ? QMessageBox::Information : QMessageBox::Question,
                    "Glasspane", QString::fromStdString(text), buttons);
    box.show();
    QApplication::processEvents();
    Shot(box, dir, file);
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
        o.connector = [this, reachable, delayMs](const std::string& location, IOPCServer** out,
                                                 std::string* why) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            if (!reachable || unreachable.count(location)) {
                *why = location + ":4840 refused the connection (Connection refused)";
                return HRESULT(MakeHr(0x800706BA));
            }
            server->AddRef();
            *out = server.Get();
            return S_OK;
        };
        auto w = std::make_unique<MainWindow>(std::move(o));
        w->SetMessageShow([this](QWidget*, const std::string& text) { messages.push_back(text); });
        w->SetLogSink([this](const std::string& line) { log.push_back(line); });
        w->SetSaveQuestion([this](QWidget*, const std::string& text) {
            questions.push_back(text);
            return answer;
        });
        w->SetSaveAsChooser([this](QWidget*, const QString&) { return saveAsPath; });
        w->resize(1280, 800);
        w->show();
        return w;
    }
    int Rows(MainWindow& w) { return w.Model().rowCount(); }
    QString Cell(MainWindow& w, int row, int column) {
        return w.Model().data(w.Model().index(row, column), Qt::DisplayRole).toString();
    }
    int RowOf(MainWindow& w, const std::string& id) { return static_cast<int>(w.Model().List().FindId(id)); }

    // Lists a branch as opening it does, and waits for it.
    void Expand(MainWindow& w, const std::string& id) {
        w.ExpandBranch(id);
        ASSERT_TRUE(Until([&] { return w.Browser().Listed(id); })) << id;
    }
    bool AllLive(MainWindow& w) {
        for (const ScanRow& r : w.Model().List().Rows())
            if (r.state != RowState::Live)
                return false;
        return true;
    }
    // Runs the location dialog with this choice.
    void ChooseServer(MainWindow& w, const std::string& location) {
        w.SetDialogRunner([location](QDialog& d) {
            auto* dialog = dynamic_cast<ServerLocationDialog*>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            (location == "127.0.0.1" ? dialog->LocalButton() : dialog->RemoteButton())->setChecked(true);
            dialog->NameEdit()->setText(QString::fromStdString(location));
            dialog->accept();
            return d.result();
        });
        w.ServerLocation();
    }

    orvalis::testing::TempHives hives{"viewer-window"};
    ComPtr<FakeServer> server;
    std::set<std::string> unreachable;
    std::vector<std::string> messages;
    std::vector<std::string> log;
    std::vector<std::string> questions;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QString saveAsPath;
};

TEST_F(WindowTest, BrowseMoveSeeValuesWriteSaveAndOpen) {
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    EXPECT_EQ(w->BrowserTree()->topLevelItem(0)->text(0), "Orvalis");

    // A branch moves every leaf below it, listing what is not listed yet.
    w->MoveToScanList("Core1");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 4 && AllLive(*w); }));
    EXPECT_EQ(w->Browser().LeafCount(), 0u);
    Expand(*w, "Ups7");
    EXPECT_EQ(w->Browser().LeafCount(), 1u);
    w->MoveToScanList("Ups7.load");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 5 && AllLive(*w); }));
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
    // The one value written was refused: a failed write, with the item and the reason.
    EXPECT_EQ(messages[1],
              "Write operation failed.\n\nCore1.UserDefined.contact: The device did not take the value: it "
              "refused it or did not answer. The Kestrel Server log names the device's answer.");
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
    ASSERT_TRUE(Until([&] { return w->PendingWork() == 0 && w->Model().List().NotLive().size() == 2; }));
    // Every name of the file is a row; those this server does not know stay, without a value,
    // so that Save gives the file back as it was (less its empty and over-long lines).
    const std::string garbage("\x00\xff\xfe garbage", 11);
    EXPECT_EQ(w->Model().List().Ids(),
              (std::vector<std::string>{"Core1.sysName", "No.Such.tag", garbage, "Ups7.load"}));
    EXPECT_EQ(w->Model().List().CountState(RowState::Missing), 2u);
    EXPECT_EQ(Cell(*w, 1, 2), "(not on the server)");
    EXPECT_EQ(w->StatusText(), "Connected to 127.0.0.1; 2 tags of the scan list are not on this server.");
    QApplication::processEvents();
    Shot(*w, hives.Dir(), "glasspane-not-on-server.png");
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(w->IsModified());
    ASSERT_TRUE(w->SaveDocument(QString::fromStdString(path.string())));
    EXPECT_EQ(FileText(path), "Core1.sysName\nNo.Such.tag\n" + garbage + "\nUps7.load\n");
    EXPECT_FALSE(w->OpenDocument(QString::fromStdString((hives.Dir() / "missing.idv").string())));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot open the file"), std::string::npos);
}

TEST_F(WindowTest, OpensTheFileGivenOnTheCommandLineOnceConnected) {
    const fs::path path = hives.Dir() / "start.idv";
    std::ofstream(path) << "Ups7.load\nCore1.sysName\n";
    auto w = Open(true, 300, path.string());
    ASSERT_TRUE(Until([&] { return Rows(*w) == 2 && AllLive(*w); }));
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
    // Which server could not be reached and why, in words; the developer's text goes to the log.
    EXPECT_EQ(
        messages[0],
        "Error connecting to OPC server 127.0.0.1.\n\n127.0.0.1:4840 refused the connection (Connection "
        "refused).\nCheck that the OPC server is running on that computer and that its OPC UA port is 4840.");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, log[0].find("   ")),
              "CGlasspaneDoc::DCOMInit:  pS.CoCreateInstance failed!  hr=0x800706ba");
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

// The scan list is the document: a server that cannot be reached leaves every row in place (a
// save then writes them all), and going back makes them live again.
TEST_F(WindowTest, ScanListSurvivesAFailedServerChange) {
    unreachable.insert("dead-host");
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    Expand(*w, "Core1");
    w->MoveToScanList("Core1.sysName");
    w->MoveToScanList("Core1.UserDefined");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 3 && AllLive(*w); }));
    const std::vector<std::string> ids = w->Model().List().Ids();

    ChooseServer(*w, "dead-host");
    ASSERT_TRUE(Until([&] { return !messages.empty(); }));
    EXPECT_EQ(
        messages[0],
        "Error connecting to OPC server dead-host.\n\ndead-host:4840 refused the connection (Connection "
        "refused).\nCheck that the OPC server is running on that computer and that its OPC UA port is 4840.");
    ShotMessage(messages[0], hives.Dir(), "glasspane-connect-error.png");
    // OK on the same server while there is no connection tries it again.
    ChooseServer(*w, "dead-host");
    ASSERT_TRUE(Until([&] { return messages.size() == 2; }));
    EXPECT_EQ(w->Model().List().Ids(), ids);
    EXPECT_FALSE(w->IsConnected());
    EXPECT_EQ(w->Model().List().Ids(), ids);
    EXPECT_EQ(w->Model().List().CountState(RowState::Waiting), 3u);
    EXPECT_EQ(Cell(*w, 0, 2), "");
    QApplication::processEvents();
    Shot(*w, hives.Dir(), "glasspane-no-server.png");

    // Save (a new document: Save As) writes every row.
    const fs::path path = hives.Dir() / "kept.idv";
    saveAsPath = QString::fromStdString(path.string());
    ASSERT_TRUE(w->Save());
    EXPECT_EQ(FileText(path), "Core1.sysName\nCore1.UserDefined.contact\nCore1.UserDefined.ifSpeedLimit\n");

    // Back to the server that answers: the same rows, live, with values.
    messages.clear();
    ChooseServer(*w, "127.0.0.1");
    ASSERT_TRUE(Until([&] { return w->IsConnected() && AllLive(*w) && w->PendingWork() == 0; }));
    EXPECT_EQ(w->Model().List().Ids(), ids);
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(Until([&] { return server->group->HasSink(); }));
    server->group->Push({server->group->ClientOf("Core1.sysName")}, {Variant("back")}, {192});
    ASSERT_TRUE(Until([&] { return Cell(*w, RowOf(*w, "Core1.sysName"), 2) == "back"; }));
    // The browser does not offer what the list holds.
    Expand(*w, "Core1");
    EXPECT_FALSE(w->Browser().Contains("Core1.sysName"));
    EXPECT_TRUE(w->Browser().IsLeaf("Core1.sysUpTime"));
}

// Changes to the scan list show in the title and are not lost without a question.
TEST_F(WindowTest, AsksBeforeUnsavedChangesAreLost) {
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    EXPECT_EQ(w->windowTitle(), "Untitled - Glasspane");
    Expand(*w, "Ups7");
    w->MoveToScanList("Ups7.load");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 1 && AllLive(*w); }));
    EXPECT_TRUE(w->IsModified());
    EXPECT_EQ(w->windowTitle(), "Untitled* - Glasspane");
    QApplication::processEvents();
    Shot(*w, hives.Dir(), "glasspane-modified.png");

    // Cancel: the window stays, the list too.
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Save changes to Untitled?");
    ShotMessage(questions[0], hives.Dir(), "glasspane-save-question.png",
                QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    w->NewDocument();
    EXPECT_EQ(Rows(*w), 1);

    // Save: the file is written and the window closes.
    const fs::path path = hives.Dir() / "asked.idv";
    saveAsPath = QString::fromStdString(path.string());
    answer = QMessageBox::Save;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(FileText(path), "Ups7.load\n");
    EXPECT_EQ(w->windowTitle(), "asked.idv - Glasspane");

    // Removing is a change too; Discard lets it go. Saved, nothing is asked.
    w->show();
    w->RemoveAll();
    ASSERT_TRUE(Until([&] { return Rows(*w) == 0; }));
    EXPECT_EQ(w->windowTitle(), "asked.idv* - Glasspane");
    answer = QMessageBox::Discard;
    questions.clear();
    w->NewDocument();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(w->windowTitle(), "Untitled - Glasspane");
    EXPECT_TRUE(w->close());
    EXPECT_EQ(questions.size(), 1u);
}

// The browser lists a branch when it is opened, not the whole server up front.
TEST_F(WindowTest, BranchesAreListedWhenOpened) {
    for (int d = 0; d < 50; ++d)
        for (int t = 0; t < 20; ++t)
            server->items["Dev" + std::to_string(d) + ".tag" + std::to_string(t)] = {
                VT_I4, 1, Variant(std::int32_t{t}), ""};
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    EXPECT_EQ(server->browseCalls, 2);  // branches and leaves of the top level
    QTreeWidgetItem* root = w->BrowserTree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 52);
    EXPECT_EQ(w->Browser().LeafCount(), 0u);
    // Opening a branch in the tree lists it.
    QTreeWidgetItem* dev7 = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0) == "Dev7")
            dev7 = root->child(i);
    ASSERT_NE(dev7, nullptr);
    EXPECT_EQ(dev7->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    dev7->setExpanded(true);
    ASSERT_TRUE(Until([&] { return dev7->childCount() == 20; }));
    EXPECT_EQ(server->browseCalls, 4);
    EXPECT_TRUE(w->Browser().IsLeaf("Dev7.tag3"));
    w->BrowserTree()->setCurrentItem(dev7->child(3));
    QApplication::processEvents();
    Shot(*w, hives.Dir(), "glasspane-browse.png");
    w->MoveToScanList("Dev7.tag3");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 1 && AllLive(*w); }));
    EXPECT_FALSE(w->Browser().Contains("Dev7.tag3"));
}

TEST_F(WindowTest, ARefusedWriteIsAFailedWrite) {
    auto w = Open();
    ASSERT_TRUE(Until([&] { return w->IsConnected(); }));
    Expand(*w, "Core1");
    Expand(*w, "Core1.UserDefined");
    w->MoveToScanList("Core1.UserDefined.ifSpeedLimit");
    ASSERT_TRUE(Until([&] { return Rows(*w) == 1 && AllLive(*w); }));
    server->group->writeItem["Core1.UserDefined.ifSpeedLimit"] = S_FALSE;
    w->SetDialogRunner([](QDialog& d) {
        auto* dialog = dynamic_cast<WriteValueDialog*>(&d);
        if (!dialog)
            return int(QDialog::Rejected);
        dialog->ValueEdit()->setText("250");
        dialog->accept();
        return d.result();
    });
    w->WriteRow(0);
    ASSERT_TRUE(Until([&] { return !messages.empty(); }));
    EXPECT_EQ(
        messages[0],
        "Write operation failed.\n\nCore1.UserDefined.ifSpeedLimit: The device did not take the value: it "
        "refused it or did not answer. The Kestrel Server log names the device's answer.");
    ShotMessage(messages[0], hives.Dir(), "glasspane-write-failed.png");
}

}  // namespace
}  // namespace orvalis::viewer::ui
