// libgrainmill.so as its host uses it: registration, creation by ProgID, the engine's calls
// through IUpdateItems against a device of the configuration store polled from snmpd, and the
// network search's calls through IPingRage.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/component/grainmill.h"
#include "engine/engine_settings.h"
#include "engine/tests/engine_env.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/temp_hives.h"
#include "snmpd_fixture.h"
#include "store/enums.h"
#include "store/stockroll.h"

namespace {

using namespace std::chrono_literals;

// Loopback address of the snmpd fixture; the ping read and the name lookup below use neighbouring
// 127.0.0.x addresses.
constexpr const char* kAgent = "127.0.0.91";

// Filled by Collect, which the engine may call on any thread, hence the mutex.
std::mutex g_mutex;
std::vector<std::string> g_messages;
void Collect(const char* text) {
    std::lock_guard lock(g_mutex);
    g_messages.emplace_back(text);
}
bool Seen(const std::string& text) {
    std::lock_guard lock(g_mutex);
    return std::find(g_messages.begin(), g_messages.end(), text) != g_messages.end();
}

// Renders a VARIANT as text in the invariant locale, so comparisons do not depend on the host's
// locale.
std::string Text(const VARIANT& value) {
    std::string text;
    VariantToText(value, &text, LOCALE_INVARIANT);
    return text;
}

// Writes one engine setting as a string under the engine's key; the write is skipped if the key
// cannot be created.
void SetEngineValue(const char* name, const std::string& value) {
    if (auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, orvalis::engine::kEngineKey)) {
        key->SetString(name, value);
    }
}

class GrainmillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The ping thread's process mutex keeps its lock file in the runtime folder: this test's.
        ::setenv("ORVALIS_RUNTIME_DIR", (m_hives.Dir() / "run").c_str(), 1);
        // Turns traps off and sets the engine's base UDP port to 31370 before any object is
        // created.
        SetEngineValue("DisableTraps", "TRUE");
        orvalis::engine::test::UseBaseUdpPort(31370);
        // A fresh data folder for each test, removed in TearDown and handed to the engine as its
        // Datapath.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-grainmill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_data = pattern;
        SetEngineValue("Datapath", pattern);
        // The store library is registered too, since ConfigureDevice creates its classes.
        ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
        ASSERT_EQ(RegisterLibrary(GRAINMILL_LIBRARY_PATH), S_OK);
    }
    void TearDown() override {
        // Lets unused libraries unload before the data folder is removed.
        CoFreeUnusedLibraries();
        std::filesystem::remove_all(m_data);
    }

    // One configured device in the store: the engine polls only devices it knows from there.
    void ConfigureDevice(const char* name, const char* address) {
        // SaveAll writes the device to the store; the test calls this before creating the engine.
        ComPtr<IDeviceFiles> files;
        ASSERT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files), S_OK);
        ComPtr<IDevice> device;
        ASSERT_EQ(files->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf()), S_OK);
        device->put_IPAddress(Bstr(address));
        device->put_TimeOut(500);
        device->put_Retries(1);
        ASSERT_EQ(files->SaveAll(), S_OK);
    }

    // Resolves the ProgID to a CLSID and creates the object; failures are recorded with EXPECT, so
    // the caller checks the returned pointer itself.
    template <class T>
    ComPtr<T> Create(const char* progId, REFIID iid) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << progId;
        ComPtr<T> object;
        EXPECT_EQ(CoCreateInstance(clsid, iid, &object), S_OK) << progId;
        return object;
    }

    orvalis::testing::TempHives m_hives{"orvalis-grainmill"};
    std::filesystem::path m_data;
};

