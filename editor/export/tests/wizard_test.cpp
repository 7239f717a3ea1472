// The wizard offscreen, its dialogs answered through hooks: both file targets end to end, the way
// back to page 1, and the printer target printing to PDF, checked with poppler's pdfinfo and
// pdftotext as a reader of the file would see it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPrinter>
#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <regex>

#include "editor/export/tests/export_fixture.h"
#include "editor/export/ui/print_export_wizard.h"
#include "platform/testing/command_output.h"

namespace fs = std::filesystem;

namespace orvalis::editor::exporting::test {
namespace {

using ui::CExportTergetPage;
using ui::CPrintExportWizard;
using ui::CSelectTargPg;
using ui::WizardHooks;

// A single QApplication serves the whole test binary and is created on first use. setenv with
// overwrite 0 keeps any platform already set in the environment, and otherwise selects offscreen
// so no display is needed.
QApplication* App() {
    static QApplication* app = [] {
        // argc and argv are static because QApplication keeps referring to them for as long as it
        // exists.
        static int argc = 1;
        static char name[] = "export_ui_test";
        static char* argv[] = {name, nullptr};
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return app;
}

// Saves a picture of a widget when ORVALIS_SCREENSHOTS names a folder.
void Screenshot(QWidget* widget, const char* name) {
    const char* dir = ::getenv("ORVALIS_SCREENSHOTS");
    if (!dir)
        return;
    // Pending events are processed first so the picture shows the widget's latest state.
    QApplication::processEvents();
    widget->grab().save(QString(dir) + "/" + name + ".png");
}

class WizardTest : public ExportTest {
  protected:
    void SetUp() override {
        // App comes first so that a QApplication exists before any wizard widget is made.
        App();
        ExportTest::SetUp();
        // Each question the wizard asks is recorded and answered with answer_, which is Yes unless
        // a test changes it.
        hooks_.ask = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked_.push_back(text);
            return answer_;
        };
        // Stands in for the save dialog. It keeps the filters and default suffix for later checks
        // and returns savePath_; an empty path acts as a cancel.
        hooks_.chooseSaveFile = [this](const QStringList& filters, const QString& suffix) {
            filters_ = filters;
            suffix_ = suffix;
            return QString::fromStdString(savePath_);
        };
        // No default printer unless a test replaces this hook. The fixed date keeps the
        // shared-name header equal to the expected file.
        hooks_.defaultPrinter = [] { return QString(); };
        hooks_.now = [] { return FixedDate(); };
    }

    std::unique_ptr<CPrintExportWizard> Open() {
        // The wizard is given a function rather than a device list, so each call reads the store
        // as it is at that moment.
        auto wizard = std::make_unique<CPrintExportWizard>([this] { return Devices(); }, hooks_);
        wizard->show();
        return wizard;
    }
    static CExportTergetPage* TargetPage(CPrintExportWizard& w) {
        // Page 0 is the target page and page 1 the tag page; both casts rely on that order.
        return static_cast<CExportTergetPage*>(w.page(0));
    }
    static CSelectTargPg* TagPage(CPrintExportWizard& w) { return static_cast<CSelectTargPg*>(w.page(1)); }
    static void Click(CPrintExportWizard& w, QWizard::WizardButton which) { w.button(which)->click(); }
    // Clicks a node's box in the tree widget, as the user does.
    static void Check(CPrintExportWizard& w, const QString& path) {
        // `path` is a slash-separated list of node texts below the root item. Each part is
        // searched among the current item's children, and a part that is not found leaves item
        // null for the assertion.
        QTreeWidgetItem* item = TagPage(w)->Tree()->topLevelItem(0);
        for (const QString& part : path.split('/')) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; item && i < item->childCount(); ++i)
                if (item->child(i)->text(0) == part)
                    next = item->child(i);
            item = next;
        }
        ASSERT_NE(item, nullptr) << path.toStdString();
        // The check state is flipped on the widget item, as a mouse click would, rather than
        // through the tree model.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }

