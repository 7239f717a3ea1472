// The communicator's window offscreen: the tree of configured devices and tags from the store, a
// selected tag filling the form, the controls carrying their numbers, the buttons following the
// fields as they are typed, a press showing the server's answer; a screenshot of the form is kept.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "communicator/talkstaff_resources.h"
#include "communicator/ui/talkstaff_window.h"
#include "fake_server.h"
#include "server_env.h"
#include "store/enums.h"

namespace orvalis::communicator::ui {
namespace {

// Creates the one QApplication on the offscreen platform, with XDG_RUNTIME_DIR pointed at a folder
// under the screenshot directory. Each test calls it first, and later calls return the same
// application.
QApplication& App() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's runtime folder stays in the build folder, not in /tmp.
    const std::filesystem::path runtime = std::filesystem::path(TALKSTAFF_SHOT_DIR) / "qt-runtime";
    std::filesystem::create_directories(runtime);
    // Qt expects its runtime folder to be private to the user; owner_all gives it exactly the
    // owner's read, write and execute rights.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Static because QApplication requires argc and argv to stay valid for its whole lifetime.
    static int argc = 1;
    static char name[] = "communicator_window_tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: Qt's exit-time clean-up must not run after the application is gone.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The window names each widget after its control number in decimal, so this finds a control by
// that number. findChild returns null when no child has that name and type, which the ASSERTs
// below catch.
template <class W>
W* Control(QWidget* window, int id) {
    return window->findChild<W*>(QString::number(id));
}

TEST(TalkstaffWindowTest, TypingEnablesTheButtonsAndAPressShowsTheAnswer) {
    App();
    auto* fake = new test::FakeServer;
    ComPtr<test::FakeServer> holder(fake);
    // A text reply, so the press shows a string in the value field.
    fake->reply = Variant("core-switch-01");
    // Without an opened store, the tree shows only its root, "Orvalis".
    CTalkstaffDoc doc;  // no store: the tree holds its root only
    TalkstaffWindow window(doc, std::make_unique<CTalkstaffForm>([&](ComPtr<IServerInterface>* out) {
                               *out = ComPtr<IServerInterface>(fake);
                               return S_OK;
                           }));
    window.show();
    ASSERT_EQ(window.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(window.Tree()->topLevelItem(0)->text(0), "Orvalis");

    auto* get = Control<QPushButton>(&window, IDC_GET);
    auto* set = Control<QPushButton>(&window, IDC_SET);
    auto* hint = Control<QLabel>(&window, IDC_HINT);
    ASSERT_TRUE(get && set && hint);
    EXPECT_FALSE(get->isEnabled());
    EXPECT_EQ(hint->text(), "IP Address, SNMP Community or SNMP Object Identifier field is empty.");

    // Typed key by key, so the buttons and hint follow each edit as the user would see them.
    QTest::keyClicks(Control<QLineEdit>(&window, IDC_HOST), "127.0.0.5");
    QTest::keyClicks(Control<QLineEdit>(&window, IDC_OBJECT_ID), ".1.3.6.1.2.1.1.5.0");
    EXPECT_TRUE(get->isEnabled());
    EXPECT_EQ(hint->text(), "");
    // Choosing read-only turns Set off and shows the read-only hint at once.
    Control<QRadioButton>(&window, IDC_ACCESS_READONLY)->click();
    EXPECT_FALSE(set->isEnabled());
    EXPECT_EQ(hint->text(), "Object Id is a read-only point");

    get->click();
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_VALUE)->text(), "core-switch-01");
    EXPECT_EQ(Control<QLabel>(&window, IDC_RESULT)->text(), "Succeeded");
    EXPECT_EQ(Control<QLabel>(&window, IDC_LAST_OBJECT_ID)->text(), ".1.3.6.1.2.1.1.5.0");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].host, "127.0.0.5");
    // With no version chosen in the window, the request carries version 1.
    EXPECT_EQ(fake->calls[0].version, 1);

    // An identifier that is not dotted numbers is told in the result, nothing is sent.
    auto* oid = Control<QLineEdit>(&window, IDC_OBJECT_ID);
    // Cleared first so the field holds only the new text instead of the name appended to the old
    // identifier.
    oid->clear();
    QTest::keyClicks(oid, "sysName.0");
    get->click();
    EXPECT_EQ(fake->calls.size(), 1u);
    EXPECT_TRUE(Control<QLabel>(&window, IDC_RESULT)->text().startsWith("The object identifier must be"));
}

