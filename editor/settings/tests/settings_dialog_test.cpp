// The "Kestrel OPC Server Settings" dialog: what it shows of the values, the run-mode buttons
// and the OK checks that keep it open.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "editor/settings/ui/server_settings_dialog.h"
#include "platform/testing/qt_test_main.h"

namespace orvalis::editor::settings::test {
namespace {

using orvalis::testing::Screenshot;

class DialogTest : public ::testing::Test {
  protected:
    // Answers every message with Ok and records its text in `asked`, so a test can check which
    // messages OK raised without a real message box.
    ui::Asker Recorder() {
        return [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked.push_back(text.toStdString());
            return QMessageBox::Ok;
        };
    }
    template <class W>
    static W* Find(QWidget& dialog, const char* name) {
        // Looks controls up by their resource-number object names; EXPECT is used because ASSERT
        // cannot be used in a function that returns a pointer.
        W* w = dialog.findChild<W*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    std::vector<std::string> asked;
};

TEST_F(DialogTest, ShowsTheValuesAndTheModeDecidesAutoShutdown) {
    ServerSettingsValues v;
    v.runMode = kRunModeService;
    // Per the check on edit1014 below, the value made from "250" shows as 100.
    v.maxThreads = MaxThreadsFromText("250");
    v.traceLevel = 2;
    v.traceComCalls = true;
    v.traceFilePath = "/var/log/opc.trc";
    v.baseUdpPort = 28500;
    v.scanRate = 500;
    v.keepAlive = true;
    ui::CSnmpDlg dialog(v, Recorder());
    EXPECT_EQ(dialog.windowTitle(), "Kestrel OPC Server Settings");
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1014")->text(), "100");
    // Trace level 2 selects the third of the five entries, "Group".
    EXPECT_EQ(Find<QComboBox>(dialog, "combo1188")->currentText(), "Group");
    EXPECT_EQ(Find<QComboBox>(dialog, "combo1188")->count(), 5);
    EXPECT_TRUE(Find<QCheckBox>(dialog, "check1118")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1016")->text(), "/var/log/opc.trc");
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1017")->text(), "28500");
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1013")->text(), "500");
    EXPECT_TRUE(Find<QRadioButton>(dialog, "radio1183")->isChecked());
    auto* keepAlive = Find<QCheckBox>(dialog, "check1115");
    // Service mode disables auto shutdown (keep-alive) when the dialog is built.
    EXPECT_FALSE(keepAlive->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>(dialog, "check4")->isHidden());
    Screenshot(&dialog, "server_settings.png");

    // click() emits clicked, which runs ModeChosen(false): runMode becomes application and
    // keep-alive is enabled.
    Find<QRadioButton>(dialog, "radio1194")->click();
    EXPECT_TRUE(keepAlive->isEnabled());
    keepAlive->setChecked(false);
    // Stands in for the file dialog: "/var/log/opc.trc" comes back as "/var/log/opc.trc.new".
    dialog.browse = [](QWidget*, const QString& start) { return start + ".new"; };
    Find<QPushButton>(dialog, "button3")->click();
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1016")->text(), "/var/log/opc.trc.new");
    // An empty answer means cancelled and leaves the field as it was, here empty.
    dialog.browse = [](QWidget*, const QString&) { return QString(); };  // cancelled
    Find<QPushButton>(dialog, "button5")->click();
    EXPECT_EQ(Find<QLineEdit>(dialog, "edit1018")->text(), "");

    // An empty `asked` after accept means that no check raised a message.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(asked.empty());
    // The run mode follows the radio click, not the value the dialog was built with.
    EXPECT_EQ(dialog.Values().runMode, kRunModeApplication);
    EXPECT_EQ(dialog.Values().traceFilePath, "/var/log/opc.trc.new");
    EXPECT_EQ(dialog.Values().traceLevel, 2);
    EXPECT_FALSE(dialog.Values().keepAlive);
}

TEST_F(DialogTest, FailedChecksKeepTheDialogOpen) {
    struct Case {
        const char* field;
        const char* text;
        std::string message;
    };
    // 28240 lies just below the range that the message names; the trailing spaces of the thread
    // message are part of the expected text.
    const Case cases[] = {
        {"edit1017", "28240", "Please enter an integer between 28241 and 29894."},
        {"edit1017", "port", "Please enter an integer."},
        {"edit1014", "0", "Maximum number of threads must be in range from 1 to 100   "},
        {"edit1014", "101", "Maximum number of threads must be in range from 1 to 100   "},
        {"edit1013", "fast", "Please enter an integer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        asked.clear();
        // A fresh dialog for each case, so that edits do not carry over; only the named field
        // changes, so the defaults must pass every other check for exactly one message to come.
        ui::CSnmpDlg dialog(ServerSettingsValues{}, Recorder());
        Find<QLineEdit>(dialog, c.field)->setText(c.text);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // The texts "port" and "fast" fail in ReadNumber with the integer message; the
        // out-of-range numbers fail in CheckServerSettings.
        EXPECT_EQ(asked, std::vector<std::string>{c.message});
    }
}

TEST_F(DialogTest, AStoredTraceLevelOutsideTheListIsKept) {
    ServerSettingsValues v;
    v.traceLevel = 9;
    ui::CSnmpDlg dialog(v, Recorder());
    // Level 9 is past the five entries, so nothing is selected.
    EXPECT_EQ(Find<QComboBox>(dialog, "combo1188")->currentIndex(), -1);
    dialog.accept();
    // With index -1, accept leaves the stored level as it is.
    EXPECT_EQ(dialog.Values().traceLevel, 9);
}

}  // namespace
}  // namespace orvalis::editor::settings::test

int main(int argc, char** argv) {
    return orvalis::testing::RunQtTests(argc, argv, "orvalis-settings");
}
