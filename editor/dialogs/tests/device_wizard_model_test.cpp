// The device wizard's model against the real store in a temporary data folder: defaults, hidden
// rows, the checks of OK with their messages, and what a created, duplicated or edited device
// holds once it is saved and read back.

#include <gtest/gtest.h>

#include <fstream>

#include "editor/dialogs/device_wizard_model.h"
#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/tests/dialogs_env.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs::test {
namespace {

// Each test gets a new temporary data folder and store. env is declared before store, so it exists
// when store is initialised from env.NewStore().
class DeviceWizardModelTest : public ::testing::Test {
  protected:
    // The environment is read from the store at call time. A suite value set earlier in a test
    // therefore affects the next model made here.
    DeviceWizardModel NewModel(LONG type, LONG snmpVersion = 0) {
        DeviceWizardModel m(type, DeviceWizardEnvironment::Read(store.Get()));
        m.SetDefaults(snmpVersion);
        return m;
    }
    // A managed device that passes every check.
    DeviceWizardModel Valid() {
        // Name, device type and address are all filled in, so Validate finds nothing. Tests change
        // one field of this to reach a single check.
        DeviceWizardModel m = NewModel(DEV_STANDARD);
        m.name = "Switch1";
        m.device = "Catalyst";
        m.address = "127.0.0.152";
        return m;
    }
    // Writes a one-byte file into the template folder. Tests then make a new store so that its
    // lists include the file.
    void Touch(const std::string& file) { std::ofstream(env.TemplateDir() / file) << "x"; }

