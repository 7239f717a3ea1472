/*
 * Tracks, for the server window, each configured device's state and the time it last changed.
 * Configure builds the entries and a name index once. After that, Answered and Down go through
 * Set, which reads an entry's atomic state without a lock and takes m_changeLock only to change
 * it, bumping m_version. Snapshot and Counts copy under that same lock, so each state is seen
 * together with its since time.
 */
#include "server/device_states.h"

namespace orvalis::server {

// NeverAnswered leaves the switch for the shared return, which also covers any value outside the
// enum.
const char* DeviceStateText(DeviceState state) {
    switch (state) {
        case DeviceState::Up:
            return "up";
        case DeviceState::Down:
            return "down";
        case DeviceState::NeverAnswered:
            break;
    }
    return "never answered";
}

// Replaces, under the lock, whatever an earlier call built. Find reads m_byName without the lock,
// so this call must finish before any other thread calls in.
void CDeviceStates::Configure(std::vector<DeviceInfo> devices, std::size_t items) {
    std::lock_guard lock(m_changeLock);
    m_entries.clear();
    m_byName.clear();
    for (DeviceInfo& info : devices) {
        auto entry = std::make_unique<Entry>();
        // For a duplicate name, emplace fails and the entry goes out of scope unmoved, so it ends
        // up in neither the index nor the list.
        entry->info = std::move(info);
        // The first of two devices of one name keeps the name, as item lookups find it.
        if (m_byName.emplace(entry->info.name, entry.get()).second)
            m_entries.push_back(std::move(entry));
    }
    m_items = items;
    // The release store pairs with the acquire load in Version, so a view that sees the new number
    // also sees the rebuilt entries.
    m_version.fetch_add(1, std::memory_order_release);
}

CDeviceStates::Entry* CDeviceStates::Find(std::string_view device) const {
    auto it = m_byName.find(device);
    return it == m_byName.end() ? nullptr : it->second;
}

bool CDeviceStates::KnownUp(std::string_view device) const {
    const Entry* entry = Find(device);
    return !entry || entry->state.load(std::memory_order_relaxed) == DeviceState::Up;
}

void CDeviceStates::Answered(std::string_view device) {
    Set(device, DeviceState::Up);
}

void CDeviceStates::Down(std::string_view device) {
    Set(device, DeviceState::Down);
}

void CDeviceStates::Set(std::string_view device, DeviceState state) {
    // The unlocked check skips the lock in the common case where nothing changes. The second
    // check, under the lock, stops two threads reporting the same change from both stamping since
    // and bumping the version.
    Entry* entry = Find(device);
    if (!entry || entry->state.load(std::memory_order_relaxed) == state)
        return;
    std::lock_guard lock(m_changeLock);
    if (entry->state.load(std::memory_order_relaxed) == state)
        return;
    entry->state.store(state, std::memory_order_relaxed);
    entry->since = std::chrono::system_clock::now();
    m_version.fetch_add(1, std::memory_order_release);
}

std::vector<DeviceStatus> CDeviceStates::Snapshot() const {
    std::lock_guard lock(m_changeLock);
    std::vector<DeviceStatus> out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        out.push_back({entry->info, entry->state.load(std::memory_order_relaxed), entry->since});
    return out;
}

DeviceCounts CDeviceStates::Counts() const {
    std::lock_guard lock(m_changeLock);
    DeviceCounts counts;
    counts.devices = m_entries.size();
    counts.items = m_items;
    for (const auto& entry : m_entries) {
        // Each entry falls into exactly one tally, so up + down + neverAnswered always equals
        // devices.
        switch (entry->state.load(std::memory_order_relaxed)) {
            case DeviceState::Up:
                ++counts.up;
                break;
            case DeviceState::Down:
                ++counts.down;
                break;
            case DeviceState::NeverAnswered:
                ++counts.neverAnswered;
                break;
        }
    }
    return counts;
}

}  // namespace orvalis::server
