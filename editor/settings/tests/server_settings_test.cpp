// The dialog's values through the registry stand-in and the store: the read rules, the checks of
// the OK button, the order and form of the writes.

#include <gtest/gtest.h>

#include "editor/settings/server_settings.h"
#include "editor/settings/tests/settings_fixture.h"
#include "platform/registry/registry.h"

namespace orvalis::editor::settings::test {
namespace {

// Every text is read by every rule. Threads outside 1 to 100, and text that does not parse, become
// 100. The trace level and the port take the leading digits, signed as with atoi, and the port is
// 28241 only when the text is empty. A flag is true for "TRUE" and "true" but not with a trailing
// space.
TEST(ServerSettingsRules, StoredTextsReadAsTheDialogShowsThem) {
    struct Case {
        std::string text;
        long threads, traceLevel, basePort;
        bool flag;
    };
    const Case cases[] = {
        {"", 100, 0, 28241, false},          {"0", 100, 0, 0, false},
        {"250", 100, 250, 250, false},       {"1", 1, 1, 1, false},
        {"100", 100, 100, 100, false},       {"101", 100, 101, 101, false},
        {"7 threads", 7, 7, 7, false},       {"abc", 100, 0, 0, false},
        {"-5", 100, -5, -5, false},          {"TRUE", 100, 0, 0, true},
        {"true", 100, 0, 0, true},           {"True ", 100, 0, 0, false},
        {"28300", 100, 28300, 28300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        EXPECT_EQ(MaxThreadsFromText(c.text), c.threads);
        EXPECT_EQ(TraceLevelFromText(c.text), c.traceLevel);
        EXPECT_EQ(BaseUdpPortFromText(c.text), c.basePort);
        EXPECT_EQ(FlagFromText(c.text), c.flag);
    }
    // The run mode is service only for the exact text RunModeService; anything else, including
    // other letter case or empty text, means application.
    EXPECT_EQ(RunModeFromText(""), kRunModeApplication);
    EXPECT_EQ(RunModeFromText("RunModeService"), kRunModeService);
    EXPECT_EQ(RunModeFromText("runmodeservice"), kRunModeApplication);
}

// Both bounds of each range pass. One past either bound, and zero, gives that field's message
// filled in from the constants.
TEST(ServerSettingsRules, OkChecksPortThenThreadsWithTheirMessages) {
    ServerSettingsValues v;
    EXPECT_FALSE(CheckServerSettings(v));
    for (long port : {28241L, 29894L}) {
        v.baseUdpPort = port;
        EXPECT_FALSE(CheckServerSettings(v)) << port;
    }
    for (long port : {28240L, 29895L, 0L}) {
        v.baseUdpPort = port;
        EXPECT_EQ(CheckServerSettings(v), "Please enter an integer between 28241 and 29894.") << port;
    }
    v.baseUdpPort = 28241;
    for (long threads : {0L, 101L, -1L}) {
        v.maxThreads = threads;
        EXPECT_EQ(CheckServerSettings(v), "Maximum number of threads must be in range from 1 to 100   ");
    }
}

// With no suite key, reading reports the failure but still returns the defaults. Once any value
// creates the key, the same defaults come back without the failure flag.
TEST_F(SettingsTest, EmptyRegistryGivesTheDefaultsAndSaysTheKeyIsMissing) {
    ReadResult r = ReadServerSettings(nullptr);
    EXPECT_TRUE(r.registryFailed);
    EXPECT_EQ(r.values.runMode, kRunModeApplication);
    EXPECT_EQ(r.values.maxThreads, 100);
    EXPECT_EQ(r.values.traceLevel, 0);
    EXPECT_FALSE(r.values.traceComCalls);
    EXPECT_EQ(r.values.traceFilePath, "");
    EXPECT_EQ(r.values.baseUdpPort, 28241);

    SetSuiteValue("Other", "x");
    r = ReadServerSettings(nullptr);
    EXPECT_FALSE(r.registryFailed);
    EXPECT_EQ(r.values.maxThreads, 100);
}

TEST_F(SettingsTest, StoredValuesFillTheDialog) {
    SetSuiteValue("ServerRunMode", "RunModeService");
    SetSuiteValue("MaxThreadsNumber", "250");
    SetSuiteValue("TraceLevel", "3");
    SetSuiteValue("TraceComCalls", "true");
    SetSuiteValue("TraceFilePath", "/var/log/orvalis/opc trace.log");
    // A 300-character value reads back as 255 characters.
    SetSuiteValue("SnmpTraceFilePath", std::string(300, 's'));
    SetSuiteValue("DoInitialPolling", "TRUE");
    SetSuiteValue("BaseUdpPort", "29000");
    ComPtr<IDeviceFiles> store = NewStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->put_OPCScanRate(750), S_OK);
    ASSERT_EQ(store->put_KeepAlive(1), S_OK);

    const ReadResult r = ReadServerSettings(store.Get());
    EXPECT_FALSE(r.registryFailed);
    EXPECT_EQ(r.values.runMode, kRunModeService);
    // 250 lies outside 1 to 100, so it reads as 100, which is what the dialog shows.
    EXPECT_EQ(r.values.maxThreads, 100);
    EXPECT_EQ(r.values.traceLevel, 3);
    EXPECT_TRUE(r.values.traceComCalls);
    EXPECT_EQ(r.values.traceFilePath, "/var/log/orvalis/opc trace.log");
    EXPECT_EQ(r.values.snmpTraceFilePath, std::string(255, 's'));
    EXPECT_TRUE(r.values.doInitialPolling);
    EXPECT_EQ(r.values.baseUdpPort, 29000);
    EXPECT_EQ(r.values.scanRate, 750);
    EXPECT_TRUE(r.values.keepAlive);
}

TEST_F(SettingsTest, WritesEveryValueAsTextInOrderButNotTheRunMode) {
    ComPtr<IDeviceFiles> store = NewStore();
    ASSERT_TRUE(store);
    ServerSettingsValues v;
    v.runMode = kRunModeService;
    v.maxThreads = 12;
    v.traceLevel = 4;
    v.traceComCalls = true;
    v.traceFilePath = "";
    v.snmpTraceFilePath = "/var/log/orvalis/server.log";
    v.doInitialPolling = false;
    v.baseUdpPort = 28300;
    v.scanRate = 250;
    v.keepAlive = true;
    const WriteResult w = WriteServerSettings(v, store.Get());
    EXPECT_FALSE(w.registryFailed);
    EXPECT_FALSE(w.storeFailed);
    EXPECT_TRUE(WriteFailureTexts(w).empty());

    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, SuiteKeyPath());
    ASSERT_TRUE(key);
    std::vector<std::string> names = key->ValueNames();
    // Only names from MaxThreadsNumber onward are compared, so values set earlier do not matter.
    // The store's scan rate and keep-alive appear after the registry values in the suite key,
    // under OPCMinScanRate and DisableAutoShutdown.
    const std::vector<std::string> written(std::find(names.begin(), names.end(), "MaxThreadsNumber"),
                                           names.end());
    EXPECT_EQ(written, (std::vector<std::string>{"MaxThreadsNumber", "TraceLevel", "TraceComCalls",
                                                 "TraceFilePath", "SnmpTraceFilePath", "DoInitialPolling",
                                                 "BaseUdpPort", "OPCMinScanRate", "DisableAutoShutdown"}));
    EXPECT_EQ(SuiteValue("MaxThreadsNumber"), "12");
    EXPECT_EQ(SuiteValue("TraceLevel"), "4");
    EXPECT_EQ(SuiteValue("TraceComCalls"), "TRUE");
    EXPECT_EQ(SuiteValue("TraceFilePath"), "");
    EXPECT_EQ(SuiteValue("SnmpTraceFilePath"), "/var/log/orvalis/server.log");
    EXPECT_EQ(SuiteValue("DoInitialPolling"), "FALSE");
    EXPECT_EQ(SuiteValue("BaseUdpPort"), "28300");
    // WriteServerSettings leaves the run mode out; only WriteRunMode at the end of this test
    // writes it.
    EXPECT_EQ(SuiteValue("ServerRunMode"), "<missing>");
    DWORD type = 0;
    {
        HKEY h = key->Handle();
        // Numbers and flags are stored as string values (REG_SZ), not as DWORDs.
        ASSERT_EQ(RegQueryValueEx(h, "MaxThreadsNumber", &type, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
    }
    // The store's two values reach a new store too.
    ComPtr<IDeviceFiles> again = NewStore();
    LONG n = 0;
    ASSERT_EQ(again->get_OPCScanRate(&n), S_OK);
    EXPECT_EQ(n, 250);
    ASSERT_EQ(again->get_KeepAlive(&n), S_OK);
    EXPECT_EQ(n, 1);

    ASSERT_TRUE(WriteRunMode(kRunModeService));
    EXPECT_EQ(SuiteValue("ServerRunMode"), "RunModeService");
}

TEST_F(SettingsTest, AHiveThatCannotBeWrittenIsReportedNotIgnored) {
    SetSuiteValue("MaxThreadsNumber", "5");
    // A folder in place of the hive file: no write can replace it.
    const std::string hive = orvalis::registry::HiveFile(HKEY_LOCAL_MACHINE);
    std::filesystem::remove(hive);
    std::filesystem::create_directories(hive);
    ServerSettingsValues v;
    // With a null store, the only failure here comes from the registry, so exactly one text
    // results.
    const WriteResult w = WriteServerSettings(v, nullptr);
    EXPECT_TRUE(w.registryFailed);
    const auto texts = WriteFailureTexts(w);
    ASSERT_EQ(texts.size(), 1u);
    // The failure text starts with the registry message and a blank line and names the hive file.
    // WriteRunMode then fails against the same hive.
    EXPECT_EQ(texts[0].rfind("Failed to open the registry!\n\n", 0), 0u);
    EXPECT_NE(texts[0].find(hive), std::string::npos);
    EXPECT_FALSE(WriteRunMode(kRunModeService));
}

}  // namespace
}  // namespace orvalis::editor::settings::test