    DialogsEnv env;
    ComPtr<IDeviceFiles> store = env.NewStore();
};

TEST_F(DeviceWizardModelTest, DefaultsOfANewDeviceFollowItsTypeAndTheOemValue) {
    DeviceWizardModel managed = NewModel(DEV_STANDARD, 1);
    // A new managed device starts with 500, 3, 30 and 25 in its advanced fields.
    EXPECT_EQ(managed.timeOutText, "500");
    EXPECT_EQ(managed.retriesText, "3");
    EXPECT_EQ(managed.skipCountText, "30");
    EXPECT_EQ(managed.maxPollItemsText, "25");
    EXPECT_EQ(managed.community, "public");
    EXPECT_EQ(managed.snmpVersionIndex, 1);

    DeviceWizardModel unmanaged = NewModel(DEV_HEARTBEAT, 1);
    EXPECT_EQ(unmanaged.timeOutText, "500");
    // An unmanaged device starts with retries and skip count at 0.
    EXPECT_EQ(unmanaged.retriesText, "0");
    EXPECT_EQ(unmanaged.skipCountText, "0");
    EXPECT_EQ(unmanaged.maxPollItemsText, "25");
    EXPECT_EQ(unmanaged.community, "public");
    // The SNMP version index passed in is not used for an unmanaged device, which stays at index
    // 0.
    EXPECT_EQ(unmanaged.snmpVersionIndex, 0);
    // An unmanaged device's own defaults pass the checks.
    unmanaged.name = "Pinger";
    EXPECT_FALSE(unmanaged.Validate());

    env.SetSuiteValue("OEM", "Carrowen");
    // The OEM value changes the time-out default for both device kinds.
    EXPECT_EQ(NewModel(DEV_STANDARD).timeOutText, "800");
    EXPECT_EQ(NewModel(DEV_HEARTBEAT).timeOutText, "800");
    env.SetSuiteValue("OEM", "carrowen");
    // The OEM match is case-sensitive. The lowercase spelling leaves the default at 500.
    EXPECT_EQ(NewModel(DEV_STANDARD).timeOutText, "500");
}

TEST_F(DeviceWizardModelTest, UnmanagedDevicesAndTheOemValueHideRows) {
    DeviceWizardModel managed = NewModel(DEV_STANDARD);
    EXPECT_TRUE(managed.ShowsCommunity() && managed.ShowsNetworkAnalyst() &&
                managed.ShowsGenerateTemplate() && managed.ShowsMaxPollItems() && managed.ShowsSnmpVersion());
    EXPECT_FALSE(managed.ShowsImageFile());
    DeviceWizardModel unmanaged = NewModel(DEV_HEARTBEAT);
    EXPECT_FALSE(unmanaged.ShowsCommunity() || unmanaged.ShowsNetworkAnalyst() ||
                 unmanaged.ShowsGenerateTemplate() || unmanaged.ShowsMaxPollItems() ||
                 unmanaged.ShowsSnmpVersion());
    // The image file row is shown for both kinds only under this OEM value.
    env.SetSuiteValue("OEM", "Quillon");
    EXPECT_TRUE(NewModel(DEV_STANDARD).ShowsImageFile());
    EXPECT_TRUE(NewModel(DEV_HEARTBEAT).ShowsImageFile());

    // Network analyst is enabled only while a device type is filled in.
    managed.device = "";
    EXPECT_FALSE(managed.NetworkAnalystEnabled());
    managed.device = "Catalyst";
    EXPECT_TRUE(managed.NetworkAnalystEnabled());
}

TEST_F(DeviceWizardModelTest, ListsComeFromTheTemplateFolder) {
    // Four files are touched: upper- and lowercase csv extensions, an ldt file, and a txt file. A
    // directory with a csv name is also made.
    Touch("Catalyst.csv");
    Touch("Alpha.CSV");
    Touch("Rack.ldt");
    Touch("notes.txt");
    std::filesystem::create_directories(env.TemplateDir() / "folder.csv");
    ComPtr<IDeviceFiles> fresh = env.NewStore();
    DeviceWizardModel m(DEV_STANDARD, DeviceWizardEnvironment::Read(fresh.Get()));
    m.SetDefaults(0);
    // The two fixed entries come first. Then come the csv files without their extension, in either
    // case. The txt file and the directory are left out.
    EXPECT_EQ(m.DeviceTypeChoices(),
              (std::vector<std::string>{"(Generic SNMP Device)", "(Unmanaged Device)", "Alpha", "Catalyst"}));
    // The ldt file becomes the only image name, without its extension.
    EXPECT_EQ(m.Environment().images, std::vector<std::string>{"Rack"});
}

struct RangeCase {
    const char* field;
    // This pointer to a string member lets one test body set any advanced field.
    std::string DeviceWizardModel::*text;
    LONG type;
    const char* value;
    const char* message;  // empty: accepted
};

// No store needed: the checks of the advanced page depend on the type alone.
class AdvancedRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AdvancedRangeTest, EveryNumberOfTheAdvancedPageIsChecked) {
    const RangeCase& c = GetParam();
    DeviceWizardModel m(c.type, DeviceWizardEnvironment{});
    m.SetDefaults(0);
    m.name = "Switch1";
    m.device = "Catalyst";
    m.address = "127.0.0.152";
    // Sets the one field under test on top of the valid base.
    m.*c.text = c.value;
    const auto problem = m.Validate();
    if (std::string(c.message).empty()) {
        // The message is streamed only when the expectation fails, which is exactly when problem
        // holds a value.
        EXPECT_FALSE(problem) << c.field << "=" << c.value << ": " << problem->message;
        return;
    }
    ASSERT_TRUE(problem) << c.field << "=" << c.value;
    EXPECT_EQ(problem->message, c.message) << c.field << "=" << c.value;
    EXPECT_EQ(problem->page, WizardPage::Advanced);
}

constexpr const char* kTimeOut = "Please enter an integer between 0 and 100000.";
constexpr const char* kRetries = "Please enter an integer between 1 and 100.";
// This one says "number" instead of "integer", so the skip count accepts decimals and the others
// do not.
constexpr const char* kSkip = "Please enter a number between 0 and 100.";
constexpr const char* kItems = "Please enter an integer between 1 and 1000.";

