// The "Search Network" dialog against the running server program and real agents: net-snmp's snmpd
// on 127.0.12.2 to .5 with their own sysObjectID, ifNumber and sysDescr, the other addresses of
// the range answering ping only. Templates in the test's own template folder match the agents by
// sysObjectID with a sysDescr pattern, by sysObjectID alone and by ifNumber. The server program
// (lumabridge) is started by the editor's own call, in this test's runtime folder; its engine
// ports start at 38400 and its OPC UA endpoint is 127.0.12.250:48512.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "editor/discovery/ui/search_network_dialog.h"
#include "editor/discovery/ui/search_progress_dialog.h"
#include "editor/store_access.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/registry/registry.h"
#include "server_processes.h"
#include "snmpd_fixture.h"

namespace orvalis::editor::discovery::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

QApplication* App() {
    static int argc = 1;
    static char name[] = "editor_discovery_server_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
    return qApp;
}

std::string Agent(const std::string& sysObjectId, const std::string& sysDescr, int ifNumber) {
    return "rocommunity public 127.0.0.0/8\n"
           "sysDescr " +
           sysDescr + "\nsysObjectID " + sysObjectId + "\noverride .1.3.6.1.2.1.2.1.0 integer " +
           std::to_string(ifNumber) + "\n";
}

template <class Done>
bool ProcessUntil(Done done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void Type(CIpAddressEdit* edit, const char* address) {
    const QStringList parts = QString(address).split('.');
    for (int i = 0; i < 4; ++i) {
        edit->Field(i)->setText(parts.value(i));
        emit edit->Field(i)->textEdited(parts.value(i));
    }
}

class DiscoveryServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtime = env.DataDir().parent_path() / "run";
        orvalis::server::test::UseRuntimeDir(runtime);
        App();
        ASSERT_EQ(RegisterLibrary(GRAINMILL_LIBRARY_PATH), S_OK);
        env.SetSuiteValue("BaseUdpPort", "38400");
        env.SetSuiteValue("DisableTraps", "TRUE");
        env.SetSuiteValue("OpcUaAddress", "127.0.12.250");
        env.SetSuiteValue("OpcUaPort", "48512");
        env.SetSuiteValue("SnmpTraceFilePath", (env.DataDir().parent_path() / "server.log").string());
        ASSERT_EQ(std::system((std::string(LUMABRIDGE_PATH) + " /RegServer").c_str()), 0);
        orvalis::server::ServerInterfaceDescription();
        ASSERT_EQ(CoCreateInstance(CLSID_KestrelServerInterface, CLSCTX_LOCAL_SERVER, IID_IServerInterface,
                                   &server),
                  S_OK);
        server->Connect(Bstr("kiteform"));
    }
    void TearDown() override {
        if (server)
            server->Disconnect(Bstr("kiteform"));
        server = nullptr;
        store = nullptr;
        orvalis::server::test::StopServerProcesses(LUMABRIDGE_PATH, runtime.string());
        // A server still starting may not have heard yet: nothing of this test outlives it.
        for (pid_t pid : orvalis::server::test::ServerProcesses(LUMABRIDGE_PATH, runtime.string()))
            ::kill(pid, SIGKILL);
    }

    void WriteTemplate(const std::string& title, const std::string& header) {
        std::ofstream(env.TemplateDir() / (title + ".csv"))
            << "## Kiteform V2.10\n## Kestrel MIB Compiler V2.00\n"
            << header << "##\n## Public MIB Section\n##\nsysUpTime,,.1.3.6.1.2.1.1.3.0,,1,7,1,\"up\"\n";
    }

    std::unique_ptr<CNetWorkSearchDlg> Dialog() {
        SearchDialogContext context;
        context.server = server.Get();
        context.templateFolder = env.TemplateDir().string();
        context.list.AddCurrent("127.0.12.8", "Known Host");
        context.list.AddCurrent("gateway.example", "By Name");
        context.tell = [this](const std::string& text) { told.push_back(text); };
        context.remind = [this] {
            ++reminders;
            return 1;  // "Don't remind me again"
        };
        context.createDevice =
            [this](const NewDeviceRequest& request) -> std::optional<std::pair<std::string, std::string>> {
            requests.push_back(request);
            if (!store)
                return std::pair{request.ipAddress, request.name};
            // The editor's own device dialog, opened as the main window opens it, with OK pressed.
            PressOkWhenModal();
            editor::dialogs::DevicePresets presets{request.name,  request.ipAddress,   request.templateTitle,
                                                   request.image, request.description, request.community};
            ComPtr<IDevice> device = editor::dialogs::RunNewDeviceWizard(
                nullptr, {store.Get(), server.Get()}, request.devType, nullptr, presets, request.snmpVersion);
            if (!device)
                return std::nullopt;
            return std::pair{GetText(device.Get(), &IDevice::get_IPAddress),
                             GetText(device.Get(), &IDevice::get_Name)};
        };
        auto dialog = std::make_unique<CNetWorkSearchDlg>(nullptr, std::move(context));
        dialog->show();
        return dialog;
    }

    static void PressOkWhenModal() {
        auto* timer = new QTimer;
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            timer->stop();
            timer->deleteLater();
            if (auto* box = modal->findChild<QDialogButtonBox*>())
                box->button(QDialogButtonBox::Ok)->click();
        });
        timer->start();
    }

    editor::dialogs::test::DialogsEnv env;
    ComPtr<IDeviceFiles> store;
    fs::path runtime;
    ComPtr<IServerInterface> server;
    std::vector<std::string> told;
    std::vector<NewDeviceRequest> requests;
    int reminders = 0;
};