TEST(TalkstaffWindowTest, SelectingAConfiguredTagFillsTheForm) {
    App();
    // Writes a store configuration with ports from 35800. The heartbeat device Pinger is left out
    // of the tree, which lists SNMP devices only.
    server::test::ServerEnv env(35800);
    server::test::DeviceSpec edge;
    edge.name = "Edge";
    edge.address = "127.0.0.5";
    edge.community = "private";
    edge.snmpVersion = 0;
    edge.tags.push_back(server::test::Tag("sysContact", ".1.3.6.1.2.1.1.4.0", DT_OCTETSTRING, ACC_READWRITE));
    auto upTime = server::test::Tag("sysUpTime", ".1.3.6.1.2.1.1.3.0", DT_TIMETICKS, ACC_READONLY);
    upTime.description = "Time since the agent started";
    edge.tags.push_back(upTime);
    server::test::DeviceSpec pinger;
    pinger.name = "Pinger";
    pinger.type = DEV_HEARTBEAT;
    env.WriteConfiguration({edge, pinger});

    auto* fake = new test::FakeServer;
    ComPtr<test::FakeServer> holder(fake);
    CTalkstaffDoc doc;
    ASSERT_TRUE(doc.Open());
    TalkstaffWindow window(doc, std::make_unique<CTalkstaffForm>([&](ComPtr<IServerInterface>* out) {
                               *out = ComPtr<IServerInterface>(fake);
                               return S_OK;
                           }));
    window.show();
    QTreeWidgetItem* root = window.Tree()->topLevelItem(0);
    ASSERT_EQ(root->childCount(), 1);  // SNMP devices only
    EXPECT_EQ(root->child(0)->text(0), "Edge");
    EXPECT_EQ(root->child(0)->childCount(), 2);

    // A device node changes nothing.
    window.Tree()->setCurrentItem(root->child(0));
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_HOST)->text(), "");
    // snmpVersion 0 appears as "V1" in the version combo, and the Get below sends it as version 0.
    ASSERT_TRUE(window.SelectTag("Edge", "sysUpTime"));
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_HOST)->text(), "127.0.0.5");
    EXPECT_EQ(Control<QComboBox>(&window, IDC_COMMUNITY)->currentText(), "private");
    EXPECT_EQ(Control<QComboBox>(&window, IDC_VERSION)->currentText(), "V1");
    EXPECT_EQ(Control<QComboBox>(&window, IDC_DATA_TYPE)->currentText(), "Time Ticks");
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_OBJECT_ID)->text(), ".1.3.6.1.2.1.1.3.0");
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_NAME)->text(), "sysUpTime");
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_DESCRIPTION)->text(), "Time since the agent started");
    EXPECT_TRUE(Control<QRadioButton>(&window, IDC_ACCESS_READONLY)->isChecked());
    EXPECT_FALSE(Control<QPushButton>(&window, IDC_SET)->isEnabled());
    EXPECT_EQ(Control<QLabel>(&window, IDC_HINT)->text(), "Object Id is a read-only point");

    Control<QPushButton>(&window, IDC_GET)->click();
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].version, 0);
    EXPECT_EQ(fake->calls[0].community, "private");
    // The screenshot is taken after the Get, so it shows the form holding an answer.
    std::filesystem::create_directories(TALKSTAFF_SHOT_DIR);
    window.grab().save(QString(TALKSTAFF_SHOT_DIR) + "/talkstaff.png");

    // Switching to a read-write tag turns Set back on and clears the last identifier the Get left.
    ASSERT_TRUE(window.SelectTag("Edge", "sysContact"));
    EXPECT_TRUE(Control<QPushButton>(&window, IDC_SET)->isEnabled());
    EXPECT_EQ(Control<QLabel>(&window, IDC_LAST_OBJECT_ID)->text(), "");
}

}  // namespace
}  // namespace orvalis::communicator::ui
