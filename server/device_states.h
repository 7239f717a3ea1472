#pragma once
// What the server window shows of each configured device: whether it answers (up), stopped
// answering (down), or has not answered since the server started. The callback tells it what
// its refreshes and device reads find; the window takes a snapshot now and then.
//
// The list of devices is fixed when the item space is built; afterwards only states change, so
// the callback's threads look a device up without a lock and take one only when a state changes,
// which is rare. A device whose items no client holds is not polled and stays "never answered".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::server {

enum class DeviceState { NeverAnswered, Up, Down };

// The state as the window names it.
const char* DeviceStateText(DeviceState state);

struct DeviceInfo {
    std::string name;
    std::string address;
    bool ping = false;  // a ping device rather than an SNMP agent
    std::size_t items = 0;
};

struct DeviceStatus {
    DeviceInfo info;
    DeviceState state = DeviceState::NeverAnswered;
    // When the state last changed; the epoch while the device never answered.
    std::chrono::system_clock::time_point since{};
};

struct DeviceCounts {
    std::size_t devices = 0;
    std::size_t up = 0;
    std::size_t down = 0;
    std::size_t neverAnswered = 0;
    std::size_t items = 0;  // OPC items of the whole item space
};

class CDeviceStates {
  public:
    CDeviceStates() = default;
    CDeviceStates(const CDeviceStates&) = delete;
    CDeviceStates& operator=(const CDeviceStates&) = delete;

    // Once, before any client is served: the devices in the order the window lists them, and the
    // number of items clients can browse (device folders hold more than their devices' tags:
    // settings points, status and history items).
    void Configure(std::vector<DeviceInfo> devices, std::size_t items);

    // From any thread. Unknown names are ignored.
    void Answered(std::string_view device);
    void Down(std::string_view device);
    // True while a good value from the device would change nothing: it is up already, or it is
    // not a device of this list. Cheap, for the refresh of every item.
    bool KnownUp(std::string_view device) const;

    std::vector<DeviceStatus> Snapshot() const;
    DeviceCounts Counts() const;
    // Grows with every change of state, so that a view refreshes only when something changed.
    std::uint64_t Version() const { return m_version.load(std::memory_order_acquire); }

  private:
    struct Entry {
        DeviceInfo info;
        std::atomic<DeviceState> state{DeviceState::NeverAnswered};
        std::chrono::system_clock::time_point since{};  // under m_changeLock
    };
    void Set(std::string_view device, DeviceState state);
    Entry* Find(std::string_view device) const;

    std::vector<std::unique_ptr<Entry>> m_entries;  // in list order
    std::map<std::string, Entry*, std::less<>> m_byName;
    std::size_t m_items = 0;
    mutable std::mutex m_changeLock;
    std::atomic<std::uint64_t> m_version{0};
};

}  // namespace orvalis::server
