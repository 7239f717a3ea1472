#pragma once
// Poll groups: the configured devices divided by similar time-out and retries, each group polled
// by its own worker thread through its own transport, in cycles of its own: a device that is slow
// or does not answer delays only its own group.

#include <atomic>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/timed_lock.h"
#include "snmp/udp.h"

namespace orvalis::engine {

class CDataBase;
class CDevice;

struct ConfiguredDevice {
    std::string name;
    LONG timeout = 0;
    LONG retries = 0;
    std::string address{};  // the device's IPAddress: its Events device gets the traps from there
    // Names of the device's tags configured as BITS or Opaque: their OCTET STRING values are binary.
    std::vector<std::string> binaryTags{};
};

struct DevicePollGroup {
    std::vector<std::string> deviceNames;
    std::vector<LONG> timeouts;
    std::vector<LONG> retries;
    LONG groupTimeout = -1;
    LONG groupRetries = -1;
};

// Divides the devices into at most maxThreads groups, filled in order of time-out, then retries.
std::vector<DevicePollGroup> SetupDevicePollGroups(std::vector<ConfiguredDevice> devices, long maxThreads);

class CPollWorker {
  public:
    CPollWorker(CDataBase& database, const DevicePollGroup& group, int groupNumber, std::uint16_t port);
    ~CPollWorker();
    CPollWorker(const CPollWorker&) = delete;
    CPollWorker& operator=(const CPollWorker&) = delete;

    // Creates the transport and starts the thread, which polls the group in cycles of its own (a
    // pass, then the wait time) until Terminate; false when the database is shutting down.
    bool Initialize();
    void Terminate();
    // One pass over the group's devices.
    void Execute();

  private:
    // The devices polled for one configured name, in polling order (null where there is none).
    struct NamedDevices {
        CDevice* snmp = nullptr;
        CDevice* ping = nullptr;
        CDevice* userDefined = nullptr;
        CDevice* networkAnalyst = nullptr;
    };

    void InitUdp();
    void Run();
    // Looks the group's devices up again when devices were added since the last look.
    void ResolveDevices();
    // Sends the requests of every device of the group ahead of the pass.
    void PrepareDevices();
    // Drops what the pass's requests left behind; before the transport may go away.
    void EndPass() noexcept;

    CDataBase& m_database;
    const DevicePollGroup& m_group;
    const int m_groupNumber;
    const std::uint16_t m_port;
    std::unique_ptr<snmp::Udp> m_udp;
    std::atomic<bool> m_stop{false};
    // Released by Terminate, which ends the wait between two passes at once.
    std::counting_semaphore<> m_wake{0};
    std::thread m_thread;
    std::vector<NamedDevices> m_devices;
    std::size_t m_deviceCount = 0;
    bool m_resolved = false;
};

}  // namespace orvalis::engine
