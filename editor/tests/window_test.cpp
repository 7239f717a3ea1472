// The main window's flows offscreen: a managed device made through the wizard, tags and a
// derived tag through the tag dialogs, a filter, Save, and a second session that finds it all.
// Modal dialogs are answered by a driver that watches for them; message boxes go through the
// window's asker.

#include <gtest/gtest.h>

#include <QTableWidget>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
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
#include <QWizard>
#include <deque>
#include <functional>

#include "editor/kiteform_resources.h"
#include "editor/store_access.h"
#include "editor/ui/main_window.h"
#include "editor/ui/tag_list_model.h"
#include "editor_env.h"
#include "platform/registry/registry.h"

#ifdef ORVALIS_EDITOR_HAS_PASSWORD
#include "editor/password/editor_password.h"
#include "editor/password/password_texts.h"
#endif
#include "window_driver.h"

namespace orvalis::editor {
namespace {

using test::App;
using test::DialogDriver;
using test::EditorEnv;
using test::SetText;
using test::Shoot;

// A message box as the user would see it, photographed when KITEFORM_SCREENSHOTS is set.
void ShootMessage(QMessageBox::Icon icon, const QString& text, const char* name) {
    if (!std::getenv("KITEFORM_SCREENSHOTS"))
        return;
    QMessageBox box(icon, "Kiteform", text,
                    icon == QMessageBox::Question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.show();
    QApplication::processEvents();
    Shoot(&box, name);
}

// Fixture shared by every test below: a fresh EditorEnv per test, plus the texts the window asked
// and the button its asker returns.
struct WindowTest : ::testing::Test {
    EditorEnv env;
    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    // Creates the application first, because no widget can exist without it. It opens the document
    // without a server connection, builds the frame and shows it. The asker is swapped for a
    // lambda, so no real message box ever blocks the test. It reads `answer` at each call, which
    // lets a test change the reply between commands.
    std::unique_ptr<ui::CMainFrame> Open(CKiteformDoc& doc) {
        App();
        doc.Open({.connectServer = false, .progress = {}});
        auto frame = std::make_unique<ui::CMainFrame>(doc);
        frame->SetAsker([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return answer;
        });
        // The tree is built before show(), so SelectNode can find the devices as soon as Open
        // returns.
        frame->BuildTree();
        frame->show();
        return frame;
    }
    // The first text of each editor row, in the order the rows are displayed, so a sort or filter
    // shows in the result.
    static QStringList Names(ui::CMainFrame& f) {
        QStringList out;
        for (const auto& r : f.Editor().Rows())
            out << QString::fromStdString(r.texts[0]);
        return out;
    }
};

TEST_F(WindowTest, DeviceTagsDerivedTagFilterSaveAndStartAgain) {
    {
        // The inner block ends this session completely before the second one opens. Its document
        // and window are destroyed, so the second session can only find what Save wrote.
        CKiteformDoc doc;
        auto frame = Open(doc);
        // Expect calls queue steps in the order the dialogs will open: the wizard, two tag
        // dialogs, the derived-tag dialog and then the filter. A dialog out of order is rejected
        // and its step stays queued, so Done() fails at the end.
        DialogDriver driver;
        driver.Expect("IDD_DEVICE_WIZARD", [](QDialog* d) {
            SetText(d, "IDC_DEVICE_NAME", "Edge1");
            SetText(d, "IDC_DEVICE_ADDRESS", "127.0.0.141");
            Shoot(d, "kiteform-wizard-device");
            // The tab widget is optional. If it exists, page 1 is shown for a screenshot and page
            // 0 is restored before accepting.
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
        // Each step captures its own pointer to the literal, so the first IDD_ITEM gets ifInOctets
        // and the second gets ifOutOctets. Both use the same object ID, so only the name tells
        // them apart.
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
        // The filter dialog is not accepted. It is applied through its useFilter button, the way a
        // user would press it.
        driver.Expect("FilterDialog", [](QDialog* d) {
            SetText(d, "filterText", "out");
            d->findChild<QPushButton*>("useFilter")->click();
        });
        driver.Start();

        // The commands must run in the same order as the Expect calls above. The driver answers
        // each dialog from a later timer event while the command's modal loop is running.
        frame->Command(ID_NEW_MANAGED, false);
        // If the device is missing, the failure message lists every dialog the driver saw, which
        // shows where the sequence went astray.
        ASSERT_TRUE(frame->SelectNode("Edge1")) << driver.seen.join(",").toStdString();
        frame->Command(ID_NEW_ITEM, true);
        frame->Command(ID_NEW_ITEM, true);
        EXPECT_EQ(Names(*frame), (QStringList{"ifInOctets", "ifOutOctets"}));
        ASSERT_TRUE(frame->SelectNode("Edge1", "UserDefined"));
        frame->Command(ID_NEW_ITEM, true);
        // Under UserDefined, the same command opens the derived-tag dialog instead of the tag
        // dialog.
        EXPECT_EQ(Names(*frame), QStringList{"inBits"});

        ASSERT_TRUE(frame->SelectNode("Edge1"));
        frame->Command(ID_FILTER_TAGS, true);
        // "out" keeps only ifOutOctets, whose name has "Out". So the test expects the filter to
        // ignore case.
        EXPECT_EQ(Names(*frame), QStringList{"ifOutOctets"});
        EXPECT_EQ(frame->IdleText(), "Now showing tags whose name contains out");
        EXPECT_EQ(frame->Model()->rowCount(), 1);

        // The events device of a new device starts with its count and ten events.
        ASSERT_TRUE(frame->SelectNode("Edge1", "Events"));
        EXPECT_EQ(frame->Editor().Rows().size(), 0u);  // the filter still applies
        EXPECT_TRUE(doc.Modified());
        frame->Command(ID_FILE_SAVE, false);
        // If Save leaves the document modified, the message shows any question Save raised through
        // the asker.
        EXPECT_FALSE(doc.Modified()) << asked.join("\n").toStdString();
        EXPECT_TRUE(driver.Done()) << driver.seen.join(",").toStdString();
        frame->close();
    }
    // Second session: nothing is filtered any more, and everything must come from the saved files.
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Edge1"));
    EXPECT_EQ(Names(*frame), (QStringList{"ifInOctets", "ifOutOctets"}));
    ASSERT_TRUE(frame->SelectNode("Edge1", "UserDefined"));
    ASSERT_EQ(frame->Editor().Rows().size(), 1u);
    EXPECT_EQ(frame->Editor().Rows()[0].texts[1], "return val(ifInOctets) * 8;");
    ASSERT_TRUE(frame->SelectNode("Edge1", "Events"));
    // Without the filter, the Events node shows all 11 rows: the count row plus ten events.
    EXPECT_EQ(frame->Editor().Rows().size(), 11u);
    ComPtr<IDevice> edge = doc.DeviceByName("Edge1");
    ASSERT_TRUE(edge);
    EXPECT_EQ(GetText(edge.Get(), &IDevice::get_IPAddress), "127.0.0.141");
}

TEST_F(WindowTest, CloseAsksWhileModifiedAndCancelKeepsTheWindow) {
    // One device, Sw1, with a single tag "a", written to disk before the document opens.
    env.Write({{"Sw1", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->List()->selectRow(0);
    // Deletes the selected tag; the asker's default Yes confirms it. Only the document in memory
    // changes.
    frame->Command(ID_DELETE_CTRL_D, true);
    EXPECT_TRUE(frame->Editor().Rows().empty());
    ASSERT_TRUE(doc.Modified());
    // Cancel makes close() refuse, so the window stays open.
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(frame->close());
    EXPECT_EQ(asked.last(), "Save Changes to Kiteform");
    // No closes the window without saving, so the file on disk still holds tag "a".
    answer = QMessageBox::No;
    EXPECT_TRUE(frame->close());
    // "No": the file still holds the tag.
    CKiteformDoc again;
    again.Open({.connectServer = false, .progress = {}});
    EXPECT_TRUE(again.ContainerFor({NODE_DEVICE, "Sw1", "Network Devices", true}).ItemByName("a"));
}

TEST_F(WindowTest, DeletingADeviceAsksTwiceAndTheDependencyCheckCanRefuse) {
    // UserDefined holds a derived tag over Sw1.a. This dependency is what makes the first deletion
    // of Sw1 fail.
    env.Write({{"Sw1", DEV_STANDARD, {{"a", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}}}, {}},
               {"Calc", DEV_STANDARD, {}, {}},
               // The store's derived device: an equation over Sw1.a.
               {"UserDefined", DEV_STANDARD, {{"twice", "return val(Sw1.a) * 2;", DT_FLOAT, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    // With the focus on the tree, Ctrl+D acts on the selected device, as the three texts asked
    // below show.
    frame->Tree()->setFocus();
    // Yes to both questions runs the dependency check. The check finds Sw1.a used by
    // UserDefined.twice and refuses, leaving Sw1 and the document untouched.
    answer = QMessageBox::Yes;  // delete? yes; check dependencies? yes
    frame->Command(ID_DELETE_CTRL_D, false);
    EXPECT_EQ(asked, (QStringList{"Delete the selected Item?", "Check For any Dependencies (Recommended)?",
                                  "Cannot Delete Device! Some of the Items are used by the Derived Tags"}));
    EXPECT_TRUE(frame->SelectNode("Sw1"));
    EXPECT_FALSE(doc.Modified());

    asked.clear();
    // The first question (delete?) gets Yes; the second (check dependencies?) gets No, so the
    // device goes without the check.
    frame->SetAsker([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
        asked << text;
        return asked.size() == 1 ? QMessageBox::Yes : QMessageBox::No;  // delete, without the check
    });
    frame->Command(ID_DELETE_CTRL_D, false);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(frame->SelectNode("Sw1"));
    EXPECT_TRUE(doc.Modified());
    // Deleting changes only the document. The device's file stays on disk until Save.
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw1.spi"));  // until Save
}

TEST_F(WindowTest, LaterCommandsSayTheyAreNotAvailableYet) {
    CKiteformDoc doc;
    auto frame = Open(doc);
    // Each listed command must answer with exactly one "not available yet" message and nothing
    // else.
    for (int id : {ID_BANDWIDTH_TAGS}) {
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

#ifdef ORVALIS_EDITOR_HAS_EXPORT
// The wizard lists the devices as the tree shows them: a rename not yet saved under its new name,
// a device deleted but not yet saved not at all.
TEST_F(WindowTest, ExportPrintOpensTheWizardOverTheDevicesTheTreeShows) {
    env.Write({{"Sw1", DEV_STANDARD, {{"alpha", ".1.1", DT_INTEGER32, "", {}}}, {}},
               {"Sw2", DEV_STANDARD, {{"beta", ".1.2", DT_INTEGER32, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    // Both changes are made to the document only. Sw1.spi and Sw2.spi are still on disk, and the
    // wizard must follow the document, not the files.
    ASSERT_TRUE(doc.RenameDevice("Sw1", "Core1"));
    ASSERT_EQ(doc.DeleteDevice("Sw2", false), DeleteDeviceResult::Deleted);
    QStringList listed;
    DialogDriver driver;
    driver.Expect("CPrintExportWizard", [&](QDialog* d) {
        auto* wizard = qobject_cast<QWizard*>(d);
        ASSERT_TRUE(wizard);
        EXPECT_EQ(wizard->windowTitle(), "Export/Print Wizard");
        // The device list sits on the wizard's second page, so the step moves forward before
        // looking for tree "1036".
        wizard->next();
        auto* tree = wizard->currentPage()->findChild<QTreeWidget*>("1036");
        ASSERT_TRUE(tree);
        // Only the children of the first top-level item are read; these are the listed devices.
        for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
            listed << tree->topLevelItem(0)->child(i)->text(0);
        wizard->reject();
    });
    driver.Start();
    frame->Command(ID_EXPORT_PRINT, false);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(listed, QStringList{"Core1"});
    EXPECT_EQ(frame->Action(ID_EXPORT_PRINT)->statusTip(), " Print & Export Wizard");
}
#endif

#ifdef ORVALIS_EDITOR_HAS_SETTINGS
TEST_F(WindowTest, ServerSettingsAreWrittenOnOkAndKeptOnCancel) {
    CKiteformDoc doc;
    auto frame = Open(doc);
    DialogDriver driver;
    // Two steps share one dialog name and are used in turn: the first run of the command accepts 7
    // and 300, the second types 9 and cancels.
    driver.Expect("dialog139", [](QDialog* d) {
        SetText(d, "edit1014", "7");
        SetText(d, "edit1013", "300");
        d->accept();
    });
    driver.Expect("dialog139", [](QDialog* d) {
        SetText(d, "edit1014", "9");
        d->reject();
    });
    driver.Start();
    frame->Command(ID_OPC_SERVER_SETTINGS, false);
    frame->Command(ID_OPC_SERVER_SETTINGS, false);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(asked.isEmpty()) << asked.join("\n").toStdString();
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1");
    ASSERT_TRUE(key);
    // The value is 7, not 9, which shows the cancelled dialog wrote nothing.
    EXPECT_EQ(key->GetString("MaxThreadsNumber"), "7");
    EXPECT_EQ(key->GetString("BaseUdpPort"), "28241");
    EXPECT_FALSE(key->GetString("ServerRunMode"));  // no switch asked for
    LONG rate = 0;
    ASSERT_EQ(doc.Store()->get_OPCScanRate(&rate), S_OK);
    // The scan rate goes to the store, not to the key above; it is read back through the store's
    // getter.
    EXPECT_EQ(rate, 300);
}
#endif

#ifdef ORVALIS_EDITOR_HAS_PASSWORD
TEST_F(WindowTest, SetPasswordChangesTheProgramsPasswordWithoutAStore) {
    namespace pw = password;
    // Reset before and after the test, so a password set here cannot leak into other tests.
    pw::ApplicationPassword().Reset(pw::texts::kSentinel);
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->Action(pw::texts::ID_SET_PASSWORD));
    EXPECT_EQ(frame->Action(pw::texts::ID_SET_PASSWORD)->text(), "Set Password for this program");
    DialogDriver driver;
    driver.Expect("dialog162", [](QDialog* d) {
        SetText(d, "edit1078", "alpha");
        SetText(d, "edit1079", "alpha");
        d->accept();
    });
    driver.Start();
    // Triggered through the action itself, which the test first checked exists and has the
    // expected text.
    frame->Action(pw::texts::ID_SET_PASSWORD)->trigger();
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(asked.isEmpty()) << asked.join("\n").toStdString();
    EXPECT_TRUE(pw::ApplicationPassword().Changed());
    EXPECT_TRUE(pw::ApplicationPassword().MatchesCurrent("alpha"));
    pw::ApplicationPassword().Reset(pw::texts::kSentinel);
}
#endif

TEST_F(WindowTest, AutoDiscoveryAndAutoDetectOpenTheSearchWithTheConfiguredDevices) {
    env.Write({{"Sw1", DEV_STANDARD, {}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    for (int id : {ID_AUTO_DISCOVERY, ID_AUTO_DETECT}) {
        DialogDriver driver;
        // Stays at -1 if the table is missing, which makes the check below fail.
        int current = -1;
        driver.Expect("dialog155", [&](QDialog* d) {
            // Reads the list while the dialog is open. The driver's step runs before reject()
            // closes it.
            if (auto* list = d->findChild<QTableWidget*>("1072"))
                current = list->rowCount();
            d->reject();
        });
        driver.Start();
        asked.clear();
        frame->Command(id, false);
        EXPECT_TRUE(driver.Done()) << id;
        // One row: the single configured device, Sw1.
        EXPECT_EQ(current, 1) << id;  // the device, by its address
        EXPECT_TRUE(asked.isEmpty()) << asked.join("; ").toStdString();
    }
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
    // The empty name, a duplicate of Sw2 and a name with "/" are each refused; the label snaps
    // back to Sw1 and the document stays unmodified.
    for (const char* refused : {"", "Sw2", "a/b"}) {
        item->setText(0, refused);
        EXPECT_EQ(item->text(0), "Sw1") << refused;
    }
    EXPECT_FALSE(doc.Modified());
    // The leading and trailing spaces are trimmed before the rename, so the device becomes "Core".
    item->setText(0, "  Core ");
    EXPECT_EQ(item->text(0), "Core");
    EXPECT_TRUE(doc.DeviceByName("Core"));
    EXPECT_TRUE(std::filesystem::exists(env.DataDir() / "Sw1.spi"));  // until Save
    // The tags are still shown after the rename: alpha, beta and betamax.
    EXPECT_EQ(frame->Editor().Rows().size(), 3u);

    frame->Command(ID_FIND_TAG, true);
    // The find dialog is not modal, so it is reached as a child of the frame and driven directly,
    // without the driver.
    auto* find = frame->findChild<QDialog*>("FindDialog");
    ASSERT_TRUE(find);
    // The uppercase "BETA" matches beta (row 1) and betamax (row 2), so the search ignores case.
    find->findChild<QLineEdit*>("findText")->setText("BETA");
    auto* next = find->findChild<QPushButton*>("findNext");
    next->click();
    EXPECT_EQ(frame->List()->currentIndex().row(), 1);
    next->click();
    EXPECT_EQ(frame->List()->currentIndex().row(), 2);
    // At the last match, another Find Next keeps the selection rather than starting again from the
    // top.
    next->click();  // no wrap: stays
    EXPECT_EQ(frame->List()->currentIndex().row(), 2);
    EXPECT_EQ(frame->List()->selectionModel()->selectedRows().size(), 1);
    find->close();
}

// Ctrl+D names what it will delete and deletes nothing on No; a column sort moves the selection
// with its tag, so the tag deleted is the one the user chose.
TEST_F(WindowTest, DeleteAsksNamingTheTagsAndTheSelectionFollowsASort) {
    env.Write({{"Sw1",
                DEV_STANDARD,
                {{"alpha", ".1.3.6.1.2.1.1.1.0", DT_INTEGER32, "", {}},
                 {"beta", ".1.3.6.1.2.1.1.2.0", DT_INTEGER32, "", {}},
                 {"gamma", ".1.3.6.1.2.1.1.3.0", DT_INTEGER32, "", {}}},
                {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    frame->activateWindow();
    // The window must be active before simulated clicks and keys reach the header and the list.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->List()->setFocus();
    frame->List()->selectRow(0);  // alpha
    // Two clicks on "Name": descending, alpha now last, and still the one selected.
    QHeaderView* header = frame->List()->horizontalHeader();
    // Each click hits a point 5 pixels into column 0's header. The first click sorts ascending;
    // the second reverses the order.
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    ASSERT_EQ(Names(*frame), (QStringList{"gamma", "beta", "alpha"}));
    const auto selected = frame->List()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // After the descending sort, alpha sits at row 2, and the selection and current index followed
    // it there.
    EXPECT_EQ(selected.front().row(), 2);
    EXPECT_EQ(frame->List()->currentIndex().row(), 2);

    answer = QMessageBox::No;
    // Sent as a real key press, so the shortcut path is tested and not just the Command call.
    QTest::keyClick(frame->List(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(asked, QStringList{"Delete the tag alpha?"});
    EXPECT_EQ(Names(*frame), (QStringList{"gamma", "beta", "alpha"}));
    EXPECT_FALSE(doc.Modified());

    asked.clear();
    answer = QMessageBox::Yes;
    // Adds gamma (row 0) to the selection that already holds alpha, giving the two tags named in
    // the question.
    frame->List()->selectionModel()->select(frame->Model()->index(0, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(frame->List(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().startsWith("Delete these 2 tags?")) << asked.front().toStdString();
    ShootMessage(QMessageBox::Question, asked.front(), "kiteform-delete-question");
    EXPECT_TRUE(asked.front().contains("gamma") && asked.front().contains("alpha"));
    EXPECT_EQ(Names(*frame), QStringList{"beta"});
    // After the deletion nothing is left selected; beta is not picked up by accident.
    EXPECT_TRUE(frame->List()->selectionModel()->selectedRows().isEmpty());
    EXPECT_TRUE(doc.Modified());
}

// A tag that a derived tag uses stays, and the message says which derived tag; the rest of the
// selection is still offered for deletion.
TEST_F(WindowTest, ATagADerivedTagUsesIsKeptAndTheMessageNamesTheDerivedTag) {
    env.Write({{"Sw1",
                DEV_STANDARD,
                {{"ifIn1", ".1.3.6.1.2.1.2.2.1.10.1", DT_COUNTER32, "", {}},
                 {"upTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, "", {}}},
                {{"rate", "val(ifIn1) / (val(upTime) / 100)", DT_FLOAT, "", {}}}},
               {"Sw2", DEV_STANDARD, {{"upTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, "", {}}}, {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->List()->setFocus();
    frame->List()->selectAll();
    answer = QMessageBox::Yes;
    frame->Command(ID_DELETE_CTRL_D, true);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.front().startsWith("Cannot delete! Item used by a derived tag"));
    EXPECT_TRUE(asked.front().contains("ifIn1 is used by Sw1.UserDefined.rate"));
    EXPECT_TRUE(asked.front().contains("upTime is used by Sw1.UserDefined.rate"));
    ShootMessage(QMessageBox::Warning, asked.front(), "kiteform-delete-refused");
    // Nothing was deleted: the refusal covered the whole selection.
    EXPECT_EQ(Names(*frame), (QStringList{"ifIn1", "upTime"}));
    EXPECT_FALSE(doc.Modified());
    // Another device's tag of the same name is free to go.
    asked.clear();
    ASSERT_TRUE(frame->SelectNode("Sw2"));
    frame->List()->selectRow(0);
    frame->Command(ID_DELETE_CTRL_D, true);
    // References belong to a device. Sw2's upTime has the same name but nothing uses it, so the
    // normal question is asked and the tag goes.
    EXPECT_EQ(asked, QStringList{"Delete the tag upTime?"});
    EXPECT_TRUE(Names(*frame).isEmpty());
}

TEST_F(WindowTest, FindTakesTheKeyboardAndSaysWhenNothingIsFound) {
    env.Write({{"Sw1",
                DEV_STANDARD,
                {{"alpha", ".1.1", DT_INTEGER32, "", {}}, {"beta", ".1.2", DT_INTEGER32, "", {}}},
                {}}});
    CKiteformDoc doc;
    auto frame = Open(doc);
    ASSERT_TRUE(frame->SelectNode("Sw1"));
    frame->Command(ID_FIND_TAG, true);
    auto* find = frame->findChild<QDialog*>("FindDialog");
    ASSERT_TRUE(find);
    // Focus and key checks make sense only after the dialog is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(find));
    auto* text = find->findChild<QLineEdit*>("findText");
    // The label shows its mnemonic as an underline, not as "&", and Alt+N leads to the field.
    QLabel* label = nullptr;
    // The label is found through its buddy, not by name. Its text still holds "&", and Qt draws
    // that as an underline.
    for (auto* l : find->findChildren<QLabel*>())
        if (l->buddy() == text)
            label = l;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "Fi&nd what:");
    // Typing goes straight into the field.
    EXPECT_EQ(find->focusWidget(), text);
    QTest::keyClicks(find->focusWidget(), "bet");
    EXPECT_EQ(text->text(), "bet");
    // Return acts like Find Next: "bet" matches beta at row 1, and the focus stays in the field
    // for the next search.
    QTest::keyClick(find->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(frame->List()->currentIndex().row(), 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(find->focusWidget(), text);
    Shoot(find, "kiteform-find");
    // Nothing further down: the user is told, and the selection stays.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(asked, QStringList{"Cannot find \"bet\" from the selected tag down to the end of the list."});
    ShootMessage(QMessageBox::Information, asked.front(), "kiteform-find-not-found");
    EXPECT_EQ(frame->List()->currentIndex().row(), 1);
    // Escape closes it for good; Ctrl+F brings a fresh one, ready for typing.
    QTest::keyClick(text, Qt::Key_Escape);
    // Lets the close caused by Escape finish before Ctrl+F asks for the dialog again.
    QApplication::processEvents();
    frame->Command(ID_FIND_TAG, true);
    auto* again = frame->findChild<QDialog*>("FindDialog");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    again->close();
}

// Screenshots for a look at the window: KITEFORM_SCREENSHOTS=<folder>.
TEST_F(WindowTest, Screenshot) {
    const char* dir = std::getenv("KITEFORM_SCREENSHOTS");
    if (!dir)
        GTEST_SKIP() << "KITEFORM_SCREENSHOTS not set";
    // Switch1 gets 40 tags built from that prefix, plus a derived tag over two of them. A second
    // device, Ups-Room2, adds one tag, and a heartbeat device brings its own tree icon.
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
    // Gives the resized window time to lay out and paint before it is grabbed.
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
    // The filter "003" leaves 11 of Switch1's rows.
    EXPECT_EQ(frame->Editor().Rows().size(), 11u);
    QTest::qWait(50);
    frame->grab().save(QString(dir) + "/kiteform-filtered.png");
}

}  // namespace
}  // namespace orvalis::editor
