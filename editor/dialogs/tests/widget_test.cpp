// The dialogs as a user meets them, offscreen: the wizard's two pages filled and OK pressed
// through the main window's entry points, the tag and derived-tag dialogs likewise, and the trap
// variables dialog's list; the values are then found in the store. With
// ORVALIS_SCREENSHOTS set, the dialogs are also saved as pictures there.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>

#include "editor/dialogs/device_wizard_model.h"
#include "editor/dialogs/dialogs.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/tag_dialog_model.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "editor/dialogs/trap_variables_model.h"
#include "editor/dialogs/ui/device_wizard.h"
#include "editor/dialogs/ui/message_box.h"
#include "editor/dialogs/ui/tag_dialogs.h"
#include "editor/dialogs/ui/trap_variables_dialog.h"
#include "platform/testing/qt_test_main.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs::test {
namespace {

// Looks a child widget up by its object name. A miss records a failure that carries the name and
// returns null, so the caller's next use of the pointer ends the test.
template <class T>
T* Find(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
}

// Selecting all first makes the typed keys replace any existing text. Typing key by key, rather
// than setting the text, lets the widget react as it does to a user.
void Type(QWidget* parent, const char* name, const QString& text) {
    auto* edit = Find<QLineEdit>(parent, name);
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The ASSERT leaves only this helper when the dialog has no button box; the failure is still
// recorded for the test.
void PressOk(QWidget* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

using orvalis::testing::Screenshot;
using orvalis::testing::WhenModal;

// Replaces the message boxes and questions with hooks that record what was asked and answer from
// fields the tests set. A dialog can then run its OK path offscreen without waiting for a click.
class WidgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMessageHook(
            [this](MessageIcon icon, const std::string& text) { messages.emplace_back(icon, text); });
        // Counts each template question and answers with whatever templateAnswer holds at that
        // moment, so a test can change the answer between two presses of OK.
        SetTemplateQuestionHook([this] {
            ++templateQuestions;
            return templateAnswer;
        });
        // Records the question text and returns the current value of yes.
        SetQuestionHook([this](const std::string& text) {
            questions.push_back(text);
            return yes;
        });
    }
    // The hooks capture this fixture, which is destroyed after the test, so they are cleared
    // before later tests can reach them.
    void TearDown() override {
        SetMessageHook(nullptr);
        SetTemplateQuestionHook(nullptr);
        SetQuestionHook(nullptr);
    }
    // Only the texts of the recorded messages, in the order they were shown, for comparison with
    // an expected list.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& m : messages)
            t.push_back(m.second);
        return t;
    }

    DialogsEnv env;
    // The store is created from the environment when the fixture is built, before SetUp runs.
    ComPtr<IDeviceFiles> store = env.NewStore();
    std::vector<std::pair<MessageIcon, std::string>> messages;
    int templateQuestions = 0;
    TemplateAnswer templateAnswer = TemplateAnswer::UseGeneric;
    std::vector<std::string> questions;
    bool yes = true;
};

