/*
 * Polls an SNMP agent's tags in lists keyed by community and walk base. The host queues additions
 * and removals under their own small mutexes, and the polling worker takes the queues over under
 * m_pollItemsMutex, either in PrepareCycle or, when no prepare came first, at the start of
 * PollAllItems. PollAllItems polls the lists in key order and splits any list the agent could not
 * answer whole. It records the failing size per key, and ListLimit keeps new lists below that size
 * until GrowBackNowAndThen joins the lists again. Status goes through SetStatus, whose change flag
 * ReadStatus reports.
 */
#include "engine/device.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>

#include "engine/data_base.h"
#include "engine/engine_messages.h"

namespace orvalis::engine {
namespace {

using sync::TimedLock;

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CDevice::CDevice(std::string name, std::string host, CDataBase* database)
    : m_strName(std::move(name)), m_strHost(std::move(host)), m_pDataBase(database) {}

// The lists are cleared under the poll lock, so destruction waits for a pass that still holds it.
CDevice::~CDevice() {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CDevice::~CDevice", LockTimeoutSink());
    m_pollItems.clear();
}

void CDevice::WithPollItemsLocked(const std::function<void()>& action) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CDevice::WithPollItemsLocked", LockTimeoutSink());
    action();
}

// `changed` is filled before markRead sets the flag, so a marked read reports a change once and
// later reads report none until SetStatus clears the flag again.
BYTE CDevice::ReadStatus(bool markRead, bool* changed) {
    if (changed != nullptr) {
        *changed = m_byStatusRead.load() == 0;
    }
    if (markRead) {
        m_byStatusRead = 1;
    }
    return m_byStatus.load();
}

// On the first call the conditional never evaluates m_byStatus.exchange, hence the store at the
// end. On later calls the exchange returns the previous status, so 1 to 0 or 0 to 1 clears the
// read flag, while a repeated status leaves it as it is.
void CDevice::SetStatus(BYTE status) {
    const bool first = !m_bPolled.exchange(true);
    // The first poll's failure is the device going down; its first success is no change: the device
    // was never known to be down.
    if (first ? status == 0 : m_byStatus.exchange(status) != status) {
        m_byStatusRead = 0;
    }
    m_byStatus = status;
}

// A maxPollItems of 0 becomes INT_MAX, so the configured maximum no longer caps a list and only
// Capacity and the recorded split sizes do.
CSNMPDevice::CSNMPDevice(std::string host, LONG timeout, LONG retries, LONG maxWaitCount, LONG maxPollItems,
                         std::string name, LONG version, std::string community, CDataBase* database)
    : CDevice(std::move(name), std::move(host), database),
      m_lTimeout(timeout),
      m_lRetries(retries),
      m_lMaxWaitCount(maxWaitCount),
      m_lMaxPollItems(maxPollItems == 0 ? LONG{INT_MAX} : maxPollItems),
      m_lVersion(version),
      m_strCommunity(std::move(community)) {}

CSNMPDevice::~CSNMPDevice() = default;

// This only queues the tag; ApplyAdditions places it in a list on the worker's next pass.
void CSNMPDevice::AddItem(const std::string& community, const std::string& walkBase, snmp::CItemBase* item) {
    TimedLock lock(m_addItemMutex, kLockTimeoutMs, "CSNMPDevice::AddItem", LockTimeoutSink());
    m_addItems.push_back({community, walkBase, item});
}

bool CSNMPDevice::RemoveItemListContains(const std::string& id) {
    TimedLock lock(m_removeItemMutex, kLockTimeoutMs, "CSNMPDevice::RemoveItemListContains",
                   LockTimeoutSink());
    for (const std::string& queued : m_removeItems) {
        if (queued == id) {
            return true;
        }
    }
    return false;
}

void CSNMPDevice::AddToRemoveItemList(const std::string& id) {
    TimedLock lock(m_removeItemMutex, kLockTimeoutMs, "CSNMPDevice::AddToRemoveItemList", LockTimeoutSink());
    m_removeItems.push_back(id);
}

std::vector<std::pair<std::string, long>> CSNMPDevice::ListSizes() {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CSNMPDevice::ListSizes", LockTimeoutSink());
    std::vector<std::pair<std::string, long>> sizes;
    for (auto& [key, list] : m_pollItems) {
        sizes.emplace_back(key, list->NumberOfItemToPoll());
    }
    return sizes;
}

// Example: a list of 40 tags had to split, so the key's limit is 39, and with MaxPollItems 25 the
// result is 25. A recorded size of 1 still gives 1, not 0, so a new list can always take a tag.
long CSNMPDevice::ListLimit(const std::string& key) const {
    const auto it = m_tooBigSize.find(key);
    const long limit = it == m_tooBigSize.end() ? LONG_MAX : std::max(it->second - 1, 1L);
    return std::min<long>(m_lMaxPollItems, limit);
}

// m_lPasses counts only passes during which some size is recorded. Each neighbour is merged into
// the current list while their sum stays within MaxPollItems and MergeFrom accepts it. Example
// with MaxPollItems 50: lists of 20, 20 and 20 become 40 and 20, since 40 plus 20 exceeds 50.
void CSNMPDevice::GrowBackNowAndThen() {
    if (m_tooBigSize.empty() || ++m_lPasses < m_lGrowBackPasses) {
        return;
    }
    m_lPasses = 0;
    for (const auto& [key, size] : m_tooBigSize) {
        auto [it, end] = m_pollItems.equal_range(key);
        while (it != end) {
            auto next = std::next(it);
            if (next != end &&
                it->second->NumberOfItemToPoll() + next->second->NumberOfItemToPoll() <= m_lMaxPollItems &&
                it->second->MergeFrom(*next->second)) {
                m_pollItems.erase(next);
                continue;  // the joined list may take the next one too
            }
            it = next;
        }
    }
    m_tooBigSize.clear();
}

// Each tag goes into the first list of its key that is below both ListLimit and its own Capacity.
// If no list qualifies, a new list with its own CSNMPClass for this host, community and walk base
// is added under the key.
void CSNMPDevice::ApplyAdditions(std::vector<AddRecord>& additions) {
    for (AddRecord& record : additions) {
        // The multimap orders lists by this key, and that is the order in which PollAllItems polls
        // them.
        const std::string key = record.community + "/" + record.walkBase;
        const long limit = ListLimit(key);
        CPollItems* target = nullptr;
        for (auto [it, end] = m_pollItems.equal_range(key); it != end; ++it) {
            if (it->second->NumberOfItemToPoll() < std::min<long>(limit, it->second->Capacity())) {
                target = it->second.get();
                break;
            }
        }
        if (target == nullptr) {
            auto snmp = std::make_unique<snmp::CSNMPClass>(m_lTimeout, m_lRetries, m_strHost,
                                                           record.community, record.walkBase, m_lVersion);
            auto list = std::make_unique<CSNMPPollItems>(std::move(snmp), record.walkBase);
            target = list.get();
            m_pollItems.emplace(key, std::move(list));
        }
        target->AddItem(record.item);
    }
}

void CSNMPDevice::ApplyQueues() {
    // The queues are taken over in one step and applied without their locks, so that the host,
    // which queues while holding the item database's lock, never waits on this pass. Most passes
    // find them empty, and then build nothing (a queue that is empty again holds no memory).
    std::optional<std::vector<AddRecord>> additions;
    {
        TimedLock lock(m_addItemMutex, kLockTimeoutMs, "CSNMPDevice::PollAllItems", LockTimeoutSink());
        if (!m_addItems.empty()) {
            additions.emplace().swap(m_addItems);
        }
    }
    if (additions) {
        ApplyAdditions(*additions);
    }
    std::optional<std::vector<std::string>> removals;
    {
        TimedLock lock(m_removeItemMutex, kLockTimeoutMs, "CSNMPDevice::PollAllItems", LockTimeoutSink());
        if (!m_removeItems.empty()) {
            removals.emplace().swap(m_removeItems);
        }
    }
    if (removals) {
        for (const std::string& id : *removals) {
            if (m_pDataBase != nullptr) {
                m_pDataBase->RemoveQueuedItem(id);
            } else {
                RemoveItem(id);
            }
        }
    }
}

// With a null udp the queues are still applied and m_bPrepared set, but nothing is posted. Since
// m_byStatus starts at 0, a device not yet polled posts only its first list.
void CSNMPDevice::PrepareCycle(snmp::Udp* udp) {
    TimedLock pollLock(m_pollItemsMutex, kLockTimeoutMs, "CSNMPDevice::PrepareCycle", LockTimeoutSink());
    GrowBackNowAndThen();
    ApplyQueues();
    m_bPrepared = true;
    if (udp == nullptr) {
        return;
    }
    const bool up = m_byStatus.load() != 0;
    for (auto& [key, list] : m_pollItems) {
        list->PostRequest(udp);
        if (!up) {
            break;
        }
    }
}

// Clearing m_bPrepared makes a later PollAllItems without a prepare apply the queues itself.
void CSNMPDevice::EndCycle() {
    TimedLock pollLock(m_pollItemsMutex, kLockTimeoutMs, "CSNMPDevice::EndCycle", LockTimeoutSink());
    m_bPrepared = false;
    for (auto& [key, list] : m_pollItems) {
        list->DropPosted();
    }
}

BYTE CSNMPDevice::PollAllItems(snmp::Udp* udp) {
    TimedLock pollLock(m_pollItemsMutex, kLockTimeoutMs, "CSNMPDevice::PollAllItems", LockTimeoutSink());
    if (!m_bPrepared) {
        GrowBackNowAndThen();
        ApplyQueues();
    }
    m_bPrepared = false;

    const BYTE statusBefore = m_byStatus.load();
    bool anySucceeded = false;
    for (auto it = m_pollItems.begin(); it != m_pollItems.end(); ++it) {
        CPollItems& list = *it->second;
        bool answered = PollList(list, udp);
        // A list too large for one request or one reply gives half its tags to a new list of the same
        // key, polled right after it, and asks again.
        while (answered && list.WantsSplit()) {
            // Remembered for the device: lists of the key are kept below this size, also those
            // made for tags added later, until the device grows them back.
            const long tooBig = list.NumberOfItemToPoll();
            // Only the smallest failing size is kept per key: if 40 and then 20 fail, the size is
            // 20, and ListLimit gives 19.
            auto [known, added] = m_tooBigSize.emplace(it->first, tooBig);
            if (!added) {
                known->second = std::min(known->second, tooBig);
            }
            std::unique_ptr<CPollItems> half = list.SplitOff();
            if (!half) {
                break;
            }
            // With equal keys, emplace_hint inserts just before the hint, so the half lands right
            // after this list and the loop polls it next in this same pass.
            m_pollItems.emplace_hint(std::next(it), it->first, std::move(half));
            answered = PollList(list, udp);
        }
        if (answered) {
            anySucceeded = true;
            continue;
        }
        // If the device was down before the pass and nothing has answered, the pass stops here,
        // and only the failing list was marked by PollList.
        if (statusBefore == 0 && !anySucceeded) {
            break;
        }
        // Every list shows the failure, not only those polled before it.
        for (auto& [otherKey, other] : m_pollItems) {
            other->UpdateItem(nullptr, nullptr, m_strName);
            other->ResetBadItems();
        }
        break;
    }
    return m_byStatus.load();
}

bool CSNMPDevice::PollList(CPollItems& list, snmp::Udp* udp) {
    if (--m_lSkipCount > 0) {
        return true;
    }
    const bool answered = list.UpdateItem(udp, nullptr, m_strName);
    m_lSkipCount = 1;
    if (!answered) {
        list.SetError(snmp::kNoReplyStatus);
        list.ResetBadItems();
        SetStatus(0);
        return false;
    }
    SetStatus(1);
    return true;
}

// The first list holding the id removes it, and a list left empty is erased; returning right away
// keeps the loop off the erased iterator. An id found nowhere is reported unless it ends in
// ".Trap".
void CSNMPDevice::RemoveItem(const std::string& id) {
    TimedLock lock(m_pollItemsMutex, kLockTimeoutMs, "CSNMPDevice::RemoveItem", LockTimeoutSink());
    for (auto it = m_pollItems.begin(); it != m_pollItems.end(); ++it) {
        if (it->second->RemoveItem(id)) {
            if (it->second->NumberOfItemToPoll() == 0) {
                m_pollItems.erase(it);
            }
            return;
        }
    }
    if (!EndsWith(id, ".Trap")) {
        ReportEngineMessage("Internal Error in CSNMPDevice::RemoveItem, item " + id + " not found.");
    }
}

}  // namespace orvalis::engine
