// The main window's flows offscreen: a managed device made through the wizard, tags and a
// derived tag through the tag dialogs, a filter, Save, and a second session that finds it all.
// Modal dialogs are answered by a driver that watches for them; message boxes go through the
// window's asker.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <functional>

#include "editor/kiteform_resources.h"
#include "editor/store_access.h"
#include "editor/ui/main_window.h"
#include "editor/ui/tag_list_model.h"
#include "editor_env.h"

namespace orvalis::editor {
namespace {

using test::EditorEnv;

QApplication* App() {
    static int argc = 1;
    static char name[] = "editor_window_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
    return qApp;
}

// Answers the modal dialogs that open, in order: each step fills the dialog it expects.
class DialogDriver {
  public:
    using Step = std::function<void(QDialog*)>;
    void Expect(const QString& objectName, Step step) { m_steps.push_back({objectName, std::move(step)}); }
    void Start() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool Done() const { return m_steps.empty(); }
    QStringList seen;

  private:
    // Acts from a fresh event (not inside the timer's slot), so that a dialog's own message box
    // opened by the action is answered too.
    void Poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_acting)
            return;
        m_acting = dialog;
        seen << dialog->objectName();
        Step step;
        if (!m_steps.empty() && dialog->objectName() == m_steps.front().first) {
            step = std::move(m_steps.front().second);
            m_steps.pop_front();
        } else if (qobject_cast<QMessageBox*>(dialog)) {
            step = [](QDialog* d) { d->accept(); };  // the dialogs' own notes
        } else {
            step = [](QDialog* d) { d->reject(); };
        }
        QPointer<QDialog> target(dialog);
        QTimer::singleShot(0, [this, target, step] {
            if (target)
                step(target);
            m_acting = nullptr;
        });
    }
    std::deque<std::pair<QString, Step>> m_steps;
    QTimer m_timer;
    QPointer<QDialog> m_acting;
};

void SetText(QDialog* d, const char* name, const QString& text) {
    QWidget* w = d->findChild<QWidget*>(name);
    ASSERT_TRUE(w) << name;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(text);
}

// Saves a picture of a widget when KITEFORM_SCREENSHOTS names a folder.
void Shoot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("KITEFORM_SCREENSHOTS"))
        w->grab().save(QString(dir) + "/" + name + ".png");
}

struct WindowTest : ::testing::Test {
    EditorEnv env;
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    std::unique_ptr<ui::CMainFrame> Open(CKiteformDoc& doc) {
        App();
        doc.Open({.connectServer = false, .progress = {}});
        auto frame = std::make_unique<ui::CMainFrame>(doc);
        frame->SetAsker([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return answer;
        });
        frame->BuildTree();
        frame->show();
        return frame;
    }
    static QStringList Names(ui::CMainFrame& f) {
        QStringList out;
        for (const auto& r : f.Editor().Rows())
            out << QString::fromStdString(r.texts[0]);
        return out;
    }
};