TEST_F(GrainmillTest, BothClassesAreCreatedByEveryProgId) {
    for (const char* progId : {"Grainmill.UpdateItems", "Grainmill.UpdateItems.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_UpdateItems);
    }
    for (const char* progId : {"Grainmill.PingRage", "Grainmill.PingRage.1"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_PingRage);
    }
    auto engine = Create<IUpdateItems>("Grainmill.UpdateItems", IID_IUpdateItems);
    ASSERT_TRUE(engine);
    ComPtr<IPingRage> wrong;
    // The engine object answers only IUnknown and IUpdateItems.
    EXPECT_EQ(engine.As(IID_IPingRage, &wrong), E_NOINTERFACE);
    // Unregistering removes the ProgIDs, so the lookup then fails with CO_E_CLASSSTRING.
    ASSERT_EQ(RegisterLibrary(GRAINMILL_LIBRARY_PATH, /*unregister=*/true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID("Grainmill.UpdateItems", &clsid), CO_E_CLASSSTRING);
}

TEST_F(GrainmillTest, SettingsAndCountsOfTheEngine) {
    auto engine = Create<IUpdateItems>("Grainmill.UpdateItems", IID_IUpdateItems);
    ASSERT_TRUE(engine);
    LONG actual = 0;
    // 500 is outside 1000 to 2000, so nothing changes and the interval in force, 1000, is
    // reported.
    EXPECT_EQ(engine->put_UpdateInterval(500, &actual), S_OK);
    EXPECT_EQ(actual, 1000);
    EXPECT_EQ(engine->put_UpdateInterval(2000, &actual), S_OK);
    EXPECT_EQ(actual, 2000);
    LONG interval = 0;
    engine->GetUpdateInterval(&interval);
    EXPECT_EQ(interval, 2000);
    LONG threads = 0;
    // SetThreadsCount does nothing, and GetThreadsCount always gives -1.
    engine->SetThreadsCount(7);
    engine->GetThreadsCount(&threads);
    EXPECT_EQ(threads, -1);
    LONG groups = 0;
    engine->GetPollGroupsCount(&groups);
    EXPECT_EQ(groups, 1);  // no configured device still gives one group
}

TEST_F(GrainmillTest, UnknownTagIsReportedThroughTheHandler) {
    auto engine = Create<IUpdateItems>("Grainmill.UpdateItems", IID_IUpdateItems);
    Variant value;
    LONG error = 0;
    VARIANT_BOOL changed = VARIANT_FALSE;
    // Reported before a handler exists, delivered when one is registered.
    EXPECT_EQ(engine->GetValue(Bstr("Nobody.sysName"), DV_SNMP, DV_NULL, &value, &error, &changed), S_FALSE);
    // Registering the handler delivers the queued message from the earlier GetValue at once, so
    // Seen finds it without waiting.
    EXPECT_EQ(engine->SetErrorHandler(reinterpret_cast<std::intptr_t>(&Collect)), S_OK);
    EXPECT_TRUE(Seen("Internal Error in CDataBase::GetValue, item Nobody.sysName not found."));
    engine->SetErrorHandler(0);
}

TEST_F(GrainmillTest, ConfiguredDeviceIsPolledAndReadOnce) {
    ConfigureDevice("Dev", kAgent);
    orvalis::snmp::test::SnmpdAgent agent(kAgent);
    auto engine = Create<IUpdateItems>("Grainmill.UpdateItems", IID_IUpdateItems);
    ASSERT_TRUE(engine);
    // Adds the device with a 500 ms time-out, 1 retry and SNMP version 1. It then adds one SNMP
    // tag for sysName, and a notification device whose events count is its own tag.
    engine->AddDevice(Bstr(kAgent), 500, 1, 1, 10, Bstr("Dev"), 1, Bstr("public"));
    engine->AddItem(DV_SNMP, Bstr(kAgent), Bstr("Dev.sysName"), Bstr(".1.3.6.1.2.1.1.5.0"), 0, Bstr("public"),
                    Bstr(""), DV_NULL, 1);
    engine->AddNotificationDevice(Bstr(kAgent), Bstr("Events"), Bstr("Dev"));
    engine->AddItem(DV_NOTIFICATION, Bstr(kAgent), Bstr("Dev.Events.Count"), Bstr(".-0"), 0, Bstr(""),
                    Bstr(""), DV_SNMP, 1);
    Variant value;
    // Starts at -7, so the check below proves the engine wrote 0.
    LONG error = -7;
    VARIANT_BOOL changed = VARIANT_FALSE;
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    // Asks every 50 ms, for up to 8 s, until a poll cycle has brought the agent's sysName.
    while (Text(value) != "agent31" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        engine->GetValue(Bstr("Dev.sysName"), DV_SNMP, DV_NULL, &value, &error, &changed);
    }
    EXPECT_EQ(Text(value), "agent31");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(engine->GetValue(Bstr("Dev.Events.Count"), DV_NOTIFICATION, DV_SNMP, &value, &error, &changed),
              S_OK);
    EXPECT_EQ(Text(value), "0");

    // One-shot reads: an SNMP object, a notification tag (nothing contacted), a ping tag.
    EXPECT_EQ(engine->ReadItem(DV_SNMP, Bstr(kAgent), Bstr("public"), Bstr(".1.3.6.1.2.1.1.6.0"), 0, &value,
                               &error, &changed, 1, Bstr("Dev"), Bstr("")),
              S_OK);
    EXPECT_EQ(Text(value), "lab");
    EXPECT_EQ(engine->ReadItem(DV_NOTIFICATION, Bstr(kAgent), Bstr(""), Bstr(".-0"), 0, &value, &error,
                               &changed, 1, Bstr("Dev"), Bstr("")),
              S_OK);
    // The notification read yields an integer count.
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(engine->ReadItem(DV_PING, Bstr("127.0.0.92"), Bstr(""), Bstr(".1"), 0, &value, &error, &changed,
                               1, Bstr("Dev"), Bstr("")),
              S_OK);
    EXPECT_EQ(Text(value), "1");
    EXPECT_EQ(error, 0);

    ULONG address = 0;
    BSTR message = nullptr;
    // A dotted address resolves to itself; since the value is in network order, its bytes in
    // memory read 127, 0, 0, 93.
    EXPECT_EQ(engine->GetHostInfoByName(Bstr("127.0.0.93"), &address, &error, &message), S_OK);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{127, 0, 0, 93}));
    // The error message BSTR belongs to the caller.
    SysFreeString(message);
}