INSTANTIATE_TEST_SUITE_P(
    Fields, AdvancedRangeTest,
    ::testing::Values(
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "0", ""},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "100000", ""},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "-1", kTimeOut},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "100001", kTimeOut},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "", kTimeOut},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "5s", kTimeOut},
        RangeCase{"TimeOut", &DeviceWizardModel::timeOutText, 0, "99999999999999999999", kTimeOut},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, 0, " 1 ", ""},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, 0, "100", ""},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, 0, "0", kRetries},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, 0, "101", kRetries},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, 0, "2.5", kRetries},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, DEV_HEARTBEAT, "0", ""},
        RangeCase{"Retries", &DeviceWizardModel::retriesText, DEV_HEARTBEAT, "101",
                  "Please enter an integer between 0 and 100."},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "2.7", ""},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "100.9", ""},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "101", kSkip},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "-0.5", kSkip},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "two", kSkip},
        RangeCase{"SkipCount", &DeviceWizardModel::skipCountText, 0, "1e3", kSkip},
        RangeCase{"MaxPollItems", &DeviceWizardModel::maxPollItemsText, 0, "1", ""},
        RangeCase{"MaxPollItems", &DeviceWizardModel::maxPollItemsText, 0, "1000", ""},
        RangeCase{"MaxPollItems", &DeviceWizardModel::maxPollItemsText, 0, "0", kItems},
        RangeCase{"MaxPollItems", &DeviceWizardModel::maxPollItemsText, 0, "1001", kItems},
        // Hidden for an unmanaged device: kept as it is, not checked.
        RangeCase{"MaxPollItems", &DeviceWizardModel::maxPollItemsText, DEV_HEARTBEAT, "0", ""}));

TEST_F(DeviceWizardModelTest, ChecksOfTheDevicePage) {
    DeviceWizardModel m = Valid();
    EXPECT_FALSE(m.Validate());

    // An address without a device type asks for a template, whatever else is filled in.
    m.device = "";
    auto problem = m.Validate();
    ASSERT_TRUE(problem);
    // The problem's kind tells the dialog to ask the template question, not just to show a
    // message.
    EXPECT_EQ(problem->kind, WizardProblem::Kind::TemplateNotFound);
    EXPECT_EQ(problem->message, "Device Template Not Found");
    // Without an address, or for an unmanaged device, it does not.
    m.address = "  ";
    EXPECT_FALSE(m.Validate());
    DeviceWizardModel unmanaged = NewModel(DEV_HEARTBEAT);
    unmanaged.name = "Pinger";
    unmanaged.address = "127.0.0.153";
    EXPECT_FALSE(unmanaged.Validate());

    // Empty, space-only and tab-only names all give the same problem. It points at the name
    // control on the Device page.
    for (const char* name : {"", "   ", "\t \t"}) {
        m = Valid();
        m.name = name;
        problem = m.Validate();
        ASSERT_TRUE(problem) << "'" << name << "'";
        EXPECT_EQ(problem->message, "Enter a name for this device.");
        EXPECT_EQ(problem->page, WizardPage::Device);
        EXPECT_EQ(problem->control, IDC_DEVICE_NAME);
    }
    m = Valid();
    // Inner spaces stay. Only the ends are trimmed.
    m.name = "  Switch 2 \t";
    EXPECT_FALSE(m.Validate());
    EXPECT_EQ(m.TrimmedName(), "Switch 2");
}

