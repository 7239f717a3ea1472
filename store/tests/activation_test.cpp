// The library as other programs reach it: registered, then created by ProgID.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/activation.h"
#include "store/tests/store_fixture.h"

namespace stockroll::test {
namespace {

using ActivationTest = StoreTest;

// Registers the built library, then works only through standard COM calls: ProgID lookup, creation
// by class id, a save and, at the end, unregistration.
TEST_F(ActivationTest, RegisteredAndCreatedByProgId) {
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
    CLSID clsid{};
    // The version-independent ProgID and the ".1" ProgID must both resolve to the same class id.
    ASSERT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DeviceFiles);
    ASSERT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles.1", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DeviceFiles);
    ASSERT_EQ(CLSIDFromProgID("Stockroll.QueryItem", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_QueryItem);

    ComPtr<IDeviceFiles> files;
    // The object comes from CoCreateInstance, not from a constructor, so the registered class
    // factory is what gets exercised.
    ASSERT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files), S_OK);
    ComPtr<IDevice> dev;
    ASSERT_EQ(files->NewDevice(Bstr("Sw"), DEV_STANDARD, dev.ReleaseAndGetAddressOf()), S_OK);
    dev->put_IPAddress(Bstr("127.0.0.1"));
    NewTag(dev.Get(), "sysName", "1.3.6.1.2.1.1.5.0");
    ASSERT_EQ(files->SaveAll(), S_OK);
    // The data path the created object reports must be the fixture's data folder, which ties the
    // save above to that folder.
    EXPECT_EQ(Text(files.Get(), &IDeviceFiles::get_DataPath), DataDir());

    // A second object of the class is a collection of its own.
    ComPtr<IDeviceFiles> other;
    ASSERT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &other), S_OK);
    // The count is zero before LoadFiles, so the first object's devices are not shared with this
    // one.
    EXPECT_EQ(Number(other.Get(), &IDeviceFiles::get_Count), 0);
    ASSERT_EQ(other->LoadFiles(), S_OK);
    auto loaded = DeviceByName(other.Get(), "Sw");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Text(TagByName(loaded.Get(), "sysName").Get(), &IQueryItem::get_ObjectId),
              ".1.3.6.1.2.1.1.5.0");

    // Devices and tags come only from a collection.
    ComPtr<IDevice> direct;
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_Device, IID_IDevice, &direct)));

    // Every reference is dropped before unregistering. With the second argument true,
    // RegisterLibrary removes the registration, after which the ProgID no longer resolves.
    files.Reset();
    other.Reset();
    dev.Reset();
    loaded.Reset();
    ASSERT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH, true), S_OK);
    EXPECT_EQ(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace stockroll::test
