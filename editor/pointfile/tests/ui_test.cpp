// The Qt side offscreen: the entry points the main window calls, with their message boxes and
// file dialogs answered through hooks, and the "Import Templates" dialog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "editor/pointfile/commands.h"
#include "editor/pointfile/tests/pointfile_fixture.h"
#include "editor/pointfile/ui/import_templates_dialog.h"
#include "editor/pointfile/ui/pointfile_commands.h"

namespace fs = std::filesystem;

namespace orvalis::pointfile::test {
namespace {

using ::testing::HasSubstr;
using ui::CImportTemplates;
using ui::Hooks;

// One QApplication for the whole test binary, made on first use. The offscreen platform is chosen
// only when QT_QPA_PLATFORM is not already set, since setenv's last argument is 0. argc and argv
// are static because QApplication keeps referring to them for its lifetime.
QApplication* App() {
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "pointfile_ui_test";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

// One call of the ask hook, kept so that the tests can check the icon, text and buttons of each
// message box.
struct Asked {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Saves a picture of a widget at 1280x800 when ORVALIS_SCREENSHOTS names a folder.
void Screenshot(QWidget* widget, const char* name) {
    // Without the variable the widget is never shown, so normal test runs produce no pictures.
    const char* dir = ::getenv("ORVALIS_SCREENSHOTS");
    if (!dir)
        return;
    // Shown and given an event pass, so that layout is done before grab.
    widget->show();
    QApplication::processEvents();
    widget->grab().save(QString(dir) + "/" + name + ".png");
}

// The hooks stand in for every message box and file dialog. Each question is recorded and answered
// with answer, and each file dialog is recorded and returns file.
TEST_F(PointFileTest, TreeCommandsThroughTheirDialogs) {
    App();
    auto device = NewDevice("Dev");
    AddTag(device.Get(),
           {"sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READONLY, -1, 0, 0, 5, "Name"});
    AddTag(Derived(device.Get()).Get(),
           {"two", "var a = 1;\nreturn a + 1;", DT_LONG, ACC_READONLY, 0, 0, 0, 5, "multi-line equation"});

    std::vector<Asked> asked;
    std::vector<std::pair<FileDialogSpec, bool>> dialogs;
    QString file = QString::fromStdString(Path("tags.csv"));
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    Hooks hooks;
    hooks.ask = [&](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        asked.push_back({icon, text, buttons});
        return answer;
    };
    hooks.chooseFiles = [&](const FileDialogSpec& spec, bool save, bool) {
        dialogs.emplace_back(spec, save);
        return QStringList{file};
    };

    // Export asks for a save file in the data folder, then warns once about what the file cannot
    // hold. The Yes answer lets it write the file anyway.
    EXPECT_TRUE(ui::ExportItems(nullptr, store_.Get(), device.Get(), hooks));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].second);
    EXPECT_EQ(dialogs[0].first.folder, DataDir() + "/");
    ASSERT_EQ(asked.size(), 1u);  // the multi-line equation
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_THAT(asked[0].text.toStdString(),
                HasSubstr("UserDefined.two: the equation contains a line break"));
    EXPECT_TRUE(fs::exists(Path("tags.csv")));
    // No override cursor may be left once the command returns.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    auto copy = NewDevice("Copy");
    // Import opens a file dialog with save false and reads the file just written.
    EXPECT_TRUE(ui::ImportItem(nullptr, store_.Get(), copy.Get(), hooks));
    EXPECT_FALSE(dialogs.back().second);
    EXPECT_EQ(CountAllTags(copy.Get()), 3);  // sysName and the cut equation's two lines
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // A file of the wrong kind: "Invalid Data Format" with an OK button.
    WriteBytes(Path("derived.csv"), "## Kiteform V3.00(DERIVED)\n");
    file = QString::fromStdString(Path("derived.csv"));
    asked.clear();
    // A derived file does not fit the device itself. The import returns false, shows the first
    // line of the file and offers only OK.
    EXPECT_FALSE(ui::ImportItem(nullptr, store_.Get(), copy.Get(), hooks));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith("Invalid Data Format\n\nLine 1 is \"## Kiteform V3.00(DERIVED)\""));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);

    // The automatic import asks first.
    WriteBytes(TemplateDir() + "/Ups.csv",
               "## Kiteform V2.10\nupsOutput,,.1.3.6.1.2.1.33.1.4.1,0,1,1,1,Output\n");
    auto ups = NewDevice("Ups1");
    ups->put_Device(Bstr("Ups"));
    asked.clear();
    answer = QMessageBox::No;
    // The automatic import for a new Ups device asks first. No imports nothing and returns false.
    EXPECT_FALSE(ui::OfferTemplateImport(nullptr, store_.Get(), ups.Get(), true, hooks));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Auto Import Tags for Device: Ups");
    EXPECT_EQ(asked[0].icon, QMessageBox::Question);
    answer = QMessageBox::Yes;
    asked.clear();
    // With Yes the template is imported, and a second, informational box reports the counts.
    EXPECT_TRUE(ui::OfferTemplateImport(nullptr, store_.Get(), ups.Get(), true, hooks));
    EXPECT_EQ(CountAllTags(ups.Get()), 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "Imported \"Ups.csv\" into Ups1: 1 tag added, 0 replaced, 0 skipped.");
    EXPECT_EQ(asked[1].icon, QMessageBox::Information);

    // Imported again: the question names the tag that is there, and Cancel changes nothing.
    file = QString::fromStdString(TemplateDir() + "/Ups.csv");
    asked.clear();
    answer = QMessageBox::Cancel;
    // The template's tag is already there, so the import asks with Yes, No and Cancel. Cancel
    // returns false and adds nothing.
    EXPECT_FALSE(ui::ImportItem(nullptr, store_.Get(), ups.Get(), hooks));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("upsOutput"));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // For screenshots only: the recorded question is rebuilt as a real box, since the hook took
    // its place.
    if (::getenv("ORVALIS_SCREENSHOTS")) {
        QMessageBox box(QMessageBox::Question, "Kiteform", asked[0].text, asked[0].buttons);
        Screenshot(&box, "pointfile-replace-question");
    }

