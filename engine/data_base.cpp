/*
 * Owns the engine's runtime state: every tag (CMibItem) sits in one map keyed by tag id, and four
 * device maps (SNMP, derived, ping, notification) are keyed by a device key built from the tag id.
 * Construction reads the configured devices, builds the poll groups and starts the trap listener
 * unless disabled. Start then launches the polling and ping threads, each unless disabled. The
 * destructor stops the listener, wakes and joins both threads, and only then frees devices and
 * tags. Tags are reference counted: adding a known id increments the count and each removal
 * decrements it, deleting the tag at zero.
 */
#include "engine/data_base.h"

#include <chrono>

#include "engine/derived_device.h"
#include "engine/notification_device.h"
#include "engine/ping_device.h"
#include "snmp/ber.h"
#include "snmp/ping_engine.h"
#include "snmp/snmp_class.h"
#include "snmp/value_text.h"

#include "engine/engine_messages.h"
#include "engine/engine_settings.h"
#include "platform/codepage/codepage.h"
#include "platform/com/activation.h"
#include "platform/sink/message_sink.h"
#include "snmp/engine_messages.h"
#include "store/stockroll.h"

namespace orvalis::engine {
namespace {

// The newest database made by Create; the destructor clears it only while it still points to that
// instance, so a newer one stays current.
std::atomic<CDataBase*> g_currentDataBase{nullptr};

using sync::TimedLock;

// Words that end the device keys of sub-devices; see DeviceKeyForTag.
constexpr const char* kHeartBeat = "HeartBeat";
constexpr const char* kNetworkAnalyst = "NetworkAnalyst";
constexpr const char* kUserDefined = "UserDefined";

std::string BstrText(BSTR text) {
    return text == nullptr ? std::string{} : std::string(text, SysStringLen(text));
}

// The device's own tags whose configured type makes their OCTET STRING values binary.
std::vector<std::string> BinaryTagNames(IDevice& device) {
    std::vector<std::string> names;
    LONG count = 0;
    device.get_Count(&count);
    // Tags are fetched by 1-based VT_I4 index, and one that cannot be fetched is skipped; names
    // are returned bare, and Create prefixes them with the device name.
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IQueryItem> tag;
        if (FAILED(device.Item(index, tag.ReleaseAndGetAddressOf())) || !tag) {
            continue;
        }
        LONG type = 0;
        tag->get_DataType(&type);
        if (type == DT_BITS || type == DT_OPAQUE) {
            BSTR name = nullptr;
            tag->get_Name(&name);
            names.push_back(BstrText(name));
            SysFreeString(name);
        }
    }
    return names;
}

// The configured devices of the store, each loaded, with what the poll groups need.
std::vector<ConfiguredDevice> LoadConfiguredDevices() {
    std::vector<ConfiguredDevice> devices;
    CLSID clsid{};
    ComPtr<IDeviceFiles> files;
    if (FAILED(CLSIDFromProgID("Stockroll.DeviceFiles", &clsid)) ||
        FAILED(CoCreateInstance(clsid, IID_IDeviceFiles, &files))) {
        // On failure the database still starts, with an empty list of configured devices.
        ReportEngineMessage("CDataBase: the configuration store cannot be created.");
        return devices;
    }
    // Files are loaded before they are counted, and each device is loaded before its name,
    // timeout, retries and address are read.
    files->LoadFiles();
    LONG count = 0;
    files->get_Count(&count);
    for (LONG i = 1; i <= count; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I2;
        index.iVal = static_cast<std::int16_t>(i);
        ComPtr<IDevice> device;
        if (FAILED(files->Item(index, device.ReleaseAndGetAddressOf())) || !device) {
            continue;
        }
        device->Load();
        ConfiguredDevice entry;
        BSTR name = nullptr;
        device->get_Name(&name);
        entry.name = BstrText(name);
        SysFreeString(name);
        device->get_TimeOut(&entry.timeout);
        device->get_Retries(&entry.retries);
        BSTR address = nullptr;
        device->get_IPAddress(&address);
        entry.address = BstrText(address);
        SysFreeString(address);
        entry.binaryTags = BinaryTagNames(*device.Get());
        devices.push_back(std::move(entry));
    }
    return devices;
}

// True when `word` stands in `id` with a dot on each side, after the first character.
bool ContainsDottedWord(const std::string& id, const std::string& word) {
    const std::string dotted = "." + word + ".";
    const auto at = id.find(dotted);
    // at is the dot's position, so an id that begins with the dotted word fails: ".UserDefined.x"
    // gives false while "Router.UserDefined.x" gives true.
    return at != std::string::npos && at >= 1;
}

}  // namespace