    // State the hooks write and the tests read: questions asked, the answer given, the path the
    // save dialog returns, and the filters and suffix it was given.
    WizardHooks hooks_;
    std::vector<QString> asked_;
    QMessageBox::StandardButton answer_ = QMessageBox::Yes;
    std::string savePath_;
    QStringList filters_;
    QString suffix_;
};

TEST_F(WizardTest, TextFileAndSharedNameFileThroughBothPages) {
    BuildSmallConfig();
    struct Case {
        int target;
        const char* file;
        const char* expected;
    } cases[] = {{TARGET_TEXT_FILE, "out.txt", "switch1_listing.txt"},
                 {TARGET_CIMPLICITY, "out.csv", "switch1_shared_names.csv"}};
    for (const Case& c : cases) {
        auto wizard = Open();
        EXPECT_EQ(wizard->windowTitle(), "Export/Print Wizard");
        // Printer is the preselected target. A file target is chosen before Next, and Next then
        // calls the save dialog hook.
        EXPECT_TRUE(TargetPage(*wizard)->Choice(TARGET_PRINTER)->isChecked());
        TargetPage(*wizard)->Choice(c.target)->setChecked(true);
        savePath_ = Path(c.file);
        Screenshot(wizard.get(), "export_wizard_page1");
        Click(*wizard, QWizard::NextButton);
        ASSERT_EQ(wizard->currentId(), 1);
        // The suffix is txt for both file targets.
        EXPECT_EQ(suffix_, "txt");
        EXPECT_EQ(filters_.front(), "Export Files (*.txt *.csv)");
        EXPECT_EQ(wizard->TargetPath().toStdString(), savePath_);
        // Clicking Switch1 checks everything below it. Clicking UserDefined clears it and its two
        // tags, which are then checked again one by one, so the records equal those of a single
        // click on Switch1.
        Check(*wizard, "Switch1");
        Check(*wizard, "Switch1/UserDefined");  // cleared, with its tags
        Check(*wizard, "Switch1/UserDefined/Label");
        Check(*wizard, "Switch1/UserDefined/SpeedMb");
        TagPage(*wizard)->Tree()->expandAll();
        Screenshot(wizard.get(), "export_wizard_page2");
        Click(*wizard, QWizard::FinishButton);
        EXPECT_FALSE(wizard->isVisible());
        EXPECT_EQ(wizard->result(), QDialog::Accepted);
        EXPECT_EQ(ReadFile(savePath_), Expected(c.expected)) << c.file;
        // A new file is written without any question.
        EXPECT_TRUE(asked_.empty());
    }
}

TEST_F(WizardTest, BackShowsPrinterAgainAndForgetsTheChecks) {
    BuildSmallConfig();
    auto wizard = Open();
    TargetPage(*wizard)->Choice(TARGET_CIMPLICITY)->setChecked(true);
    savePath_ = Path("out.csv");
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    // Back returns page 1 to the printer target. The next Next asks for no file, and page 2 starts
    // with every box cleared.
    Click(*wizard, QWizard::BackButton);
    ASSERT_EQ(wizard->currentId(), 0);
    EXPECT_TRUE(TargetPage(*wizard)->Choice(TARGET_PRINTER)->isChecked());
    Click(*wizard, QWizard::NextButton);
    ASSERT_EQ(wizard->currentId(), 1);
    EXPECT_EQ(wizard->Target(), TARGET_PRINTER);
    EXPECT_EQ(TagPage(*wizard)->Tree()->topLevelItem(0)->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(TagPage(*wizard)->Model().Records().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone once the tree stands
}

TEST_F(WizardTest, CancelInTheSaveDialogStaysOnPageOneAndCancelWritesNothing) {
    BuildSmallConfig();
    auto wizard = Open();
    TargetPage(*wizard)->Choice(TARGET_TEXT_FILE)->setChecked(true);
    // An empty path from the save dialog hook is a cancel, so the wizard stays on page 0.
    savePath_.clear();
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(wizard->currentId(), 0);
    savePath_ = Path("never.txt");
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    // Cancel after checking must not create the chosen file.
    Click(*wizard, QWizard::CancelButton);
    EXPECT_FALSE(fs::exists(savePath_));
}

TEST_F(WizardTest, UnwritableTargetIsReportedAndTheWizardStaysOpen) {
    BuildSmallConfig();
    // A directory already holds the file's name, so the write fails with a system message.
    fs::create_directories(Path("taken"));
    auto wizard = Open();
    TargetPage(*wizard)->Choice(TARGET_TEXT_FILE)->setChecked(true);
    savePath_ = Path("taken");
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    Click(*wizard, QWizard::FinishButton);
    // The error arrives through the ask hook, and the wizard stays on page 1 for another try.
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->currentId(), 1);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].startsWith(
        "The file could not be written: " + QString::fromStdString(Path("taken")) + ": "))
        << asked_[0].toStdString();
}

