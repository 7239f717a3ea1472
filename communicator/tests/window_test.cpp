// The communicator's window offscreen: the controls carry their numbers, the buttons follow the
// fields as they are typed, a press shows the server's answer; a screenshot of the form is kept.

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

namespace orvalis::communicator::ui {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "communicator_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

template <class W>
W* Control(QWidget* window, int id) {
    return window->findChild<W*>(QString::number(id));
}

TEST(TalkstaffWindowTest, TypingEnablesTheButtonsAndAPressShowsTheAnswer) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's runtime folder stays in the build folder, not in /tmp.
    const std::filesystem::path runtime = std::filesystem::path(TALKSTAFF_SHOT_DIR) / "qt-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    App();
    auto* fake = new test::FakeServer;
    ComPtr<test::FakeServer> holder(fake);
    fake->reply = Variant("core-switch-01");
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

    QTest::keyClicks(Control<QLineEdit>(&window, IDC_HOST), "127.0.0.5");
    QTest::keyClicks(Control<QLineEdit>(&window, IDC_OBJECT_ID), ".1.3.6.1.2.1.1.5.0");
    EXPECT_TRUE(get->isEnabled());
    EXPECT_EQ(hint->text(), "");
    Control<QRadioButton>(&window, IDC_ACCESS_READONLY)->click();
    EXPECT_FALSE(set->isEnabled());
    EXPECT_EQ(hint->text(), "Object Id is a read-only point");

    get->click();
    EXPECT_EQ(Control<QLineEdit>(&window, IDC_VALUE)->text(), "core-switch-01");
    EXPECT_EQ(Control<QLabel>(&window, IDC_RESULT)->text(), "Succeeded");
    EXPECT_EQ(Control<QLabel>(&window, IDC_LAST_OBJECT_ID)->text(), ".1.3.6.1.2.1.1.5.0");
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].host, "127.0.0.5");
    EXPECT_EQ(fake->calls[0].version, 1);

    // An identifier that is not dotted numbers is told in the result, nothing is sent.
    auto* oid = Control<QLineEdit>(&window, IDC_OBJECT_ID);
    oid->clear();
    QTest::keyClicks(oid, "sysName.0");
    get->click();
    EXPECT_EQ(fake->calls.size(), 1u);
    EXPECT_TRUE(Control<QLabel>(&window, IDC_RESULT)->text().startsWith("The object identifier must be"));

    std::filesystem::create_directories(TALKSTAFF_SHOT_DIR);
    window.grab().save(QString(TALKSTAFF_SHOT_DIR) + "/talkstaff.png");
}

}  // namespace
}  // namespace orvalis::communicator::ui