// Null before any database is created and after the current one is destroyed.
CDataBase* CurrentDataBase() {
    return g_currentDataBase.load();
}

// Reads the devices from the configuration store; the other constructor takes them as given.
CDataBase::CDataBase(LONG waitTime) : m_lWaitTime(waitTime) {
    Create(LoadConfiguredDevices());
}

CDataBase::CDataBase(LONG waitTime, std::vector<ConfiguredDevice> devices) : m_lWaitTime(waitTime) {
    Create(std::move(devices));
}

void CDataBase::Create(std::vector<ConfiguredDevice> devices) {
    InstallEngineMessageSink();
    // Agent texts that are not UTF-8 are read in the code page of the device files, as it is now.
    snmp::SetAgentCodePage(codepage::AnsiCodePage());
    m_lMaxThreads = MaxThreadsNumber();
    // The trap listener object is made before the maps are filled, but it is started only at the
    // end, once the database is set up.
    m_pTraps = std::make_unique<CSNMPTraps>(*this);
    for (const ConfiguredDevice& device : devices) {
        m_configuredNames.insert(device.name);
        // One address can hold several device names here; ProcessNotification serves all of them.
        m_configuredAddresses.emplace(device.address, device.name);
        for (const std::string& tag : device.binaryTags) {
            // Binary tag ids take the full form: a tag Status on device Router is stored as
            // "Router.Status".
            m_binaryTagIds.insert(device.name + "." + tag);
        }
    }
    m_pollGroups = SetupDevicePollGroups(std::move(devices), m_lMaxThreads);
    g_currentDataBase = this;
    if (TrapsDisabled()) {
        sink::Report("OPC Server:  WARNING:  Trap listen thread is disabled!", {}, sink::Severity::Warning);
    } else {
        m_pTraps->Start();
    }
}

void CDataBase::Start() {
    // Set before either thread starts, since both loops end as soon as it is false.
    m_bRunning = true;
    if (SnmpPollingDisabled()) {
        sink::Report("OPC Server:  WARNING:  SNMP Polling is disabled!", {}, sink::Severity::Warning);
    } else {
        // A thread left unstarted stays unjoinable, which the destructor checks before joining.
        m_pollThread = std::thread([this] { PollAllDevicesMultiThread(); });
    }
    if (PingDisabled()) {
        sink::Report("OPC Server:  WARNING:  pinging is disabled!", {}, sink::Severity::Warning);
    } else {
        m_pingThread = std::thread([this] { PingAllDevicesThread(); });
    }
}

CDataBase::~CDataBase() {
    // The listener writes into tags and devices: it ends before anything is deleted.
    m_pTraps->Stop();
    {
        // The flag changes under m_stopMutex so that a thread that has just checked it cannot miss
        // the notification and go back to sleep.
        std::lock_guard lock(m_stopMutex);
        m_bRunning = false;
    }
    m_stopWake.notify_all();
    // The threads end after their current cycle; waiting for them, rather than for a fixed time,
    // guarantees that no pass still uses a device or a tag deleted below.
    if (m_pollThread.joinable()) {
        m_pollThread.join();
    }
    if (m_pingThread.joinable()) {
        m_pingThread.join();
    }
    // Devices go before tags: AddItem hands each device a raw pointer to its tag, so clearing
    // devices first leaves none pointing at a freed tag.
    for (DeviceMap* map : {&m_snmpDevices, &m_derivedDevices, &m_pingDevices, &m_notificationDevices}) {
        TimedLock lock(map->mutex, kLockTimeoutMs, "CDataBase::~CDataBase", LockTimeoutSink());
        map->devices.clear();
    }
    {
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::~CDataBase", LockTimeoutSink());
        m_items.clear();
    }
    CDataBase* self = this;
    g_currentDataBase.compare_exchange_strong(self, nullptr);
}

void CDataBase::SleepWhileRunning(LONG ms) {
    std::unique_lock lock(m_stopMutex);
    // Returns after ms milliseconds, or as soon as m_bRunning is false, so shutdown cuts a wait
    // short.
    m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_bRunning.load(); });
}