// A new managed device can be made without a template ("Use Generic Template") and with one;
// "(Unmanaged Device)" makes a device that is only pinged, not an SNMP device that says so.
TEST_F(DeviceWizardModelTest, TheDeviceChoiceDecidesWhatANewDeviceIs) {
    Touch("Catalyst.csv");
    // The store is made again so its template list includes the file just touched.
    store = env.NewStore();
    struct Case {
        LONG openedAs;
        const char* device;
        LONG created;
    } cases[] = {
        {DEV_STANDARD, "(Unmanaged Device)", DEV_HEARTBEAT},
        {DEV_STANDARD, "(Generic SNMP Device)", DEV_STANDARD},
        {DEV_STANDARD, "Catalyst", DEV_STANDARD},
        {DEV_STANDARD, "typed text", DEV_STANDARD},
        {DEV_HEARTBEAT, "Catalyst", DEV_STANDARD},
        {DEV_HEARTBEAT, "typed text", DEV_HEARTBEAT},
    };
    // The counter gives each device a distinct name, so CreateDevice does not refuse a duplicate.
    int n = 0;
    for (const auto& c : cases) {
        DeviceWizardModel m = NewModel(c.openedAs);
        m.name = "Dev" + std::to_string(++n);
        m.address = "127.0.0.152";
        // SetDeviceText, unlike assigning device, also decides DevType. This covers typed text
        // that matches no template.
        m.SetDeviceText(c.device);
        EXPECT_EQ(m.DevType(), c.created) << c.device;
        EXPECT_FALSE(m.Validate()) << c.device;
        DeviceCreation made = CreateDevice(store.Get(), m);
        ASSERT_TRUE(made.device) << c.device;
        EXPECT_EQ(GetNumber(made.device.Get(), &IDevice::get_Type), c.created) << c.device;
        // The device text is stored exactly as chosen or typed, including the unmanaged entry.
        EXPECT_EQ(GetText(made.device.Get(), &IDevice::get_Device), c.device);
    }

    // No device type: the question, and "Use Generic Template" answers it for good.
    DeviceWizardModel generic = NewModel(DEV_STANDARD);
    generic.name = "Agent";
    generic.address = "127.0.0.152";
    ASSERT_TRUE(generic.Validate());
    EXPECT_EQ(generic.Validate()->kind, WizardProblem::Kind::TemplateNotFound);
    // After this call the device field holds the generic entry, so the template question does not
    // come back.
    generic.UseGenericDevice();
    EXPECT_FALSE(generic.Validate());
    EXPECT_EQ(generic.device, "(Generic SNMP Device)");
    EXPECT_EQ(generic.DevType(), DEV_STANDARD);

    // An existing SNMP device keeps its kind: "(Unmanaged Device)" is neither offered nor taken.
    ComPtr<IDevice> existing = NewDevice(store.Get(), "Old");
    existing->put_Device(Bstr("(Unmanaged Device)"));
    existing->put_Retries(3);
    existing->put_MaxPollItems(25);
    DeviceWizardModel properties(DEV_STANDARD, DeviceWizardEnvironment::Read(store.Get()));
    properties.LoadFrom(existing.Get());
    // For a loaded SNMP device, the unmanaged entry is left out of the choices. The test expects
    // its type to stay standard.
    EXPECT_EQ(properties.DeviceTypeChoices(),
              (std::vector<std::string>{"(Generic SNMP Device)", "Catalyst"}));
    auto problem = properties.Validate();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->control, IDC_DEVICE_TYPE);
    EXPECT_NE(problem->message.find("polled over SNMP"), std::string::npos);
    EXPECT_EQ(properties.DevType(), DEV_STANDARD);
}

TEST_F(DeviceWizardModelTest, CreatedDeviceHoldsThePagesAfterSaveAndReload) {
    DeviceWizardModel m = Valid();
    m.name = "  Switch1 ";
    m.community = "private";
    m.description = "Core switch";
    m.enableNetworkAnalyst = true;
    m.timeOutText = "1500";
    m.retriesText = "7";
    // "2.7" is stored as 2, with the fraction dropped.
    m.skipCountText = "2.7";
    m.maxPollItemsText = "40";
    m.snmpVersionIndex = 1;  // "V2C"
    m.imageFile = "Rack";
    ASSERT_FALSE(m.Validate());
    DeviceCreation created = CreateDevice(store.Get(), m);
    ASSERT_TRUE(created.device) << created.error;
    // Saving and reading the folder with a new store shows what the files hold, not what the store
    // kept in memory.
    ASSERT_EQ(store->SaveAll(), S_OK);

    ComPtr<IDeviceFiles> reread = env.NewStore();
    ComPtr<IDevice> d = Device(reread.Get(), "Switch1");
    ASSERT_TRUE(d);
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Device), "Catalyst");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_IPAddress), "127.0.0.152");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Community), "private");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_Description), "Core switch");
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_ImageFile), "Rack");
    // A field the wizard has no row for is stored empty.
    EXPECT_EQ(GetText(d.Get(), &IDevice::get_HardwareRev), "");
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_TimeOut), 1500);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_Retries), 7);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_MaxWaitCount), 2);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_MaxPollItems), 40);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_SNMPVersion), 1);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_EnableNetworkAnalyst), 1);
    EXPECT_EQ(GetNumber(d.Get(), &IDevice::get_Type), DEV_STANDARD);
    // The created device is expected to have a derived sub-device.
    EXPECT_TRUE(Sub(d.Get(), &IDevice::get_DeviceDerived));

    // "V2" is the third entry and stores 2; the list is not in the order of the names.
    m.name = "Switch2";
    m.snmpVersionIndex = 2;
    created = CreateDevice(store.Get(), m);
    ASSERT_TRUE(created.device);
    EXPECT_EQ(GetNumber(created.device.Get(), &IDevice::get_SNMPVersion), 2);

    // An unmanaged device with a name and nothing else is created, with its 0 retries.
    DeviceWizardModel ping = NewModel(DEV_HEARTBEAT);
    ping.name = "Pinger";
    created = CreateDevice(store.Get(), ping);
    ASSERT_TRUE(created.device);
    EXPECT_EQ(GetNumber(created.device.Get(), &IDevice::get_Type), DEV_HEARTBEAT);
    EXPECT_EQ(GetNumber(created.device.Get(), &IDevice::get_Retries), 0);
}