// The lambda given to WhenModal drives the dialog that the following RunNewDeviceWizard call
// opens, so it is set up first.
TEST_F(WidgetTest, BothWizardPagesFilledAndOkCreateTheDevice) {
    bool stayedOpen = false;
    WhenModal([&](QWidget* w) {
        auto* tabs = w->findChild<QTabWidget*>();
        // OK with an empty name: the message, the dialog stays on the "Device" page.
        Type(w, "IDC_DEVICE_NAME", "   ");
        PressOk(w);
        // Taken while the dialog is still open, because the lambda sees the state right after the
        // refused OK.
        stayedOpen = w->isVisible() && tabs->currentIndex() == 0;

        // The padding around the name is trimmed: the device is later found as "Edge 1".
        Type(w, "IDC_DEVICE_NAME", "  Edge 1 ");
        Find<QComboBox>(w, "IDC_DEVICE_TYPE")->setEditText("Catalyst");
        Type(w, "IDC_DEVICE_ADDRESS", "127.0.0.152");
        Find<QComboBox>(w, "IDC_COMMUNITY")->setCurrentText("private");
        Type(w, "IDC_DEVICE_DESCRIPTION", "Edge switch");
        auto* analyst = Find<QCheckBox>(w, "IDC_ENABLE_NETWORK_ANALYST");
        EXPECT_TRUE(analyst->isEnabled());
        analyst->setChecked(true);

        // The timeout is typed on the "Advanced" page, and then the "Device" page is shown again.
        // This checks that the range message moves the dialog back to the page with the bad value.
        tabs->setCurrentIndex(1);
        Type(w, "IDC_TIMEOUT", "100001");
        tabs->setCurrentIndex(0);
        PressOk(w);  // the range message brings the "Advanced" page forward
        EXPECT_EQ(tabs->currentIndex(), 1);
        EXPECT_TRUE(w->isVisible());
        Type(w, "IDC_TIMEOUT", "1200");
        Type(w, "IDC_RETRIES", "5");
        // A fraction typed as the skip count ends up stored as 2, as the check on MaxWaitCount
        // shows.
        Type(w, "IDC_SKIP_COUNT", "2.7");
        Type(w, "IDC_MAX_POLL_ITEMS", "60");
        Find<QComboBox>(w, "IDC_SNMP_VERSION")->setCurrentIndex(1);  // "V2C"
        PressOk(w);
    });
    // The wizard returns the created device, or null when it is cancelled or refused.
    ComPtr<IDevice> created = RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_STANDARD);
    ASSERT_TRUE(created);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Enter a name for this device.",
                                                 "Please enter an integer between 0 and 100000."}));
    // Saving and then opening a second store over the same files proves the values were written to
    // disk, not only held in memory.
    ASSERT_EQ(store->SaveAll(), S_OK);

    ComPtr<IDevice> d = Device(env.NewStore().Get(), "Edge 1");
    ASSERT_TRUE(d);
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Device), "Catalyst");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_IPAddress), "127.0.0.152");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Community), "private");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Description), "Edge switch");
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_EnableNetworkAnalyst), 1);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_TimeOut), 1200);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_Retries), 5);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_MaxWaitCount), 2);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_MaxPollItems), 60);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_SNMPVersion), 1);
}