LONG CDataBase::SetWaitTime(LONG waitTime) {
    // Only 1000 to 2000 ms is accepted: 1500 is taken, while 500 or 2500 leaves the time as it
    // was; the value in force is returned either way.
    if (waitTime >= 1000 && waitTime <= 2000) {
        m_lWaitTime = waitTime;
    }
    return m_lWaitTime.load();
}

CDataBase::DeviceMap* CDataBase::MapOf(LONG deviceKind) {
    // Any other kind gives null, which callers treat as no device.
    switch (deviceKind) {
        case DV_SNMP:
            return &m_snmpDevices;
        case DV_DERIVED:
            return &m_derivedDevices;
        case DV_PING:
            return &m_pingDevices;
        case DV_NOTIFICATION:
            return &m_notificationDevices;
        default:
            return nullptr;
    }
}

std::size_t CDataBase::DeviceCount() {
    // The maps are locked one after another, so the total is not a single snapshot.
    std::size_t count = 0;
    for (DeviceMap* map : {&m_snmpDevices, &m_derivedDevices, &m_pingDevices, &m_notificationDevices}) {
        TimedLock lock(map->mutex, kLockTimeoutMs, "CDataBase::DeviceCount", LockTimeoutSink());
        count += map->devices.size();
    }
    return count;
}

CDevice* CDataBase::FindDevice(LONG deviceKind, const std::string& key) {
    DeviceMap* map = MapOf(deviceKind);
    if (map == nullptr) {
        return nullptr;
    }
    // The pointer outlives the lock; in this file devices leave their maps only in the destructor.
    TimedLock lock(map->mutex, kLockTimeoutMs, "CDataBase::FindDevice", LockTimeoutSink());
    auto it = map->devices.find(key);
    return it == map->devices.end() ? nullptr : it->second.get();
}

void CDataBase::AddSNMPDevice(const std::string& host, LONG timeout, LONG retries, LONG maxWaitCount,
                              LONG maxPollItems, const std::string& name, LONG version,
                              const std::string& community) {
    try {
        TimedLock lock(m_snmpDevices.mutex, kLockTimeoutMs, "CDataBase::AddSNMPDevice", LockTimeoutSink());
        // SNMP devices are keyed by name alone; a second add under a known name is ignored, so the
        // first settings stay.
        if (!m_snmpDevices.devices.contains(name)) {
            m_snmpDevices.devices.emplace(
                name, std::make_unique<CSNMPDevice>(host, timeout, retries, maxWaitCount, maxPollItems, name,
                                                    version, community, this));
        }
    } catch (...) {
        // Failures are reported and not passed on to the COM caller.
        ReportEngineMessage("CDataBase::AddSNMPDevice: unhandled exception!");
    }
}

namespace {

std::string SubDeviceKey(const std::string& name, const std::string& parentName) {
    // "HeartBeat" under parent "Router" gives "Router.HeartBeat"; an empty parent leaves the name
    // as the key.
    return parentName.empty() ? name : parentName + "." + name;
}

}  // namespace

