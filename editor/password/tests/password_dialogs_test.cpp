// The password dialogs offscreen: the start-up prompt and the change dialog as a user meets them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "editor/password/password_hash.h"
#include "editor/password/ui/password_dialogs.h"
#include "platform/testing/qt_test_main.h"

namespace orvalis::editor::password::test {
namespace {

// Written out as text so the tests check the value itself.
constexpr const char* kSentinel = "X^^^^K^^^^^P";

// Once a modal dialog is open, `act` runs on it (from a fresh event).
void WhenModal(std::function<void(QDialog*)> act) {
    // The dialog's exec blocks the call under test, so the action has to come from the event loop.
    // The timer polls every 10 ms until a modal QDialog is active, then deletes itself.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        // Posted as a fresh event so the action runs after the dialog's exec has started its loop.
        QTimer::singleShot(0, [dialog, act] { act(dialog); });
    });
    timer->start();
}

// Fails the test by name when the dialog has no such field; the caller then gets null.
QLineEdit* Edit(QDialog* d, const char* name) {
    auto* e = d->findChild<QLineEdit*>(name);
    EXPECT_TRUE(e) << name;
    return e;
}

using orvalis::testing::Screenshot;

class DialogsTest : public ::testing::Test {
  protected:
    // Stands in for message boxes: records each text and icon and answers Ok, so no box blocks the
    // test.
    ui::Asker Recorder() {
        return [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons) {
            asked.push_back(text.toStdString());
            icons.push_back(icon);
            return QMessageBox::Ok;
        };
    }
    std::vector<std::string> asked;
    std::vector<QMessageBox::Icon> icons;
};

TEST_F(DialogsTest, StartUpAsksOnlyWhenAPasswordIsSet) {
    CEditorPassword none;
    none.Reset(kSentinel);
    // A locked check would open a dialog that nothing answers, so returning here proves no dialog
    // was shown.
    EXPECT_TRUE(ui::StartupCheck(none, Recorder()));  // no dialog: it would hang here
    EXPECT_TRUE(asked.empty());

    CEditorPassword locked;
    locked.Reset(HashPassword("alpha"));
    struct Case {
        const char* typed;
        bool ok;  // OK pressed, else the dialog is closed
        bool starts;
    };
    // Cases: the right password, the wrong case, and the right text with the dialog cancelled.
    for (const Case c :
         {Case{"alpha", true, true}, Case{"Alpha", true, false}, Case{"alpha", false, false}}) {
        asked.clear();
        WhenModal([c](QDialog* d) {
            EXPECT_EQ(d->objectName(), "dialog161");
            EXPECT_EQ(d->windowTitle(), "Password");
            QLineEdit* edit = Edit(d, "edit1075");
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
            edit->setText(c.typed);
            Screenshot(d, "password.png");
            c.ok ? d->accept() : d->reject();
        });
        // Cancelling counts as failure and shows the same "Incorrect Password!" message.
        EXPECT_EQ(ui::StartupCheck(locked, Recorder()), c.starts) << c.typed << c.ok;
        EXPECT_EQ(asked,
                  c.starts ? std::vector<std::string>{} : std::vector<std::string>{"Incorrect Password!"});
        if (!c.starts) {
            EXPECT_EQ(icons.back(), QMessageBox::Critical);
        }
    }
}

TEST_F(DialogsTest, ChangeDialogKeepsItsFieldsOnAnErrorAndSetsOnOk) {
    CEditorPassword p;
    p.Reset(kSentinel);
    WhenModal([this](QDialog* d) {
        EXPECT_EQ(d->objectName(), "dialog162");
        EXPECT_EQ(d->windowTitle(), "Change Password");
        EXPECT_EQ(Edit(d, "edit1077")->text(), kSentinel);  // no old password to type
        for (const char* name : {"edit1077", "edit1078", "edit1079"})
            EXPECT_EQ(Edit(d, name)->echoMode(), QLineEdit::Password);
        Edit(d, "edit1078")->setText(" beta ");
        Edit(d, "edit1079")->setText(" beta ");
        Screenshot(d, "change_password.png");
        // The confirmation " beta " is compared with the trimmed new text "beta".
        d->accept();  // the confirmation is compared untrimmed: refused
        // A refused OK leaves the dialog open with its fields, so the second accept retries with a
        // corrected confirmation.
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(asked, std::vector<std::string>{"Password Confirmation Error"});
        EXPECT_EQ(Edit(d, "edit1078")->text(), " beta ");
        Edit(d, "edit1079")->setText("beta");
        d->accept();
    });
    ui::ChangePassword(nullptr, p, Recorder());
    EXPECT_TRUE(p.Changed());
    EXPECT_TRUE(p.MatchesCurrent("beta"));

    // Removing asks for the current password first.
    asked.clear();
    WhenModal([this](QDialog* d) {
        // A password set in this run means the old field starts empty.
        EXPECT_EQ(Edit(d, "edit1077")->text(), "");
        d->findChild<QCheckBox*>("check1076")->setChecked(true);
        Edit(d, "edit1077")->setText("wrong");
        d->accept();
        EXPECT_EQ(asked, std::vector<std::string>{"Incorrect Old Password!"});
        Edit(d, "edit1077")->setText("beta");
        d->accept();
    });
    ui::ChangePassword(nullptr, p, Recorder());
    EXPECT_EQ(p.CurrentValue(), kSentinel);
    // This run started with no password, so removing the new one restores the start-up value and
    // leaves nothing to store.
    EXPECT_FALSE(p.Changed());

    // Cancel changes nothing.
    WhenModal([](QDialog* d) {
        Edit(d, "edit1078")->setText("gamma");
        Edit(d, "edit1079")->setText("gamma");
        // The fields are filled but cancelled: the current value stays the sentinel.
        d->reject();
    });
    ui::ChangePassword(nullptr, p, Recorder());
    EXPECT_EQ(p.CurrentValue(), kSentinel);
}

}  // namespace
}  // namespace orvalis::editor::password::test

// RunQtTests sets up the Qt application the dialog tests need before running them.
int main(int argc, char** argv) {
    return orvalis::testing::RunQtTests(argc, argv, "orvalis-password");
}
