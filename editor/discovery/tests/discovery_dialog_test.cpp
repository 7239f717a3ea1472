// The "Search Network" dialog offscreen without a server: Begin's checks in their order, the end
// address following the start address, the remembered range, and a search asked for while the
// server cannot be reached. A screenshot of the dialog is written when ORVALIS_SCREENSHOTS names a
// folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>

#include "editor/discovery/ui/search_network_dialog.h"
#include "platform/testing/temp_hives.h"

namespace orvalis::editor::discovery::ui {
namespace {

QApplication* App() {
    static int argc = 1;
    static char name[] = "editor_discovery_dialog_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
    return qApp;
}

void Type(CIpAddressEdit* edit, const QString& address) {
    const QStringList parts = address.split('.');
    for (int i = 0; i < 4; ++i) {
        edit->Field(i)->setText(parts.value(i));
        emit edit->Field(i)->textEdited(parts.value(i));
    }
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt's runtime folder stays inside the test's own folder.
        const auto runtime = hives.Dir() / "run";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        App();
    }
    std::unique_ptr<CNetWorkSearchDlg> Dialog() {
        SearchDialogContext context;
        context.templateFolder = (hives.Dir() / "no-templates").string();
        context.list.AddCurrent("10.0.0.5", "Router");
        context.tell = [this](const std::string& text) { told.push_back(text); };
        context.remind = [this] {
            ++reminders;
            return 0;
        };
        return std::make_unique<CNetWorkSearchDlg>(nullptr, std::move(context));
    }
    orvalis::testing::TempHives hives{"orvalis-discovery-dialog"};
    std::vector<std::string> told;
    int reminders = 0;
};

TEST_F(DialogTest, BeginRefusesBadFieldsWithTheirMessagesAndAsksNothing) {
    Remember({});
    auto dialog = Dialog();
    EXPECT_EQ(dialog->StartEdit()->Text(), "0.0.0.0");
    EXPECT_EQ(dialog->TimeOutEdit()->text(), "1000");
    EXPECT_EQ(dialog->CommunityEdit()->text(), "public");
    struct Case {
        QString start, end, timeOut, community;
        std::string message;
    };
    const std::string range = "Please enter an integer between 1000 and 4000.";
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.9", "999", "public", range},
        {"10.0.0.1", "10.0.0.9", "4001", "public", range},
        {"10.0.0.1", "10.0.0.9", "", "public", range},
        {"", "10.0.0.9", "1000", "public", "Enter valid IP Address"},
        {"10.0.0.1", "", "1000", "public", "Enter valid IP Address"},
        {"0.0.0.0", "10.0.0.9", "1000", "public", "Enter valid IP Address"},
        {"10.0.1.1", "10.0.0.9", "1000", "public", "Invalid IP Address Range"},
        {"10.0.0.1", "10.0.0.9", "1000", "", "Enter valid Community"},
    };
    for (const Case& c : cases) {
        told.clear();
        Type(dialog->StartEdit(), c.start);
        Type(dialog->EndEdit(), c.end);  // after the start: typing the start raises the end
        dialog->TimeOutEdit()->setText(c.timeOut);
        dialog->CommunityEdit()->setText(c.community);
        dialog->BeginButton()->click();
        ASSERT_EQ(told.size(), 1u) << c.message;
        EXPECT_EQ(told[0], c.message);
        EXPECT_FALSE(dialog->Searching());
    }
    EXPECT_EQ(reminders, 0);
    // Passing fields with no server: the user is told and the dialog goes on.
    told.clear();
    Type(dialog->StartEdit(), "10.0.0.1");
    Type(dialog->EndEdit(), "10.0.0.9");
    dialog->TimeOutEdit()->setText("2000");
    dialog->CommunityEdit()->setText("public");
    dialog->BeginButton()->click();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("OPC server cannot be reached"), std::string::npos) << told[0];
    EXPECT_FALSE(dialog->Searching());
    EXPECT_TRUE(dialog->BeginButton()->isEnabled());
    // The range is remembered for the next opening.
    auto next = Dialog();
    EXPECT_EQ(next->StartEdit()->Text(), "10.0.0.1");
    EXPECT_EQ(next->EndEdit()->Text(), "10.0.0.9");
    EXPECT_EQ(next->Current()->rowCount(), 1);
    EXPECT_EQ(next->Current()->item(0, 1)->text(), "Router");
}

TEST_F(DialogTest, TypingTheStartRaisesTheEndOctetByOctet) {
    auto dialog = Dialog();
    Type(dialog->EndEdit(), "10.0.0.9");
    Type(dialog->StartEdit(), "10.0.5.1");
    EXPECT_EQ(dialog->EndEdit()->Text(), "10.0.5.9");
    // Editing one field of the start is enough.
    dialog->StartEdit()->Field(3)->setText("20");
    emit dialog->StartEdit()->Field(3)->textEdited("20");
    EXPECT_EQ(dialog->EndEdit()->Text(), "10.0.5.20");
    // A lower end typed afterwards stays as typed (Begin then refuses the range).
    Type(dialog->EndEdit(), "10.0.0.1");
    EXPECT_EQ(dialog->EndEdit()->Text(), "10.0.0.1");
}

TEST_F(DialogTest, Screenshot) {
    const char* folder = std::getenv("ORVALIS_SCREENSHOTS");
    if (!folder)
        GTEST_SKIP() << "set ORVALIS_SCREENSHOTS to a folder to write the dialog's picture";
    Remember({{192, 168, 10, 1}, {192, 168, 10, 255}});
    auto dialog = Dialog();
    dialog->show();
    QApplication::processEvents();
    dialog->grab().save(QString(folder) + "/search_network.png");
}

}  // namespace
}  // namespace orvalis::editor::discovery::ui
