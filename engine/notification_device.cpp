/*
 * Feeds a notification device's tags from trap texts instead of from polls. AddItem sorts each tag
 * into the single counter tag, reset to 0, or an event slot keyed by tag id, reset to empty text.
 * RemoveItem undoes either. ProcessEvent shifts texts down the id-ordered slots and raises the
 * counter, all under m_pollItemsMutex.
 */
#include "engine/notification_device.h"

#include <stdexcept>

#include "engine/engine_messages.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

}  // namespace

CNotificationDevice::CNotificationDevice(std::string host, std::string key, CDataBase* database)
    : CDevice(std::move(key), std::move(host), database) {
    m_byStatus = 1;
    m_byStatusRead = 1;
}

void CNotificationDevice::AddItem(const std::string& /*community*/, const std::string& /*walkBase*/,
                                  snmp::CItemBase* item) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CNotificationDevice::AddItem", LockTimeoutSink());
    if (item->Oid() == kEventCounterOid) {
        m_pCounterItem = item;
        item->SetValue(Variant(std::int32_t{0}), 0);
        return;
    }
    item->SetValue(Variant(std::string_view{}), 0);
    // A duplicate id replaces its slot, losing that slot's last text.
    m_eventItems.insert_or_assign(item->Id(), EventSlot{{}, item});
}

void CNotificationDevice::RemoveItem(const std::string& id) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CNotificationDevice::RemoveItem", LockTimeoutSink());
    if (m_pCounterItem != nullptr && m_pCounterItem->Id() == id) {
        m_pCounterItem = nullptr;
        return;
    }
    m_eventItems.erase(id);
}

BYTE CNotificationDevice::PollAllItems(snmp::Udp* udp) {
    // Only a null transport is accepted: this device never sends requests, so its status is
    // returned unchanged.
    if (udp != nullptr) {
        throw std::logic_error("CNotificationDevice::PollAllItems:  non-NULL Udp pointer!");
    }
    return m_byStatus.load();
}

void CNotificationDevice::ProcessEvent(const std::string& text) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CNotificationDevice::ProcessEvent", LockTimeoutSink());
    std::string incoming = text;
    for (auto& [id, slot] : m_eventItems) {
        // An empty text changes no slot, though the counter still rises.
        if (incoming.empty()) {
            break;
        }
        std::string previous = std::exchange(slot.lastText, incoming);
        slot.item->SetValue(Variant(std::string_view(slot.lastText)), 0);
        // The older texts stop moving at the first tag that had none.
        if (previous.empty()) {
            break;
        }
        incoming = std::move(previous);
    }
    if (m_pCounterItem != nullptr) {
        Variant count = m_pCounterItem->GetValue1();
        Variant asLong;
        // A counter value that cannot become VT_I4 restarts the count at 1.
        std::int32_t next = 1;
        if (SUCCEEDED(VariantChangeType(&asLong, &count, 0, VT_I4))) {
            // Adding in unsigned wraps 2147483647 to -2147483648 without signed overflow.
            next = static_cast<std::int32_t>(static_cast<std::uint32_t>(asLong.lVal) + 1U);
        }
        m_pCounterItem->SetValue(Variant(next), 0);
    }
}

}  // namespace orvalis::engine
