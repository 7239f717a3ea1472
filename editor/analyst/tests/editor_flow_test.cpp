// The editor's flows for bandwidth-utilisation tags, offscreen in the main window: a switch made
// from the switch template with 24 ports gets its tags when Vorerid Ididero is switched on in the
// device properties; the switch status dialog changes thresholds, points and excluded ports; a
// second enabling keeps them; switching off removes the tags and the tree node.

#include <QCheckBox>
#include <QTableView>
#include <QTreeWidget>
#include <fstream>
#include <sstream>

#include "editor/analyst/equations.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/equation_checks.h"
#include "editor/kiteform_doc.h"
#include "editor/kiteform_resources.h"
#include "editor/pointfile/point_import.h"
#include "editor/store_access.h"
#include "editor/templates/generator.h"
#include "editor/tests/editor_env.h"
#include "editor/tests/window_driver.h"
#include "editor/ui/main_window.h"
#include "platform/com/activation.h"
#include "store/enums.h"
#include "store/stockroll.h"

namespace orvalis::editor::analyst::test {
namespace {

using editor::test::App;
using editor::test::DialogDriver;

// The template the generator writes for a switch of `ports` ports when the device cannot be asked.
std::string SwitchTemplate(int ports) {
    // SWITCH_GENERATOR_FILE is a path macro. The header lines come first and are built with no
    // sysObjectId, as the template is when the device cannot be asked.
    std::ifstream in(SWITCH_GENERATOR_FILE);
    std::string text;
    for (const std::string& line :
         templates::TemplateHeader(templates::SysObjectIdText(std::nullopt, templates::kSwitch, ports)))
        text += line + "\n";
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 checks only for a prefix, so blank lines and lines starting with
        // "##" are skipped.
        if (line.empty() || line.rfind("##", 0) == 0)
            continue;
        // One generator line may expand into several lines for the given port count.
        for (const std::string& expanded : templates::ExpandGeneratorLine(line, ports))
            text += expanded + "\n";
    }
    return text;
}

// asked collects the text of every message box the main window would have shown.
struct EditorFlow : ::testing::Test {
    editor::test::EditorEnv env;
    QStringList asked;

    // The device is created through COM activation in a store of its own and then saved. The
    // document opened afterwards in the test looks Sw1 up by name.
    void MakeSwitch(const std::string& name, int ports) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid), S_OK);
        ComPtr<IDeviceFiles> store;
        ASSERT_EQ(CoCreateInstance(clsid, IID_IDeviceFiles, &store), S_OK);
        store->LoadFiles();
        ComPtr<IDevice> device;
        ASSERT_EQ(store->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf()), S_OK);
        device->put_IPAddress(Bstr("127.0.0.1"));
        device->put_Device(Bstr("Acme Switch"));
        device->put_Community(Bstr("public"));
        device->put_Retries(3);
        device->put_MaxPollItems(20);
        device->put_TimeOut(1000);
        const pointfile::ImportResult imported =
            pointfile::ImportPointText(device.Get(), SwitchTemplate(ports));
        // A failed import stops the test, and the importer's message appears in the failure
        // output.
        ASSERT_EQ(imported.status, pointfile::ImportStatus::Imported) << imported.message;
        ASSERT_EQ(device->Save(), S_OK);
    }

    // App() must run before any widget is created. The asker records every message and answers Ok
    // without showing anything.
    std::unique_ptr<ui::CMainFrame> Open(CKiteformDoc& doc) {
        App();
        doc.Open({.connectServer = false, .progress = {}});
        auto frame = std::make_unique<ui::CMainFrame>(doc);
        frame->SetAsker([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return QMessageBox::Ok;
        });
        frame->BuildTree();
        frame->show();
        return frame;
    }

    // Device properties with the "Enable Vorerid Ididero" box set as given.
    static void Properties(ui::CMainFrame& frame, bool enable) {
        // The driver is armed before the command that opens the device wizard. Done reports
        // whether the expected dialog appeared and lists every dialog seen.
        DialogDriver driver;
        driver.Expect("IDD_DEVICE_WIZARD", [enable](QDialog* d) {
            auto* box = d->findChild<QCheckBox*>("IDC_ENABLE_NETWORK_ANALYST");
            ASSERT_TRUE(box);
            box->setChecked(enable);
            d->accept();
        });
        driver.Start();
        ASSERT_TRUE(frame.SelectNode("Sw1"));
        frame.Command(ID_PROPERTIES, false);
        EXPECT_TRUE(driver.Done()) << driver.seen.join(",").toStdString();
    }

    // Rows are matched on their first column text, and -1 means the name is not listed.
    static int RowOf(ui::CMainFrame& frame, const std::string& name) {
        const auto& rows = frame.Editor().Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].texts[0] == name)
                return static_cast<int>(i);
        return -1;
    }

    static std::string Equation(IDevice* container, const std::string& name) {
        return GetText(ItemNamed<IDevice, IQueryItem>(container, name).Get(), &IQueryItem::get_ObjectId);
    }
};

