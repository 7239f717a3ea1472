#pragma once
// What every server test stands on: registry hives and a data folder of its own, the store's
// library registered there, and a way to write a configuration through the store as the editor
// would, so that the server reads real device files.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_hives.h"
#include "store/stockroll.h"

namespace orvalis::server::test {

// A tag to configure. Children are trap variables (for a DT_TRAP tag).
struct TagSpec {
    std::string name;
    std::string objectId;
    LONG dataType = 1;    // DT_INTEGER32
    LONG accessType = 1;  // ACC_READONLY
    LONG index = 0;
    LONG historyFlags = 0;
    std::string description;
    std::vector<TagSpec> children;
};

inline TagSpec Tag(std::string name, std::string objectId, LONG dataType = 1, LONG accessType = 1) {
    TagSpec t;
    t.name = std::move(name);
    t.objectId = std::move(objectId);
    t.dataType = dataType;
    t.accessType = accessType;
    return t;
}

struct DeviceSpec {
    std::string name;
    LONG type = 0;  // DEV_STANDARD
    std::string address = "127.0.0.109";
    std::string community = "public";
    std::string image;
    LONG timeOut = 300;
    LONG retries = 0;
    LONG maxWaitCount = 1;
    LONG maxPollItems = 10;
    LONG snmpVersion = 1;
    LONG enableNetworkAnalyst = 0;
    std::vector<TagSpec> tags;
    // Tags of the sub-devices (a ping device, HeartBeat included, comes with comStatus and comTime).
    std::vector<TagSpec> userDefined;
    std::vector<TagSpec> networkAnalyst;
    std::vector<TagSpec> heartBeat;
    std::vector<TagSpec> events;
};

// Three devices to watch the states of: Switch1 (127.0.0.109: sysName, and load with its previous
// value), Router (the same on 127.0.0.110) and the ping device Pinger (127.0.0.111).
std::vector<DeviceSpec> ThreeDevices();

class ServerEnv {
  public:
    // Engine settings: its own UDP port range, traps off unless asked for.
    explicit ServerEnv(int baseUdpPort, bool traps = false);
    ~ServerEnv();
    ServerEnv(const ServerEnv&) = delete;
    ServerEnv& operator=(const ServerEnv&) = delete;

    void SetEngineValue(const char* name, const std::string& value);
    // For tests that run the server program in processes of their own: a runtime folder of their
    // own beside the data folder (UseRuntimeDir), every component registered, and the server's
    // OPC UA endpoint on 127.0.0.1:opcPort, which must be free. Returns the runtime folder.
    std::filesystem::path PrepareServerProgram(const std::string& opcPort);
    // Registers the engine and the equation evaluator too (for the real engine's tests).
    void RegisterAllComponents();
    // Writes the devices' files through the store.
    void WriteConfiguration(const std::vector<DeviceSpec>& devices);
    ComPtr<IDeviceFiles> NewStore() const;
    const std::filesystem::path& DataDir() const { return m_data; }

  private:
    orvalis::testing::TempHives m_hives{"orvalis-server"};
    std::filesystem::path m_data;
};

}  // namespace orvalis::server::test