    // Builds the lossy-export warning from a collected plan, also for a screenshot only.
    if (::getenv("ORVALIS_SCREENSHOTS")) {
        ExportPlan plan;
        ASSERT_EQ(CollectExport(device.Get(), ConfiguredCodePage(), &plan), S_OK);
        QMessageBox box(QMessageBox::Warning, "Kiteform",
                        QString::fromStdString(LossyExportQuestion(plan.lossy)),
                        QMessageBox::Yes | QMessageBox::No);
        Screenshot(&box, "pointfile-lossy-question");
    }
}

// The file dialog hook also checks how Add opens it: an open dialog, several files allowed, and
// the template filter.
TEST_F(PointFileTest, ImportTemplatesDialog) {
    App();
    fs::create_directories(Path("new"));
    WriteBytes(Path("new/Ups.csv"), "new ups\n");
    WriteBytes(Path("new/Switch.csv"), "new switch\n");
    WriteBytes(Path("new/Extra.csv"), "extra\n");
    WriteBytes(TemplateDir() + "/Ups.csv", "old ups\n");

    std::vector<Asked> asked;
    QStringList chosen = {
        QString::fromStdString(Path("new/Ups.csv")), QString::fromStdString(Path("new/Switch.csv")),
        QString::fromStdString(Path("new/UPS.CSV")), QString::fromStdString(Path("new/Extra.csv"))};
    Hooks hooks;
    hooks.ask = [&](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        asked.push_back({icon, text, buttons});
        return QMessageBox::No;
    };
    hooks.chooseFiles = [&](const FileDialogSpec& spec, bool save, bool multiple) {
        EXPECT_FALSE(save);
        EXPECT_TRUE(multiple);
        EXPECT_EQ(spec.filter, "Device Templates (*.csv)");
        return chosen;
    };

    CImportTemplates dialog(QString::fromStdString(TemplateDir()), hooks);
    EXPECT_EQ(dialog.windowTitle(), "Import Templates");
    // Prompt is the default choice. With an empty list and no row, Import and Delete start
    // disabled.
    EXPECT_TRUE(dialog.ChoiceButton(IfFileExists::Prompt)->isChecked());
    EXPECT_FALSE(dialog.ImportButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());

    dialog.AddButton()->click();
    ASSERT_EQ(dialog.ListWidget()->count(), 3);  // UPS.CSV is Ups.csv again
    EXPECT_TRUE(dialog.ImportButton()->isEnabled());
    // Row 2 is Extra.csv. The Delete below removes it, so it is never copied.
    dialog.ListWidget()->setCurrentRow(2);
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());
    Screenshot(&dialog, "pointfile-import-templates");
    dialog.DeleteButton()->click();
    EXPECT_EQ(dialog.ListWidget()->count(), 2);

    // Under Prompt the existing Ups.csv brings the one question, answered No, so it keeps its old
    // contents while Switch.csv is copied. The dialog still closes as accepted.
    dialog.ImportButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text.toStdString(),
              "File " + TemplateDir() + "/Ups.csv already exists do you want to over write it?");
    EXPECT_EQ(ReadBytes(TemplateDir() + "/Ups.csv"), "old ups\n");
    EXPECT_EQ(ReadBytes(TemplateDir() + "/Switch.csv"), "new switch\n");
    EXPECT_FALSE(fs::exists(TemplateDir() + "/Extra.csv"));

    // Reset empties the list; Over Write copies without asking.
    CImportTemplates again(QString::fromStdString(TemplateDir()), hooks);
    again.AddButton()->click();
    again.ResetButton()->click();
    EXPECT_EQ(again.ListWidget()->count(), 0);
    EXPECT_FALSE(again.ImportButton()->isEnabled());
    chosen = {QString::fromStdString(Path("new/Ups.csv"))};
    again.AddButton()->click();
    // Clicked like a user would. With OverWrite the existing Ups.csv is replaced without a
    // question.
    again.ChoiceButton(IfFileExists::OverWrite)->click();
    asked.clear();
    again.ImportButton()->click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ReadBytes(TemplateDir() + "/Ups.csv"), "new ups\n");
}

}  // namespace
}  // namespace orvalis::pointfile::test