TEST_F(DeviceWizardModelTest, NamesTheStoreRefusesAreReported) {
    NewDevice(store.Get(), "Switch1");
    // An exact duplicate, a duplicate padded with spaces, and a name with a slash are all refused.
    // The message quotes the trimmed name.
    for (const char* name : {"Switch1", " Switch1 ", "a/b"}) {
        DeviceWizardModel m = Valid();
        m.name = name;
        DeviceCreation created = CreateDevice(store.Get(), m);
        EXPECT_FALSE(created.device) << name;
        EXPECT_EQ(created.error, "Device " + Trimmed(name) + " Cannot be Created");
    }
    LONG count = 0;
    store->get_Count(&count);
    // Refused names leave nothing behind: only the device made first remains.
    EXPECT_EQ(count, 1);
}

TEST_F(DeviceWizardModelTest, DuplicateStartsFromTheSourceAndItsNameIsRefused) {
    DeviceWizardModel source = Valid();
    source.snmpVersionIndex = 2;
    source.timeOutText = "900";
    source.enableNetworkAnalyst = true;
    ComPtr<IDevice> original = CreateDevice(store.Get(), source).device;
    ASSERT_TRUE(original);

    DeviceWizardModel dup = NewModel(DEV_STANDARD);
    dup.LoadFrom(original.Get());
    EXPECT_EQ(dup.name, "Switch1");
    EXPECT_EQ(dup.device, "Catalyst");
    EXPECT_EQ(dup.address, "127.0.0.152");
    EXPECT_EQ(dup.timeOutText, "900");
    EXPECT_EQ(dup.snmpVersionIndex, 2);
    EXPECT_TRUE(dup.enableNetworkAnalyst);
    // The loaded copy keeps the source's name, so creating it is refused until the name changes.
    EXPECT_EQ(CreateDevice(store.Get(), dup).error, "Device Switch1 Cannot be Created");

    // Presets that are not empty replace the fields.
    dup.ApplyPresets({.name = "Switch9",
                      .address = "",
                      .device = "",
                      .imageFile = "",
                      .description = "found",
                      .community = ""});
    // Empty presets leave their fields as loaded. Only the name and description change.
    EXPECT_EQ(dup.name, "Switch9");
    EXPECT_EQ(dup.address, "127.0.0.152");
    EXPECT_EQ(dup.description, "found");
}