TEST_F(WindowTest, DeviceTagsDerivedTagFilterSaveAndStartAgain) {
    {
        CKiteformDoc doc;
        auto frame = Open(doc);
        DialogDriver driver;
        driver.Expect("IDD_DEVICE_WIZARD", [](QDialog* d) {
            SetText(d, "IDC_DEVICE_NAME", "Edge1");
            SetText(d, "IDC_DEVICE_ADDRESS", "127.0.0.141");
            Shoot(d, "kiteform-wizard-device");
            if (auto* pages = d->findChild<QTabWidget*>()) {
                pages->setCurrentIndex(1);
                Shoot(d, "kiteform-wizard-advanced");
                pages->setCurrentIndex(0);
            }
            // The first device type (template) offered, when there are any.
            if (auto* type = d->findChild<QComboBox*>("IDC_DEVICE_TYPE"); type && type->count() > 0)
                type->setCurrentIndex(0);
            d->accept();
        });
        for (const char* tag : {"ifInOctets", "ifOutOctets"})
            driver.Expect("IDD_ITEM", [tag](QDialog* d) {
                SetText(d, "IDC_ITEM_NAME", tag);
                SetText(d, "IDC_ITEM_OBJECT_ID", ".1.3.6.1.2.1.2.2.1.10.1");
                Shoot(d, "kiteform-tag");
                d->accept();
            });
        driver.Expect("IDD_DERIVED_ITEMS", [](QDialog* d) {
            SetText(d, "IDC_ITEM_NAME", "inBits");
            SetText(d, "IDC_ITEM_EQUATION", "return val(ifInOctets) * 8;");
            Shoot(d, "kiteform-derived-tag");
            d->accept();
        });
        driver.Expect("FilterDialog", [](QDialog* d) {
            SetText(d, "filterText", "out");
            d->findChild<QPushButton*>("useFilter")->click();
        });
        driver.Start();

        frame->Command(ID_NEW_MANAGED, false);
        ASSERT_TRUE(frame->SelectNode("Edge1")) << driver.seen.join(",").toStdString();
        frame->Command(ID_NEW_ITEM, true);
        frame->Command(ID_NEW_ITEM, true);
        EXPECT_EQ(Names(*frame), (QStringList{"ifInOctets", "ifOutOctets"}));
        ASSERT_TRUE(frame->SelectNode("Edge1", "UserDefined"));
        frame->Command(ID_NEW_ITEM, true);
        EXPECT_EQ(Names(*frame), QStringList{"inBits"});

        ASSERT_TRUE(frame->SelectNode("Edge1"));
        frame->Command(ID_FILTER_TAGS, true);
        EXPECT_EQ(Names(*frame), QStringList{"ifOutOctets"});
        EXPECT_EQ(frame->IdleText(), "Now showing tags whose name contains out");
        EXPECT_EQ(frame->Model()->rowCount(), 1);

        // The events device of a new device starts with its count and ten events.
        ASSERT_TRUE(frame->SelectNode("Edge1", "Events"));
        EXPECT_EQ(frame->Editor().Rows().size(), 0u);  // the filter still applies
        EXPECT_TRUE(doc.Modified());
        frame->Command(ID_FILE_SAVE, false);
        EXPECT_FALSE(doc.Modified()) << asked.join("\n").toStdString();
        EXPECT_TRUE(driver.Done()) << driver.seen.join(",").toStdString();
        frame->close();
    }
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Edge1"));
    EXPECT_EQ(Names(*frame), (QStringList{"ifInOctets", "ifOutOctets"}));
    ASSERT_TRUE(frame->SelectNode("Edge1", "UserDefined"));
    ASSERT_EQ(frame->Editor().Rows().size(), 1u);
    EXPECT_EQ(frame->Editor().Rows()[0].texts[1], "return val(ifInOctets) * 8;");
    ASSERT_TRUE(frame->SelectNode("Edge1", "Events"));
    EXPECT_EQ(frame->Editor().Rows().size(), 11u);
    ComPtr<IDevice> edge = doc.DeviceByName("Edge1");
    ASSERT_TRUE(edge);
    EXPECT_EQ(GetText(edge.Get(), &IDevice::get_IPAddress), "127.0.0.141");
}