void CDataBase::AddPingDevice(const std::string& host, LONG timeout, LONG retries, LONG maxWaitCount,
                              const std::string& name, const std::string& parentName) {
    try {
        const std::string key = SubDeviceKey(name, parentName);
        TimedLock lock(m_pingDevices.mutex, kLockTimeoutMs, "CDataBase::AddPingDevice", LockTimeoutSink());
        if (!m_pingDevices.devices.contains(key)) {
            // The ping device takes the full key as its name.
            m_pingDevices.devices.emplace(
                key, std::make_unique<CPingDevice>(host, timeout, retries, maxWaitCount, key, this));
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::AddPingDevice: unhandled exception!");
    }
}

void CDataBase::AddDerivedDevice(const std::string& host, const std::string& name,
                                 const std::string& parentName) {
    try {
        const std::string key = SubDeviceKey(name, parentName);
        TimedLock lock(m_derivedDevices.mutex, kLockTimeoutMs, "CDataBase::AddDerivedDevice",
                       LockTimeoutSink());
        if (!m_derivedDevices.devices.contains(key)) {
            m_derivedDevices.devices.emplace(key, std::make_unique<CDerivedDevice>(host, key, this));
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::AddDerivedDevice: unhandled exception!");
    }
}

void CDataBase::AddNotificationDevice(const std::string& host, const std::string& name,
                                      const std::string& parentName) {
    try {
        const std::string key = SubDeviceKey(name, parentName);
        TimedLock lock(m_notificationDevices.mutex, kLockTimeoutMs, "CDataBase::AddNotificationDevice",
                       LockTimeoutSink());
        if (!m_notificationDevices.devices.contains(key)) {
            m_notificationDevices.devices.emplace(key,
                                                  std::make_unique<CNotificationDevice>(host, key, this));
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::AddNotificationDevice: unhandled exception!");
    }
}

bool CDataBase::AddDevice(LONG deviceKind, const std::string& key, std::unique_ptr<CDevice> device) {
    DeviceMap* map = MapOf(deviceKind);
    if (map == nullptr || !device) {
        return false;
    }
    TimedLock lock(map->mutex, kLockTimeoutMs, "CDataBase::AddDevice", LockTimeoutSink());
    // Returns false for an unknown kind, a null device or a key already present; in the last case
    // the device passed in is destroyed.
    return map->devices.emplace(key, std::move(device)).second;
}

std::string CDataBase::DeviceNameFromTag(const std::string& id) const {
    // A candidate name counts only when it is one of the configured device names.
    return std::string(
        DeviceNameOf(id, [this](std::string_view name) { return m_configuredNames.contains(name); }));
}

std::string CDataBase::DeviceKeyForTag(const std::string& id, LONG deviceKind, LONG parentKind) const {
    // Example, if the name found is Router: a derived tag with ".NetworkAnalyst." in its id maps
    // to "Router.NetworkAnalyst"; a ping tag whose parent is not a ping device maps to
    // "Router.HeartBeat"; a notification tag maps to "Router.Events"; an SNMP tag, or a ping tag
    // under a ping parent, maps to "Router".
    std::string key = DeviceNameFromTag(id);
    if (deviceKind == DV_DERIVED) {
        if (ContainsDottedWord(id, kNetworkAnalyst)) {
            key += std::string(".") + kNetworkAnalyst;
        } else if (ContainsDottedWord(id, kUserDefined)) {
            key += std::string(".") + kUserDefined;
        }
    } else if (deviceKind == DV_PING && parentKind != DV_PING) {
        key += std::string(".") + kHeartBeat;
    } else if (deviceKind == DV_NOTIFICATION) {
        key += ".Events";
    }
    return key;
}

void CDataBase::AddItem(LONG deviceKind, const std::string& host, const std::string& id,
                        const std::string& oid, LONG index, const std::string& community,
                        const std::string& enterprise, LONG parentKind, LONG active) {
    try {
        CMibItem* added = nullptr;
        {
            TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::AddItem", LockTimeoutSink());
            // A known id only gains a reference; the other arguments of this call are ignored, so
            // the first add's settings stand.
            if (auto it = m_items.find(id); it != m_items.end()) {
                it->second->SetRefCount(it->second->RefCount() + 1);
                return;
            }
            auto item = std::make_unique<CMibItem>(id, host, deviceKind, active);
            item->SetIndex(index);
            item->SetOid(oid);
            item->SetBinaryConfigured(IsBinaryTag(id));
            item->SetParentKind(parentKind);
            if (!enterprise.empty()) {
                // Trap tags are served by the trap listener, not by a device.
                item->SetTrapFlag(1);
            } else if (deviceKind == DV_SNMP) {
                // Only SNMP tags start out waiting for their first poll.
                item->SetAwaitingFirstValue();
            }
            added = item.get();
            m_items.emplace(added->Id(), std::move(item));
        }
        // The tag is in the map (also when no device takes it); the listener and the devices are
        // reached without the item map's lock, because they take it themselves while holding
        // their own (a pass, a trap, a derived tag looking up its sources).
        if (!enterprise.empty()) {
            m_pTraps->TrapsToMonitor(id, host, enterprise, index, oid);
        } else if (MapOf(deviceKind) == nullptr) {
            ReportEngineMessage(snmp::FormatText(
                "Internal Error in CDataBase::AddItem2, Device Map not found for devType %d.",
                int(deviceKind)));
        } else {
            const std::string key = DeviceKeyForTag(id, deviceKind, parentKind);
            CDevice* device = FindDevice(deviceKind, key);
            if (device == nullptr) {
                ReportEngineMessage("Internal Error in CDataBase::AddItem, device '" + key + "' not found.");
            } else {
                // An index of 0 sends an empty OID to the device.
                device->AddItem(community, index != 0 ? oid : std::string{}, added);
            }
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::AddItem2: unhandled exception!");
    }
}

void CDataBase::AddHistoryItem(const std::string& id, const std::string& ownerId, LONG historyKind,
                               const VARIANT& parameter, LONG active) {
    try {
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::AddHistoryItem", LockTimeoutSink());
        // As in AddItem, a known id only gains a reference.
        if (auto it = m_items.find(id); it != m_items.end()) {
            it->second->SetRefCount(it->second->RefCount() + 1);
            return;
        }
        auto item = CMibItem::CreateHistoryItem(id, historyKind, parameter, active);
        item->SetOwnerId(ownerId);
        // If the owner is not yet in the map, the history tag is stored unlinked and not waiting.
        if (auto owner = m_items.find(ownerId); owner != m_items.end()) {
            LONG ownerError = 0;
            owner->second->GetValue2(nullptr, &ownerError, nullptr, false);
            // A history tag whose owner has no value yet waits too.
            if (ownerError == kNoValueYet) {
                item->SetAwaitingFirstValue();
            }
            owner->second->AppendToHistoryItems(item.get());
        }
        CMibItem* added = item.get();
        m_items.emplace(added->Id(), std::move(item));
    } catch (...) {
        ReportEngineMessage("CDataBase::AddItem1: unhandled exception!");
    }
}

void CDataBase::RemoveItem(const std::string& id, LONG deviceKind, LONG parentKind) {
    try {
        // Only SNMP tags can have their deletion put off; other kinds go straight to the
        // decrement.
        if (deviceKind == DV_SNMP) {
            try {
                TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::CheckForSNMPItem", LockTimeoutSink());
                auto it = m_items.find(id);
                if (it == m_items.end()) {
                    ReportEngineMessage("Internal Error in CDataBase::CheckForSNMPItem, item " + id +
                                        " not found.");
                    return;
                }
                // Deferral applies when this removal would be the last and the tag is not a trap
                // tag; a tag already on the device's list is deleted at once on a further removal.
                if (it->second->RefCount() == 1 && it->second->TrapFlag() == 0) {
                    auto* device = dynamic_cast<CSNMPDevice*>(
                        FindDevice(DV_SNMP, DeviceKeyForTag(id, DV_SNMP, parentKind)));
                    // The device's polling worker deletes the tag between two passes, so that no
                    // request is using it; without a device there is nobody to wait for.
                    if (device != nullptr) {
                        if (!device->RemoveItemListContains(id)) {
                            device->AddToRemoveItemList(id);
                            return;
                        }
                    }
                }
            } catch (...) {
                ReportEngineMessage("CDataBase::CheckForSNMPItem: unhandled exception!");
                return;
            }
        }
        // Reached after the item lock's scope has ended; RemoveItemImpl takes the lock again.
        RemoveItemImpl(id);
    } catch (...) {
        ReportEngineMessage("CDataBase::RemoveItem: unhandled exception!");
    }
}

// Removes without the SNMP deferral check.
void CDataBase::RemoveQueuedItem(const std::string& id) {
    try {
        RemoveItemImpl(id);
    } catch (...) {
        ReportEngineMessage("CDataBase::RemoveItem: unhandled exception!");
    }
}

void CDataBase::RemoveItemImpl(const std::string& id) {
    std::unique_ptr<CMibItem> doomed;
    {
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::RemoveItem", LockTimeoutSink());
        auto it = m_items.find(id);
        if (it == m_items.end()) {
            ReportEngineMessage("Internal Error in CDataBase::RemoveItem, item " + id + " not found.");
            return;
        }
        CMibItem& item = *it->second;
        // Example: a tag added twice has a count of 2; the first removal leaves 1 and keeps it,
        // and the second reaches 0 and deletes it.
        item.SetRefCount(item.RefCount() - 1);
        if (item.RefCount() > 0) {
            return;
        }
        if (const std::string owner = item.OwnerId(); !owner.empty()) {
            if (auto ownerIt = m_items.find(owner); ownerIt != m_items.end()) {
                ownerIt->second->RemoveFromHistoryItems(&item);
            }
        }
        // A history tag still refers to its owner's id only; the owner forgets its history tags.
        doomed = std::move(it->second);
        // The tag is moved out first, so it stays alive until the device below has forgotten it.
        m_items.erase(it);
    }
    // The device is left without the item map's lock: its polling worker takes that lock while
    // holding the device's own.
    if (doomed->TrapFlag() != 0) {
        m_pTraps->RemoveItem(id);
    } else if (doomed->HistoryKind() == FLG_NULL) {
        if (CDevice* device = FindDevice(doomed->DeviceKind(),
                                         DeviceKeyForTag(id, doomed->DeviceKind(), doomed->ParentKind()))) {
            device->RemoveItem(id);
        }
    }
}

bool CDataBase::GetValue(const std::string& id, LONG deviceKind, LONG parentKind, VARIANT* value, LONG* error,
                         bool* errorChanged) {
    try {
        if (errorChanged != nullptr) {
            *errorChanged = false;
        }
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::GetValue", LockTimeoutSink());
        auto it = m_items.find(id);
        if (it == m_items.end()) {
            ReportEngineMessage("Internal Error in CDataBase::GetValue, item " + id + " not found.");
            return false;
        }
        // Trap and history tags skip the device check and are read directly.
        if (it->second->TrapFlag() == 0 && it->second->HistoryKind() == FLG_NULL) {
            if (CDevice* device = FindDevice(deviceKind, DeviceKeyForTag(id, deviceKind, parentKind))) {
                bool changed = false;
                const BYTE status = device->ReadStatus(true, &changed);
                if (errorChanged != nullptr) {
                    *errorChanged = changed;
                }
                // Before its first poll a device is not down: its tags tell that they wait.
                if (status == 0 && device->Polled()) {
                    // The value is left untouched; the caller sees error -1 and a false result.
                    if (error != nullptr) {
                        *error = -1;
                    }
                    return false;
                }
            }
        }
        // The device's flag is saved because GetValue2 may overwrite *errorChanged; the result is
        // true if either one changed.
        bool deviceChanged = errorChanged != nullptr && *errorChanged;
        it->second->GetValue2(value, error, errorChanged, true);
        if (errorChanged != nullptr) {
            *errorChanged = *errorChanged || deviceChanged;
        }
        return true;
    } catch (...) {
        ReportEngineMessage("CDataBase::GetValue: unhandled exception!");
        return false;
    }
}

// Reads without the device check, without reporting a missing id and without asking for the change
// flag.
bool CDataBase::PeekValue(const std::string& id, VARIANT* value, LONG* error) {
    TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::GetValue", LockTimeoutSink());
    auto it = m_items.find(id);
    if (it == m_items.end()) {
        return false;
    }
    it->second->GetValue2(value, error, nullptr, false);
    return true;
}

void CDataBase::ProcessTrap(const std::string& id, const VARIANT& value) {
    try {
        // Traps arriving during shutdown are dropped.
        if (!m_bRunning.load()) {
            return;
        }
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::ProcessTrap", LockTimeoutSink());
        auto it = m_items.find(id);
        if (it == m_items.end()) {
            return;
        }
        CMibItem& item = *it->second;
        // Tags ending in ".Trap" count traps instead of storing the value: 5 becomes 6, a value
        // that does not convert to a 32-bit integer restarts at 1, and the unsigned add wraps
        // 2147483647 to -2147483648 without overflow.
        if (id.size() >= 5 && id.compare(id.size() - 5, 5, ".Trap") == 0) {
            Variant current = item.GetValue1();
            Variant count;
            std::int32_t next = 1;
            if (SUCCEEDED(VariantChangeType(&count, &current, 0, VT_I4))) {
                next = static_cast<std::int32_t>(static_cast<std::uint32_t>(count.lVal) + 1U);
            }
            item.SetValue(Variant(next), 0);
        } else {
            item.SetValue(value, 0);
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::ProcessTrap: unhandled exception!");
    }
}

void CDataBase::ProcessNotification(const std::string& host, const std::string& text) {
    try {
        std::vector<std::string> names;
        // Every configured device at this address gets the event through its "<name>.Events"
        // notification device; a host with no configured device is ignored.
        for (auto [it, end] = m_configuredAddresses.equal_range(host); it != end; ++it) {
            names.push_back(it->second);
        }
        for (const std::string& name : names) {
            if (auto* device =
                    dynamic_cast<CNotificationDevice*>(FindDevice(DV_NOTIFICATION, name + ".Events"))) {
                device->ProcessEvent(text);
            }
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::ProcessNotification: unhandled exception!");
    }
}

bool CDataBase::PingResult(const std::string& deviceKey, BYTE* result) {
    // False until a ping cycle has stored a result for this key.
    std::lock_guard lock(m_pingResultsMutex);
    auto it = m_pingResults.find(deviceKey);
    if (it == m_pingResults.end()) {
        return false;
    }
    *result = it->second;
    return true;
}

void CDataBase::GetPingResults(const std::vector<std::string>& hosts,
                               const std::vector<std::string>& deviceKeys) {
    // A host name that does not resolve would fail the whole batch; it is reported and counts as
    // not answering, and the other hosts of the batch are pinged all the same.
    std::vector<std::string> pingable;
    std::vector<std::size_t> positions;
    std::vector<BYTE> results(hosts.size(), 0);
    bool badHost = false;
    // hosts and deviceKeys are parallel. Example: hosts a, bad and c give pingable a and c with
    // positions 0 and 2; their answers go back to results 0 and 2, while bad keeps 0.
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::string address = snmp::CSNMPClass::ResolveHost(hosts[i]);
        try {
            snmp::parseIpAddress(address);
            pingable.push_back(address);
            positions.push_back(i);
        } catch (...) {
            badHost = true;
        }
    }
    if (badHost) {
        ReportEngineMessage(PingResultText(1));
    }
    if (!pingable.empty()) {
        std::vector<BYTE> answers(pingable.size(), 0);
        DWORD elapsed = 0;
        const int code = snmp::DoPingLsPing(pingable, answers, &elapsed);
        if (code != 0) {
            ReportEngineMessage(PingResultText(code));
            // When the ping itself fails nothing is stored, so every key of the batch keeps its
            // previous result.
            return;
        }
        for (std::size_t j = 0; j < positions.size(); ++j) {
            results[positions[j]] = answers[j];
        }
    }
    std::lock_guard lock(m_pingResultsMutex);
    for (std::size_t i = 0; i < deviceKeys.size(); ++i) {
        m_pingResults[deviceKeys[i]] = results[i];
    }
}

void CDataBase::ResetItem(const std::string& id) {
    try {
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::ResetItem", LockTimeoutSink());
        // An unknown id is ignored without a report.
        if (auto it = m_items.find(id); it != m_items.end()) {
            it->second->SetValue(Variant(std::int32_t{0}), 0);
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::ResetItem: unhandled exception!");
    }
}

void CDataBase::UpdateItemActiveState(const std::string& id, LONG active) {
    try {
        LONG kind = DV_NULL;
        {
            TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::UpdateItemActiveState",
                           LockTimeoutSink());
            auto it = m_items.find(id);
            if (it == m_items.end()) {
                ReportEngineMessage("Internal Error in CDataBase::UpdateItemActiveState, item " + id +
                                    " not found.");
                return;
            }
            kind = it->second->DeviceKind();
        }
        // The request layer reads the flag while building a request, so it changes between passes
        // of the tag's device (whose lock comes before the item map's, as in a pass).
        const auto update = [&] {
            TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::UpdateItemActiveState",
                           LockTimeoutSink());
            // Looked up again, because the tag may have been removed between the two locks.
            if (auto it = m_items.find(id); it != m_items.end()) {
                it->second->SetActive(active);
            }
        };
        if (CDevice* device = FindDevice(kind, DeviceKeyForTag(id, kind, DV_NULL))) {
            device->WithPollItemsLocked(update);
        } else {
            update();
        }
    } catch (...) {
        ReportEngineMessage("CDataBase::UpdateItemActiveState: unhandled exception!");
    }
}

bool CDataBase::HasItem(const std::string& id) {
    return ItemRefCount(id) > 0;
}

std::shared_ptr<CMibItem> CDataBase::HoldItem(const std::string& id) {
    try {
        CMibItem* item = nullptr;
        LONG kind = DV_NULL;
        LONG parentKind = DV_NULL;
        {
            TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::GetItem", LockTimeoutSink());
            auto it = m_items.find(id);
            if (it == m_items.end()) {
                return {};
            }
            item = it->second.get();
            item->SetRefCount(item->RefCount() + 1);
            kind = item->DeviceKind();
            parentKind = item->ParentKind();
        }
        // Letting go is one more removal: when the host removed the tag meanwhile, this one deletes it.
        return std::shared_ptr<CMibItem>(
            item, [this, id, kind, parentKind](CMibItem*) { RemoveItem(id, kind, parentKind); });
    } catch (...) {
        ReportEngineMessage("CDataBase::GetItem: unhandled exception!");
        return {};
    }
}

// Takes no reference, so the pointer is valid only while the tag stays in the map.
CMibItem* CDataBase::GetItem(const std::string& id) {
    try {
        TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::GetItem", LockTimeoutSink());
        auto it = m_items.find(id);
        return it == m_items.end() ? nullptr : it->second.get();
    } catch (...) {
        ReportEngineMessage("CDataBase::GetItem: unhandled exception!");
        return nullptr;
    }
}

LONG CDataBase::ItemRefCount(const std::string& id) {
    TimedLock lock(m_itemMutex, kLockTimeoutMs, "CDataBase::GetItem", LockTimeoutSink());
    auto it = m_items.find(id);
    // Returns 0 for an unknown id.
    return it == m_items.end() ? 0 : it->second->RefCount();
}

}  // namespace orvalis::engine

namespace orvalis::engine {

void CDataBase::PollAllDevicesMultiThread() {
    std::vector<std::unique_ptr<CPollWorker>> workers;
    for (std::size_t g = 0; g < m_pollGroups.size(); ++g) {
        // One worker per poll group, each on its own UDP port: group 0 uses BaseUdpPort() and
        // group 3 uses BaseUdpPort() + 3.
        auto worker = std::make_unique<CPollWorker>(*this, m_pollGroups[g], static_cast<int>(g),
                                                    static_cast<std::uint16_t>(BaseUdpPort() + g));
        if (!worker->Initialize()) {
            // Shutting down before the first cycle.
            break;
        }
        workers.push_back(std::move(worker));
    }
    // Each group polls in cycles of its own (its pass, then the wait time), so that a slow or dead
    // device delays only its own group; this thread keeps the workers while the engine runs.
    {
        std::unique_lock lock(m_stopMutex);
        m_stopWake.wait(lock, [this] { return !m_bRunning.load(); });
    }
    // Reached only once the run flag has fallen, which the destructor does before joining this
    // thread.
    for (auto& worker : workers) {
        worker->Terminate();
    }
}

void CDataBase::PingAllDevicesThread() {
    while (m_bRunning.load()) {
        try {
            // Every ping device is pinged each cycle, whatever its skip counter says; the hosts of a
            // batch are pinged at once, so a cycle lasts about one reply wait per 256 devices.
            std::vector<std::string> hosts;
            std::vector<std::string> keys;
            {
                TimedLock lock(m_pingDevices.mutex, kLockTimeoutMs, "CDataBase::PingAllDevicesThread",
                               LockTimeoutSink());
                // Hosts and keys are copied under the lock and pinged without it, so adding ping
                // devices does not wait for a cycle.
                for (const auto& [key, device] : m_pingDevices.devices) {
                    hosts.push_back(device->Host());
                    keys.push_back(key);
                }
            }
            // The hosts are pinged in batches of kPingBatchSize, and a shutdown stops the cycle
            // between batches.
            for (std::size_t first = 0; first < hosts.size() && m_bRunning.load(); first += kPingBatchSize) {
                const std::size_t last = std::min(hosts.size(), first + kPingBatchSize);
                try {
                    GetPingResults({hosts.begin() + first, hosts.begin() + last},
                                   {keys.begin() + first, keys.begin() + last});
                } catch (...) {
                    ReportEngineMessage(
                        "CDatabase::PingAllDevicesThread:  GetPingResults threw an exception!!!!");
                }
            }
            // The ping cycle waits the same interval that SetWaitTime controls, and wakes early on
            // shutdown.
            SleepWhileRunning(m_lWaitTime.load());
        } catch (...) {
            // An exception outside a batch is reported, and the loop keeps going while the
            // database runs.
            ReportEngineMessage("CDataBase::PingAllDevicesThread:  UNHANDLED EXCEPTION, continuing...");
            ReportEngineMessage(
                "CDatabase::PingAllDevicesThread:  Unexpected exception in polling loop.  Restarting polling "
                "loop...");
        }
    }
}

}  // namespace orvalis::engine
