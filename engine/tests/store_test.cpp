// The configured devices come from the configuration store, created by its ProgID.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/data_base.h"
#include "engine/tests/engine_env.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "store/stockroll.h"

namespace orvalis::engine {
namespace {

// mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it created; a
// null result means no folder was made.
TEST(EngineStoreTest, ConfiguredDevicesAndPollGroupsFromTheStore) {
    test::UseTemporaryHives();
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-engine-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The store finds its device files through this "Datapath" value, so the devices saved below
    // land in the temporary folder.
    test::SetEngineValue("Datapath", pattern);
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
    {
        ComPtr<IDeviceFiles> files;
        ASSERT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files), S_OK);
        // Timeouts 5000, 100 and 200 ms; the expected grouping puts Router1 and Mid together with
        // group timeout 200 and leaves Slow alone.
        const std::pair<const char*, LONG> devices[] = {{"Slow", 5000}, {"Router1", 100}, {"Mid", 200}};
        for (auto [name, timeout] : devices) {
            ComPtr<IDevice> device;
            ASSERT_EQ(files->NewDevice(Bstr(name), DEV_STANDARD, device.ReleaseAndGetAddressOf()), S_OK);
            device->put_IPAddress(Bstr("127.0.0.1"));
            device->put_TimeOut(timeout);
            device->put_Retries(1);
        }
        ASSERT_EQ(files->SaveAll(), S_OK);
    }
    // With at most two threads the three devices are expected in two poll groups.
    test::SetEngineValue("MaxThreadsNumber", "2");
    CDataBase db(1000);
    // The device name is the part of the tag before its first dot.
    EXPECT_EQ(db.DeviceNameFromTag("Router1.ifTable.ifInOctets.3"), "Router1");
    EXPECT_EQ(db.DeviceNameFromTag("Mid.sysName"), "Mid");
    ASSERT_EQ(db.GetPollGroupsCount(), 2u);
    EXPECT_EQ(db.PollGroups()[0].deviceNames, (std::vector<std::string>{"Router1", "Mid"}));
    EXPECT_EQ(db.PollGroups()[0].groupTimeout, 200);
    EXPECT_EQ(db.PollGroups()[1].deviceNames, (std::vector<std::string>{"Slow"}));
    // Building a CDataBase makes it the current one.
    EXPECT_EQ(CurrentDataBase(), &db);
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace orvalis::engine