TEST_F(WindowTest, CloseAsksWhileModifiedAndCancelKeepsTheWindow) {
    env.Write({{"Sw1", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->List()->selectRow(0);
    frame->Command(ID_DELETE_CTRL_D, true);
    EXPECT_TRUE(frame->Editor().Rows().empty());
    ASSERT_TRUE(doc.Modified());
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(asked.last(), "Save Changes to Kiteform");
    answer = QMessageBox::No;
    EXPECT_TRUE(frame->close());
    // "No": the file still holds the tag.
    CKiteformDoc again;
    again.Open({.connectServer = false, .progress = {}});
    EXPECT_TRUE(again.ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true}).ItemByName("a"));
}

TEST_F(WindowTest, DeletingADeviceAsksTwiceAndTheDependencyCheckCanRefuse) {
    env.Write({{"Sw1", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}}}, {}},
               {"Calc", DEV_STANDARD, {}, {}},
               // The store's derived device: an equation over Sw1.a.
               {"UserDefined", DEV_STANDARD, {{"twice", "return val(Sw1.a) * 2;", DT_FLOAT, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->Tree()->setFocus();
    answer = QMessageBox::Yes;  // delete? yes; check dependencies? yes
    frame->Command(ID_DELETE_CTRL_D, false);
    EXPECT_EQ(asked, (QStringList{"Delete the selected Item?", "Check For any Dependencies (Recommended)?",
                                  "Cannot Delete Device! Some of the Items are used by the Derived Tags"}));
    EXPECT_TRUE(frame->SelectNode("Sw1"));
    EXPECT_FALSE(doc.Modified());

    asked.clear();
    frame->SetAsker([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return asked.size() == 1 ? QMessageBox::Yes : QMessageBox::No;  // delete, without the check
    });
    frame->Command(ID_DELETE_CTRL_D, false);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(frame->SelectNode("Sw1"));
    EXPECT_TRUE(doc.Modified());
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw1.spi"));  // until Save
}

TEST_F(WindowTest, LaterCommandsSayTheyAreNotAvailableYet) {
    CKiteformDoc doc;
    auto frame = Open(doc);
    for (int id :
         {ID_EXPORT_PRINT, ID_AUTO_DISCOVERY, ID_AUTO_DETECT, ID_OPC_SERVER_SETTINGS, ID_BANDWIDTH_TAGS}) {
        asked.clear();
        frame->Command(id, false);
        ASSERT_EQ(asked.size(), 1) << id;
        EXPECT_TRUE(asked.front().contains("is not available yet")) << asked.front().toStdString();
    }
    // "Import Templates" opens its dialog (closed again here).
    DialogDriver driver;
    driver.Start();
    asked.clear();
    frame->Command(ID_IMPORT_TEMPLATES, false);
    EXPECT_FALSE(driver.seen.isEmpty());
    // Every command keeps its resource number as the action's data.
    for (const CommandInfo& info : Commands())
        EXPECT_EQ(frame->Action(info.id)->data().toInt(), info.id);
}

TEST_F(WindowTest, TreeLabelRenamesOnlyToAGoodNewNameAndFindSelectsTheNextMatch) {
    env.Write({{"Sw1",
                DEV_STANDARD,
                {{"alpha", ".1.1", DT_INTEGER32, "", {}},
                 {"beta", ".1.2", DT_INTEGER32, "", {}},
                 {"betamax", ".1.3", DT_INTEGER32, "", {}}},
                {}},
               {"Sw2", DEV_STANDARD, {}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    QTreeWidgetItem* item = frame->Tree()->currentItem();
    for (const char* refused : {"", "Sw2", "a/b"}) {
        item->setText(0, refused);
        EXPECT_EQ(item->text(0), "Sw1") << refused;
    }
    EXPECT_FALSE(doc.Modified());
    item->setText(0, "  Core ");
    EXPECT_EQ(item->text(0), "Core");
    EXPECT_TRUE(doc.DeviceByName("Core"));
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw1.spi"));  // until Save
    EXPECT_EQ(frame->Editor().Rows().size(), 3u);

    frame->Command(ID_FIND_TAG, true);
    auto* find = frame->findChild<QDialog*>("FindDialog");
    ASSERT_TRUE(find);
    find->findChild<QLineEdit*>("findText")->setText("BETA");
    auto* next = find->findChild<QPushButton*>("findNext");
    next->click();
    EXPECT_EQ(frame->List()->currentIndex().row(), 1);
    next->click();
    EXPECT_EQ(frame->List()->currentIndex().row(), 2);
    next->click();  // no wrap: stays
    EXPECT_EQ(frame->List()->currentIndex().row(), 2);
    EXPECT_EQ(frame->List()->selectionModel()->selectedRows().size(), 1);
    find->close();
}

// Screenshots for a look at the window: KITEFORM_SCREENSHOTS=<folder>.
TEST_F(WindowTest, Screenshot) {
    const char* dir = std::getenv("KITEFORM_SCREENSHOTS");
    if (!dir)
        GTEST_SKIP() << "KITEFORM_SCREENSHOTS not set";
    auto sw = EditorEnv::ManyTags("Switch1", 40, "ifInOctets.");
    sw.derived = {
        {"totalBits", "return (val(ifInOctets.0001) + val(ifInOctets.0002)) * 8;", DT_FLOAT, "Bits in", {}}};
    env.Write({sw,
               {"Ups-Room2",
                DEV_STANDARD,
                {{"upsBatteryStatus", ".1.3.6.1.2.1.33.1.2.1.0", DT_INTEGER32, "Battery status", {}}},
                {}},
               {"Gateway", DEV_HEARTBEAT, {}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    frame->resize(1280, 800);
    ASSERT_TRUE(frame->SelectNode("Switch1"));
    frame->Tree()->expandAll();
    frame->List()->selectRow(2);
    QTest::qWait(50);
    frame->grab().save(QString(dir) + "/kiteform-main.png");
    DialogDriver driver;
    driver.Expect("FilterDialog", [](QDialog* d) {
        SetText(d, "filterText", "003");
        Shoot(d, "kiteform-filter");
        d->findChild<QPushButton*>("useFilter")->click();
    });
    driver.Start();
    frame->Command(ID_FILTER_TAGS, true);
    EXPECT_EQ(frame->Editor().Rows().size(), 11u);
    QTest::qWait(50);
    frame->grab().save(QString(dir) + "/kiteform-filtered.png");
}

}  // namespace
}  // namespace orvalis::editor