TEST_F(GrainmillTest, SearchThroughTheComponent) {
    auto search = Create<IPingRage>("Grainmill.PingRage", IID_IPingRage);
    ASSERT_TRUE(search);
    // "127.0.0" is not dotted IPv4 text, so no search runs and the iterator then has nothing.
    EXPECT_EQ(search->SearchRange(Bstr("127.0.0"), Bstr("127.0.0.5"), 100, Bstr("")), S_FALSE);
    EXPECT_EQ(search->InitIterator(), S_OK);
    BSTR address = nullptr;
    BSTR device = nullptr;
    BSTR ifNumber = nullptr;
    BSTR description = nullptr;
    LONG version = 9;
    EXPECT_EQ(search->GetIteratorItem(&address, &device, &ifNumber, &description, &version), S_FALSE);
    // S_FALSE leaves every output untouched: the address is still null and the version still 9.
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(version, 9);
}

TEST_F(GrainmillTest, TheRunningSearchsProgressAndStopThroughTheSameObject) {
    auto search = Create<IPingRage>("Grainmill.PingRage", IID_IPingRage);
    ASSERT_TRUE(search);
    ComPtr<IPingRageProgress> progress;
    // The progress interface comes from the same object as IPingRage.
    ASSERT_EQ(search.As(IID_IPingRageProgress, &progress), S_OK);
    BSTR status = nullptr;
    BSTR address = nullptr;
    LONG running = 7;
    EXPECT_EQ(progress->GetProgress(&status, &address, &running), S_OK);
    EXPECT_EQ(running, 0);
    SysFreeString(status);
    SysFreeString(address);
    EXPECT_EQ(progress->StopSearch(), S_FALSE);  // no search runs

    // 512 addresses that all answer ping: stopped while it runs, it ends early with no results.
    std::thread worker(
        [&] { search->SearchRange(Bstr("127.0.16.0"), Bstr("127.0.17.255"), 4000, Bstr("")); });
    std::string seen;
    for (int i = 0; i < 400 && seen.empty(); ++i) {
        // Each GetProgress allocates new BSTRs, which are freed at the end of every turn.
        status = address = nullptr;
        ASSERT_EQ(progress->GetProgress(&status, &address, &running), S_OK);
        // Waits up to about 4 s (400 turns of 10 ms) for the running search to show an address
        // other than 0.0.0.0.
        if (running != 0 && BstrView(address) != "0.0.0.0")
            seen = std::string(BstrView(status)) + " " + std::string(BstrView(address));
        SysFreeString(status);
        SysFreeString(address);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The status must begin with the search text for the range, whose addresses all start with
    // 127.0.1.
    EXPECT_EQ(seen.rfind("Search for 127.0.1", 0), 0u) << seen;
    const auto stopped = std::chrono::steady_clock::now();
    // S_OK because the window still exists: the search was running when stopped.
    EXPECT_EQ(progress->StopSearch(), S_OK);
    worker.join();
    // Without Stop the SNMP phase alone would take 9 time-outs of 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    // A stopped search leaves no results to iterate.
    EXPECT_EQ(search->InitIterator(), S_OK);
    BSTR device = nullptr;
    BSTR ifNumber = nullptr;
    BSTR description = nullptr;
    LONG version = 9;
    address = nullptr;
    EXPECT_EQ(search->GetIteratorItem(&address, &device, &ifNumber, &description, &version), S_FALSE);
    EXPECT_EQ(progress->GetProgress(&status, &address, &running), S_OK);
    // After the search ends no window exists, so running reads 0 again.
    EXPECT_EQ(running, 0);
    SysFreeString(status);
    SysFreeString(address);
}

}  // namespace
