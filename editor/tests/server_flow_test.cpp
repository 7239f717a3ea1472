// The editor's flows that end at a device, as a new user meets them: a managed SNMP device made
// through the wizard without a template ("Use Generic Template"), a tag whose object id is first
// typed as a name, a derived tag typed as a plain expression, Save. Then the OPC server's own
// callback with the real polling engine (libgrainmill.so) reads the saved files and polls
// net-snmp's snmpd on 127.0.0.193: the tag and the derived tag read Good, with the values the
// agent gives. The engine's UDP ports are 34200 to 34302.

#include <gtest/gtest.h>

#include <QPushButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "editor/dialogs/ui/message_box.h"
#include "editor/kiteform_resources.h"
#include "editor/store_access.h"
#include "editor/ui/main_window.h"
#include "opc/toolkit/tk_item.h"
#include "server/opc_server_callback.h"
#include "server_env.h"
#include "snmpd_fixture.h"
#include "window_driver.h"

namespace orvalis::editor {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent = "127.0.0.193";
constexpr int kBaseUdpPort = 34200;

// Refreshes the items as the toolkit's update timer would, until `done` or the time is up.
template <class Done>
bool RefreshUntil(server::COPCServerCallback& callback, std::vector<CTKItem*> items, Done done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        callback.Lock();
        callback.UpdateItems(items.data(), static_cast<DWORD>(items.size()));
        const bool ok = done();
        callback.Unlock();
        if (ok)
            return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

double Number(const VARIANT& v) {
    Variant d;
    if (FAILED(VariantChangeTypeEx(&d, &v, LOCALE_INVARIANT, 0, VT_R8)))
        return std::nan("");
    return d.dblVal;
}

TEST(ServerFlowTest, AGenericDeviceMadeInTheEditorIsPolledAndItsDerivedTagComputed) {
    server::test::ServerEnv env(kBaseUdpPort);
    env.RegisterAllComponents();
    snmp::test::SnmpdAgent agent(kAgent);
    // Qt's runtime folder stays inside the test's own folder.
    const auto runtime = env.DataDir().parent_path() / "qt-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    test::App();

    {
        CKiteformDoc doc;
        doc.Open({.connectServer = false, .progress = {}});
        ui::CMainFrame frame(doc);
        QStringList told;
        frame.SetAsker([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            told << text;
            return QMessageBox::Yes;
        });
        frame.BuildTree();
        frame.show();
        // "Store it as return ...;?" is answered Yes, as a user would.
        QStringList questions;
        dialogs::SetQuestionHook([&](const std::string& text) {
            questions << QString::fromStdString(text);
            return true;
        });

        test::DialogDriver driver;
        bool templateQuestion = false;
        driver.Expect("IDD_DEVICE_WIZARD", [](QDialog* d) {
            test::SetText(d, "IDC_DEVICE_NAME", "Agent");
            test::SetText(d, "IDC_DEVICE_ADDRESS", kAgent);
            d->accept();  // no device type: "Device Template Not Found"
        });
        driver.Expect("IDD_TEMPLATE_NOT_FOUND", [&](QDialog* d) {
            templateQuestion = true;
            test::Shoot(d, "kiteform-template-not-found");
            d->findChild<QPushButton*>("IDC_TEMPLATE_GENERIC")->click();
        });
        driver.Expect("IDD_ITEM", [](QDialog* d) {
            test::SetText(d, "IDC_ITEM_NAME", "upTime");
            test::SetText(d, "IDC_ITEM_OBJECT_ID", "sysUpTime.0");
            test::SetText(d, "IDC_ITEM_DATA_TYPE", "Time Ticks");
            d->accept();  // refused: the message box is answered, the dialog stays
            EXPECT_TRUE(d->isVisible());
            test::SetText(d, "IDC_ITEM_OBJECT_ID", ".1.3.6.1.2.1.1.3.0");
            d->accept();
        });
        driver.Expect("IDD_DERIVED_ITEMS", [](QDialog* d) {
            test::SetText(d, "IDC_ITEM_NAME", "upSeconds");
            test::SetText(d, "IDC_ITEM_EQUATION", "val(upTime) / 100");
            d->accept();
        });
        driver.Start();

        frame.Command(ID_NEW_MANAGED, false);
        ASSERT_TRUE(frame.SelectNode("Agent")) << driver.seen.join(",").toStdString();
        EXPECT_TRUE(templateQuestion);
        frame.Command(ID_NEW_ITEM, true);
        ASSERT_TRUE(frame.SelectNode("Agent", "UserDefined"));
        frame.Command(ID_NEW_ITEM, true);
        EXPECT_TRUE(driver.Done()) << driver.seen.join(",").toStdString();
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions.front().contains("return val(upTime) / 100;"));
        frame.Command(ID_FILE_SAVE, false);
        EXPECT_FALSE(doc.Modified()) << told.join("\n").toStdString();
        dialogs::SetQuestionHook(nullptr);

        ComPtr<IDevice> device = doc.DeviceByName("Agent");
        ASSERT_TRUE(device);
        EXPECT_EQ(GetLong(device.Get(), &IDevice::get_Type), DEV_STANDARD);
        ComPtr<IQueryItem> tag = ItemNamed<IDevice, IQueryItem>(device.Get(), "upTime");
        ASSERT_TRUE(tag);
        EXPECT_EQ(GetLong(tag.Get(), &IQueryItem::get_AccessType), ACC_READONLY);
        frame.close();
    }

    server::COPCServerCallback callback;
    ASSERT_EQ(callback.Initialize(), S_OK);
    CTKItem* upTime = nullptr;
    CTKItem* upSeconds = nullptr;
    ASSERT_EQ(callback.CreateItem("Agent.upTime", &upTime), S_OK);
    ASSERT_EQ(callback.CreateItem("Agent.UserDefined.upSeconds", &upSeconds), S_OK);
    std::vector<CTKItem*> items{upTime, upSeconds};
    for (CTKItem* item : items)
        CTKActiveState::Set(*item, true);
    callback.ActiveStateChanged(items.data(), static_cast<DWORD>(items.size()));
    EXPECT_TRUE(RefreshUntil(callback, items,
                             [&] {
                                 return upTime->GetQuality() == OPC_QUALITY_GOOD &&
                                        upSeconds->GetQuality() == OPC_QUALITY_GOOD &&
                                        Number(upTime->GetValue()) > 0 && Number(upSeconds->GetValue()) > 0;
                             }))
        << "upTime quality " << upTime->GetQuality() << ", upSeconds quality " << upSeconds->GetQuality();
    // Both values come from one poll or from two a cycle apart: a second at most.
    EXPECT_NEAR(Number(upSeconds->GetValue()), Number(upTime->GetValue()) / 100, 2.0);
    callback.ReleaseItems(items.data(), static_cast<DWORD>(items.size()));
}

}  // namespace
}  // namespace orvalis::editor