TEST_F(WizardTest, AFileThatAppearedAfterItWasChosenIsNotReplacedUnasked) {
    BuildSmallConfig();
    auto wizard = Open();
    TargetPage(*wizard)->Choice(TARGET_TEXT_FILE)->setChecked(true);
    savePath_ = Path("late.txt");
    Click(*wizard, QWizard::NextButton);
    // The file appears only after the save dialog chose its name, so Finish must ask before
    // replacing it. Answering No leaves the file untouched and the wizard open.
    pointfile::test::WriteBytes(savePath_, "someone else's work\n");
    answer_ = QMessageBox::No;
    Click(*wizard, QWizard::FinishButton);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], QString::fromStdString(savePath_) + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(ReadFile(savePath_), "someone else's work\n");
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(WizardTest, PrinterTargetWithoutAPrinterSaysSo) {
    BuildSmallConfig();
    auto wizard = Open();
    // With the default printer hook empty, the printer label is empty and Finish reports that no
    // printer is selected.
    EXPECT_EQ(TargetPage(*wizard)->PrinterName()->text(), "");
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    Click(*wizard, QWizard::FinishButton);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_TRUE(asked_[0].startsWith("No printer is selected."));
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(WizardTest, APrinterThatWentAwayIsReportedNotPrintedElsewhere) {
    BuildSmallConfig();
    hooks_.defaultPrinter = [] { return QString("Vanished"); };  // the default printer, since removed
    auto wizard = Open();
    EXPECT_EQ(TargetPage(*wizard)->PrinterName()->text(), "Vanished");
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    Click(*wizard, QWizard::FinishButton);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].toStdString(), "The print job could not be started on Vanished.");
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(WizardTest, SelectPrinterCancelledChangesNothing) {
    BuildSmallConfig();
    bool accept = true;
    QString file = "/nowhere/a.pdf";
    // Stands in for the printer dialog. It sets PDF output to a file and returns whether the
    // dialog was accepted.
    hooks_.choosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return accept;
    };
    auto wizard = Open();
    TargetPage(*wizard)->SelectPrinter();
    ASSERT_NE(wizard->Printer(), nullptr);
    EXPECT_EQ(TargetPage(*wizard)->PrinterName()->text(), "Print to PDF: /nowhere/a.pdf");
    // The hook sets b.pdf on the printer it is given, but a cancelled dialog must leave a.pdf on
    // the wizard's printer and on its label.
    accept = false;
    file = "/nowhere/b.pdf";
    TargetPage(*wizard)->SelectPrinter();
    EXPECT_EQ(TargetPage(*wizard)->PrinterName()->text(), "Print to PDF: /nowhere/a.pdf");
    EXPECT_EQ(wizard->Printer()->outputFileName(), "/nowhere/a.pdf");
}

TEST_F(WizardTest, APdfThatCannotBeWrittenIsReported) {
    BuildSmallConfig();
    // The folder "gone" does not exist, so the PDF cannot be created. The message names the
    // printer and then gives the folder's system error.
    const std::string pdf = Path("gone/listing.pdf");
    hooks_.choosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    auto wizard = Open();
    TargetPage(*wizard)->SelectPrinter();
    Click(*wizard, QWizard::NextButton);
    Check(*wizard, "Switch1");
    Click(*wizard, QWizard::FinishButton);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].toStdString(), "The print job could not be started on Print to PDF: " + pdf + ".\n" +
                                           Path("gone") + ": No such file or directory");
    EXPECT_TRUE(wizard->isVisible());
}

// pdfinfo's page count and pdftotext's text of one page.
int PdfPages(const std::string& pdf) {
    // pdfinfo prints a "Pages:" line, and the count is read right after those six characters. The
    // result is -1 when that line is missing.
    const auto r = orvalis::testing::RunCommand("pdfinfo '" + pdf + "'");
    const std::size_t at = r.output.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + 6);
}

