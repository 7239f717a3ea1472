// The wizard and the progress window, offscreen: the pages' rules, a generation that ends with
// its message, and Cancel while the device is slow (the window's event loop keeps running).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "editor/templates/tests/fake_server.h"
#include "editor/templates/ui/template_wizard.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"

namespace orvalis::templates::ui {
namespace {

namespace fs = std::filesystem;

// Builds the single QApplication that every test shares, on the first call. The offscreen platform
// is set first, and the 0 flag keeps any value already in the environment. argc and argv are
// static because they must stay valid for as long as the QApplication lives.
QApplication& App() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "templates_wizard_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Presses OK on the next message box that opens; its text goes to *seen.
void AnswerNextBox(QString* seen) {
    // Polls every 50 ms for a visible message box among the top-level widgets. The box is modal
    // and blocks its caller, so this timer fires from inside the box's own event loop.
    QTimer::singleShot(50, [seen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *seen = box->text();
                box->accept();
                return;
            }
        // No box is open yet, so it re-arms itself and keeps polling until one appears.
        AnswerNextBox(seen);
    });
}

// Screenshots are saved only when ORVALIS_SCREENSHOTS names a folder; otherwise nothing is
// written.
void SaveShot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("ORVALIS_SCREENSHOTS"))
        w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class TemplateWizardTest : public ::testing::Test {
  protected:
    // Each test gets its own template folder in the temporary hives. The folder holds a copy of
    // the generator's files under Generator, and TemplateLocation in the registry points at it, so
    // a generated "<name>.csv" lands in dir_.
    void SetUp() override {
        App();
        dir_ = hives_.Dir() / "templates";
        fs::create_directories(dir_ / "Generator");
        for (const auto& entry : fs::directory_iterator(GENERATOR_SOURCE_DIR))
            fs::copy_file(entry.path(), dir_ / "Generator" / entry.path().filename());
        auto key = registry::Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis\\3.1");
        key->SetString("TemplateLocation", dir_.string());
    }
    orvalis::testing::TempHives hives_{"orvalis-wizard"};
    fs::path dir_;
};

TEST_F(TemplateWizardTest, PagesInOrderWithTheirRules) {
    TemplateWizard wizard(nullptr, "Core switch");
    wizard.show();
    EXPECT_EQ(wizard.windowTitle(), "Generate Template Wizard");
    EXPECT_EQ(wizard.currentPage()->objectName(), "TGWizPageDevType");
    auto* switchPorts = wizard.findChild<QSpinBox*>("IDC_SWITCH_PORTS");
    auto* otherPorts = wizard.findChild<QSpinBox*>("IDC_OTHER_PORTS");
    // The type page opens on UPS (1 phase), so neither port box is enabled until a type with ports
    // is chosen.
    EXPECT_FALSE(switchPorts->isEnabled());
    wizard.TypePage()->SetDeviceType(kSwitch);
    EXPECT_TRUE(switchPorts->isEnabled());
    EXPECT_FALSE(otherPorts->isEnabled());
    switchPorts->setValue(24);
    SaveShot(&wizard, "wizard-1-type");
    wizard.next();
    EXPECT_EQ(wizard.currentPage()->objectName(), "TGWizPageMibs");
    wizard.FilesPage()->AddFiles({"/a/ACME-MIB.txt", "/a/ACME-TC.txt", "/a/OTHER.mib"});
    auto* list = wizard.findChild<QListWidget*>("IDC_MIB_LIST");
    // Selects the second of the three files, so the delete leaves the first and third, as the
    // request check at the end expects.
    list->item(1)->setSelected(true);
    wizard.findChild<QPushButton*>("IDC_MIB_DELETE")->click();
    SaveShot(&wizard, "wizard-2-mibs");
    wizard.next();
    EXPECT_EQ(wizard.currentPage()->objectName(), "TGWizPageOutput");
    SaveShot(&wizard, "wizard-3-output");
    // A name of blanks trims to empty, so validation warns. AnswerNextBox must be armed before
    // validatePage, because the warning box blocks until someone answers it.
    wizard.NamePage()->SetName("  ");
    QString seen;
    AnswerNextBox(&seen);
    EXPECT_FALSE(wizard.NamePage()->validatePage());
    EXPECT_EQ(seen, "Enter a name for the generated template.");
    wizard.NamePage()->SetName("Core switch");
    EXPECT_TRUE(wizard.NamePage()->validatePage());
    // Reads the pages as they stand: Switch with 24 ports, the two remaining files in list order,
    // and the name as typed.
    const TemplateRequest r = wizard.Request();
    EXPECT_EQ(r.deviceType, kSwitch);
    EXPECT_EQ(r.ports, 24);
    EXPECT_THAT(r.mibFiles, ::testing::ElementsAre("/a/ACME-MIB.txt", "/a/OTHER.mib"));
    EXPECT_EQ(r.name, "Core switch");
}