TEST_F(EditorFlow, EnableChangeSettingsThroughTheDialogAndDisable) {
    MakeSwitch("Sw1", 24);
    CKiteformDoc doc;
    auto frame = Open(doc);
    ComPtr<IDevice> sw = doc.DeviceByName("Sw1");
    ComPtr<IDevice> na = SubDevice(sw.Get(), &IDevice::get_NetworkAnalyst);
    // Before the analyst is switched on, the tree has no NetworkAnalyst node under Sw1.
    EXPECT_FALSE(frame->SelectNode("Sw1", "NetworkAnalyst"));

    Properties(*frame, true);
    // Enabling on a template-made switch must raise no message, which includes the too-many-ports
    // one.
    EXPECT_TRUE(asked.isEmpty()) << asked.join("|").toStdString();
    EXPECT_TRUE(doc.Modified());
    // The store and the list must agree on the number of generated tags.
    EXPECT_EQ(GetLong(na.Get(), &IDevice::get_Count), 73);
    ASSERT_TRUE(frame->SelectNode("Sw1", "NetworkAnalyst"));
    EXPECT_EQ(frame->Editor().Rows().size(), 73u);
    editor::test::Shoot(frame.get(), "kiteform-bandwidth-tags");
    EXPECT_EQ(Equation(na.Get(), "buPctIn.24"), PercentEquation(Direction::Inbound, "24", "."));
    // Every counter the equations name is a tag of the template-made switch (a missing one would
    // keep the tag in error in the server).
    for (const char* name : {"buPctIn.01", "buPctOut.24", "buStat.12", "switchBUStat"}) {
        ComPtr<IDerivedPoint> point = dialogs::NewDerivedPoint();
        ASSERT_EQ(point->put_Equation(Bstr(Equation(na.Get(), name))), S_OK) << name;
        EXPECT_EQ(dialogs::MissingTags(point.Get(), nullptr, sw.Get()), "") << name;
    }

    // The switch status dialog, opened from the list.
    const int row = RowOf(*frame, "switchBUStat");
    ASSERT_GE(row, 0);
    // Command's second argument is true here, where the selection is in the list, and false in
    // Properties, where it is in the tree.
    frame->List()->selectRow(row);
    {
        DialogDriver driver;
        driver.Expect("CSwitchStatusDlg", [](QDialog* d) {
            editor::test::SetText(d, "IDC_GREEN", "12.6");
            editor::test::SetText(d, "IDC_YELLOW", "20");
            editor::test::SetText(d, "IDC_POINTS", "45");
            // The spaces around the exclusion list check that it is trimmed before being stored.
            editor::test::SetText(d, "IDC_EXCLUSION", " 3, 20-24 ");
            d->accept();
        });
        driver.Start();
        frame->Command(ID_PROPERTIES, true);
        ASSERT_TRUE(driver.Done()) << driver.seen.join(",").toStdString();
    }
    // The test expects the typed green of 12.6 to appear as 13 in a port status equation, while
    // yellow 20 stays 20.
    EXPECT_NE(Equation(na.Get(), "buStat.07").find("/*REPLACE*/GREEN=13;/*REPLACE*/YELLOW=20;"),
              std::string::npos);
    LONG points = 0;
    ItemNamed<IDevice, IQueryItem>(na.Get(), "buPctOut.11")->get_HistoryFlagsValue(FLG_MOVAVG, &points);
    EXPECT_EQ(points, 45);
    const std::string status = Equation(na.Get(), "switchBUStat");
    // rfind at 0 is a prefix test. The stored equation must start with the trimmed list in its
    // comment and then begin its sum at port 1.
    EXPECT_EQ(status.rfind("/*EXCLUDE:3, 20-24*/m=0;t=val(NetworkAnalyst.buStat.01);", 0), 0u) << status;
    // Port 3 and ports 20 to 24 must be absent, while port 19 just below the range must still be
    // present.
    EXPECT_EQ(status.find("buStat.03"), std::string::npos);
    EXPECT_NE(status.find("buStat.19"), std::string::npos);
    EXPECT_EQ(status.find("buStat.20"), std::string::npos);

    // Accepting the properties again with the box on keeps the tags and their settings.
    Properties(*frame, true);
    // A second enabling must neither add tags nor rebuild the switch status equation over the
    // edited settings.
    EXPECT_EQ(GetLong(na.Get(), &IDevice::get_Count), 73);
    EXPECT_EQ(Equation(na.Get(), "switchBUStat"), status);

    Properties(*frame, false);
    EXPECT_EQ(GetLong(na.Get(), &IDevice::get_Count), 0);
    EXPECT_FALSE(frame->SelectNode("Sw1", "NetworkAnalyst"));
    // After switching off, the counter must be left with exactly the previous-value and delta-time
    // history flags.
    EXPECT_EQ(GetLong(ItemNamed<IDevice, IQueryItem>(sw.Get(), "ifOutUcastPkts.24").Get(),
                      &IQueryItem::get_HistoryFlags),
              FLG_PREVALUE | FLG_DTIME);
}

TEST_F(EditorFlow, ThePortDialogsOnlyInform) {
    MakeSwitch("Sw1", 2);
    CKiteformDoc doc;
    auto frame = Open(doc);
    Properties(*frame, true);
    ASSERT_TRUE(frame->SelectNode("Sw1", "NetworkAnalyst"));
    // A port status row opens the port status dialog, which is rejected here. Only its title is
    // checked.
    frame->List()->selectRow(RowOf(*frame, "buStat.02"));
    DialogDriver driver;
    QString title;
    driver.Expect("CPortStatusDlg", [&title](QDialog* d) {
        title = d->windowTitle();
        editor::test::Shoot(d, "kiteform-port-status");
        d->reject();
    });
    driver.Start();
    frame->Command(ID_PROPERTIES, true);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(title, "Port Status");
}

}  // namespace
}  // namespace orvalis::editor::analyst::test
