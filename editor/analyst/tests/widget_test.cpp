// The four dialogs offscreen as a user meets them, opened for generated tags: what they show, the
// values they refuse, and what OK writes into the tags. With ORVALIS_SCREENSHOTS set, each
// dialog is also saved as a picture there.

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "editor/analyst/equations.h"
#include "editor/analyst/settings.h"
#include "editor/analyst/tests/analyst_fixture.h"
#include "editor/analyst/ui/analyst_dialogs.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/ui/message_box.h"
#include "platform/testing/qt_test_main.h"

namespace orvalis::editor::analyst::test {
namespace {

using dialogs::GetText;
using dialogs::test::Tag;

using orvalis::testing::Screenshot;
using orvalis::testing::WhenModal;

// Opens each analyst dialog offscreen through ui::RunTagProperties on a four-port switch generated
// in SetUp. WhenModal is given a callback that acts on the modal dialog once it is shown, so each
// test sets it before the call that opens the dialog. Labels, Type and Press drive the dialog by
// finding its child widgets. Message boxes land in m_messages through a hook installed in SetUp
// and removed in TearDown. RunTagProperties returns 1 after an accepted OK and 0 after Close or
// Cancel.
QStringList Labels(QWidget* w) {
    QStringList texts;
    for (QLabel* label : w->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

void Type(QWidget* w, const char* name, const QString& text) {
    // The edit is found by object name, such as IDC_GREEN. A failed ASSERT here returns from this
    // helper only, not from the test.
    auto* edit = w->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_TRUE(edit) << name;
    // Selecting first makes the typed keys replace the old value instead of appending to it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void Press(QWidget* w, QDialogButtonBox::StandardButton which) {
    // Only the first button box in the dialog is used.
    QTest::mouseClick(w->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

class AnalystWidgetTest : public AnalystTest {
  protected:
    void SetUp() override {
        // Refusals are recorded as text instead of opening real message boxes, so the order of
        // messages can be checked.
        dialogs::SetMessageHook(
            [this](dialogs::MessageIcon, const std::string& text) { m_messages.push_back(text); });
        m_switch = MakeSwitch({"Sw1", Range(1, 4)});
        m_analyst = Analyst(m_switch.Get());
        Generate(m_analyst.Get(), m_switch.Get(), Recorder());
    }
    // Clearing the hook keeps later tests from writing into a destroyed fixture.
    void TearDown() override { dialogs::SetMessageHook(nullptr); }

    int Open(const std::string& tagName) {
        return ui::RunTagProperties(nullptr, m_analyst.Get(), Tag(m_analyst.Get(), tagName).Get(),
                                    Recorder());
    }

    ComPtr<IDevice> m_switch;
    ComPtr<IDevice> m_analyst;
};

TEST_F(AnalystWidgetTest, PortDialogsInformAndChangeNothing) {
    QStringList shown;
    WhenModal([&](QWidget* w) {
        shown = Labels(w);
        EXPECT_EQ(w->windowTitle(), "Port Bandwidth Utilization");
        Screenshot(w, "port_bw_util_percent.png");
        Press(w, QDialogButtonBox::Close);
    });
    // Port dialogs only inform and offer Close, so the result is 0.
    EXPECT_EQ(Open("buPctIn.02"), 0);
    EXPECT_TRUE(
        shown.contains("This tag calculates the bandwidth utilization of port 2 as a percentage.  A 30 point "
                       "moving average is applied to this tag."));

    WhenModal([&](QWidget* w) {
        shown = Labels(w);
        EXPECT_EQ(w->windowTitle(), "Port Status");
        Screenshot(w, "port_status.png");
        Press(w, QDialogButtonBox::Close);
    });
    EXPECT_EQ(Open("buStat.04"), 0);
    EXPECT_TRUE(shown.contains(" 15% or less bandwidth utilization is Yellow (1)"));
    EXPECT_TRUE(shown.contains("Otherwise, the status is Red (2)."));
}

TEST_F(AnalystWidgetTest, SwitchStatusRefusesYellowBelowGreenThenWrites) {
    ComPtr<IQueryItem> sw = Tag(m_analyst.Get(), "switchBUStat");
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->findChild<QLineEdit*>("IDC_GREEN")->text(), "10");
        EXPECT_EQ(w->findChild<QLineEdit*>("IDC_YELLOW")->text(), "15");
        EXPECT_EQ(w->findChild<QLineEdit*>("IDC_POINTS")->text(), "30");
        // Green 20 above yellow 19 is refused with the order message. Next, 201 points with yellow
        // 20 is refused only for the points, since equal thresholds pass. Finally 12 points is
        // accepted. This yields exactly two messages.
        Type(w, "IDC_GREEN", "20");
        Type(w, "IDC_YELLOW", "19");
        Type(w, "IDC_EXCLUSION", " 2, 3 ");
        Screenshot(w, "switch_status.png");
        Press(w, QDialogButtonBox::Ok);
        // A refused OK keeps the dialog open for another try.
        EXPECT_TRUE(w->isVisible());  // refused, still open
        Type(w, "IDC_POINTS", "201");
        Type(w, "IDC_YELLOW", "20");
        Press(w, QDialogButtonBox::Ok);
        EXPECT_TRUE(w->isVisible());
        Type(w, "IDC_POINTS", "12");
        Press(w, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(ui::RunTagProperties(nullptr, m_analyst.Get(), sw.Get(), Recorder()), 1);
    EXPECT_EQ(m_messages,
              (std::vector<std::string>{
                  "The Green value should be less than the Yellow value.\n Please enter new values.",
                  "Please enter an integer between 1 and 200."}));
    const SwitchSettings now = ReadSwitchSettings(m_analyst.Get(), sw.Get());
    EXPECT_EQ(now.green, 20);
    EXPECT_EQ(now.yellow, 20);
    EXPECT_EQ(now.points, 12);
    // The padded exclusion " 2, 3 " is stored trimmed and excludes ports 2 and 3 out of 4.
    EXPECT_EQ(GetText(sw.Get(), &IQueryItem::get_ObjectId), SwitchStatusEquation("2, 3", 4, {2, 3}));
}

TEST_F(AnalystWidgetTest, CancelAndAClosingCommentChangeNothing) {
    ComPtr<IQueryItem> sw = Tag(m_analyst.Get(), "switchBUStat");
    const std::string before = GetText(sw.Get(), &IQueryItem::get_ObjectId);
    WhenModal([&](QWidget* w) {
        Type(w, "IDC_EXCLUSION", "1*/x=");
        Press(w, QDialogButtonBox::Ok);
        EXPECT_TRUE(w->isVisible());
        Press(w, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(ui::RunTagProperties(nullptr, m_analyst.Get(), sw.Get(), Recorder()), 0);
    EXPECT_EQ(GetText(sw.Get(), &IQueryItem::get_ObjectId), before);
}

TEST_F(AnalystWidgetTest, SwitchUtilizationSetsEveryPercentTag) {
    ComPtr<IQueryItem> total = dialogs::test::NewTag(m_analyst.Get(), "switchBUPct", "return 0;");
    // The tag's type is set directly so that the switch utilization dialog opens for it.
    total->put_Type(3);  // PT_SWITCH_PERCENT, from an older configuration
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Switch Bandwidth Utilization");
        // 0 points is below the allowed range, so OK is refused.
        Type(w, "IDC_POINTS", "0");
        Press(w, QDialogButtonBox::Ok);
        EXPECT_TRUE(w->isVisible());
        Type(w, "IDC_POINTS", "200");
        Screenshot(w, "switch_utilization.png");
        Press(w, QDialogButtonBox::Ok);
    });
    // Accepting 200 points writes them to the switch tag and to every percent tag; the last port's
    // outbound tag is checked.
    EXPECT_EQ(Open("switchBUPct"), 1);
    EXPECT_EQ(ReadSwitchSettings(m_analyst.Get(), total.Get()).points, 200);
    EXPECT_EQ(ReadPercentInfo(Tag(m_analyst.Get(), "buPctOut.04").Get()).points, 200);
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
