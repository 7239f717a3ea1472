// The registry settings of the collection.

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "store/settings.h"
#include "store/tests/store_fixture.h"

namespace stockroll::test {
namespace {

using orvalis::registry::Key;
using SettingsTest = StoreTest;

// Each row pairs a registry value name with its default and the collection's getter and setter.
// This lets one loop cover every numeric setting.
struct NumberSetting {
    const char* value;
    LONG defaultValue;
    HRESULT (IDeviceFiles::*get)(LONG*);
    HRESULT (IDeviceFiles::*put)(LONG);
};
const NumberSetting kNumbers[] = {
    {"SNMPRetries", 3, &IDeviceFiles::get_Retries, &IDeviceFiles::put_Retries},
    {"SNMPTimeout", 600, &IDeviceFiles::get_TimeOut, &IDeviceFiles::put_TimeOut},
    {"OPCMinScanRate", 1000, &IDeviceFiles::get_OPCScanRate, &IDeviceFiles::put_OPCScanRate},
    {"DV_DevScanRate", 1000, &IDeviceFiles::get_SNMPDevScanRate, &IDeviceFiles::put_SNMPDevScanRate},
    {"DV_SyncRate", 1000, &IDeviceFiles::get_SyncReadRate, &IDeviceFiles::put_SyncReadRate},
    {"DV_SyncReadDev", 0, &IDeviceFiles::get_SyncReadFromDev, &IDeviceFiles::put_SyncReadFromDev},
    {"DisableAutoShutdown", 0, &IDeviceFiles::get_KeepAlive, &IDeviceFiles::put_KeepAlive},
};

TEST_F(SettingsTest, DefaultsWhenTheKeyIsMissing) {
    Key::Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillon\\Orvalis")->SetString("unrelated", "x");
    // SetUp created the settings key, so deleting the tree must succeed. That leaves the
    // collection with no key to read.
    ASSERT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, SettingsKeyPath().c_str()), ERROR_SUCCESS);
    auto files = Files();
    for (const auto& n : kNumbers)
        EXPECT_EQ(Number(files.Get(), n.get), n.defaultValue) << n.value;
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_DataPath), "C:/");
    // With no key, the data path default ends in a slash but the template path default does not.
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_TemplatePath), "C:");
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_HelpFile), "");
    // A setter whose key cannot be opened still changes the value in memory.
    EXPECT_EQ(files->put_Retries(9), S_OK);
    EXPECT_EQ(Number(files.Get(), &IDeviceFiles::get_Retries), 9);
    // The setter does not recreate the missing key.
    EXPECT_FALSE(Key::Open(HKEY_LOCAL_MACHINE, SettingsKeyPath()));
}

TEST_F(SettingsTest, ReadAtCreationAndWrittenThrough) {
    // Values must be written before Files() is called, because the collection reads settings only
    // at creation.
    auto key = Key::Open(HKEY_LOCAL_MACHINE, SettingsKeyPath(), KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    key->SetString("TemplateLocation", "/srv/templates");
    key->SetString("HelpFile", std::string(300, 'h'));  // read into a 256-byte buffer
    key->SetDword("SNMPTimeout", 250);
    key->SetString("SNMPRetries", "7");  // four bytes are read whatever the type
    auto files = Files();
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_DataPath), DataDir());
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_TemplatePath), "/srv/templates");
    // The 256-byte buffer leaves room for 255 characters and the terminator, so the stored 300 are
    // cut to 255.
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_HelpFile), std::string(255, 'h'));
    EXPECT_EQ(Number(files.Get(), &IDeviceFiles::get_TimeOut), 250);
    // The number read equals the character code of '7', because the string's leading bytes are
    // taken as the integer.
    EXPECT_EQ(Number(files.Get(), &IDeviceFiles::get_Retries), '7');

    // Each setting gets a distinct value starting at 100, so a setter writing under the wrong name
    // would show as a mismatch.
    LONG v = 100;
    for (const auto& n : kNumbers) {
        EXPECT_EQ((files.Get()->*n.put)(v), S_OK);
        EXPECT_EQ(Number(files.Get(), n.get), v);
        DWORD type = 0, stored = 0, size = sizeof stored;
        ASSERT_EQ(RegQueryValueEx(key->Handle(), n.value, &type, reinterpret_cast<BYTE*>(&stored), &size),
                  ERROR_SUCCESS)
            << n.value;
        // Every numeric setter writes through as a DWORD, whatever type the value had before.
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(stored, static_cast<DWORD>(v));
        ++v;
    }
    // A second collection reads what the first wrote.
    EXPECT_EQ(Number(Files().Get(), &IDeviceFiles::get_KeepAlive), v - 1);
}

}  // namespace
}  // namespace stockroll::test