// A managed device with an address and no template: Cancel keeps the wizard open, "Use Generic
// Template" creates the SNMP device without a template. "(Unmanaged Device)" in the list makes a
// ping device, with the SNMP rows hidden as soon as it is chosen.
TEST_F(WidgetTest, TheTemplateQuestionLeadsToAGenericDeviceAndUnmanagedMeansUnmanaged) {
    // An existing device named "Core", used later to show that the store refuses a name already in
    // use.
    NewDevice(store.Get(), "Core");
    templateAnswer = TemplateAnswer::Cancel;
    WhenModal([&](QWidget* w) {
        Type(w, "IDC_DEVICE_NAME", "Agent");
        Type(w, "IDC_DEVICE_ADDRESS", "127.0.0.153");
        // The question comes up because no device type was entered while an address was. With
        // Cancel, nothing is created.
        PressOk(w);  // no device type: the question; Cancel keeps the wizard open
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(templateQuestions, 1);
        templateAnswer = TemplateAnswer::UseGeneric;
        PressOk(w);  // the question again; the generic answer creates the device
    });
    ComPtr<IDevice> agent = RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_STANDARD);
    ASSERT_TRUE(agent);
    EXPECT_EQ(templateQuestions, 2);
    // The text after << is evaluated only when the check fails, so front() is called only on a
    // list that is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front().second;
    EXPECT_EQ(GetNumber(agent.Get(), &IDevice::get_Type), DEV_STANDARD);
    EXPECT_EQ(GetText(agent.Get(), &IDevice::get_Device), "(Generic SNMP Device)");
    EXPECT_EQ(GetText(agent.Get(), &IDevice::get_IPAddress), "127.0.0.153");
    // With the generic template the retries are 3, which the test takes as the default.
    EXPECT_EQ(GetNumber(agent.Get(), &IDevice::get_Retries), 3);

    // The store still refuses a name in use.
    WhenModal([&](QWidget* w) {
        Type(w, "IDC_DEVICE_NAME", "Core");
        Find<QComboBox>(w, "IDC_DEVICE_TYPE")->setCurrentText("(Generic SNMP Device)");
        PressOk(w);
    });
    // A refused name gives a null device and a single error message, with no template question,
    // because a type was chosen.
    EXPECT_FALSE(RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_STANDARD));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Device Core Cannot be Created"});

    WhenModal([&](QWidget* w) {
        Type(w, "IDC_DEVICE_NAME", "Printer");
        Type(w, "IDC_DEVICE_ADDRESS", "127.0.0.154");
        EXPECT_FALSE(Find<QComboBox>(w, "IDC_COMMUNITY")->isHidden());
        // Choosing the unmanaged entry hides the SNMP rows at once, while the dialog is still
        // open, and sets the retries to "0".
        Find<QComboBox>(w, "IDC_DEVICE_TYPE")->setCurrentText("(Unmanaged Device)");
        EXPECT_TRUE(Find<QComboBox>(w, "IDC_COMMUNITY")->isHidden());
        EXPECT_TRUE(Find<QComboBox>(w, "IDC_SNMP_VERSION")->isHidden());
        EXPECT_EQ(Find<QLineEdit>(w, "IDC_RETRIES")->text(), "0");
        PressOk(w);
    });
    ComPtr<IDevice> printer = RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_STANDARD);
    ASSERT_TRUE(printer);
    // A device started as managed but given the unmanaged type is stored as a heartbeat device.
    EXPECT_EQ(GetNumber(printer.Get(), &IDevice::get_Type), DEV_HEARTBEAT);
    // The unmanaged choice did not ask the template question, so the count is still 2.
    EXPECT_EQ(templateQuestions, 2);
    ASSERT_EQ(store->SaveAll(), S_OK);
    ComPtr<IDeviceFiles> reloaded = env.NewStore();
    EXPECT_EQ(GetNumber(Device(reloaded.Get(), "Printer").Get(), &IDevice::get_Type), DEV_HEARTBEAT);
    EXPECT_EQ(GetNumber(Device(reloaded.Get(), "Agent").Get(), &IDevice::get_Type), DEV_STANDARD);
    // Cleared so that the next wizard run starts with no recorded messages.
    messages.clear();

    // An unmanaged device: its hidden rows are not shown.
    WhenModal([&](QWidget* w) {
        // A wizard opened for DEV_HEARTBEAT starts with the SNMP-only rows hidden and keeps the
        // retries row.
        EXPECT_TRUE(Find<QLineEdit>(w, "IDC_MAX_POLL_ITEMS")->isHidden());
        EXPECT_TRUE(Find<QComboBox>(w, "IDC_SNMP_VERSION")->isHidden());
        EXPECT_TRUE(Find<QComboBox>(w, "IDC_COMMUNITY")->isHidden());
        EXPECT_TRUE(Find<QCheckBox>(w, "IDC_ENABLE_NETWORK_ANALYST")->isHidden());
        EXPECT_TRUE(Find<QComboBox>(w, "IDC_IMAGE_FILE")->isHidden());
        EXPECT_FALSE(Find<QLineEdit>(w, "IDC_RETRIES")->isHidden());
        EXPECT_EQ(Find<QLineEdit>(w, "IDC_RETRIES")->text(), "0");
        Type(w, "IDC_DEVICE_NAME", "Pinger");
        PressOk(w);
    });
    ComPtr<IDevice> ping = RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_HEARTBEAT);
    ASSERT_TRUE(ping);
    EXPECT_EQ(GetNumber(ping.Get(), &IDevice::get_Type), DEV_HEARTBEAT);

    // "Test" without a server says so instead of looking anything up.
    WhenModal([&](QWidget* w) {
        Type(w, "IDC_DEVICE_ADDRESS", "localhost");
        // The click only reports the missing server. The wizard stays open until Cancel is pressed
        // below.
        QTest::mouseClick(Find<QPushButton>(w, "IDC_TEST_ADDRESS"), Qt::LeftButton);
        EXPECT_TRUE(w->isVisible());
        QTest::mouseClick(w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    });
    // Cleared before the run, so the one message expected afterwards is the one the Test button
    // produced.
    messages.clear();
    EXPECT_FALSE(RunNewDeviceWizard(nullptr, {store.Get(), nullptr}, DEV_HEARTBEAT));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, MessageIcon::Error);
    EXPECT_NE(messages[0].second.find("The OPC server cannot be reached"), std::string::npos);

    // Properties of an existing device: renamed through the store.
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(Find<QLineEdit>(w, "IDC_DEVICE_NAME")->text(), "Pinger");
        Type(w, "IDC_DEVICE_NAME", "Pinger 2");
        PressOk(w);
    });
    DevicePropertiesOutcome outcome;
    // The properties wizard renames the device in the store and reports the rename through the
    // outcome.
    EXPECT_TRUE(RunDevicePropertiesWizard(nullptr, {store.Get(), nullptr}, ping.Get(), &outcome));
    EXPECT_TRUE(outcome.renamed);
    EXPECT_TRUE(Device(store.Get(), "Pinger 2"));
}

