/*
 * Builds the ground each server test runs on. The constructor checks that the engine's UDP ports
 * are free, makes a data folder and a runtime folder inside the test's own hives, writes the
 * engine's settings under one registry key and registers the store library. WriteConfiguration
 * then creates a store through COM and turns every DeviceSpec into a device with its tags, nested
 * trap variables and sub-device tags before saving. The constructor must run before NewStore or
 * WriteConfiguration, since they need the store library registered in the hives it set up.
 */
#include "server_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/testing/port_holder.h"
#include "server_processes.h"
#include "store/enums.h"

namespace orvalis::server::test {

namespace {

// Program_test also writes ServerSettings under this same key, so settings written here are the
// ones the server reads.
constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";

// Recursive: each child becomes a sub-item of `item` and is filled the same way, as deep as the
// spec nests. An ASSERT failure here returns only from this call, not from the test, though gtest
// still records it. The put_ results are not checked.
void Fill(IQueryItem* item, const TagSpec& tag) {
    item->put_DataType(tag.dataType);
    item->put_ObjectId(Bstr(tag.objectId));
    item->put_AccessType(tag.accessType);
    item->put_OffSetFromBase(tag.index);
    item->put_HistoryFlags(tag.historyFlags);
    item->put_Description(Bstr(tag.description));
    for (const TagSpec& child : tag.children) {
        ComPtr<IQueryItem> variable;
        ASSERT_EQ(item->NewItem(Bstr(child.name), variable.ReleaseAndGetAddressOf()), S_OK) << child.name;
        Fill(variable.Get(), child);
    }
}

void AddTags(IDevice* device, const std::vector<TagSpec>& tags) {
    for (const TagSpec& tag : tags) {
        ComPtr<IQueryItem> item;
        ASSERT_EQ(device->NewItem(Bstr(tag.name), item.ReleaseAndGetAddressOf()), S_OK) << tag.name;
        Fill(item.Get(), tag);
    }
}

// `get` picks which sub-device to fetch, for example &IDevice::get_HeartBeat. An empty list
// returns before the getter is called, so a device with no such tags never has that sub-device
// touched.
void AddSubDeviceTags(IDevice* device, HRESULT (IDevice::*get)(IDevice**), const std::vector<TagSpec>& tags) {
    if (tags.empty())
        return;
    ComPtr<IDevice> sub;
    ASSERT_EQ((device->*get)(sub.ReleaseAndGetAddressOf()), S_OK);
    // A call can return S_OK and still leave the pointer null, so both are checked.
    ASSERT_TRUE(sub);
    AddTags(sub.Get(), tags);
}

}  // namespace

// Router is copied from Switch1 before its name and address change, so it has the same two tags,
// including load's FLG_PREVALUE. Pinger has no tags of its own.
std::vector<DeviceSpec> ThreeDevices() {
    DeviceSpec sw;
    sw.name = "Switch1";
    sw.address = "127.0.0.109";
    sw.tags.push_back(Tag("sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING));
    TagSpec load = Tag("load", ".1.3.6.1.2.1.2.2.1.10", DT_COUNTER32);
    load.historyFlags = FLG_PREVALUE;
    sw.tags.push_back(load);
    DeviceSpec router = sw;
    router.name = "Router";
    router.address = "127.0.0.110";
    DeviceSpec pinger;
    pinger.name = "Pinger";
    pinger.type = DEV_HEARTBEAT;
    pinger.address = "127.0.0.111";
    return {sw, router, pinger};
}

ServerEnv::ServerEnv(int baseUdpPort, bool traps) {
    // The engine's fixed ports (base + 0 to 103, and 162 for traps) must be free; when another
    // program holds one, the test fails here with one line naming it.
    using orvalis::testing::RequirePortsFree;
    using orvalis::testing::Transport;
    // The count of 104 covers base+0 through base+103.
    RequirePortsFree(Transport::Udp, "0.0.0.0", static_cast<std::uint16_t>(baseUdpPort), 104);
    if (traps) {
        RequirePortsFree(Transport::Udp, "0.0.0.0", 162);
    }
    m_data = m_hives.Dir() / "data";
    std::filesystem::create_directories(m_data);
    // The engine's lock files (the ping mutex) stay in the test's folder, not in /run/orvalis.
    const auto runtime = m_hives.Dir() / "runtime";
    std::filesystem::create_directories(runtime);
    ::setenv("ORVALIS_RUNTIME_DIR", runtime.c_str(), 1);
    SetEngineValue("Datapath", m_data.string());
    SetEngineValue("BaseUdpPort", std::to_string(baseUdpPort));
    // The registry value is the inverse of the flag: traps on writes "FALSE".
    SetEngineValue("DisableTraps", traps ? "FALSE" : "TRUE");
    // EXPECT rather than ASSERT: construction goes on after a failed registration, and the failure
    // shows again when NewStore cannot create the store.
    EXPECT_EQ(RegisterLibrary(STOCKROLL_LIBRARY_PATH), S_OK);
}

ServerEnv::~ServerEnv() = default;

// If the key cannot be created, the value is dropped without any failure being reported.
void ServerEnv::SetEngineValue(const char* name, const std::string& value) {
    if (auto key = orvalis::registry::Key::Create(HKEY_LOCAL_MACHINE, kSuiteKey))
        key->SetString(name, value);
}

// Each library is registered only if its path macro is defined; otherwise this does nothing.
void ServerEnv::RegisterAllComponents() {
#ifdef GRAINMILL_LIBRARY_PATH
    EXPECT_EQ(RegisterLibrary(GRAINMILL_LIBRARY_PATH), S_OK);
#endif
#ifdef EQUATRON_LIBRARY_PATH
    EXPECT_EQ(RegisterLibrary(EQUATRON_LIBRARY_PATH), S_OK);
#endif
}

std::filesystem::path ServerEnv::PrepareServerProgram(const std::string& opcPort) {
    // "run" sits beside the data folder and differs from the "runtime" folder set in the
    // constructor; UseRuntimeDir replaces ORVALIS_RUNTIME_DIR with it.
    const std::filesystem::path runtime = m_data.parent_path() / "run";
    UseRuntimeDir(runtime);
    RegisterAllComponents();
    orvalis::testing::RequirePortsFree(orvalis::testing::Transport::Tcp, "127.0.0.1",
                                       static_cast<std::uint16_t>(std::stoi(opcPort)));
    SetEngineValue("OpcUaPort", opcPort);
    SetEngineValue("OpcUaAddress", "127.0.0.1");
    return runtime;
}

// On failure this returns a null pointer with the failure recorded, so callers check it before
// use.
ComPtr<IDeviceFiles> ServerEnv::NewStore() const {
    ComPtr<IDeviceFiles> files;
    EXPECT_EQ(CoCreateInstance(CLSID_DeviceFiles, IID_IDeviceFiles, &files), S_OK);
    return files;
}

void ServerEnv::WriteConfiguration(const std::vector<DeviceSpec>& devices) {
    ComPtr<IDeviceFiles> files = NewStore();
    ASSERT_TRUE(files);
    for (const DeviceSpec& spec : devices) {
        ComPtr<IDevice> device;
        // An ASSERT failure here returns from WriteConfiguration, so SaveAll is never reached.
        // Failures inside AddTags only end that helper, and saving still goes ahead.
        ASSERT_EQ(files->NewDevice(Bstr(spec.name), spec.type, device.ReleaseAndGetAddressOf()), S_OK)
            << spec.name;
        // None of the property setters' results are checked.
        device->put_IPAddress(Bstr(spec.address));
        device->put_Community(Bstr(spec.community));
        device->put_ImageFile(Bstr(spec.image));
        device->put_TimeOut(spec.timeOut);
        device->put_Retries(spec.retries);
        device->put_MaxWaitCount(spec.maxWaitCount);
        device->put_MaxPollItems(spec.maxPollItems);
        device->put_SNMPVersion(spec.snmpVersion);
        device->put_EnableNetworkAnalyst(spec.enableNetworkAnalyst);
        AddTags(device.Get(), spec.tags);
        AddSubDeviceTags(device.Get(), &IDevice::get_DeviceDerived, spec.userDefined);
        AddSubDeviceTags(device.Get(), &IDevice::get_NetworkAnalyst, spec.networkAnalyst);
        AddSubDeviceTags(device.Get(), &IDevice::get_HeartBeat, spec.heartBeat);
        AddSubDeviceTags(device.Get(), &IDevice::get_Notification, spec.events);
    }
    ASSERT_EQ(files->SaveAll(), S_OK);
}

}  // namespace orvalis::server::test
