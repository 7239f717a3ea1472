/*
 * Gives each settings test its own registry hives and its own data and runtime folders, and clears
 * them up again afterwards. SetUp makes the hives and folders, points the runtime environment
 * variables into them and, when built with a library path, registers the store; TearDown removes
 * those variables and then drops the hives. Suite values are written and read under
 * HKEY_LOCAL_MACHINE at SuiteKeyPath(). NewStore first sets the suite's Datapath to the test's
 * data folder and then creates the store, so it must run after SetUp.
 */
#include "editor/settings/tests/settings_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "editor/settings/server_settings.h"
#include "platform/com/activation.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace orvalis::editor::settings::test {

// A file that cannot be opened gives an empty string, as the header promises.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SettingsTest::SetUp() {
    m_hives = std::make_unique<orvalis::testing::TempHives>("settings-test");
    fs::create_directories(Dir() / "data");
    fs::create_directories(Dir() / "runtime");
    fs::create_directories(Dir() / "runtime" / "system");
    // owner_all is 0700 and replaces the folder's permissions, so only the owner can use the
    // runtime folders.
    fs::permissions(Dir() / "runtime", fs::perms::owner_all);
    fs::permissions(Dir() / "runtime" / "system", fs::perms::owner_all);
    // Lock files and sockets of the programs a test starts stay in the test's folder.
    ::setenv("ORVALIS_RUNTIME_DIR", (Dir() / "runtime").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (Dir() / "runtime").c_str(), 1);
    ::setenv("ORVALIS_SYSTEM_RUNTIME_DIR", (Dir() / "runtime" / "system").c_str(), 1);
#ifdef STOCKROLL_LIBRARY_PATH
    // A fatal failure in SetUp stops the test body, so no test runs against an unregistered store.
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
#endif
}

// Two variables that SetUp never sets are cleared as well, so any that a test sets do not reach
// the next test.
void SettingsTest::TearDown() {
    ::unsetenv("ORVALIS_RUNTIME_DIR");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("ORVALIS_SYSTEM_RUNTIME_DIR");
    ::unsetenv("ORVALIS_SYSTEMD_DIR");
    ::unsetenv("ORVALIS_SYSTEMCTL");
    // The hives go last, after the variables that point into their folder have been cleared.
    m_hives.reset();
}

void SettingsTest::SetSuiteValue(const char* name, const std::string& value) {
    auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, SuiteKeyPath());
    ASSERT_TRUE(key);
    ASSERT_EQ(key->SetString(name, value), ERROR_SUCCESS);
}

// Open, not Create, so reading never makes the key; a missing key and a missing value both read as
// "<missing>".
std::string SettingsTest::SuiteValue(const char* name) const {
    auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, SuiteKeyPath());
    if (!key)
        return "<missing>";
    return key->GetString(name).value_or("<missing>");
}

ComPtr<IDeviceFiles> SettingsTest::NewStore() {
    // The suite's Datapath is set to the test's data folder before the store is created.
    SetSuiteValue("Datapath", (Dir() / "data").string());
    ComPtr<IDeviceFiles> files;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value; on failure the pointer returned is empty.
    EXPECT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files), S_OK);
    return files;
}

void SettingsTest::WriteScript(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, before the permissions are set;
    // owner_all then makes the script executable for its owner.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
}

}  // namespace orvalis::editor::settings::test