TEST_F(WidgetTest, TagDialogValuesReachTheStoreTag) {
    ComPtr<IDevice> d = NewDevice(store.Get(), "Edge");
    TagFields fields;
    // Preset before the dialog opens. The stored tag still has a poll rate of 1 afterwards, so the
    // dialog does not change this value.
    fields.pollRate = 1;
    WhenModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Tag");
        PressOk(w);  // no name yet
        EXPECT_TRUE(w->isVisible());
        Type(w, "IDC_ITEM_NAME", " ifSpeed ");
        Type(w, "IDC_ITEM_OBJECT_ID", "ifSpeed.3");
        // A name instead of numbers in the object id is refused, and focus moves to the object id
        // edit so the user can correct it.
        PressOk(w);  // a name where the numbers belong
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->focusWidget(), Find<QLineEdit>(w, "IDC_ITEM_OBJECT_ID"));
        Type(w, "IDC_ITEM_OBJECT_ID", ".1.3.6.1.2.1.2.2.1.5");
        Type(w, "IDC_ITEM_OFFSET", "3");
        auto* type = Find<QComboBox>(w, "IDC_ITEM_DATA_TYPE");
        type->setCurrentIndex(type->findText("Gauge 32"));
        Type(w, "IDC_ITEM_DESCRIPTION", "speed");
        Find<QRadioButton>(w, "IDC_ACCESS_READ_ONLY")->click();
        Find<QCheckBox>(w, "IDC_HISTORY_DELTA_TIME")->setChecked(true);
        auto* average = Find<QCheckBox>(w, "IDC_HISTORY_MOVING_AVERAGE");
        auto* points = Find<QLineEdit>(w, "IDC_HISTORY_POINTS");
        // The points field is enabled only while the moving average is checked.
        EXPECT_FALSE(points->isEnabled());
        average->setChecked(true);
        EXPECT_TRUE(points->isEnabled());
        Type(w, "IDC_HISTORY_POINTS", "21");
        // 21 is outside the allowed range of 0 to 20 for the points, so the dialog stays open.
        PressOk(w);  // out of range
        EXPECT_TRUE(w->isVisible());
        Type(w, "IDC_HISTORY_POINTS", "12");
        PressOk(w);
    });
    // The dialog's result comes back in fields. The test then creates the tag and writes the
    // fields itself before saving.
    ASSERT_EQ(EditTag(nullptr, {store.Get(), d.Get(), false}, fields), kTagDialogOk);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].second, "Please enter the name of the item");
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // that text.
    EXPECT_EQ(messages[1].second.rfind("The Object ID \"ifSpeed.3\" is not a dotted numeric OID", 0), 0u)
        << messages[1].second;
    EXPECT_EQ(messages[2].second, "Please enter an integer between 0 and 20.");
    ComPtr<IQueryItem> tag;
    ASSERT_EQ(d->NewItem(Bstr(fields.name), tag.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(WriteTagFields(tag.Get(), fields), S_OK);
    ASSERT_EQ(store->SaveAll(), S_OK);

    // Found under the trimmed name "ifSpeed" in a freshly opened store.
    ComPtr<IQueryItem> saved = Tag(Device(env.NewStore().Get(), "Edge").Get(), "ifSpeed");
    ASSERT_TRUE(saved);
    const TagFields back = ReadTagFields(saved.Get());
    EXPECT_EQ(back.objectId, ".1.3.6.1.2.1.2.2.1.5");
    EXPECT_EQ(back.offset, 3);
    EXPECT_EQ(back.dataType, DT_GAUGE32);
    EXPECT_EQ(back.description, "speed");
    EXPECT_EQ(back.access, ACC_READONLY);
    EXPECT_EQ(back.historyFlags, FLG_DTIME | FLG_MOVAVG);
    EXPECT_EQ(back.movingAveragePoints, 12);
    EXPECT_EQ(back.pollRate, 1);
}

// Each case runs the derived-tag dialog once. A script warning is shown as an error message, yet
// EditTag still returns OK, and the equation is stored either as typed or with "return" added,
// depending on the answer.
TEST_F(WidgetTest, DerivedTagWarningsDoNotStopTheTag) {
    ComPtr<IDevice> d = NewDevice(store.Get(), "Edge");
    NewTag(d.Get(), "ifSpeed");
    // equation is what is typed, warning is the one expected message or null, and stored is the
    // object id that should come back.
    const struct {
        const char* equation;
        const char* warning;
        const char* stored;
        bool yes;  // the answer to "Store it as ... instead?"
    } cases[] = {{"return val(ifSpeed) *;", "Syntax error in script.", "return val(ifSpeed) *;", true},
                 {"return val(ifSpeed) + val(ifGone);", "Cannot find tags: ifGone",
                  "return val(ifSpeed) + val(ifGone);", true},
                 {"return val(ifSpeed) / 8;", nullptr, "return val(ifSpeed) / 8;", true},
                 // Typed without "return": stored as typed (no dot in front), or returned on Yes.
                 {"val(ifSpeed) / 8", nullptr, "return val(ifSpeed) / 8;", true},
                 {"val(ifSpeed) / 8", nullptr, "val(ifSpeed) / 8", false}};
    for (const auto& c : cases) {
        messages.clear();
        questions.clear();
        // Sets the answer the question hook will give if the dialog asks about adding "return".
        yes = c.yes;
        TagFields fields;
        fields.access = ACC_READWRITE;
        fields.offset = 4;
        WhenModal([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Derived Items");
            // A new derived tag starts as Float, and Long is chosen instead.
            EXPECT_EQ(Find<QComboBox>(w, "IDC_ITEM_DATA_TYPE")->currentText(), "Float");
            Type(w, "IDC_ITEM_NAME", "load");
            Find<QComboBox>(w, "IDC_ITEM_DATA_TYPE")->setCurrentText("Long");
            Find<QPlainTextEdit>(w, "IDC_ITEM_EQUATION")->setPlainText(QString::fromLatin1(c.equation));
            PressOk(w);
        });
        ASSERT_EQ(EditTag(nullptr, {store.Get(), d.Get(), true}, fields), kTagDialogOk) << c.equation;
        EXPECT_EQ(fields.objectId, c.stored);
        // The question is asked only for an equation that does not contain "return".
        EXPECT_EQ(questions.size(), std::string(c.equation).find("return") == std::string::npos ? 1u : 0u);
        EXPECT_EQ(fields.dataType, DT_LONG);
        // The preset access and offset are replaced: a derived tag comes back read-only with
        // offset 0, whatever was passed in.
        EXPECT_EQ(fields.access, ACC_READONLY);
        EXPECT_EQ(fields.offset, 0);
        if (c.warning) {
            ASSERT_EQ(messages.size(), 1u) << c.equation;
            EXPECT_EQ(messages[0].first, MessageIcon::Error);
            EXPECT_EQ(messages[0].second, c.warning);
        } else {
            EXPECT_TRUE(messages.empty()) << messages[0].second;
        }
    }
}

// The dialog's list is driven by clicks on the real widget: header clicks sort it, and Delete asks
// first and then removes the variable from the trap tag.
TEST_F(WidgetTest, TrapVariablesListSortsAndDeletes) {
    ComPtr<IDevice> d = NewDevice(store.Get(), "Edge");
    ComPtr<IQueryItem> trap = NewTag(Sub(d.Get(), &IDevice::get_Notification).Get(), "linkDown");
    trap->put_DataType(DT_TRAP);
    // Created in the order b, a, c, so neither sort direction matches the order of creation.
    for (const char* name : {"b", "a", "c"}) {
        ComPtr<IQueryItem> v;
        trap->NewItem(Bstr(name), v.ReleaseAndGetAddressOf());
    }
    TrapVariablesModel model(store.Get(), trap.Get(), d.Get());
    TrapVariablesDialog dialog(model);
    dialog.show();
    auto* list = Find<QTreeWidget>(&dialog, "IDC_TRAP_LIST");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const auto names = [&] {
        std::string s;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            s += list->topLevelItem(i)->text(0).toStdString();
        return s;
    };
    // Clicks 5 pixels into the first header section, which sorts by name. The first click sorts
    // ascending and the second descending.
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(names(), "abc");
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(names(), "cba");
    // In the order c, b, a, row 1 is "b".
    list->topLevelItem(1)->setSelected(true);
    yes = false;
    // With No as the answer, the question is recorded and nothing is removed.
    dialog.Delete();
    EXPECT_EQ(questions, std::vector<std::string>{"Delete the variable b?"});
    EXPECT_EQ(list->topLevelItemCount(), 3);
    yes = true;
    dialog.Delete();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    ComPtr<IQueryItem> gone;
    // S_FALSE is what the store returns for a name it no longer has.
    EXPECT_EQ(trap->ItemByName(Bstr("b"), gone.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_TRUE(model.Changed());
}

// Only renders the dialogs to files. Nothing is checked unless widget lookups fail.
TEST_F(WidgetTest, Screenshots) {
    if (!std::getenv("ORVALIS_SCREENSHOTS"))
        GTEST_SKIP() << "ORVALIS_SCREENSHOTS not set";
    // Written before the fresh store is opened, so the environment that store reads sees them.
    std::ofstream(env.TemplateDir() / "Catalyst 2960.csv") << "x";
    std::ofstream(env.TemplateDir() / "Rack.ldt") << "x";
    env.SetSuiteValue("OEM", "Quillon");
    ComPtr<IDeviceFiles> fresh = env.NewStore();
    DeviceWizardModel model(DEV_STANDARD, DeviceWizardEnvironment::Read(fresh.Get()));
    model.SetDefaults(1);
    model.name = "Edge 1";
    model.device = "Catalyst 2960";
    model.address = "10.1.20.4";
    model.description = "Hall 3 edge switch";
    DeviceWizard wizard(model, nullptr);
    Screenshot(&wizard, "wizard-device.png");
    wizard.ShowPage(WizardPage::Advanced);
    Screenshot(&wizard, "wizard-advanced.png");

    // A new managed device for which "(Unmanaged Device)" is chosen: the SNMP rows go.
    DeviceWizardModel turned(DEV_STANDARD, DeviceWizardEnvironment::Read(fresh.Get()));
    turned.SetDefaults(0);
    turned.name = "Printer";
    turned.address = "10.1.20.9";
    DeviceWizard turnedWizard(turned, nullptr);
    Find<QComboBox>(&turnedWizard, "IDC_DEVICE_TYPE")->setCurrentText("(Unmanaged Device)");
    Screenshot(&turnedWizard, "wizard-managed-chose-unmanaged.png");
    Find<QComboBox>(&turnedWizard, "IDC_DEVICE_TYPE")->setCurrentText("(Generic SNMP Device)");
    Screenshot(&turnedWizard, "wizard-generic.png");
    {
        // The message text comes from the same object-id check the tag dialog uses, so the picture
        // shows the real refusal.
        QMessageBox box(QMessageBox::Critical, "Tag", QString::fromStdString(*ObjectIdProblem("sysUpTime.0")),
                        QMessageBox::Ok);
        Screenshot(&box, "tag-oid-refused.png");
        QMessageBox ask(
            QMessageBox::Question, "Derived Items",
            QString::fromStdString(FormatText(IDS_ADD_RETURN, {"return val(ifIn1) / (val(upTime) / 100);"})),
            QMessageBox::Yes | QMessageBox::No);
        Screenshot(&ask, "derived-add-return.png");
    }

    // A default-built environment, with no store read, is enough for a heartbeat wizard.
    DeviceWizardModel pingModel(DEV_HEARTBEAT, DeviceWizardEnvironment{});
    pingModel.SetDefaults(0);
    DeviceWizard ping(pingModel, nullptr);
    Screenshot(&ping, "wizard-unmanaged.png");
    ping.ShowPage(WizardPage::Advanced);
    Screenshot(&ping, "wizard-unmanaged-advanced.png");

    TagFields f;
    f.name = "ifInOctets";
    f.objectId = ".1.3.6.1.2.1.2.2.1.10";
    f.offset = 1;
    f.dataType = DT_COUNTER32;
    f.description = "Octets received on the interface";
    f.historyFlags = FLG_PREVALUE | FLG_MOVAVG;
    TagDialogModel tagModel(f);
    TagDialog tag(tagModel);
    Screenshot(&tag, "tag.png");

    TagFields df;
    df.name = "inBits";
    df.objectId = "return val(ifInOctets) * 8;";
    df.description = "Bits received";
    df.dataType = DT_FLOAT;
    DerivedTagDialogModel derivedModel(df);
    DerivedTagDialog derived(derivedModel);
    Screenshot(&derived, "derived.png");

    ComPtr<IDevice> d = NewDevice(store.Get(), "Edge");
    ComPtr<IQueryItem> trap = NewTag(Sub(d.Get(), &IDevice::get_Notification).Get(), "linkDown");
    trap->put_DataType(DT_TRAP);
    // Each row holds a name, an object id and a description, written into a new child of the trap.
    const char* vars[][3] = {{"ifIndex", ".1.3.6.1.2.1.2.2.1.1", "Interface index"},
                             {"ifAdminStatus", ".1.3.6.1.2.1.2.2.1.7", "Administrative state"},
                             {"ifOperStatus", ".1.3.6.1.2.1.2.2.1.8", "Operational state"}};
    for (const auto& v : vars) {
        ComPtr<IQueryItem> item;
        trap->NewItem(Bstr(v[0]), item.ReleaseAndGetAddressOf());
        item->put_ObjectId(Bstr(v[1]));
        item->put_Description(Bstr(v[2]));
    }
    TrapVariablesModel trapModel(store.Get(), trap.Get(), d.Get());
    TrapVariablesDialog trapDialog(trapModel);
    Screenshot(&trapDialog, "trap.png");
}

}  // namespace
}  // namespace orvalis::editor::dialogs::test
