#pragma once
// The engine's state: every tag, every device by kind, the poll groups with their workers, and the
// engine's threads. The host reaches the engine only through this object.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/device.h"
#include "engine/engine_settings.h"
#include "engine/mib_item.h"
#include "engine/poll_groups.h"
#include "engine/snmp_traps.h"
#include "platform/sync/timed_lock.h"

namespace orvalis::engine {

class CDataBase {
  public:
    // Loads the configured devices from the configuration store.
    explicit CDataBase(LONG waitTime);
    // Takes the configured devices as given, without the store.
    CDataBase(LONG waitTime, std::vector<ConfiguredDevice> devices);
    ~CDataBase();
    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    // Sets the running flag and starts the polling threads the switches allow.
    void Start();
    bool IsRunning() const { return m_bRunning.load(); }

    void AddSNMPDevice(const std::string& host, LONG timeout, LONG retries, LONG maxWaitCount,
                       LONG maxPollItems, const std::string& name, LONG version,
                       const std::string& community);

    // Ping, derived and notification devices are keyed parent + "." + name when a parent is given.
    void AddPingDevice(const std::string& host, LONG timeout, LONG retries, LONG maxWaitCount,
                       const std::string& name, const std::string& parentName);
    void AddDerivedDevice(const std::string& host, const std::string& name, const std::string& parentName);
    void AddNotificationDevice(const std::string& host, const std::string& name,
                               const std::string& parentName);

    // Enters a device of kind DV_SNMP .. DV_NOTIFICATION under its key unless the key exists (the
    // existing device stays); false when it was not entered.
    bool AddDevice(LONG deviceKind, const std::string& key, std::unique_ptr<CDevice> device);

    void AddItem(LONG deviceKind, const std::string& host, const std::string& id, const std::string& oid,
                 LONG index, const std::string& community, const std::string& enterprise, LONG parentKind,
                 LONG active);
    void AddHistoryItem(const std::string& id, const std::string& ownerId, LONG historyKind,
                        const VARIANT& parameter, LONG active);
    void RemoveItem(const std::string& id, LONG deviceKind, LONG parentKind);
    // The removal a device queued, run by its polling worker.
    void RemoveQueuedItem(const std::string& id);
    // False when the tag is missing or its device is not responding (error -1).
    bool GetValue(const std::string& id, LONG deviceKind, LONG parentKind, VARIANT* value, LONG* error,
                  bool* errorChanged);
    // Value and error of a tag without marking it read; false when the tag is missing.
    bool PeekValue(const std::string& id, VARIANT* value, LONG* error);
    void ResetItem(const std::string& id);
    void UpdateItemActiveState(const std::string& id, LONG active);
    bool HasItem(const std::string& id);
    // The tag with this id, or null. The pointer stays valid while the host holds a reference to the tag.
    CMibItem* GetItem(const std::string& id);
    // The tag with this id, or null, held by one more reference until the pointer is dropped, so that
    // a one-shot operation using it for a while never sees it deleted.
    std::shared_ptr<CMibItem> HoldItem(const std::string& id);
    // The reference count of a tag, 0 when missing (for tests and diagnostics).
    LONG ItemRefCount(const std::string& id);

    // Accepts 1000 to 2000 ms; returns the wait time in force.
    LONG SetWaitTime(LONG waitTime);
    LONG WaitTime() const { return m_lWaitTime.load(); }

    std::string DeviceNameFromTag(const std::string& id) const;
    // Whether the tag `id` is configured as BITS or Opaque, so that its values show in the hex form.
    bool IsBinaryTag(const std::string& id) const { return m_binaryTagIds.contains(id); }
    std::string DeviceKeyForTag(const std::string& id, LONG deviceKind, LONG parentKind) const;

    // The device of a kind (DV_SNMP .. DV_NOTIFICATION) under its key, or null.
    CDevice* FindDevice(LONG deviceKind, const std::string& key);
    // How many devices of all kinds there are. Devices are only ever added while the database
    // lives, so a device found once stays valid and an unchanged count means nothing new came.
    std::size_t DeviceCount();

    // Called by each group's polling worker after each of its passes with the group's number, the
    // pass's start and its length (the wait time not included); from several threads at once. Set
    // before Start.
    using CycleObserver = std::function<void(int group, std::chrono::steady_clock::time_point start,
                                             std::chrono::steady_clock::duration length)>;
    void SetCycleObserver(CycleObserver observer) { m_cycleObserver = std::move(observer); }
    // A polling worker's report of a pass.
    void PassDone(int group, std::chrono::steady_clock::time_point start,
                  std::chrono::steady_clock::duration length) {
        if (m_cycleObserver) {
            m_cycleObserver(group, start, length);
        }
    }

    // The trap listener's way into a tag: a tag whose id ends with ".Trap" counts, others take the value.
    void ProcessTrap(const std::string& id, const VARIANT& value);
    // Hands an event text to the Events device of every configured device with this address.
    void ProcessNotification(const std::string& host, const std::string& text);
    CSNMPTraps& Traps() { return *m_pTraps; }

    // The last ping result of a ping device (1: it answered); false before its first ping.
    bool PingResult(const std::string& deviceKey, BYTE* result);
    // Pings the hosts at once and, when the ping ran, hands each device its result.
    void GetPingResults(const std::vector<std::string>& hosts, const std::vector<std::string>& deviceKeys);

    long MaxThreads() const { return m_lMaxThreads; }
    const std::vector<DevicePollGroup>& PollGroups() const { return m_pollGroups; }
    std::size_t GetPollGroupsCount() const { return m_pollGroups.size(); }

  private:
    struct DeviceMap {
        sync::TimedMutex mutex{"deviceMap"};
        std::map<std::string, std::unique_ptr<CDevice>> devices;
    };

    void Create(std::vector<ConfiguredDevice> devices);
    DeviceMap* MapOf(LONG deviceKind);
    // Deletes a tag whose last reference went: from its device, its owner's history and the map.
    void RemoveItemImpl(const std::string& id);
    void PollAllDevicesMultiThread();
    void PingAllDevicesThread();
    // Sleeps up to ms; returns early when the database stops.
    void SleepWhileRunning(LONG ms);

    std::atomic<LONG> m_lWaitTime;
    std::atomic<bool> m_bRunning{false};
    long m_lMaxThreads = kMaxThreads;
    std::set<std::string, std::less<>> m_configuredNames;
    std::multimap<std::string, std::string> m_configuredAddresses;  // address -> device name
    // Full ids of the tags whose values are binary by their configured type (few, if any).
    std::set<std::string, std::less<>> m_binaryTagIds;

    sync::TimedMutex m_itemMutex{"itemMap"};
    // Keyed by a view of the tag's own id, which never changes: not every id twice.
    std::map<std::string_view, std::unique_ptr<CMibItem>, std::less<>> m_items;
    DeviceMap m_snmpDevices;
    DeviceMap m_derivedDevices;
    DeviceMap m_pingDevices;
    DeviceMap m_notificationDevices;

    std::vector<DevicePollGroup> m_pollGroups;

    std::unique_ptr<CSNMPTraps> m_pTraps;
    std::mutex m_pingResultsMutex;
    std::map<std::string, BYTE> m_pingResults;
    CycleObserver m_cycleObserver;

    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    std::thread m_pollThread;
    std::thread m_pingThread;
};

// The database the trap listener reports to, or null.
CDataBase* CurrentDataBase();

}  // namespace orvalis::engine