std::string PdfPageText(const std::string& pdf, int page) {
    // -f and -l select a single page, -layout keeps the text in its printed columns, and '-' sends
    // the text to standard output.
    return orvalis::testing::RunCommand("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                        std::to_string(page) + " '" + pdf + "' -")
        .output;
}

TEST_F(WizardTest, PrintToPdfGivesEveryRecordOnNumberedPages) {
    // Enough tags to fill several pages; the test requires more than five.
    constexpr int kTags = 300;
    BuildLargeDevice("Big", kTags);
    // A description as long as the ones templates take from MIB files, wider than any page.
    std::string longText;
    // The words are numbered, so a lost or reordered word shows in the final comparison.
    for (int i = 0; i < 40; ++i)
        longText += "word" + std::to_string(i) + " ";
    longText += "end";
    ComPtr<IDevice> notes;
    ASSERT_EQ(store_->ItemByName(Bstr("Big"), notes.ReleaseAndGetAddressOf()), S_OK);
    // The name zLong sorts after tag000 to tag299, so this tag comes last in the listing.
    pointfile::test::AddTag(
        notes.Get(), {"zLong", ".1.3.6.1.4.1.99.999", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5, longText});
    const std::string pdf = Path("listing.pdf");
    hooks_.choosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    auto wizard = Open();
    // Clicking the page's button named "1030" reaches choosePrinter here, as the label check below
    // shows.
    TargetPage(*wizard)->findChild<QAbstractButton*>("1030")->click();
    EXPECT_EQ(TargetPage(*wizard)->PrinterName()->text().toStdString(), "Print to PDF: " + pdf);
    Click(*wizard, QWizard::NextButton);
    EXPECT_EQ(wizard->TargetPath().toStdString(), "Print to PDF: " + pdf);
    TagPage(*wizard)->Tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);  // the root: everything
    Click(*wizard, QWizard::FinishButton);
    // The message is built only when the assertion fails, so asked_[0] is read only when there is
    // a question.
    ASSERT_TRUE(asked_.empty()) << asked_[0].toStdString();
    EXPECT_FALSE(wizard->isVisible());

    const int pages = PdfPages(pdf);
    // When ORVALIS_SCREENSHOTS is set, the PDF is kept there for a person to look at.
    if (::getenv("ORVALIS_SCREENSHOTS"))
        fs::copy_file(pdf, std::string(::getenv("ORVALIS_SCREENSHOTS")) + "/listing.pdf",
                      fs::copy_options::overwrite_existing);
    ASSERT_GT(pages, 5);
    // Each page is searched from its start for the next expected name, then for the one after it.
    // A tag that is missing or out of order therefore stops the count short of kTags.
    int next = 0;  // the next tag expected, in order, none missing or repeated
    std::string all;
    for (int page = 1; page <= pages; ++page) {
        const std::string text = PdfPageText(pdf, page);
        all += text;
        // pdftotext gives the footer "Page: %2d" with its blanks folded into one.
        EXPECT_TRUE(std::regex_search(text, std::regex("\\n +Page: " + std::to_string(page) + "\\n")))
            << "page " << page << ":\n"
            << text;
        std::size_t at = 0;
        for (;;) {
            char name[32];
            std::snprintf(name, sizeof name, "Big.tag%03d", next);
            const std::size_t found = text.find(name, at);
            if (found == std::string::npos)
                break;
            // name + 7 skips "Big.tag", so the description is matched by the three digits of the
            // same record.
            EXPECT_NE(text.find("DESCRIPTION:Value tag" + std::string(name + 7), found), std::string::npos);
            at = found + 1;
            ++next;
        }
    }
    EXPECT_EQ(next, kTags);
    // The last page must hold at least one record, not only its footer.
    EXPECT_NE(PdfPageText(pdf, pages).find("DESCRIPTION:"), std::string::npos)
        << "a last page with only its footer";
    // Every word of the long description is on paper, in order, over several lines.
    const std::size_t start = all.find("DESCRIPTION:word0 ");
    ASSERT_NE(start, std::string::npos);
    // 12 is the length of "DESCRIPTION:", so `words` runs from word0 through end.
    std::string words = all.substr(start + 12, all.find("end", start) + 3 - start - 12);
    EXPECT_GT(std::count(words.begin(), words.end(), '\n'), 1);
    // Line breaks, wrap indents and the blanks pdftotext adds fold into single blanks before the
    // text is compared with the description.
    words = std::regex_replace(words, std::regex("\\s+"), " ");
    EXPECT_EQ(words, longText);
    // After printing, no file with ".listing.pdf." in its name may be left in the test folder.
    for (const auto& entry : fs::directory_iterator(Path("")))
        EXPECT_EQ(entry.path().filename().string().find(".listing.pdf."), std::string::npos);
}

}  // namespace
}  // namespace orvalis::editor::exporting::test