TEST_F(DiscoveryServerTest, FoundAgentsAreMatchedToTemplatesWhileTheEditorStaysResponsive) {
    snmp::test::SnmpdAgent ups("127.0.12.2",
                               Agent(".1.3.6.1.4.1.318.1.3.2.12", "APC Web/SNMP Management Card", 1), 1);
    snmp::test::SnmpdAgent router("127.0.12.3",
                                  Agent(".1.3.6.1.4.1.8072.3.2.10", "Linux edge router 5.10", 3), 1);
    snmp::test::SnmpdAgent switch24("127.0.12.4", Agent(".1.3.6.1.4.1.99.1", "Acme switch", 24), 1);
    snmp::test::SnmpdAgent odd("127.0.12.5", Agent(".1.3.6.1.4.1.99.2", "Odd box", 7), 1);
    WriteTemplate("APC UPS",
                  "## sysObjectID 1.3.6.1.4.1.318.1.3.2.12\n## sysDescr APC\n## sysImage ups.png\n");
    WriteTemplate("Linux Server", "## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n## sysDescr server\n");
    WriteTemplate("Linux Router", "## sysObjectID 1.3.6.1.4.1.8072.3.2.10\n## sysDescr router\n");
    WriteTemplate("Generic 24 Port", "## sysObjectID 24\n");
    WriteTemplate("Odd 7 Port",
                  "## sysObjectID 7\n## sysDescr Odd\n");  // ifNumber keys count only without a pattern
    std::ofstream(env.TemplateDir() / "Broken.csv", std::ios::binary) << std::string("\0\x01\xff##", 5);

    store = env.NewStore();
    auto dialog = Dialog();
    EXPECT_EQ(dialog->Templates().Size(), 5u);
    EXPECT_EQ(dialog->Current()->rowCount(), 2);
    Type(dialog->StartEdit(), "127.0.12.1");
    Type(dialog->EndEdit(), "127.0.12.8");
    // The editor's event loop keeps running while the server searches.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    QString shownAddress;
    dialog->BeginButton()->click();
    ASSERT_TRUE(dialog->Searching());
    EXPECT_FALSE(dialog->BeginButton()->isEnabled());
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProcessUntil(
        [&] {
            if (dialog->Progress())
                if (auto* label = dialog->Progress()->findChild<QLabel*>("202");
                    label && label->text() != "0.0.0.0")
                    shownAddress = label->text();
            return !dialog->Searching();
        },
        90s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    EXPECT_GT(ticks, static_cast<int>(seconds * 20 * 0.5)) << "the event loop stalled";
    EXPECT_TRUE(shownAddress.startsWith("127.0.12.")) << shownAddress.toStdString();
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_EQ(reminders, 1);

    QTableWidget* list = dialog->Discovered();
    std::map<std::string, std::vector<std::string>> rows;
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < 4; ++c)
            rows[list->item(r, 0)->text().toStdString()].push_back(list->item(r, c)->text().toStdString());
    // .8 is configured already; the other seven are listed in address order.
    ASSERT_EQ(list->rowCount(), 7);
    EXPECT_EQ(list->item(0, 0)->text(), "127.0.12.1");
    EXPECT_EQ(rows.count("127.0.12.8"), 0u);
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows["127.0.12.1"], (Row{"127.0.12.1", "(Unmanaged Device)", "", ""}));
    EXPECT_EQ(rows["127.0.12.2"], (Row{"127.0.12.2", "APC UPS", "APC Web/SNMP Management Card", "V2C"}));
    EXPECT_EQ(rows["127.0.12.3"], (Row{"127.0.12.3", "Linux Router", "Linux edge router 5.10", "V2C"}));
    EXPECT_EQ(rows["127.0.12.4"], (Row{"127.0.12.4", "Generic 24 Port", "Acme switch", "V2C"}));
    // Found under its ifNumber, a template with a sysDescr pattern gives no device type (and no note).
    EXPECT_EQ(rows["127.0.12.5"], (Row{"127.0.12.5", "", "Odd box", "V2C"}));
    EXPECT_EQ(list->item(0, 0)->data(Qt::UserRole).toInt(), DEV_HEARTBEAT);
    EXPECT_EQ(list->currentRow(), 0);

    // A double click on the UPS opens the device dialog with its template, image and community.
    int upsRow = -1;
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->item(r, 0)->text() == "127.0.12.2")
            upsRow = r;
    list->selectRow(upsRow);
    emit list->cellDoubleClicked(upsRow, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, "APC UPS - 127.0.12.2");
    EXPECT_EQ(requests[0].templateTitle, "APC UPS");
    EXPECT_EQ(requests[0].image, "ups.png");
    EXPECT_EQ(requests[0].community, "public");
    EXPECT_EQ(requests[0].snmpVersion, 1);
    EXPECT_EQ(requests[0].devType, DEV_STANDARD);
    // The device dialog made the device from the template, with the search's community and version.
    ComPtr<IDevice> made = editor::dialogs::test::Device(store.Get(), "APC UPS - 127.0.12.2");
    ASSERT_TRUE(made);
    EXPECT_EQ(GetText(made.Get(), &IDevice::get_Device), "APC UPS");
    EXPECT_EQ(GetText(made.Get(), &IDevice::get_IPAddress), "127.0.12.2");
    EXPECT_EQ(GetText(made.Get(), &IDevice::get_Community), "public");
    EXPECT_EQ(GetText(made.Get(), &IDevice::get_Description), "APC Web/SNMP Management Card");
    EXPECT_EQ(GetLong(made.Get(), &IDevice::get_SNMPVersion), 1);
    EXPECT_EQ(GetLong(made.Get(), &IDevice::get_Type), DEV_STANDARD);
    // What the device got is what the agent answers to: a read through the engine with it.
    Variant value;
    LONG error = -1;
    VARIANT_BOOL changed = 0;
    EXPECT_EQ(server->ReadItem(DV_KESTREL_SNMP, Bstr(GetText(made.Get(), &IDevice::get_IPAddress)),
                               Bstr(GetText(made.Get(), &IDevice::get_Community)), Bstr(".1.3.6.1.2.1.1.1.0"),
                               0, &value, &error, &changed, GetLong(made.Get(), &IDevice::get_SNMPVersion),
                               Bstr("APC UPS - 127.0.12.2"), Bstr("")),
              S_OK);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(BstrView(value.bstrVal), "APC Web/SNMP Management Card");
    // The lists keep in step: the row goes, the device heads the current devices.
    EXPECT_EQ(list->rowCount(), 6);
    EXPECT_EQ(dialog->Current()->item(0, 0)->text(), "127.0.12.2");
    EXPECT_EQ(dialog->Current()->item(0, 1)->text(), "APC UPS - 127.0.12.2");

    // The reminder does not come again for this user.
    dialog->BeginButton()->click();
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->Searching(); }, 90s));
    EXPECT_EQ(reminders, 1);
    EXPECT_EQ(list->rowCount(), 6);  // the device just made is not offered again
    auto key = registry::Key::Open(HKEY_CURRENT_USER, "Software\\Quillon\\Kiteform\\Settings");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->GetDword("adrRemind"), 1u);
    // The range was remembered for the next opening.
    EXPECT_EQ(FormatIpv4(Remembered().start), "127.0.12.1");
    EXPECT_EQ(FormatIpv4(Remembered().end), "127.0.12.8");
}

