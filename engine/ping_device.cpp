/*
 * Turns the ping results that the database holds per device into the values of up to two tags per
 * ping device, a status tag and a quality tag. A CPingDevice owns exactly one CPingPollItems,
 * keyed by its host and created on the first AddItem; items go into the status or quality slot by
 * OID. PollAllItems, under the poll-items mutex, has that list read the device's last result from
 * the database, and a miss starts a skip count that holds the tag values for the following cycles.
 * Neither class sends anything, so both reject a non-null Udp by throwing std::logic_error.
 */
#include "engine/ping_device.h"

#include <stdexcept>

#include "engine/data_base.h"
#include "engine/engine_messages.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

}  // namespace

CPingPollItems::CPingPollItems(std::string host, LONG timeout, LONG retries, LONG skipLimit)
    : m_strHost(std::move(host)), m_lTimeout(timeout), m_lRetries(retries), m_lSkipLimit(skipLimit) {}

long CPingPollItems::NumberOfItemToPoll() {
    // Counts the filled slots, so the result is 0, 1 or 2.
    return (m_pStatusItem != nullptr ? 1 : 0) + (m_pQualityItem != nullptr ? 1 : 0);
}

void CPingPollItems::AddItem(snmp::CItemBase* item) {
    // A tag whose OID is neither slot's is ignored. A second tag with the same OID replaces the
    // first, whose pointer is simply dropped because it is not owned.
    if (item->Oid() == kPingStatusOid) {
        m_pStatusItem = item;
    } else if (item->Oid() == kPingQualityOid) {
        m_pQualityItem = item;
    }
}

bool CPingPollItems::RemoveItem(const std::string& id) {
    bool found = false;
    // Both slots are checked, so one id held in both slots clears both.
    if (m_pStatusItem != nullptr && m_pStatusItem->Id() == id) {
        m_pStatusItem = nullptr;
        found = true;
    }
    if (m_pQualityItem != nullptr && m_pQualityItem->Id() == id) {
        m_pQualityItem = nullptr;
        found = true;
    }
    return found;
}

bool CPingPollItems::UpdateItem(snmp::Udp* udp, CDataBase* database, const std::string& deviceName) {
    if (udp != nullptr) {
        throw std::logic_error("CPingPollItems::UpdateItem:  non-NULL Udp pointer!");
    }
    // After a miss the tags keep showing it for the next skip limit - 1 cycles, so that a host that
    // went away is not reported as back before its next evaluated ping.
    if (m_lSkipCount > 0 && m_lSkipCount < m_lSkipLimit) {
        ++m_lSkipCount;
        return true;
    }
    // With a null database the lookup is skipped and this 0 is applied as a miss.
    BYTE result = 0;
    // Until the ping thread has pinged the host once there is nothing to show; counting that as a
    // miss would hold a healthy host at 0 for a whole skip limit after start-up.
    if (database != nullptr && !database->PingResult(deviceName, &result)) {
        return true;
    }
    m_lSkipCount = 0;
    ApplyResult(result);
    return true;
}

void CPingPollItems::ApplyResult(BYTE result) {
    const bool answered = result == 1;
    if (m_pStatusItem != nullptr) {
        // Status is 1 or 0 with error 0. Quality always carries the value 0, and only its error
        // code changes with the result.
        m_pStatusItem->SetValue(Variant(std::int32_t{answered ? 1 : 0}), 0);
    }
    if (m_pQualityItem != nullptr) {
        m_pQualityItem->SetValue(Variant(std::int32_t{0}), answered ? 0 : 3);
    }
    if (!answered) {
        // Makes the next UpdateItem take the skip branch.
        m_lSkipCount = 1;
    }
}

CPingDevice::CPingDevice(std::string host, LONG timeout, LONG retries, LONG maxWaitCount, std::string key,
                         CDataBase* database)
    : CDevice(std::move(key), std::move(host), database),
      m_lTimeout(timeout),
      m_lRetries(retries),
      m_lMaxWaitCount(maxWaitCount) {
    // PollAllItems returns this status byte as it stands, and this class sets it only here.
    m_byStatus = 1;
    m_byStatusRead = 1;
}

void CPingDevice::AddItem(const std::string& /*community*/, const std::string& /*walkBase*/,
                          snmp::CItemBase* item) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CPingDevice::AddItem", LockTimeoutSink());
    if (m_pollItems.empty()) {
        // The device's max wait count becomes the list's skip limit.
        m_pollItems.emplace(
            m_strHost, std::make_unique<CPingPollItems>(m_strHost, m_lTimeout, m_lRetries, m_lMaxWaitCount));
    }
    m_pollItems.begin()->second->AddItem(item);
}

void CPingDevice::RemoveItem(const std::string& id) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CPingDevice::RemoveItem", LockTimeoutSink());
    for (auto& [key, list] : m_pollItems) {
        if (list->RemoveItem(id)) {
            return;
        }
    }
    // A missing id is only reported; the caller gets no failure back.
    ReportEngineMessage("Internal Error in CPingDevice::RemoveItem, item " + id + " not found.");
}

BYTE CPingDevice::PollAllItems(snmp::Udp* udp) {
    if (udp != nullptr) {
        throw std::logic_error("CPingDevice::PollAllItems:  non-NULL Udp pointer!");
    }
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CPingDevice::PollAllItems", LockTimeoutSink());
    for (auto& [key, list] : m_pollItems) {
        // UpdateItem's return value is ignored; as shown, it is always true.
        list->UpdateItem(nullptr, m_pDataBase, m_strName);
    }
    return m_byStatus.load();
}

}  // namespace orvalis::engine