TEST_F(TemplateWizardTest, ProgressWindowShowsTheStepsAndCloses) {
    TemplateRequest request;
    request.deviceType = kOther;
    request.ports = 2;
    request.name = "gen";
    // No server and no MIB files. exec returns only when the dialog closes itself, which it does
    // one second after a successful end, hence the 900 ms lower bound.
    GenerationDialog dialog(nullptr, request, nullptr);
    dialog.show();
    // Start comes before exec: the worker's queued calls, including the one that runs Finished,
    // are processed by exec's event loop.
    dialog.Start();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // The end message stays for about a second.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_TRUE(dialog.Result().written);
    auto* list = dialog.Messages();
    ASSERT_GT(list->count(), 0);
    EXPECT_EQ(list->item(list->count() - 1)->text(), "Template has been generated");
    EXPECT_TRUE(fs::exists(dir_ / "gen.csv"));
}

// A device whose every get-next takes a while: the walk of a table is under way when Cancel comes.
class SlowServer : public test::FakeServer {
  public:
    // Sleeps 100 ms before each get-next. The 100 rows would take about 10 s, so the Cancel at 600
    // ms arrives in the middle of the table walk.
    HRESULT ReadNextItem(LONG a, BSTR b, BSTR c, BSTR d, BSTR* e, LONG* f, LONG g, VARIANT* h, LONG* i,
                         VARIANT_BOOL* j, LONG k, BSTR l) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return test::FakeServer::ReadNextItem(a, b, c, d, e, f, g, h, i, j, k, l);
    }
};

TEST_F(TemplateWizardTest, CancelStopsTheGenerationAndLeavesTheOldTemplate) {
    // The table's first column tA sits at t(.1.3.6.1.4.1.9) . tTable(1) . tEntry(1) . tA(1). Row i
    // of the walk is therefore .1.3.6.1.4.1.9.1.1.1.i, which is exactly the set of 100 values the
    // server is given below.
    const fs::path mib = hives_.Dir() / "t.mib";
    std::ofstream(mib)
        << "T-MIB DEFINITIONS ::= BEGIN\nt OBJECT IDENTIFIER ::= { enterprises 9 }\n"
           "tTable OBJECT-TYPE SYNTAX SEQUENCE OF TEntry MAX-ACCESS not-accessible ::= { t 1 }\n"
           "tEntry OBJECT-TYPE SYNTAX TEntry MAX-ACCESS not-accessible INDEX { tA } ::= { tTable 1 }\n"
           "tA OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only ::= { tEntry 1 }\n"
           "tB OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only ::= { tEntry 2 }\nEND\n";
    // An existing template under the requested name "old". The end of the test compares it byte
    // for byte, so a cancelled run must leave it as it was.
    std::ofstream(dir_ / "old.csv") << "## Kiteform V2.10\nkeep,,.1,0,1,1,1,\"k\"\n";
    SlowServer server;
    for (int i = 1; i <= 100; ++i)
        server.values[".1.3.6.1.4.1.9.1.1.1." + std::to_string(i)] = "1";
    TemplateRequest request;
    request.deviceType = kOther;
    request.name = "old";
    request.address = "127.0.0.9";
    request.mibFiles = {mib.string()};
    GenerationDialog dialog(nullptr, request, &server);
    dialog.show();
    // Counts how often the GUI thread's event loop fires a 20 ms timer during exec. More than 10
    // ticks shows the loop was not blocked by the generator.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    dialog.Start();
    // At 600 ms, roughly six slow get-next calls in, presses Cancel the way a user would, through
    // the button's clicked signal.
    QTimer::singleShot(600, [&dialog] {
        SaveShot(&dialog, "progress");
        dialog.CancelButton()->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_GT(ticks, 10);  // the window's event loop ran while the generator worked
    EXPECT_TRUE(dialog.Result().cancelled);
    EXPECT_FALSE(dialog.Result().written);
    // Fewer than 100 get-next calls means the walk stopped before it reached the last row.
    EXPECT_LT(server.getNextCalls, 100);
    std::ifstream in(dir_ / "old.csv");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "## Kiteform V2.10\nkeep,,.1,0,1,1,1,\"k\"\n");
}

}  // namespace
}  // namespace orvalis::templates::ui