TEST_F(DeviceWizardModelTest, AStoredSnmpVersionOutsideTheListMustBeChosenAgain) {
    ComPtr<IDevice> d = NewDevice(store.Get(), "Odd");
    d->put_TimeOut(500);
    d->put_Retries(3);
    d->put_MaxWaitCount(30);
    d->put_MaxPollItems(25);
    d->put_SNMPVersion(7);
    DeviceWizardModel m(DEV_STANDARD, DeviceWizardEnvironment::Read(store.Get()));
    m.LoadFrom(d.Get());
    // A stored version that is in no list entry loads as index -1.
    EXPECT_EQ(m.snmpVersionIndex, -1);
    m.device = "Catalyst";
    auto problem = m.Validate();
    ASSERT_TRUE(problem);
    // The message quotes the stored number 7, and focus goes to the SNMP version control.
    EXPECT_EQ(problem->message, "DeviceAdvancePge::GetSNMPVersion:  unknown SNMP Version!  version=7");
    EXPECT_EQ(problem->control, IDC_SNMP_VERSION);
    m.snmpVersionIndex = 0;
    EXPECT_FALSE(m.Validate());
}

TEST_F(DeviceWizardModelTest, PropertiesRenameThroughTheStoreAndARefusedNameIsReported) {
    ComPtr<IDevice> a = CreateDevice(store.Get(), Valid()).device;
    DeviceWizardModel other = Valid();
    other.name = "Switch2";
    ASSERT_TRUE(CreateDevice(store.Get(), other).device);

    DeviceWizardModel m(DEV_STANDARD, DeviceWizardEnvironment::Read(store.Get()));
    m.LoadFrom(a.Get());
    m.name = " Edge ";
    m.retriesText = "9";
    DevicePropertiesOutcome outcome;
    std::string error;
    // The rename goes through the store, and the other fields are written in the same call.
    ASSERT_EQ(ApplyDeviceProperties(store.Get(), a.Get(), m, &outcome, &error), S_OK);
    EXPECT_TRUE(outcome.renamed);
    EXPECT_EQ(outcome.oldName, "Switch1");
    EXPECT_EQ(outcome.newName, "Edge");
    EXPECT_EQ(error, "");
    EXPECT_TRUE(Device(store.Get(), "Edge"));
    EXPECT_FALSE(Device(store.Get(), "Switch1"));
    EXPECT_EQ(GetNumber(a.Get(), &IDevice::get_Retries), 9);

    m.name = "Switch2";
    m.retriesText = "4";
    // A refused rename still returns S_OK. The error text reports it, the old name stays, and
    // retries are written anyway.
    ASSERT_EQ(ApplyDeviceProperties(store.Get(), a.Get(), m, &outcome, &error), S_OK);
    EXPECT_FALSE(outcome.renamed);
    EXPECT_EQ(outcome.newName, "Edge");
    EXPECT_EQ(error, "Device Edge cannot be renamed to Switch2; it keeps its name.");
    EXPECT_EQ(GetText(a.Get(), &IDevice::get_Name), "Edge");
    EXPECT_EQ(GetNumber(a.Get(), &IDevice::get_Retries), 4);

    // The caller may rename instead (the editor keeps renames pending until Save).
    std::vector<std::string> asked;
    // With a renamer given, it decides the rename instead of the store. Its result says whether
    // the rename was accepted.
    const auto renamer = [&](const std::string& from, const std::string& to) {
        asked.push_back(from + ">" + to);
        return to != "Refused";
    };
    m.name = "Later";
    ASSERT_EQ(ApplyDeviceProperties(store.Get(), a.Get(), m, &outcome, &error, renamer), S_OK);
    EXPECT_TRUE(outcome.renamed);
    EXPECT_EQ(outcome.newName, "Later");
    EXPECT_TRUE(Device(store.Get(), "Edge"));  // the store was not asked
    m.name = "Refused";
    error.clear();
    ASSERT_EQ(ApplyDeviceProperties(store.Get(), a.Get(), m, &outcome, &error, renamer), S_OK);
    EXPECT_FALSE(outcome.renamed);
    EXPECT_EQ(error, "Device Edge cannot be renamed to Refused; it keeps its name.");
    // Both requests start from "Edge", because the accepted rename to "Later" never reached the
    // store.
    EXPECT_EQ(asked, (std::vector<std::string>{"Edge>Later", "Edge>Refused"}));
}

}  // namespace
}  // namespace orvalis::editor::dialogs::test