TEST_F(DiscoveryServerTest, StopReachesTheServersSearchAndLeavesNoRows) {
    auto dialog = Dialog();
    Type(dialog->StartEdit(), "127.0.13.0");
    Type(dialog->EndEdit(), "127.0.14.255");
    dialog->TimeOutEdit()->setText("4000");
    dialog->BeginButton()->click();
    ASSERT_TRUE(dialog->Searching());
    // Stop once the server reports its search running.
    ASSERT_TRUE(ProcessUntil(
        [&] {
            auto* label = dialog->Progress() ? dialog->Progress()->findChild<QLabel*>("202") : nullptr;
            return label && label->text() != "0.0.0.0";
        },
        30s));
    if (const char* folder = std::getenv("ORVALIS_SCREENSHOTS"))
        dialog->Progress()->grab().save(QString(folder) + "/search_progress.png");
    const auto stopped = std::chrono::steady_clock::now();
    dialog->Progress()->StopButton()->click();
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->Searching(); }, 60s));
    // Without Stop the silent hosts alone would take 9 time-outs of 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 30s);
    EXPECT_EQ(dialog->Discovered()->rowCount(), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Network Search cancelled.");
    EXPECT_TRUE(dialog->BeginButton()->isEnabled());
}

TEST_F(DiscoveryServerTest, AServerThatWentAwayIsReportedAndTheDialogGoesOn) {
    auto dialog = Dialog();
    // The server ends without a word (as when it crashes).
    for (pid_t pid : orvalis::server::test::ServerProcesses(LUMABRIDGE_PATH, runtime.string())) {
        ::kill(pid, SIGKILL);
        for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(10ms);
    }
    Type(dialog->StartEdit(), "127.0.12.1");
    Type(dialog->EndEdit(), "127.0.12.2");
    dialog->BeginButton()->click();
    const auto begun = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProcessUntil([&] { return !dialog->Searching(); }, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "CNetWorkSearchDlg::OnStartScan():  unexpected error!!!");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->BeginButton()->isEnabled());
    server = nullptr;
}

}  // namespace
}  // namespace orvalis::editor::discovery::ui
